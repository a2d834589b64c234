/*
 * Makes a CCRect through os::create and stores the rectangle; initialisation never fails.
 */
#include "Classes/Widgets/CCRect.h"

CCRect* CCRect::create(CGRect rect) {
  return os::create<CCRect>([&](CCRect* r) { return r->initWithRect(rect); });
}

bool CCRect::initWithRect(CGRect rect) {
  rect_ = rect;
  return true;
}
