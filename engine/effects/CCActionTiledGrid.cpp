/*
 * Implements the tiled-grid effects, which move whole tiles, one quad of four corners per cell,
 * instead of shared vertices. Each update reads a tile's rest quad with originalTile, changes it
 * and writes it with setTile, so the loops stop below the grid size instead of reaching it. The
 * random effects draw from the engine generator through ccRandomShake and ccRand, and the shuffle
 * and turn-off actions reseed it from their seed at start. The shuffle, turn-off, shatter and
 * split actions set up state in startWithTarget that update relies on, so startWithTarget must
 * come first. The fade actions ask testFunc for each tile's distance and then turn the tile off,
 * shrink it or restore it.
 */
#include "engine/effects/CCActionTiledGrid.h"

#include <cmath>
#include <numeric>
#include <utility>

#include "engine/CCDirector.h"
#include "engine/effects/ccRandom.h"

namespace {

constexpr double kPi = kCCGridPi;

// Each corner moves on its own: x of the four, then y, then (when asked) z, one draw each.
ccQuad3 shaken(ccQuad3 q, int32_t range, bool z) {
  for (ccVertex3F* v : {&q.bl, &q.br, &q.tl, &q.tr}) v->x += ccRandomShake(range);
  for (ccVertex3F* v : {&q.bl, &q.br, &q.tl, &q.tr}) v->y += ccRandomShake(range);
  if (z) {
    for (ccVertex3F* v : {&q.bl, &q.br, &q.tl, &q.tr}) v->z += ccRandomShake(range);
  }
  return q;
}

// The tile order 0 .. count - 1 shuffled, reseeding the generator first unless the seed is -1.
std::vector<int32_t> shuffledOrder(int32_t seed, uint64_t count) {
  // A seed of -1 leaves the generator where it is, so successive starts differ; any other seed
  // makes the order repeatable.
  if (seed != -1) ccSrand(static_cast<uint32_t>(seed));
  std::vector<int32_t> order(count);
  // The vector is filled with 0, 1, 2 and so on before shuffling, so the result is a permutation
  // holding each tile number once.
  std::iota(order.begin(), order.end(), 0);
  CCShuffleTiles::shuffle(order.data(), count);
  return order;
}

// The tile a tile number stands for, in a grid of y rows.
ccGridSize tileOf(int32_t n, int64_t y) {
  // This inverts the index x * rows + y: with 3 rows, tile number 7 is tile (2, 1).
  const auto rows = static_cast<int32_t>(y);
  return {n / rows, n % rows};
}

// The comma operator applies all four updates in one statement.
void moveX(ccQuad3& q, float dx) { q.bl.x += dx, q.br.x += dx, q.tl.x += dx, q.tr.x += dx; }
void moveY(ccQuad3& q, float dy) { q.bl.y += dy, q.br.y += dy, q.tl.y += dy, q.tr.y += dy; }

}  // namespace

// ---- CCShakyTiles3D

CCShakyTiles3D* CCShakyTiles3D::actionWithRange(int32_t range, bool shakeZ, ccGridSize gridSize, float duration) {
  return os::create<CCShakyTiles3D>(
      [&](CCShakyTiles3D* a) { return a->initWithRange(range, shakeZ, gridSize, duration); });
}

bool CCShakyTiles3D::initWithRange(int32_t range, bool z, ccGridSize gridSize, float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  randrange = range;
  shakeZ = z;
  return true;
}

CCAction* CCShakyTiles3D::copyWithZone(void*) const {
  return newOfSameClass<CCShakyTiles3D>(
      [&](CCShakyTiles3D* a) { return a->initWithRange(randrange, shakeZ, gridSize_, duration_); });
}

void CCShakyTiles3D::update(float) {
  // The tiles are cells, so the loops stop before the grid size.
  for (int64_t i = 0; i < gridSize_.x; ++i) {
    // Each frame shakes afresh from the rest tile, so the offsets never accumulate.
    for (int64_t j = 0; j < gridSize_.y; ++j) setTile({i, j}, shaken(originalTile({i, j}), randrange, shakeZ));
  }
}

// ---- CCShatteredTiles3D

CCShatteredTiles3D* CCShatteredTiles3D::actionWithRange(int32_t range, bool shatterZ, ccGridSize gridSize,
                                                        float duration) {
  return os::create<CCShatteredTiles3D>(
      [&](CCShatteredTiles3D* a) { return a->initWithRange(range, shatterZ, gridSize, duration); });
}

bool CCShatteredTiles3D::initWithRange(int32_t range, bool z, ccGridSize gridSize, float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  // The flag is cleared so that the first update shatters.
  once = false;
  randrange = range;
  shatterZ = z;
  return true;
}

CCAction* CCShatteredTiles3D::copyWithZone(void*) const {
  return newOfSameClass<CCShatteredTiles3D>(
      [&](CCShatteredTiles3D* a) { return a->initWithRange(randrange, shatterZ, gridSize_, duration_); });
}

void CCShatteredTiles3D::startWithTarget(CCNode* target) {
  CCTiledGrid3DAction::startWithTarget(target);
  // The flag is cleared again so that a restarted action shatters anew instead of keeping the
  // previous frame.
  once = false;
}

void CCShatteredTiles3D::update(float) {
  // After the first update the tiles stay where they were scattered for the rest of the run.
  if (once) return;
  for (int64_t i = 0; i < gridSize_.x; ++i) {
    for (int64_t j = 0; j < gridSize_.y; ++j) setTile({i, j}, shaken(originalTile({i, j}), randrange, shatterZ));
  }
  once = true;
}

// ---- CCShuffleTiles

CCShuffleTiles* CCShuffleTiles::actionWithSeed(int32_t seed, ccGridSize gridSize, float duration) {
  return os::create<CCShuffleTiles>([&](CCShuffleTiles* a) { return a->initWithSeed(seed, gridSize, duration); });
}

bool CCShuffleTiles::initWithSeed(int32_t seed, ccGridSize gridSize, float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  seed_ = seed;
  return true;
}

CCAction* CCShuffleTiles::copyWithZone(void*) const {
  return newOfSameClass<CCShuffleTiles>(
      [&](CCShuffleTiles* a) { return a->initWithSeed(seed_, gridSize_, duration_); });
}

void CCShuffleTiles::shuffle(int32_t* array, uint64_t count) {
  // Swaps each slot, from the last down, with a random slot at or before it. A count of 0 starts k
  // at -1, so nothing runs.
  for (int64_t k = static_cast<int64_t>(count) - 1; k >= 0; --k) {
    const int64_t m = ccRand() % (k + 1);
    std::swap(array[k], array[m]);
  }
}

ccGridSize CCShuffleTiles::getDelta(ccGridSize pos) const {
  // Uses the same index as tileOf: on a grid with 3 rows, pos (0, 1) reads slot 1, and if that
  // slot holds 4, the target is (1, 1) and the delta is (1, 0).
  const int32_t n = tilesOrder_[static_cast<size_t>(pos.x * gridSize_.y + pos.y)];
  const ccGridSize target = tileOf(n, gridSize_.y);
  return {target.x - pos.x, target.y - pos.y};
}

void CCShuffleTiles::placeTile(ccGridSize pos, const CCShuffleTile& tile) {
  ccQuad3 coords = originalTile(pos);
  const CGPoint step = targetGrid()->step();
  // The offset is the cell fraction times the cell size in pixels, truncated toward zero to whole
  // pixels.
  moveX(coords, static_cast<float>(static_cast<int32_t>(tile.position.x * step.x)));
  moveY(coords, static_cast<float>(static_cast<int32_t>(tile.position.y * step.y)));
  setTile(pos, coords);
}

void CCShuffleTiles::startWithTarget(CCNode* target) {
  CCTiledGrid3DAction::startWithTarget(target);
  // Everything is cleared first so that a restart, or a target without a grid, leaves no stale
  // tiles for update.
  tilesOrder_.clear();
  tiles_.clear();
  tilesCount = 0;
  // Without a grid there is nothing to shuffle (and the size may be one no grid accepts).
  if (!targetGrid()) return;
  tilesCount = static_cast<uint64_t>(gridSize_.x * gridSize_.y);
  tilesOrder_ = shuffledOrder(seed_, tilesCount);
  tiles_.reserve(tilesCount);
  for (int64_t i = 0; i < gridSize_.x; ++i) {
    for (int64_t j = 0; j < gridSize_.y; ++j) {
      const CGPoint cell = CGPointMake(static_cast<double>(i), static_cast<double>(j));
      // The tiles are pushed in the same column-major order that update walks with k, so tiles_[k]
      // belongs to tile (i, j).
      tiles_.push_back(CCShuffleTile{cell, cell, getDelta({i, j})});
    }
  }
}

void CCShuffleTiles::update(float t) {
  // The guard matches the early return in startWithTarget, which leaves tiles_ empty.
  if (!targetGrid()) return;
  size_t k = 0;
  for (int64_t i = 0; i < gridSize_.x; ++i) {
    for (int64_t j = 0; j < gridSize_.y; ++j, ++k) {
      CCShuffleTile& tile = tiles_[k];
      // The position is the delta scaled by progress: a delta of (1, 0) at t = 0.5 gives half a
      // cell, which is 20 pixels with a 40-pixel step.
      tile.position = CGPointMake(static_cast<double>(tile.delta.x) * t, static_cast<double>(tile.delta.y) * t);
      placeTile({i, j}, tile);
    }
  }
}

// ---- Fading tiles

float CCFadeOutTRTiles::testFunc(ccGridSize pos, float t) const {
  // nx + ny is a diagonal front that moves with t; a tile's distance is its own x + y over that
  // front, raised to the sixth power.
  const double nx = static_cast<double>(gridSize_.x) * t;
  const double ny = static_cast<double>(gridSize_.y) * t;
  // At t = 0 the front is zero, and returning 1 keeps every tile on instead of dividing by zero.
  if (nx + ny == 0.0) return 1.0f;
  // On a 10 x 10 grid at t = 0.5 the front is 10: tile (3, 4) gives 0.7^6, about 0.118, and is
  // shrunk, while tile (6, 5) gives 1.1^6, about 1.77, and stays whole.
  return powf(static_cast<float>((pos.x + pos.y) / (nx + ny)), 6);
}

void CCFadeOutTRTiles::turnOnTile(ccGridSize pos) { setTile(pos, originalTile(pos)); }

// An all-zero quad collapses the tile so that it draws nothing.
void CCFadeOutTRTiles::turnOffTile(ccGridSize pos) { setTile(pos, ccQuad3{}); }

void CCFadeOutTRTiles::transformTile(ccGridSize pos, float distance) {
  ccQuad3 coords = originalTile(pos);
  CCTiledGrid3D* grid = targetGrid();
  if (!grid) return;
  const CGPoint step = grid->step();
  // Each corner moves toward the centre by half a step, scaled by 1 - distance: with a step of 40
  // and a distance of 0.5 it moves 10 pixels on each axis.
  const auto dx = static_cast<float>(step.x / 2 * (1.0f - distance));
  const auto dy = static_cast<float>(step.y / 2 * (1.0f - distance));
  coords.bl.x += dx, coords.bl.y += dy;
  coords.br.x -= dx, coords.br.y += dy;
  coords.tl.x += dx, coords.tl.y -= dy;
  coords.tr.x -= dx, coords.tr.y -= dy;
  setTile(pos, coords);
}

void CCFadeOutTRTiles::update(float t) {
  for (int64_t i = 0; i < gridSize_.x; ++i) {
    for (int64_t j = 0; j < gridSize_.y; ++j) {
      const float distance = testFunc({i, j}, t);
      // A distance of 0 hides the tile, a value below 1 shrinks it, and anything at or above 1
      // restores it.
      if (distance == 0) {
        turnOffTile({i, j});
      } else if (distance < 1) {
        transformTile({i, j}, distance);
      } else {
        turnOnTile({i, j});
      }
    }
  }
}

float CCFadeOutBLTiles::testFunc(ccGridSize pos, float t) const {
  // The front shrinks as t grows, and the tile's x + y is now the divisor, so tiles far from the
  // origin shrink first.
  const double nx = static_cast<double>(gridSize_.x) * (1.0f - t);
  const double ny = static_cast<double>(gridSize_.y) * (1.0f - t);
  // Tile (0, 0) returns 1 so that it never divides by zero.
  if (pos.x + pos.y == 0) return 1.0f;
  return powf(static_cast<float>((nx + ny) / static_cast<double>(pos.x + pos.y)), 6);
}

float CCFadeOutUpTiles::testFunc(ccGridSize pos, float t) const {
  const double ny = static_cast<double>(gridSize_.y) * t;
  // When ny is 0 at t = 0, every tile returns 1, which keeps the whole grid on.
  if (ny == 0.0) return 1.0f;
  return powf(static_cast<float>(static_cast<double>(pos.y) / ny), 6);
}

void CCFadeOutUpTiles::transformTile(ccGridSize pos, float distance) {
  ccQuad3 coords = originalTile(pos);
  CCTiledGrid3D* grid = targetGrid();
  if (!grid) return;
  // Only y shrinks, so the tile thins into a horizontal strip.
  const auto dy = static_cast<float>(grid->step().y / 2 * (1.0f - distance));
  coords.bl.y += dy, coords.br.y += dy;
  coords.tl.y -= dy, coords.tr.y -= dy;
  setTile(pos, coords);
}

float CCFadeOutDownTiles::testFunc(ccGridSize pos, float t) const {
  const double ny = static_cast<double>(gridSize_.y) * (1.0f - t);
  // The bottom row returns 1 so that it never divides by zero.
  if (pos.y == 0) return 1.0f;
  return powf(static_cast<float>(ny / static_cast<double>(pos.y)), 6);
}

// ---- CCTurnOffTiles

CCTurnOffTiles* CCTurnOffTiles::actionWithSeed(int32_t seed, ccGridSize gridSize, float duration) {
  return os::create<CCTurnOffTiles>([&](CCTurnOffTiles* a) { return a->initWithSeed(seed, gridSize, duration); });
}

bool CCTurnOffTiles::initWithSeed(int32_t seed, ccGridSize gridSize, float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  seed_ = seed;
  return true;
}

CCAction* CCTurnOffTiles::copyWithZone(void*) const {
  return newOfSameClass<CCTurnOffTiles>(
      [&](CCTurnOffTiles* a) { return a->initWithSeed(seed_, gridSize_, duration_); });
}

void CCTurnOffTiles::turnOnTile(ccGridSize pos) { setTile(pos, originalTile(pos)); }

void CCTurnOffTiles::turnOffTile(ccGridSize pos) { setTile(pos, ccQuad3{}); }

void CCTurnOffTiles::startWithTarget(CCNode* target) {
  CCTiledGrid3DAction::startWithTarget(target);
  tilesOrder_.clear();
  tilesCount = 0;
  if (!targetGrid()) return;
  tilesCount = static_cast<uint64_t>(gridSize_.x * gridSize_.y);
  tilesOrder_ = shuffledOrder(seed_, tilesCount);
}

void CCTurnOffTiles::update(float t) {
  // l is the number of tiles turned off so far: with 12 tiles at t = 0.5, the first 6 in shuffled
  // order are off.
  const auto l = static_cast<int32_t>(t * static_cast<float>(tilesCount));
  for (uint64_t k = 0; k < tilesCount; ++k) {
    const ccGridSize pos = tileOf(tilesOrder_[k], gridSize_.y);
    // Every tile is set each frame, so a smaller t turns tiles back on.
    if (static_cast<int64_t>(k) < l) {
      turnOffTile(pos);
    } else {
      turnOnTile(pos);
    }
  }
}

// ---- CCWavesTiles3D

CCWavesTiles3D* CCWavesTiles3D::actionWithWaves(int32_t waves, float amplitude, ccGridSize gridSize,
                                                float duration) {
  return os::create<CCWavesTiles3D>(
      [&](CCWavesTiles3D* a) { return a->initWithWaves(waves, amplitude, gridSize, duration); });
}

bool CCWavesTiles3D::initWithWaves(int32_t waves, float amplitude, ccGridSize gridSize, float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  waves_ = waves;
  amplitude_ = amplitude;
  amplitudeRate_ = 1.0f;
  return true;
}

CCAction* CCWavesTiles3D::copyWithZone(void*) const {
  return newOfSameClass<CCWavesTiles3D>(
      [&](CCWavesTiles3D* a) { return a->initWithWaves(waves_, amplitude_, gridSize_, duration_); });
}

void CCWavesTiles3D::update(float t) {
  const double p = kPi * t * waves_ * 2;
  for (int64_t i = 0; i < gridSize_.x; ++i) {
    for (int64_t j = 0; j < gridSize_.y; ++j) {
      ccQuad3 coords = originalTile({i, j});
      const float z =
          sinf(static_cast<float>(p + (coords.bl.y + coords.bl.x) * 0.01f)) * amplitude_ * amplitudeRate_;
      // z is assigned, not added, so the tile stays flat while it rises and falls.
      coords.bl.z = coords.br.z = coords.tl.z = coords.tr.z = z;
      setTile({i, j}, coords);
    }
  }
}

// ---- CCJumpTiles3D

CCJumpTiles3D* CCJumpTiles3D::actionWithJumps(int32_t jumps, float amplitude, ccGridSize gridSize,
                                              float duration) {
  return os::create<CCJumpTiles3D>(
      [&](CCJumpTiles3D* a) { return a->initWithJumps(jumps, amplitude, gridSize, duration); });
}

bool CCJumpTiles3D::initWithJumps(int32_t jumps, float amplitude, ccGridSize gridSize, float duration) {
  if (!initWithSize(gridSize, duration)) return false;
  jumps_ = jumps;
  amplitude_ = amplitude;
  amplitudeRate_ = 1.0f;
  return true;
}

CCAction* CCJumpTiles3D::copyWithZone(void*) const {
  return newOfSameClass<CCJumpTiles3D>(
      [&](CCJumpTiles3D* a) { return a->initWithJumps(jumps_, amplitude_, gridSize_, duration_); });
}

void CCJumpTiles3D::update(float t) {
  const float s1 = sinf(static_cast<float>(kPi * t * jumps_ * 2)) * amplitude_ * amplitudeRate_;
  const float inner = t * static_cast<float>(jumps_) * 2 + 1;
  // sin(pi * (2tj + 1)) equals -sin(2 pi t j), so s2 is always the negative of s1.
  const float s2 = sinf(static_cast<float>(kPi * inner)) * amplitude_ * amplitudeRate_;
  for (int64_t i = 0; i < gridSize_.x; ++i) {
    for (int64_t j = 0; j < gridSize_.y; ++j) {
      ccQuad3 coords = originalTile({i, j});
      // Tiles whose i + j is even take s1 and the others take s2, so neighbouring tiles move in
      // opposite directions in a checkerboard.
      const float dz = (i + j) % 2 == 0 ? s1 : s2;
      coords.bl.z += dz, coords.br.z += dz, coords.tl.z += dz, coords.tr.z += dz;
      setTile({i, j}, coords);
    }
  }
}

// ---- CCSplitRows, CCSplitCols

CCSplitRows* CCSplitRows::actionWithRows(int32_t rows, float duration) {
  return os::create<CCSplitRows>([&](CCSplitRows* a) { return a->initWithRows(rows, duration); });
}

bool CCSplitRows::initWithRows(int32_t rows, float duration) {
  // rows_ is stored before the base init so that copyWithZone can rebuild from it.
  rows_ = rows;
  // The grid is one column of rows tiles, one tile per row.
  return initWithSize({1, rows}, duration);
}

CCAction* CCSplitRows::copyWithZone(void*) const {
  return newOfSameClass<CCSplitRows>([&](CCSplitRows* a) { return a->initWithRows(rows_, duration_); });
}

void CCSplitRows::startWithTarget(CCNode* target) {
  CCTiledGrid3DAction::startWithTarget(target);
  // The window size is read once at start, in pixels, to match the tile coordinates.
  winSize = CCDirector::sharedDirector()->winSizeInPixels();
}

void CCSplitRows::update(float t) {
  for (int64_t j = 0; j < gridSize_.y; ++j) {
    ccQuad3 coords = originalTile({0, j});
    // Even rows go left and odd rows go right; at t = 1 each row has moved one full window width.
    const double direction = j % 2 == 0 ? -1 : 1;
    moveX(coords, static_cast<float>(direction * winSize.width * t));
    setTile({0, j}, coords);
  }
}

CCSplitCols* CCSplitCols::actionWithCols(int32_t cols, float duration) {
  return os::create<CCSplitCols>([&](CCSplitCols* a) { return a->initWithCols(cols, duration); });
}

bool CCSplitCols::initWithCols(int32_t cols, float duration) {
  cols_ = cols;
  // The grid is cols columns in a single row.
  return initWithSize({cols, 1}, duration);
}

CCAction* CCSplitCols::copyWithZone(void*) const {
  return newOfSameClass<CCSplitCols>([&](CCSplitCols* a) { return a->initWithCols(cols_, duration_); });
}

void CCSplitCols::startWithTarget(CCNode* target) {
  CCTiledGrid3DAction::startWithTarget(target);
  winSize = CCDirector::sharedDirector()->winSizeInPixels();
}

void CCSplitCols::update(float t) {
  for (int64_t i = 0; i < gridSize_.x; ++i) {
    ccQuad3 coords = originalTile({i, 0});
    // Even columns move down and odd columns move up; at t = 1 each has moved one full window
    // height.
    const double direction = i % 2 == 0 ? -1 : 1;
    moveY(coords, static_cast<float>(direction * winSize.height * t));
    setTile({i, 0}, coords);
  }
}
