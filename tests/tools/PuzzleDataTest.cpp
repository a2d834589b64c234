// Checks the shipped puzzle content: puzzles.db, the minimum-move files and the pack lists in resources/.

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sqlite3.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/puzzlegen/PuzzleSearch.h"

namespace {

namespace fs = std::filesystem;

// Points at the resources folder under the source tree named by VARDLE_SOURCE_DIR, so the tests
// check the files as they are kept there.
const fs::path kResources = fs::path(VARDLE_SOURCE_DIR) / "resources";

// One row of puzzles or daily_puzzles. A normal row's board is a block list, while a daily row's
// board is already solver text (see allPuzzles). type is read only for daily rows and stays 0 for
// normal ones.
struct Row {
  int pack = 0;
  int puzzle = 0;
  int minmove = 0;
  std::string board;
  int type = 0;
};

// One row of packs or daily_packs. puzzles is the count the table claims, which the tests compare
// with the rows actually stored.
struct PackRow {
  int pack = 0;
  std::string name;
  int puzzles = 0;
};

// Everything the tests read from puzzles.db, loaded once by data().
struct Data {
  std::vector<PackRow> packs, dailyPacks;
  std::vector<Row> puzzles, daily;  // ordered by pack, puzzle
};

// Runs a query and hands every row to `row`; false when the statement cannot be prepared.
template <class F>
bool query(sqlite3* db, const char* sql, F&& row) {
  sqlite3_stmt* st = nullptr;
  // Only a failed prepare makes this return false. Stepping goes on while each step yields a row,
  // and the statement is finalized before returning.
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
  while (sqlite3_step(st) == SQLITE_ROW) row(st);
  sqlite3_finalize(st);
  return true;
}

std::string textAt(sqlite3_stmt* st, int col) {
  const unsigned char* t = sqlite3_column_text(st, col);
  // sqlite3_column_text gives null for a NULL column; that becomes an empty string instead of a
  // std::string built from a null pointer.
  return t ? reinterpret_cast<const char*>(t) : "";
}

const Data& data() {
  // The database is read once, on the first call, and every test shares the result. A failure to
  // open is reported to whichever test calls first and leaves every list empty for all later
  // callers.
  static const Data loaded = [] {
    Data d;
    sqlite3* db = nullptr;
    std::string path = (kResources / "puzzles.db").string();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
      // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed here as well.
      sqlite3_close(db);
      return d;
    }
    // The exact statements the game prepares must compile against the shipped tables.
    for (const char* sql :
         {"SELECT name,puzzles FROM packs WHERE pack=?", "SELECT name,puzzles FROM daily_packs WHERE pack=?",
          "SELECT minmove FROM puzzles WHERE pack=? AND puzzle=?",
          "SELECT minmove FROM daily_puzzles WHERE pack=? AND puzzle=?",
          "SELECT minmove,board FROM puzzles WHERE pack=? AND puzzle=?",
          "SELECT minmove,board,puzzletype FROM daily_puzzles WHERE pack=? AND puzzle=?"}) {
      sqlite3_stmt* st = nullptr;
      // Each statement is only prepared and finalized, never run. A failure names the statement
      // and SQLite's message.
      EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
      sqlite3_finalize(st);
    }
    // Builds a row callback bound to one output vector, so the same column mapping (pack, name,
    // puzzles) serves both pack tables. The vector is a member of d and outlives the query.
    auto packRow = [](std::vector<PackRow>& out) {
      return [&out](sqlite3_stmt* st) {
        out.push_back({sqlite3_column_int(st, 0), textAt(st, 1), sqlite3_column_int(st, 2)});
      };
    };
    EXPECT_TRUE(query(db, "SELECT pack,name,puzzles FROM packs ORDER BY pack", packRow(d.packs)));
    EXPECT_TRUE(query(db, "SELECT pack,name,puzzles FROM daily_packs ORDER BY pack", packRow(d.dailyPacks)));
    // The ORDER BY pack,puzzle is what the numbering and difficulty tests rely on: they read each
    // pack's rows in puzzle order without sorting again.
    EXPECT_TRUE(query(db, "SELECT pack,puzzle,minmove,board FROM puzzles ORDER BY pack,puzzle", [&](sqlite3_stmt* st) {
      d.puzzles.push_back(
          {sqlite3_column_int(st, 0), sqlite3_column_int(st, 1), sqlite3_column_int(st, 2), textAt(st, 3), 0});
    }));
    EXPECT_TRUE(query(db, "SELECT pack,puzzle,minmove,board,puzzletype FROM daily_puzzles ORDER BY pack,puzzle",
                      [&](sqlite3_stmt* st) {
                        d.daily.push_back({sqlite3_column_int(st, 0), sqlite3_column_int(st, 1),
                                           sqlite3_column_int(st, 2), textAt(st, 3), sqlite3_column_int(st, 4)});
                      }));
    sqlite3_close(db);
    return d;
  }();
  return loaded;
}

// The solver text of a stored normal board; empty when it does not parse or does not fit the board.
std::string solverTextOf(const Row& r) {
  // Parsing fails on a malformed list, and conversion fails when a block leaves the board or
  // overlaps; both come out as an empty string.
  auto blocks = puzzles::parseBlockList(r.board);
  if (!blocks) return {};
  return puzzles::solverTextFromBlocks(*blocks).value_or("");
}

std::string describe(const Row& r, bool daily) {
  // Example: pack 2, puzzle 7 from the daily table gives "daily pack 2 puzzle 7".
  return std::string(daily ? "daily " : "") + "pack " + std::to_string(r.pack) + " puzzle " + std::to_string(r.puzzle);
}

struct Puzzle {
  // Points into the static Data, so it stays valid for the whole run.
  const Row* row;
  std::string text;  // solver text
  std::string name;
};

std::vector<Puzzle> allPuzzles() {
  std::vector<Puzzle> out;
  for (const Row& r : data().puzzles) out.push_back({&r, solverTextOf(r), describe(r, false)});
  // Daily boards go in unchanged because they are stored as solver text; normal puzzles come
  // first, then daily ones.
  for (const Row& r : data().daily) out.push_back({&r, r.board, describe(r, true)});
  return out;
}

// A second, independent move count that works on the board text the way the game's hint solver does: one move
// slides one block any number of free cells; the goal is the key block on the exit cell (row 2, column 5).
int fewestMovesOnText(const std::string& start) {
  // Cells are indexed row*6+column on a 6x6 board. Anything off the board reads as '@', which is
  // never '.', so a slide stops at the edge just as it does at a block.
  auto at = [](const std::string& s, int r, int c) { return (r < 0 || c < 0 || r > 5 || c > 5) ? '@' : s[r * 6 + c]; };
  // A board enters seen when it is queued, so each board is queued once. Breadth-first order makes
  // the first goal found a fewest-move one.
  std::unordered_set<std::string> seen{start};
  std::deque<std::pair<std::string, int>> queue{{start, 0}};
  while (!queue.empty()) {
    auto [s, depth] = queue.front();
    queue.pop_front();
    for (int r = 0; r < 6; ++r) {
      for (int c = 0; c < 6; ++c) {
        char e = s[r * 6 + c];
        if (e == '.' || e == '#') continue;
        // '2', '3' and 'X' slide along their row, every other letter along its column; '3' and 'C'
        // are three cells long, the rest two.
        bool horizontal = e == '2' || e == '3' || e == 'X';
        int length = (e == '3' || e == 'C') ? 3 : 2;
        // Every cell of a block is tried, but only the end cell facing a free cell can slide; from
        // any other cell the neighbour in that direction is the block itself.
        for (int dir : {-1, 1}) {
          int dr = horizontal ? 0 : dir, dc = horizontal ? dir : 0;
          std::string work = s;
          int rr = r, cc = c;
          // Each pass slides the block one cell further and yields a new state one move deep, so
          // any distance costs one move. Example: an 'X' on row 2 at columns 3 and 4, scanned from
          // column 4 rightwards, sets cell 17 to 'X' and cell 15 to '.', and the goal test returns
          // depth+1.
          while (at(s, rr + dr, cc + dc) == '.') {
            work[(rr + dr) * 6 + cc + dc] = e;
            // The trailing cell lies length-1 cells behind the current front, against the
            // direction of travel.
            work[(rr - (length - 1) * dr) * 6 + cc - (length - 1) * dc] = '.';
            if (seen.insert(work).second) {
              if (work[2 * 6 + 5] == 'X') return depth + 1;
              queue.push_back({work, depth + 1});
            }
            // rr and cc follow the block's front, and work keeps the earlier steps, so each
            // further step builds on the slide before it.
            rr += dr;
            cc += dc;
          }
        }
      }
    }
  }
  // Reached only when every board reachable from the start has been tried without the key block
  // reaching the exit.
  return -1;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as an empty string, which the size checks then report.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One sub-pack: a name and an inclusive range of puzzle numbers within its pack.
struct Range {
  std::string name;
  uint64_t start = 0, end = 0;
};

// The pack lists: an array with one array of {"name", "start", "end"} dictionaries per pack.
std::vector<std::vector<Range>> readPackList(const fs::path& path) {
  std::string xml = readFile(path);
  plist_t root = nullptr;
  // root stays null when the text does not parse, which the next check reports.
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  std::vector<std::vector<Range>> out;
  if (!root || plist_get_node_type(root) != PLIST_ARRAY) {
    ADD_FAILURE() << path << " is not a property list holding an array";
    if (root) plist_free(root);
    return out;
  }
  for (uint32_t p = 0; p < plist_array_get_size(root); ++p) {
    plist_t pack = plist_array_get_item(root, p);
    // An entry is added even for a bad element, so out[p] keeps matching pack p.
    out.emplace_back();
    if (plist_get_node_type(pack) != PLIST_ARRAY) {
      ADD_FAILURE() << path << ": element " << p << " is not an array";
      continue;
    }
    for (uint32_t s = 0; s < plist_array_get_size(pack); ++s) {
      plist_t dict = plist_array_get_item(pack, s);
      plist_t name = plist_dict_get_item(dict, "name");
      plist_t start = plist_dict_get_item(dict, "start");
      plist_t end = plist_dict_get_item(dict, "end");
      // A sub-pack without all three keys of the right types is reported and skipped; the rest of
      // its pack is still read.
      if (!name || !start || !end || plist_get_node_type(name) != PLIST_STRING ||
          plist_get_node_type(start) != PLIST_UINT || plist_get_node_type(end) != PLIST_UINT) {
        ADD_FAILURE() << path << ": pack " << p << " sub-pack " << s << " lacks a name, start or end";
        continue;
      }
      Range r;
      uint64_t length = 0;
      // The name is copied into r.name before plist_free releases the tree the pointer refers to.
      r.name = plist_get_string_ptr(name, &length);
      plist_get_uint_val(start, &r.start);
      plist_get_uint_val(end, &r.end);
      out.back().push_back(r);
    }
  }
  plist_free(root);
  return out;
}

TEST(PuzzleData, PacksAreNamedAndNumberedWithoutGaps) {
  const Data& d = data();
  const std::vector<std::string> names{"Beginner", "Intermediate",  "Advanced",
                                       "Expert",   "Original Free", "Starter Pack"};
  ASSERT_EQ(d.packs.size(), names.size());
  // A pack not yet seen starts at 0. Example: pack 2 rows numbered 0, 1, 3 fail on the third,
  // which is expected to be 2. At the end the map holds each pack's row count.
  std::map<int, int> rowsPerPack;
  for (size_t i = 0; i < d.puzzles.size(); ++i) {
    const Row& r = d.puzzles[i];
    // Rows come ordered by pack and puzzle: each pack's puzzles must run 0, 1, 2, ... without holes.
    EXPECT_EQ(r.puzzle, rowsPerPack[r.pack]++) << describe(r, false);
  }
  for (size_t p = 0; p < names.size(); ++p) {
    // Packs are numbered 0 to 5 in the order of names.
    EXPECT_EQ(d.packs[p].pack, static_cast<int>(p));
    EXPECT_EQ(d.packs[p].name, names[p]);
    EXPECT_GT(d.packs[p].puzzles, 0);
    EXPECT_EQ(d.packs[p].puzzles, rowsPerPack[static_cast<int>(p)]) << names[p];
  }
  ASSERT_EQ(d.dailyPacks.size(), 1u);
  EXPECT_EQ(d.dailyPacks[0].pack, 0);
  EXPECT_GE(d.dailyPacks[0].puzzles, 465);
  // The daily table claims its own count, which must equal the rows stored; those rows are all in
  // pack 0, numbered 0 upwards.
  ASSERT_EQ(static_cast<int>(d.daily.size()), d.dailyPacks[0].puzzles);
  for (size_t i = 0; i < d.daily.size(); ++i) {
    EXPECT_EQ(d.daily[i].pack, 0);
    EXPECT_EQ(d.daily[i].puzzle, static_cast<int>(i));
  }
}

TEST(PuzzleData, EveryBoardIsAWellFormedUnsolvedStart) {
  for (const Row& r : data().puzzles) {
    auto blocks = puzzles::parseBlockList(r.board);
    ASSERT_TRUE(blocks) << describe(r, false) << ": " << r.board;
    auto text = puzzles::solverTextFromBlocks(*blocks);
    ASSERT_TRUE(text) << describe(r, false) << " leaves the board or overlaps: " << r.board;
    // Written exactly as the game's own converter writes a board.
    EXPECT_EQ(r.board, puzzles::blockListFromSolverText(*text)) << describe(r, false);
    // Exactly one key block is allowed, and it must lie on the key row.
    int keys = 0;
    for (const auto& b : *blocks) {
      if (!b.key) continue;
      ++keys;
      EXPECT_EQ(b.y, puzzles::kKeyRow) << describe(r, false);
    }
    EXPECT_EQ(keys, 1) << describe(r, false);
    auto pos = puzzles::positionFromText(*text);
    ASSERT_TRUE(pos) << describe(r, false);
    EXPECT_FALSE(pos->layout.solved(pos->state)) << describe(r, false);
  }
  for (const Row& r : data().daily) {
    // Only puzzle types 0, 1, 4 and 5 are accepted for daily rows.
    EXPECT_TRUE(r.type == 0 || r.type == 1 || r.type == 4 || r.type == 5) << describe(r, true) << " type " << r.type;
    // A daily board is solver text, one character per cell of the 6x6 grid.
    ASSERT_EQ(r.board.size(), 36u) << describe(r, true);
    auto pos = puzzles::positionFromText(r.board);
    ASSERT_TRUE(pos) << describe(r, true) << ": " << r.board;
    EXPECT_EQ(pos->layout.pieces[pos->layout.keyIndex].line, puzzles::kKeyRow) << describe(r, true);
    EXPECT_FALSE(pos->layout.solved(pos->state)) << describe(r, true);
    // The game reads a daily board back through the converter; nothing may get lost on the way.
    auto back = puzzles::parseBlockList(puzzles::blockListFromSolverText(r.board));
    ASSERT_TRUE(back);
    EXPECT_EQ(puzzles::solverTextFromBlocks(*back).value_or(""), r.board) << describe(r, true);
  }
}

TEST(PuzzleData, StoredMinimumIsTheFewestMovesFromTheStart) {
  puzzles::MoveCounter counter;
  for (const Puzzle& p : allPuzzles()) {
    auto pos = puzzles::positionFromText(p.text);
    ASSERT_TRUE(pos) << p.name;
    // The upper bound of 255 is what lets each minimum fit the one-byte entries of the
    // minimum-move files.
    EXPECT_GE(p.row->minmove, 2) << p.name;
    EXPECT_LE(p.row->minmove, 255) << p.name;
    EXPECT_EQ(counter.minMoves(pos->layout, pos->state), p.row->minmove) << p.name << ": " << p.text;
  }
}

TEST(PuzzleData, MoveCountAgreesWithASearchOnBoardText) {
  // A sample from every pack, its hardest puzzle included, counted again by the text search.
  std::map<int, std::vector<const Row*>> byPack;
  for (const Row& r : data().puzzles) byPack[r.pack].push_back(&r);
  std::vector<const Row*> sample;
  for (auto& [pack, rows] : byPack) {
    // The step is a quarter of the pack, at least 1. Example: 100 rows sample rows 0, 25, 50 and
    // 75; 3 rows sample all three. The hardest row is then added even if it was already sampled.
    for (size_t i = 0; i < rows.size(); i += std::max<size_t>(1, rows.size() / 4)) sample.push_back(rows[i]);
    sample.push_back(*std::max_element(rows.begin(), rows.end(),
                                       [](const Row* a, const Row* b) { return a->minmove < b->minmove; }));
  }
  for (const Row* r : sample) EXPECT_EQ(fewestMovesOnText(solverTextOf(*r)), r->minmove) << describe(*r, false);
  // Every 97th daily puzzle, starting at the first.
  for (size_t i = 0; i < data().daily.size(); i += 97)
    EXPECT_EQ(fewestMovesOnText(data().daily[i].board), data().daily[i].minmove) << describe(data().daily[i], true);
}

TEST(PuzzleData, EveryBlockIsNeeded) {
  // Taking away any block but the key block makes the puzzle shorter; checked on every 25th puzzle.
  puzzles::MoveCounter counter;
  auto all = allPuzzles();
  for (size_t i = 0; i < all.size(); i += 25) {
    const std::string& text = all[i].text;
    // work records cells already cleared, so once one cell of a block is visited its other cells
    // read '.' and are skipped. without starts afresh from text for each block, so exactly one
    // block is missing.
    std::string work = text;
    for (int c = 0; c < puzzles::kCells; ++c) {
      char ch = work[c];
      if (ch == '.' || ch == 'X') continue;
      bool horizontal = puzzles::isHorizontalChar(ch);
      std::string without = text;
      for (int k = 0; k < puzzles::lengthOfChar(ch); ++k) {
        // Cells are scanned in order, so c is the block's top or left cell. Horizontal blocks take
        // the next cells, vertical ones every sixth; a three-long vertical block at cell 4 covers
        // 4, 10 and 16.
        int cell = c + (horizontal ? k : 6 * k);
        work[cell] = '.';
        without[cell] = '.';
      }
      auto pos = puzzles::positionFromText(without);
      ASSERT_TRUE(pos);
      EXPECT_LT(counter.minMoves(pos->layout, pos->state), all[i].row->minmove)
          << all[i].name << ": the block at cell " << c << " is not needed";
    }
  }
}

TEST(PuzzleData, MinimumMoveFilesEqualTheTable) {
  // Each file holds one unsigned byte per puzzle, in puzzle order, and nothing more.
  auto expect = [](const fs::path& path, const std::vector<const Row*>& rows) {
    std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), rows.size()) << path;
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(static_cast<unsigned char>(bytes[i]), rows[i]->minmove) << path << " puzzle " << i;
  };
  for (int p = 0; p < 6; ++p) {
    std::vector<const Row*> rows;
    for (const Row& r : data().puzzles)
      if (r.pack == p) rows.push_back(&r);
    char name[32];
    // Example: pack 3 reads minmoves003.dat.
    std::snprintf(name, sizeof name, "minmoves%03d.dat", p);
    expect(kResources / name, rows);
  }
  std::vector<const Row*> daily;
  for (const Row& r : data().daily) daily.push_back(&r);
  expect(kResources / "daily-minmoves000.dat", daily);
}

TEST(PuzzleData, PackListsTileEveryPack) {
  // Five fixed sub-pack names plus Expansion 1 through Expansion 15.
  std::set<std::string> names{"Bonus", "Free", "Original", "Intermediate", "Beginner"};
  for (int i = 1; i <= 15; ++i) names.insert("Expansion " + std::to_string(i));
  auto check = [&](const std::vector<Range>& list, int count, const std::string& what) {
    EXPECT_LE(list.size(), 20u) << what;
    // Ranges are inclusive and must follow each other from 0 with no gap or overlap; next is where
    // the following range must start. Example: a 30-puzzle pack split {0,9},{10,29} ends with next
    // at 30, equal to the count.
    uint64_t next = 0;
    for (const Range& r : list) {
      EXPECT_TRUE(names.count(r.name)) << what << ": unknown sub-pack name " << r.name;
      EXPECT_EQ(r.start, next) << what << " " << r.name;
      EXPECT_GE(r.end, r.start) << what << " " << r.name;
      next = r.end + 1;
    }
    EXPECT_EQ(next, static_cast<uint64_t>(count)) << what;
  };
  auto packs = readPackList(kResources / "subpacks.plist");
  ASSERT_EQ(packs.size(), 6u);
  for (int p = 0; p < 6; ++p) check(packs[p], data().packs[p].puzzles, "pack " + std::to_string(p));
  auto daily = readPackList(kResources / "daily-subpacks.plist");
  ASSERT_EQ(daily.size(), 1u);
  check(daily[0], data().dailyPacks[0].puzzles, "daily pack");
}

TEST(PuzzleData, NoTwoPuzzlesAreTheSame) {
  // Every board is stored the one way round (key block on row 2, exit on the right); a daily board's turned and
  // mirrored showings all come from that form, so two puzzles are the same exactly when their texts are, or when
  // one start can be reached from the other.
  std::map<std::string, std::string> byText;
  // The costly reachability search runs only within a group sharing a signature.
  std::map<std::string, std::vector<const Puzzle*>> byLayout;
  auto all = allPuzzles();
  for (const Puzzle& p : all) {
    auto [it, fresh] = byText.emplace(p.text, p.name);
    EXPECT_TRUE(fresh) << p.name << " repeats " << it->second;
    // Starts that can reach each other share every block's line, length and orientation and the fixed cells.
    auto pos = puzzles::positionFromText(p.text);
    ASSERT_TRUE(pos) << p.name;
    std::vector<std::string> lines;
    for (int k = 0; k < pos->layout.count; ++k) {
      const puzzles::Piece& pc = pos->layout.pieces[k];
      // Each piece becomes four characters, offset from '0': orientation, length, line and key
      // flag.
      lines.push_back({char('0' + pc.horizontal), char('0' + pc.length), char('0' + pc.line), char('0' + pc.key)});
    }
    // Sorting makes the signature independent of the order in which pieces are listed.
    std::sort(lines.begin(), lines.end());
    std::string signature = std::to_string(pos->layout.walls);
    for (const auto& l : lines) signature += ":" + l;
    byLayout[signature].push_back(&p);
  }
  puzzles::MoveCounter counter;
  for (const auto& [signature, group] : byLayout) {
    for (size_t i = 0; i + 1 < group.size(); ++i) {
      auto pos = puzzles::positionFromText(group[i]->text);
      // reachable is given a limit of 5000000; an empty answer stops the test for this group.
      std::vector<puzzles::State> reach = counter.reachable(pos->layout, pos->state, 5000000);
      ASSERT_FALSE(reach.empty()) << group[i]->name;
      std::unordered_set<std::string> texts;
      for (puzzles::State s : reach) texts.insert(pos->layout.text(s));
      // Each pair is compared once: an earlier puzzle's reachable boards against every later
      // puzzle in the group.
      for (size_t k = i + 1; k < group.size(); ++k)
        EXPECT_FALSE(texts.count(group[k]->text)) << group[k]->name << " can be reached from " << group[i]->name;
    }
  }
}

TEST(PuzzleData, DifficultyRisesThroughTheGradedPacks) {
  std::map<int, std::vector<int>> moves;
  for (const Row& r : data().puzzles) moves[r.pack].push_back(r.minmove);
  // Within packs 0 to 3, minimum moves may not fall from one puzzle to the next in puzzle order.
  for (int p = 0; p < 4; ++p) {
    const auto& m = moves[p];
    EXPECT_TRUE(std::is_sorted(m.begin(), m.end())) << "pack " << p;
  }
  // The guided first puzzles of the first pack are short.
  ASSERT_GE(moves[0].size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_LE(moves[0][i], 4) << "pack 0 puzzle " << i;
  // The last puzzle of pack 3 must need at least 40 moves.
  EXPECT_GE(moves[3].back(), 40);
}

}  // namespace
