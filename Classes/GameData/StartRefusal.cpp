#include "Classes/GameData/StartRefusal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

Told toldOfRefusal(const os::FolderRefusal& refusal) {
  using Kind = os::FolderRefusal::Kind;
  if (refusal.kind == Kind::NotBundle) {
    return {"",
            "The game cannot start: " + refusal.folder +
                " does not hold the game's files, or holds only some of them. Nothing was changed.",
            "OK", "en"};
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
  std::string message;
  switch (refusal.kind) {
    case Kind::DataFolderInUse:
      message = formatText(text("start_notice_in_use"), {refusal.folder});
      break;
    case Kind::DataFolderUnusable:
      message = formatText(text("start_notice_no_lock"), {refusal.folder});
      break;
    default:
      message = formatText(text("start_notice_folders_overlap"), {refusal.folder, refusal.other});
      break;
  }
  return {text("save_notice_title"), message, text("dlg_ok"), bundle ? language : "en"};
}

}  // namespace start_refusal
