// Builds the template user database: usersdb <users.sql> <users.db>. An existing output is replaced.

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: usersdb <users.sql> <users.db>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "usersdb: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string output = argv[2];
  std::string temporary = output + ".tmp";
  // Deletes any temporary left by an earlier failed run, so sqlite3_open starts a new, empty
  // database rather than reopening old contents.
  std::remove(temporary.c_str());
  sqlite3* db = nullptr;
  // The handle is closed on this path too, after sqlite3_errmsg has read the reason from it.
  if (sqlite3_open(temporary.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "usersdb: cannot create %s: %s\n", temporary.c_str(), sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  char* error = nullptr;
  // The whole script runs as one transaction; if any statement fails, the temporary file is
  // removed below and the output is never touched.
  std::string script = "BEGIN;\n" + text.str() + "\nCOMMIT;\n";
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "usersdb: %s: %s\n", argv[1], error ? error : "failed");
    sqlite3_free(error);
    sqlite3_close(db);
    std::remove(temporary.c_str());
    return 1;
  }
  sqlite3_close(db);
  // The database is closed before the rename, and the output path changes only at this step, so a
  // failed build leaves no partial output.
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "usersdb: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
