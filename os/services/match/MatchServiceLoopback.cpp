// The in-memory pair of match services (LoopbackMatchService, MatchService.h): what one sends the other takes on the
// main queue, and what a relay would have seen of their match, for the tests of matches.

#include <algorithm>
#include <utility>

#include "os/foundation/Clock.h"
#include "os/foundation/MainQueue.h"
#include "os/services/match/MatchService.h"

namespace os {

// Each side gets the same fresh Seen in place of the one it was built with, and side 1 is b. The
// pair hold each other only weakly: once the caller drops one, the other's other_.lock() fails and
// its matching and sending stop. self_ is what later() captures weakly.
std::pair<std::shared_ptr<LoopbackMatchService>, std::shared_ptr<LoopbackMatchService>> LoopbackMatchService::makePair(
    double delay) {
  auto a = std::make_shared<LoopbackMatchService>();
  auto b = std::make_shared<LoopbackMatchService>();
  a->self_ = a;
  b->self_ = b;
  a->other_ = b;
  b->other_ = a;
  a->delay_ = b->delay_ = delay;
  a->seen_ = b->seen_ = std::make_shared<Seen>();
  b->side_ = 1;
  return {a, b};
}

// Negative delays count as 0. The value sits in the shared Seen, so the partner's scheduling uses
// it too.
void LoopbackMatchService::setRelayDelay(double seconds) { seen_->relayDelay[side_] = std::max(0.0, seconds); }

// The task runs after delay_ plus `extra`, and only if this service still lives; a destroyed
// service's pending tasks are dropped without a word.
void LoopbackMatchService::later(std::function<void(LoopbackMatchService&)> task, double extra) {
  std::weak_ptr<LoopbackMatchService> weak = self_;
  dispatchMainAfter(delay_ + extra, [weak, task = std::move(task)] {
    if (auto self = weak.lock()) task(*self);
  });
}

// Both find() and accept() call this, so whichever side begins searching second makes the match.
// It needs both sides searching, the same group and two different ids. The shared Seen is reset
// for the new match id before either side is told.
void LoopbackMatchService::tryMatch() {
  auto other = other_.lock();
  if (!other || !finding_ || !other->finding_ || other->group_ != group_ || other->identity_.id == identity_.id)
    return;
  finding_ = other->finding_ = false;
  inMatch_ = other->inMatch_ = true;
  uint32_t group = group_;
  uint64_t match = seen_->nextMatch++;
  seen_->match = match;
  seen_->firstGone = -1;
  seen_->facts[0] = seen_->facts[1] = {};
  seen_->matchedAt = elapsedClock().now();
  for (int side = 0; side < 2; ++side) {
    seen_->startMs[side] = seen_->plays[side] = 0;
    seen_->startsTold[side] = false;
  }
  matchId_ = other->matchId_ = match;
  seen_->started = false;
  seen_->ready[0] = seen_->ready[1] = false;
  // Who hosts the relay, as each side's MATCHED says it.
  auto host = [](bool receiver, bool partner) {
    return receiver ? MatchRelayHost::Me : partner ? MatchRelayHost::Partner : MatchRelayHost::Nobody;
  };
  // This is what the partner receives, so its relay is the partner's relay_, the relay that side
  // stands for. `theirs` likewise carries this side's relay_.
  MatchPeer mine{identity_.id, identity_.name, identity_.photo, match, other->relay_};
  mine.relayStarts = seen_->relayStarts;
  mine.host = host(other->hostsRelay_, hostsRelay_);
  MatchPeer theirs{other->identity_.id, other->identity_.name, other->identity_.photo, match, relay_};
  theirs.relayStarts = seen_->relayStarts;
  theirs.host = host(hostsRelay_, other->hostsRelay_);
  later([theirs, group](LoopbackMatchService& s) {
    if (s.delegate_) s.delegate_->matchServiceFound(theirs, group);
  }, seen_->relayDelay[side_]);
  other->later([mine, group](LoopbackMatchService& s) {
    if (s.delegate_) s.delegate_->matchServiceFound(mine, group);
  }, seen_->relayDelay[other->side_]);
}

// A match in play is left first, so the partner hears it left before the new search starts.
void LoopbackMatchService::find(uint32_t group) {
  if (inMatch_) leave();
  finding_ = true;
  group_ = group;
  tryMatch();
}

// A missing partner, another id or this player's own id is refused after delay_. Only the
// self-invitation is told as a failure; the others are told as unavailable. The invitation carries
// no photo.
void LoopbackMatchService::invite(const std::string& playerId, uint32_t group) {
  if (inMatch_) leave();
  auto other = other_.lock();
  if (!other || other->identity_.id != playerId || playerId == identity_.id) {
    bool absent = playerId != identity_.id;
    later([playerId, absent](LoopbackMatchService& s) {
      if (!s.delegate_) return;
      if (absent) s.delegate_->matchServiceInvitationUnavailable(playerId);
      else s.delegate_->matchServiceFailed("not connected");
    });
    return;
  }
  invitee_ = playerId;
  group_ = group;
  MatchPeer mine{identity_.id, identity_.name, {}};
  other->later([mine, group](LoopbackMatchService& s) {
    if (s.delegate_) s.delegate_->matchServiceInvited(mine, group);
  });
}

// The partner must be the inviter named and must be inviting this player. Both sides then search
// in the inviter's group, so tryMatch pairs them at once.
void LoopbackMatchService::accept(const std::string& inviterId) {
  auto other = other_.lock();
  if (!other || other->invitee_ != identity_.id || other->identity_.id != inviterId) {
    later([](LoopbackMatchService& s) {
      if (s.delegate_) s.delegate_->matchServiceFailed("the invitation is gone");
    });
    return;
  }
  other->invitee_.clear();
  finding_ = other->finding_ = true;
  group_ = other->group_;
  tryMatch();
}

// With no matching invitation nothing happens at all; otherwise the inviter hears it was declined.
void LoopbackMatchService::decline(const std::string& inviterId) {
  auto other = other_.lock();
  if (!other || other->invitee_ != identity_.id || other->identity_.id != inviterId) return;
  other->invitee_.clear();
  std::string me = identity_.id;
  other->later([me](LoopbackMatchService& s) {
    if (s.delegate_) s.delegate_->matchServiceInvitationDeclined(me);
  });
}

// With neither a search nor an invitation there is no cancelled event. A pending invitation is
// withdrawn from the partner before this side hears cancelled.
void LoopbackMatchService::cancel() {
  if (!finding_ && invitee_.empty()) return;
  finding_ = false;
  if (!invitee_.empty()) {
    if (auto other = other_.lock()) {
      std::string me = identity_.id;
      other->later([me](LoopbackMatchService& s) {
        if (s.delegate_) s.delegate_->matchServiceInvitationWithdrawn(me);
      });
    }
    invitee_.clear();
  }
  later([](LoopbackMatchService& s) {
    if (s.delegate_) s.delegate_->matchServiceCancelled();
  });
}

// The bytes are copied, since they are delivered later. `taken` counts each accepted record,
// whether it is held or delivered now.
bool LoopbackMatchService::send(const uint8_t* bytes, size_t size) {
  auto other = other_.lock();
  if (!inMatch_ || linkLost_ || !other || !bytes || size == 0 || size > kMaxMatchDataBytes) return false;
  std::vector<uint8_t> copy(bytes, bytes + size);
  ++seen_->facts[side_].taken;
  if (holding_) {
    held_.push_back(std::move(copy));
  } else {
    deliver(std::move(copy));
  }
  return true;
}

// `handed` counts only while the partner has not gone first. The partner's delegate gets the bytes
// after both sides' relay delays plus its delay_, even if the match has since ended.
void LoopbackMatchService::deliver(std::vector<uint8_t> bytes) {
  auto other = other_.lock();
  if (!other) return;
  int to = 1 - side_;
  std::shared_ptr<Seen> seen = seen_;
  uint64_t match = seen->match;
  bool partnerThere = seen->firstGone != to;
  if (partnerThere) ++seen->facts[to].handed;
  other->later([bytes = std::move(bytes), seen, match, to, partnerThere](LoopbackMatchService& s) {
    // Taken in by the partner's link: acknowledged, as the relay would count it.
    if (partnerThere && seen->match == match && seen->firstGone != to && !s.linkLost_)
      ++seen->facts[to].acknowledged;
    if (s.delegate_) s.delegate_->matchServiceData(bytes.data(), bytes.size());
  }, seen->relayDelay[side_] + seen->relayDelay[to]);
}

// This works only where the relay starts the plays. The task holds the shared Seen and weak
// pointers, not this side. A READY for another match, after a departure or repeated before the
// play starts is ignored.
bool LoopbackMatchService::sendReady() {
  if (!inMatch_ || linkLost_ || !seen_->relayStarts) return false;
  // Taken by the relay this side's delay later: the play starts as the second side's comes, for both at once.
  std::shared_ptr<Seen> seen = seen_;
  const uint64_t match = seen->match;
  const int side = side_;
  dispatchMainAfter(delay_ + seen->relayDelay[side], [seen, match, side, a = self_, b = other_] {
    if (seen->match != match || seen->firstGone >= 0 || seen->ready[side]) return;
    seen->ready[side] = true;
    if (!seen->ready[1 - side]) return;
    // Milliseconds on the match clock, at least 1, so 0 keeps meaning none: 2.5 s after the match,
    // 2500.
    const uint32_t start =
        static_cast<uint32_t>(std::max(1.0, (elapsedClock().now() - seen->matchedAt) * 1000));
    // Both sides move to one play number, one past the higher count.
    const uint32_t play = std::max(seen->plays[0], seen->plays[1]) + 1;
    for (int s = 0; s < 2; ++s) {
      seen->ready[s] = false;
      seen->plays[s] = play;
      seen->startMs[s] = start;
      seen->startsTold[s] = true;
    }
    seen->started = true;
    for (const auto& weak : {a, b}) {
      auto to = weak.lock();
      if (!to) continue;
      // Each side hears START after its own relay delay. A side that left, lost its link or is in
      // another match hears nothing.
      dispatchMainAfter(seen->relayDelay[to->side_], [weak, match, start] {
        auto s = weak.lock();
        if (s && s->inMatch_ && !s->linkLost_ && s->matchId_ == match && s->delegate_)
          s->delegate_->matchServiceStart(match, start);
      });
    }
  });
  return true;
}

// Only the first departure is recorded; any later call returns the facts already kept. Given facts
// are taken whole.
MatchSideFacts LoopbackMatchService::goneFirst(int side, MatchDepartureWay way,
                                               const std::optional<MatchSideFacts>& given) {
  if (seen_->firstGone < 0) {
    seen_->firstGone = side;
    MatchSideFacts& facts = seen_->facts[side];
    if (given) {
      facts = *given;
    } else {
      facts.way = way;
      facts.heardMs = 0;
    }
    // Heard at, on the match's time: `heardMs` before now, unless given. The side still linked was heard now.
    // What a side sent reaches the relay its delay later.
    auto heardNow = [&](int s) {
      return std::max(0.0, (elapsedClock().now() + seen_->relayDelay[s] - seen_->matchedAt) * 1000);
    };
    // For example, matched at 10 s, now 12 s, delay 0.1 s and heardMs 300 give 2100 − 300 = 1800.
    // A given nonzero heardAtMs is kept.
    if (facts.heardAtMs == 0)
      facts.heardAtMs = static_cast<uint32_t>(std::max(0.0, heardNow(side) - facts.heardMs));
    seen_->facts[1 - side].heardAtMs = static_cast<uint32_t>(heardNow(1 - side));
  }
  return seen_->facts[side];
}

void LoopbackMatchService::answerAsksWith(std::optional<MatchStatus::Outcome> outcome) { forcedAnswer_ = outcome; }

// askLate_ is zeroed by the exchange, so only the next question is late; it re-enters here once
// the pause is over.
void LoopbackMatchService::askMatch(uint64_t match, MatchStatusHandler done, double withinSeconds) {
  if (!done) return;
  if (askLate_ > 0) {
    std::weak_ptr<LoopbackMatchService> weak = self_;
    dispatchMainAfter(std::exchange(askLate_, 0), [weak, match, done = std::move(done), withinSeconds]() mutable {
      if (auto self = weak.lock()) self->askMatch(match, std::move(done), withinSeconds);
    });
    return;
  }
  MatchStatus status;
  status.match = match;
  // A forced NoAnswer waits the whole bound and names no relay, as a question no relay answered.
  if (forcedAnswer_ == MatchStatus::Outcome::NoAnswer) {
    dispatchMainAfter(std::max(0.0, withinSeconds), [status, done = std::move(done)] { done(status); });
    return;
  }
  status.relay = relay_;
  // Match 0, another match or any other forced outcome is answered without facts.
  if (forcedAnswer_ || match == 0 || match != seen_->match) {
    status.outcome = forcedAnswer_.value_or(MatchStatus::Outcome::Unknown);
  } else {
    status.outcome = seen_->firstGone < 0        ? MatchStatus::Outcome::InPlay
                     : seen_->firstGone == side_ ? MatchStatus::Outcome::PartnerStayed
                                                 : MatchStatus::Outcome::PartnerWent;
    status.mine = seen_->facts[side_];
    status.partner = seen_->facts[1 - side_];
    if (status.outcome == MatchStatus::Outcome::InPlay) {
      // Both heard as the relay takes the question (its latest datagram from this side), on its match clock.
      const double heard = elapsedClock().now() + seen_->relayDelay[side_] - seen_->matchedAt;
      status.mine.heardAtMs = status.partner.heardAtMs = static_cast<uint32_t>(std::max(0.0, heard * 1000));
      const int other = 1 - side_;
      uint32_t* plays = seen_->plays;
      // With no START, a question begins this side's next play when it is behind the partner, or
      // level with no play yet or its start already told. Trace: A asks and gets plays 1/0. B asks
      // and is behind, so 1/1 with B told. A asks again and only becomes told. A fourth question
      // from A begins play 2.
      if (!seen_->started &&
          (plays[side_] < plays[other] ||
           (plays[side_] == plays[other] && (plays[side_] == 0 || seen_->startsTold[side_])))) {
        ++plays[side_];
        seen_->startMs[side_] = std::max<uint32_t>(1, status.mine.heardAtMs);
        seen_->startsTold[side_] = seen_->startsTold[other] = false;
      }
      if (!seen_->started && plays[side_] == plays[other]) seen_->startsTold[side_] = true;
    }
    // The partner's start is given only while both are on the same play; otherwise it is 0 and
    // untold.
    const bool samePlay = seen_->plays[0] == seen_->plays[1];
    status.starts = MatchStarts{seen_->startMs[side_], samePlay ? seen_->startMs[1 - side_] : 0u,
                                seen_->startsTold[side_], samePlay && seen_->startsTold[1 - side_]};
  }
  // The answer comes after the round trip to the relay plus delay_.
  later([status, done = std::move(done)](LoopbackMatchService&) { done(status); }, 2 * seen_->relayDelay[side_]);
}

void LoopbackMatchService::holdSends(bool hold) {
  holding_ = hold;
  if (hold) return;
  std::vector<std::vector<uint8_t>> held = std::move(held_);
  // The moved-from vector's state is unspecified, hence the clear.
  held_.clear();
  // What a link that died held is lost with it.
  if (!inMatch_ || linkLost_) return;
  // Held records go out in their order, each counted as handed in deliver().
  for (std::vector<uint8_t>& bytes : held) deliver(std::move(bytes));
}

void LoopbackMatchService::leave() {
  if (!inMatch_) return;
  inMatch_ = false;
  // Recorded as Left. This side's delegate hears nothing; the partner hears it only if it is still
  // in the match, so it hears it once.
  MatchDeparture departure{true, seen_->match, goneFirst(side_, MatchDepartureWay::Left, std::nullopt)};
  if (auto other = other_.lock()) {
    other->later([departure](LoopbackMatchService& s) {
      if (!s.inMatch_) return;
      s.inMatch_ = false;
      if (s.delegate_) s.delegate_->matchServicePartnerLeft(departure);
    }, seen_->relayDelay[other->side_]);
  }
}

void LoopbackMatchService::injectPeerLeft(std::optional<MatchSideFacts> facts) {
  // The partner stops at once, so it can send nothing more, and its side is recorded as gone
  // first.
  if (auto other = other_.lock()) other->inMatch_ = false;
  MatchDeparture departure{true, seen_->match, goneFirst(1 - side_, MatchDepartureWay::Left, facts)};
  later([departure](LoopbackMatchService& s) {
    if (!s.inMatch_) return;
    s.inMatch_ = false;
    if (s.delegate_) s.delegate_->matchServicePartnerLeft(departure);
  }, seen_->relayDelay[side_]);
}

std::optional<double> LoopbackMatchService::relayHeardAt() const {
  // While linked the relay counts as heard now; after a loss, when the link was lost.
  return linkLost_ ? linkLostAt_ : elapsedClock().now();
}

void LoopbackMatchService::injectLinkLoss(std::optional<MatchSideFacts> facts) {
  // Only the first loss sets the time.
  if (!linkLost_) linkLostAt_ = elapsedClock().now();
  linkLost_ = true;
  MatchDeparture departure{true, seen_->match, goneFirst(side_, MatchDepartureWay::Silent, facts)};
  // This side hears its loss after delay_ alone, with no relay delay. The partner hears a Silent
  // departure after its own relay delay.
  later([](LoopbackMatchService& s) {
    if (!s.inMatch_) return;
    s.inMatch_ = false;
    if (s.delegate_) s.delegate_->matchServiceLinkLost();
  });
  if (auto other = other_.lock()) {
    other->later([departure](LoopbackMatchService& s) {
      if (!s.inMatch_) return;
      s.inMatch_ = false;
      if (s.delegate_) s.delegate_->matchServicePartnerLeft(departure);
    }, seen_->relayDelay[other->side_]);
  }
}

}  // namespace os
