#pragma once
// The bookkeeping of a finished match, apart from its dialog: the match goes into the local player's record
// (played, win or draw, experience; the opponent's local copy gains on a loss), a newly reached level brings its
// hint bonus, and the hint bet is settled on the count held. Hint counts are unsigned: a loss takes the count down
// to 0 at the most, and gains stop at the largest count instead of wrapping.
//
// A settled match is written as one whole (commit): first a small sealed note of the outcome in the documents
// folder ("multiplayer.pending": the player it belongs to, the record and the hints as they are to be), then the
// local record file, then the hints (users.db's row on its saves' thread, the sealed hints on the file writer's);
// once both of those threads have written them, and never in a frame that waits for them, the note is written again
// with the record only (the hints are settled); where either failed it stays as it is, for the next start to move
// them. The record goes on to the player's save file, and once that file holds it (and the settled note is written)
// the player's entry leaves the note.
// A run that ends anywhere in between leaves the note, and the next start finishes the match from it
// (recoverPending): the hints move only while they still hold the count from before the match, and the record
// takes the larger of each count, so the outcome is applied once however often a start repeats it. The record is
// the player's who played the match: it goes into the local record file when that is theirs, and into their save
// file when they sign in (storeRecovered), on whichever start that is; a save that fails leaves the entry for the
// next time. The note keeps one entry per player, so that another player's matches meanwhile do not replace it.
//
// A match in play is noted too (notePlaying, through PlayingNote): its entry holds what this side would record if
// it went now, as the one rule of a match's end says (match_rules::playingNote): nothing, its give-up (one more
// played, the stake lost), or the result it is about to settle. It is written before anything this side sends that
// changes what the opponent counts (a sign of life, its GameSolved, its answer, its Escape), so that a game cut off in
// play (killed, crashed, the power gone, its link cut) counts at the next start what its opponent counted. The match's
// end replaces the entry (commit), or, for a match that ends without a count, gives back the entry as it was before
// the match (withdrawPlaying).
// Giving up a running match (giveUp) loads the player's stored record first, as the result does, so that the match
// adds to what another device counted; then one more match played and the stake lost are written the same way.
// When the game quits, it waits a little for these writes to reach the save file, and for the notes that wait to
// say the hints are written (finishBeforeQuit).
//
// A match that waits for the relay's word (held as its own link went, or cut off in a run before) keeps its entry and
// its question, by the relay's id of the match, until it is settled: the note and the question of another match are
// never written over it (notePlaying, noteQuestion and commit refuse, with a log line), and the game settles it
// before a new match of the player begins (MatchManager: askQuestion BeforeMatch), so a player has at most one. One
// held with nothing noted (its link gone while the other's going could still count for it) has a question and no
// entry: the player's entry, if any, is an earlier match's, settled and stored as ever meanwhile.
// The question, its asking and the settling of its answer are in MatchQuestion.cpp, its contract on top.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Classes/Match/MPPlayerInfo.h"

#include "Classes/Match/MatchRules.h"
#include "os/foundation/DataFiles.h"
#include "os/services/match/MatchService.h"

class MatchManager;
class PlayerProfile;

struct MatchSettlement {
  int32_t result = 0;      // the fight result it was made for (0 loss, 1 draw, 2 win, 3 opponent escaped)
  int32_t gain = 0;        // experience the local player gained
  int32_t friendGain = 0;  // experience the opponent gained
  int32_t newLevel = 0;    // the level reached when it rose, else 0
  int32_t levelBonus = 0;  // hints given for that level, else 0
  uint32_t hintsBefore = 0;
  uint32_t hintsAfter = 0;
  bool rematchEnabled = false;
  bool notEnoughHints = false;  // too few hints left for the same bet

  bool won() const { return result == 2 || result == 3; }
  bool hintsChanged() const { return hintsAfter != hintsBefore; }
};

class MatchResultSettlement {
 public:
  static constexpr const char* kPendingFileName = "multiplayer.pending";
  // The questions still to ask the relay about matches that ended while the game was away.
  static constexpr const char* kQuestionFileName = "multiplayer.question";
  // The files of the data folder it keeps (os/foundation/DataFiles.h).
  static constexpr os::DataFile kDataFiles[] = {{kPendingFileName}, {kQuestionFileName}};

  // Records the match in the manager's records in memory (played, win or draw, both experience totals,
  // saturating); commit() writes it. Fills result, gain, friendGain, newLevel and levelBonus.
  static MatchSettlement recordMatch(MatchManager& manager, int32_t result);
  // Records a match given up in the manager's records in memory: one more played, nothing else (result 0, so that
  // settleHints takes the stake).
  static MatchSettlement recordGiveUp(MatchManager& manager);
  // Notes for the player signed in, with that bet, what the match in play would record if the game went now: its
  // give-up (result 0, the default) or that result (1 draw, 2 or 3 a win), until its end replaces it (commit) or
  // takes it back (withdrawPlaying). The manager's records in memory stay as they are.
  // Answers whether the note holds it (false: it could not be written, logged; the note holds what it held).
  static bool notePlaying(MatchManager& manager, int32_t bet, PlayerProfile* profile, int32_t result = 0);
  // The match in play ends without a give-up to count: the player's entry is again what it was before the match
  // (or none). Nothing happens when no match of theirs is noted in play.
  static void withdrawPlaying(MatchManager& manager);
  // Gives up the running match with that bet: once the player's stored record has been loaded (whatever the
  // outcome), recordGiveUp, settleHints on the current profile's hints and commit. Returns at once.
  static void giveUp(MatchManager& manager, int32_t bet);
  // Settles the bet (a bet below 1 moves nothing) and the level bonus on the hints held, and decides whether the
  // same bet can be played again. Fills the hint fields and the rematch fields of the settlement.
  static void settleHints(MatchSettlement& settlement, int32_t bet, uint32_t hintsHeld);
  // Writes the manager's record and the settled hints (on the profile, when there is one) as one whole, noted
  // for the player signed in, then saves the record to their save file and removes their entry from the note once
  // the file holds it.
  static void commit(MatchManager& manager, const MatchSettlement& settlement, PlayerProfile* profile);
  // The same for that match (by the relay's id): a match that waited for the relay's word, settled now.
  static void commitMatch(MatchManager& manager, const MatchSettlement& settlement, PlayerProfile* profile,
                          uint64_t match);
  // At start, before the player signs in: finishes the matches that a run settled but did not write whole: the
  // hints, and the records of the local record file's player; every entry stays, with the record only, until its
  // player's save file holds it (storeRecovered). A note from before notes named their player is that player's.
  // A damaged note is dropped with a log line. A match with a question for the relay (below) waits for its answer.
  // Answers whether there was a match to finish; `counted`, when given,
  // says what the local record's player was counted for a match cut off in play, so that the player can be told.
  // Left: a loss counted as this side's leaving (its give-up), told by askQuestion.
  enum class Counted { Nothing, Loss, Win, Draw, Left };
  // How a question is asked (askQuestion).
  enum class Asking { AtStart, InRun, BeforeMatch, NoWord };
  static bool recoverPending(MatchManager& manager, PlayerProfile* profile, Counted* counted = nullptr);
  // What a match in play asks the relay at the next start, should the game be cut off while it is noted (a record of
  // its own perhaps on its way), or should its own link go with no word from the relay (held): the relay's id of the
  // match and this side's play, so that the next start counts what the relay says the other side counted.
  struct PlayQuestion {
    uint64_t match = 0;
    // Its play as noted, what it took of the other and how the relay numbers its records: what the relay's answer
    // is judged on (match_rules::answeredEnd), as in play. Its clock is the latest the relay can have heard it at
    // (the note follows it until the match ends, the link given up included).
    match_rules::AskingSide side;
    int32_t bet = 0;
    int32_t result = 0;        // its fight result, should the result count
    bool notedResult = false;  // the note holds its result (else its give-up, or nothing: below)
    bool held = false;         // its own link went and the relay gave no answer
    // Held with nothing noted: asked for the other side's going alone, which may count for this side (its escape),
    // where the relay gave no answer in play. The note holds nothing of the match (an entry there is an earlier
    // match's record, waiting for its save file). Judged with an end that counts, it is a question as any other.
    bool notedNothing = false;
    double startedAt = 0;      // the match's start (a date)
    int32_t puzzleCount = 0;   // the set's count and time (its escape threshold)
    float time = 0;
    uint32_t asks = 0;         // starts that asked without an answer (each counted as its ask was made)
    // The relay that made the match, by who it is: the IPv4 address and port the link reached when the match was made
    // ("A.B.C.D:PORT", MatchManager::matchRelay, whatever name the player gave it; an older note may hold the name,
    // known by who it is all the same): only its answer is the relay's word. Empty: not known (the link could not
    // say, or an older note): no relay is asked, and the match is settled without the relay's word. At most
    // kMaxRelayBytes.
    std::string relay;
    static constexpr size_t kMaxRelayBytes = 64;
    // This side's start of play on the relay's match clock (seconds from MATCHED, as this side saw it come): the
    // relay's word of when it heard each side (heardAtMs) is read against it, so that no date enters the judgement.
    // Negative: not known (an older note).
    float playOffset = -1;
    // Who hosted the match's relay (MATCHED's word). This side: once this game hosts no relay (or one that does not
    // know the match), none can ever answer, and the note counts at once without the relay's word. The other side,
    // its question held as this side's own link went (held, and not its own going: holdPlaying): without the relay's
    // word its going cost this side nothing (its give-up is never counted; a result noted still is). Nobody: not
    // known (an older question, or a relay of the last release), or a standalone relay.
    os::MatchRelayHost hosted = os::MatchRelayHost::Nobody;
    // The end already judged (on the relay's word in play, or at a start), written here before the note takes it and
    // the question goes: a run that ends between those writes has the next start count this end without asking (its
    // result in `result`), never the note as it stood in play.
    std::optional<match_rules::AnsweredEnd> judged;
    // The same question with that end judged (its result in `result`, noted as the note then holds it).
    PlayQuestion judgedAs(match_rules::AnsweredEnd end, int32_t fightResult) const;
    // The note as it stood at this side's last exchange with the relay (its link heard the relay after the note's
    // latest change), with its result and this side's play then: for the log, which shows a link that stopped
    // hearing the relay before the note last changed. It is never what counts: the relay may have heard this side,
    // and taken what it sent, up to the note's last change (match_rules::unconfirmedNote). None: not known.
    struct LastExchange {
      match_rules::Note note = match_rules::Note::Nothing;
      int32_t result = 0;
      match_rules::OwnPlay own;
      bool operator==(const LastExchange&) const = default;
    };
    std::optional<LastExchange> lastExchange;
    // The last exchange, or the note as noted where the question does not say.
    LastExchange exchanged() const;
    // The note as noted: nothing, its give-up or its result.
    match_rules::Note noted() const;
    bool operator==(const PlayQuestion&) const = default;
  };
  // Why a match settled at a start (or once the link is back) counts what it counts, as the player is told.
  enum class Why : uint8_t {
    Saved,      // decided in play; the game ended before it was written whole (recoverPending)
    RelayWord,  // judged on the relay's answer
    // The relay's answer: the match was in play when the relay itself went (stopped answering: stopped, suspended or
    // killed, and running again since). It ended for nobody.
    RelayAway,
    NoWord,     // counted without the relay's word (match_rules::unconfirmedNote)
    // Without the relay's word, where the other side hosted it and this side's link went with it: this side's
    // give-up for that going is not counted (PlayQuestion::hosted).
    HostsRelayGone,
  };
  struct Told {
    Counted counted = Counted::Nothing;
    Why why = Why::RelayWord;
    // The end judged; none where no match was settled (its question waits, or is another player's). A match
    // settled counting nothing is told so.
    std::optional<match_rules::AnsweredEnd> end;
    int64_t hints = 0;  // the hints the match moved (gained above 0, lost below)
    // Nothing settled: a start's ask had no answer, and the match waits for the relay's word (asked again at the next
    // start, or once the link is back), as the player is told.
    bool waits = false;
  };
  // The judgement of the relay's answer (status) to a question asked as `asking`, apart from any file or manager:
  // what counts (none: the question waits, asked again later; `countsAsAsk`: this start counts as one without an
  // answer), on the relay's word where it gave one (match_rules::answeredEnd), else the note as far as it cannot
  // favour its holder (match_rules::unconfirmedNote). `otherRelay`: the relay in use (or the one that answered) did not
  // make the match, and so has no word about it; a question whose relay is not known has no relay's word either, and
  // is settled at once. `now`: the date, for an answer that does not say when the relay heard each side on the
  // match's own time. `hostingRelay`: this game hosts a relay now (a question whose relay this side hosted is settled
  // at once without it: PlayQuestion::hosted).
  struct Judgement {
    std::optional<match_rules::AnsweredEnd> end;
    int32_t result = 0;  // the fight result that counts with a Result
    Why why = Why::RelayWord;
    bool countsAsAsk = false;
  };
  static Judgement judgeAnswer(const PlayQuestion& question, const os::MatchStatus& status, Asking asking,
                               bool otherRelay, double now, bool hostingRelay = false);
  // The relay that made the match was this game's, and it hosts none now: no relay can ever answer.
  static bool hostedRelayGone(const PlayQuestion& question, bool hostingRelay) {
    return question.hosted == os::MatchRelayHost::Me && !hostingRelay;
  }
  // Starts that ask without an answer before the note counts as it is.
  static constexpr uint32_t kMaxQuestionAsks = 3;
  // Keeps the question of the player's match in play (replacing theirs), or drops it (nothing noted). A question of
  // another match that waits for the relay's word stays: it is neither replaced nor dropped (logged).
  // Answers false where the question file could not be written (logged).
  static bool noteQuestion(MatchManager& manager, const std::optional<PlayQuestion>& question);
  static std::optional<PlayQuestion> questionFor(const std::string& playerId);
  // The question of a match of the player signed in that ended without its count and waits for the relay's word
  // (held, or cut off in a run before): not that of a match still being played or settled here.
  static std::optional<PlayQuestion> waitingQuestion(const MatchManager& manager);
  // The match in play ended with this side's own link and no word from the relay on what became of it: the entry
  // noted in play stays as it is, held, for the relay to be asked again (once the link is back, before a new match,
  // or at the next start). With nothing noted (`nothingNoted`: the match's question as it stands, where the other's
  // going could still count for this side) the question alone is held, noted nothing: the relay's word of the
  // other's going counts when it comes, and nothing counts without it.
  // `ownGoing`: held as this side's own going (its note could not be written, its link let go), not as its link went:
  // the other side's hosting the relay spares it nothing (PlayQuestion::hosted).
  static void holdPlaying(MatchManager& manager, const std::optional<PlayQuestion>& nothingNoted = std::nullopt,
                          bool ownGoing = false);
  // Once the player has signed in: asks the relay the question of their match cut off in play, and judges its answer
  // as the game in play judges it (match_rules::answeredEnd, the one judgement of the relay's word): what this side
  // counts as the staying side when the other went first, else what the other side counted of it; nothing for a
  // match that was in play as the relay went (its record says so); without the relay's word (a match it forgot or
  // does not know, or kMaxQuestionAsks starts without an answer, another relay in use) the note as noted, with this side's play as it
  // last stood (the latest the relay can have heard it), only as far as it cannot favour its holder
  // (match_rules::unconfirmedNote); all of it is judgeAnswer. The judged end is written before the question is
  // dropped (Step). An end as
  // noted counts the note as it stands, unless the record or the hints have moved on since the note was made (a
  // later match counted, a hint spent): then the match is counted on them as they are. `told` gets what was counted,
  // once, whatever the answer (Nothing where the question still waits, or another ask settled it meanwhile).
  // How it is asked decides what no word from the relay does: at a start it counts as one of kMaxQuestionAsks; asked
  // in the run (the link back) the question waits as it is; before a new match begins the match is settled without
  // the relay's word (as after kMaxQuestionAsks starts), and NoWord settles it so without asking.
  static void askQuestion(MatchManager& manager, std::function<void(const Told&)> told,
                          Asking asking = Asking::AtStart);
  // askQuestion once the relay that made the match is known by who it is (its name, where it has one, looked up).
  static void askKnownRelay(MatchManager& manager, std::function<void(const Told&)> told, Asking asking);
  // What askQuestion does with the relay's answer (status) to the question of `playerId`'s match `match`, asked as
  // `asking` (`otherRelay`: the relay in use did not make the match; an answer whose relay (status.relay) is not the
  // one that made it counts the same): judged (judgeAnswer), written (the judged end in
  // the question, then the note, then the question goes) and counted, as noted or on the record as it is. Answers what
  // was counted; Nothing where the question waits, or where it is no longer that player's question of that match
  // (another player signed in meanwhile, or another ask settled it first).
  // `askRecorded`: this start's ask was counted in the question before it was made (askKnownRelay), so that a game
  // closed before the answer has it counted all the same; it is not counted again.
  static Told settleAnswer(MatchManager& manager, const std::string& playerId, uint64_t match,
                           const os::MatchStatus& status, Asking asking, bool otherRelay, bool askRecorded = false);
  // The relay's word in an answer that carries facts (PartnerStayed, PartnerWent), on this side's match clock: the
  // answer came `answeredAt` seconds into its match. In play and at a start alike.
  static match_rules::RelayReply readReply(const os::MatchStatus& status, double answeredAt);
  // The same at a start, on the match's own time: when the relay heard each side (heardAtMs, on its clock from
  // MATCHED) less this side's start on that clock (`playOffset`). Nothing where the relay did not say of the side that
  // went first (a heard at of 0) or the offset is not known.
  static std::optional<match_rules::RelayReply> readReplyOnMatchTime(const os::MatchStatus& status, float playOffset);
  // When the relay last heard a side, on its own match clock (seconds from MATCHED), where it said: what both sides
  // read against the start of the side that went on that clock (match_rules::heardOnRelayClock), in play and at a
  // start alike.
  static std::optional<double> heardOnRelay(const os::MatchSideFacts& facts);
  // Once a player has signed in (the manager knows the player's id, and the local record follows them): takes
  // their noted matches into the record and saves it to their save file, removing their entry when the file
  // holds it. Another player's entries stay. An entry that names no player is the first one's to sign in.
  static void storeRecovered(MatchManager& manager);
  // The game quits: runs the main queue until the give-ups, the settled notes waiting for their hints' writes and
  // the saves of match records begun have finished, for at
  // most `seconds` of wall time (logged when it gives up; the note keeps what did not reach the save file).
  // Answers whether all finished.
  static bool finishBeforeQuit(double seconds);

  // What the note holds for that player, as the next start would count it: the record as it is to be and the hints
  // before and after (equal once settled). Nothing when the note holds nothing of theirs.
  struct Noted {
    MPPlayerInfo record;
    uint32_t hintsBefore = 0;
    uint32_t hintsAfter = 0;
    int32_t profileKey = 0;  // the profile whose hints it moves (the low 32 bits of its key; 0: none)
  };
  static std::optional<Noted> notedFor(const std::string& playerId);

  // The durable steps of commit(), for tests that end the process after one of them.
  // Every judgement is written note first, its question dropped after: a run that ends between the two leaves the
  // question with the judged note, which the next start asks again and judges the same (or counts as noted), never
  // a judged note's question gone with the note still as in play.
  enum class Step { QuestionJudged, NoteWritten, QuestionDropped, RecordWritten, HintsWritten, HintsNoted, NoteRemoved };
  static void setStepHook(std::function<void(Step)> hook);

 private:
  // The files as the question's settling (MatchQuestion.cpp) writes them: the player's question put or dropped
  // (whatever match it is of), the player's entry taken out of the note, a step reached, a profile's key as the note
  // keeps it.
  // Each answers whether it was written.
  static bool putQuestionOf(const std::string& playerId, const std::optional<PlayQuestion>& question);
  static bool dropNoted(const std::string& playerId);
  static void reach(Step step);
  static int32_t noteKeyOf(const PlayerProfile& profile);
};

// What one match in play has noted (notePlaying) as this side's record if it went now (match_rules::playingNote):
// each change written once, before what this side sends next.
//
// Its room is taken before play (reserve): the note holds the match's give-up from its start, with its question, so
// that a later write that fails (a full disk) leaves the give-up standing, never less: what the next start counts of
// a match it could not note further is its give-up, as the relay's word judges it (with the relay's word, a going
// before the share still counts nothing). Nothing noted in play with that give-up written takes the entry back
// (update). A write that fails is kept (failed): the game sends nothing more that could change what the other side
// counts, and ends the match as this side's going.
class PlayingNote {
 public:
  // A match starts: nothing is noted yet.
  void open() {
    open_ = true;
    note_ = match_rules::Note::Nothing;
    written_ = match_rules::Note::Nothing;
    result_ = 0;
    failed_ = false;
  }
  // Writes the match's give-up before play (the logical note stays Nothing). Answers whether it was written.
  bool reserve(MatchManager& manager, int32_t bet, PlayerProfile* profile);
  // The match is no longer played (its end is being settled, or it has ended): nothing more is noted.
  void close() { open_ = false; }
  // Notes `note` (with its fight `result` for a Result) when it is not what is noted; a Nothing after a note takes it
  // back. Answers whether it wrote.
  bool update(MatchManager& manager, int32_t bet, PlayerProfile* profile, match_rules::Note note, int32_t result);
  bool isOpen() const { return open_; }
  match_rules::Note note() const { return note_; }
  int32_t result() const { return result_; }
  bool noted() const { return note_ != match_rules::Note::Nothing; }
  // What the note file holds of the match (the give-up written before play, or the latest note written).
  match_rules::Note written() const { return written_; }
  // A write of this match's note failed: it holds what it held before.
  bool failed() const { return failed_; }

 private:
  bool open_ = false;
  match_rules::Note note_ = match_rules::Note::Nothing;
  match_rules::Note written_ = match_rules::Note::Nothing;
  int32_t result_ = 0;
  bool failed_ = false;
};
