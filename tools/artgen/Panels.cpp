// Panels, plates, table rows and bars: wooden boards that carry white text.

#include <cmath>
#include <string>

#include "tools/artgen/Art.h"
#include "tools/artgen/Icons.h"
#include "tools/artgen/Theme.h"

namespace artgen {

namespace {

// Shared wood colours. kFrame tints the outer frame of every woodBoard, and kBoard is the inner
// board for the dialog names that do not pick their own. kDarkLine outlines boards, plates and
// table rows.
const Color kFrame = hex(0x5A341A);
const Color kBoard = hex(0x94602F);
const Color kDarkLine = hex(0x2E1A0A);

// Draws a nail head of radius r. First a translucent black disc, shifted down by 0.3 r, is laid as
// its shadow. Then the head is filled with a radial gradient centred up and to the left, so light
// seems to come from the top left. The final cairo_new_path drops any leftover path, so the
// caller's next shape does not pick it up.
void nail(cairo_t* cr, double x, double y, double r) {
  circle(cr, x, y + r * 0.3, r);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  cairo_fill(cr);
  circle(cr, x, y, r);
  fillRadial(cr, x - r * 0.3, y - r * 0.3, r * 1.3, hex(0xFFF1C2), hex(0xA67C2E));
  cairo_new_path(cr);
}

// A framed wooden board filling (x, y, w, h); `u` is the size of one design point.
void woodBoard(cairo_t* cr, double x, double y, double w, double h, double u, Color board, uint32_t seed,
               bool nails = true) {
  // Corner radius and frame width are fixed in design points. For dialog_menu at 460 x 300, u =
  // 300 / 230 ≈ 1.30, so r ≈ 18.3 and the frame is about 9.1 wide.
  double r = 14 * u, frame = 7 * u;
  roundRect(cr, x, y, w, h, r);
  fillVertical(cr, y, y + h, lighter(kFrame, 0.12), darker(kFrame, 0.15));
  cairo_new_path(cr);
  // The grain is clipped to the outer rounded shape, and the save/restore pair removes that clip
  // again. The frame uses seed + 1 so its grain does not repeat the inner board's, which uses
  // seed.
  cairo_save(cr);
  roundRect(cr, x, y, w, h, r);
  cairo_clip(cr);
  woodGrain(cr, x, y, w, h, kFrame, seed + 1, u * 1.2);
  cairo_restore(cr);
  // Inner board, pressed in a little.
  double ix = x + frame, iy = y + frame, iw = w - 2 * frame, ih = h - 2 * frame;
  // The inner board is first filled dark, then its lighter face is drawn 1.2 u lower. That leaves
  // a dark strip along the top edge, so the board reads as pressed in. Its radius, r − 0.6 frame
  // (14 u − 4.2 u = 9.8 u), keeps the inner corners following the outer ones.
  roundRect(cr, ix, iy, iw, ih, r - frame * 0.6);
  setColor(cr, darker(board, 0.5));
  cairo_fill(cr);
  roundRect(cr, ix, iy + 1.2 * u, iw, ih - 1.2 * u, r - frame * 0.6);
  fillVertical(cr, iy, iy + ih, lighter(board, 0.08), darker(board, 0.08));
  cairo_new_path(cr);
  cairo_save(cr);
  roundRect(cr, ix, iy + 1.2 * u, iw, ih - 1.2 * u, r - frame * 0.6);
  cairo_clip(cr);
  woodGrain(cr, ix, iy, iw, ih, board, seed, u * 1.4);
  cairo_restore(cr);
  // Rim light on the frame's top edge and a dark outline.
  roundRect(cr, x + u, y + u, w - 2 * u, h - 2 * u, r - u);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  cairo_set_line_width(cr, 1.2 * u);
  cairo_stroke(cr);
  // The outline path is inset by 0.6 u and stroked 1.2 u wide, so the outer edge of the line lands
  // exactly on (x, y, w, h) and does not spill past it.
  roundRect(cr, x + 0.6 * u, y + 0.6 * u, w - 1.2 * u, h - 1.2 * u, r);
  setColor(cr, kDarkLine);
  cairo_set_line_width(cr, 1.2 * u);
  cairo_stroke(cr);
  if (nails) {
    // Each nail sits half a frame width plus 2 u in from its corner. At u = 1 that is 5.5 from
    // both edges with radius 2.2, so the head covers the frame near the corner.
    double o = frame / 2;
    nail(cr, x + o + 2 * u, y + o + 2 * u, 2.2 * u);
    nail(cr, x + w - o - 2 * u, y + o + 2 * u, 2.2 * u);
    nail(cr, x + o + 2 * u, y + h - o - 2 * u, 2.2 * u);
    nail(cr, x + w - o - 2 * u, y + h - o - 2 * u, 2.2 * u);
  }
}

// A plain plate: rounded, gradient, thin rim.
void plate(cairo_t* cr, double x, double y, double w, double h, double r, Color face, Color rim, double line) {
  // The fill covers the full rectangle. The rim is stroked on a path inset by line / 2, so a rim
  // of width `line` stays entirely inside (x, y, w, h).
  roundRect(cr, x, y, w, h, r);
  fillVertical(cr, y, y + h, lighter(face, 0.1), darker(face, 0.12));
  cairo_new_path(cr);
  roundRect(cr, x + line / 2, y + line / 2, w - line, h - line, r);
  setColor(cr, rim);
  cairo_set_line_width(cr, line);
  cairo_stroke(cr);
}

// Grouped table rows: 0 top (rounded top), 1 middle, 2 bottom (rounded bottom).
void tableRow(cairo_t* cr, double w, double h, int kind, double u, Color face, bool selected, uint32_t seed) {
  // Only the top row (kind 0) gets rounded top corners, and only the bottom row (kind 2) rounded
  // bottom ones. Kind 1, or any other value, gives a plain rectangle, so middle rows butt squarely
  // against their neighbours. Selected rows are brightened by 18 %.
  double r = 10 * u, line = 1.2 * u;
  if (selected) face = lighter(face, 0.18);
  double rt = kind == 0 ? r : 0, rb = kind == 2 ? r : 0;
  // Builds the row outline shrunk by `inset` on every side, adding an arc only where a radius is
  // non-zero. It starts a new sub-path so no line joins it to a previous current point. It is
  // called with 0 for the fill and clip, and with line / 2 for the outline so the stroke stays
  // within w x h.
  auto path = [&](double inset) {
    double x = inset, y = inset, ww = w - 2 * inset, hh = h - 2 * inset;
    cairo_new_sub_path(cr);
    cairo_move_to(cr, x + rt, y);
    cairo_line_to(cr, x + ww - rt, y);
    if (rt > 0) cairo_arc(cr, x + ww - rt, y + rt, rt, -M_PI / 2, 0);
    cairo_line_to(cr, x + ww, y + hh - rb);
    if (rb > 0) cairo_arc(cr, x + ww - rb, y + hh - rb, rb, 0, M_PI / 2);
    cairo_line_to(cr, x + rb, y + hh);
    if (rb > 0) cairo_arc(cr, x + rb, y + hh - rb, rb, M_PI / 2, M_PI);
    cairo_line_to(cr, x, y + rt);
    if (rt > 0) cairo_arc(cr, x + rt, y + rt, rt, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
  };
  // The row is drawn at the origin of the current user space, covering (0, 0) to (w, h).
  path(0);
  fillVertical(cr, 0, h, lighter(face, 0.1), darker(face, 0.08));
  cairo_new_path(cr);
  // Grain and the top light strip are both drawn under the row's clip, so the strip follows the
  // rounded corners of a top row. The strip sits one line width below the top edge and is one line
  // tall.
  cairo_save(cr);
  path(0);
  cairo_clip(cr);
  woodGrain(cr, 0, 0, w, h, face, seed, u);
  // Top light line for every row, so stacked rows read as separate planks.
  cairo_rectangle(cr, 0, line, w, line);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.2);
  cairo_fill(cr);
  cairo_restore(cr);
  path(line / 2);
  setColor(cr, kDarkLine);
  cairo_set_line_width(cr, line);
  cairo_stroke(cr);
}

// With r = h / 2 the rounded ends are full half circles. In the left-only case the arc runs from
// π/2 to 3π/2, which on Cairo's downward y axis goes from the bottom point round the left side to
// the top. The path then runs straight to the top-right corner and down, giving a square right
// end.
void bar(cairo_t* cr, double x, double y, double w, double h, Color fillTop, Color fillBottom, bool roundLeftOnly) {
  double r = h / 2;
  if (roundLeftOnly) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + r, y + r, r, M_PI / 2, 1.5 * M_PI);
    cairo_line_to(cr, x + w, y);
    cairo_line_to(cr, x + w, y + h);
    cairo_close_path(cr);
  } else {
    roundRect(cr, x, y, w, h, r);
  }
  fillVertical(cr, y, y + h, fillTop, fillBottom);
  cairo_new_path(cr);
  // Gloss.
  cairo_rectangle(cr, x + (roundLeftOnly ? r * 0.6 : r * 0.6), y + h * 0.14, w - r * 1.2, h * 0.25);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
  cairo_fill(cr);
}

// A sunken groove for bars: dark inside, light lower edge.
void groove(cairo_t* cr, double x, double y, double w, double h, double line) {
  // A pill of radius h / 2 filled with a dark gradient. Its light rim is stroked on a path inset
  // by line / 2, so the rim's outer edge meets the groove's bounds.
  roundRect(cr, x, y, w, h, h / 2);
  fillVertical(cr, y, y + h, hex(0x24140A), hex(0x4A2C16));
  cairo_new_path(cr);
  roundRect(cr, x + line / 2, y + line / 2, w - line, h - line, h / 2);
  cairo_set_source_rgba(cr, 1, 0.95, 0.85, 0.25);
  cairo_set_line_width(cr, line);
  cairo_stroke(cr);
}

// Draws the dialog-type panels and returns true when s.base names one of them, otherwise false so
// drawPanel can try the next group. The default u, a 120th of the short side, is kept only by
// msgbox; every other name below sets its own scale.
bool dialogs(cairo_t* cr, const Sketch& s) {
  double u = std::min(s.w, s.h) / 120.0;  // panels are drawn in proportion to their short side
  if (s.base == "dialog_result" || s.base == "dialog_menu" || s.base == "dialog_tutorial" || s.base == "msgbox" ||
      s.base == "dialog_gamecenter" || s.base == "dialog_reward") {
    if (s.base == "dialog_result" || s.base == "dialog_menu") u = std::min(s.w, s.h) / 230.0;
    if (s.base == "dialog_tutorial" || s.base == "dialog_gamecenter") u = std::min(s.w, s.h) / 140.0;
    if (s.base == "dialog_reward") u = s.h / 70.0;
    Color board = s.base == "dialog_tutorial" ? hex(0x7E4F27) : kBoard;
    // The grain seed is the name length times 7, so a name always gets the same grain (msgbox: 6 ×
    // 7 = 42), and names of equal length share it. dialog_reward alone is drawn without nails.
    woodBoard(cr, 0, 0, s.w, s.h, u, board, static_cast<uint32_t>(s.base.size() * 7), s.base != "dialog_reward");
    // The trophy sits at 20 % of the width, centred vertically, with a size of 60 % of the height.
    if (s.base == "dialog_gamecenter") picto(cr, Picto::Trophy, s.w * 0.2, s.h / 2, s.h * 0.6);
    return true;
  }
  if (s.base == "dialog_menu_header") {
    double u2 = s.h / 34.0;
    plate(cr, 0.5 * u2, 0.5 * u2, s.w - u2, s.h - u2, 8 * u2, hex(0x5E3617), kDarkLine, 1.2 * u2);
    roundRect(cr, 4 * u2, 4 * u2, s.w - 8 * u2, s.h - 8 * u2, 5 * u2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_set_line_width(cr, 1.2 * u2);
    cairo_stroke(cr);
    roundRect(cr, 4 * u2, 5.2 * u2, s.w - 8 * u2, s.h - 8 * u2, 5 * u2);
    cairo_set_source_rgba(cr, 1, 0.9, 0.7, 0.22);
    cairo_set_line_width(cr, 0.8 * u2);
    cairo_stroke(cr);
    for (int side = 0; side < 2; ++side) nail(cr, side ? s.w - 10 * u2 : 10 * u2, s.h / 2, 2.2 * u2);
    return true;
  }
  if (s.base == "dialog_profile" || s.base == "dialog_profile_rival") {
    // Measured in a 120th of the height. The photo well is 94 x 84 design points at x = px − 2, y
    // = 12. At h = 120 (u2 = 1) the own panel's well spans x 10–104 and the rival's 105–199.
    double u2 = s.h / 120.0;
    bool rival = s.base == "dialog_profile_rival";
    Color face = rival ? hex(0x7A3B34) : hex(0x3E5F86);
    plate(cr, 1 * u2, 1 * u2, s.w - 2 * u2, s.h - 2 * u2, 12 * u2, face, kDarkLine, 1.5 * u2);
    roundRect(cr, 5 * u2, 5 * u2, s.w - 10 * u2, s.h - 10 * u2, 9 * u2);
    setColor(cr, withAlpha(lighter(face, 0.5), 0.5));
    cairo_set_line_width(cr, 1.2 * u2);
    cairo_stroke(cr);
    // Photo well where the picture sits: left for the own panel, right for the rival's.
    double px = rival ? 107 : 12;
    roundRect(cr, (px - 2) * u2, 12 * u2, 94 * u2, 84 * u2, 6 * u2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
    cairo_fill(cr);
    return true;
  }
  if (s.base == "dialog_hpr" || s.base == "hint_number") {
    // The plate is scaled by a 36th of the height for dialog_hpr and a 30th for hint_number.
    // hint_number also gets its own corner radius, colours and rim.
    double u2 = s.h / (s.base == "dialog_hpr" ? 36.0 : 30.0);
    if (s.base == "hint_number") {
      // The number on it is black: a light plate.
      plate(cr, 0.5 * u2, 0.5 * u2, s.w - u2, s.h - u2, 7 * u2, hex(0xF6E4BC), hex(0x6B4226), 1.5 * u2);
    } else {
      plate(cr, 0.5 * u2, 0.5 * u2, s.w - u2, s.h - u2, 9 * u2, hex(0x5E3617), kDarkLine, 1.2 * u2);
    }
    return true;
  }
  if (s.base == "profile_image_dialogbg") {
    // Unlike the other plates, this one is scaled by width: a 90th of it.
    double u2 = s.w / 90.0;
    plate(cr, u2, u2, s.w - 2 * u2, s.h - 2 * u2, 10 * u2, hex(0x6E4322), kDarkLine, 1.4 * u2);
    return true;
  }
  if (s.base == "profile_image_dialog") {
    // Photo frame: a light border around a transparent window.
    double u2 = s.w / 60.0;
    // Under the even-odd rule the two nested rounded rectangles fill only the ring between them,
    // leaving the window open; the ring is 5 u2 wide. The fill rule is part of Cairo's state, so
    // it is set back to winding before anything else is filled.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    roundRect(cr, u2, u2, s.w - 2 * u2, s.h - 2 * u2, 6 * u2);
    roundRect(cr, 6 * u2, 6 * u2, s.w - 12 * u2, s.h - 12 * u2, 3 * u2);
    fillVertical(cr, 0, s.h, hex(0xF3D9A4), hex(0xC99A5B));
    cairo_new_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // The dark outline, u2 wide, is centred 1.5 u2 in, so it covers the band from u2 to 2 u2 over
    // the outer edge of the ring.
    roundRect(cr, 1.5 * u2, 1.5 * u2, s.w - 3 * u2, s.h - 3 * u2, 6 * u2);
    setColor(cr, kDarkLine);
    cairo_set_line_width(cr, u2);
    cairo_stroke(cr);
    return true;
  }
  if (s.base == "waiting_alert") {
    // A translucent dark rounded rectangle with a corner radius of 10 % of the width; nothing else
    // is drawn on it.
    roundRect(cr, 0, 0, s.w, s.h, s.w * 0.1);
    cairo_set_source_rgba(cr, 0.08, 0.05, 0.03, 0.75);
    cairo_fill(cr);
    return true;
  }
  return false;
}

// Each row name maps to its position kind and face colour. Names are matched exactly, so the "70"
// and "96" names never collide with the plain ones.
bool rows(cairo_t* cr, const Sketch& s) {
  struct RowName {
    const char* base;
    int kind;
    uint32_t face;
  };
  static const RowName rowNames[] = {
      {"table_topcell70", 0, 0x8A5A2E},  {"table_midcell70", 1, 0x8A5A2E},  {"table_bottomcell70", 2, 0x8A5A2E},
      {"theme_topcell96", 0, 0x7A5230},  {"theme_midcell96", 1, 0x7A5230},  {"theme_bottomcell96", 2, 0x7A5230},
      {"table_topcell", 0, 0x8A5A2E},    {"table_midcell", 1, 0x8A5A2E},    {"table_bottomcell", 2, 0x8A5A2E},
  };
  for (const auto& r : rowNames) {
    if (s.base != r.base) continue;
    // The design height comes from the name: 96 if it contains "96", 70 if it contains "70", else
    // 45. Plain names on tablets use 80 instead. A plain table_midcell 45 high, or 80 high on a
    // tablet, gives u = 1. The floor of 0.6 keeps radius and line widths from shrinking below
    // their values at u = 0.6.
    double u = s.h / (s.base.find("96") != std::string::npos ? 96.0 : s.base.find("70") != std::string::npos ? 70.0 : 45.0);
    if (s.device == Device::Tablet && s.base.find("70") == std::string::npos && s.base.find("96") == std::string::npos)
      u = s.h / 80.0;
    // Rows from this table are always drawn unselected. The grain seed is the width plus the kind,
    // so top, middle and bottom rows of one width get different grain.
    tableRow(cr, s.w, s.h, r.kind, std::max(u, 0.6), hex(r.face), false, static_cast<uint32_t>(s.w + r.kind));
    return true;
  }
  // The strip fills the whole rectangle with no rounding. Its top highlight and bottom dark line
  // are each one unit tall whatever the size, and the grain seed depends only on the state.
  if (s.base == "table_puzzlecell") {
    // A plank strip; the thumbnail sits at its left end.
    Color face = s.state == State::Selected ? hex(0xB07838) : hex(0x82532A);
    cairo_rectangle(cr, 0, 0, s.w, s.h);
    fillVertical(cr, 0, s.h, lighter(face, 0.08), darker(face, 0.1));
    cairo_new_path(cr);
    woodGrain(cr, 0, 0, s.w, s.h, face, s.state == State::Selected ? 5 : 6, 1.0);
    cairo_rectangle(cr, 0, 0, s.w, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, s.h - 1, s.w, 1);
    setColor(cr, withAlpha(kDarkLine, 0.8));
    cairo_fill(cr);
    return true;
  }
  if (s.base == "puzzle_level01" || s.base == "puzzle_level02") {
    // A flat strip with a faint gradient and a one-unit shadow line along the bottom; the two
    // names differ only in face colour.
    Color face = s.base == "puzzle_level01" ? hex(0x8A5A2E) : hex(0x74491F);
    cairo_rectangle(cr, 0, 0, s.w, s.h);
    fillVertical(cr, 0, s.h, lighter(face, 0.05), darker(face, 0.05));
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, s.h - 1, s.w, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    return true;
  }
  if (s.base == "table_separator70" || s.base == "dialog_separator") {
    // The upper half is a dark line and the lower half a light one, so together they read as a
    // groove. Both fade to transparent over the outer 15 % of the width at each end. Each pattern
    // is destroyed right after its fill, since Cairo holds its own reference while the pattern is
    // the source.
    double half = s.h / 2;
    cairo_rectangle(cr, 0, 0, s.w, half);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, s.w, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.18, 0.1, 0.04, 0.0);
    cairo_pattern_add_color_stop_rgba(p, 0.15, 0.18, 0.1, 0.04, 0.8);
    cairo_pattern_add_color_stop_rgba(p, 0.85, 0.18, 0.1, 0.04, 0.8);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.18, 0.1, 0.04, 0.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0, half, s.w, s.h - half);
    p = cairo_pattern_create_linear(0, 0, s.w, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 0.9, 0.75, 0.0);
    cairo_pattern_add_color_stop_rgba(p, 0.15, 1, 0.9, 0.75, 0.35);
    cairo_pattern_add_color_stop_rgba(p, 0.85, 1, 0.9, 0.75, 0.35);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 0.9, 0.75, 0.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    return true;
  }
  return false;
}

bool bars(cairo_t* cr, const Sketch& s) {
  // u is a 15th of the band height: at h = 60, bh = 30 and u = 2. The frame's light rim is stroked
  // 1.5 u wide on a path inset 0.75 u, so its outer edge touches the band's edges. The fill bar in
  // the lower band is inset 2.5 u at the left, top and bottom but runs to the right edge with a
  // square end.
  if (s.base == "loading_bar") {
    // Upper band: the empty frame; lower band: the fill, cut from the left as loading proceeds.
    double bh = s.h / 2, u = bh / 15.0;
    roundRect(cr, 0.5 * u, 0.5 * u, s.w - u, bh - u, (bh - u) / 2);
    fillVertical(cr, 0, bh, hex(0x2A170A), hex(0x4A2C16));
    cairo_new_path(cr);
    roundRect(cr, 0.75 * u, 0.75 * u, s.w - 1.5 * u, bh - 1.5 * u, (bh - 1.5 * u) / 2);
    setColor(cr, hex(0xE8C48A));
    cairo_set_line_width(cr, 1.5 * u);
    cairo_stroke(cr);
    bar(cr, 2.5 * u, bh + 2.5 * u, s.w - 2.5 * u, bh - 5 * u, hex(0xFFD36A), hex(0xE08A1E), true);
    return true;
  }
  if (s.base == "timebar") {
    // Frame with a clock at the left; the fill child sits at (34, 5), 192 x 14 (tablet: (54, 12), 512 x 32).
    bool tablet = s.device == Device::Tablet;
    // k maps the design width, 260 on phones and 620 on tablets, to the actual width, and the fill
    // child's position and size are scaled with it. The frame starts 3 k (tablet 6 k) left of the
    // fill and ends k (tablet 2 k) short of the right edge; at w = 260 it spans x 31–259.
    double k = tablet ? s.w / 620.0 : s.w / 260.0;
    double fx = tablet ? 54 : 34, fy = tablet ? 12 : 5, fw = tablet ? 512 : 192, fh = tablet ? 32 : 14;
    double line = (tablet ? 2.4 : 1.2) * k;
    fx *= k;
    fy *= k;
    fw *= k;
    fh *= k;
    roundRect(cr, fx - 3 * k * (tablet ? 2 : 1), line, s.w - fx + 2 * k * (tablet ? 2 : 1), s.h - 2 * line, (s.h - 2 * line) / 2);
    fillVertical(cr, 0, s.h, hex(0x7A4A22), hex(0x4E2C12));
    cairo_new_path(cr);
    // The groove is one line width larger than the fill area on every side.
    groove(cr, fx - line, fy - line, fw + 2 * line, fh + 2 * line, line);
    // The clock face is a circle of radius h / 2 minus a line width at the left end. Both hands
    // start at the centre: one runs up to 0.45 of the radius, the other right to 1.4 radii, making
    // it the shorter. They are stroked with the dark colour and the width set for the rim just
    // before.
    double cr0 = s.h / 2;
    circle(cr, cr0, cr0, cr0 - line);
    fillVertical(cr, 0, s.h, hex(0xFFFFFF), hex(0xD8DDE4));
    cairo_new_path(cr);
    circle(cr, cr0, cr0, cr0 - line);
    setColor(cr, kDarkLine);
    cairo_set_line_width(cr, line * 1.2);
    cairo_stroke(cr);
    cairo_move_to(cr, cr0, cr0);
    cairo_line_to(cr, cr0, cr0 * 0.45);
    cairo_move_to(cr, cr0, cr0);
    cairo_line_to(cr, cr0 * 1.4, cr0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    return true;
  }
  if (s.base == "timebar_progress" || s.base == "exp_progress") {
    // Both progress fills are full pills covering the whole rectangle; the name only picks the
    // colour pair.
    bool exp = s.base == "exp_progress";
    bar(cr, 0, 0, s.w, s.h, exp ? hex(0x9BE36A) : hex(0x8FD3FF), exp ? hex(0x3E9A2A) : hex(0x2A7FC4), false);
    return true;
  }
  if (s.base == "exp_bar") {
    // The rim width is 9 % of the height, but never below 0.8.
    double line = std::max(0.8, s.h * 0.09);
    groove(cr, 0, 0, s.w, s.h, line);
    return true;
  }
  if (s.base == "topbar") {
    // Navigation bar strip: dark wood with a light top edge and a shadowed bottom.
    Color face = hex(0x6B4226);
    // Measured in a 44th of the height, or an 88th on Tall devices. A dark band 2 u tall runs
    // along the bottom, with a faint light strip 1.5 u tall directly above it.
    double u = s.h / 44.0;
    if (s.device == Device::Tall) u = s.h / 88.0;
    cairo_rectangle(cr, 0, 0, s.w, s.h);
    fillVertical(cr, 0, s.h, lighter(face, 0.12), darker(face, 0.18));
    cairo_new_path(cr);
    woodGrain(cr, 0, 0, s.w, s.h, face, 9, u * 1.2);
    cairo_rectangle(cr, 0, s.h - 2 * u, s.w, 2 * u);
    setColor(cr, kDarkLine);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, s.h - 3.5 * u, s.w, 1.5 * u);
    cairo_set_source_rgba(cr, 1, 0.9, 0.7, 0.2);
    cairo_fill(cr);
    return true;
  }
  return false;
}

}  // namespace

// Asks each group in turn and stops at the first that draws; it returns false only when no group
// knows s.base.
bool drawPanel(cairo_t* cr, const Sketch& s) { return dialogs(cr, s) || rows(cr, s) || bars(cr, s); }

}  // namespace artgen
