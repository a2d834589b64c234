// Buttons: the play bar, dialogs, sharing, two-player screens and menus.

#include <cmath>
#include <map>
#include <string>

#include "tools/artgen/Art.h"
#include "tools/artgen/Icons.h"

namespace artgen {

namespace {

// Colours for a raised button's face, rim and icon, and whether the face gets wood grain. Painters
// start from woodLook or annivLook and overwrite single fields.
const Color kInk = hex(0x4A2A12);      // icons on light wood
const Color kOutline = hex(0x4E2C12);  // rim of wooden buttons

struct Look {
  Color face, rim, icon;
  bool grain;
};

Look woodLook() { return {hex(0xDDA862), kOutline, kInk, true}; }
Look annivLook() { return {hex(0xFCEBC0), hex(0xB8872E), hex(0x7A6530), false}; }

// A raised button: dark base edge, the face above it (lower and darker when pressed, greyed when disabled).
// Answers the face's centre.
struct Face {
  double cx, cy, w, h;
};

// Paints three layers: a translucent black shadow shifted down by depth plus one line, a base in
// the face colour darkened 45%, then the face plank on top. For a 48 x 48 button, line is
// max(0.75, 1.68) = 1.68 and depth is 3.36. The face is then 46.32 wide and 48 - 3.36 - 2.52 =
// 42.12 tall, starting at y + 0.84.
Face raised(cairo_t* cr, double x, double y, double w, double h, double radius, Look look, State state,
            uint32_t seed, bool doubleRim = false) {
  double depth = h * 0.07;
  double line = std::max(0.75, std::min(w, h) * 0.035);
  Color face = look.face;
  if (state == State::Selected) face = darker(face, 0.2);
  if (state == State::Disabled) face = greyed(face, 0.85);
  Color rim = state == State::Disabled ? greyed(look.rim, 0.7) : look.rim;
  // Shadow and base.
  roundRect(cr, x + line * 0.5, y + depth + line, w - line, h - depth - line * 0.5, radius);
  cairo_set_source_rgba(cr, 0, 0, 0, state == State::Disabled ? 0.12 : 0.25);
  cairo_fill(cr);
  roundRect(cr, x + line / 2, y + depth, w - line, h - depth - line, radius);
  setColor(cr, darker(face, 0.45));
  cairo_fill(cr);
  // Pressing moves only the face down, by 30% of depth, while the base stays put. The dark edge
  // under the face narrows, so the button looks pushed in.
  double lift = state == State::Selected ? depth * 0.3 : 0;
  double fy = y + line / 2 + lift, fh = h - depth - line * 1.5;
  PlankStyle st{face, rim};
  st.radius = radius;
  st.line = line;
  st.grain = look.grain;
  st.shadow = 0;
  st.seed = seed;
  plank(cr, x + line / 2, fy, w - line, fh, st);
  if (doubleRim) {
    // The inner ring sits 2.4 line widths in from the sides and 1.9 from the top. Its radius is
    // two lines smaller, but never below zero.
    roundRect(cr, x + line * 2.4, fy + line * 1.9, w - line * 4.8, fh - line * 3.8, std::max(0.0, radius - line * 2));
    setColor(cr, withAlpha(rim, 0.7));
    cairo_set_line_width(cr, line * 0.6);
    cairo_stroke(cr);
  }
  // The returned width and height are the face's, not the whole button's, so glyph sizes taken
  // from them leave out the base edge.
  return {x + w / 2, fy + fh / 2, w - line, fh};
}

// Only Disabled changes the icon, greying it 80% and drawing it at 55% opacity. Selected keeps the
// normal colour.
Color iconColor(const Look& look, State state) {
  if (state == State::Disabled) return withAlpha(greyed(look.icon, 0.8), 0.55);
  return look.icon;
}

// Square buttons of the play bar (52 x 52 points on phones).
bool playButton(cairo_t* cr, const Sketch& s) {
  // Any name that is neither in the map nor btn_hint makes this return false, so drawButton tries
  // the next painter. The hint button is kept out of the map because it draws a pictogram instead
  // of a glyph.
  static const std::map<std::string, Glyph> glyphs = {
      {"btn_pause", Glyph::Pause}, {"btn_undo", Glyph::Undo}, {"btn_reset", Glyph::Reset},
      {"btn_multi_back", Glyph::Exit}};
  bool hint = s.base == "btn_hint";
  auto it = glyphs.find(s.base);
  if (!hint && it == glyphs.end()) return false;
  bool anniv = s.theme == 8;
  Look look = anniv ? annivLook() : woodLook();
  if (hint && s.state == State::Selected) look.face = anniv ? hex(0xFFE08A) : hex(0xF2B84A);
  // Everything below is laid out in a 52-unit square scaled by the width alone, so a 104-point
  // button gives k = 2. The height is not consulted.
  double k = s.w / 52.0;
  cairo_scale(cr, k, k);
  // The grain seed is 11 plus the name's length, so names of different lengths get different
  // grain. The anniversary set also gets the inner ring.
  Face f = raised(cr, 2, 2, 48, 48, 12, look, s.state, 11 + static_cast<uint32_t>(s.base.size()), anniv);
  if (anniv && s.state != State::Disabled) {
    // Small gold stars in two corners mark the anniversary set.
    starPath(cr, 10.5, f.cy - f.h / 2 + 7.5, 3.2, 1.4, 5);
    starPath(cr, 41.5, f.cy - f.h / 2 + 7.5, 3.2, 1.4, 5);
    setColor(cr, hex(0xD9A93A));
    cairo_fill(cr);
  }
  if (hint) {
    // The count label sits on the glass, at the item's centre: keep the glass centred there.
    cairo_save(cr);
    // The bulb is drawn into a group and painted once at 45%. Painting each part translucent
    // instead would let overlapping parts show through each other.
    if (s.state == State::Disabled) cairo_push_group(cr);
    picto(cr, s.state == State::Selected ? Picto::BulbLit : Picto::Bulb, 26, 26 + 2.2, 40);
    if (s.state == State::Disabled) {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, 0.45);
    }
    cairo_restore(cr);
    if (s.state == State::Disabled) {
      // A grey veil over the bulb reads as unavailable.
      circle(cr, 26, 24.5, 11);
      setColor(cr, withAlpha(greyed(look.face, 1), 0.5));
      cairo_fill(cr);
    }
    return true;
  }
  embossedGlyph(cr, it->second, f.cx, f.cy, 30, iconColor(look, s.state));
  return true;
}

bool navArrow(cairo_t* cr, const Sketch& s) {
  bool left = s.base == "btn_navleft";
  if (!left && s.base != "btn_navright") return false;
  bool anniv = s.theme == 8;
  Look look = anniv ? annivLook() : woodLook();
  // A 40-unit layout in which radius 18 on a 36-unit face makes the button round. The chevron is
  // nudged one unit toward the way it points.
  double k = s.w / 40.0;
  cairo_scale(cr, k, k);
  Face f = raised(cr, 2, 2, 36, 36, 18, look, s.state, left ? 3 : 4, anniv);
  embossedGlyph(cr, left ? Glyph::ChevronLeft : Glyph::ChevronRight, f.cx + (left ? -1 : 1), f.cy, 22,
                iconColor(look, s.state));
  return true;
}

// One table row. Face 0 keeps the wood look; any other face is a 0xRRGGBB colour that turns off
// grain, takes a rim 55% darker and brings icon into use.
struct PlankButton {
  const char* base;
  Glyph glyph;
  uint32_t face;  // 0: wood
  uint32_t icon;
};

bool plankButton(cairo_t* cr, const Sketch& s) {
  static const PlankButton buttons[] = {
      {"btn_result_menu", Glyph::Menu, 0, 0},          {"btn_result_next", Glyph::ArrowRight, 0x6DBB4A, 0xFFFFFF},
      {"btn_result_retry", Glyph::Retry, 0, 0},        {"btn_result_share", Glyph::Share, 0x4A8FD8, 0xFFFFFF},
      {"btn_start", Glyph::Play, 0x6DBB4A, 0xFFFFFF},  {"btn_skip", Glyph::FastForward, 0, 0},
      {"btn_share_cancel", Glyph::Cross, 0xB9B2A6, 0x4A4440},
      {"btn_share_fb", Glyph::FacebookF, 0x3B5998, 0xFFFFFF},
      {"btn_share_tw", Glyph::Bird, 0x1DA1F2, 0xFFFFFF},
      {"btn_back", Glyph::ArrowLeft, 0, 0},            {"btn_new_opponent", Glyph::PersonPlus, 0, 0},
      {"btn_rematch", Glyph::Swap, 0x6DBB4A, 0xFFFFFF}, {"msgbox_yes", Glyph::Check, 0x6DBB4A, 0xFFFFFF},
      {"msgbox_no", Glyph::Cross, 0xD9534F, 0xFFFFFF},  {"btn_arrow_up", Glyph::ChevronUp, 0, 0},
      {"hint_minus_btn", Glyph::Minus, 0, 0},          {"hint_plus_btn", Glyph::Plus, 0, 0},
  };
  for (const auto& b : buttons) {
    if (s.base != b.base) continue;
    Look look = woodLook();
    if (b.face) {
      look.face = hex(b.face);
      look.rim = darker(hex(b.face), 0.55);
      look.icon = hex(b.icon);
      look.grain = false;
    }
    bool round = s.base == "hint_minus_btn" || s.base == "hint_plus_btn";
    // The hint steppers get a radius of half the height, giving pills or circles. For other
    // buttons 10h/36, about 0.278h, is below 0.3h, so a 36-high plank gets radius 10.
    double radius = round ? s.h / 2 : std::min(s.h * 0.3, 10.0 * s.h / 36);
    // Insetting by half a point keeps the outline inside the surface. The seed comes from the
    // size, so buttons of equal size share one grain.
    Face f = raised(cr, 0.5, 0.5, s.w - 1, s.h - 1, radius, look, s.state, static_cast<uint32_t>(s.w * 3 + s.h));
    // For a 36 x 36 button the face is 35 wide and about 30.7 tall, so the glyph size is min(25.2,
    // 28) = 25.2.
    double size = std::min(f.h * 0.82, f.w * 0.8);
    embossedGlyph(cr, b.glyph, f.cx, f.cy, size, iconColor(look, s.state));
    return true;
  }
  return false;
}

bool roundSocial(cairo_t* cr, const Sketch& s) {
  bool fb = s.base == "btn_fb";
  if (!fb && s.base != "btn_crown") return false;
  double k = s.w / 50.0;
  cairo_scale(cr, k, k);
  Look look = woodLook();
  if (fb) {
    look.face = hex(0x3B5998);
    look.rim = hex(0x1E2F55);
    look.icon = hex(0xFFFFFF);
    look.grain = false;
  }
  Face f = raised(cr, 2, 2, 46, 46, 23, look, s.state, 21);
  // Neither mark follows the state: the glyph is always plain white, one unit below centre, and
  // the crown pictogram is drawn as is.
  if (fb)
    glyph(cr, Glyph::FacebookF, f.cx, f.cy + 1, 30, hex(0xFFFFFF));
  else
    picto(cr, Picto::Crown, f.cx, f.cy, 30);
  return true;
}

bool lightwood(cairo_t* cr, const Sketch& s) {
  if (s.base != "btn_lightwood") return false;
  // A plank under a white shadowed title: honey wood, dark enough for white text.
  Look look{hex(0xC48A48), kOutline, kInk, true};
  raised(cr, 0.5, 0.5, s.w - 1, s.h - 1, s.h * 0.28, look, s.state, 31);
  return true;
}

bool navback(cairo_t* cr, const Sketch& s) {
  if (s.base != "btn_navback") return false;
  // The height is normalised to 30 units and w is the width in those units, so the shape stretches
  // sideways. A 240 x 60 button gives k = 2 and w = 120.
  double k = s.h / 30.0;
  double w = s.w / k;
  cairo_scale(cr, k, k);
  // Arrow-shaped: a point on the left, rounded on the right; room for the label.
  auto shape = [&](double x0, double y0, double x1, double y1) {
    double mid = (y0 + y1) / 2, tip = x0 + (y1 - y0) * 0.42, r = 5;
    cairo_new_sub_path(cr);
    cairo_move_to(cr, x0, mid);
    cairo_line_to(cr, tip, y0);
    cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
    cairo_line_to(cr, tip, y1);
    cairo_close_path(cr);
  };
  Color face = hex(0x8A5630);
  if (s.state == State::Selected) face = darker(face, 0.25);
  shape(1, 2, w - 1, 29.5);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
  cairo_fill(cr);
  shape(1, 1, w - 1, 28);
  fillVertical(cr, 1, 28, lighter(face, 0.15), darker(face, 0.12));
  // fillVertical keeps the path, so it is cleared before the clip path is built again.
  cairo_new_path(cr);
  cairo_save(cr);
  shape(1, 1, w - 1, 28);
  cairo_clip(cr);
  woodGrain(cr, 0, 0, w, 30, face, 41, 0.8);
  cairo_restore(cr);
  shape(1.6, 1.6, w - 1.6, 27.4);
  setColor(cr, hex(0x3A200C));
  cairo_set_line_width(cr, 1.2);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  return true;
}

bool snowCap(cairo_t* cr, const Sketch& s) {
  // drawButton calls this first. On theme 6, any name starting with btn_ gets only this cap and
  // returns true, so no other painter runs for it.
  if (s.theme != 6 || s.base.rfind("btn_", 0) != 0) return false;
  // Snow lying on the button's top edge (the picture's top), hanging down in soft drips.
  double k = s.w / 52.0;
  cairo_scale(cr, k, k);
  // s.base[4] is the character after "btn_", so a given name always yields the same seed and the
  // same drips.
  Random rnd(static_cast<uint32_t>(s.base.size() * 97 + s.base[4]));
  cairo_new_sub_path(cr);
  cairo_move_to(cr, 3, 7);
  cairo_curve_to(cr, 4, 1.5, 12, 0.5, 18, 2.2);
  cairo_curve_to(cr, 24, 0.2, 32, 0.4, 36, 2.0);
  cairo_curve_to(cr, 42, 0.2, 49, 1.5, 49.5, 7);
  // Lower edge with drips.
  double x = 49.5;
  // The lower edge walks right to left in random steps of 5 to 9, never below x = 3. Each segment
  // sags to between 9 and 15.5 and ends between 7 and 9, until x reaches 4 or less.
  while (x > 4) {
    double step = rnd.uniform(5, 9);
    double nx = std::max(3.0, x - step);
    double drop = rnd.uniform(9, 15.5);
    cairo_curve_to(cr, x - step * 0.1, drop, nx + step * 0.1, drop, nx, rnd.uniform(7, 9));
    x = nx;
  }
  cairo_close_path(cr);
  fillVertical(cr, 0, 16, hex(0xFFFFFF), hex(0xE3EEF8));
  cairo_set_line_width(cr, 0.8);
  setColor(cr, hex(0xA9BED3));
  cairo_stroke(cr);
  // Sparkles.
  for (int i = 0; i < 4; ++i) {
    circle(cr, rnd.uniform(8, 44), rnd.uniform(3, 7), 0.7);
    setColor(cr, hex(0xCFE3F5));
    cairo_fill(cr);
  }
  return true;
}

// The statistics screen's buttons: share (a share mark on honey wood) and reset (a plain red plank under the
// button's own title).
bool statButton(cairo_t* cr, const Sketch& s) {
  bool share = s.base == "btn_stat_share";
  if (!share && s.base != "btn_stat_reset") return false;
  Look look = share ? Look{hex(0xC48A48), kOutline, kInk, true} : Look{hex(0xB8452E), hex(0x4A140A), kInk, false};
  // The reset button gets only its red plank and no glyph. The share mark is white and sized at
  // 62% of the height.
  Face f = raised(cr, 0.5, 0.5, s.w - 1, s.h - 1, s.h * 0.28, look, s.state, share ? 51 : 53);
  if (share) glyph(cr, Glyph::Share, f.cx, f.cy, s.h * 0.62, hex(0xFFFFFF));
  return true;
}

}  // namespace

// The first painter that recognises s.base draws and answers true, so the order decides which one
// wins. An unknown name leaves the canvas untouched and answers false.
bool drawButton(cairo_t* cr, const Sketch& s) {
  if (snowCap(cr, s)) return true;
  return playButton(cr, s) || navArrow(cr, s) || plankButton(cr, s) || roundSocial(cr, s) || lightwood(cr, s) ||
         navback(cr, s) || statButton(cr, s);
}

}  // namespace artgen
