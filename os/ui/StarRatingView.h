#pragma once
// A row of five stars drawn from a full and an empty image with a gap between them, centred in the view. When
// editable, a touch or a drag picks a whole rating from 1 to 5 (the star under the finger, or the nearest end),
// and every change of rating is reported.

#include <cstdint>
#include <functional>

#include "os/ui/UIImage.h"
#include "os/ui/UIView.h"

class StarRatingView : public UIView {
 public:
  static constexpr int32_t kStars = 5;

  static StarRatingView* viewWithFrame(CGRect frame);
  bool initWithFrame(CGRect frame) override;

  void setFullImage(UIImage* image) { full_ = image; }
  void setEmptyImage(UIImage* image) { empty_ = image; }
  double gap() const { return gap_; }
  void setGap(double gap) { gap_ = gap; }
  bool isEditable() const { return editable_; }
  void setEditable(bool on) { editable_ = on; }

  int32_t rating() const { return rating_; }
  // Set by the program: not reported.
  void setRating(int32_t rating);
  // Told the new rating whenever a touch changes it.
  void setRatingChanged(std::function<void(int32_t)> changed) { changed_ = std::move(changed); }

  // The star's frame (0-4) in the view's bounds.
  CGRect starRect(int32_t index) const;
  // The rating a finger at that point (bounds) picks.
  int32_t ratingAtPoint(CGPoint point) const;

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void drawContent(UIDrawContext& context) override;
  const char* className() const override { return "StarRatingView"; }
  void appendJSONFields(std::string& out) const override;

 private:
  CGSize starSize() const;
  void track(const UITouchSet& touches);

  os::Ref<UIImage> full_;
  os::Ref<UIImage> empty_;
  double gap_ = 0;
  bool editable_ = true;
  int32_t rating_ = 0;
  std::function<void(int32_t)> changed_;
};
