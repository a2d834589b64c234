#include "Catalogue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Climber.h"
#include "Pool.h"
#include "PuzzleSearch.h"
#include "ResourceWriter.h"

namespace puzzlegen {

namespace {

using puzzles::kCells;
using puzzles::kKeyRow;
using puzzles::kSide;

constexpr double kPi = 3.14159265358979323846;

// How many pool puzzles there are of each minimum number of moves.
using Supply = std::vector<size_t>;

// The depth at fraction x of the puzzles from `from` moves up, counting each depth with weight count^0.35: a curve
// that follows what the search finds (deep puzzles are rare) but leans towards the deep end.
double followSupply(const Supply& supply, int from, double x) {
  double total = 0;
  for (size_t d = from; d < supply.size(); ++d) total += std::pow(static_cast<double>(supply[d]), 0.35);
  double reached = 0;
  for (size_t d = from; d < supply.size(); ++d) {
    reached += std::pow(static_cast<double>(supply[d]), 0.35);
    if (reached >= x * total && supply[d] > 0) return static_cast<double>(d);
  }
  return from;
}

// How a pack grows: its planned size and the minimum moves wanted at each place (x runs from 0 to 1 along the
// pack).
struct PackPlan {
  const char* name;
  int size;
  bool sorted;         // difficulty only rises; otherwise puzzles go to places by rank along the wanted curve
  bool hardestFirst;   // chooses its deepest puzzles before the others (and before the other packs)
  bool plainFirst;     // prefers few blocks and no fixed cells (the first packs a player meets)
  std::function<double(int i, double x, const Supply& supply)> wanted;
};

const std::vector<PackPlan>& normalPlans() {
  static const std::vector<PackPlan> plans = {
      {"Beginner", 800, true, false, true, [](int, double x, const Supply&) { return 2 + 10 * std::pow(x, 0.75); }},
      {"Intermediate", 800, true, false, false, [](int, double x, const Supply&) { return 10 + 10 * x; }},
      {"Advanced", 700, true, false, false, [](int, double x, const Supply&) { return 18 + 10 * x; }},
      {"Expert", 700, true, true, false,
       [](int, double x, const Supply& supply) { return followSupply(supply, 25, x); }},
      {"Original Free", 200, false, false, false,
       [](int i, double x, const Supply&) { return 3 + 30 * x + 3 * std::sin(2 * kPi * i / 10.0); }},
      {"Starter Pack", 150, false, false, true,
       [](int i, double x, const Supply&) { return 2 + 26 * x + 2.5 * std::sin(2 * kPi * i / 8.0); }},
  };
  return plans;
}

// The daily puzzles climb slowly over the year with a weekly swell: the last day of each week is the hardest.
const PackPlan& dailyPlan() {
  static const PackPlan plan = {"Daily Puzzle", 500, false, false, false, [](int i, double x, const Supply&) {
                                  static const double week[7] = {-2, -1, 0, 0, 1, 2, 4};
                                  return 7 + 13 * x + week[i % 7];
                                }};
  return plan;
}

// The order in which packs take their puzzles from the pools: Expert first, so that the deepest puzzles end it.
const int kPackOrder[] = {3, 2, 1, 0, 4, 5};

int cellsDiffering(const std::string& a, const std::string& b) {
  int n = 0;
  for (int c = 0; c < kCells; ++c) n += a[c] != b[c];
  return n;
}

// The board pushed left until its first column holds something: boards that only differ by empty columns on the
// left play the same way.
std::string shiftedLeft(const std::string& text) {
  int empty = 0;
  for (; empty < kSide; ++empty) {
    bool blank = true;
    for (int r = 0; r < kSide; ++r) blank = blank && text[r * kSide + empty] == '.';
    if (!blank) break;
  }
  std::string out(kCells, '.');
  for (int r = 0; r < kSide; ++r)
    for (int c = empty; c < kSide; ++c) out[r * kSide + c - empty] = text[r * kSide + c];
  return out;
}

std::vector<std::vector<int>> pieceCells(const std::string& text) {
  std::string work = text;
  std::vector<std::vector<int>> out;
  for (int c = 0; c < kCells; ++c) {
    char ch = work[c];
    if (ch == '.' || ch == 'X') continue;
    int length = puzzles::lengthOfChar(ch);
    bool horizontal = puzzles::isHorizontalChar(ch);
    std::vector<int> cells;
    for (int k = 0; k < length; ++k) {
      int cell = c + (horizontal ? k : k * kSide);
      cells.push_back(cell);
      work[cell] = '.';
    }
    out.push_back(std::move(cells));
  }
  return out;
}

// Settles a pool entry into a shippable puzzle and checks it.
class Judge {
 public:
  struct Eval {
    bool ok = false;
    int depth = -1;
    uint32_t setSize = 0;
    std::string puzzle;
  };

  Eval evaluate(const std::string& text) {
    Eval e;
    auto pos = puzzles::positionFromText(text);
    if (!pos || pos->layout.pieces[pos->layout.keyIndex].line != kKeyRow) return e;
    puzzles::ClusterResult r = search_.explore(pos->layout, pos->state, 4000000);
    if (!r.complete || r.depth < 1) return e;
    e.ok = true;
    e.depth = r.depth;
    e.setSize = static_cast<uint32_t>(r.size);
    for (puzzles::State s : r.farthest) {
      std::string t = pos->layout.text(s);
      if (e.puzzle.empty() || t < e.puzzle) e.puzzle = std::move(t);
    }
    return e;
  }

  // The puzzle of the entry's set once every block that does not matter is gone: a block goes when the set
  // without it is at least as deep, and the puzzle moves on to the farthest position of that set.
  std::optional<Found> settle(const std::string& text) {
    Eval e = evaluate(text);
    if (!e.ok) return std::nullopt;
    bool changed = true;
    while (changed) {
      changed = false;
      for (const auto& cells : pieceCells(e.puzzle)) {
        std::string without = e.puzzle;
        for (int c : cells) without[c] = '.';
        Eval w = evaluate(without);
        if (w.ok && w.depth >= e.depth) {
          e = std::move(w);
          changed = true;
          break;
        }
      }
    }
    if (!verify(e.puzzle, e.depth)) return std::nullopt;
    Found f;
    f.text = e.puzzle;
    f.depth = e.depth;
    f.setSize = e.setSize;
    f.pieces = static_cast<int>(pieceCells(e.puzzle).size());
    f.walls = static_cast<int>(std::count(e.puzzle.begin(), e.puzzle.end(), '#'));
    return f;
  }

  // The shipping rules, checked by a plain search from the start: key block on row 2, not solved, the fewest moves
  // equal to `depth`, and every other block needed (without it the puzzle takes fewer moves).
  bool verify(const std::string& text, int depth) {
    auto pos = puzzles::positionFromText(text);
    if (!pos || pos->layout.pieces[pos->layout.keyIndex].line != kKeyRow) return false;
    if (pos->layout.solved(pos->state) || depth < 1 || depth > 255) return false;
    if (counter_.minMoves(pos->layout, pos->state) != depth) return false;
    for (const auto& cells : pieceCells(text)) {
      std::string without = text;
      for (int c : cells) without[c] = '.';
      auto w = puzzles::positionFromText(without);
      if (!w || counter_.minMoves(w->layout, w->state) >= depth) return false;
    }
    return true;
  }

 private:
  puzzles::ClusterSearch search_;
  puzzles::MoveCounter counter_;
};

class Chooser {
 public:
  Chooser(std::vector<Found> pool, uint64_t seed, unsigned threads)
      : buckets_(256), judges_(std::max(1u, threads)) {
    uint64_t rng = seed * 0x9e3779b97f4a7c15ULL + 12345;
    for (Found& f : pool)
      if (f.depth >= 2 && f.depth < 256) buckets_[f.depth].push_back({std::move(f), false});
    for (auto& b : buckets_) {
      for (size_t i = b.size(); i > 1; --i) {
        rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
        std::swap(b[i - 1], b[(rng >> 33) % i]);
      }
    }
  }

  void markUsed(const std::string& text) {
    used_.insert(text);
    shapes_.insert(shiftedLeft(text));
  }
  size_t settled() const { return settledCount_; }

  // A puzzle of about `wanted` moves: the nearest depth that still has one.
  std::optional<Found> pick(int wanted, bool preferHigher, bool plain) {
    for (int delta = 0; delta < 256; ++delta) {
      int order[2] = {preferHigher ? wanted + delta : wanted - delta, preferHigher ? wanted - delta : wanted + delta};
      for (int k = 0; k < (delta ? 2 : 1); ++k) {
        int d = order[k];
        if (d < 2 || d >= 256) continue;
        if (auto f = take(d, plain)) return f;
      }
    }
    return std::nullopt;
  }

 private:
  struct Entry {
    Found found;
    bool settled;
  };

  // Settles the entries that the next takes from a bucket will look at, one judge a thread; the results are the same
  // as settling them one by one.
  void settleAhead(int depth) {
    auto& b = buckets_[depth];
    std::vector<std::string> texts;
    for (size_t k = 0; k < b.size() && texts.size() < 16; ++k) {
      const Entry& e = b[b.size() - 1 - k];
      if (!e.settled && !used_.count(e.found.text) && !cache_.count(e.found.text)) texts.push_back(e.found.text);
    }
    if (texts.size() < 2) return;
    std::vector<std::optional<Found>> results(texts.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < judges_.size(); ++t) {
      threads.emplace_back([&, t] {
        for (size_t k = t; k < texts.size(); k += judges_.size()) results[k] = judges_[t].settle(texts[k]);
      });
    }
    for (auto& t : threads) t.join();
    for (size_t k = 0; k < texts.size(); ++k) cache_.emplace(texts[k], std::move(results[k]));
  }

  std::optional<Found> settle(const std::string& text) {
    auto it = cache_.find(text);
    if (it == cache_.end()) return judges_[0].settle(text);
    std::optional<Found> out = std::move(it->second);
    cache_.erase(it);
    return out;
  }

  std::optional<Found> take(int depth, bool plain) {
    auto& b = buckets_[depth];
    while (!b.empty()) {
      if (!b.back().settled && !cache_.count(b.back().found.text)) settleAhead(depth);
      size_t index = b.size() - 1;
      if (plain) {
        // Among the next few, the one with the fewest fixed cells and blocks.
        auto score = [](const Found& f) { return f.walls * 100 + f.pieces; };
        for (size_t k = 1; k < 40 && k <= b.size() - 1; ++k)
          if (score(b[b.size() - 1 - k].found) < score(b[index].found)) index = b.size() - 1 - k;
      }
      Entry e = std::move(b[index]);
      b.erase(b.begin() + static_cast<long>(index));
      if (used_.count(e.found.text)) continue;
      if (!e.settled) {
        uint64_t job = e.found.job;
        std::optional<Found> s = settle(e.found.text);
        ++settledCount_;
        if (!s || used_.count(s->text)) continue;
        s->job = job;
        if (s->depth != depth) {
          buckets_[s->depth].push_back({std::move(*s), true});
          continue;
        }
        e = {std::move(*s), true};
      }
      // Puzzles found by one job are often close relatives: keep those that differ in few cells apart.
      bool close = false;
      for (const std::string& other : byJob_[e.found.job]) close = close || cellsDiffering(other, e.found.text) < 10;
      if (close || shapes_.count(shiftedLeft(e.found.text))) continue;
      markUsed(e.found.text);
      byJob_[e.found.job].push_back(e.found.text);
      return e.found;
    }
    return std::nullopt;
  }

  std::vector<std::vector<Entry>> buckets_;
  std::unordered_set<std::string> used_;
  std::unordered_set<std::string> shapes_;  // chosen boards, pushed left
  std::unordered_map<uint64_t, std::vector<std::string>> byJob_;
  std::vector<Judge> judges_;  // one a thread
  std::unordered_map<std::string, std::optional<Found>> cache_;
  size_t settledCount_ = 0;
};

bool easierFirst(const Found& a, const Found& b) {
  if (a.depth != b.depth) return a.depth < b.depth;
  if (a.walls != b.walls) return a.walls < b.walls;
  if (a.pieces != b.pieces) return a.pieces < b.pieces;
  if (a.setSize != b.setSize) return a.setSize < b.setSize;
  return a.text < b.text;
}

// Extends one pack up to its plan; the puzzles already shipped stay where they are.
void extendPack(ShippedPack& pack, const PackPlan& plan, const Supply& supply, Chooser& chooser, bool daily,
                uint64_t seed) {
  if (pack.name.empty()) pack.name = plan.name;
  const int have = static_cast<int>(pack.puzzles.size());
  if (have >= plan.size) return;
  struct Place {
    int index;
    double wanted;
  };
  std::vector<Place> places;
  for (int i = have; i < plan.size; ++i) {
    double x = plan.size > 1 ? static_cast<double>(i) / (plan.size - 1) : 0.0;
    places.push_back({i, plan.wanted(i, x, supply)});
  }
  std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.wanted < b.wanted; });
  if (plan.hardestFirst) std::reverse(places.begin(), places.end());

  std::vector<Found> chosen;
  for (const Place& place : places) {
    auto f = chooser.pick(static_cast<int>(std::lround(place.wanted)), plan.hardestFirst, plan.plainFirst);
    if (!f) break;
    chosen.push_back(std::move(*f));
  }
  std::sort(chosen.begin(), chosen.end(), easierFirst);

  std::vector<ShippedPuzzle> added(chosen.size());
  if (plan.sorted || chosen.size() < places.size()) {
    for (size_t k = 0; k < chosen.size(); ++k) added[k] = {chosen[k].text, chosen[k].depth, 0};
  } else {
    std::vector<Place> byRank = places;
    std::stable_sort(byRank.begin(), byRank.end(), [](const Place& a, const Place& b) { return a.wanted < b.wanted; });
    for (size_t k = 0; k < chosen.size(); ++k)
      added[byRank[k].index - have] = {chosen[k].text, chosen[k].depth, 0};
  }
  for (size_t k = 0; k < added.size(); ++k) {
    if (daily) {
      // The daily boards are shown turned: types 0 and 1 keep the exit on the right, 4 and 5 put it on the left.
      static const int types[4] = {0, 1, 4, 5};
      uint64_t h = (seed + 0x51ed27) * 0x9e3779b97f4a7c15ULL ^ (have + k) * 0xbf58476d1ce4e5b9ULL;
      h ^= h >> 31;
      added[k].type = types[h % 4];
    }
    pack.puzzles.push_back(std::move(added[k]));
  }
}

void printTable(const Catalogue& c) {
  const int edges[] = {2, 6, 11, 16, 21, 26, 31, 36, 41, 46, 256};
  std::printf("| pack | puzzles | min | median | max |");
  for (size_t b = 0; b + 1 < std::size(edges); ++b) {
    if (edges[b + 1] == 256)
      std::printf(" %d+ |", edges[b]);
    else
      std::printf(" %d-%d |", edges[b], edges[b + 1] - 1);
  }
  std::printf("\n|---|---|---|---|---|");
  for (size_t b = 0; b + 1 < std::size(edges); ++b) std::printf("---|");
  std::printf("\n");
  auto row = [&](const std::string& name, const ShippedPack& p) {
    std::vector<int> m;
    for (const ShippedPuzzle& s : p.puzzles) m.push_back(s.minMoves);
    if (m.empty()) return;
    std::vector<int> sorted = m;
    std::sort(sorted.begin(), sorted.end());
    std::printf("| %s | %zu | %d | %d | %d |", name.c_str(), m.size(), sorted.front(), sorted[sorted.size() / 2],
                sorted.back());
    for (size_t b = 0; b + 1 < std::size(edges); ++b) {
      int n = 0;
      for (int v : m) n += v >= edges[b] && v < edges[b + 1];
      std::printf(" %d |", n);
    }
    std::printf("\n");
  };
  for (size_t p = 0; p < c.packs.size(); ++p) row(std::to_string(p) + " " + c.packs[p].name, c.packs[p]);
  row("daily " + c.daily.name, c.daily);

  const ShippedPuzzle* hardest = nullptr;
  std::string where;
  for (size_t p = 0; p < c.packs.size(); ++p)
    for (size_t i = 0; i < c.packs[p].puzzles.size(); ++i)
      if (!hardest || c.packs[p].puzzles[i].minMoves > hardest->minMoves) {
        hardest = &c.packs[p].puzzles[i];
        where = "pack " + std::to_string(p) + " puzzle " + std::to_string(i);
      }
  if (hardest) {
    std::printf("\nhardest: %d moves, %s\n", hardest->minMoves, where.c_str());
    for (int r = 0; r < kSide; ++r) std::printf("    %s\n", hardest->text.substr(r * kSide, kSide).c_str());
    std::printf("    board: %s\n", puzzles::blockListFromSolverText(hardest->text).c_str());
  }
}

}  // namespace

bool buildCatalogue(const std::string& resources, const std::vector<std::string>& pools, uint64_t seed,
                    unsigned threads) {
  const auto started = std::chrono::steady_clock::now();
  Catalogue catalogue;
  const std::string dbPath = (std::filesystem::path(resources) / "puzzles.db").string();
  if (std::filesystem::exists(dbPath) && !readCatalogue(dbPath, catalogue)) {
    std::fprintf(stderr, "%s exists but cannot be read; not touching it\n", dbPath.c_str());
    return false;
  }
  catalogue.packs.resize(normalPlans().size());

  std::vector<Found> pool;
  if (!readPools(pools, pool)) {
    std::fprintf(stderr, "cannot read the pool files\n");
    return false;
  }
  Supply supply(256, 0);
  int top = 0;
  for (const Found& f : pool) {
    if (f.depth > 0 && f.depth < 256) ++supply[f.depth];
    top = std::max(top, f.depth);
  }
  std::fprintf(stderr, "%zu pool puzzles, deepest %d\n", pool.size(), top);

  Chooser chooser(std::move(pool), seed, threads);
  for (const ShippedPack& p : catalogue.packs)
    for (const ShippedPuzzle& s : p.puzzles) chooser.markUsed(s.text);
  for (const ShippedPuzzle& s : catalogue.daily.puzzles) chooser.markUsed(s.text);

  for (int p : kPackOrder) {
    extendPack(catalogue.packs[p], normalPlans()[p], supply, chooser, false, seed);
    std::fprintf(stderr, "pack %d %s: %zu puzzles (%zu pool entries settled)\n", p, catalogue.packs[p].name.c_str(),
                 catalogue.packs[p].puzzles.size(), chooser.settled());
  }
  extendPack(catalogue.daily, dailyPlan(), supply, chooser, true, seed);
  std::fprintf(stderr, "daily: %zu puzzles\n", catalogue.daily.puzzles.size());

  if (!writeResources(resources, catalogue)) {
    std::fprintf(stderr, "writing the resources failed\n");
    return false;
  }
  printTable(catalogue);
  std::printf("\nbuild time: %.0f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return true;
}

}  // namespace puzzlegen
