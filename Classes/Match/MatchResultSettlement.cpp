#include "Classes/Match/MatchResultSettlement.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchQuestionFile.h"
#include "Classes/Match/MatchResultNote.h"
#include "Classes/Match/MatchRules.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/Clock.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/LittleEndian.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/services/gameservice/GameService.h"

namespace {

// Hints held plus a gain, stopping at the largest count.
uint32_t addHints(uint32_t held, int32_t gain) {
  if (gain <= 0) return held;
  uint64_t sum = uint64_t{held} + static_cast<uint32_t>(gain);
  return static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

// Hints held less a loss, stopping at 0.
uint32_t takeHints(uint32_t held, int32_t loss) {
  if (loss <= 0) return held;
  return held > static_cast<uint32_t>(loss) ? held - static_cast<uint32_t>(loss) : 0;
}

std::function<void(MatchResultSettlement::Step)>& stepHook() {
  static std::function<void(MatchResultSettlement::Step)> hook;
  return hook;
}

void reached(MatchResultSettlement::Step step) {
  if (stepHook()) stepHook()(step);
}

using match_result_note::decodeNote;
using match_result_note::encodeNote;
using match_result_note::IdField;
using match_result_note::idField;
using match_result_note::idText;
using match_result_note::kMaxEntries;
using match_result_note::NoteEntry;

// The note keeps a profile's key in 32 bits: its low 32 bits, compared as such.
int32_t noteKey(const PlayerProfile* profile) { return static_cast<int32_t>(profile->primaryKey()); }

std::string pendingPath() { return os::documentsPath(MatchResultSettlement::kPendingFileName); }

// The entries of the note: none when there is no note; a damaged note is kept aside (and the player told), never
// read again in its place.
std::vector<NoteEntry> readNote() {
  std::vector<uint8_t> sealed;
  const std::string path = pendingPath();
  constexpr size_t kMaxNoteFileBytes = 64 * 1024;  // a sealed note of at most 16 entries, with room
  if (MatchManager::readMatchFile(path, sealed, kMaxNoteFileBytes) != os::ReadStatus::Read) return {};
  std::optional<std::vector<NoteEntry>> entries = decodeNote(sealed);
  if (entries) return *entries;
  std::string aside = os::keepAside(path);
  os::log("MatchResultSettlement: %s is damaged; its matches are not settled%s",
          MatchResultSettlement::kPendingFileName,
          aside.empty() ? "" : ("; kept as " + os::lastPathComponent(aside)).c_str());
  return {};
}

// Writes the entries, or removes the note when none is left.
bool writeNote(const std::vector<NoteEntry>& entries) {
  const std::string path = pendingPath();
  // On the match files' writer, as last written (MatchManager::writeMatchFile): in play, handed ahead.
  return MatchManager::writeMatchFile(path, entries.empty() ? os::FileWriter::Content{}
                                                            : StorageSecure::encodeWithData(encodeNote(entries)));
}

// Puts the entry in place of its player's earlier one; when the note is full the oldest other entry goes.
void putEntry(std::vector<NoteEntry>& entries, const NoteEntry& entry) {
  std::erase_if(entries, [&](const NoteEntry& other) { return other.owner == entry.owner; });
  if (entries.size() >= kMaxEntries) {
    os::log("MatchResultSettlement: the oldest match waiting for its player's save file is dropped");
    entries.erase(entries.begin());
  }
  entries.push_back(entry);
}

// The players whose match in play the note holds as a give-up, each with their entry from before that match (a
// match settled earlier that their save file has not taken yet), which comes back when the match ends without a
// count.
struct InPlay {
  IdField owner{};
  std::optional<NoteEntry> before;
  uint64_t match = 0;  // the relay's id of the match noted
};
std::vector<InPlay> inPlay;

std::optional<InPlay> takeInPlay(const IdField& owner) {
  auto it = std::find_if(inPlay.begin(), inPlay.end(), [&](const InPlay& noted) { return noted.owner == owner; });
  if (it == inPlay.end()) return std::nullopt;
  InPlay noted = *it;
  inPlay.erase(it);
  return noted;
}

// The entry as it stays once the hints are settled: the record only, so that no later start moves the hints again.
void settled(NoteEntry& entry) { entry.hintsBefore = entry.hintsAfter; }

// Whether a record holds everything of another (each count at least as large, as the loads compare them).
bool holds(MPPlayerInfo record, MPPlayerInfo part) {
  record.normalize();
  part.normalize();
  return record.win >= part.win && record.draw >= part.draw && record.played >= part.played &&
         record.expRaw >= part.expRaw && record.playedRaw >= part.playedRaw;
}

// A write of a match record on its way, which the quit waits for: a give-up waiting for the stored record, or a
// save to the player's save file. Its completion holds it; one whose completion is dropped unrun (the storage or
// the queue it waited in has ended) leaves the list by itself.
struct Pending {
  bool done = false;
  os::Ref<MatchManager> giveUpManager;  // a give-up's, until it is settled
  int32_t bet = 0;
};
std::vector<std::weak_ptr<Pending>> pendings;

std::shared_ptr<Pending> beginPending() {
  auto pending = std::make_shared<Pending>();
  pendings.push_back(pending);
  return pending;
}

bool nothingPending() {
  std::erase_if(pendings, [](const std::weak_ptr<Pending>& weak) {
    std::shared_ptr<Pending> pending = weak.lock();
    return !pending || pending->done;
  });
  return pendings.empty();
}

// A give-up whose stored record has come (or that the quit cannot wait for any longer): recorded and committed,
// once.
void settleGiveUp(Pending& giveUp) {
  if (giveUp.done || !giveUp.giveUpManager) return;
  giveUp.done = true;
  os::Ref<MatchManager> manager = std::move(giveUp.giveUpManager);
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  PlayerProfile* profile = globals ? globals->currentProfile() : nullptr;
  MatchSettlement s = MatchResultSettlement::recordGiveUp(*manager);
  MatchResultSettlement::settleHints(s, giveUp.bet, profile ? profile->hintPoint() : 0);
  MatchResultSettlement::commit(*manager, s, profile);
}

// The questions of matches cut off in play (MatchQuestionFile): one entry per player.
using Question = MatchResultSettlement::PlayQuestion;
using QuestionEntry = match_question_file::Entry;
std::vector<QuestionEntry> readQuestions() { return match_question_file::read(); }
bool writeQuestions(const std::vector<QuestionEntry>& entries) { return match_question_file::write(entries); }

// Puts or drops the player's question; answers whether the file holds it so (false: it could not be written).
bool putQuestion(const IdField& owner, const std::optional<Question>& question) {
  std::vector<QuestionEntry> entries = readQuestions();
  const size_t before = entries.size();
  std::erase_if(entries, [&](const QuestionEntry& entry) { return entry.owner == owner; });
  if (question) {
    if (entries.size() >= kMaxEntries) entries.erase(entries.begin());
    entries.push_back({owner, *question});
  } else if (entries.size() == before) {
    return true;
  }
  return writeQuestions(entries);
}

// Whether the player's entry in the note is the match their question asks about, and so waits for its answer. A
// question held with nothing noted has nothing of its match in the note: the entry there is an earlier match's
// record, settled and stored as any other.
bool asksTheRelay(const IdField& owner) {
  for (const QuestionEntry& entry : readQuestions())
    if (entry.owner == owner) return !entry.question.notedNothing;
  return false;
}

// The player's question when it is of another match than `match`: that match waits for the relay's word, and
// nothing of this one is written over it.
std::optional<Question> otherMatchAsks(const IdField& owner, uint64_t match) {
  std::optional<Question> question = MatchResultSettlement::questionFor(idText(owner));
  if (question && question->match != match) return question;
  return std::nullopt;
}

// Drops the player's question of that match; one of another match stays.
void dropQuestionOf(const IdField& owner, uint64_t match) {
  if (!otherMatchAsks(owner, match)) putQuestion(owner, std::nullopt);
}

// Runs `then` on the main queue once the hints handed since `failedBefore` are in both files that vouch for them at
// a start (AppGlobals::initializeSecuredConfig): users.db's row (its saves made on their thread) and the sealed hints
// (the file writer's last save handed), with whether both were written. No frame waits for them: the two writers
// call back when they are done.
void whenHintsWritten(uint64_t failedBefore, std::function<void(bool written)> then) {
  struct Both {
    int left = 2;
    bool written = true;
    std::function<void(bool)> then;
  };
  auto both = std::make_shared<Both>();
  both->then = std::move(then);
  // Both answers come on the main thread.
  auto arrive = [both](bool written) {
    both->written = both->written && written;
    if (--both->left == 0) both->then(both->written);
  };
  os::FileWriter::Queue& saves = os::FileWriter::saves();
  const os::FileWriter::Ticket seal = saves.lastHanded();
  sql::afterSaves(failedBefore, arrive);
  saves.whenDone(seal, arrive);
}

// Whether a note's entry is the one written for a match (the same player, record and hints).
bool sameEntry(const NoteEntry& a, const NoteEntry& b) {
  return a.owner == b.owner && a.record == b.record && a.profileKey == b.profileKey &&
         a.hintsBefore == b.hintsBefore && a.hintsAfter == b.hintsAfter;
}

// A match's settled note, written once its hints are on the disk (whenHintsWritten): the removal of its entry once
// the save file holds the record (storeThenRemoveEntry) follows it, so that an entry removed is never put back.
struct HintsNoting {
  bool over = false;              // the settled note is written, or will not be
  bool settled = false;           // the note says the hints are written
  std::function<void()> removal;  // the entry's removal, waiting for it
};

// Saves the manager's record to the save file of the player signed in, then removes that player's entry from the
// note once the save file holds it. A save that fails leaves the entry: the next start, or the player's next
// sign-in, takes it to their save file again. With `noting`, the removal waits for the settled note, and an entry
// whose hints were not written whole stays for the next start to move them.
void storeThenRemoveEntry(MatchManager& manager, std::shared_ptr<HintsNoting> noting = nullptr) {
  const IdField owner = idField(manager.localPlayerId());
  std::shared_ptr<Pending> pending = beginPending();
  os::Ref<MatchManager> keep(&manager);
  manager.updateDataToStorage([keep, owner, pending, noting](bool saved) {
    pending->done = true;
    if (!saved) {
      os::log("MatchResultSettlement: the match record did not reach the save file; %s keeps it",
              MatchResultSettlement::kPendingFileName);
      return;
    }
    auto remove = [keep, owner, noting] {
      if (noting && !noting->settled) {
        os::log("MatchResultSettlement: the match's hints were not written whole; %s keeps them for the next start",
                MatchResultSettlement::kPendingFileName);
        return;
      }
      // What was written is the manager's record now (loaded back), unless another player has signed in since.
      if (idField(keep->localPlayerId()) != owner) return;
      std::vector<NoteEntry> entries = readNote();
      const size_t before = entries.size();
      // An entry whose match waits for the relay's word stays until it is settled.
      const bool waits = asksTheRelay(owner);
      std::erase_if(entries, [&](const NoteEntry& entry) {
        return entry.owner == owner && !waits && holds(keep->mePlayerInfo(), entry.record);
      });
      if (entries.size() == before) return;
      if (!writeNote(entries))
        os::log("MatchResultSettlement: %s cannot be written", MatchResultSettlement::kPendingFileName);
      reached(MatchResultSettlement::Step::NoteRemoved);
    };
    if (noting && !noting->over) {
      noting->removal = std::move(remove);
    } else {
      remove();
    }
  });
}

// Writes the note's entries where a start moved hints; where it cannot, the note is kept aside (read again as it is,
// it would move the hints once more), and where that fails too the hints go back to `held` (when the profile still
// holds `set`), for the next start to move them once. Answers whether the note was written.
bool writeNoteAfterMoving(const std::vector<NoteEntry>& entries, PlayerProfile* profile, std::optional<uint32_t> held,
                          uint32_t set) {
  if (writeNote(entries)) return true;
  const char* name = MatchResultSettlement::kPendingFileName;
  const std::string aside = os::keepAside(pendingPath());
  if (!aside.empty()) {
    os::log("MatchResultSettlement: %s cannot be written again; it is kept as %s", name,
            os::lastPathComponent(aside).c_str());
  } else if (held && profile && profile->hintPoint() == set) {
    // It stays where the next start reads it: the hints go back to what it moves them from, for that start to move
    // them once.
    os::log("MatchResultSettlement: %s can be neither written again nor kept aside; the next start settles it", name);
    profile->setHintPoint(*held);
    profile->updateDatabase();
  }
  return false;
}

}  // namespace

void MatchResultSettlement::setStepHook(std::function<void(Step)> hook) { stepHook() = std::move(hook); }

MatchSettlement MatchResultSettlement::recordMatch(MatchManager& manager, int32_t result) {
  MatchSettlement s;
  s.result = result;
  manager.increaseMePlayed(1);
  if (result == 1) {
    manager.setMeDraw(MatchManager::addSaturating(manager.meDraw(), 1));
  } else if (s.won()) {
    manager.setMeWin(MatchManager::addSaturating(manager.meWin(), 1));
    s.gain = manager.gainExpWithLevel1(manager.meLevel(), manager.friendLevel());
  } else {
    s.friendGain = manager.gainExpWithLevel1(manager.friendLevel(), manager.meLevel());
  }
  const int32_t levelBefore = manager.meLevel();
  manager.setMeExpRaw(MatchManager::addSaturating(manager.meExpRaw(), s.gain));
  manager.setFriendExpRaw(MatchManager::addSaturating(manager.friendExpRaw(), s.friendGain));
  const int32_t levelAfter = manager.meLevel();
  if (levelAfter > levelBefore) {
    // Only the bonus of the level finally reached, however many were passed.
    s.newLevel = levelAfter;
    s.levelBonus = MatchManager::levelToHintBonusOfLevel(levelAfter);
  }
  return s;
}

MatchSettlement MatchResultSettlement::recordGiveUp(MatchManager& manager) {
  MatchSettlement s;
  s.result = 0;
  manager.increaseMePlayed(1);
  return s;
}

void MatchResultSettlement::settleHints(MatchSettlement& s, int32_t bet, uint32_t hintsHeld) {
  s.hintsBefore = hintsHeld;
  uint32_t hints = hintsHeld;
  if (bet >= 1) {
    if (s.won()) {
      hints = addHints(hints, bet);
    } else if (s.result == 0) {
      hints = takeHints(hints, bet);
    }
  }
  hints = addHints(hints, s.levelBonus);
  s.hintsAfter = hints;
  // A bet below 0 asks for nothing.
  const uint32_t stake = static_cast<uint32_t>(std::max(bet, 0));
  s.notEnoughHints = hints < stake;
  s.rematchEnabled = !s.notEnoughHints && s.result != 3;
}

void MatchResultSettlement::commit(MatchManager& manager, const MatchSettlement& s, PlayerProfile* profile) {
  const IdField owner = idField(manager.localPlayerId());
  const std::optional<InPlay> playing = takeInPlay(owner);
  commitMatch(manager, s, profile, playing ? playing->match : manager.matchId());
}

void MatchResultSettlement::commitMatch(MatchManager& manager, const MatchSettlement& s, PlayerProfile* profile,
                                        uint64_t match) {
  NoteEntry entry;
  entry.owner = idField(manager.localPlayerId());
  entry.record = manager.mePlayerInfo();
  if (profile) {
    entry.profileKey = noteKey(profile);
    entry.hintsBefore = s.hintsBefore;
    entry.hintsAfter = s.hintsAfter;
  }
  // The other players' entries stay; this player's record holds their earlier entry (it was taken in at sign-in),
  // and the match's outcome replaces its give-up noted in play.
  std::vector<NoteEntry> entries = readNote();
  takeInPlay(entry.owner);
  // Another match of the player's that waits for the relay's word keeps its entry: this one is written without the
  // note (never over it).
  const std::optional<PlayQuestion> waiting = otherMatchAsks(entry.owner, match);
  if (waiting) {
    os::log("MatchResultSettlement: the match %llu waits for the relay's word; the note keeps it, and this match is "
            "saved without it",
            static_cast<unsigned long long>(waiting->match));
  } else {
    putEntry(entries, entry);
  }
  const bool noted = !waiting && writeNote(entries);
  // The match's question stands, and the note as it was in play: the next start counts the match from them, once.
  // Nothing of it is written here, and the record in memory is again the record file's, so that no later save counts
  // it a second time (the record taken for it above or in play goes, its question counting it).
  if (!noted && !waiting && questionFor(idText(entry.owner)) && questionFor(idText(entry.owner))->match == match) {
    os::log("MatchResultSettlement: %s cannot be written; the match is left to its question, counted at the next "
            "start",
            kPendingFileName);
    manager.loadDataFromFile();
    return;
  }
  // Without the note (and no question) the writes below still happen, only no longer as one whole.
  if (!noted && !waiting)
    os::log("MatchResultSettlement: %s cannot be written; the match is saved without it", kPendingFileName);
  reached(Step::NoteWritten);
  // The match is settled, its end in the note: nothing is left to ask the relay.
  if (!waiting) putQuestion(entry.owner, std::nullopt);
  reached(Step::QuestionDropped);
  manager.saveDataToFile();
  reached(Step::RecordWritten);
  const bool moves = profile && s.hintsChanged();
  const uint64_t failedBefore = sql::failedSaves();
  if (moves) {
    // users.db's row on its saves' thread, the sealed hints on the file writer's: in either order.
    profile->setHintPoint(s.hintsAfter);
    profile->updateDatabase();
  }
  reached(Step::HintsWritten);
  if (!noted || !moves) {
    // Nothing moved: the entry holds no hints to settle.
    reached(Step::HintsNoted);
    storeThenRemoveEntry(manager);
    return;
  }
  // The note says the hints are written only once both files that vouch for them at a start hold them: users.db's
  // row and the sealed hints. Until then (a kill, a write that failed) it moves them at the next start, which it does
  // only while they hold the count from before the match. No frame waits: the settled note is written when both
  // writers are done, and the entry's removal follows it. The quit runs it (finishBeforeQuit).
  auto noting = std::make_shared<HintsNoting>();
  std::shared_ptr<Pending> pending = beginPending();
  whenHintsWritten(failedBefore, [noting, pending, written = entries.back()](bool bothWritten) {
    pending->done = true;
    noting->over = true;
    if (!bothWritten) {
      os::log("MatchResultSettlement: the match's hints were not written whole; %s moves them at the next start",
              kPendingFileName);
    } else {
      std::vector<NoteEntry> now = readNote();
      // The entry as it is now: a later match of the player's may have taken its place meanwhile.
      auto entry = std::find_if(now.begin(), now.end(), [&](const NoteEntry& e) { return sameEntry(e, written); });
      if (entry != now.end()) {
        settled(*entry);
        noting->settled = writeNote(now);
        if (!noting->settled) os::log("MatchResultSettlement: %s cannot be written again", kPendingFileName);
      }
    }
    reached(Step::HintsNoted);
    if (noting->removal) std::exchange(noting->removal, {})();
  });
  storeThenRemoveEntry(manager, noting);
}

bool MatchResultSettlement::notePlaying(MatchManager& manager, int32_t bet, PlayerProfile* profile, int32_t result) {
  // What the result would record (recordMatch, settleHints; a give-up as a loss), worked out on a copy of the record.
  NoteEntry entry;
  entry.owner = idField(manager.localPlayerId());
  MPPlayerInfo& record = entry.record;
  record = manager.mePlayerInfo();
  record.played = MatchManager::addSaturating(record.played, 1);
  record.playedRaw = MatchManager::addSaturating(record.playedRaw, 1);
  MatchSettlement s;
  s.result = result;
  if (result == 1) {
    record.draw = MatchManager::addSaturating(record.draw, 1);
  } else if (s.won()) {
    record.win = MatchManager::addSaturating(record.win, 1);
    const int32_t levelBefore = manager.meLevel();
    record.expRaw = MatchManager::addSaturating(record.expRaw, manager.gainExpWithLevel1(levelBefore,
                                                                                        manager.friendLevel()));
    const int32_t levelAfter = manager.expRawToLevel(record.expRaw);
    if (levelAfter > levelBefore) s.levelBonus = MatchManager::levelToHintBonusOfLevel(levelAfter);
  }
  if (profile) {
    settleHints(s, bet, profile->hintPoint());
    entry.profileKey = noteKey(profile);
    entry.hintsBefore = s.hintsBefore;
    entry.hintsAfter = s.hintsAfter;
  }
  // Another match of the player's that waits for the relay's word keeps its entry: nothing is noted over it.
  if (const std::optional<PlayQuestion> waiting = otherMatchAsks(entry.owner, manager.matchId())) {
    os::log("MatchResultSettlement: the match %llu waits for the relay's word; the match in play is not noted over it",
            static_cast<unsigned long long>(waiting->match));
    return true;
  }
  std::vector<NoteEntry> entries = readNote();
  // The entry from before the match stays the one to give back, however often the note in play changes.
  std::optional<InPlay> earlier = takeInPlay(entry.owner);
  InPlay noted{entry.owner, std::nullopt, manager.matchId()};
  if (earlier) {
    noted = *earlier;
  } else {
    for (const NoteEntry& other : entries) {
      if (other.owner == entry.owner) noted.before = other;
    }
  }
  putEntry(entries, entry);
  // The entry from before stays the one to give back even where this write fails: the note may hold this match's
  // entry of an earlier write (its give-up, written before play).
  inPlay.push_back(noted);
  if (!writeNote(entries)) {
    os::log("MatchResultSettlement: %s cannot be written; the match in play cannot go on", kPendingFileName);
    return false;
  }
  reached(Step::NoteWritten);
  return true;
}

bool PlayingNote::reserve(MatchManager& manager, int32_t bet, PlayerProfile* profile) {
  if (!open_) return false;
  if (!MatchResultSettlement::notePlaying(manager, bet, profile, match_rules::kResultLoss)) {
    failed_ = true;
    return false;
  }
  written_ = match_rules::Note::GiveUp;
  return true;
}

bool PlayingNote::update(MatchManager& manager, int32_t bet, PlayerProfile* profile, match_rules::Note note,
                         int32_t result) {
  using match_rules::Note;
  if (!open_) return false;
  if (note == Note::GiveUp) result = 0;
  // Nothing noted while the note still holds the give-up written before play: that entry is taken back all the same.
  const bool reserved = note == Note::Nothing && written_ != Note::Nothing;
  if (note == note_ && (note != Note::Result || result == result_) && !reserved) return false;
  note_ = note;
  result_ = result;
  if (note == Note::Nothing) {
    MatchResultSettlement::withdrawPlaying(manager);
    written_ = Note::Nothing;
  } else if (MatchResultSettlement::notePlaying(manager, bet, profile, result)) {
    written_ = note;
  } else {
    failed_ = true;
  }
  return true;
}

void MatchResultSettlement::withdrawPlaying(MatchManager& manager) {
  // The note first, the question after it: a kill between the two leaves a question with nothing noted, which the
  // next start asks and counts as nothing, never a note without its question, which it would count as it stands.
  const IdField owner = idField(manager.localPlayerId());
  std::optional<InPlay> noted = takeInPlay(owner);
  if (!noted) {
    dropQuestionOf(owner, manager.matchId());
    return;
  }
  std::vector<NoteEntry> entries = readNote();
  std::erase_if(entries, [&](const NoteEntry& other) { return other.owner == noted->owner; });
  if (noted->before) entries.push_back(*noted->before);
  if (!writeNote(entries)) os::log("MatchResultSettlement: %s cannot be written", kPendingFileName);
  reached(Step::NoteWritten);
  dropQuestionOf(owner, noted->match);
  reached(Step::QuestionDropped);
  os::log("MatchResultSettlement: the give-up noted for the match in play is taken back");
}

void MatchResultSettlement::holdPlaying(MatchManager& manager, const std::optional<PlayQuestion>& nothingNoted,
                                        bool ownGoing) {
  if (nothingNoted) {
    // Nothing noted: no entry of the match to keep; its question alone, for the other's going the relay may tell of.
    if (!manager.localPlayerId()) return;
    PlayQuestion question = *nothingNoted;
    question.held = question.notedNothing = true;
    question.notedResult = false;
    question.judged.reset();
    noteQuestion(manager, question);
    if (questionFor(*manager.localPlayerId()) == question)
      os::log("MatchResultSettlement: the match in play is held with nothing noted, for the relay's word of the "
              "other's going");
    return;
  }
  // Nothing in play gives the entry back any more; the next start asks the relay.
  const IdField owner = idField(manager.localPlayerId());
  const std::optional<InPlay> noted = takeInPlay(owner);
  std::optional<PlayQuestion> question = questionFor(idText(owner));
  // Only the question of the match in play is held (another match's waits as it is).
  if (!question || question->match != (noted ? noted->match : manager.matchId())) return;
  question->held = true;
  // Its own going: the relay's absence, whoever hosted it, does not take its give-up away.
  if (ownGoing && question->hosted == os::MatchRelayHost::Partner) question->hosted = os::MatchRelayHost::Nobody;
  putQuestion(owner, question);
  os::log("MatchResultSettlement: the match in play is held as noted; the relay is asked about it again");
}

bool MatchResultSettlement::noteQuestion(MatchManager& manager, const std::optional<PlayQuestion>& question) {
  const IdField owner = idField(manager.localPlayerId());
  // Another match's question that waits for the relay's word is neither replaced nor dropped.
  if (const std::optional<PlayQuestion> waiting = otherMatchAsks(owner, question ? question->match : manager.matchId())) {
    if (question)
      os::log("MatchResultSettlement: the match %llu waits for the relay's word; the question of the match in play is "
              "not kept over it",
              static_cast<unsigned long long>(waiting->match));
    return true;
  }
  if (!putQuestion(owner, question)) return false;
  if (!question) {
    reached(Step::QuestionDropped);
  } else if (question->judged) {
    reached(Step::QuestionJudged);
  }
  return true;
}

std::optional<MatchResultSettlement::PlayQuestion> MatchResultSettlement::waitingQuestion(const MatchManager& manager) {
  const std::optional<std::string>& player = manager.localPlayerId();
  if (!player) return std::nullopt;
  std::optional<PlayQuestion> question = questionFor(*player);
  if (!question) return std::nullopt;
  // A match noted in play here (played now, or its end being written) is not one that waits.
  const IdField owner = idField(player);
  for (const InPlay& noted : inPlay)
    if (noted.owner == owner && noted.match == question->match) return std::nullopt;
  return question;
}

std::optional<MatchResultSettlement::PlayQuestion> MatchResultSettlement::questionFor(const std::string& playerId) {
  const IdField owner = idField(playerId);
  for (const QuestionEntry& entry : readQuestions())
    if (entry.owner == owner) return entry.question;
  return std::nullopt;
}

bool MatchResultSettlement::putQuestionOf(const std::string& playerId, const std::optional<PlayQuestion>& question) {
  return putQuestion(idField(playerId), question);
}

bool MatchResultSettlement::dropNoted(const std::string& playerId) {
  const IdField owner = idField(playerId);
  std::vector<NoteEntry> entries = readNote();
  std::erase_if(entries, [&](const NoteEntry& noted) { return noted.owner == owner; });
  if (writeNote(entries)) return true;
  os::log("MatchResultSettlement: %s cannot be written", kPendingFileName);
  return false;
}

void MatchResultSettlement::reach(Step step) { reached(step); }

int32_t MatchResultSettlement::noteKeyOf(const PlayerProfile& profile) { return noteKey(&profile); }

void MatchResultSettlement::giveUp(MatchManager& manager, int32_t bet) {
  // The stored record first, as before a result: what another device counted meanwhile is in the record the
  // match is added to. A game killed before it has come records nothing of the give-up, stake included; a game
  // that quits records it on the record it has (finishBeforeQuit).
  std::shared_ptr<Pending> giveUp = beginPending();
  giveUp->giveUpManager = &manager;
  giveUp->bet = bet;
  manager.loadStoredRecordWithBlock([giveUp](bool) { settleGiveUp(*giveUp); });
}

std::optional<MatchResultSettlement::Noted> MatchResultSettlement::notedFor(const std::string& playerId) {
  const IdField owner = idField(playerId);
  for (const NoteEntry& entry : readNote()) {
    if (entry.owner == owner) return Noted{entry.record, entry.hintsBefore, entry.hintsAfter, entry.profileKey};
  }
  return std::nullopt;
}

bool MatchResultSettlement::recoverPending(MatchManager& manager, PlayerProfile* profile, Counted* counted) {
  if (counted) *counted = Counted::Nothing;
  std::vector<NoteEntry> entries = readNote();
  if (entries.empty()) return false;
  // The local record file is its owner's: their entry (and one that names nobody, from before notes named their
  // player) goes into it now. Another player's entry waits for that player to sign in (storeRecovered).
  const IdField fileOwner = idField(manager.recordOwner());
  bool changed = false;
  bool recorded = false;
  // The hints as they were before this start moved them, if it did, and the entries that moved them (settled in the
  // note once the hints are written).
  std::optional<uint32_t> hintsHeld;
  std::vector<NoteEntry> moved;
  const uint64_t failedBefore = sql::failedSaves();
  for (NoteEntry& entry : entries) {
    if (!entry.owned() && fileOwner[0] != 0) {
      entry.owner = fileOwner;
      changed = true;
    }
    // A match cut off in play whose end the relay is to tell waits for its answer (askQuestion).
    if (entry.owned() && asksTheRelay(entry.owner)) {
      os::log("MatchResultSettlement: a match of %s, cut off in play, waits for the relay's word",
              idText(entry.owner).c_str());
      continue;
    }
    if (entry.hintsBefore != entry.hintsAfter) {
      bool movedNow = false;
      if (!profile || noteKey(profile) != entry.profileKey) {
        os::log("MatchResultSettlement: the profile of the last match is gone; its hints are left as they are");
      } else if (profile->hintPoint() == entry.hintsBefore) {
        if (!hintsHeld) hintsHeld = entry.hintsBefore;
        profile->setHintPoint(entry.hintsAfter);
        profile->updateDatabase();
        moved.push_back(entry);
        movedNow = true;
      } else if (profile->hintPoint() != entry.hintsAfter) {
        os::log("MatchResultSettlement: the hints changed since the last match; they are left as they are");
      }
      // From here on the entry holds the record only: a later start does not look at the hints again. One whose hints
      // moved now is settled so once they are written (below).
      if (!movedNow) {
        settled(entry);
        changed = true;
      }
    }
    if (entry.owner == fileOwner) {
      // What the note adds to the record is the match it counted: a win, a draw, or a match played and neither.
      const MPPlayerInfo& held = manager.mePlayerInfo();
      if (counted && entry.record.played > held.played) {
        *counted = entry.record.win > held.win ? Counted::Win
                   : entry.record.draw > held.draw ? Counted::Draw
                                                    : Counted::Loss;
      }
      // The record only grows by a match, so the larger of each count is the record with the match in it.
      manager.mergeSettledRecord(entry.record);
      recorded = true;
    } else {
      os::log("MatchResultSettlement: a match of %s, cut off in play or while it was saved, waits for them to sign in",
              entry.owned() ? idText(entry.owner).c_str() : "the next player");
    }
  }
  // Read again as it is, a note that cannot be written would move the hints once more: it is kept aside (and the
  // player told), where no start reads it, or the hints go back (writeNoteAfterMoving).
  const uint32_t hintsSet = profile ? profile->hintPoint() : 0;
  if (changed && !writeNoteAfterMoving(entries, profile, hintsHeld, hintsSet)) moved.clear();
  if (!moved.empty()) {
    // The note says the hints are written only once users.db's row and the sealed hints both hold them (as commit
    // does); until then the entries move them at the next start, only while they hold the count from before.
    std::shared_ptr<Pending> pending = beginPending();
    os::Ref<PlayerProfile> holder(profile);
    whenHintsWritten(failedBefore, [pending, moved, holder, hintsHeld, hintsSet](bool written) {
      pending->done = true;
      if (!written) {
        os::log("MatchResultSettlement: the hints moved were not written whole; %s moves them at the next start",
                kPendingFileName);
        return;
      }
      std::vector<NoteEntry> now = readNote();
      bool settling = false;
      for (NoteEntry& entry : now) {
        if (std::none_of(moved.begin(), moved.end(), [&](const NoteEntry& m) { return sameEntry(m, entry); })) continue;
        settled(entry);
        settling = true;
      }
      if (settling) writeNoteAfterMoving(now, holder.get(), hintsHeld, hintsSet);
    });
  }
  if (recorded) os::log("MatchResultSettlement: the last match, cut off in play or while it was saved, is recorded");
  return true;
}

void MatchResultSettlement::storeRecovered(MatchManager& manager) {
  const IdField player = idField(manager.localPlayerId());
  if (player[0] == 0) return;
  std::vector<NoteEntry> entries = readNote();
  bool changed = false;
  bool theirs = false;
  for (NoteEntry& entry : entries) {
    // An entry that names nobody goes to the first player who signs in, as a local file without owner does.
    if (!entry.owned()) {
      entry.owner = player;
      changed = true;
    }
    if (entry.owner != player || asksTheRelay(entry.owner)) continue;
    manager.mergeSettledRecord(entry.record);
    theirs = true;
  }
  if (changed && !writeNote(entries)) os::log("MatchResultSettlement: %s cannot be written", kPendingFileName);
  if (theirs) storeThenRemoveEntry(manager);
}

bool MatchResultSettlement::finishBeforeQuit(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!nothingPending()) {
    if (std::chrono::steady_clock::now() >= end) {
      os::log("MatchResultSettlement: the match record did not reach the save file within %.1f s of the quit; "
              "the next start stores it",
              seconds);
      // A give-up still without its stored record counts on the record this game has: the local record and the
      // note keep it.
      const std::vector<std::weak_ptr<Pending>> waiting = pendings;
      for (const std::weak_ptr<Pending>& weak : waiting) {
        if (std::shared_ptr<Pending> pending = weak.lock()) settleGiveUp(*pending);
      }
      return false;
    }
    if (os::MainQueue::shared().runPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
