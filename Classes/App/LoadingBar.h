#pragma once
// The launch scene's loading bar: an empty frame with a fill that grows to the right as the sprite sheets load.
// One image holds both: the frame in its upper band, the fill in the band below, each the bar's full width.
// Phones: "loading_bar.png", 192 x 15 points; iPad: "loading_bar-hd.png", 384 x 30.

#include <string>
#include <vector>

#include "engine/CCNode.h"
#include "os/foundation/Selector.h"

class LoadingBar : public CCNode {
 public:
  static constexpr int64_t kBatchTag = 10001;
  static constexpr int64_t kFrameTag = 10002;
  static constexpr int64_t kFillTag = 10003;

  static LoadingBar* node();
  bool init() override;

  // Loads each sprite-sheet list in order into the frame cache, advancing the bar after each, then sends the
  // selector to the target with the bar. Synchronous.
  void loadImagesWithArray(const std::vector<std::string>& names, os::Object* target, os::Selector selector);
  // One more sheet loaded.
  void imageLoaded(os::Object* ignored);
  // The fill's width in points; it keeps its origin and height.
  void setBarwidth(float width);

  // The bar's full width and height for the current device.
  static float fullWidth();
  static float barHeight();
  static const char* imageName();

  float totalImg() const { return totalImg_; }
  float imagesLoaded() const { return imagesLoaded_; }

 private:
  float totalImg_ = 0;
  float imagesLoaded_ = 0;
  os::Object* target_ = nullptr;  // not owned
  os::Selector selector_;
};
