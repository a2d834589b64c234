/*
 * Lays out and draws five stars and turns touches into a rating. starSize takes the full image's
 * size, else the empty one's, else squares fitted to the bounds. starRect centres the row from
 * that size, and ratingAtPoint works starRect backwards along x. Touches go through track, which
 * reports only the changes a touch makes, through a copy of the handler; setRating is never
 * reported.
 */
#include "os/ui/StarRatingView.h"

#include <algorithm>
#include <cmath>

#include "os/ui/UIDrawContext.h"

StarRatingView* StarRatingView::viewWithFrame(CGRect frame) {
  return os::create<StarRatingView>([&](StarRatingView* v) { return v->initWithFrame(frame); });
}

bool StarRatingView::initWithFrame(CGRect frame) {
  if (!UIView::initWithFrame(frame)) return false;
  setBackgroundColor(UIColor::clearColor());
  return true;
}

// Clamped to 0–5, so 0 (no stars) can be set here, though a touch never picks below 1.
void StarRatingView::setRating(int32_t rating) { rating_ = std::clamp(rating, 0, kStars); }

CGSize StarRatingView::starSize() const {
  UIImage* image = full_ ? full_.get() : empty_.get();
  if (image) return image->size();
  // Without images: square stars filling the height.
  double side = std::min(bounds().size.height, bounds().size.width / kStars);
  return CGSizeMake(side, side);
}

CGRect StarRatingView::starRect(int32_t index) const {
  CGSize star = starSize();
  CGRect b = bounds();
  double rowWidth = kStars * star.width + (kStars - 1) * gap_;
  // Example: stars 20 wide, a gap of 4 and bounds 120 wide at origin 0 make a row of 5*20+4*4 =
  // 116, so star 0 starts at x=2 and star 2 at 2+2*24 = 50.
  double x = b.origin.x + (b.size.width - rowWidth) / 2 + index * (star.width + gap_);
  double y = b.origin.y + (b.size.height - star.height) / 2;
  return CGRectMake(x, y, star.width, star.height);
}

int32_t StarRatingView::ratingAtPoint(CGPoint point) const {
  CGSize star = starSize();
  double left = starRect(0).origin.x;
  double pitch = star.width + gap_;
  // With no image size, zero-width bounds and no gap, the pitch is 0 and would be divided by; one
  // star is returned instead.
  if (pitch <= 0) return 1;
  // A star counts from the gap before it; left of the row is one star, right of it five.
  auto stars = static_cast<int32_t>(std::floor((point.x - left + gap_) / pitch)) + 1;
  // Example with the numbers above: x=25 gives floor((25-2+4)/24)+1 = 2, and x=0 gives
  // floor(2/24)+1 = 1.
  return std::clamp(stars, 1, kStars);
}

void StarRatingView::track(const UITouchSet& touches) {
  if (!editable_ || touches.empty()) return;
  int32_t rating = ratingAtPoint(locationOfTouch(touches.front()));
  // An unchanged rating is skipped, so a drag within one star reports only once.
  if (rating == rating_) return;
  rating_ = rating;
  if (changed_) {
    // The Ref keeps the view alive and the handler is copied, so the call still holds up if the
    // handler releases the view or replaces itself.
    os::Ref<StarRatingView> keep(this);
    std::function<void(int32_t)> changed = changed_;
    changed(rating);
  }
}

void StarRatingView::touchesBegan(const UITouchSet& touches, UIEvent*) { track(touches); }

void StarRatingView::touchesMoved(const UITouchSet& touches, UIEvent*) { track(touches); }

void StarRatingView::drawContent(UIDrawContext& context) {
  for (int32_t i = 0; i < kStars; ++i) {
    UIImage* image = i < rating_ ? full_.get() : empty_.get();
    // A star whose image is missing is left undrawn, but its place in the row still counts.
    if (!image) continue;
    if (UITexture* texture = image->texture()) context.drawTexture(*texture, starRect(i), UIColor::whiteColor());
  }
}

void StarRatingView::appendJSONFields(std::string& out) const { out += ",\"rating\":" + std::to_string(rating_); }
