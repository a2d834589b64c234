#include "os/foundation/OwedNotices.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>

#include "os/foundation/DataFiles.h"
#include "os/foundation/DataFolder.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/WorkQueue.h"

namespace os {

namespace {

// A ledger holds a few lines at most: one per repaired file not yet told.
constexpr size_t kMaxLedgerBytes = 64 * 1024;

// What a line of the ledger owes: a repair's notice (its first form, five fields: the repaired file's device and
// inode, what it left out, the file's name and its original's kept name), a damaged file's kept aside ("kept", the
// file's name and its kept name), or a notice told in words of its own ("notice" and its text id).
enum class Owing { Repair, Kept, Text };

struct Entry {
  Owing owing = Owing::Repair;
  FileIdentity repaired;
  LeftOut leftOut = LeftOut::Nothing;
  std::string name;  // the repaired or damaged file's name in the ledger's folder; the text id of a Text
  std::string kept;  // its original's kept name there
};

constexpr const char* kKeptTag = "kept";
constexpr const char* kTextTag = "notice";

std::mutex gLedgerMutex;
// The folders whose ledger may hold entries: no other is read or written.
std::set<std::string>& ledgerFolders() {
  static auto* folders = new std::set<std::string>();  // never destroyed: a thread may repair at exit
  return *folders;
}

// Where the ledgers of notices told are written: never destroyed, as a task may still run at exit.
WorkQueue& toldQueue() {
  static auto* queue = new WorkQueue("vardle.notices-told", 1);
  return *queue;
}

std::string ledgerPath(const std::string& folder) { return folder + "/" + kOwedNoticesName; }

// A name the ledger may hold: one entry of its own folder.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\t\n") == std::string::npos;
}

// A text id as the ledger holds one: 1 to 64 of a-z, 0-9 and "_".
bool isOwedTextId(const std::string& id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The data folder, absolute: the one held, else the documents folder.
std::string dataFolderRoot() {
  std::string held;
  return heldDataFolder(held) >= 0 ? absolutePath(held) : absolutePath(documentsDirectory());
}

// Whether `name`, in the ledger's folder, is a file the game repairs: a database its owner declared (DataFiles.h), the
// one kind of file a repair puts in place. Any other name (a best-moves file beside a copy of it named as a kept one)
// was never repaired, and no notice is owed for it.
bool repairedByTheGame(const std::string& folder, const std::string& name) {
  const std::string root = dataFolderRoot();
  const std::string absolute = absolutePath(folder);
  std::string within;  // the ledger's folder within the data folder
  if (absolute != root) {
    if (!absolute.starts_with(root + "/")) return false;
    within = absolute.substr(root.size() + 1);
  }
  DataFile file;
  bool journal = false;
  return findDataFile(within, name, file, &journal) && !journal && file.kind == DataFileKind::Database;
}

// The ledger's entries; a line that is not one, or one for a file the game does not repair, is passed over (logged).
std::vector<Entry> readLedger(const std::string& folder) {
  std::string text;
  std::vector<Entry> entries;
  ReadStatus status = readFile(ledgerPath(folder), text, kMaxLedgerBytes);
  if (status == ReadStatus::Missing) return entries;
  if (status != ReadStatus::Read) {
    log("%s cannot be read: the notices it held are not told", ledgerPath(folder).c_str());
    return entries;
  }
  std::istringstream lines(text);
  std::string line;
  size_t refused = 0, notRepaired = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    Entry entry;
    if (fields[0] == kKeptTag || fields[0] == kTextTag) {
      const bool kept = fields[0] == kKeptTag;
      if (entries.size() >= kMaxKeptAsideRecords ||
          (kept ? fields.size() != 3 || !plainName(fields[1]) || !plainName(fields[2]) ||
                      !fields[2].starts_with(fields[1] + ".damaged")
                : fields.size() != 2 || !isOwedTextId(fields[1]))) {
        ++refused;
        continue;
      }
      entry.owing = kept ? Owing::Kept : Owing::Text;
      entry.name = fields[1];
      if (kept) entry.kept = fields[2];
      entries.push_back(std::move(entry));
      continue;
    }
    auto number = [](const std::string& field, uint64_t& out) {
      if (field.empty() || field.size() > 20 || !std::all_of(field.begin(), field.end(), ::isdigit)) return false;
      out = std::strtoull(field.c_str(), nullptr, 10);
      return true;
    };
    uint64_t leftOut = 0;
    if (fields.size() != 5 || !number(fields[0], entry.repaired.device) || !number(fields[1], entry.repaired.inode) ||
        !number(fields[2], leftOut) || leftOut > static_cast<uint64_t>(LeftOut::MissingRows) || !plainName(fields[3]) ||
        !plainName(fields[4]) || !fields[4].starts_with(fields[3] + ".damaged") ||
        entries.size() >= kMaxKeptAsideRecords) {
      ++refused;
      continue;
    }
    if (!repairedByTheGame(folder, fields[3])) {
      ++notRepaired;
      continue;
    }
    entry.leftOut = static_cast<LeftOut>(leftOut);
    entry.name = fields[3];
    entry.kept = fields[4];
    entries.push_back(std::move(entry));
  }
  if (refused > 0) log("%s: %zu lines that are no notice owed passed over", ledgerPath(folder).c_str(), refused);
  if (notRepaired > 0) {
    log("%s: %zu notices for files the game never repairs passed over", ledgerPath(folder).c_str(), notRepaired);
  }
  return entries;
}

// Writes the ledger whole, or removes it when it holds nothing.
bool writeLedger(const std::string& folder, const std::vector<Entry>& entries) {
  // Something else in its place (a pipe, a link) is neither written over nor removed: the start keeps it aside as
  // damaged, and owes again what it could not record meanwhile.
  if (const std::string kind = notAFile(ledgerPath(folder)); !kind.empty()) {
    log("%s is %s, not a file: not written", ledgerPath(folder).c_str(), kind.c_str());
    return false;
  }
  if (entries.empty()) {
    removeFile(ledgerPath(folder));
    ledgerFolders().erase(folder);
    return !fileExists(ledgerPath(folder));
  }
  std::string text;
  for (const Entry& entry : entries) {
    switch (entry.owing) {
      case Owing::Repair:
        text += std::to_string(entry.repaired.device) + "\t" + std::to_string(entry.repaired.inode) + "\t" +
                std::to_string(static_cast<int>(entry.leftOut)) + "\t" + entry.name + "\t" + entry.kept + "\n";
        break;
      case Owing::Kept:
        text += std::string(kKeptTag) + "\t" + entry.name + "\t" + entry.kept + "\n";
        break;
      case Owing::Text:
        text += std::string(kTextTag) + "\t" + entry.name + "\n";
        break;
    }
  }
  ledgerFolders().insert(folder);
  return writeFileAtomically(ledgerPath(folder), std::string_view(text));
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  FolderEntry entry(path, FolderEntry::Use::Read);
  struct stat st {};
  if (!entry.reachable() || ::fstatat(entry.folder(), entry.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool oweRepairNotice(const std::string& path, const std::string& keptAs, FileIdentity repaired, LeftOut leftOut) {
  const std::string folder = deletingLastPathComponent(path);
  Entry entry{Owing::Repair, repaired, leftOut, lastPathComponent(path), lastPathComponent(keptAs)};
  std::lock_guard<std::mutex> lock(gLedgerMutex);
  if (deletingLastPathComponent(keptAs) != folder || !plainName(entry.name) || !plainName(entry.kept)) return false;
  std::vector<Entry> entries = readLedger(folder);
  std::erase_if(entries, [&](const Entry& e) { return e.kept == entry.kept; });
  entries.push_back(entry);
  if (entries.size() > kMaxKeptAsideRecords) entries.erase(entries.begin());
  if (writeLedger(folder, entries)) return true;
  log("The notice owed for %s cannot be recorded: a kill before it is told would leave it untold", path.c_str());
  return false;
}

void withdrawOwedNotice(const std::string& keptAs) {
  const std::string folder = deletingLastPathComponent(keptAs);
  std::lock_guard<std::mutex> lock(gLedgerMutex);
  std::vector<Entry> entries = readLedger(folder);
  const size_t before = entries.size();
  std::erase_if(entries, [&](const Entry& e) { return e.owing != Owing::Text && e.kept == lastPathComponent(keptAs); });
  if (entries.size() != before) writeLedger(folder, entries);
}

std::vector<std::string> recallOwedNotices(const std::string& folder) {
  std::vector<std::string> texts;
  if (folder.empty()) return texts;
  removeTemporaryLeftovers(folder, [](const std::string& name) { return name == kOwedNoticesName; });
  std::vector<KeptAsideFile> recorded = keptAsideFiles();
  std::vector<Entry> owed;
  {
    std::lock_guard<std::mutex> lock(gLedgerMutex);
    std::vector<Entry> entries = readLedger(folder);
    if (entries.empty()) {
      if (fileExists(ledgerPath(folder))) writeLedger(folder, {});
      return texts;
    }
    for (Entry& entry : entries) {
      if (entry.owing == Owing::Text) {
        if (std::find(texts.begin(), texts.end(), entry.name) != texts.end()) continue;  // one of a kind
        texts.push_back(entry.name);
        owed.push_back(std::move(entry));
      } else if (entry.owing == Owing::Kept ? isRegularFile(folder + "/" + entry.kept)
                 // Made: the repaired file is in the place of the original, which is kept.
                 : fileIdentity(folder + "/" + entry.name) == std::optional<FileIdentity>(entry.repaired) &&
                       isRegularFile(folder + "/" + entry.kept)) {
        owed.push_back(std::move(entry));
      } else if (entry.owing == Owing::Kept) {
        log("%s, kept aside as damaged and recorded in %s, is no longer there: nothing to tell", entry.kept.c_str(),
            kOwedNoticesName);
      } else {
        log("The repair of %s recorded in %s never took place: nothing to tell", entry.name.c_str(),
            kOwedNoticesName);
      }
    }
    if (owed.size() != entries.size()) writeLedger(folder, owed);
    if (!owed.empty()) ledgerFolders().insert(folder);
  }
  for (const Entry& entry : owed) {
    if (entry.owing == Owing::Text) continue;
    const std::string kept = folder + "/" + entry.kept;
    bool known =
        std::any_of(recorded.begin(), recorded.end(), [&](const KeptAsideFile& f) { return f.keptAs == kept; });
    if (known) continue;
    if (entry.owing == Owing::Kept) {
      log("%s was kept aside as damaged as %s, and the player not yet told: told now", entry.name.c_str(),
          entry.kept.c_str());
      recordKeptAside(folder + "/" + entry.name, kept);
      continue;
    }
    log("%s was repaired, its original kept as %s, and the player not yet told: told now", entry.name.c_str(),
        entry.kept.c_str());
    recordKeptAside(folder + "/" + entry.name, kept);
    markKeptAsideRepaired(kept, entry.leftOut);
  }
  for (const std::string& text : texts) log("The notice %s was not yet told: told now", text.c_str());
  return texts;
}

void forgetToldNotices(const std::vector<KeptAsideFile>& told) {
  std::lock_guard<std::mutex> lock(gLedgerMutex);
  if (ledgerFolders().empty()) return;
  for (const std::string& folder : std::set<std::string>(ledgerFolders())) {
    std::vector<Entry> entries = readLedger(folder);
    const size_t before = entries.size();
    std::erase_if(entries, [&](const Entry& e) {
      return std::any_of(told.begin(), told.end(),
                         [&](const KeptAsideFile& f) { return f.keptAs == folder + "/" + e.kept; });
    });
    if (entries.size() != before || entries.empty()) writeLedger(folder, entries);
  }
}

namespace {

// Whether the notice of the damaged file at `path`, kept as `keptAs`, is one the ledger of the data folder holds.
bool ownedByTheLedger(const std::string& path, const std::string& keptAs) {
  const std::string folder = deletingLastPathComponent(path);
  const std::string name = lastPathComponent(path), kept = lastPathComponent(keptAs);
  return deletingLastPathComponent(keptAs) == folder && plainName(name) && plainName(kept) &&
         kept.starts_with(name + ".damaged") && absolutePath(folder) == dataFolderRoot();
}

std::mutex gPlayersMutex;
std::function<bool(const std::string&)>& playersFiles() {
  static auto* players = new std::function<bool(const std::string&)>();  // never destroyed: read at exit
  return *players;
}

}  // namespace

bool oweKeptNotice(const std::string& path, const std::string& keptAs) {
  if (!ownedByTheLedger(path, keptAs)) return false;
  const std::string folder = deletingLastPathComponent(path);
  Entry entry{Owing::Kept, {}, LeftOut::Nothing, lastPathComponent(path), lastPathComponent(keptAs)};
  std::lock_guard<std::mutex> lock(gLedgerMutex);
  std::vector<Entry> entries = readLedger(folder);
  // Owed already (before the move, or a repair's, whose kept copy is recorded before it is marked repaired): as it is.
  if (std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.kept == entry.kept; })) return true;
  entries.push_back(std::move(entry));
  if (entries.size() > kMaxKeptAsideRecords) entries.erase(entries.begin());
  if (writeLedger(folder, entries)) return true;
  log("The notice owed for %s, kept aside, cannot be recorded: a kill before it is told would leave it untold",
      path.c_str());
  return false;
}

void setOwedBeforeKeptAside(std::function<bool(const std::string& path)> players) {
  std::lock_guard<std::mutex> lock(gPlayersMutex);
  playersFiles() = std::move(players);
}

bool oweBeforeKeepingAside(const std::string& path, const std::string& keptAs) {
  if (!ownedByTheLedger(path, keptAs)) return false;
  std::function<bool(const std::string&)> players;
  {
    std::lock_guard<std::mutex> lock(gPlayersMutex);
    players = playersFiles();
  }
  return players && players(path) && oweKeptNotice(path, keptAs);
}

bool oweTextNotice(const std::string& folder, const std::string& textId) {
  if (folder.empty() || !isOwedTextId(textId)) return false;
  std::lock_guard<std::mutex> lock(gLedgerMutex);
  std::vector<Entry> entries = readLedger(folder);
  auto same = [&](const Entry& e) { return e.owing == Owing::Text && e.name == textId; };
  if (std::any_of(entries.begin(), entries.end(), same)) return true;
  entries.push_back(Entry{Owing::Text, {}, LeftOut::Nothing, textId, ""});
  if (entries.size() > kMaxKeptAsideRecords) entries.erase(entries.begin());
  if (writeLedger(folder, entries)) return true;
  log("The notice %s cannot be recorded as owed: a kill before it is told would leave it untold", textId.c_str());
  return false;
}

void retellOwedNotice(const std::string& folder, const std::string& told, const std::string& instead) {
  if (folder.empty() || !isOwedTextId(instead)) return;
  std::lock_guard<std::mutex> lock(gLedgerMutex);
  std::vector<Entry> entries = readLedger(folder);
  bool changed = false;
  for (Entry& entry : entries) {
    if (entry.owing != Owing::Text || entry.name != told) continue;
    entry.name = instead;
    changed = true;
  }
  if (!changed) return;
  // One of a kind: an earlier start's `instead` may be owed too.
  std::vector<Entry> once;
  for (Entry& entry : entries) {
    if (entry.owing == Owing::Text && std::any_of(once.begin(), once.end(), [&](const Entry& e) {
          return e.owing == Owing::Text && e.name == entry.name;
        })) {
      continue;
    }
    once.push_back(std::move(entry));
  }
  writeLedger(folder, once);
}

void forgetToldTextNotice(const std::string& textId) {
  std::lock_guard<std::mutex> lock(gLedgerMutex);
  for (const std::string& folder : std::set<std::string>(ledgerFolders())) {
    std::vector<Entry> entries = readLedger(folder);
    const size_t before = entries.size();
    std::erase_if(entries, [&](const Entry& e) { return e.owing == Owing::Text && e.name == textId; });
    if (entries.size() != before || entries.empty()) writeLedger(folder, entries);
  }
}

void forgetToldTextNoticeSoon(std::string textId) {
  toldQueue().post([textId = std::move(textId)] { forgetToldTextNotice(textId); });
}

void forgetToldNoticesSoon(std::vector<KeptAsideFile> told) {
  if (told.empty()) return;
  toldQueue().post([told = std::move(told)] { forgetToldNotices(told); });
}

void finishForgettingToldNotices() { toldQueue().waitUntilIdle(); }

}  // namespace os
