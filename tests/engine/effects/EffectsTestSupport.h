#pragma once
// Grids need a GL context to make their capture texture and frame buffer: these tests use the shared headless one
// and read no pixels. The window is 320 x 480 pixels, so a capture texture is 512 x 512.

#include <cmath>

#include "engine/CCNode.h"
#include "engine/effects/CCActionGrid.h"
#include "tests/engine/EngineFixture.h"

namespace vardle::test {

class GridTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_NE(sharedGL(), nullptr);
    node = CCNode::node();
  }
  // Starts the action on the node and brings it to progress t.
  void runAt(CCActionInterval* action, float t) {
    action->startWithTarget(node);
    action->update(t);
  }
  CCGrid3D* grid3D() const { return dynamic_cast<CCGrid3D*>(node->grid()); }
  CCTiledGrid3D* tiled() const { return dynamic_cast<CCTiledGrid3D*>(node->grid()); }

  CCNode* node = nullptr;
};

inline bool isFinite(ccVertex3F v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool sameVertex(ccVertex3F a, ccVertex3F b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool sameQuad(const ccQuad3& a, const ccQuad3& b) {
  return sameVertex(a.bl, b.bl) && sameVertex(a.br, b.br) && sameVertex(a.tl, b.tl) && sameVertex(a.tr, b.tr);
}
inline bool isOff(const ccQuad3& q) { return sameQuad(q, ccQuad3{}); }

}  // namespace vardle::test
