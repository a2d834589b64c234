// The puzzle list's rows and thumbnails, over the game's own bundle and a scratch documents folder:
//   - a screen of puzzle cells (12 rows of the default phone at scale 2, challenge mode, every third solved with
//     its record and stars) filled and painted by PuzzleViewCell, whose fonts and images are made once for the
//     class, against the baseline: the same cells making their fonts and decoding their images for every row;
//   - one thumbnail drawn over "basepreview.png" and written as a PNG, and the read of that file that every later
//     display of the row costs instead.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/Menu/Lists/ListScreens.h"
#include "Classes/Menu/Lists/PuzzleViewCell.h"
#include "Classes/Puzzle/PuzzleThumbnail.h"
#include "bench/BenchStart.h"
#include "os/foundation/Device.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "os/foundation/UserDefaults.h"
#include "os/media/Image.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 12;
constexpr double kScale = 2;

struct Retina : AppGlobalsServices {
  double contentScaleFactor() override { return kScale; }
};

bool ready() {
  static bool ok = [] {
    std::string pattern = (fs::temp_directory_path() / "vardle-bench-list-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    os::setDocumentsDirectory(pattern);
    os::setBundleDirectory(VARDLE_BUNDLE_DIR);
    os::setCurrentDeviceProfile("iphone5");
    static Retina services;
    AppGlobals::setServices(&services);
    AppGlobals* globals = AppGlobals::sharedAppGlobals();
    globals->startUp();
    globals->setSelectedPuzzleMode(1);
    for (uint32_t i = 0; i < kRows; i += 3)
      globals->setMovesForPuzzle(i, 0, 1, globals->minimumMovesForPuzzle(i, 0, false) + i % 7);
    return true;
  }();
  return ok;
}

// The baseline: what each row costs when it makes its own fonts and decodes its own images.
class PerRowCell : public PuzzleViewCell {
 public:
  void drawContentView(os::Canvas& canvas, CGRect) override {
    // The same files the class's images hold: the "@2x" forms on this screen.
    auto file = [](const std::string& name) {
      std::string base = os::deletingPathExtension(name);
      std::string twin = os::pathForResource(base + "@2x", "png");
      if (!twin.empty()) return os::Image::imageWithContentsOfFile(twin, 2);
      return os::Image::imageWithContentsOfFile(os::pathForResource(base, "png"), 1);
    };
    os::Font* numberFont = os::Font::boldSystemFontOfSize(18 * canvas.scale());
    os::Font* recordFont = os::Font::systemFontOfSize(12 * canvas.scale());
    if (os::Image* background = file("table_puzzlecell.png")) canvas.drawImage(background, CGPointZero);
    if (previewImage()) canvas.drawImage(file("defpreview.png"), CGPointZero);
    Layout l = layout();
    drawText(canvas, puzzleNumberText(), l.number, numberFont, UIColor::whiteColor());
    if (l.record) drawText(canvas, recordText(), *l.record, recordFont, UIColor::whiteColor());
    if (l.checkmark)
      if (os::Image* check = file("checkmark.png")) canvas.drawImage(check, *l.checkmark);
    if (l.rank && rankImage())
      if (os::Image* star = file(rankImage()->name())) canvas.drawImage(star, *l.rank);
  }
};

template <class Cell>
void fillAndPaintScreen(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no scratch folder");
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  os::Ref<Cell> cells[kRows];
  for (auto& cell : cells) {
    cell = os::create<Cell>([](Cell* c) { return c->initWithStyle(UITableViewCellStyle::Default, "PuzzleCell"); });
    cell->setFrame(CGRectMake(0, 0, 320, 46));
  }
  for (auto _ : state) {
    os::AutoreleasePool pool;
    for (uint32_t row = 0; row < kRows; ++row) {
      uint32_t moves = globals->movesForPuzzle(row, 0, 1);
      uint32_t rank = moves ? static_cast<uint32_t>(globals->rankForPuzzle(row, 0, moves, 1)) : 0;
      cells[row]->setPuzzle(row, 0, moves, rank, 1, moves != 0);
      cells[row]->paintIfNeeded(kScale);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_PuzzleCellsScreen(benchmark::State& state) { fillAndPaintScreen<PuzzleViewCell>(state); }
BENCHMARK(BM_PuzzleCellsScreen)->Unit(benchmark::kMillisecond);

void BM_PuzzleCellsScreen_ResourcesPerRow(benchmark::State& state) { fillAndPaintScreen<PerRowCell>(state); }
BENCHMARK(BM_PuzzleCellsScreen_ResourcesPerRow)->Unit(benchmark::kMillisecond);

void BM_ThumbnailRenderAndWrite(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no scratch folder");
  int32_t puzzle = 0;
  for (auto _ : state) {
    if (!PuzzleThumbnail::render(1, puzzle, false, kScale)) return state.SkipWithError("not written");
    puzzle = (puzzle + 1) % 100;
  }
}
BENCHMARK(BM_ThumbnailRenderAndWrite)->Unit(benchmark::kMicrosecond);

void BM_ThumbnailRead(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no scratch folder");
  if (!PuzzleThumbnail::render(2, 0, false, kScale)) return state.SkipWithError("not written");
  std::string file = PuzzleThumbnail::path(2, 0, false);
  for (auto _ : state) {
    os::AutoreleasePool pool;
    benchmark::DoNotOptimize(os::Image::imageWithContentsOfFile(file, kScale));
  }
}
BENCHMARK(BM_ThumbnailRead)->Unit(benchmark::kMicrosecond);

}  // namespace

VARDLE_BENCHMARK_MAIN()
