// A relay hosted in a game: its host's going is its own. The matches its host plays are marked in its record as they
// go on, and a relay started again on that record answers such a match, in play as it went, as the host's going at
// his latest mark (MatchServer.h, MatchServerRecord.h).

#include <enet/enet.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/foundation/SeededHash.h"
#include "os/services/relay/MatchServer.h"
#include "os/services/relay/MatchServerInternal.h"
#include "os/services/relay/MatchServerRecord.h"

namespace os {

using relay::milliseconds;

void MatchServer::setHostToken(uint64_t token) { hostToken_ = token; }

bool MatchServer::isHostLink(uint32_t connection) const {
  auto it = links_.find(connection);
  return it != links_.end() && it->second->host;
}

void MatchServer::markHost(uint64_t match, MatchRecord& record, double t, bool append) {
  const int host = record.hostSide;
  HostMark& mark = record.mark;
  mark.at = t;
  mark.wall = MatchServerRecord::wallNow();
  mark.matchMs = milliseconds(t - record.startedAt);
  for (int s = 0; s < 2; ++s) mark.facts[s] = factsNow(record, s, t);
  // The host heard as late as the relay proves it ran: his game holds it, and went with it.
  MatchSideFacts& gone = mark.facts[host];
  gone.way = MatchDepartureWay::Silent;
  gone.heardMs = 0;
  gone.heardAtMs = mark.matchMs;
  if (!append || !record_ || record.sides[0].player.empty() || record.sides[1].player.empty()) return;
  std::vector<uint8_t> entry;
  appendHostMarkEntry(entry, record.count, mark.wall, host, mark.matchMs, mark.facts[0], mark.facts[1]);
  record_->append(entry, match, endsRoom());
}

void MatchServer::markHostMatches(double t, bool all) {
  for (uint64_t match : hostMatches_) {
    auto it = matches_.find(match);
    if (it == matches_.end() || it->second.firstGone >= 0) continue;
    MatchRecord& record = it->second;
    bool changed = all || t - record.mark.at >= kHostMarkSeconds;
    for (int s = 0; s < 2 && !changed; ++s) {
      const MatchSideFacts& now = record.sides[s].facts;
      const MatchSideFacts& marked = record.mark.facts[s];
      changed = now.taken != marked.taken || now.handed != marked.handed || now.acknowledged != marked.acknowledged;
    }
    if (changed) markHost(match, record, t, true);
  }
}

void MatchServer::noteHostGone(uint64_t match, const KeptRecord& record, const KeptMatch& made) {
  // As the record's reader gives it: in play, its latest mark's date where an ended match has its end's.
  HostGone gone;
  for (int s = 0; s < 2; ++s) {
    gone.ids[s] = record.players.idHash(made.sides[s]);
    gone.players[s] = std::string(record.players.id(made.sides[s]));
    gone.mark.facts[s] = keptFacts(made.sides[s], record.reasons);
  }
  gone.madeWall = made.madeWall;
  gone.mark.wall = made.endedWall;
  gone.mark.matchMs = made.markedMs;
  gone.host = made.host;
  if (!hostGone_.try_emplace(match, std::move(gone)).second) return;
  hostGoneOrder_.emplace_back(made.endedWall, match);
}

bool MatchServer::hostGoneState(uint32_t connection, uint64_t match, MatchMessage& answer) {
  auto it = hostGone_.find(match);
  if (it == hostGone_.end()) return false;
  const HostGone& gone = it->second;
  answer.answer = MatchStateAnswer::Unknown;
  const MatchServerState::Player* me = state_->player(connection);
  if (!me || me->id.empty()) return true;
  const uint64_t myId = seededHash(me->id);
  const int mine = gone.ids[0] == myId ? 0 : gone.ids[1] == myId ? 1 : -1;
  // Not a match of this player's: nobody learns of a match it is not in.
  if (mine < 0) return true;
  answer.answer = mine == gone.host ? MatchStateAnswer::PartnerStayed : MatchStateAnswer::PartnerWent;
  answer.endedMs = milliseconds(std::max<int64_t>(0, MatchServerRecord::wallNow() - gone.mark.wall) / 1000.0);
  answer.facts = gone.mark.facts[mine];
  answer.partnerFacts = gone.mark.facts[1 - mine];
  return true;
}

void MatchServer::appendHostEntries(std::vector<uint8_t>& out) const {
  for (const auto& [wall, match] : hostGoneOrder_) {
    auto it = hostGone_.find(match);
    if (it == hostGone_.end()) continue;
    const HostGone& gone = it->second;
    const uint64_t count = matchCountOf(match);
    appendMadeEntry(out, count, gone.madeWall, gone.players[0], gone.players[1], false);
    appendHostMarkEntry(out, count, gone.mark.wall, gone.host, gone.mark.matchMs, gone.mark.facts[0],
                        gone.mark.facts[1], false);
  }
}

void MatchServer::forgetHostGone(int64_t wall) {
  // Kept as long as a match that ended with the relay: its players ask at their next start.
  while (!hostGoneOrder_.empty() && (hostGoneOrder_.size() > options_.matchFactsKept ||
                                     wall - hostGoneOrder_.front().first > kRelayEndedKeptSeconds * 1000)) {
    hostGone_.erase(hostGoneOrder_.front().second);
    hostGoneOrder_.pop_front();
  }
}

}  // namespace os
