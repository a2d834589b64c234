#include "Classes/GameData/KeptAsideNotice.h"

#include <string_view>

#include "os/foundation/Paths.h"

std::optional<std::string> keptAsideTextId(const std::string& path) {
  const std::string base = os::lastPathComponent(path);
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
      {"relax", "menu_statistics"},  // the old best-move files and saves, read once into the statistics
      {"challenge", "menu_statistics"},
      {"daily", "menu_statistics"},
      {"game.sav", "menu_statistics"},
      {"game.cfg", "menu_statistics"},
      {"gameservice.db", "leaderboard_title"},
  };
  for (const Words& words : kWords) {
    if (name.starts_with(words.name)) return std::string(words.textId);
  }
  return std::string();
}
