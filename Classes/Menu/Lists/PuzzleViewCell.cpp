/*
 * Draws one puzzle row from fonts and images shared by the whole class. setPuzzle looks up the
 * pack's minimum moves and the 1-based number text, then hands them to fill. fill stores the
 * values, builds the record line, picks the star and the thumbnail, and marks the cell for
 * redrawing. drawContentView paints everything at the points that layout() computes, using fonts
 * sized to the canvas scale.
 */
#include "Classes/Menu/Lists/PuzzleViewCell.h"

#include <map>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/Config.h"
#include "Classes/Menu/Lists/ListScreens.h"
#include "Classes/Puzzle/PuzzleThumbnail.h"
#include "Classes/Widgets/MenuArt.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Device.h"

struct PuzzleViewCell::Resources {
  std::string device;
  os::Ref<UIImage> background, selectedBackground, checkmark;
  os::Ref<UIImage> stars[3];
  // The fonts at each drawing scale (pixels per point): bold system 18 for the number, system 12 for the record.
  std::map<double, std::pair<os::Ref<os::Font>, os::Ref<os::Font>>> fonts;
  // Fonts are made once per canvas scale and then reused: at scale 2 the number font is bold 36
  // and the record font is 24.
  std::pair<os::Font*, os::Font*> fontsAt(double scale) {
    auto it = fonts.find(scale);
    if (it == fonts.end()) {
      it = fonts.emplace(scale, std::make_pair(os::Ref<os::Font>(os::Font::boldSystemFontOfSize(18 * scale)),
                                               os::Ref<os::Font>(os::Font::systemFontOfSize(12 * scale))))
               .first;
    }
    return {it->second.first.get(), it->second.second.get()};
  }
};

PuzzleViewCell::Resources& PuzzleViewCell::resources() {
  // The shared object is allocated once and never freed, so the references handed out stay valid;
  // a reload replaces its contents in place.
  static auto* r = new Resources();
  std::string device = os::currentDeviceProfile().name;
  // A missing background also forces a reload, so a failed image load is retried on the next call;
  // resetting *r drops the cached fonts as well.
  if (r->device != device || !r->background) {
    *r = Resources();
    r->device = device;
    r->background = UIImage::imageNamed(list_screens::deviceImage("table_puzzlecell"));
    r->selectedBackground = UIImage::imageNamed(list_screens::deviceImage("table_puzzlecell_selected"));
    r->checkmark = UIImage::imageNamed(menu_art::isPad() ? "checkmark-ipad.png" : "checkmark.png");
    for (int i = 0; i < 3; ++i) r->stars[i] = UIImage::imageNamed(os::format("cellstar%d.png", i + 1));
  }
  return *r;
}

PuzzleViewCell* PuzzleViewCell::cell() {
  return os::create<PuzzleViewCell>(
      [](PuzzleViewCell* c) { return c->initWithStyle(UITableViewCellStyle::Default, kIdentifier); });
}

bool PuzzleViewCell::initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) {
  if (!UIFastTableViewCell::initWithStyle(style, reuseIdentifier)) return false;
  // Creating a cell loads the shared resources, so the first draw does not have to.
  resources();
  return true;
}

void PuzzleViewCell::setPuzzle(uint64_t puzzle, uint64_t pack, uint64_t moves, uint64_t rank, uint64_t mode,
                               bool hasRecorded) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  uint32_t minimum = globals->minimumMovesForPuzzle(static_cast<uint32_t>(puzzle), static_cast<uint32_t>(pack));
  // Puzzle index 0 is shown as "<game_puzzle> 1".
  std::string number = globals->getLocalizeString("game_puzzle") + " " + std::to_string(puzzle + 1);
  fill(moves, mode, rank, number, minimum, static_cast<int32_t>(pack), static_cast<int32_t>(puzzle), false,
       hasRecorded);
}

void PuzzleViewCell::fill(uint64_t moves, uint64_t mode, uint64_t rank, const std::string& numberText,
                          uint32_t minimum, int32_t pack, int32_t puzzle, bool daily, bool hasRecorded) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  moves_ = moves;
  mode_ = mode;
  screenSize_ = list_screens::windowSize();
  puzzleNumberText_ = numberText;
  std::string record = globals->getLocalizeString("game_your_record");
  // A moves value of 0 means never solved and shows "--". For example, moves 12 with minimum 10
  // reads "<record> 12 / <Perfect move:> 10".
  if (moves != 0) {
    // "Perfect move:" follows the game's own language, as the rest of the row does.
    recordText_ = record + " " + std::to_string(moves) + " / " + globals->getMainBundleString("Perfect move:") + " " +
                  std::to_string(minimum);
  } else {
    recordText_ = record + " --";
  }
  Resources& r = resources();
  // Rank 1 maps to stars[0] and rank 2 to stars[1]; 3 or more clamps to stars[2], and 0 shows no
  // star.
  rankImage_ = rank == 0 ? nullptr : r.stars[rank >= 3 ? 2 : rank - 1].get();
  Config* config = globals->config();
  bool wanted = (config && config->puzzle_preview() == 1) || hasRecorded;
  // Only a non-null thumbnail replaces the stored preview image.
  if (UIImage* image = PuzzleThumbnail::image(pack, puzzle, daily, wanted)) previewImage_ = image;
  setNeedsDisplay();
}

UIImage* PuzzleViewCell::checkmarkImage() const { return resources().checkmark; }

PuzzleViewCell::Layout PuzzleViewCell::layout() const {
  Layout l;
  double w = screenSize_.width;
  UIImage* check = checkmarkImage();
  if (challengeLayout()) {
    l.number = CGPointMake(50, 2);
    l.record = CGPointMake(50, 26);
    if (moves_ != 0) {
      l.checkmark = CGPointMake(w - 46, 4);
      l.rank = CGPointMake(w - 60, 28);
    }
  } else {
    l.number = CGPointMake(50, 10);
    if (moves_ != 0) {
      // The relax check mark is centred vertically: a 46-point row and a 20-point image put it at
      // y 13.
      double checkHeight = check ? check->size().height : 0;
      l.checkmark = CGPointMake(w - 46, (bounds().size.height - checkHeight) / 2);
    }
  }
  return l;
}

void PuzzleViewCell::drawContentView(os::Canvas& canvas, CGRect) {
  Resources& r = resources();
  auto [numberFont, recordFont] = r.fontsAt(canvas.scale());
  // Selected or highlighted cells use the selected background; when the image is missing, no
  // background is drawn.
  UIImage* background = isSelected() || isHighlighted() ? r.selectedBackground.get() : r.background.get();
  if (background) canvas.drawImage(background->image(), CGPointZero);
  if (previewImage_) canvas.drawImage(previewImage_->image(), CGPointZero);
  Layout l = layout();
  UIColor white = UIColor::whiteColor();
  drawText(canvas, puzzleNumberText_, l.number, numberFont, white);
  // Items that layout() left empty are skipped, and the stars also need an image chosen by fill.
  if (l.record) drawText(canvas, recordText_, *l.record, recordFont, white);
  if (l.checkmark)
    if (UIImage* check = checkmarkImage()) canvas.drawImage(check->image(), *l.checkmark);
  if (l.rank && rankImage_) canvas.drawImage(rankImage_->image(), *l.rank);
}
