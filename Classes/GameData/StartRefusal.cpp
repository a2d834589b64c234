#include "Classes/GameData/StartRefusal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/LanguageBundle.h"
#include "Classes/GameData/TextFormat.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/DataFolder.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/UserDefaults.h"

namespace start_refusal {

namespace {

// The saved games in use by another program; or not to be opened now, for a reason the player may look into.
constexpr const char* kInUse = "save_notice_in_use";
constexpr const char* kCannotOpen = "save_notice_cannot_open";

// What the system answers now to an open of the file, read only (no change, no wait on a pipe): errno, or 0.
int openError(const std::string& path) {
  os::FolderEntry entry(path, os::FolderEntry::Use::Read);
  if (!entry.reachable()) return errno != 0 ? errno : ENOENT;
  const int fd = ::openat(entry.folder(), entry.name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool outOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

}  // namespace

std::optional<Refusal> folderLost() {
  if (os::dataFolderStillHeld()) return std::nullopt;
  return Refusal{kInUse,
                 "users.db is not opened: the data folder's lock was lost since the start took it (the folder moved, "
                 "replaced or removed, or its lock file removed or replaced)"};
}

Refusal usersDatabaseRefused(const std::string& path, const std::string& sqliteText) {
  if (std::optional<Refusal> lost = folderLost()) return *lost;
  const int error = openError(path);
  std::string cause = "users.db cannot be opened (" + sqliteText;
  if (error != 0) cause += std::string(": ") + std::strerror(error);
  cause += ")";
  // A file another process holds in a way the system enforces.
  const bool held = error == EBUSY || error == ETXTBSY || error == EAGAIN;
  return {held ? kInUse : kCannotOpen, cause};
}

std::optional<Refusal> openBundleDatabase(const std::string& path, int flags, sqlite3** db) {
  // An empty path would open a private temporary database: a missing resource fails like a missing file.
  if (!path.empty() && sqlite3_open_v2(path.c_str(), db, flags, nullptr) == SQLITE_OK) return std::nullopt;
  const std::string text = path.empty() ? "unable to open database file" : sql::message(*db);
  const int error = path.empty() ? ENOENT : *db ? sqlite3_system_errno(*db) : ENOMEM;
  sqlite3_close(*db);
  *db = nullptr;
  if (!outOfResources(error)) {
    os::assertionFailed(os::format("Failed to open levels database with message '%s'.", text.c_str()), __FILE__,
                        __LINE__);
    return std::nullopt;
  }
  return Refusal{kCannotOpen, "the game's " + os::lastPathComponent(path) + " cannot be opened (" + text + ": " +
                                  std::strerror(error) + ")"};
}

std::optional<int32_t> languageOfLocale(const std::string& locale) {
  // language[_territory][.codeset][@modifier], or a tag with "-" in place of "_".
  const std::string name = locale.substr(0, locale.find_first_of(".@"));
  const size_t split = name.find_first_of("_-");
  std::string language = name.substr(0, split);
  std::string rest = split == std::string::npos ? "" : name.substr(split + 1);
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  language = lower(language);
  rest = lower(rest);
  if (language == "zh") {
    const bool traditional = rest == "tw" || rest == "hk" || rest == "mo" || rest.starts_with("hant");
    return traditional ? 3 : 2;
  }
  static constexpr std::pair<std::string_view, int32_t> kCodes[] = {
      {"en", 0}, {"fr", 4},  {"it", 5},  {"de", 6},  {"es", 7},  {"ru", 8},  {"ko", 9},  {"ja", 10},
      {"fil", 11}, {"tl", 11}, {"ms", 12}, {"th", 13}, {"pt", 15}, {"tr", 17}, {"id", 18}, {"in", 18}};
  for (const auto& [prefix, code] : kCodes) {
    if (language == prefix) return code;
  }
  return std::nullopt;
}

std::optional<int32_t> systemLanguage() {
  std::string locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && value[0]) {
      locale = value;
      break;
    }
  }
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return std::nullopt;
  if (const char* list = std::getenv("LANGUAGE"); list && list[0]) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      if (std::optional<int32_t> code = languageOfLocale(std::string(rest.substr(0, colon)))) return code;
      rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    }
  }
  return languageOfLocale(locale);
}

int32_t languageBeforeTheStart(const std::string& dataFolder) {
  const std::string path = os::appendingPathComponent(dataFolder, os::UserDefaults::kFileName);
  // Only a regular file is read: a pipe in its place would be waited on, a link would lead out of the folder.
  if (!dataFolder.empty() && os::fileExists(path) && os::notAFile(path).empty()) {
    const os::Value defaults = os::propertyListFromFile(path, os::UserDefaults::kMaxFileBytes);
    const os::Value kept = defaults.isDictionary() ? defaults[AppGlobals::kLanguageDefaultsKey] : os::Value();
    if (kept.isInteger() && !kept.isUnsignedBeyondInt64() && ranges::isLanguageCode(kept.integerValue())) {
      return static_cast<int32_t>(kept.integerValue());
    }
  }
  return systemLanguage().value_or(0);
}

namespace {

// The byte offsets at which the characters of a text start (a byte that is no part of a whole UTF-8 character is one
// of its own).
std::vector<size_t> characterStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size();) {
    starts.push_back(at);
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t taken = 1;
    auto continues = [&](size_t i) { return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    while (taken < length && continues(at + taken)) ++taken;
    at += taken;
  }
  return starts;
}

// The path with no more than `keep` of its characters, those of its start and its end, "…" between them.
std::string shortenedInTheMiddle(const std::string& path, size_t keep) {
  const std::vector<size_t> starts = characterStarts(path);
  if (starts.size() <= keep) return path;
  const size_t head = (keep + 1) / 2, tail = keep / 2;
  return path.substr(0, starts[head]) + "\u2026" + (tail == 0 ? "" : path.substr(starts[starts.size() - tail]));
}

// What the player is told of the refusal, its message the text that takes the folders' paths.
struct Wording {
  Told told;
  std::string format;
  std::vector<std::string> folders;
};

Wording wordingOf(const os::FolderRefusal& refusal) {
  using Kind = os::FolderRefusal::Kind;
  if (refusal.kind == Kind::NotBundle) {
    return {{"", "", "OK", "en"},
            "The game cannot start: %@ does not hold the game's files, or holds only some of them. Nothing was "
            "changed.",
            {refusal.folder}};
  }
  const std::string language = AppGlobals::languageBundleName(languageBeforeTheStart(os::documentsDirectoryPath()));
  os::Ref<LanguageBundle> bundle;
  bundle.adopt(LanguageBundle::newBundleWithName(language));
  os::Ref<LanguageBundle> english;
  auto text = [&](const std::string& id) {
    if (const std::string* found = bundle ? bundle->lookup(id) : nullptr; found && !found->empty()) return *found;
    if (!english) english.adopt(LanguageBundle::newBundleWithName("en"));
    if (const std::string* found = english ? english->lookup(id) : nullptr; found && !found->empty()) return *found;
    return id;
  };
  Wording wording{{text("save_notice_title"), "", text("dlg_ok"), bundle ? language : "en"}, "", {refusal.folder}};
  switch (refusal.kind) {
    case Kind::DataFolderInUse:
      wording.format = text("start_notice_in_use");
      break;
    case Kind::DataFolderUnusable:
      wording.format = text("start_notice_no_lock");
      break;
    default:
      wording.format = text("start_notice_folders_overlap");
      wording.folders.push_back(refusal.other);
      break;
  }
  return wording;
}

}  // namespace

Told toldOfRefusal(const os::FolderRefusal& refusal, const std::function<bool(const Told&)>& whole) {
  const Wording wording = wordingOf(refusal);
  // Told with each path at most `keep` characters long (whole with none given).
  auto tell = [&](std::optional<size_t> keep) {
    std::vector<TextFormatArgument> paths;
    for (const std::string& folder : wording.folders) {
      paths.emplace_back(keep ? shortenedInTheMiddle(folder, *keep) : folder);
    }
    Told told = wording.told;
    told.message = formatText(wording.format, paths);
    return told;
  };
  Told told = tell(std::nullopt);
  if (!whole || whole(told)) return told;
  // The most characters of the paths that leave the message whole; none at all where even that is too long.
  size_t fits = 0, cut = 0;
  for (const std::string& folder : wording.folders) cut = std::max(cut, characterStarts(folder).size());
  while (fits + 1 < cut) {
    const size_t keep = fits + (cut - fits) / 2;
    if (whole(tell(keep))) {
      fits = keep;
    } else {
      cut = keep;
    }
  }
  return tell(fits);
}

}  // namespace start_refusal
