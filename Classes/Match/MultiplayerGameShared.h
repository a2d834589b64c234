#pragma once
// What the three sources of the match scene share (MultiplayerGame.cpp: building it, setting up and starting the
// match, its clock; MultiplayerGameFlow.cpp: play, the buttons, the end and the records that go between the two
// games; MultiplayerGameScreen.cpp: the waiting panel, the messages, the puzzle table and the miniature board).

#include <string>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Match/MatchRules.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Widgets/DeviceClass.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/graphics/CCSprite.h"
#include "os/foundation/Value.h"

namespace multiplayer_game {

inline constexpr const char* kFont = "Helvetica-Bold";

inline AppGlobals* globals() { return AppGlobals::sharedAppGlobals(); }
inline std::string localized(const std::string& id) { return globals() ? globals()->getLocalizeString(id) : id; }
inline void playSound(const char* name) {
  if (globals()) globals()->playSound(name);
}
inline CCSprite* sprite(const std::string& name) {
  return SpriteManager::sharedSpriteManager()->getSpriteFromName(name);
}

inline void logEvent(const char* name, const char* event) {
  os::Value parameters = os::Value::dictionary({{"Event", os::Value(event)}});
  AnalyticsManager::sharedAnalyticsManager()->logAnalyticsEvent(name, parameters);
}

inline const match_rules::GamePuzzleCatalog& catalog() {
  static const match_rules::GamePuzzleCatalog games;
  return games;
}

inline bool pad() { return deviceClass() == DeviceClass::Tablet; }

// Where the own and the opponent's photo, marker and move count stand, across the screen.
inline double ownColumn() { return byDevice<double>(137, 55.25, 42.5, 42.5); }
inline double friendColumn() { return byDevice<double>(548, 221, 170, 170); }

}  // namespace multiplayer_game
