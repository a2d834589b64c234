// The held match's question: what a match cut off in play, or held as its own link went, asks the relay at the next
// start (or once the link is back, or before a new match), and what its answer counts.
//
// The contract (declared with MatchResultSettlement):
// - PlayQuestion is the match as this side last stood in it: the relay's id of the match, its play, its note, the
//   relay that made it. It is kept in the question file (MatchQuestionFile) until the match is settled.
// - askQuestion asks that relay (and no other: another relay's word is no answer); readReply and readReplyOnMatchTime
//   read the relay's facts on this side's match clock; judgeAnswer is the one judgement of the answer, apart from any
//   file; settleAnswer writes and counts what it judged.
// - The writes of a judgement, in order: the judged end in the question, then the note (or the match's record written
//   whole, commitMatch), then the question goes. A run that ends anywhere between has the next start count the end
//   judged, once, without asking again.
// - A judged end counts as noted where the note holds that end and was made on the record and the hints as they are
//   now; else on the record and the hints as they are (a later match counted, or a hint spent, meanwhile).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MatchRules.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/services/match/MatchService.h"

MatchResultSettlement::PlayQuestion::LastExchange MatchResultSettlement::PlayQuestion::exchanged() const {
  if (lastExchange) return *lastExchange;
  return {noted(), result, side.own};
}

match_rules::Note MatchResultSettlement::PlayQuestion::noted() const {
  return notedNothing  ? match_rules::Note::Nothing
         : notedResult ? match_rules::Note::Result
                       : match_rules::Note::GiveUp;
}

MatchResultSettlement::PlayQuestion MatchResultSettlement::PlayQuestion::judgedAs(match_rules::AnsweredEnd end,
                                                                              int32_t fightResult) const {
  PlayQuestion judgedQuestion = *this;
  judgedQuestion.judged = end;
  judgedQuestion.result = end == match_rules::AnsweredEnd::Escape   ? match_rules::kResultWinByEscape
                          : end == match_rules::AnsweredEnd::Result ? fightResult
                                                                    : match_rules::kResultLoss;
  judgedQuestion.notedResult = end == match_rules::AnsweredEnd::Result || end == match_rules::AnsweredEnd::Escape;
  // Held with nothing noted, an end that counts is counted as any question's is (the note then takes it); nothing
  // judged leaves the note as it was.
  judgedQuestion.notedNothing = notedNothing && end == match_rules::AnsweredEnd::Nothing;
  return judgedQuestion;
}

match_rules::RelayReply MatchResultSettlement::readReply(const os::MatchStatus& status, double answeredAt) {
  match_rules::RelayReply reply;
  reply.partnerWent = status.outcome == os::MatchStatus::Outcome::PartnerWent;
  reply.ownHeardAt = answeredAt - (status.endedMs + status.mine.heardMs) / 1000.0;
  reply.ownTaken = status.mine.taken;
  reply.partnerHeardAt = answeredAt - (status.endedMs + status.partner.heardMs) / 1000.0;
  reply.partnerAcknowledged = status.partner.acknowledged;
  reply.ownAcknowledged = status.mine.acknowledged;
  reply.ownHeardOnRelay = heardOnRelay(status.mine);
  reply.partnerHeardOnRelay = heardOnRelay(status.partner);
  // The starts as the relay heard them (0: not heard), and whether it told each side both in play.
  if (status.starts) {
    if (status.starts->mineMs != 0) reply.ownStart = status.starts->mineMs / 1000.0;
    if (status.starts->partnerMs != 0) reply.partnerStart = status.starts->partnerMs / 1000.0;
    reply.ownToldStarts = status.starts->mineTold;
    reply.partnerToldStarts = status.starts->partnerTold;
  }
  return reply;
}

std::optional<double> MatchResultSettlement::heardOnRelay(const os::MatchSideFacts& facts) {
  // A heard at of 0: not said (a relay that did not count it).
  if (facts.heardAtMs == 0) return std::nullopt;
  return facts.heardAtMs / 1000.0;
}

std::optional<match_rules::RelayReply> MatchResultSettlement::readReplyOnMatchTime(const os::MatchStatus& status,
                                                                                  float playOffset) {
  match_rules::RelayReply reply = readReply(status, 0);
  const os::MatchSideFacts& gone = reply.partnerWent ? status.partner : status.mine;
  if (playOffset < 0 || gone.heardAtMs == 0) return std::nullopt;
  reply.ownHeardAt = status.mine.heardAtMs / 1000.0 - playOffset;
  reply.partnerHeardAt = status.partner.heardAtMs / 1000.0 - playOffset;
  return reply;
}

MatchResultSettlement::Judgement MatchResultSettlement::judgeAnswer(const PlayQuestion& question,
                                                                   const os::MatchStatus& status, Asking asking,
                                                                   bool otherRelay, double now, bool hostingRelay) {
  using Outcome = os::MatchStatus::Outcome;
  using match_rules::AnsweredEnd;
  using match_rules::Note;
  Judgement judgement;
  judgement.result = question.result;
  // Judged before (the run that judged it ended before it was written whole): that end, without asking.
  if (question.judged) {
    judgement.end = question.judged;
    judgement.why = Why::Saved;
    return judgement;
  }
  MPPuzzles set;
  set.puzzleCount = question.puzzleCount;
  set.time = question.time;
  // Another relay's word (it knows nothing of the match) is no answer, and NoWord asks nothing; nor is any relay's
  // where the one that made the match is not known (settled now: no relay is to be asked), or was this game's and is
  // hosted no more.
  const bool noRelay = question.relay.empty() || hostedRelayGone(question, hostingRelay);
  const Outcome outcome = otherRelay || asking == Asking::NoWord || noRelay ? Outcome::NoAnswer : status.outcome;
  switch (outcome) {
    case Outcome::PartnerStayed:
    case Outcome::PartnerWent: {
      // On the match's own time where the relay says when it heard each side; a relay that does not reads back from
      // the date.
      std::optional<match_rules::RelayReply> reply = readReplyOnMatchTime(status, question.playOffset);
      if (!reply) reply = readReply(status, now - question.startedAt);
      if (!reply->partnerWent && question.side.othersTaken && reply->ownAcknowledged > *question.side.othersTaken)
        os::log("MatchResultSettlement: this side's link acknowledged %u of the other's records, %u noted taken; the "
                "rest are not known, and count against this side",
                reply->ownAcknowledged, *question.side.othersTaken);
      judgement.end = match_rules::answeredEnd(question.side, *reply, set);
      return judgement;
    }
    case Outcome::RelayEnded:
      // In play when the relay itself went: it ended for nobody, as the relay tells both sides alike.
      judgement.end = AnsweredEnd::Nothing;
      judgement.why = Why::RelayAway;
      return judgement;
    case Outcome::Unknown:
      // Not a match of the relay's (a process put on its address, or a relay that lost its record): no word about
      // it, so the note counts as it stands, below, whatever else answered on that address.
    case Outcome::Forgotten:
      // The relay made the match and no longer keeps its facts: the note counts as it stands, as after the starts
      // that got no answer (so that staying away from the relay lets no loss go).
      break;
    case Outcome::InPlay:
    case Outcome::NoAnswer:
      // Asked in the run (the link back), the question waits as it is; a start counts one of kMaxQuestionAsks.
      if (noRelay) break;
      if (asking == Asking::InRun) return judgement;
      if (asking == Asking::AtStart && question.asks + 1 < kMaxQuestionAsks) {
        judgement.countsAsAsk = true;
        return judgement;
      }
      break;
  }
  // Without the relay's word: the note as noted, with this side's play as it last stood (the latest the relay can
  // have heard it, and taken what it sent), as far as it cannot favour its holder. Not the note at the last exchange:
  // a link that stopped hearing the relay while the relay still heard it (and took its sign of life past the share)
  // would let a player choose nothing where the other counts its escape.
  judgement.why = Why::NoWord;
  switch (match_rules::unconfirmedNote(question.noted(), question.result, question.side.own, set)) {
    case Note::Nothing: judgement.end = AnsweredEnd::Nothing; break;
    case Note::GiveUp: judgement.end = AnsweredEnd::GiveUp; break;
    case Note::Result: judgement.end = AnsweredEnd::Result; break;
  }
  // The other side hosted the relay, and this side's link went with it: the relay's absence is its host's to answer
  // for (his game counts his going at its next start), never this side's. Its give-up for that going counts nothing.
  if (question.hosted == os::MatchRelayHost::Partner && question.held && judgement.end == AnsweredEnd::GiveUp) {
    judgement.end = AnsweredEnd::Nothing;
    judgement.why = Why::HostsRelayGone;
  }
  return judgement;
}

MatchResultSettlement::Told MatchResultSettlement::settleAnswer(MatchManager& manager, const std::string& playerId,
                                                                uint64_t match, const os::MatchStatus& status,
                                                                Asking asking, bool otherRelay, bool askRecorded) {
  using match_rules::AnsweredEnd;
  using match_rules::Note;
  // Signed out or another player meanwhile: the question waits for its player. Settled meanwhile (another ask
  // answered first): it is counted once.
  const std::optional<PlayQuestion> standing = questionFor(playerId);
  if (manager.localPlayerId() != playerId || !standing || standing->match != match) return {};
  // An answer that came from a relay other than the one that made the match (the name in use led elsewhere by the
  // time it was asked) is that relay's, which knows nothing of the match.
  if (!status.relay.empty() && status.relay != os::relayIdentity(standing->relay)) {
    if (!otherRelay)
      os::log("MatchResultSettlement: the answer about the match cut off in play came from the relay at %s, not the one "
              "that made it (%s)",
              status.relay.c_str(), standing->relay.c_str());
    otherRelay = true;
  }
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  PlayerProfile* profile = globals ? globals->currentProfile() : nullptr;
  // This start's ask, counted before it was made, is judged as the ask it is (judgeAnswer counts the starts before it).
  PlayQuestion asked = *standing;
  if (askRecorded && asked.asks > 0) --asked.asks;
  const Judgement judgement =
      judgeAnswer(asked, status, asking, otherRelay, os::currentDate().secondsSince1970, manager.hostsRelay());
  if (!judgement.end) {
    if (judgement.countsAsAsk) {
      PlayQuestion again = *standing;
      if (!askRecorded) {
        ++again.asks;
        putQuestionOf(playerId, again);
      }
      os::log("MatchResultSettlement: the relay gave no answer about the match cut off in play (%u of %u)", again.asks,
              kMaxQuestionAsks);
      // The player is told that it waits for the relay's word, and will be decided.
      Told waiting;
      waiting.waits = true;
      return waiting;
    }
    os::log("MatchResultSettlement: the relay gave no answer about the match cut off in play; it waits");
    return {};
  }
  const AnsweredEnd end = *judgement.end;
  const int32_t result = judgement.result;
  static const char* const kNoted[] = {"nothing", "its give-up", "its result"};
  const char* const noted = kNoted[static_cast<int>(standing->noted())];
  if (judgement.why == Why::NoWord || judgement.why == Why::HostsRelayGone) {
    const PlayQuestion::LastExchange heard = standing->exchanged();
    os::log("MatchResultSettlement: the match %llu cut off in play is settled without the relay's word (%s); its "
            "note counts as noted (%s, result %d; at the last exchange with the relay: %s, result %d), as far as "
            "it cannot favour its holder",
            static_cast<unsigned long long>(standing->match),
            standing->relay.empty() ? "the relay that made it is not known"
            : hostedRelayGone(*standing, manager.hostsRelay())
                ? "this game hosted the relay that made it, and hosts none now"
            : otherRelay                                            ? "another relay made it"
            : status.outcome == os::MatchStatus::Outcome::Forgotten ? "the relay no longer keeps it"
            : status.outcome == os::MatchStatus::Outcome::Unknown   ? "the relay does not know it"
            : asking == Asking::NoWord                              ? "the relay gave no answer when asked last"
                                                                    : "the relay gave no answer",
            noted, standing->result, kNoted[static_cast<int>(heard.note)], heard.result);
    if (judgement.why == Why::HostsRelayGone)
      os::log("MatchResultSettlement: the other side hosted the relay of the match %llu, which went with this side's "
              "link; its going is its host's to answer for: this side's give-up counts nothing",
              static_cast<unsigned long long>(standing->match));
  }
  static const char* const kWhat[] = {"nothing", "its give-up", "its result", "the other's escape"};
  os::log("MatchResultSettlement: the match cut off in play counts %s (noted: %s)", kWhat[static_cast<int>(end)],
          noted);
  // Held with nothing noted, the note holds nothing of the match: a player's entry there is an earlier match's
  // record (its save file has not taken it yet), which the record takes first, so that counting this match on the
  // record as it is keeps it.
  const bool nothingNoted = standing->notedNothing;
  const std::optional<Noted> entry = notedFor(playerId);
  if (nothingNoted && entry) manager.mergeSettledRecord(entry->record);
  // The judgement first, in the question: a run that ends in the writes below counts it at the next start. One that
  // cannot be written is not counted (the question waits as it is, asked again): what it would write after it could
  // not be told from a match still to count at the next start.
  if (!standing->judged) {
    if (!putQuestionOf(playerId, standing->judgedAs(end, result))) {
      os::log("MatchResultSettlement: the judgement of the match cut off in play cannot be written; it waits");
      return {};
    }
    reach(Step::QuestionJudged);
  }
  Told counted;
  counted.why = judgement.why;
  counted.end = end;
  // The note counts as it stands where it holds this end and was made on the record and the hints as they are;
  // where either has moved on since (a later match counted, a hint spent meanwhile), the match is counted on them
  // as they are.
  const bool onTheRecord =
      !nothingNoted && entry && entry->record.played > manager.mePlayed() &&
      (entry->hintsBefore == entry->hintsAfter || !profile || noteKeyOf(*profile) != entry->profileKey ||
       profile->hintPoint() == entry->hintsBefore);
  // What the note adds to the record, against this end (a give-up and a loss add the same).
  const bool notesTheEnd = [&] {
    if (!entry || end == AnsweredEnd::Nothing) return false;
    const bool win = entry->record.win > manager.meWin(), draw = entry->record.draw > manager.meDraw();
    const int32_t counts = end == AnsweredEnd::GiveUp   ? match_rules::kResultLoss
                           : end == AnsweredEnd::Escape ? match_rules::kResultWinByEscape
                                                        : result;
    if (counts == match_rules::kResultDraw) return draw && !win;
    if (counts >= match_rules::kResultWin) return win && !draw;
    return !win && !draw;
  }();
  if (onTheRecord && notesTheEnd) {
    counted.hints = static_cast<int64_t>(entry->hintsAfter) - static_cast<int64_t>(entry->hintsBefore);
    // The note holds the end: the question goes, and the note counts as it stands.
    putQuestionOf(playerId, std::nullopt);
    reach(Step::QuestionDropped);
    recoverPending(manager, profile, &counted.counted);
    storeRecovered(manager);
  } else if (end == AnsweredEnd::Nothing && nothingNoted) {
    // Nothing counts of a match that noted nothing: its question goes; the note stays the record's as it is.
    putQuestionOf(playerId, std::nullopt);
    reach(Step::QuestionDropped);
    storeRecovered(manager);
  } else if (end == AnsweredEnd::Nothing) {
    // Nothing counts: the note of the match goes, then its question (which stays, judged, where the note does too).
    if (!dropNoted(playerId)) return {};
    reach(Step::NoteWritten);
    putQuestionOf(playerId, std::nullopt);
    reach(Step::QuestionDropped);
  } else {
    // Counted on the record as it is: written whole (commit), its note first and its question after.
    MatchSettlement s = end == AnsweredEnd::GiveUp   ? recordGiveUp(manager)
                        : end == AnsweredEnd::Escape ? recordMatch(manager, match_rules::kResultWinByEscape)
                                                     : recordMatch(manager, result);
    settleHints(s, standing->bet, profile ? profile->hintPoint() : 0);
    commitMatch(manager, s, profile, standing->match);
    counted.hints = static_cast<int64_t>(s.hintsAfter) - static_cast<int64_t>(s.hintsBefore);
    counted.counted = s.result == match_rules::kResultDraw ? Counted::Draw : s.won() ? Counted::Win : Counted::Loss;
  }
  if (counted.counted == Counted::Loss && end == AnsweredEnd::GiveUp) counted.counted = Counted::Left;
  return counted;
}

void MatchResultSettlement::askQuestion(MatchManager& manager, std::function<void(const Told&)> told, Asking asking) {
  const std::optional<std::string> player = manager.localPlayerId();
  std::optional<PlayQuestion> question = player ? questionFor(*player) : std::nullopt;
  if (!question) return;
  os::Ref<MatchManager> keep(&manager);
  // An older question keeps the relay by its name: it is looked up first, off the main thread, and the question asked
  // once the lookup ends (then known by who it is, or not known where the name does not resolve).
  if (os::relayNamed(question->relay)) {
    auto ask = [keep, player = *player, told, asking](const std::string&) {
      if (keep->localPlayerId() == player && questionFor(player)) {
        askKnownRelay(*keep, told, asking);
      } else if (told) {
        told({});
      }
    };
    os::whenRelayKnown(question->relay, os::kMatchAskSeconds, ask);
    return;
  }
  askKnownRelay(manager, std::move(told), asking);
}

void MatchResultSettlement::askKnownRelay(MatchManager& manager, std::function<void(const Told&)> told,
                                          Asking asking) {
  const std::optional<std::string> player = manager.localPlayerId();
  std::optional<PlayQuestion> question = player ? questionFor(*player) : std::nullopt;
  if (!question) return;
  os::Ref<MatchManager> keep(&manager);
  // Only the relay that made the match can say what became of it: another's word (it knows nothing of the match)
  // is no answer. A relay in use not known by who it is (its name not resolved, or its lookup under way) is asked:
  // its answer says who answered (settleAnswer).
  // An older question keeps the relay as the player named it: it is known by who it is all the same.
  const std::string inUse = manager.relayIdentity();
  const bool otherRelay =
      !question->relay.empty() && !inUse.empty() && os::relayIdentity(question->relay) != inUse;
  // A start's ask counts as made before it goes: a game closed before the answer (or its bound) has made it all the
  // same, and kMaxQuestionAsks starts, however short, settle the match.
  bool askRecorded = false;
  const bool asks = !(otherRelay || asking == Asking::NoWord || question->judged || question->relay.empty() ||
                      hostedRelayGone(*question, manager.hostsRelay()));
  if (asks && asking == Asking::AtStart) {
    PlayQuestion counted = *question;
    ++counted.asks;
    askRecorded = putQuestionOf(*player, counted);
    if (!askRecorded) os::log("MatchResultSettlement: the ask of this start cannot be counted before it is made");
  }
  auto judge = [keep, player = *player, match = question->match, told, asking, otherRelay,
                askRecorded](const os::MatchStatus& status) {
    const Told counted = settleAnswer(*keep, player, match, status, asking, otherRelay, askRecorded);
    if (told) told(counted);
  };
  if (otherRelay)
    os::log("MatchResultSettlement: the match cut off in play was made by the relay at %s, not this one (%s); it is "
            "not asked here",
            question->relay.c_str(), inUse.c_str());
  // No relay known to have made the match: none is asked (another's word would be taken for its).
  // Nor is any where this game hosted the relay that made it and hosts none now: none can ever answer.
  if (!asks) {
    os::MatchStatus none;
    none.match = question->match;
    os::dispatchMainAfter(0, [judge, none] { judge(none); });
    return;
  }
  manager.askAboutMatch(question->match, judge);
}
