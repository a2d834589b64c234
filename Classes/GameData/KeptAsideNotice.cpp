#include "Classes/GameData/KeptAsideNotice.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "Classes/GameData/SaveNotices.h"
#include "Classes/GameData/TextFormat.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/Paths.h"
#include "os/services/cloud/CloudContainer.h"

namespace {

// Inside the cloud container's folder (none without a container).
bool inCloudFolder(const std::string& path) {
  const std::string root = os::CloudContainer::root();
  return !root.empty() && os::absolutePath(path).starts_with(os::absolutePath(root) + "/");
}

}  // namespace

std::optional<std::string> keptAsideTextId(const std::string& path) {
  // Only the folders that hold what the player has: nothing anywhere else is a saved game.
  if (!os::isInDocumentsDirectory(path) && !inCloudFolder(path)) return std::nullopt;
  std::string base = os::lastPathComponent(path);
  // A version of a cloud document, ".versions/<document>/<generation>-<writer>": named after its document.
  const std::string folder = os::deletingLastPathComponent(path);
  if (os::lastPathComponent(os::deletingLastPathComponent(folder)) == ".versions") base = os::lastPathComponent(folder);
  std::string_view name = base;
  // Nothing of the player's: the game makes each of them anew.
  for (std::string_view own : {".vardle-data.lock", ".vardle-container.lock", ".cloudwriter", "version.dat",
                               "analytics.log", "crash.log"}) {
    if (name.starts_with(own)) return std::nullopt;
  }
  // A cloud document is named after its file in the data folder.
  if (name.starts_with("vdms_")) name.remove_prefix(5);
  struct Words {
    std::string_view name;  // a file's name, or how its name starts
    const char* textId;
  };
  static constexpr Words kWords[] = {
      {"users.db.waiting", "save_notice_waiting_saves"},  // saves kept for another program's lock
      {"users.db", "save_notice_saved_games"},  // statistics, hints and settings
      {"UserDefaults.plist", "menu_options"},  // language, sound, theme
      {"profiles.scfg", "hints"},              // the hint count and the current puzzle
      {"notification.scfg", "dlg_notification"},
      {"reminders.plist", "dlg_notification"},
      {"retention.scfg", "menu_daily_reward"},
      {"multiplayer", "menu_multiplayer"},  // the match record, its cloud copy and the result still to settle
      {"statistics", "menu_statistics"},
      {"relax", "menu_statistics"},  // the best-move files, and the old ones read once into the statistics
      {"challenge", "menu_statistics"},
      {"daily", "menu_statistics"},
      {"game.sav", "menu_statistics"},
      {"game.cfg", "menu_statistics"},
      {"gameservice.db.waiting", "save_notice_waiting_reports"},  // reports kept for another program's lock
      {"gameservice.db", "save_notice_game_service"},            // achievements and leaderboard scores
  };
  for (const Words& words : kWords) {
    if (name.starts_with(words.name)) return std::string(words.textId);
  }
  return std::nullopt;  // a preview, or any other file the game draws or makes again
}

void oweKeptAsideNoticesBeforeTheMove() {
  os::setOwedBeforeKeptAside([](const std::string& path) { return keptAsideTextId(path).has_value(); });
}

std::optional<std::string> keptAsideWords(const std::string& path,
                                          const std::function<std::string(const std::string&)>& localized) {
  std::optional<std::string> textId = keptAsideTextId(path);
  if (!textId) return std::nullopt;
  const std::string name = os::lastPathComponent(path);
  // The best-moves files of the data folder: "relax00.mvs" to "relax05.mvs", "challenge00.mvs" to "challenge05.mvs"
  // (packs in the order of the puzzle database), "daily00.mvs", and an older version's "relax.mvs" and
  // "challenge.mvs" of every pack of a mode.
  static constexpr const char* kPackNames[] = {"pack_name_beginner", "pack_name_intermediate",
                                               "pack_name_advanced", "pack_name_expert",
                                               "pack_name_original_free", "pack_name_starter_pack"};
  struct Mode {
    std::string_view prefix;
    const char* textId;  // the mode's name
  };
  static constexpr Mode kModes[] = {{"relax", "menu_stat_relax"}, {"challenge", "menu_stat_challenge"}};
  if (os::isInDocumentsDirectory(path)) {
    for (const Mode& mode : kModes) {
      if (!name.starts_with(mode.prefix) || !name.ends_with(".mvs")) continue;
      const std::string_view number =
          std::string_view(name).substr(mode.prefix.size(), name.size() - mode.prefix.size() - 4);
      if (number.empty()) return formatText(localized("save_notice_mode_records"), {localized(mode.textId)});
      if (number.size() == 2 && number[0] == '0' && number[1] >= '0' && number[1] <= '5') {
        return formatText(localized("save_notice_pack_records"),
                          {localized(kPackNames[number[1] - '0']), localized(mode.textId)});
      }
    }
    if (name == "daily00.mvs") return localized("save_notice_daily_records");
  }
  return localized(*textId);
}

KeptPlace keptPlace(const os::KeptAsideFile& file) {
  if (file.keptAs.empty()) {
    if (file.leftInPlace) return KeptPlace::LeftInPlace;
    return inCloudFolder(file.path) ? KeptPlace::CloudNotKept : KeptPlace::NotKept;
  }
  return inCloudFolder(file.keptAs) ? KeptPlace::CloudFolder : KeptPlace::DataFolder;
}

const char* keptAsideNoticeTextId(KeptPlace place, bool repaired) {
  if (repaired) return "save_notice_repaired";
  switch (place) {
    case KeptPlace::DataFolder:
    case KeptPlace::NotKept:
      return "save_notice_reset";
    case KeptPlace::CloudFolder:
    case KeptPlace::CloudNotKept:
      return "save_notice_reset_cloud";
    case KeptPlace::LeftInPlace:
      break;
  }
  return "save_notice_unsaved";
}

bool everyKeptNameTaken(const std::string& path) {
  for (int n = 1; n <= os::kMaxKeptAside; ++n) {
    const std::string name = path + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return false;
  }
  return true;
}

std::string keptAsideNotice(KeptPlace place, bool repaired, const std::vector<std::string>& words,
                            const std::vector<std::string>& paths,
                            const std::function<std::string(const std::string&)>& localized, const char* heading,
                            const std::string& afterWords) {
  std::string message = localized(heading != nullptr ? heading : keptAsideNoticeTextId(place, repaired));
  for (size_t i = 0; i < words.size(); ++i) message += (i == 0 ? "\n\n" : "\n") + words[i];
  if (!afterWords.empty()) message += "\n\n" + afterWords;
  std::string end;
  if (place == KeptPlace::DataFolder) {
    end = localized("save_notice_kept");
  } else if (place == KeptPlace::CloudFolder) {
    end = localized("save_notice_kept_cloud");
  } else {
    // Not kept: why, and what the player can do where the names of the damaged copies are all taken (the folders
    // that hold them named, each once).
    std::vector<std::string> folders;
    bool full = !paths.empty();
    for (const std::string& path : paths) {
      full = full && everyKeptNameTaken(path);
      std::string folder = os::deletingLastPathComponent(path);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    std::string where;
    for (const std::string& folder : folders) where += (where.empty() ? "" : ", ") + folder;
    end = full ? formatText(localized("save_notice_no_room"), {int64_t{os::kMaxKeptAside}, where})
               : localized("save_notice_not_kept");
    // Damaged and left where it is, it is found again at every start: so the player is told.
    if (place == KeptPlace::LeftInPlace) end += "\n" + localized("save_notice_every_start");
  }
  return message + "\n\n" + end;
}

std::vector<std::string> usersStartedAgainWords(const std::vector<std::string>& facts,
                                                const std::function<std::string(const std::string&)>& localized) {
  auto has = [&](const char* fact) { return std::find(facts.begin(), facts.end(), fact) != facts.end(); };
  std::vector<std::string> lines = {localized("menu_statistics")};
  if (!has(save_notices::kNoticeImportedPlace)) lines.push_back(localized("save_notice_word_place"));
  if (!has(save_notices::kNoticeKeptHints)) lines.push_back(localized("hints"));
  lines.push_back(localized("save_notice_word_settings"));
  return lines;
}

std::string usersMissingNotice(const std::vector<std::string>& facts,
                               const std::function<std::string(const std::string&)>& localized) {
  std::string message = localized(save_notices::kNoticeUsersMissing);
  const std::vector<std::string> words = usersStartedAgainWords(facts, localized);
  for (size_t i = 0; i < words.size(); ++i) message += (i == 0 ? "\n\n" : "\n") + words[i];
  for (size_t i = 0; i < facts.size(); ++i) message += (i == 0 ? "\n\n" : "\n") + localized(facts[i]);
  return message;
}
