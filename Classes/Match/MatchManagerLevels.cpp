// Match manager: experience levels, the leaderboard report, and the cloud save and reset of the record.
//
// The curves are computed as the original did: exponentials in float64, each term rounded to float32, the
// difference taken in float32, so the tables come out the same to the point.

#include <algorithm>
#include <cmath>
#include <limits>

#include "Classes/Match/GameServiceClient.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Storage/StorageController.h"
#include "os/foundation/Log.h"

namespace {

constexpr int32_t kMaxLevel = 100;
// Play time curve and hint bonus curve.
constexpr double kPlayTimeC = 0.051676725351051334, kPlayTimeD = 56.566132691050534;
constexpr double kHintBonusE = 0.02325843528276814, kHintBonusF = 42.49709189388784;

// Nearest integer, halves away from zero.
int32_t nearest(float value) { return static_cast<int32_t>(std::lround(value)); }

}  // namespace

int32_t MatchManager::levelToExpFullOfLevel(int32_t level) const {
  auto term = [this](int32_t l) { return static_cast<float>(expA_ * std::exp(expB_ * l)); };
  return nearest(term(level) - term(level - 1));
}

int32_t MatchManager::levelToExpRawFullOfLevel(int32_t level) const {
  int64_t sum = 0;
  for (int32_t l = 1; l <= std::min(level, kMaxLevel); ++l) sum += levelToExpFullOfLevel(l);
  return static_cast<int32_t>(sum);
}

int32_t MatchManager::expRawToLevel(int32_t expRaw) const {
  int64_t cumulative = 0;
  for (int32_t level = 1; level <= kMaxLevel; ++level) {
    cumulative += levelToExpFullOfLevel(level);
    if (cumulative > expRaw) return level;
  }
  return kMaxLevel;
}

int32_t MatchManager::expRawToExpOfLevel(int32_t expRaw) const {
  // The walk stops at level 99: every total of cum(99) or more counts from cum(99).
  int32_t level = std::min(expRawToLevel(expRaw), kMaxLevel);
  return static_cast<int32_t>(int64_t{expRaw} - levelToExpRawFullOfLevel(level - 1));
}

float MatchManager::levelToPlayTimeOfLevel(int32_t level) {
  auto term = [](int32_t l) { return static_cast<float>(std::exp(kPlayTimeC * l) * kPlayTimeD); };
  return term(level) - term(level - 1);
}

int32_t MatchManager::gainExpWithLevel1(int32_t level1, int32_t level2) const {
  (void)level2;
  double gain = std::ceil(static_cast<double>(levelToExpFullOfLevel(level1)) /
                          static_cast<double>(levelToPlayTimeOfLevel(level1)));
  auto g = static_cast<int32_t>(gain);
  return puzzleCount_ == 3 ? g / 2 : g;
}

int32_t MatchManager::levelToHintBonusOfLevel(int32_t level) {
  auto term = [](int32_t l) { return static_cast<float>(std::exp(kHintBonusE * l) * kHintBonusF); };
  return nearest(term(level) - term(level - 1));
}

int32_t MatchManager::addSaturating(int32_t total, int32_t gain) {
  int64_t sum = int64_t{total} + gain;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void MatchManager::setMeExpRaw(int32_t n) {
  mePlayerInfo_.expRaw = n;
  // The board shows the experience as a record holds it (MPPlayerInfo::normalize).
  GameServiceClient::sharedClient()->reportScore(std::clamp(n, 0, MPPlayerInfo::kMaxExpRaw), kLeaderboardId);
}

void MatchManager::updateDataToStorage(std::function<void(bool success)> done) {
  os::Ref<MatchManager> keep(this);
  StorageController::sharedStorageController()->saveMultiplayerWithPlayerId(
      localPlayerId_, [keep, done = std::move(done)](bool success) {
        keep->storedRecordDone(success);
        if (done) done(success);
      });
}

void MatchManager::resetDataWithBlock(std::function<void(bool success)> block) {
  os::Ref<MatchManager> keep(this);
  StorageController* storage = StorageController::sharedStorageController();
  storage->deleteMultiplayerWithPlayerId(localPlayerId_, [keep, block](bool deleted) {
    if (!deleted) {
      os::log("MatchManager: the stored record could not be deleted; nothing is reset");
      if (block) block(false);
      return;
    }
    MPPlayerInfo& info = keep->mePlayerInfo_;
    info.win = info.draw = info.played = 0;
    keep->saveDataToFile();
    StorageController::sharedStorageController()->saveMultiplayerWithPlayerId(keep->localPlayerId_,
                                                                              [block](bool saved) {
      if (!saved) os::log("MatchManager: the reset record could not be saved");
      if (block) block(saved);
    });
  });
}
