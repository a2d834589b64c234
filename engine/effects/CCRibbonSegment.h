#pragma once
// Up to 50 cross edges of a ribbon (two vertices each, with texture coordinates, colours and the ribbon time each
// edge was added), drawn as one triangle strip from the first edge that has not yet faded out.

#include <cstdint>
#include <string>

#include "engine/ccTypes.h"
#include "os/foundation/Object.h"

inline constexpr uint32_t kCCRibbonSegmentEdges = 50;

class CCRibbonSegment : public os::Object {
 public:
  static CCRibbonSegment* segment() { return os::create<CCRibbonSegment>([](CCRibbonSegment* s) { return s->init(); }); }

  bool init();
  // Empty again (the arrays keep their contents).
  void reset();
  // Draws the edges from `begin` at ribbon time t; with a fade time, edges older than it are dropped (`begin`
  // moves on) and the others fade linearly. A segment whose 50 edges have all faded marks itself finished.
  void draw(float curTime, float fadeTime, ccColor4B color);
  std::string description() const override;

  float verts[kCCRibbonSegmentEdges * 2 * 3] = {};
  float coords[kCCRibbonSegmentEdges * 2 * 2] = {};
  uint8_t colors[kCCRibbonSegmentEdges * 2 * 4] = {};
  float creationTime[kCCRibbonSegmentEdges] = {};
  bool finished = false;
  uint32_t end = 0;
  uint32_t begin = 0;
};
