/*
 * Draws one segment of a ribbon and tracks the window of edges still visible. reset empties the
 * window, and draw moves begin past edges that have fully faded, draws the rest as a strip and
 * flags the segment finished once none remain.
 */
#include "engine/effects/CCRibbonSegment.h"

#include <GLES/gl.h>

#include <algorithm>

#include "engine/ccMacros.h"
#include "os/foundation/Assert.h"

bool CCRibbonSegment::init() {
  reset();
  return true;
}

void CCRibbonSegment::reset() {
  end = 0;
  begin = 0;
  finished = false;
}

std::string CCRibbonSegment::description() const {
  return os::format("<%s = %08X | end = %i, begin = %i>", ccClassName(this).c_str(), ccAddress(this),
                    static_cast<int>(end), static_cast<int>(begin));
}

void CCRibbonSegment::draw(float curTime, float fadeTime, ccColor4B color) {
  // begin reaching 50 means every edge has faded; the ribbon then moves the segment to its reuse
  // list.
  if (begin >= kCCRibbonSegmentEdges) {
    finished = true;
    return;
  }
  if (fadeTime == 0) {
    glColor4ub(color.r, color.g, color.b, color.a);
  } else {
    glEnableClientState(GL_COLOR_ARRAY);
    const uint32_t first = begin;
    for (uint32_t i = first; i < end; ++i) {
      uint8_t* c = &colors[i * 8];
      c[0] = c[4] = color.r;
      c[1] = c[5] = color.g;
      c[2] = c[6] = color.b;
      // k is the edge's age as a fraction of the fade time. Example: fade 2, age 0.5 gives k 0.25
      // and alpha 255 − 63.75, stored as 191.
      const float k = (curTime - creationTime[i]) / fadeTime;
      if (k > 1) {
        c[3] = c[7] = 0;
        begin++;
      } else {
        const auto alpha = static_cast<uint8_t>(std::min(255.0f, 255 - 255 * k));
        c[3] = c[7] = alpha;
      }
    }
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, &colors[begin * 8]);
  }
  if (end <= begin) return;
  glVertexPointer(3, GL_FLOAT, 0, &verts[begin * 6]);
  glTexCoordPointer(2, GL_FLOAT, 0, &coords[begin * 4]);
  // Two vertices per edge, starting at the first edge still visible.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>((end - begin) * 2));
}
