#include "Classes/Match/MatchResultSettlement.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"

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

// The note of a settled match, sealed: a format number (1), the record as it is to be (20 bytes), then the
// profile's key (0 without a profile) and its hints before and after the match, each 32 bits little-endian.
struct PendingNote {
  static constexpr uint32_t kFormat = 1;
  static constexpr size_t kSize = 4 + MPPlayerInfo::kSize + 3 * 4;

  MPPlayerInfo record;
  int32_t profileKey = 0;
  uint32_t hintsBefore = 0;
  uint32_t hintsAfter = 0;

  std::vector<uint8_t> encode() const {
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(kFormat);
    MPPlayerInfo::Bytes info = record.encode();
    out.insert(out.end(), info.begin(), info.end());
    put(static_cast<uint32_t>(profileKey));
    put(hintsBefore);
    put(hintsAfter);
    return out;
  }

  // The one reader of the note: anything but a sealed note of this format and size is refused.
  static std::optional<PendingNote> decode(const std::vector<uint8_t>& sealed) {
    std::optional<StorageSecure::Bytes> plain = StorageSecure::decodeWithData(sealed);
    if (!plain || plain->size() != kSize) return std::nullopt;
    const uint8_t* p = plain->data();
    auto get = [&p] {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= uint32_t{p[i]} << (8 * i);
      p += 4;
      return v;
    };
    if (get() != kFormat) return std::nullopt;
    PendingNote note;
    note.record = MPPlayerInfo::decode(p, MPPlayerInfo::kSize);
    p += MPPlayerInfo::kSize;
    note.profileKey = static_cast<int32_t>(get());
    note.hintsBefore = get();
    note.hintsAfter = get();
    return note;
  }
};

std::string pendingPath() { return os::documentsPath(MatchResultSettlement::kPendingFileName); }

bool writeNote(const PendingNote& note) {
  return os::writeFileAtomically(pendingPath(), StorageSecure::encodeWithData(note.encode()));
}

// The note as it stays once the hints are settled: the record only, so that no later start moves the hints again.
PendingNote recordOnly(PendingNote note) {
  note.hintsBefore = note.hintsAfter;
  return note;
}

// Counts the notes written, so that the end of an earlier save does not remove a later match's note.
uint64_t noteGeneration = 0;
// recoverPending finished a match whose record has not reached the player's save file yet.
bool recordOwed = false;

// Saves the manager's record to the player's save file, then removes the note (unless a later match wrote its own
// since). A save that fails drops the note all the same: the local record holds the match, and the next match's
// save takes it along; the failure itself is told by the save.
void storeThenRemoveNote(MatchManager& manager) {
  const uint64_t generation = noteGeneration;
  manager.updateDataToStorage([generation](bool saved) {
    if (generation != noteGeneration) return;
    if (!saved) os::log("MatchResultSettlement: the match record did not reach the save file");
    const std::string path = pendingPath();
    if (os::fileExists(path) && !os::removeFile(path))
      os::log("MatchResultSettlement: %s cannot be removed", MatchResultSettlement::kPendingFileName);
    reached(MatchResultSettlement::Step::NoteRemoved);
  });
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

void MatchResultSettlement::giveUp(MatchManager& manager, int32_t bet) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  PlayerProfile* profile = globals ? globals->currentProfile() : nullptr;
  MatchSettlement s = recordGiveUp(manager);
  settleHints(s, bet, profile ? profile->hintPoint() : 0);
  commit(manager, s, profile);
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
  PendingNote note;
  note.record = manager.mePlayerInfo();
  if (profile) {
    note.profileKey = profile->primaryKey();
    note.hintsBefore = s.hintsBefore;
    note.hintsAfter = s.hintsAfter;
  }
  ++noteGeneration;
  recordOwed = false;  // this note carries the record from here on
  // Without the note the writes below still happen, only no longer as one whole.
  if (!writeNote(note))
    os::log("MatchResultSettlement: %s cannot be written; the match is saved without it", kPendingFileName);
  reached(Step::NoteWritten);
  manager.saveDataToFile();
  reached(Step::RecordWritten);
  if (profile && s.hintsChanged()) {
    profile->setHintPoint(s.hintsAfter);
    profile->updateDatabase();
  }
  reached(Step::HintsWritten);
  if (os::fileExists(pendingPath()) && !writeNote(recordOnly(note)))
    os::log("MatchResultSettlement: %s cannot be written again", kPendingFileName);
  reached(Step::HintsNoted);
  storeThenRemoveNote(manager);
}

bool MatchResultSettlement::recoverPending(MatchManager& manager, PlayerProfile* profile) {
  const std::string path = pendingPath();
  std::vector<uint8_t> sealed;
  if (!os::readFile(path, sealed)) return false;
  std::optional<PendingNote> note = PendingNote::decode(sealed);
  if (!note) {
    os::log("MatchResultSettlement: %s is damaged; it is dropped", kPendingFileName);
    os::removeFile(path);
    return false;
  }
  // The record only grows by a match, so the larger of each count is the record with the match in it.
  manager.mergeSettledRecord(note->record);
  if (note->hintsBefore != note->hintsAfter) {
    if (!profile || profile->primaryKey() != note->profileKey) {
      os::log("MatchResultSettlement: the profile of the last match is gone; its hints are left as they are");
    } else if (profile->hintPoint() == note->hintsBefore) {
      profile->setHintPoint(note->hintsAfter);
      profile->updateDatabase();
    } else if (profile->hintPoint() != note->hintsAfter) {
      os::log("MatchResultSettlement: the hints changed since the last match; they are left as they are");
    }
    // From here on the note holds the record only: a later start does not look at the hints again.
    if (!writeNote(recordOnly(*note))) {
      os::log("MatchResultSettlement: %s cannot be written again; it is removed", kPendingFileName);
      os::removeFile(path);
    }
  }
  ++noteGeneration;
  recordOwed = true;
  os::log("MatchResultSettlement: the last match, cut off while it was saved, is recorded");
  return true;
}

void MatchResultSettlement::storeRecovered(MatchManager& manager) {
  if (!recordOwed) return;
  recordOwed = false;
  storeThenRemoveNote(manager);
}
