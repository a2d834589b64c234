// The relay away: its loop late by more than the peer time-out (its process stopped, suspended or starved). Nothing it
// did not hear while it was away is a link's going: a match its host plays ends as his going, his game having been
// away with it; any other match whose link goes unheard since the absence ended with the relay, for nobody, alike on
// both sides (MatchServer.h).

#include <enet/enet.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Log.h"
#include "os/services/relay/MatchServer.h"
#include "os/services/relay/MatchServerInternal.h"
#include "os/services/relay/MatchServerRecord.h"

namespace os {

void MatchServer::noteAbsence(double t, uint32_t waitMs) {
  const double last = loopAt_;
  loopAt_ = t;
  if (last < 0) return;
  const double away = t - last - waitMs / 1000.0;
  if (away <= std::max(0.05, options_.peerTimeout)) return;
  awayEndedAt_ = t;
  const bool inPlay = std::any_of(links_.begin(), links_.end(), [](const auto& entry) { return entry.second->match; });
  if (inPlay) log("match server: it was away %.1f s in play; the silence of its links meanwhile is its own", away);
  // Its host's game was away with it (one process): his going, at his latest mark, before anything it reads now.
  const std::vector<uint64_t> hosts(hostMatches_.begin(), hostMatches_.end());
  for (uint64_t match : hosts) endAsHostsGoing(match, "the relay hosted in his game was away");
}

bool MatchServer::wentInAbsence(const Link& link) const { return awayEndedAt_ >= 0 && link.heardAt <= awayEndedAt_; }

void MatchServer::noteEnetClock(double t) {
  const uint32_t enetAt = host_->serviceTime;
  const double last = enetClockAt_;
  const uint32_t lastEnet = enetTimeAt_;
  enetClockAt_ = t;
  enetTimeAt_ = enetAt;
  if (last < 0) return;
  const double ahead = static_cast<int32_t>(enetAt - lastEnet) / 1000.0 - (t - last);
  if (ahead <= std::max(0.05, options_.peerTimeout)) return;
  enetStepped_ = true;
  log("match server: ENet's clock (the date) ran %.1f s ahead of its own; the links ENet gives up now did not go "
      "by themselves",
      ahead);
}

void MatchServer::endInAbsence(uint32_t connection, const char* why) {
  const Link* link = linkOf(connection);
  if (!link || !link->match) return;
  auto it = matches_.find(link->match);
  if (it != matches_.end() && it->second.hostSide >= 0) return endAsHostsGoing(link->match, why);
  endWithRelay(connection, why);
}

void MatchServer::endWithRelay(uint32_t connection, const char* why) {
  Link* link = linkOf(connection);
  if (!link || !link->match) return;
  const uint64_t match = link->match;
  auto it = matches_.find(match);
  if (it == matches_.end() || it->second.firstGone >= 0 || it->second.hostSide >= 0) return;
  MatchRecord& record = it->second;
  const std::optional<uint32_t> partner = state_->unpair(connection);
  log("match server: the match of %s and %s ended with the relay: %s", describe(connection).c_str(),
      partner ? describe(*partner).c_str() : "-", why);
  for (const MatchSide& side : record.sides)
    if (Link* sideLink = linkOf(side.connection)) sideLink->match = 0;
  // Answered as ended with the relay from now on. Its record holds its making and no end: started again on it, the
  // relay answers the same; written whole, it holds it as ended with the relay.
  noteRelayEnded(match, record.count, MatchServerRecord::wallNow());
  countPlaces(record, -1);
  --inPlay_;
  matches_.erase(it);
  // The other link is let go too: its game asks over a new one, and hears what this side hears.
  if (partner) refuse(*partner, kRelayAwayReason);
}

void MatchServer::endAsHostsGoing(uint64_t match, const char* why) {
  auto it = matches_.find(match);
  if (it == matches_.end() || it->second.firstGone >= 0 || it->second.hostSide < 0) return;
  MatchRecord& record = it->second;
  const int host = record.hostSide;
  const uint32_t hostLink = record.sides[host].connection;
  const uint32_t other = record.sides[1 - host].connection;
  state_->unpair(hostLink);
  state_->unpair(other);
  // His going as his latest mark has it (the last moment the relay ran before it went), as a relay started again on
  // its record answers it.
  for (int s = 0; s < 2; ++s) {
    record.sides[s].facts = record.mark.facts[s];
    if (Link* link = linkOf(record.sides[s].connection)) link->match = 0;
    record.sides[s].connection = 0;
  }
  record.firstGone = host;
  record.endedAt = now();
  --inPlay_;
  hostMatches_.erase(match);
  endedMatches_.push_back(match);
  const MatchSideFacts facts = record.sides[host].facts;
  recordEnd(match, record);
  log("match server: %s went with the relay: %s (heard at %u ms of the match)", describe(hostLink).c_str(), why,
      facts.heardAtMs);
  send(other, matchPeerLeftMessage(match, facts), 1 - host);
  // His game hears it over a new link, as any side whose link went.
  if (linkOf(hostLink)) refuse(hostLink, kRelayAwayReason);
}

}  // namespace os
