// Platform images for the sprite tests. Kept apart because os/Image.h and os/GLContext.h both name a type
// os::Image.
#include <vector>

#include "os/Image.h"

namespace vardle::test {

os::Image* whiteImage(int w, int h) {
  return os::Image::imageWithPixels(w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 255));
}

}  // namespace vardle::test
