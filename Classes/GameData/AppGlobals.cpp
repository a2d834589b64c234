#include "Classes/GameData/AppGlobals.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <limits>
#include <mutex>
#include <utility>

#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/Config.h"
#include "Classes/GameData/Database.h"
#include "Classes/GameData/KeptAsideNotice.h"
#include "Classes/GameData/Pack.h"
#include "Classes/GameData/PlayerProfile.h"
#include "Classes/GameData/SaveNotices.h"
#include "Classes/GameData/SaveQueue.h"
#include "Classes/GameData/SecureConfigStore.h"
#include "Classes/GameData/StartRefusal.h"
#include "Classes/GameData/Statistics.h"
#include "Classes/GameData/TextFormat.h"
#include "Classes/GameData/UsersSchema.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/foundation/Assert.h"
#include "os/foundation/DataFiles.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/KeptAside.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/OwedNotices.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/gameservice/GameService.h"
#include "os/services/store/DatabaseRepair.h"
#include "os/services/store/OutsideDatabase.h"

using namespace save_notices;

namespace {

constexpr const char* kProfilesConfig = "profiles.scfg";
// The cloud is not used this time: what is saved stays in the data folder.
constexpr const char* kNoticeCloudLeftOut = "dlg_save_stats_error";
// The packed version 1.3.3: installations up to it had no sealed hint settings.
constexpr uint32_t kLastVersionWithoutSealedHints = 16974592;

std::mutex instanceMutex;
AppGlobals* instance = nullptr;

AppGlobalsServices defaultServices;
std::atomic<AppGlobalsServices*> currentServices{nullptr};

// Files kept aside while the game runs: told at once once the menu has shown its notices, else with them.
std::mutex keptNoticeMutex;                      // the two below
const AppGlobals* keptNoticesShownBy = nullptr;  // the game state whose menu showed its notices, while it lives
bool keptNoticeQueued = false;  // a notice waits on the main queue: it takes what is kept meanwhile

// Takes the files kept aside so far and shows notices for those of the player's: one for the files started again
// in each place a damaged file now is (the data folder, the cloud folder, or none, as it could not be kept: what
// happened, and what was started again in the player's words, a line each), one for the files repaired (their
// content goes on in a new file). A repair's notice owed (OwedNotices.h) leaves its ledger once a frame has shown the
// alert that tells it, not before: the window closed first, the next start tells it. Answers which kinds it showed.
struct KeptNotices {
  bool reset = false;
  bool repaired = false;
  bool leftInPlace = false;
  bool usersStartedAgain = false;  // users.db started again from the template was told, with `facts`
  bool rowsMadeTold = false;       // users.db repaired was told, with `rowsMade` in its alert
};
// The notices that say what users.db started again from the template took from elsewhere: told within its notice.
constexpr const char* kTemplateFacts[] = {kNoticeKeptHints, kNoticeKeptLanguage, kNoticeImportedPlace,
                                          kNoticeImportedSettings};
bool isUsersDatabase(const std::string& path) {
  return os::isInDocumentsDirectory(path) && os::lastPathComponent(path) == "users.db";
}
// `facts`: those of kTemplateFacts this start tells (users.db started again took them); they leave the ledger with
// the notice of the damaged users.db that names them. `rowsMade`: those of kRowsMadeNotices this start tells, told in
// the alert of users.db repaired where it is one of them, below the repair's words; each leaves the ledger with it.
KeptNotices showKeptAsideNotice(const AppGlobals* globals, const std::vector<std::string>& facts = {},
                                const std::vector<std::string>& rowsMade = {}) {
  {
    std::lock_guard<std::mutex> lock(keptNoticeMutex);
    keptNoticeQueued = false;
  }
  struct Told {
    bool any = false;
    bool usersAgain = false;  // users.db among the files started again
    bool usersRepaired = false;  // users.db among the files repaired
    std::vector<std::string> words;
    std::vector<std::string> paths;
    std::vector<os::KeptAsideFile> files;
  };
  // LeftInPlace: not kept and not started again, left where it is and saved over by nothing.
  constexpr KeptPlace kPlaces[] = {KeptPlace::DataFolder, KeptPlace::CloudFolder, KeptPlace::NotKept,
                                   KeptPlace::LeftInPlace, KeptPlace::CloudNotKept};
  Told told[std::size(kPlaces)];
  // Repaired whole; repaired with other players' rows left out; with some of the player's own left out; without
  // rows the file no longer held (each row made again is told on its own, as any row the start makes again).
  Told repaired, repairedOthers, repairedPart, repairedMissing;
  auto localized = [globals](const std::string& textId) { return globals->getLocalizeString(textId); };
  std::vector<os::KeptAsideFile> untold;  // files of no notice of the player's: nothing is owed for them
  for (const os::KeptAsideFile& file : os::takeKeptAsideFiles()) {
    std::optional<std::string> word = keptAsideWords(file.path, localized);
    if (!word) {
      untold.push_back(file);
      continue;
    }
    Told& group = !file.repaired                              ? told[static_cast<size_t>(keptPlace(file))]
                  : file.leftOut == os::LeftOut::OwnRows      ? repairedPart
                  : file.leftOut == os::LeftOut::OthersRows   ? repairedOthers
                  : file.leftOut == os::LeftOut::MissingRows  ? repairedMissing
                                                              : repaired;
    group.any = true;
    group.usersRepaired = group.usersRepaired || (file.repaired && isUsersDatabase(file.path));
    group.paths.push_back(file.path);
    group.files.push_back(file);
    std::vector<std::string> lines = {*word};
    if (!file.repaired && isUsersDatabase(file.path) && keptPlace(file) != KeptPlace::LeftInPlace) {
      // Started again from the template: named by what starts again, a line each, which is not what it took from
      // elsewhere.
      lines = usersStartedAgainWords(facts, localized);
      group.usersAgain = true;
    }
    for (const std::string& line : lines) {
      if (line.empty()) continue;
      if (std::find(group.words.begin(), group.words.end(), line) == group.words.end()) group.words.push_back(line);
    }
  }
  auto describe = [&](const Told& group, KeptPlace where, bool repairedFiles, const char* heading = nullptr,
                      const char* afterWords = nullptr) {
    const bool rowsBelow = group.usersRepaired && !rowsMade.empty();
    if (rowsBelow && afterWords != nullptr && std::string_view(afterWords) == kNoticeRepairedMissingRest) {
      afterWords = kNoticeRepairedMissingBelow;
    }
    std::string after = afterWords != nullptr ? localized(afterWords) : std::string();
    for (const std::string& row : rowsBelow ? rowsMade : std::vector<std::string>()) {
      after += (after.empty() ? "" : "\n\n") + localized(row);
    }
    if (group.usersAgain) {
      // What users.db took from elsewhere, a line each, in the order of kTemplateFacts.
      for (const char* fact : kTemplateFacts) {
        if (std::find(facts.begin(), facts.end(), fact) == facts.end()) continue;
        after += (after.empty() ? "" : "\n") + localized(fact);
      }
    }
    return keptAsideNotice(where, repairedFiles, group.words, group.paths, localized, heading, after);
  };
  os::forgetToldNoticesSoon(std::move(untold));
  auto show = [&](const std::string& message, const Told& group) {
    std::vector<std::string> toldFacts = group.usersAgain ? facts : std::vector<std::string>();
    if (group.usersRepaired) toldFacts.insert(toldFacts.end(), rowsMade.begin(), rowsMade.end());
    AppGlobals::services()->showWatchedAlert(globals->getLocalizeString("save_notice_title"), message,
                                             globals->getLocalizeString("dlg_ok"),
                                             [files = group.files, toldFacts] {
                                               os::forgetToldNoticesSoon(files);
                                               for (const std::string& fact : toldFacts) {
                                                 os::forgetToldTextNoticeSoon(fact);
                                               }
                                             });
  };
  // A notice for each place, so that each list of what was started again stands under its own words.
  bool reset = false;
  bool usersAgain = false;
  for (KeptPlace where : kPlaces) {
    const Told& place = told[static_cast<size_t>(where)];
    if (!place.any) continue;
    show(describe(place, where, false), place);
    reset = true;
    usersAgain = usersAgain || place.usersAgain;
  }
  if (repaired.any) show(describe(repaired, KeptPlace::DataFolder, true), repaired);
  if (repairedOthers.any)
    show(describe(repairedOthers, KeptPlace::DataFolder, true, "save_notice_repaired_others"), repairedOthers);
  if (repairedPart.any)
    show(describe(repairedPart, KeptPlace::DataFolder, true, "save_notice_repaired_part"), repairedPart);
  if (repairedMissing.any) {
    // Everything the file held was kept: what it no longer held is named by the notices of the rows made again.
    show(describe(repairedMissing, KeptPlace::DataFolder, true, kNoticeRepairedMissing, kNoticeRepairedMissingRest),
         repairedMissing);
  }
  const bool rowsMadeTold = !rowsMade.empty() && (repaired.usersRepaired || repairedOthers.usersRepaired ||
                                                  repairedPart.usersRepaired || repairedMissing.usersRepaired);
  return {reset, repaired.any || repairedOthers.any || repairedPart.any || repairedMissing.any,
          told[static_cast<size_t>(KeptPlace::LeftInPlace)].any, usersAgain, rowsMadeTold};
}

// The damaged files of the player's kept aside in the data folder and not yet told are owed to the player from now
// on, told at this start or a later one (the ledger: OwedNotices.h). Those owed already stay as they are.
void oweKeptAsideFiles() {
  for (const os::KeptAsideFile& file : os::keptAsideFiles()) {
    if (!file.repaired && !file.keptAs.empty() && keptAsideTextId(file.path)) os::oweKeptNotice(file.path, file.keptAs);
  }
}

// os::keepAside's observer, on the thread that kept the file aside.
void reportKeptAside() {
  oweKeptAsideFiles();
  {
    // Not the instance's lock: a file may be kept aside while the game state is made under it.
    std::lock_guard<std::mutex> lock(keptNoticeMutex);
    if (keptNoticesShownBy == nullptr || keptNoticeQueued) return;
    keptNoticeQueued = true;
  }
  // Alerts belong to the main thread, and never in the middle of the read that found the damage.
  os::dispatchMain([] {
    AppGlobals* current = nullptr;
    {
      std::lock_guard<std::mutex> lock(instanceMutex);
      current = instance;
    }
    if (current) showKeptAsideNotice(current);
  });
}

}  // namespace

// --- Creation ---

AppGlobals* AppGlobals::sharedAppGlobals() {
  std::lock_guard<std::mutex> lock(instanceMutex);
  if (instance == nullptr) {
    instance = new AppGlobals();
    instance->init();
  }
  return instance;
}

void AppGlobals::purgeSharedAppGlobals() {
  AppGlobals* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    old = instance;
    instance = nullptr;
  }
  if (old == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(keptNoticeMutex);
    if (keptNoticesShownBy == old) keptNoticesShownBy = nullptr;
    keptNoticeQueued = false;
  }
  old->deinitializeDatabase();
  os::FileWriter::settle();  // what it handed the file writer is on the disk before another start reads, as at a quit
  old->release();
}

void AppGlobals::setServices(AppGlobalsServices* services) { currentServices.store(services); }

AppGlobalsServices* AppGlobals::services() {
  AppGlobalsServices* services = currentServices.load();
  return services ? services : &defaultServices;
}

AppGlobals::AppGlobals() = default;

AppGlobals::~AppGlobals() {
  if (previewQueue_) previewQueue_->waitUntilIdle();
}

bool AppGlobals::init() {
  startMenu_ = 0;
  // Settings the player would miss as much as a saved game (bets, reminders, the record's owner): told alike.
  os::UserDefaults::setWriteFailureHandler(&AppGlobals::reportSaveFailure);
  // A damaged file kept aside, by this start or while the game runs: the player is told, the notice owed before the
  // move (the application asks for that first, before any file is read; a game state made without it, here).
  oweKeptAsideNoticesBeforeTheMove();
  os::setKeptAsideObserver(&reportKeptAside);
  // A data folder whose lock is lost while the game runs is saved in no more: told so.
  os::setDataFolderLostHandler(&AppGlobals::reportFolderLost);
  // A cloud container left out this time (its lock could not be had): the player is told.
  os::CloudContainer::setLeftOutHandler(&AppGlobals::reportCloudLeftOut);
  // A leaderboard or achievement report kept for another program's lock on its store: told as users.db's saves are.
  os::GameService::setWriteWaitingHandler([] { reportSaveNotice("save_notice_waiting"); },
                                          [] { reportSaveNotice("save_notice_waiting_unkept"); });
  firstStart_ = !os::UserDefaults::standardUserDefaults()->boolForKey("did_first_started");
  previewQueue_ = std::make_unique<os::WorkQueue>("vardle.preview", 1);
  previewCreation_.clear();
  isNewFeature_ = true;
  backFromMatchMenu_ = 0;
  mPackStatsCountRelax = {"relax.beginner.count", "relax.intermediate.count", "relax.advanced.count",
                          "relax.expert.count",   "relax.original.count",     "relax.starterpack.count"};
  for (size_t i = 0; i < mPackStatsCountRelax.size(); ++i) {
    mPackStatsCountChallenge[i] = "challenge." + mPackStatsCountRelax[i].substr(6);
  }
  return true;
}

std::string AppGlobals::documentsFile(const std::string& name) const { return os::documentsPath(name); }

// --- Telling the player about saving ---

std::vector<std::string> AppGlobals::databaseNotices() const {
  std::lock_guard<std::mutex> lock(noticeMutex_);
  return databaseNotices_;
}

void AppGlobals::showDatabaseNotices() {
  std::vector<std::string> notices;
  {
    std::lock_guard<std::mutex> lock(noticeMutex_);
    notices.swap(databaseNotices_);
    noticesShown_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(keptNoticeMutex);
    keptNoticesShownBy = this;
  }
  // A damaged users.db kept aside is among the files: its notice is that one, and it says what the file started
  // again from the template took from elsewhere.
  std::vector<std::string> facts;
  for (const char* fact : kTemplateFacts) {
    if (std::find(notices.begin(), notices.end(), fact) != notices.end()) facts.emplace_back(fact);
  }
  std::vector<std::string> rowsMade;  // told in the alert of users.db's repair where this start tells one
  for (const char* row : kRowsMadeNotices) {
    if (std::find(notices.begin(), notices.end(), row) != notices.end()) rowsMade.emplace_back(row);
  }
  KeptNotices kept = showKeptAsideNotice(this, facts, rowsMade);
  if (kept.usersStartedAgain) {
    for (const std::string& fact : facts) std::erase(notices, fact);
  }
  if (kept.rowsMadeTold) {
    for (const std::string& row : rowsMade) std::erase(notices, row);
  }
  // users.db missing from saved games of this version: told as started again, with what it took from elsewhere.
  if (std::erase(notices, std::string(kNoticeUsersMissing)) > 0) {
    const bool withFacts = !kept.usersStartedAgain;
    if (withFacts) {
      for (const std::string& fact : facts) std::erase(notices, fact);
    }
    const std::vector<std::string> toldFacts = withFacts ? facts : std::vector<std::string>();
    services()->showWatchedAlert(getLocalizeString("save_notice_title"),
                                 usersMissingNotice(toldFacts, [this](const std::string& id) {
                                   return getLocalizeString(id);
                                 }),
                                 getLocalizeString("dlg_ok"), [toldFacts] {
                                   os::forgetToldTextNoticeSoon(kNoticeUsersMissing);
                                   for (const std::string& fact : toldFacts) os::forgetToldTextNoticeSoon(fact);
                                 });
  }
  // What was kept tells nothing on its own (nothing told as started again).
  for (const char* fact : {kNoticeKeptHints, kNoticeKeptLanguage}) {
    if (std::erase(notices, std::string(fact)) > 0) os::forgetToldTextNoticeSoon(fact);
  }
  if (kept.reset) std::erase(notices, std::string(kNoticeReset));
  if (kept.repaired) {
    std::erase(notices, std::string(kNoticeRepaired));
    std::erase(notices, std::string(kNoticeRepairedMissing));
  }
  if (kept.leftInPlace) std::erase(notices, std::string(kNoticeUnsaved));
  // One import, one notice: its place and its settings told together.
  auto place = std::find(notices.begin(), notices.end(), kNoticeImportedPlace);
  auto settings = std::find(notices.begin(), notices.end(), kNoticeImportedSettings);
  if (place != notices.end() && settings != notices.end()) {
    notices.erase(settings);
    std::erase(notices, std::string(kNoticeImportedPlace));
    services()->showWatchedAlert(getLocalizeString("save_notice_title"),
                                 getLocalizeString(kNoticeImportedPlace) + "\n\n" +
                                     getLocalizeString(kNoticeImportedSettings),
                                 getLocalizeString("dlg_ok"), [] {
                                   os::forgetToldTextNoticeSoon(kNoticeImportedPlace);
                                   os::forgetToldTextNoticeSoon(kNoticeImportedSettings);
                                 });
  }
  for (const std::string& notice : notices) showNotice(notice);
}

void AppGlobals::showNotice(const std::string& textId) {
  if (!owedUntilSeen(textId)) {
    services()->showAlert(getLocalizeString("save_notice_title"), getLocalizeString(textId),
                          getLocalizeString("dlg_ok"));
    return;
  }
  // Owed on the ledger: it leaves it once a frame has drawn its alert. One an earlier run owed that this game has no
  // words for (a ledger another program wrote) is forgotten untold.
  const std::string text = getLocalizeString(textId);
  bool recalled = false;
  {
    std::lock_guard<std::mutex> lock(noticeMutex_);
    recalled = noticesRecalled_.count(textId) != 0;
  }
  if (recalled && text == textId) {
    os::log("The notice %s owed is none of this game's: forgotten", textId.c_str());
    os::forgetToldTextNoticeSoon(textId);
    return;
  }
  services()->showWatchedAlert(getLocalizeString("save_notice_title"), text, getLocalizeString("dlg_ok"),
                               [textId] { os::forgetToldTextNoticeSoon(textId); });
}

namespace {

// The game state, if any, told that saving failed in the words of `textId`.
void tellSaveFailure(const char* textId, void (AppGlobals::*tellIt)(const char*)) {
  AppGlobals* globals = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    globals = instance;
  }
  if (globals) (globals->*tellIt)(textId);
}

}  // namespace

void AppGlobals::reportSaveFailure() { tellSaveFailure(kNoticeSaveFailed, &AppGlobals::saveFailed); }

void AppGlobals::reportFolderLost() { tellSaveFailure(kNoticeFolderLost, &AppGlobals::saveFailed); }

void AppGlobals::saveFailed(const char* textId) {
  {
    std::lock_guard<std::mutex> lock(noticeMutex_);
    if (savingToldOff_) return;
    // A lost folder is saved in no more: nothing after it is told. A save that failed is told once, and a lost
    // folder after it still is.
    if (std::string_view(textId) == kNoticeFolderLost) savingToldOff_ = true;
    // Owed by an earlier run and told with this start's notices already: once.
    if (!noticesTold_.insert(textId).second) return;
  }
  oweUntilSeen(textId);
  tell(textId);
}

void AppGlobals::oweUntilSeen(const char* textId) {
  // On the ledger before it is queued: a start cut off before a frame draws it leaves it to the next.
  if (owedUntilSeen(textId)) os::oweTextNotice(os::documentsDirectory(), textId);
}

void AppGlobals::reportSaveNotice(const char* textId) {
  AppGlobals* globals = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    globals = instance;
  }
  if (!globals || textId == nullptr) return;
  {
    // A save failure told before holds back no other notice: each tells what happened.
    std::lock_guard<std::mutex> lock(globals->noticeMutex_);
    if (!globals->noticesTold_.insert(textId).second) return;
  }
  globals->oweUntilSeen(textId);
  globals->tell(textId);
}

void AppGlobals::withdrawSaveNotice(const char* textId) {
  AppGlobals* globals = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    globals = instance;
  }
  if (!globals || textId == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(globals->noticeMutex_);
    std::erase(globals->databaseNotices_, std::string(textId));
    globals->noticesRecalled_.erase(textId);
  }
  if (owedUntilSeen(textId)) os::forgetToldTextNotice(textId);
}

void AppGlobals::reportCloudLeftOut(const std::string&) {
  AppGlobals* globals = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex);
    globals = instance;
  }
  if (globals) globals->tell(kNoticeCloudLeftOut);
}

void AppGlobals::tell(const char* textId) {
  bool showNow = false;
  {
    std::lock_guard<std::mutex> lock(noticeMutex_);
    showNow = noticesShown_;
    if (!showNow) databaseNotices_.push_back(textId);
  }
  if (!showNow) return;
  if (os::MainQueue::isMainThread()) {
    showNotice(textId);
    return;
  }
  // Alerts belong to the main thread; the game state may be gone by the time it runs.
  os::dispatchMain([textId] {
    AppGlobals* globals = nullptr;
    {
      std::lock_guard<std::mutex> lock(instanceMutex);
      globals = instance;
    }
    if (globals) globals->showNotice(textId);
  });
}

// --- Start-up ---

void AppGlobals::importLegacySaveFiles() {
  // A file is moved to its backup name only once what it held is where it goes: a profile row made again at this
  // start whose write did not happen leaves game.sav for the next start, which makes the row again with it.
  PlayerProfile* first = nullptr;
  for (const os::Ref<PlayerProfile>& profile : playerProfiles_) {
    if (profile && profile->primaryKey() == 1) first = profile.get();
  }
  // users.db taken from the template holds the old files already, as it was put in place; an import whose notice an
  // earlier start owed (cut off before the file was moved) is made whatever the rows say now.
  if (oldSaveFileExists("game.sav")) {
    bool done = true;
    if (first && first->madeAgain()) {
      done = profileRowMadeWritten_;
    } else if (templateHeldPlace_) {
      done = true;
    } else if (importsIntoRowsRead() || importOwed(kNoticeImportedPlace)) {
      done = importSaveFileToDatabase();
    } else {
      os::log("AppGlobals: game.sav, of an older version, is found beside the saved games of this one: not imported "
              "over them.");
    }
    if (done) backupOldSaveFile("game.sav");
  }
  if (oldSaveFileExists("game.cfg")) {
    bool done = true;
    if (config_ && config_->rowMadeAgain()) {
      done = config_->rowMadeAgainWritten();
    } else if (templateHeldSettings_) {
      done = true;
    } else if (importsIntoRowsRead() || importOwed(kNoticeImportedSettings)) {
      done = importConfigFileToDatabase();
    } else {
      os::log("AppGlobals: game.cfg, of an older version, is found beside the saved games of this one: not imported "
              "over them.");
    }
    if (done) backupOldSaveFile("game.cfg");
  }
}

void AppGlobals::initializeConfiguration() {
  // A row made again is written once, whole: with the language the player chose last and what an old version's
  // settings file there to import holds.
  auto madeAgain = [this] {
    Config::MadeAgain made;
    made.language = storedLanguage();
    if (std::optional<OldSettings> old = readOldSettings()) made.imported = {old->music, old->sound, old->theme};
    return made;
  };
  config_.adopt(os::createOwned<Config>([&](Config* c) { return c->initWithDatabase(usersDB_, madeAgain); }));
  // A row fresh from the template, or the template itself played in place of a file that cannot be used, knows no
  // language: the one the player chose before is in the user defaults (the start writes it to the row with the
  // language, never the template's over it). A row made again took it as it was made.
  if (!config_ || !(usersDBFresh_ || usersDBFromTemplate_)) return;
  if (std::optional<int32_t> language = storedLanguage()) config_->setLanguage(*language);
}

void AppGlobals::initializePlayerProfiles() {
  playerProfiles_.clear();
  auto loadKeys = [&]() {
    // Keys are read whole (64 bits): the row played is the row written back.
    std::vector<int64_t> keys;
    sqlite3_stmt* statement =
        sql::prepareRead(usersDB_, "SELECT pk FROM profiles ORDER BY pk ASC LIMIT 5", "the profiles' keys");
    if (statement == nullptr) return keys;
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(statement, 0));
    if (result != SQLITE_DONE) os::log("Reading the profiles' keys failed: %s", sql::message(usersDB_).c_str());
    sqlite3_finalize(statement);
    return keys;
  };
  std::vector<int64_t> keys = loadKeys();
  const bool madeAgain = keys.empty();
  if (keys.empty()) {
    makeProfileRowAgain();
    keys = loadKeys();
    if (keys.empty()) keys.push_back(1);  // a profile in memory only
  }
  for (int64_t key : keys) {
    playerProfiles_.emplace_back();
    playerProfiles_.back().adopt(
        os::createOwned<PlayerProfile>([&](PlayerProfile* p) { return p->initWithPrimaryKey(key, usersDB_); }));
  }
  if (madeAgain && !playerProfiles_.empty() && playerProfiles_.front()) playerProfiles_.front()->setMadeAgain();
}

void AppGlobals::makeProfileRowAgain() {
  // A user database without a profile row (damaged): the game needs one. It is made with what it is to hold from
  // the start: a new profile's defaults, the hints and hint slots sealed (profiles.scfg, the copy that outlives the
  // table), and the places of an old version's save where one is there to import. The notice of what it holds is
  // owed (on the ledger) before the row is written in one statement: a kill at any moment leaves no row (the next
  // start makes it again, and tells it) or this row whole, its notice owed.
  uint32_t hints = 3, slots = 5;
  // The sealed settings read once a start: initializeSecuredConfig takes the same read.
  if (!sealedRead_) sealedRead_ = SecureConfigStore::shared()->readConfig(kProfilesConfig);
  const os::Value& sealed = *sealedRead_;
  if (sealed.isDictionary()) {
    if (sealed.dict().contains("hintpoint")) {
      hints = static_cast<uint32_t>(ranges::valueCount(sealed["hintpoint"], 0, ranges::kMaxHints, "The sealed hints"));
    }
    if (sealed.dict().contains("hintslot")) {
      slots = static_cast<uint32_t>(
          ranges::valueCount(sealed["hintslot"], 0, ranges::kMaxHints, "The sealed hint slots"));
    }
  }
  const std::optional<OldPlaces> old = readOldPlaces();
  os::log("AppGlobals: the profile row is missing from users.db: made again from the defaults and the sealed "
          "hints%s.",
          old ? ", its places those of game.sav" : "");
  reportSaveNotice(old ? "save_notice_profile_made_imported" : "save_notice_profile_made");
  // The columns of later versions where the table takes them (PlayerProfile::updateDBSchema), else the oldest.
  const bool allColumns = users_schema::addMissingColumns(usersDB_, "profiles");
  sqlite3_stmt* statement = sql::tryPrepare(
      usersDB_, allColumns ? "INSERT INTO profiles (pk,name,mode,pack1,puzzle1,pack2,puzzle2,hintpoint,hslot,pack3,"
                             "puzzle3) VALUES (1,'Player',?1,?2,?3,?4,?5,?6,?7,0,0)"
                           : "INSERT INTO profiles (pk,name,mode,pack1,puzzle1,pack2,puzzle2,hintpoint) "
                             "VALUES (1,'Player',?1,?2,?3,?4,?5,?6)");
  if (statement == nullptr) {
    os::log("AppGlobals: no profile row, and none could be made: %s", sql::message(usersDB_).c_str());
    withdrawSaveNotice(old ? "save_notice_profile_made_imported" : "save_notice_profile_made");
    return;
  }
  const OldPlaces places = old.value_or(OldPlaces{0, 5, 0, 5, 0});
  const uint32_t values[] = {places.mode,           places.relaxPack, places.relaxPuzzle, places.challengePack,
                             places.challengePuzzle, hints,            slots};
  for (int i = 1; i <= sqlite3_bind_parameter_count(statement); ++i) sqlite3_bind_int64(statement, i, values[i - 1]);
  if (sqlite3_step(statement) == SQLITE_DONE) {
    profileRowMadeWritten_ = true;
  } else {
    // Not made: nothing says it was (the next start makes it again, and tells it then).
    os::log("AppGlobals: no profile row, and none could be made: %s", sql::message(usersDB_).c_str());
    withdrawSaveNotice(old ? "save_notice_profile_made_imported" : "save_notice_profile_made");
  }
  sqlite3_finalize(statement);
}

void AppGlobals::initializePuzzlePacks() {
  puzzlePacks_ = _getPuzzlePackFromPlist("subpacks");
  dailyPuzzlePacks_ = _getPuzzlePackFromPlist("daily-subpacks");
}

std::vector<os::Ref<Pack>> AppGlobals::_getPuzzlePackFromPlist(const std::string& listName) {
  bool daily = listName.find("daily") != std::string::npos;
  uint32_t count = daily ? 1 : 6;
  std::vector<os::Ref<Pack>> packs;
  packs.reserve(count);
  std::string path = os::pathForResource(listName, "plist");
  os::Value list = path.empty() ? os::Value() : os::arrayWithContentsOfFile(path);
  for (uint32_t n = 0; n < count; ++n) {
    os::Ref<Pack> pack;
    pack.adopt(os::createOwned<Pack>([&](Pack* p) { return p->initWithPackNumber(n, puzzlesDB_, daily); }));
    const os::Value& entries = list.at(n);
    for (size_t position = 0; position < entries.count(); ++position) {
      const os::Value& entry = entries.at(position);
      bool mark = false;
      if (!daily && pack->containNewPuzzles() && config_) mark = config_->isContainNewPuzzleInPack(n, position);
      os::Ref<SubPack> subPack;
      subPack.adopt(os::createOwned<SubPack>([&](SubPack* s) {
        return s->initWithPackNumber(static_cast<int32_t>(n), entry["name"].stringValue(), entry["start"].intValue(),
                                     entry["end"].intValue(), mark);
      }));
      pack->subPacks().push_back(subPack);
    }
    packs.push_back(pack);
  }
  return packs;
}

void AppGlobals::initializeStatistics() {
  statistics_.adopt(os::createOwned<Statistics>([&](Statistics* s) { return s->initWithDatabase(usersDB_); }));
}

void AppGlobals::initializeSecuredConfig() {
  PlayerProfile* profile = currentProfile();
  SecureConfigStore* store = SecureConfigStore::shared();
  // As the rows this start made read them, where they did: the same sealed settings, read once a start.
  os::Value stored = sealedRead_ ? std::move(*sealedRead_) : store->readConfig(kProfilesConfig);
  sealedRead_.reset();
  if (stored.isDictionary()) {
    securedConfig_ = std::move(stored);
    const os::Value& sealed = securedConfig_;
    if (profile) {
      // A row this start made (users.db started again from the template, or the row made again where it was
      // missing) holds the template's counts, never counts the player had: the seal's are taken, and written to it.
      const bool rowMadeNow = usersDBFresh_ || usersDBFromTemplate_ || profile->madeAgain();
      const uint32_t rowHints = profile->hintPoint(), rowSlots = profile->hSlot();
      if (sealed.dict().contains("hintpoint")) {
        auto hints = static_cast<uint32_t>(
            ranges::valueCount(sealed["hintpoint"], 0, ranges::kMaxHints, "The sealed hints"));
        // The row and the seal reach the disk in either order (PlayerProfile::updateDatabase), and the smaller
        // count is taken. A row below the seal holds hints spent whose seal never came, cut off by a kill or a failed
        // write: the row's count is taken, so that nothing spent is given back. A row above the seal is what the seal
        // does not vouch for (the table edited, or a gain cut off the same way): the seal's count is taken, so that
        // editing the table gains nothing.
        if (profile->hintsFromTable() && !rowMadeNow && profile->hintPoint() < hints) {
          os::log("AppGlobals: the profile's row holds %u hints, fewer than the %u sealed: the row's are taken",
                  profile->hintPoint(), hints);
          hints = profile->hintPoint();
        }
        profile->setHintPoint(hints);
      }
      if (sealed.dict().contains("hintslot")) {
        profile->setHSlot(static_cast<uint32_t>(
            ranges::valueCount(sealed["hintslot"], 0, ranges::kMaxHints, "The sealed hint slots")));
      }
      if (rowMadeNow && !usersDBFromTemplate_ && profile->schemaReady() &&
          (profile->hintPoint() != rowHints || profile->hSlot() != rowSlots)) {
        os::log("AppGlobals: the profile's row was made this start with %u hints: the %u sealed are taken", rowHints,
                profile->hintPoint());
        profile->updateDatabase();
      }
    }
    return;
  }
  // No sealed settings (a new installation, an update from a version without them, or a damaged file): seal the
  // values the profile holds, so that the file and the table agree.
  uint32_t hintPoint = profile ? profile->hintPoint() : 3;
  uint32_t hintSlot = profile ? profile->hSlot() : 5;
  if (savedGameVersion_ >= 1 && savedGameVersion_ <= kLastVersionWithoutSealedHints) {
    if (hintPoint >= 6) hintPoint = 5;
    if (hintSlot >= 21) hintSlot = 20;
    if (profile) {
      profile->setHintPoint(hintPoint);
      profile->setHSlot(hintSlot);
    }
  }
  securedConfig_ = os::Value::dictionary({{"hintpoint", hintPoint}, {"hintslot", hintSlot}});
  if (profile && !profile->schemaReady()) return;  // the profile holds defaults, not the stored values
  saveSecuredHints(hintPoint, hintSlot);
}

void AppGlobals::saveSecuredHints(uint32_t hintPoint, uint32_t hintSlot) {
  if (!securedConfig_.isDictionary()) securedConfig_ = os::Value::dictionary();
  securedConfig_.dict().set("hintpoint", hintPoint);
  securedConfig_.dict().set("hintslot", hintSlot);
  // Where a write fails, the earlier file is removed (the next start would hold the table's hints to its older count),
  // every later write trying again; not where a later write was handed meanwhile, whose own failure removes it.
  auto failed = [](SecureConfigStore* store) {
    os::log("AppGlobals: %s could not be written; its older copy is to be removed", kProfilesConfig);
    store->handRemoval(kProfilesConfig, [](bool gone) {
      os::log("AppGlobals: the older %s %s", kProfilesConfig, gone ? "is removed" : "could not be removed");
    });
    reportSaveFailure();
  };
  SecureConfigStore* store = SecureConfigStore::shared();
  static std::atomic<uint64_t> saves{0};  // the hand-overs so far
  const uint64_t save = ++saves;
  // Written by the file writer's thread: the frame does not wait for the disk.
  if (store->handConfig(securedConfig_, kProfilesConfig, [save, failed] {
        if (save == saves.load()) failed(SecureConfigStore::shared());
      })) {
    return;
  }
  failed(store);
}

bool AppGlobals::startUp(const std::function<void()>& firstScreen) {
  // The data folder's files, before anything reads one.
  removeInterruptedWrites();
  keepAsideWhatIsNotAFile();
  // A repair whose notice the last run did not tell (killed first): told with this start's notices. After the
  // keep-aside, so that a ledger that is not a file is kept as damaged, not taken for an empty one and removed.
  // What was kept aside before the ledger could be written (something else in its place, kept aside just now).
  oweKeptAsideFiles();
  // The notices owed in words of their own go with this start's, once each.
  for (const std::string& textId : os::recallOwedNotices(os::documentsDirectory())) {
    if (!owedUntilSeen(textId)) {
      os::log("The notice %s owed is none a start owes: forgotten", textId.c_str());
      os::forgetToldTextNotice(textId);
      continue;
    }
    std::lock_guard<std::mutex> lock(noticeMutex_);
    noticesRecalled_.insert(textId);
    if (noticesTold_.insert(textId).second) databaseNotices_.push_back(textId);
  }
  loadSavedGameVersionFromFile();
  // users.db: made, opened, repaired or started again; the start ends here when it is in use.
  createEditableCopyOfDatabaseIfNeeded();
  if (!initializeDatabase()) return false;
  // The folder's version from its own rows; what an import is to put in an older version's rows owed before the
  // first save of the start (a settings save stamps them this version's).
  readFolderVersionFromRows();
  oweImportsIntoRowsRead();
  // The game's state from it. A quit heard meanwhile stops the read or the wait for another program's lock under
  // way, and what a stopped read led to is neither written nor kept (os::QuitStops): the start ends after that step,
  // before anything read is used, the files left for the next start.
  const bool stopped = [this] {
    os::QuitStops quit;
    for (void (AppGlobals::*step)() : {&AppGlobals::initializeConfiguration, &AppGlobals::initializePlayerProfiles,
                                       &AppGlobals::initializePuzzlePacks, &AppGlobals::initializeStatistics}) {
      (this->*step)();
      if (os::quitHeard()) return true;
    }
    return false;
  }();
  // The statements of the state read go with the databases as the game ends.
  if (stopped && stopStartForQuit(false)) return false;
  initializeSecuredConfig();
  // Into the settings and the profile as read, each row then written whole.
  importLegacySaveFiles();
  // The saved games are this version's from here on.
  markSavedGamesOfThisVersion();
  preLoadSounds();
  setCurrentLanguage(config_ ? config_->language() : 0);
  loadStatisticsFromFile();
  if (firstScreen) firstScreen();
  // The counters rebuilt from the records when the configuration asks for it.
  if (statistics_) statistics_->validateStats();
  return true;
}

// --- Accessors ---

PlayerProfile* AppGlobals::currentProfile() const {
  return playerProfiles_.empty() ? nullptr : playerProfiles_.front().get();
}

uint32_t AppGlobals::currentGameMode() const {
  PlayerProfile* profile = currentProfile();
  return profile ? profile->currentMode() : 0;
}

// --- Best-move files ---

void AppGlobals::loadStatisticsFromFile() {
  for (uint32_t n = 0; n < puzzlePacks_.size() && n < 6; ++n) {
    puzzlePacks_[n]->initRelaxStatsWithFile(documentsFile(os::format("relax%02d.mvs", n)));
    puzzlePacks_[n]->initChallengeStatsWithFile(documentsFile(os::format("challenge%02d.mvs", n)));
  }
  if (!dailyPuzzlePacks_.empty()) {
    dailyPuzzlePacks_[0]->initDailyStatsWithFile(documentsFile(os::format("daily%02d.mvs", 0)));
  }
  // Counters that no longer agree with the records are rebuilt from them: owed here, made by validateStats.
  if (statistics_) statistics_->oweRebuildUnlessAgreeing();
}

void AppGlobals::saveStatisticsToFile() {
  for (uint32_t n = 0; n < puzzlePacks_.size() && n < 6; ++n) {
    saveBestMoves(puzzlePacks_[n], 0);
    saveBestMoves(puzzlePacks_[n], 1);
  }
  if (!dailyPuzzlePacks_.empty()) saveBestMoves(dailyPuzzlePacks_[0], 2);
}

void AppGlobals::saveBestMoves(Pack* pack, uint32_t mode) {
  static const char* const kFiles[] = {"relax%02d.mvs", "challenge%02d.mvs", "daily%02d.mvs"};
  if (mode > 2) return;
  const std::optional<Pack::Moves>& moves =
      mode == 0 ? pack->relaxStats() : mode == 1 ? pack->challengeStats() : pack->dailyStats();
  if (!moves) return;  // nothing loaded, nothing to write
  std::string name = os::format(kFiles[mode], pack->packNumber());
  std::string path = documentsFile(name);
  // Written by the file writer's thread: the frame of a solve does not wait for the disk.
  auto failed = [name] {
    os::log("AppGlobals: %s could not be written.", name.c_str());
    reportSaveFailure();
  };
  bool saved = mode == 0   ? pack->saveRelaxStatsToFile(path, failed)
               : mode == 1 ? pack->saveChallengeStatsToFile(path, failed)
                           : pack->saveDailyStatsToFile(path, failed);
  if (!saved) failed();
}
