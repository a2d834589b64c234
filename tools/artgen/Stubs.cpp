// Simple first drawings, replaced family by family.
#include "tools/artgen/Art.h"
#include "tools/artgen/Canvas.h"

namespace artgen {

// Fallback drawing: one plank over the whole spec, with corners at 20% of the shorter side, no
// shadow, and an outline of 4% of that side but never under 0.5.
static bool simple(cairo_t* cr, const Spec& s) {
  PlankStyle st{hex(0xC8914E), hex(0x6B3F1D)};
  st.radius = std::min(s.w, s.h) * 0.2;
  st.shadow = 0;
  st.line = std::max(0.5, std::min(s.w, s.h) * 0.04);
  plank(cr, 0, 0, s.w, s.h, st);
  return true;
}

// These families answer false, meaning nothing was drawn for them.
bool drawScreen(cairo_t*, const Spec&) { return false; }
bool drawButton(cairo_t*, const Spec&) { return false; }
bool drawPanel(cairo_t*, const Spec&) { return false; }
bool drawIconPicture(cairo_t*, const Spec&) { return false; }
bool drawFlag(cairo_t*, const Spec&) { return false; }
bool drawBlockPicture(cairo_t* cr, const Spec& s) { return simple(cr, s); }

void drawBlockFrame(cairo_t* cr, const std::string& name, double w, double h) {
  Spec s;
  s.w = w;
  s.h = h;
  // A name containing "110" gets the red fill and any other the light one; the plank is inset 2
  // pixels on every side.
  PlankStyle st{name.find("110") != std::string::npos ? hex(0xD8352A) : hex(0xE2B46E), hex(0x6B3F1D)};
  st.radius = std::min(w, h) * 0.18;
  st.shadow = 0;
  st.line = std::min(w, h) * 0.04;
  plank(cr, 2, 2, w - 4, h - 4, st);
}

}  // namespace artgen
