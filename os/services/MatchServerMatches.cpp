// The relay's matches: their ids, the facts of each side as the relay sees them, the acknowledgements of the records
// handed on, the answer to ASK_MATCH, and the ended matches kept for a while.

#include <enet/enet.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "os/foundation/Log.h"
#include "os/foundation/SeededHash.h"
#include "os/services/MatchServer.h"
#include "os/services/MatchServerInternal.h"

namespace os {

using relay::alsoQuiet;
using relay::milliseconds;

namespace {

// A permutation of 64 bits: a Feistel network of this many rounds over halves of 32 bits, each round's function the
// seeded hash (SipHash, under the process's random key) of the relay's key, the round and the half. Whoever knows
// neither key cannot tell one id from another.
constexpr uint32_t kMatchIdRounds = 4;

uint32_t matchIdRound(uint64_t key, uint32_t round, uint32_t half) {
  char bytes[16];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(key >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(round >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<char>(half >> (8 * i));
  return static_cast<uint32_t>(seededHash(std::string_view(bytes, sizeof bytes)));
}

}  // namespace

uint64_t MatchServer::matchIdOf(uint64_t count) const {
  uint32_t left = static_cast<uint32_t>(count >> 32), right = static_cast<uint32_t>(count);
  for (uint32_t round = 0; round < kMatchIdRounds; ++round) {
    uint32_t next = left ^ matchIdRound(matchSeed_, round, right);
    left = right;
    right = next;
  }
  return (uint64_t{left} << 32) | right;
}

uint64_t MatchServer::matchCountOf(uint64_t id) const {
  uint32_t left = static_cast<uint32_t>(id >> 32), right = static_cast<uint32_t>(id);
  for (uint32_t round = kMatchIdRounds; round-- > 0;) {
    uint32_t previous = right ^ matchIdRound(matchSeed_, round, left);
    right = left;
    left = previous;
  }
  return (uint64_t{left} << 32) | right;
}

void MatchServer::packetFreed(ENetPacket* packet) {
  auto* tag = static_cast<PacketTag*>(packet->userData);
  *tag->queued -= packet->dataLength;
  // ENet marks a reliable packet sent as the acknowledgement of its last fragment lets go of it; a packet dropped
  // with its link is not.
  if (packet->flags & ENET_PACKET_FLAG_SENT) tag->server->acknowledged(tag->match, tag->side, tag->index);
  delete tag;
}

void MatchServer::endPair(uint32_t connection, const char* why, MatchDepartureWay way, const std::string& reason,
                          bool repeatable) {
  int side = 0;
  MatchRecord* record = matchOf(connection, &side);
  std::optional<uint32_t> partner = state_->unpair(connection);
  if (!partner) return;
  double t = now();
  uint64_t match = 0;
  MatchSideFacts facts;
  if (record) {
    match = linkOf(connection)->match;
    // The facts as the relay saw them now: how this side went, when each side was last heard.
    for (int s = 0; s < 2; ++s) {
      record->sides[s].facts = factsNow(*record, s, t);
      if (Link* link = linkOf(record->sides[s].connection)) link->match = 0;
      record->sides[s].connection = 0;
    }
    MatchSide& gone = record->sides[side];
    gone.facts.way = way;
    gone.facts.reason = way == MatchDepartureWay::Cut ? reason.substr(0, 255) : std::string();
    record->firstGone = side;
    record->endedAt = t;
    endedMatches_.emplace_back(t, match);
    facts = gone.facts;
  }
  size_t quiet = 0;
  if ((!repeatable || logsRepeated(connection, "left the pair", quiet)) && logsAbout(connection, LogKind::Pairing))
    log("match server: %s left the pair with %s: %s (last heard %u ms before, took %u, handed %u, acknowledged %u)%s",
        describe(connection).c_str(), describe(*partner).c_str(), why, facts.heardMs, facts.taken, facts.handed,
        facts.acknowledged, alsoQuiet(quiet).c_str());
  send(*partner, record ? matchPeerLeftMessage(match, facts) : matchMessage(MatchMessageType::PeerLeft));
}

uint64_t MatchServer::startMatch(uint32_t a, uint32_t b) {
  // Under a key drawn at each start: a relay started again gives other ids, and no player can tell the next. Two
  // counts never share an id; the one whose id is 0 is passed over.
  uint64_t id = 0;
  while (id == 0) id = matchIdOf(++matchCounter_);
  MatchRecord& record = matches_[id];
  uint32_t connections[2] = {a, b};
  double t = now();
  record.startedAt = t;
  for (int s = 0; s < 2; ++s) {
    MatchSide& side = record.sides[s];
    side.connection = connections[s];
    if (const MatchServerState::Player* player = state_->player(connections[s])) side.id = player->id;
    if (Link* link = linkOf(connections[s])) {
      link->match = id;
      link->side = s;
      noteHeard(*link, t);
    }
  }
  return id;
}

MatchServer::MatchRecord* MatchServer::matchOf(uint32_t connection, int* side) {
  Link* link = linkOf(connection);
  if (!link || !link->match) return nullptr;
  auto it = matches_.find(link->match);
  if (it == matches_.end() || it->second.sides[link->side].connection != connection) return nullptr;
  if (side) *side = link->side;
  return &it->second;
}

MatchSideFacts MatchServer::factsNow(const MatchRecord& record, int side, double t) {
  MatchSideFacts facts = record.sides[side].facts;
  if (Link* link = linkOf(record.sides[side].connection)) {
    if (!link->closing && link->peer->state == ENET_PEER_STATE_CONNECTED) noteHeard(*link, t);
    facts.heardMs = milliseconds(t - link->heardAt);
    // On the match's own time; with `heardMs` no longer than the match has lasted, as the reader checks.
    facts.heardAtMs = std::min(milliseconds(link->heardAt - record.startedAt), UINT32_MAX - facts.heardMs);
  }
  return facts;
}

void MatchServer::acknowledged(uint64_t match, int side, uint32_t index) {
  auto it = matches_.find(match);
  if (it == matches_.end()) return;
  MatchSide& s = it->second.sides[side];
  // Counted in order, as ENet hands a reliable stream to the game: the first records all acknowledged.
  if (index != s.facts.acknowledged + 1) {
    if (index > s.facts.acknowledged) s.acknowledgedBeyond.insert(index);
    return;
  }
  ++s.facts.acknowledged;
  while (!s.acknowledgedBeyond.empty() && *s.acknowledgedBeyond.begin() == s.facts.acknowledged + 1) {
    s.acknowledgedBeyond.erase(s.acknowledgedBeyond.begin());
    ++s.facts.acknowledged;
  }
}

MatchMessage MatchServer::matchState(uint32_t connection, uint64_t match) {
  MatchMessage answer;
  answer.type = MatchMessageType::MatchState;
  answer.match = match;
  auto it = matches_.find(match);
  if (it == matches_.end()) {
    // Not kept: one of its own, ended and forgotten (it no longer knows who played it), or one it never made.
    const uint64_t count = matchCountOf(match);
    if (match != 0 && count >= 1 && count <= matchCounter_) answer.answer = MatchStateAnswer::Forgotten;
    return answer;
  }
  const MatchServerState::Player* me = state_->player(connection);
  int mine = -1;
  if (me)
    for (int s = 0; s < 2; ++s)
      if (it->second.sides[s].id == me->id) mine = s;
  if (mine < 0) {
    // Not a match of this player's: nobody learns of a match it is not in.
    size_t quiet = 0;
    if (logsRepeated(connection, "asked about another's match", quiet) && logsAbout(connection, LogKind::Refusal))
      log("match server: refused %s's question about a match it is not in%s", describe(connection).c_str(),
          alsoQuiet(quiet).c_str());
    return answer;
  }
  MatchRecord& record = it->second;
  double t = now();
  if (record.firstGone < 0) {
    answer.answer = MatchStateAnswer::InPlay;
  } else {
    answer.answer = record.firstGone == mine ? MatchStateAnswer::PartnerStayed : MatchStateAnswer::PartnerWent;
    answer.endedMs = milliseconds(t - record.endedAt);
  }
  answer.facts = factsNow(record, mine, t);
  answer.partnerFacts = factsNow(record, 1 - mine, t);
  return answer;
}

void MatchServer::forgetMatches(double t) {
  while (!endedMatches_.empty() && (t - endedMatches_.front().first > kMatchFactsKeptSeconds ||
                                    endedMatches_.size() > kMatchFactsKept)) {
    matches_.erase(endedMatches_.front().second);
    endedMatches_.pop_front();
  }
}

}  // namespace os
