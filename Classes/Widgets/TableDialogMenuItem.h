#pragma once
// A menu item drawn as one row of a grouped table: a top, middle or bottom cell (or a stack of them), a separator
// along the bottom of top and middle rows, an icon at the left, a bold title (tag 1001) over its grey shadow
// (1002) and subtitle lines. Row types: 0 top, 1 middle, 2 bottom, 3 a single row (a bottom cell under a top
// cell). ThemeTableDialogMenuItem is the same row in the theme look.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/CCMenuItemImage.h"
#include "os/foundation/Selector.h"

inline constexpr int64_t kTableItemTitleTag = 1001;
inline constexpr int64_t kTableItemTitleShadowTag = 1002;

class TableDialogMenuItem : public CCMenuItemImage {
 public:
  bool initWithType(int32_t type, const std::string& title, const std::string& iconImage, os::Object* target,
                    os::Selector selector, int32_t middleCellCount, const std::vector<std::string>& subTitles);

  // The title and its shadow, when both exist.
  void setTitle(const std::string& title);
  // The touch rectangle: the base cell and the cells stacked above it.
  CGRect rect() const override;
  int32_t addedMiddleCellHeight() const { return addedMiddleCellHieght; }

  // The look.
  virtual std::string getTableDialogImageName(int32_t type);
  virtual std::string getSeparatorImageName();
  virtual float getSeparatorScale();
  virtual int32_t getIconSpacing();

 protected:
  int32_t addedMiddleCellHieght = 0;
};

class ThemeTableDialogMenuItem : public TableDialogMenuItem {
 public:
  std::string getTableDialogImageName(int32_t type) override;
  float getSeparatorScale() override { return 0.9f; }
  int32_t getIconSpacing() override { return 20; }
};
