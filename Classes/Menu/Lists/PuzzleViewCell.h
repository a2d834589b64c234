#pragma once
// A row of the puzzle list: a custom-drawn cell that paints its whole content in one pass (background, thumbnail,
// number, record text, check mark, stars) with fonts and images made once for the class, per device class.
//
// Layouts, in points, W the window width:
//   relax      number (50, 10); check mark, when solved, at (W - 46, vertically centred)
//   challenge  number (50, 2); record (50, 26); when solved the check mark (W - 46, 4) and the stars (W - 60, 28)
// Daily rows (DailyPuzzleViewCell) always use the challenge layout.

#include <cstdint>
#include <optional>
#include <string>

#include "os/media/Text.h"
#include "os/ui/UITableView.h"

class PuzzleViewCell : public UIFastTableViewCell {
 public:
  static constexpr const char* kIdentifier = "PuzzleCell";

  // A new cell of the default style with the identifier "PuzzleCell".
  static PuzzleViewCell* cell();
  bool initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) override;

  // Fills the cell: puzzle index within the pack, pack, best moves (0: never solved), star rank (0-3), mode (0
  // relax, 1 challenge) and whether a record exists.
  void setPuzzle(uint64_t puzzle, uint64_t pack, uint64_t moves, uint64_t rank, uint64_t mode, bool hasRecorded);
  void drawContentView(os::Canvas& canvas, CGRect rect) override;

  const std::string& puzzleNumberText() const { return puzzleNumberText_; }
  const std::string& recordText() const { return recordText_; }
  UIImage* previewImage() const { return previewImage_; }
  UIImage* rankImage() const { return rankImage_; }
  uint64_t moves() const { return moves_; }
  uint64_t mode() const { return mode_; }
  CGSize screenSize() const { return screenSize_; }

  // Where drawContentView puts each item for the cell as filled now; nothing for items it leaves out.
  struct Layout {
    CGPoint number = CGPointZero;
    std::optional<CGPoint> record, checkmark, rank;
  };
  Layout layout() const;
  virtual UIImage* checkmarkImage() const;

  const char* className() const override { return "PuzzleViewCell"; }

 protected:
  virtual bool challengeLayout() const { return mode_ == 1; }
  // Keeps the values, builds the record text against the minimum and picks the star image and the thumbnail.
  void fill(uint64_t moves, uint64_t mode, uint64_t rank, const std::string& numberText, uint32_t minimum,
            int32_t pack, int32_t puzzle, bool daily, bool hasRecorded);

  // The class's fonts and images, made once (again only when the device class changes, as it does in tests).
  struct Resources;
  static Resources& resources();

 private:
  uint64_t moves_ = 0;
  uint64_t mode_ = 0;
  std::string puzzleNumberText_;
  std::string recordText_;
  UIImage* rankImage_ = nullptr;  // one of the class's stars, not retained
  os::Ref<UIImage> previewImage_;
  CGSize screenSize_ = CGSizeZero;
};
