#include "Classes/GameData/KeptAsideNotice.h"

#include <string_view>

#include "os/foundation/Paths.h"
#include "os/services/CloudContainer.h"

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
      {"users.db", ""},  // the notice's text itself: "Your saved games were damaged ..."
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
      {"gameservice.db", "leaderboard_title"},
  };
  for (const Words& words : kWords) {
    if (name.starts_with(words.name)) return std::string(words.textId);
  }
  return std::nullopt;  // a preview, or any other file the game draws or makes again
}

KeptPlace keptPlace(const os::KeptAsideFile& file) {
  if (file.keptAs.empty()) return file.leftInPlace ? KeptPlace::LeftInPlace : KeptPlace::NotKept;
  return inCloudFolder(file.keptAs) ? KeptPlace::CloudFolder : KeptPlace::DataFolder;
}

const char* keptAsideNoticeTextId(KeptPlace place) {
  switch (place) {
    case KeptPlace::DataFolder:
      return "save_notice_reset";
    case KeptPlace::CloudFolder:
      return "save_notice_reset_cloud";
    case KeptPlace::LeftInPlace:
      return "save_notice_unsaved";
    case KeptPlace::NotKept:
      break;
  }
  return "save_notice_reset_lost";
}
