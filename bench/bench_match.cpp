// A two-player match scene fed a flood of the opponent's records, in the launched game (headless, in process, on
// the build's bundle, the phone of 320 by 480 points), against the same scene left alone:
//   - one frame of the running match (the step of the headless runner: main queue, scheduler, drawing), with and
//     without the opponent's packet of 85 records that comes before it: the relay lets through 60 packets a second
//     of up to 1,024 bytes, so a frame at 60 a second can meet one such packet;
//   - the growth of the process's resident memory over a minute of match frames (3,600), flooded or not.
// Times are the process's (the software GL renderer draws on threads of its own). The flood's records: PuzzleSolved
// (arg 6), PuzzleMoveCount (arg 3, always about the first puzzle) or Preview of one block (arg 4); arg 0 is no flood.
// The opponent is a bare link, past any scene of its own.
//
//   build/bench/bench_match --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Classes/App/AppController.h"
#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MultiplayerGame.h"
#include "Classes/Match/PeerMessages.h"
#include "Classes/Menu/Scene/MenuScene.h"
#include "bench/BenchStart.h"
#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "os/app/App.h"
#include "os/app/HeadlessRunner.h"
#include "os/display/GLWindow.h"
#include "os/foundation/Device.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/services/cloud/CloudContainer.h"
#include "os/services/desktop/URLOpener.h"
#include "os/services/match/MatchService.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecordsPerPacket = 85;  // 85 records of 12 bytes fill a relay message of 1,024 bytes
constexpr int kMinuteOfFrames = 3600;

// The game launched once for the process, up to its menu.
struct Game {
  std::unique_ptr<os::GLWindow> window;
  std::unique_ptr<os::HeadlessRunner> runner;
  bool ok = false;

  Game() {
    // The match refuses, drops and logs: those lines are not what is measured.
    os::setLogSink([](const std::string&) {});
    std::string pattern = (fs::temp_directory_path() / "vardle-bench-match-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    os::setCurrentDeviceProfile("iphone");
    os::setDocumentsDirectory(pattern);
    os::setBundleDirectory(VARDLE_BUNDLE_DIR);
    os::CloudContainer::setRoot("");
    os::URLOpener::setRecording(true);
    window = os::GLWindow::openHeadless(320, 480);
    if (!window) return;
    os::GLWindow::setMain(window.get());
    runner = std::make_unique<os::HeadlessRunner>(os::App::shared());
    runner->launch(new AppController(), os::Value());
    ok = runner->stepUntil([] { return dynamic_cast<MenuScene*>(CCDirector::sharedDirector()->runningScene()); }, 30);
  }
};

Game& game() {
  static Game* launched = new Game();  // lives as long as the process: the game never ends before it
  return *launched;
}

// Resident memory of the process, in MiB.
double residentMiB() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A five-puzzle match between the game's match scene (bob) and a bare link (ann) that sends what it likes.
class Match {
 public:
  Match() {
    auto [a, b] = os::LoopbackMatchService::makePair();
    ann_ = a;
    bob_ = b;
    annManager_ = manager(*ann_, "ann");
    bobManager_ = manager(*bob_, "bob");
    annManager_->findMatchWithPuzzleCount(5);
    bobManager_->findMatchWithPuzzleCount(5);
    game().runner->steps(3);
    MultiplayerGame::setMatchManagerForNewScenes(bobManager_);
    MultiplayerGame::setLeaveToLobbyForNewScenes([] {});
    CCScene* scene = MultiplayerGame::scene();
    MultiplayerGame::setMatchManagerForNewScenes(nullptr);
    scene_ = dynamic_cast<MultiplayerGame*>(static_cast<CCNode*>(scene->children()->objectAtIndex(0)));
    CCDirector::sharedDirector()->replaceScene(scene);
    game().runner->steps(3);
    // Ann has no set of her own (draw 0), so bob's is played; she is ready at once.
    send(kPackageLotPuzzles, encodeLotPuzzles({0, MPPuzzles{}}), 1);
    send(kPackageGameReady, {}, 1);
    game().runner->steps(3);
  }
  ~Match() {
    CCDirector::sharedDirector()->replaceScene(CCScene::node());
    game().runner->steps(2);
    for (MatchManager* manager : {annManager_, bobManager_}) {
      manager->disconnect();
      manager->setDelegate(nullptr);
    }
    os::MainQueue::shared().clear();
    annManager_->release();
    bobManager_->release();
  }

  bool playing() const { return scene_ && scene_->state() == MultiplayerGame::kStatePlaying; }

  // `copies` of one record in one packet from ann.
  void send(uint8_t type, const std::vector<uint8_t>& payload, int copies) {
    std::vector<uint8_t> packet;
    for (int i = 0; i < copies; ++i) {
      std::vector<uint8_t> record = framePeerRecord(type, payload.data(), static_cast<uint32_t>(payload.size()));
      packet.insert(packet.end(), record.begin(), record.end());
    }
    ann_->send(packet.data(), packet.size());
  }

  // One packet of the flood: a full relay message of one record type (none for 0).
  void flood(int64_t type) {
    switch (type) {
      case kPackagePuzzleSolved: return send(kPackagePuzzleSolved, {}, kRecordsPerPacket);
      case kPackagePuzzleMoveCount: return send(kPackagePuzzleMoveCount, encodePuzzleMoveCount({0, 7}), 51);
      case kPackagePreview: return send(kPackagePreview, encodePreview({(2u << 4) | 8 | 4 | 2}), 64);
      default: return;
    }
  }

 private:
  static MatchManager* manager(os::MatchService& link, const std::string& id) {
    MatchManagerServices services;
    services.matchService = &link;
    services.dispatchAfter = [](double s, std::function<void()> task) { os::dispatchMainAfter(s, std::move(task)); };
    services.gameServiceAvailable = [] { return true; };
    services.identity = [](const std::string& player) { return os::MatchIdentity{player, player, {}}; };
    services.cloudGate = [](bool) { return true; };
    services.switchToMatchMenu = [] {};
    MatchManager* manager = MatchManager::managerWithServices(std::move(services));
    manager->gameServiceAvailabilityChanged(true, id, false, "", "");
    return manager;
  }

  std::shared_ptr<os::LoopbackMatchService> ann_, bob_;
  MatchManager* annManager_ = nullptr;
  MatchManager* bobManager_ = nullptr;
  MultiplayerGame* scene_ = nullptr;
};

bool ready(benchmark::State& state, const Match& match) {
  if (!game().ok) {
    state.SkipWithError("the game did not launch to its menu (is the bundle built?)");
    return false;
  }
  if (!match.playing()) {
    state.SkipWithError("the match did not start");
    return false;
  }
  return true;
}

// One match frame, after one packet of the flood (arg: its record type; 0 none).
void BM_MatchFrame(benchmark::State& state) {
  if (!game().ok) return (void)state.SkipWithError("the game did not launch to its menu (is the bundle built?)");
  Match match;
  if (!ready(state, match)) return;
  for (auto _ : state) {
    match.flood(state.range(0));
    game().runner->step();
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  if (!match.playing()) state.SkipWithError("the match ended under the flood");
}
BENCHMARK(BM_MatchFrame)->Arg(0)->Arg(kPackagePuzzleSolved)->Arg(kPackagePuzzleMoveCount)->Arg(kPackagePreview)
    ->Iterations(kMinuteOfFrames)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// A minute of match frames, each after one packet of the flood: the resident memory it added, in MiB.
void BM_MatchMinuteMemory(benchmark::State& state) {
  if (!game().ok) return (void)state.SkipWithError("the game did not launch to its menu (is the bundle built?)");
  for (auto _ : state) {
    state.PauseTiming();
    auto match = std::make_unique<Match>();
    if (!ready(state, *match)) return;
    double before = residentMiB();
    state.ResumeTiming();
    for (int frame = 0; frame < kMinuteOfFrames; ++frame) {
      match->flood(state.range(0));
      game().runner->step();
    }
    state.PauseTiming();
    state.counters["rss_growth_MiB"] = residentMiB() - before;
    match.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MatchMinuteMemory)->Arg(0)->Arg(kPackagePuzzleSolved)->Iterations(1)->MeasureProcessCPUTime()
    ->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

VARDLE_BENCHMARK_MAIN()
