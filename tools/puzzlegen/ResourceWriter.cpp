/*
 * Converts a Catalogue of packs and daily puzzles to and from the game's resource files.
 * readCatalogue loads a read-only SQLite "puzzles.db" into a Catalogue and rejects any gap or
 * disorder in puzzle numbering. writeResources builds a fresh database in "puzzles.db.new" inside
 * one transaction and renames it over "puzzles.db" only on success. It then writes one
 * byte-per-puzzle min-move file per pack, one for the daily pack, and two property lists of the
 * ranges from subPacksFor and dailySubPacksFor. Every failure is reported through the bool
 * results, with sqlite messages printed to stderr.
 */
#include "ResourceWriter.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "PuzzleSearch.h"

namespace puzzlegen {

namespace {

// Splits indices 0..count-1 into consecutive ranges of `size`, taking names in order, and the
// range that uses the final name absorbs every remaining puzzle. For count 250, size 100 and
// {"Free","Bonus"}, the result is Free 0-99 and Bonus 100-249. It needs at least one name whenever
// count is positive.
std::vector<SubPackRange> chunks(int count, int size, const std::vector<std::string>& names) {
  std::vector<SubPackRange> out;
  for (int start = 0; start < count; start += size) {
    // True once this range would take the final name, which ends the loop whatever puzzles remain.
    bool last = out.size() + 1 == names.size();
    int end = last ? count - 1 : std::min(count, start + size) - 1;
    out.push_back({names[out.size()], start, end});
    if (last) break;
  }
  return out;
}

// Only &, < and > are escaped, which is enough for text placed inside a <string> element.
std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Writes an outer array with one inner array per pack, in pack order. Each sub-pack becomes a dict
// whose keys are written as end, name, start.
bool writePlist(const std::filesystem::path& path, const std::vector<std::vector<SubPackRange>>& packs) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<array>\n";
  for (const auto& pack : packs) {
    xml += "\t<array>\n";
    for (const SubPackRange& s : pack) {
      xml += "\t\t<dict>\n";
      xml += "\t\t\t<key>end</key>\n\t\t\t<integer>" + std::to_string(s.end) + "</integer>\n";
      xml += "\t\t\t<key>name</key>\n\t\t\t<string>" + xmlEscape(s.name) + "</string>\n";
      xml += "\t\t\t<key>start</key>\n\t\t\t<integer>" + std::to_string(s.start) + "</integer>\n";
      xml += "\t\t</dict>\n";
    }
    xml += "\t</array>\n";
  }
  xml += "</array>\n</plist>\n";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << xml;
  // The stream state covers both a failed open and a failed write.
  return static_cast<bool>(out);
}

// Writes one byte per puzzle, in puzzle order, holding the low 8 bits of minMoves, so values from
// 0 to 255 round-trip exactly.
bool writeBytes(const std::filesystem::path& path, const ShippedPack& pack) {
  std::string bytes;
  for (const ShippedPuzzle& p : pack.puzzles) bytes += static_cast<char>(static_cast<unsigned char>(p.minMoves));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// Runs one or more semicolon-separated statements. On failure it prints sqlite's message, or "?"
// when there is none, together with the SQL.
bool exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s (%s)\n", message ? message : "?", sql);
    sqlite3_free(message);
    return false;
  }
  return true;
}

}  // namespace

std::vector<SubPackRange> subPacksFor(int pack, int count) {
  if (count <= 0) return {};
  // Pack 4 is halved, and Beginner takes the extra puzzle on an odd count: count 7 gives half 4,
  // so Beginner is 0-3 and Intermediate is 4-6. A single puzzle yields only Beginner 0-0.
  if (pack == 4) {
    if (count < 2) return {{"Beginner", 0, count - 1}};
    int half = (count + 1) / 2;
    return {{"Beginner", 0, half - 1}, {"Intermediate", half, count - 1}};
  }
  if (pack == 5) return chunks(count, 100, {"Free", "Bonus"});
  // Every other pack gets Original, then Expansion 1 to 15, in hundreds. Expansion 15 takes
  // everything from index 1500 on.
  std::vector<std::string> names{"Original"};
  for (int i = 1; i <= 15; ++i) names.push_back("Expansion " + std::to_string(i));
  return chunks(count, 100, names);
}

std::vector<SubPackRange> dailySubPacksFor(int count) {
  if (count <= 0) return {};
  return {{"Original", 0, count - 1}};
}

bool readCatalogue(const std::string& dbPath, Catalogue& out) {
  // Resetting first means every failure path leaves an empty catalogue.
  out = Catalogue{};
  if (!std::filesystem::exists(dbPath)) return false;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // A failed open can still allocate a handle, so it is closed here too.
    sqlite3_close(db);
    return false;
  }
  bool ok = true;
  // A prepare failure marks the whole read as failed. Rows are consumed until sqlite3_step stops
  // returning SQLITE_ROW.
  auto query = [&](const char* sql, auto&& row) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      ok = false;
      return;
    }
    while (sqlite3_step(st) == SQLITE_ROW) row(st);
    sqlite3_finalize(st);
  };
  auto text = [](sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    return std::string(t ? reinterpret_cast<const char*>(t) : "");
  };
  // Six fixed slots, so a pack absent from the packs table keeps an empty name. Rows for pack
  // numbers outside 0-5 are ignored.
  out.packs.resize(6);
  query("SELECT pack,name FROM packs ORDER BY pack", [&](sqlite3_stmt* st) {
    int pack = sqlite3_column_int(st, 0);
    if (pack >= 0 && pack < 6) out.packs[pack].name = text(st, 1);
  });
  query("SELECT name FROM daily_packs WHERE pack=0", [&](sqlite3_stmt* st) { out.daily.name = text(st, 0); });
  // ORDER BY delivers puzzles in index order. A gap or duplicate puzzle number, an unknown pack,
  // or a board that fails to parse into solver text fails the read. Regular boards are converted
  // to solver text, while daily boards (143) are kept exactly as stored.
  query("SELECT pack,puzzle,minmove,board FROM puzzles ORDER BY pack,puzzle", [&](sqlite3_stmt* st) {
    int pack = sqlite3_column_int(st, 0);
    int puzzle = sqlite3_column_int(st, 1);
    auto blocks = puzzles::parseBlockList(text(st, 3));
    std::optional<std::string> solver = blocks ? puzzles::solverTextFromBlocks(*blocks) : std::nullopt;
    if (pack < 0 || pack >= 6 || !solver || puzzle != static_cast<int>(out.packs[pack].puzzles.size())) {
      ok = false;
      return;
    }
    out.packs[pack].puzzles.push_back({*solver, sqlite3_column_int(st, 2), 0});
  });
  query("SELECT puzzle,minmove,board,puzzletype FROM daily_puzzles WHERE pack=0 ORDER BY puzzle",
        [&](sqlite3_stmt* st) {
          if (sqlite3_column_int(st, 0) != static_cast<int>(out.daily.puzzles.size())) {
            ok = false;
            return;
          }
          out.daily.puzzles.push_back({text(st, 2), sqlite3_column_int(st, 1), sqlite3_column_int(st, 3)});
        });
  sqlite3_close(db);
  if (!ok) out = Catalogue{};
  return ok;
}

bool writeResources(const std::string& dir, const Catalogue& catalogue) {
  namespace fs = std::filesystem;
  const fs::path folder(dir);
  const fs::path finalDb = folder / "puzzles.db";
  const fs::path tempDb = folder / "puzzles.db.new";
  // Clears a leftover temp file, so the CREATE TABLE statements start from an empty database.
  fs::remove(tempDb);

  sqlite3* db = nullptr;
  if (sqlite3_open(tempDb.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "cannot create %s\n", tempDb.c_str());
    sqlite3_close(db);
    return false;
  }
  // The schema and BEGIN run as one batch, so every insert below belongs to a single transaction.
  bool ok = exec(db,
                 "CREATE TABLE packs (pack INTEGER PRIMARY KEY, name TEXT NOT NULL, puzzles INTEGER NOT NULL);"
                 "CREATE TABLE daily_packs (pack INTEGER PRIMARY KEY, name TEXT NOT NULL, puzzles INTEGER NOT NULL);"
                 "CREATE TABLE puzzles (pack INTEGER NOT NULL, puzzle INTEGER NOT NULL, minmove INTEGER NOT NULL,"
                 " board TEXT NOT NULL, PRIMARY KEY (pack, puzzle));"
                 "CREATE TABLE daily_puzzles (pack INTEGER NOT NULL, puzzle INTEGER NOT NULL,"
                 " minmove INTEGER NOT NULL, board TEXT NOT NULL, puzzletype INTEGER NOT NULL,"
                 " PRIMARY KEY (pack, puzzle));"
                 "BEGIN;");
  auto insert = [&](const char* sql, auto&& bind) {
    sqlite3_stmt* st = nullptr;
    // Once ok is false, no later statement is prepared, so the first failure stops all further
    // inserts.
    if (!ok || sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      ok = false;
      return;
    }
    bind(st);
    if (sqlite3_step(st) != SQLITE_DONE) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
      ok = false;
    }
    sqlite3_finalize(st);
  };
  auto bindText = [](sqlite3_stmt* st, int i, const std::string& s) {
    // SQLITE_TRANSIENT makes sqlite copy the bytes, so temporaries such as the converted board can
    // be bound.
    sqlite3_bind_text(st, i, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  };
  for (size_t p = 0; p < catalogue.packs.size(); ++p) {
    const ShippedPack& pack = catalogue.packs[p];
    insert("INSERT INTO packs (pack,name,puzzles) VALUES (?,?,?)", [&](sqlite3_stmt* st) {
      sqlite3_bind_int(st, 1, static_cast<int>(p));
      bindText(st, 2, pack.name);
      sqlite3_bind_int(st, 3, static_cast<int>(pack.puzzles.size()));
    });
    for (size_t i = 0; i < pack.puzzles.size(); ++i) {
      insert("INSERT INTO puzzles (pack,puzzle,minmove,board) VALUES (?,?,?,?)", [&](sqlite3_stmt* st) {
        sqlite3_bind_int(st, 1, static_cast<int>(p));
        sqlite3_bind_int(st, 2, static_cast<int>(i));
        sqlite3_bind_int(st, 3, pack.puzzles[i].minMoves);
        // Regular boards go back to block-list form, mirroring readCatalogue, while daily text is
        // stored unchanged.
        bindText(st, 4, puzzles::blockListFromSolverText(pack.puzzles[i].text));
      });
    }
  }
  insert("INSERT INTO daily_packs (pack,name,puzzles) VALUES (0,?,?)", [&](sqlite3_stmt* st) {
    bindText(st, 1, catalogue.daily.name);
    sqlite3_bind_int(st, 2, static_cast<int>(catalogue.daily.puzzles.size()));
  });
  for (size_t i = 0; i < catalogue.daily.puzzles.size(); ++i) {
    const ShippedPuzzle& d = catalogue.daily.puzzles[i];
    insert("INSERT INTO daily_puzzles (pack,puzzle,minmove,board,puzzletype) VALUES (0,?,?,?,?)",
           [&](sqlite3_stmt* st) {
             sqlite3_bind_int(st, 1, static_cast<int>(i));
             sqlite3_bind_int(st, 2, d.minMoves);
             bindText(st, 3, d.text);
             sqlite3_bind_int(st, 4, d.type);
           });
  }
  // VACUUM runs only after a successful COMMIT and compacts the new file.
  ok = ok && exec(db, "COMMIT;") && exec(db, "VACUUM;");
  sqlite3_close(db);
  if (!ok) {
    // On failure the existing puzzles.db is left untouched.
    fs::remove(tempDb);
    return false;
  }
  fs::rename(tempDb, finalDb);

  char name[64];
  for (size_t p = 0; p < catalogue.packs.size(); ++p) {
    // Files are named with a three-digit pack index, for example minmoves003.dat for pack 3.
    std::snprintf(name, sizeof name, "minmoves%03d.dat", static_cast<int>(p));
    // `ok &&` short-circuits, so after the first failed file no further files are written.
    ok = ok && writeBytes(folder / name, catalogue.packs[p]);
  }
  ok = ok && writeBytes(folder / "daily-minmoves000.dat", catalogue.daily);

  std::vector<std::vector<SubPackRange>> lists;
  // One range list per pack, at the index of its pack number, matching the outer array order of
  // subpacks.plist.
  for (size_t p = 0; p < catalogue.packs.size(); ++p)
    lists.push_back(subPacksFor(static_cast<int>(p), static_cast<int>(catalogue.packs[p].puzzles.size())));
  ok = ok && writePlist(folder / "subpacks.plist", lists);
  ok = ok && writePlist(folder / "daily-subpacks.plist",
                        {dailySubPacksFor(static_cast<int>(catalogue.daily.puzzles.size()))});
  return ok;
}

}  // namespace puzzlegen
