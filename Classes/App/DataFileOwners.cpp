/*
 * Registers each owner's table of data-folder files through os::declareDataFiles, one call per
 * table. The platform layer's tables come first (the data folder, owed notices, user defaults,
 * cloud container and game service), then the game's own managers, with the relay records last.
 * Each table is a constant, so the calls keep no state between them and the order only sets the
 * order of declaration.
 */
#include "Classes/App/DataFileOwners.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Puzzle/PuzzleThumbnail.h"
#include "Classes/Services/AnalyticsManager.h"
#include "Classes/Services/CrashReporter.h"
#include "Classes/Services/DesktopNotificationCenter.h"
#include "Classes/Services/NotificationManager.h"
#include "Classes/Services/RetentionManager.h"
#include "Classes/Storage/LocalStorage.h"
#include "os/foundation/DataFiles.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/Paths.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/relay/MatchServerRecord.h"

void declareDataFileOwners() {
  // One line an owner: the owner's table names its files (a new file of an owner here is a line of its table).
  os::declareDataFiles(os::kDataFolderFiles);
  os::declareDataFiles(os::kOwedNoticesFiles);
  os::declareDataFiles(os::UserDefaults::kDataFiles);
  os::declareDataFiles(os::CloudContainer::kDataFiles);
  os::declareDataFiles(os::GameService::kDataFiles);
  // From here on, the tables belong to the game's own classes as static members.
  os::declareDataFiles(AppGlobals::kDataFiles);
  os::declareDataFiles(NotificationManager::kDataFiles);
  os::declareDataFiles(RetentionManager::kDataFiles);
  os::declareDataFiles(DesktopNotificationCenter::kDataFiles);
  os::declareDataFiles(AnalyticsManager::kDataFiles);
  os::declareDataFiles(CrashReporter::kDataFiles);
  os::declareDataFiles(LocalStorage::kDataFiles);
  os::declareDataFiles(MatchManager::kDataFiles);
  os::declareDataFiles(MatchResultSettlement::kDataFiles);
  os::declareDataFiles(PuzzleThumbnail::kDataFiles);
  // Like the first two, the relay records' table is a namespace constant rather than a class
  // member.
  os::declareDataFiles(os::kRelayRecordFiles);
}
