// The relay's matches: their ids, the facts of each side as the relay sees them, the acknowledgements of the records
// handed on, the answer to ASK_MATCH, the ended matches kept until their sides have had them, and how fast one
// address or network may ask for matches.

#include <enet/enet.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "os/foundation/Heap.h"
#include "os/foundation/Log.h"
#include "os/foundation/SeededHash.h"
#include "os/services/relay/MatchServer.h"
#include "os/services/relay/MatchServerInternal.h"
#include "os/services/relay/MatchServerRecord.h"

namespace os {

using relay::alsoQuiet;
using relay::milliseconds;

namespace {

// A permutation of 64 bits: a Feistel network of this many rounds over halves of 32 bits, each round's function the
// keyed hash (SipHash, under the relay's key) of the round and the half: the same in every process that holds the
// key (a relay started again on its record). Whoever does not know the key cannot tell one id from another.
constexpr uint32_t kMatchIdRounds = 4;

uint32_t matchIdRound(uint64_t key, uint32_t round, uint32_t half) {
  char bytes[8];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(round >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(half >> (8 * i));
  return static_cast<uint32_t>(keyedHash(key, key ^ 0x9e3779b97f4a7c15ULL, std::string_view(bytes, sizeof bytes)));
}

}  // namespace

uint64_t MatchServer::matchIdOf(uint64_t count) const { return matchIdUnder(matchSeed_, count); }

uint64_t MatchServer::matchIdUnder(uint64_t key, uint64_t count) {
  uint32_t left = static_cast<uint32_t>(count >> 32), right = static_cast<uint32_t>(count);
  for (uint32_t round = 0; round < kMatchIdRounds; ++round) {
    uint32_t next = left ^ matchIdRound(key, round, right);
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
  const bool sent = packet->flags & ENET_PACKET_FLAG_SENT;
  if (tag->index)
    tag->server->handedFreed(tag->match, tag->side, tag->index, sent);
  else if (sent)
    tag->server->factsHad(tag->match, tag->side);
  delete tag;
}

void MatchServer::handedFreed(uint64_t match, int side, uint32_t index, bool sent) {
  if (sent) acknowledged(match, side, index);
  auto it = matches_.find(match);
  if (it == matches_.end() || it->second.handedOut == 0) return;
  MatchRecord& record = it->second;
  if (--record.handedOut == 0 && record.firstGone >= 0 && record.hadByBoth()) toKeep_.push_back(match);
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
    --inPlay_;
    hostMatches_.erase(match);
    endedMatches_.push_back(match);
    facts = gone.facts;
    // In the record before the partner hears of it: a relay killed once it is told keeps its word.
    recordEnd(match, *record);
  }
  size_t quiet = 0;
  if ((!repeatable || logsRepeated(connection, "left the pair", quiet)) && logsAbout(connection, LogKind::Pairing))
    log("match server: %s left the pair with %s: %s (last heard %u ms before, took %u, handed %u, acknowledged %u)%s",
        describe(connection).c_str(), describe(*partner).c_str(), why, facts.heardMs, facts.taken, facts.handed,
        facts.acknowledged, alsoQuiet(quiet).c_str());
  send(*partner, record ? matchPeerLeftMessage(match, facts) : matchMessage(MatchMessageType::PeerLeft),
       record ? 1 - side : -1);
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
  record.count = matchCounter_;
  for (int s = 0; s < 2; ++s) {
    MatchSide& side = record.sides[s];
    side.connection = connections[s];
    if (const MatchServerState::Player* player = state_->player(connections[s])) side.id = seededHash(player->id);
    if (Link* link = linkOf(connections[s])) {
      side.address = link->address;
      link->match = id;
      link->side = s;
      noteHeard(*link, t);
    }
  }
  countPlaces(record, +1);
  ++inPlay_;
  // In the record before MATCHED goes: a relay killed in play knows at its next start that the match ended with it.
  if (record_) {
    record.madeWall = MatchServerRecord::wallNow();
    for (MatchSide& side : record.sides)
      if (const MatchServerState::Player* player = state_->player(side.connection)) side.player = player->id;
    if (!record.sides[0].player.empty() && !record.sides[1].player.empty()) {
      std::vector<uint8_t> entry;
      appendMadeEntry(entry, matchCounter_, record.madeWall, record.sides[0].player, record.sides[1].player);
      record.rewritesAt = static_cast<uint32_t>(record_->rewrites());
      record.madeInRecord = record_->append(entry, id, endsRoom());
    }
  }
  // A match its host plays: his going is the relay's, from the start (marked in its record where it keeps one).
  for (int s = 0; s < 2; ++s)
    if (record.hostSide < 0 && isHostLink(connections[s])) record.hostSide = s;
  if (record.hostSide >= 0) {
    hostMatches_.insert(id);
    markHost(id, record, t, true);
  }
  return id;
}

void MatchServer::recordEnd(uint64_t match, MatchRecord& record) {
  if (!record_ || record.sides[0].player.empty() || record.sides[1].player.empty()) return;
  record.endedWall = MatchServerRecord::wallNow();
  std::vector<uint8_t> entry;
  appendEndedEntry(entry, record.count, record.endedWall, record.firstGone, record.sides[0].facts,
                   record.sides[1].facts);
  // Its making in the file: appended, or in a file written whole since.
  const bool made = record.madeInRecord || record_->rewrites() > record.rewritesAt;
  record_->append(entry, match, endsRoom(), made);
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
    if (index > s.facts.acknowledged) {
      if (!s.acknowledgedBeyond) s.acknowledgedBeyond = std::make_unique<std::set<uint32_t>>();
      s.acknowledgedBeyond->insert(index);
    }
    return;
  }
  ++s.facts.acknowledged;
  while (s.acknowledgedBeyond && !s.acknowledgedBeyond->empty() &&
         *s.acknowledgedBeyond->begin() == s.facts.acknowledged + 1) {
    s.acknowledgedBeyond->erase(s.acknowledgedBeyond->begin());
    ++s.facts.acknowledged;
  }
  if (s.acknowledgedBeyond && s.acknowledgedBeyond->empty()) s.acknowledgedBeyond.reset();
}

MatchMessage MatchServer::matchState(uint32_t connection, uint64_t match, int& toldSide) {
  toldSide = -1;
  MatchMessage answer;
  answer.type = MatchMessageType::MatchState;
  answer.match = match;
  auto it = matches_.find(match);
  const KeptMatch* kept = it == matches_.end() ? kept_.find(match) : nullptr;
  if (it == matches_.end() && !kept) {
    // In play when the relay last went with its host playing it: his going, as his latest mark has it.
    if (hostGoneState(connection, match, answer)) return answer;
    // In play when the relay last went (its record says): it ended with the relay, for nobody.
    if (relayEnded_.contains(match)) {
      answer.answer = MatchStateAnswer::RelayEnded;
      return answer;
    }
    // Not kept: one of its own, ended and forgotten (it no longer knows who played it), or one it never made.
    const uint64_t count = matchCountOf(match);
    if (match != 0 && count >= 1 && count <= matchCounter_) answer.answer = MatchStateAnswer::Forgotten;
    return answer;
  }
  const MatchServerState::Player* me = state_->player(connection);
  int mine = -1;
  if (me && !me->id.empty()) {
    const uint64_t myId = seededHash(me->id);
    for (int s = 0; s < 2; ++s)
      if ((kept ? kept_.players().idHash(kept->sides[s]) : it->second.sides[s].id) == myId) mine = s;
  }
  if (mine < 0) {
    // Not a match of this player's: nobody learns of a match it is not in.
    size_t quiet = 0;
    if (logsRepeated(connection, "asked about another's match", quiet) && logsAbout(connection, LogKind::Refusal))
      log("match server: refused %s's question about a match it is not in%s", describe(connection).c_str(),
          alsoQuiet(quiet).c_str());
    return answer;
  }
  if (kept) {
    toldSide = mine;
    keptState(*kept, mine, answer);
    return answer;
  }
  MatchRecord& record = it->second;
  double t = now();
  MatchSide& asker = record.sides[mine];
  MatchSide& partner = record.sides[1 - mine];
  if (record.firstGone < 0) {
    answer.answer = MatchStateAnswer::InPlay;
    // Where the relay starts the plays (START), a question begins none: it only tells the starts. In a match whose
    // games never said READY (a game of the last release), a game asks as each play of the pair begins, and once more
    // where the other's start was not heard yet: a question begins a play where the other side has begun one more,
    // or neither is ahead and this side was told both starts of the last (or none began yet); else it asks again
    // within the play it began.
    const bool begins = !record.relayStarts &&
                        (asker.plays < partner.plays ||
                         (asker.plays == partner.plays && (asker.plays == 0 || asker.startsTold)));
    if (begins) {
      ++asker.plays;
      asker.startMs = std::max<uint32_t>(1, milliseconds(t - record.startedAt));
      asker.startsTold = partner.startsTold = false;
    }
    if (!record.relayStarts && asker.plays == partner.plays) asker.startsTold = true;
  } else {
    answer.answer = record.firstGone == mine ? MatchStateAnswer::PartnerStayed : MatchStateAnswer::PartnerWent;
    answer.endedMs = milliseconds(t - record.endedAt);
    toldSide = mine;
  }
  answer.facts = factsNow(record, mine, t);
  answer.partnerFacts = factsNow(record, 1 - mine, t);
  // The other's start counts where it began the same play.
  const bool samePlay = asker.plays == partner.plays;
  answer.starts = MatchStarts{asker.startMs, samePlay ? partner.startMs : 0, asker.startsTold,
                              samePlay && partner.startsTold};
  return answer;
}

void MatchServer::readyForPlay(uint32_t connection, uint64_t match) {
  int mine = 0;
  MatchRecord* record = matchOf(connection, &mine);
  const char* why = !record                               ? "it plays no match"
                    : linkOf(connection)->match != match  ? "not the match it plays"
                    : record->sides[mine].ready           ? "ready already, the other not yet"
                                                          : nullptr;
  if (why) {
    size_t quiet = 0;
    if (logsRepeated(connection, why, quiet) && logsAbout(connection, LogKind::Refusal))
      log("match server: ignored %s's READY: %s%s", describe(connection).c_str(), why, alsoQuiet(quiet).c_str());
    return;
  }
  MatchSide& side = record->sides[mine];
  side.ready = true;
  if (!record->sides[1 - mine].ready) return;
  // Both ready: the play starts now, one moment of the relay's for both, whenever either side asks about it.
  const uint32_t start = std::max<uint32_t>(1, milliseconds(now() - record->startedAt));
  const uint32_t play = std::max(record->sides[0].plays, record->sides[1].plays) + 1;
  for (MatchSide& s : record->sides) {
    s.ready = false;
    s.plays = play;
    s.startMs = start;
    s.startsTold = true;
  }
  record->relayStarts = true;
  for (const MatchSide& s : record->sides) send(s.connection, matchStartMessage(match, start));
}

void MatchServer::keptState(const KeptMatch& kept, int mine, MatchMessage& answer) {
  // Ended, and no side linked to it: its facts are what they were as it ended, its starts as they were then.
  answer.answer = kept.firstGone == mine ? MatchStateAnswer::PartnerStayed : MatchStateAnswer::PartnerWent;
  answer.endedMs = milliseconds(now() - kept.endedAt);
  answer.facts = kept_.facts(kept, mine);
  answer.partnerFacts = kept_.facts(kept, 1 - mine);
  const KeptSide& asker = kept.sides[mine];
  const KeptSide& partner = kept.sides[1 - mine];
  answer.starts = MatchStarts{asker.startMs, kept.samePlay ? partner.startMs : 0, asker.startsTold,
                              kept.samePlay && partner.startsTold};
}

void MatchServer::factsHad(uint64_t match, int side) {
  auto it = matches_.find(match);
  if (it == matches_.end() || it->second.firstGone < 0 || it->second.sides[side].had) return;
  it->second.sides[side].had = true;
  if (!it->second.hadByBoth()) return;
  ++matchesHad_;
  countPlaces(it->second, -1);  // no longer owed to anyone: kept only while there is room
  if (it->second.handedOut == 0) toKeep_.push_back(match);
}

void MatchServer::keepCompact() {
  for (uint64_t match : toKeep_) {
    auto it = matches_.find(match);
    if (it == matches_.end()) continue;
    const MatchRecord& record = it->second;
    if (record.firstGone < 0 || !record.hadByBoth() || record.handedOut > 0) continue;
    KeptMatch kept;
    kept.id = match;
    kept.madeWall = record.madeWall;
    kept.endedWall = record.endedWall;
    kept.endedAt = record.endedAt;
    kept.firstGone = static_cast<int8_t>(record.firstGone);
    kept.samePlay = record.sides[0].plays == record.sides[1].plays;
    for (int s = 0; s < 2; ++s) {
      const MatchSide& side = record.sides[s];
      KeptSide& into = kept.sides[s];
      if (side.player.empty())
        kept_.players().addHash(into, side.id);
      else
        kept_.players().add(into, side.player);
      keepFacts(into, side.facts, kept_.reasons());
      into.startMs = side.startMs;
      into.startsTold = side.startsTold;
    }
    kept_.add(kept);
    matches_.erase(it);
  }
  toKeep_.clear();
}

void MatchServer::forgetMatches(double t) {
  auto forget = [&](uint64_t match) {
    auto it = matches_.find(match);
    if (it == matches_.end()) {
      if (kept_.erase(match)) --matchesHad_;
      return;
    }
    if (it->second.hadByBoth())
      --matchesHad_;
    else
      countPlaces(it->second, -1);
    matches_.erase(it);
  };
  keepCompact();
  // Their time is up, whoever has had them.
  while (!endedMatches_.empty() && t - endedAtOf(endedMatches_.front()) > kMatchFactsKeptSeconds) {
    forget(endedMatches_.front());
    endedMatches_.pop_front();
  }
  const int64_t wall = MatchServerRecord::wallNow();
  while (!relayEndedOrder_.empty() && (relayEndedOrder_.size() > options_.matchFactsKept ||
                                       wall - relayEndedOrder_.front().at > kRelayEndedKeptSeconds * 1000)) {
    relayEnded_.erase(matchIdOf(relayEndedOrder_.front().count));
    relayEndedOrder_.pop_front();
    ++relayEndedGone_;
  }
  forgetHostGone(wall);
  // The record written whole once what was appended passes what it held (and a little more): it holds only what is
  // kept, and grows no further than twice that. Off the loop: the loop only copies what it keeps.
  const RecordRewrite soon = rewriteSoon_.exchange(RecordRewrite::None);
  if (record_ && soon == RecordRewrite::OnLoop) {
    recordSlices_.reset();
    record_->rewrite(recordBytes());
  }
  if (record_ && !record_->rewriting() &&
      (soon == RecordRewrite::OffLoop || record_->appended() > record_->written() + options_.recordRewriteBytes))
    beginRecordRewrite();
  // Beyond the number, the oldest that both sides have had make room; one a side has yet to have stays its time.
  if (endedMatches_.size() <= options_.matchFactsKept || matchesHad_ == 0) return;
  size_t surplus = endedMatches_.size() - options_.matchFactsKept;
  std::erase_if(endedMatches_, [&](uint64_t ended) {
    if (surplus == 0) return false;
    auto it = matches_.find(ended);
    if (it != matches_.end() && !it->second.hadByBoth()) return false;
    forget(ended);
    --surplus;
    return true;
  });
}

double MatchServer::endedAtOf(uint64_t match) const {
  if (auto it = matches_.find(match); it != matches_.end()) return it->second.endedAt;
  if (const KeptMatch* kept = kept_.find(match)) return kept->endedAt;
  return -std::numeric_limits<double>::infinity();  // none: nothing to keep
}

void MatchServer::noteRelayEnded(uint64_t match, uint64_t count, int64_t at) {
  if (!relayEnded_.insert(match)) return;
  relayEndedOrder_.push_back({at, count});
}

void MatchServer::restore(KeptRecord& record) {
  matchSeed_ = record.key;
  matchCounter_ = record.counter;
  const int64_t wall = MatchServerRecord::wallNow();
  const double t = now();
  // Ended with the relay: those the record says so, then those it made and never ended (in play as it went), now.
  std::vector<KeptRecord::RelayEnded> withRelay = std::move(record.relayEnded);
  std::stable_sort(withRelay.begin(), withRelay.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  std::erase_if(withRelay,
                [&](const KeptRecord::RelayEnded& ended) { return wall - ended.at > kRelayEndedKeptSeconds * 1000; });
  // Beyond the number kept, the oldest go first: those the matches in play now push out are never taken in.
  const size_t inPlay = static_cast<size_t>(std::count_if(record.matches.begin(), record.matches.end(),
                                                          [](const KeptMatch& m) { return !m.ended && m.host < 0; }));
  size_t pushedOut = 0;
  if (relayEndedOrder_.empty() && withRelay.size() + inPlay > options_.matchFactsKept)
    pushedOut = std::min(withRelay.size(), withRelay.size() + inPlay - options_.matchFactsKept);
  relayEndedGone_ += pushedOut;
  relayEnded_.reserve(std::min(withRelay.size() - pushedOut + inPlay, options_.matchFactsKept));
  for (size_t i = pushedOut; i < withRelay.size(); ++i)
    noteRelayEnded(matchIdOf(withRelay[i].count), withRelay[i].count, withRelay[i].at);
  std::vector<KeptRecord::RelayEnded>().swap(withRelay);
  // The matches are kept in the array they were read into: those that stay take their ids in place of their counts,
  // the others free their places (id 0) and the reasons they named.
  std::vector<KeptMatch>& matches = record.matches;
  auto drop = [&](KeptMatch& match) {
    for (const KeptSide& side : match.sides) record.reasons.release(side.reason);
    match.id = 0;
  };
  std::vector<uint32_t> ended;
  ended.reserve(matches.size());
  for (size_t i = 0; i < matches.size(); ++i) {
    KeptMatch& match = matches[i];
    if (!match.ended && match.host >= 0) {
      // Its host went with the relay: his going, at his latest mark, within the time a match ended with it is kept.
      if (wall - match.endedWall <= kRelayEndedKeptSeconds * 1000)
        noteHostGone(matchIdOf(match.id), record, match);
      drop(match);
    } else if (!match.ended) {
      noteRelayEnded(matchIdOf(match.id), match.id, wall);
      drop(match);
    } else if (wall - match.endedWall <= kMatchFactsKeptSeconds * 1000) {
      ended.push_back(static_cast<uint32_t>(i));
    } else {
      drop(match);
    }
  }
  // The ended matches within their time, the latest of them at most as many as are kept, the oldest first; their
  // players are not linked, so they hold no places (as had by both), and go at their time.
  std::stable_sort(ended.begin(), ended.end(),
                   [&](uint32_t a, uint32_t b) { return matches[a].endedWall < matches[b].endedWall; });
  if (ended.size() > options_.matchFactsKept) {
    const size_t surplus = ended.size() - options_.matchFactsKept;
    for (size_t i = 0; i < surplus; ++i) drop(matches[ended[i]]);
    ended.erase(ended.begin(), ended.begin() + static_cast<ptrdiff_t>(surplus));
  }
  for (uint32_t i : ended) {
    KeptMatch& match = matches[i];
    match.id = matchIdOf(match.id);
    match.endedAt = t - std::max<int64_t>(0, wall - match.endedWall) / 1000.0;
    endedMatches_.push_back(match.id);
  }
  matchesHad_ += ended.size();
  std::vector<uint32_t>().swap(ended);
  kept_.adopt(std::move(matches), std::move(record.players), std::move(record.reasons));
  while (relayEndedOrder_.size() > options_.matchFactsKept) {
    relayEnded_.erase(matchIdOf(relayEndedOrder_.front().count));
    relayEndedOrder_.pop_front();
    ++relayEndedGone_;
  }
  std::stable_sort(hostGoneOrder_.begin(), hostGoneOrder_.end());
  forgetHostGone(wall);
}

std::vector<uint8_t> MatchServer::recordBytes() const {
  // The same matches as every slice at once, in another order (a record's reader orders them by their ends).
  std::unique_ptr<RecordSlices> slices = recordCopy(false);
  std::vector<uint8_t>& out = slices->bytes;
  for (const RelayEnded& ended : relayEndedOrder_) appendRelayEndedEntry(out, ended.count, ended.at, false);
  kept_.forEach([&](const KeptMatch& kept) { appendKeptEntries(out, kept); });
  for (const auto& [match, record] : matches_) {
    if (record.firstGone < 0 || record.sides[0].player.empty() || record.sides[1].player.empty()) continue;
    appendMadeEntry(out, record.count, record.madeWall, record.sides[0].player, record.sides[1].player, false);
    appendEndedEntry(out, record.count, record.endedWall, record.firstGone, record.sides[0].facts,
                     record.sides[1].facts, false);
  }
  return std::move(out);
}

void MatchServer::appendKeptEntries(std::vector<uint8_t>& out, const KeptMatch& kept) const {
  if (!kept.sides[0].playerSize || !kept.sides[1].playerSize) return;  // none of its players known
  const uint64_t count = matchCountOf(kept.id);
  appendMadeEntry(out, count, kept.madeWall, std::string(kept_.players().id(kept.sides[0])),
                  std::string(kept_.players().id(kept.sides[1])), false);
  appendEndedEntry(out, count, kept.endedWall, kept.firstGone, kept_.facts(kept, 0), kept_.facts(kept, 1), false);
}

namespace {

// The entries of a slice of the record's rewrite: well under a millisecond of the loop.
constexpr size_t kRecordSliceEntries = 2048;

}  // namespace

std::unique_ptr<MatchServer::RecordSlices> MatchServer::recordCopy(bool sliced) const {
  // Built on the loop, so at the least cost: each entry written in place, its check left to the writer's thread.
  auto slices = std::make_unique<RecordSlices>();
  slices->bytes = relayRecordHeader(matchSeed_, matchCounter_);
  slices->bytes.reserve(slices->bytes.size() + relayEndedOrder_.size() * 23 + endedMatches_.size() * 160);
  adviseHugePages(slices->bytes.data(), slices->bytes.capacity());
  if (sliced) {
    slices->relayEndedFrom = relayEndedGone_;
    slices->relayEndedTo = relayEndedGone_ + relayEndedOrder_.size();
    slices->ended.assign(endedMatches_.begin(), endedMatches_.end());
  }
  // The matches in play now, made before the record queues: their ends are appended (and queued) later.
  for (const auto& [connection, link] : links_) {
    if (!link->match || link->side != 0) continue;
    auto it = matches_.find(link->match);
    if (it == matches_.end() || it->second.firstGone >= 0 || it->second.sides[0].connection != connection) continue;
    const MatchRecord& record = it->second;
    if (record.sides[0].player.empty() || record.sides[1].player.empty()) continue;
    appendMadeEntry(slices->bytes, record.count, record.madeWall, record.sides[0].player, record.sides[1].player,
                    false);
    if (record.hostSide >= 0)
      appendHostMarkEntry(slices->bytes, record.count, record.mark.wall, record.hostSide, record.mark.matchMs,
                          record.mark.facts[0], record.mark.facts[1], false);
  }
  // The matches its host went with as it last went: few, and copied at once.
  appendHostEntries(slices->bytes);
  return slices;
}

bool MatchServer::copyRecordSlice(RecordSlices& slices, size_t entries) const {
  std::vector<uint8_t>& out = slices.bytes;
  const size_t relayEnded = slices.relayEndedTo - slices.relayEndedFrom;
  for (size_t done = 0; done < entries && slices.next < slices.size(); ++done) {
    const size_t i = slices.next++;
    if (i < relayEnded) {
      // Left out where forgotten since.
      const size_t at = slices.relayEndedFrom + i;
      if (at < relayEndedGone_) continue;
      const RelayEnded& ended = relayEndedOrder_[at - relayEndedGone_];
      appendRelayEndedEntry(out, ended.count, ended.at, false);
      continue;
    }
    // Ended before the copy began (its entries not queued); left out where forgotten since.
    const uint64_t match = slices.ended[i - relayEnded];
    auto it = matches_.find(match);
    if (it == matches_.end()) {
      if (const KeptMatch* kept = kept_.find(match)) appendKeptEntries(out, *kept);
      continue;
    }
    const MatchRecord& record = it->second;
    if (record.sides[0].player.empty() || record.sides[1].player.empty()) continue;
    appendMadeEntry(out, record.count, record.madeWall, record.sides[0].player, record.sides[1].player, false);
    appendEndedEntry(out, record.count, record.endedWall, record.firstGone, record.sides[0].facts,
                     record.sides[1].facts, false);
  }
  return slices.next >= slices.size();
}

void MatchServer::beginRecordRewrite() {
  if (!record_ || !record_->beginRewrite()) return;
  recordSlices_ = recordCopy();
}

void MatchServer::sliceRecordRewrite() {
  if (!recordSlices_ || !copyRecordSlice(*recordSlices_, kRecordSliceEntries)) return;
  record_->rewriteLater(std::move(recordSlices_->bytes));
  recordSlices_.reset();
}

size_t MatchServer::recordRewrites() const { return record_ ? record_->rewrites() : 0; }

namespace {

uint32_t networkOf(uint32_t address) { return ENET_NET_TO_HOST_32(address) >> 8; }

}  // namespace

bool MatchServer::hasRoomForMatch(uint32_t connection) {
  // In play or owed to a side: never forgotten to make room, so no new match is made past them.
  if (matchCount() - matchesHad_ < options_.matchFactsKept && withinShare(connection)) return true;
  refuse(connection, kNoRoomForMatchesReason);
  return false;
}

size_t MatchServer::placeShare(bool network) const {
  const size_t perAddress =
      std::max<size_t>(options_.matchPlacesPerAddress
                           ? options_.matchPlacesPerAddress
                           : kMatchPlacesPerRequest * std::max<size_t>(options_.matchRequestsPerAddress, 1),
                       1);
  return network ? perAddress * kMatchRequestsNetworkShare : perAddress;
}

bool MatchServer::withinShare(uint32_t connection) {
  Link* link = linkOf(connection);
  if (!link) return false;
  auto held = [](const auto& places, uint32_t key) {
    auto it = places.find(key);
    return it == places.end() ? size_t{0} : it->second;
  };
  return held(placesByAddress_, link->address) < placeShare(false) &&
         held(placesByNetwork_, networkOf(link->address)) < placeShare(true);
}

void MatchServer::countPlaces(const MatchRecord& record, int delta) {
  auto count = [delta](auto& places, uint32_t key) {
    if (delta > 0) {
      ++places[key];
      return;
    }
    auto it = places.find(key);
    if (it != places.end() && --it->second == 0) places.erase(it);
  };
  const uint32_t a = record.sides[0].address, b = record.sides[1].address;
  count(placesByAddress_, a);
  if (b != a) count(placesByAddress_, b);
  count(placesByNetwork_, networkOf(a));
  if (networkOf(b) != networkOf(a)) count(placesByNetwork_, networkOf(b));
}

namespace {

// The keys of the request buckets: an address is its own (IPv4, as ENet has it), a network's is its first three
// bytes above this mark, and those beyond a full table share the two keys past it.
constexpr uint64_t kNetworkKey = uint64_t{1} << 32;
constexpr uint64_t kOtherAddressesKey = uint64_t{2} << 32;
constexpr uint64_t kOtherNetworksKey = kOtherAddressesKey + 1;

}  // namespace

double MatchServer::requestBurst(bool network) const {
  const double perAddress = static_cast<double>(std::max<size_t>(options_.matchRequestsPerAddress, 1));
  return network ? perAddress * kMatchRequestsNetworkShare : perAddress;
}

bool MatchServer::takesMatchRequest(uint32_t connection) {
  Link* link = linkOf(connection);
  if (!link) return false;
  const double t = now();
  struct Level {
    uint64_t key, otherKey;
    double burst;  // at once, and a minute
    const char* reason;
  };
  const Level levels[2] = {
      {link->address, kOtherAddressesKey, requestBurst(false), kTooManyMatchesReason},
      {kNetworkKey | (ENET_NET_TO_HOST_32(link->address) >> 8), kOtherNetworksKey, requestBurst(true),
       kTooManyNetworkMatchesReason},
  };
  RequestBucket* buckets[2] = {};
  for (int i = 0; i < 2; ++i) {
    const Level& level = levels[i];
    auto it = requestBuckets_.find(level.key);
    if (it == requestBuckets_.end()) {
      uint64_t key = requestBuckets_.size() >= kMatchServerRatedAddresses ? level.otherKey : level.key;
      it = requestBuckets_.try_emplace(key, RequestBucket{level.burst, t}).first;
    }
    RequestBucket& bucket = it->second;
    bucket.tokens = std::min(level.burst, bucket.tokens + (t - bucket.at) * level.burst / 60);
    bucket.at = t;
    if (bucket.tokens < 1) {
      refuse(connection, level.reason);
      return false;
    }
    buckets[i] = &bucket;
  }
  for (RequestBucket* bucket : buckets) bucket->tokens -= 1;
  return true;
}

void MatchServer::forgetRequestBuckets(double t) {
  // Now and then: a bucket lasts at most a minute past its last request.
  if (t < nextBucketsForgetAt_) return;
  nextBucketsForgetAt_ = t + 10;
  std::erase_if(requestBuckets_, [&](const auto& entry) {
    const double burst = requestBurst(entry.first & kNetworkKey || entry.first == kOtherNetworksKey);
    return entry.second.tokens + (t - entry.second.at) * burst / 60 >= burst;
  });
}

}  // namespace os
