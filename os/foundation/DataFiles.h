#pragma once
// The files the game keeps in its data folder, each declared by the code that owns it: its name (or the form of its
// names), the folder it lies in and how it is written. The start looks after every declared file alike, before
// anything reads or writes one: the temporaries that a cut-off write left are removed, and a link, a pipe or a
// folder in a file's place is kept aside as damaged (AppGlobals::removeInterruptedWrites and
// keepAsideWhatIsNotAFile). A file the game writes and nobody declared would be left out of both: so every owner
// declares its files in a table of its own (a constant array of DataFile beside the file's name), and the
// application declares every owner's table before the start, one line an owner (Classes/App/DataFileOwners.cpp).
// A write of a file that nobody declared is logged (checkDataFileDeclared).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace os {

enum class DataFileKind {
  WrittenWhole,  // written whole through a temporary and a rename (writeFileAtomically, writeTemporaryFile)
  Appended,      // a log appended to (openForAppending)
  Database,      // an SQLite database, with its journals beside it (DatabaseJournalSuffixes); written whole by a repair
  Lock,          // a lock file, taken with its folder (LockFile), whose taker keeps aside whatever stands in its place
};

// The names SQLite gives a database's journals beside it: "<name>-journal" and the like.
inline constexpr std::string_view kDatabaseJournalSuffixes[] = {"-journal", "-wal", "-shm"};

struct DataFile {
  // The file's name, or the form of its names: one '*' stands for one character or more ("relax*.mvs" is
  // "relax00.mvs", never "relax.mvs", which is declared by a name of its own where it is a file of the game's).
  std::string_view name;
  DataFileKind kind = DataFileKind::WrittenWhole;
  // The folder of the data folder it lies in ("thumbs"); empty for the data folder itself.
  std::string_view folder = {};
  // Its owner looks at what stands in its place, and in its journals', as it opens it at start before anything
  // reads it, and tells the player in its own words (users.db): the start's keep-aside leaves them to it.
  bool checkedAtOpen = false;
};

// Adds the owner's files to those the start looks after (a file declared twice is one). Before the start.
void declareDataFiles(std::span<const DataFile> files);
// Every file declared, in the order declared.
std::vector<DataFile> declaredDataFiles();
// The folders of the declared files: "" (the data folder itself) first, then the others as first declared.
std::vector<std::string> declaredDataFolders();
// The file declared for `name` in `folder`; for a database's journal (`journal` set) the database's. False for
// none: a name nobody declared, a kept-aside file ("<name>.damaged"), anything else.
bool findDataFile(std::string_view folder, std::string_view name, DataFile& file, bool* journal = nullptr);
// Whether `name` is of the form `pattern` (DataFile::name): the pattern itself, or with its one '*' standing for one
// character or more. A second '*' stands for itself.
bool matchesDataFileName(std::string_view pattern, std::string_view name);
// Where a data folder is held and files are declared (the game): logs, once a name, a write into the data folder of
// a file that nobody declared, which the start would not look after. FileIO's writes and appends call it.
void checkDataFileDeclared(const std::string& path);
// Test hook: forgets every declaration.
void forgetDataFiles();

}  // namespace os
