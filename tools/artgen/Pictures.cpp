// Icons, markers, stars, stamps, the logo and the other small pictures.

#include <cmath>
#include <string>

#include "tools/artgen/Art.h"
#include "tools/artgen/Icons.h"
#include "tools/artgen/Theme.h"

namespace artgen {

namespace {

// Dark outline colour shared by the level arrows and the VS mark.
const Color kDark = hex(0x2E1A0A);
const Color kGold = hex(0xFFC928);

// Draws a glyph with a dark outline around it.
void outlinedGlyph(cairo_t* cr, Glyph g, double cx, double cy, double s, Color fill, Color line, double width) {
  // Draws the glyph twelve times in the line colour, each copy shifted by `width` in directions
  // 30° apart, then once in the fill colour at the centre. The union of the shifted copies forms
  // an outline about `width` thick around the fill. For width 2 the copies sit at (2, 0), (1.73,
  // 1), (1, 1.73), (0, 2) and so on.
  for (int i = 0; i < 12; ++i) {
    double a = i * M_PI / 6;
    glyph(cr, g, cx + std::cos(a) * width, cy + std::sin(a) * width, s, line);
  }
  glyph(cr, g, cx, cy, s, fill);
}

// The backing disc has a translucent shadow 6 % of r lower and a gradient face. Its ring is
// stroked 8 % of r wide on radius 0.96 r, so the ring's outer edge meets the face's edge.
void badgeDisc(cairo_t* cr, double cx, double cy, double r) {
  circle(cr, cx, cy + r * 0.06, r);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
  cairo_fill(cr);
  circle(cr, cx, cy, r);
  fillVertical(cr, cy - r, cy + r, hex(0xFFF4DC), hex(0xEBCB94));
  cairo_new_path(cr);
  circle(cr, cx, cy, r - r * 0.04);
  setColor(cr, hex(0x6B4226));
  cairo_set_line_width(cr, r * 0.08);
  cairo_stroke(cr);
}

// Lays `count` stars in equal slots and lights the first `lit`. Each star's radius is the smaller
// of half a slot and 54 % of the height; for w = 90, h = 30 and three stars, the slot is 30 and r
// = min(15, 16.2) = 15. A star gets a shadow (darker when lit), a gradient or translucent fill and
// an outline at least 0.6 wide. Lit stars also get a small white highlight star.
void starRow(cairo_t* cr, double w, double h, int lit, int count) {
  double step = w / count, r = std::min(step * 0.5, h * 0.54);
  for (int i = 0; i < count; ++i) {
    double cx = step * (i + 0.5), cy = h / 2 + r * 0.04;
    bool on = i < lit;
    starPath(cr, cx, cy + r * 0.06, r * 0.95, r * 0.42, 5);
    cairo_set_source_rgba(cr, 0, 0, 0, on ? 0.3 : 0.15);
    cairo_fill(cr);
    starPath(cr, cx, cy, r * 0.95, r * 0.42, 5);
    if (on)
      fillVertical(cr, cy - r, cy + r, hex(0xFFF0A0), hex(0xF2A91E));
    else
      fillVertical(cr, cy - r, cy + r, hex(0x6E5A48, 0.7), hex(0x4A3A2C, 0.7));
    cairo_new_path(cr);
    starPath(cr, cx, cy, r * 0.95, r * 0.42, 5);
    setColor(cr, on ? hex(0x8A4A0A) : hex(0x2E2018, 0.8));
    cairo_set_line_width(cr, std::max(0.6, r * 0.09));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    if (on) {
      starPath(cr, cx - r * 0.06, cy - r * 0.12, r * 0.42, r * 0.18, 5);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
      cairo_fill(cr);
    }
  }
}

// "[" along the left edge (vertical = false) or its turn along the top edge, in a square of side s.
void bracket(cairo_t* cr, double s, bool alongTop, Color c, double thick, double arm) {
  // For the top-edge form the frame is shifted right by s and turned a quarter turn, which maps
  // (x, y) to (s − y, x). The left-edge stroke at x = m thus becomes a stroke along the top at y =
  // m, with arms pointing down. A dark translucent stroke 1.5 times as thick is drawn first as a
  // halo, then the coloured stroke follows on the same path.
  cairo_save(cr);
  if (alongTop) {
    cairo_translate(cr, s, 0);
    cairo_rotate(cr, M_PI / 2);
  }
  double m = thick * 0.7;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, m + arm, m);
  cairo_line_to(cr, m, m);
  cairo_line_to(cr, m, s - m);
  cairo_line_to(cr, m + arm, s - m);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, thick + thick * 0.5);
  cairo_set_source_rgba(cr, 0.1, 0.05, 0.0, 0.6);
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, thick);
  setColor(cr, c);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Draws the icon-type pictures centred in the rectangle and sized from its short side m. Returns
// false when s.base is none of them.
bool icons(cairo_t* cr, const Sketch& s) {
  double m = std::min(s.w, s.h);
  double cx = s.w / 2, cy = s.h / 2;
  // A shadowed disc of radius 0.46 m, a ring stroked on radius 0.43 m, and the bulb pictogram just
  // below the centre.
  if (s.base == "icon_hint") {
    circle(cr, cx, cy + m * 0.03, m * 0.46);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_fill(cr);
    circle(cr, cx, cy, m * 0.46);
    fillVertical(cr, 0, m, hex(0xFFE58A), hex(0xE9A52A));
    cairo_new_path(cr);
    circle(cr, cx, cy, m * 0.43);
    setColor(cr, hex(0x8A4A0A));
    cairo_set_line_width(cr, m * 0.05);
    cairo_stroke(cr);
    picto(cr, Picto::Bulb, cx, cy + m * 0.02, m * 0.74);
    return true;
  }
  // Each of these names becomes a pictogram on the backing disc of radius 0.47 m, sized at the
  // given fraction of m.
  struct DiscIcon {
    const char* base;
    Picto p;
    double scale;
  };
  static const DiscIcon discs[] = {{"icon_dailypuzzle", Picto::Calendar, 0.72},
                                   {"icon_relax", Picto::Teacup, 0.74},
                                   {"icon_challenge", Picto::Stopwatch, 0.74},
                                   {"icon_multiplayer", Picto::TwoPlayers, 0.76},
                                   {"icon_stat_general", Picto::Trophy, 0.72}};
  for (const auto& d : discs)
    if (s.base == d.base) {
      badgeDisc(cr, cx, cy, m * 0.47);
      picto(cr, d.p, cx, cy, m * d.scale);
      return true;
    }
  // These names are drawn as a pictogram alone, with no backing.
  struct Plain {
    const char* base;
    Picto p;
    double scale;
  };
  static const Plain plain[] = {{"icon_disconnect", Picto::BrokenLink, 0.98}, {"icon_rematch", Picto::Rematch, 0.96},
                                {"icon_levelup", Picto::LevelUp, 0.98},       {"table_relaxicon", Picto::Teacup, 0.98},
                                {"table_challengeicon", Picto::Stopwatch, 0.98}, {"badge", Picto::Rosette, 0.98},
                                {"strike", Picto::Strike, 0.98}};
  for (const auto& p : plain)
    if (s.base == p.base) {
      picto(cr, p.p, cx, cy, m * p.scale);
      return true;
    }
  if (s.base == "glove_red" || s.base == "glove_blue") {
    // The glove's size is limited by the width or by 1.25 times the height, whichever is smaller.
    // A 40 x 40 picture gives min(40, 50) × 0.98 = 39.2; a 40 x 24 one gives min(40, 30) × 0.98 =
    // 29.4. The glove is moved down by 3 % of the height.
    double k = std::min(s.w, s.h * 1.25) * 0.98;
    picto(cr, s.base == "glove_red" ? Picto::GloveRed : Picto::GloveBlue, cx, cy + s.h * 0.03, k);
    return true;
  }
  if (s.base == "profile_image" || s.base == "profile_image_option") {
    // The person is drawn below the centre at almost full size and clipped to the rounded tile, so
    // any part beyond the tile's rounded edge is cut away.
    roundRect(cr, 0, 0, s.w, s.h, m * 0.12);
    fillVertical(cr, 0, s.h, hex(0xDCE6F0), hex(0xA9B8C8));
    cairo_new_path(cr);
    cairo_save(cr);
    roundRect(cr, 0, 0, s.w, s.h, m * 0.12);
    cairo_clip(cr);
    picto(cr, Picto::Person, cx, cy + m * 0.12, m * 0.95);
    cairo_restore(cr);
    return true;
  }
  if (s.base == "icon_check") {
    circle(cr, cx, cy, m * 0.46);
    setColor(cr, hex(0x2E7D1E));
    cairo_fill(cr);
    glyph(cr, Glyph::Check, cx, cy, m * 0.62, hex(0xFFFFFF));
    return true;
  }
  // The check is sized by the width or 1.2 times the height, whichever is smaller, with an outline
  // 5 % of m thick.
  if (s.base == "checkmark") {
    outlinedGlyph(cr, Glyph::Check, cx, cy, std::min(s.w, s.h * 1.2), hex(0x5CC23A), hex(0x1E4A10), m * 0.05);
    return true;
  }
  // Chevrons are sized by width alone.
  if (s.base == "cell_arrow_up" || s.base == "cell_arrow_down") {
    glyph(cr, s.base == "cell_arrow_up" ? Glyph::ChevronUp : Glyph::ChevronDown, cx, cy, s.w * 0.95, hex(0xFFFFFF));
    return true;
  }
  if (s.base == "arrow_level_left" || s.base == "arrow_level_right") {
    bool left = s.base == "arrow_level_left";
    // For arrow_level_left the triangle's base stands at x = 0.12 w and its tip at 0.92 w on the
    // centre line; arrow_level_right is its mirror image. The triangle is filled, then outlined 8
    // % of m thick with rounded corners.
    double pts[] = {left ? s.w * 0.12 : s.w * 0.88, s.h * 0.1, left ? s.w * 0.92 : s.w * 0.08, cy,
                    left ? s.w * 0.12 : s.w * 0.88, s.h * 0.9};
    polygon(cr, pts, 3);
    setColor(cr, left ? hex(0x4A8FD8) : hex(0xE5574A));
    cairo_fill_preserve(cr);
    setColor(cr, kDark);
    cairo_set_line_width(cr, m * 0.08);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    return true;
  }
  if (s.base == "share_icon") {
    // The game's icon: a board corner with the key block leaving through the exit.
    double r = m * 0.2;
    roundRect(cr, m * 0.02, m * 0.04, m * 0.96, m * 0.96, r);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_fill(cr);
    roundRect(cr, m * 0.02, m * 0.02, m * 0.96, m * 0.94, r);
    fillVertical(cr, 0, m, hex(0x7A4A26), hex(0x4A2A14));
    cairo_new_path(cr);
    double cell = m * 0.26, ox = m * 0.11, oy = m * 0.11;
    roundRect(cr, ox - m * 0.02, oy - m * 0.02, cell * 3 + m * 0.04, cell * 3 + m * 0.04, m * 0.06);
    setColor(cr, hex(0x2B190D));
    cairo_fill(cr);
    drawBlock(cr, ox, oy, cell, cell * 2, cell, 0, 2, false);
    drawBlock(cr, ox + cell, oy + cell, cell * 2, cell, cell, 0, 2, true);
    drawBlock(cr, ox, oy + cell * 2, cell * 2, cell, cell, 1, 2, false);
    drawBlock(cr, ox + cell * 2, oy + cell * 2, cell, cell, cell, 0, 1, false);
    drawBlock(cr, ox + cell, oy, cell * 2, cell, cell, 2, 2, false);
    return true;
  }
  if (s.base == "engine_logo") {
    // Three stacked tiles: the sprite engine's mark.
    double k = s.h / 60.0;
    static const uint32_t colors[] = {0x5AAEE0, 0x86C057, 0xE6B873};
    for (int i = 2; i >= 0; --i) {
      double x = s.w / 2 - 24 * k + i * 10 * k, y = 8 * k + i * 7 * k;
      roundRect(cr, x, y + 2 * k, 30 * k, 30 * k, 6 * k);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
      cairo_fill(cr);
      roundRect(cr, x, y, 30 * k, 30 * k, 6 * k);
      fillVertical(cr, y, y + 30 * k, lighter(hex(colors[i]), 0.2), darker(hex(colors[i]), 0.1));
      setColor(cr, darker(hex(colors[i]), 0.5));
      cairo_set_line_width(cr, 1.2 * k);
      cairo_stroke(cr);
    }
    return true;
  }
  if (s.base == "vs_icon") {
    // The text path is copied because stroking consumes it. The 5 k outline is stroked first. The
    // copy is then added back and filled with the gradient, which covers the inner half of the
    // stroke and leaves a dark border outside the letters. The copy is freed at the end.
    double k = s.h / 40.0;
    textPath(cr, "VS", 34 * k, cx, cy, true);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 5 * k);
    setColor(cr, kDark);
    cairo_stroke(cr);
    cairo_append_path(cr, path);
    fillVertical(cr, 0, s.h, hex(0xFFE27A), hex(0xE5571E));
    cairo_new_path(cr);
    cairo_path_destroy(path);
    return true;
  }
  if (s.base == "star_on" || s.base == "star_off") {
    // A star of outer radius 0.47 m and inner radius 0.2 m, set 4 % of m below the centre. The lit
    // star is filled with a gradient. The unlit one gets only translucent white, and its path is
    // kept for the outline.
    bool on = s.base == "star_on";
    starPath(cr, cx, cy + m * 0.04, m * 0.47, m * 0.2, 5);
    if (on) {
      fillVertical(cr, 0, s.h, hex(0xFFF0A0), hex(0xF2A91E));
    } else {
      cairo_set_source_rgba(cr, 1, 1, 1, 0.15);
      cairo_fill_preserve(cr);
    }
    setColor(cr, on ? hex(0x8A4A0A) : hex(0x9A9A9A));
    cairo_set_line_width(cr, m * 0.05);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    return true;
  }
  // Matches names starting with "cellstar", or "star" plus exactly one character such as "star2";
  // star_on and star_off are handled above. The last character gives the lit count out of three,
  // so "cellstar2" lights two.
  if (s.base.rfind("cellstar", 0) == 0 || (s.base.rfind("star", 0) == 0 && s.base.size() == 5)) {
    int lit = s.base.back() - '0';
    starRow(cr, s.w, s.h, lit, 3);
    return true;
  }
  return false;
}

// Draws the stamps, labels, effects and seasonal pictures, returning false when s.base is none of
// them.
bool stampsAndSigns(cairo_t* cr, const Sketch& s) {
  if (s.base == "cleared") {
    // Rubber stamp: red double frame and the word, slightly worn.
    double k = s.h / 36.0;
    Color red = hex(0xD32F2F);
    cairo_push_group(cr);
    roundRect(cr, 2 * k, 2 * k, s.w - 4 * k, s.h - 4 * k, 6 * k);
    setColor(cr, red);
    cairo_set_line_width(cr, 2.6 * k);
    cairo_stroke(cr);
    roundRect(cr, 5.5 * k, 5.5 * k, s.w - 11 * k, s.h - 11 * k, 3.5 * k);
    cairo_set_line_width(cr, 1.1 * k);
    cairo_stroke(cr);
    textPath(cr, "CLEARED", 13.5 * k, s.w / 2, s.h / 2, true);
    cairo_fill(cr);
    // Wear: small specks taken out of the ink.
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    Random rnd(77);
    for (int i = 0; i < 60; ++i) {
      circle(cr, rnd.uniform(0, s.w), rnd.uniform(0, s.h), rnd.uniform(0.2, 0.7) * k);
      cairo_set_source_rgba(cr, 0, 0, 0, rnd.uniform(0.4, 1));
      cairo_fill(cr);
    }
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    return true;
  }
  if (s.base == "new_puzzle_pack") {
    // The ribbon is a hexagon in an 18-unit design height. Its top is at 1 and its bottom at 17,
    // with a notch 4 units deep at height 9 cut into each end.
    double k = s.h / 18.0;
    double pts[] = {0, 1 * k, s.w, 1 * k, s.w - 4 * k, 9 * k, s.w, 17 * k, 0, 17 * k, 4 * k, 9 * k};
    polygon(cr, pts, 6);
    fillVertical(cr, 0, s.h, hex(0xF0533F), hex(0xB71C1C));
    setColor(cr, hex(0x5A0A0A));
    cairo_set_line_width(cr, 0.8 * k);
    cairo_stroke(cr);
    textPath(cr, "NEW", 10.5 * k, s.w / 2, s.h / 2, true);
    setColor(cr, hex(0xFFFFFF));
    cairo_fill(cr);
    return true;
  }
  if (s.base == "title") {
    // Everything is measured in a 150th of the height. The word starts at 74 design points, is
    // measured in bold and is shrunk so its width is at most 76 % of the picture. If it measures
    // 400 wide on a 400-wide picture, size = 74 × 304 / 400 ≈ 56.2.
    double k = s.h / 150.0;
    double cx = s.w / 2;
    // Wooden sign behind the word.
    PlankStyle st{hex(0x8A5630), hex(0x2E1A0A)};
    st.radius = 18 * k;
    st.line = 2.5 * k;
    st.seed = 5;
    st.shadow = 0.4;
    plank(cr, s.w * 0.04, 18 * k, s.w * 0.92, 92 * k, st);
    // The word.
    double size = 74 * k;
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, "Vardle", &ext);
    // The min keeps the size from growing beyond 74 k on wide pictures.
    size = std::min(size, size * s.w * 0.76 / ext.width);
    textPath(cr, "Vardle", size, cx, 62 * k, true, "DejaVu Sans");
    // The word's path is kept so it can be drawn three times. First comes a translucent black
    // shadow shifted down 3 k, stroked 9 k and filled. Then a dark outline 8 k wide, then the
    // gradient fill over the outline's inner half. cairo_restore undoes the shadow's shift before
    // the main word.
    cairo_path_t* word = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, 0, 3 * k);
    cairo_append_path(cr, word);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_set_line_width(cr, 9 * k);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_append_path(cr, word);
    cairo_set_line_width(cr, 8 * k);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColor(cr, hex(0x3A1E0A));
    cairo_stroke_preserve(cr);
    fillVertical(cr, 30 * k, 95 * k, hex(0xFFF3B0), hex(0xF5A623));
    cairo_new_path(cr);
    cairo_path_destroy(word);
    // Below: a row of blocks with the red key sliding out to the right.
    double cell = 22 * k, y = 114 * k, x0 = cx - cell * 4.1;
    drawBlock(cr, x0, y, cell * 2, cell, cell, 0, 2, false);
    drawBlock(cr, x0 + cell * 2, y, cell, cell, cell, 0, 1, false);
    drawBlock(cr, x0 + cell * 3, y, cell * 3, cell, cell, 1, 3, false);
    drawBlock(cr, x0 + cell * 6.8, y, cell * 2, cell, cell, 0, 2, true);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 3; ++i) {
      double ly = y + cell * (0.28 + 0.2 * i);
      cairo_move_to(cr, x0 + cell * 6.7, ly);
      cairo_line_to(cr, x0 + cell * (6.2 + 0.08 * i), ly);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
    cairo_set_line_width(cr, 1.8 * k);
    cairo_stroke(cr);
    return true;
  }
  if (s.base == "fps_images") {
    // Twelve 16 x 24 tiles: '.', '/', '0' ... '9'.
    double k = s.h / 24.0;
    const char* chars = "./0123456789";
    for (int i = 0; i < 12; ++i) {
      std::string c(1, chars[i]);
      textPath(cr, c, 20 * k, (i * 16 + 8) * k, 12 * k, true, "DejaVu Sans Mono");
      cairo_path_t* p = cairo_copy_path(cr);
      cairo_set_line_width(cr, 2.5 * k);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
      cairo_stroke(cr);
      cairo_append_path(cr, p);
      setColor(cr, hex(0xFFFFFF));
      cairo_fill(cr);
      cairo_path_destroy(p);
    }
    return true;
  }
  if (s.base == "fx_ray") {
    // Sixteen wedges, one every 22.5°, alternate half-widths of 0.14 and 0.09 radians. They and
    // the bright core are drawn inside a group and painted onto the target once. Both radial fills
    // fade to full transparency at their edge.
    double cx = s.w / 2, cy = s.h / 2, r = std::min(s.w, s.h) / 2;
    cairo_push_group(cr);
    for (int i = 0; i < 16; ++i) {
      double a = i * M_PI / 8, spread = (i % 2 ? 0.09 : 0.14);
      cairo_move_to(cr, cx, cy);
      cairo_arc(cr, cx, cy, r, a - spread, a + spread);
      cairo_close_path(cr);
    }
    fillRadial(cr, cx, cy, r, hex(0xFFFBE0, 0.95), hex(0xFFE082, 0.0));
    cairo_new_path(cr);
    circle(cr, cx, cy, r * 0.45);
    fillRadial(cr, cx, cy, r * 0.45, hex(0xFFFFFF, 0.8), hex(0xFFF3B0, 0.0));
    cairo_new_path(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    return true;
  }
  if (s.base == "fire") {
    // A white disc fading from opaque at the centre to half opacity at 40 % of the radius and to
    // transparent at the edge.
    double r = std::min(s.w, s.h) / 2;
    circle(cr, s.w / 2, s.h / 2, r);
    cairo_pattern_t* p = cairo_pattern_create_radial(s.w / 2, s.h / 2, 0, s.w / 2, s.h / 2, r);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(p, 0.4, 1, 1, 1, 0.5);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    return true;
  }
  if (s.base == "table_snow") {
    // Measured in a 30th of the height, the snow pile is inset 2 k at the sides and 4 k from the
    // top. Three flakes sit at 25, 50 and 75 % of the width.
    double k = s.h / 30.0;
    snowPile(cr, 2 * k, 4 * k, s.w - 4 * k, s.h - 4 * k, 9);
    for (int i = 0; i < 3; ++i) snowflake(cr, s.w * (0.25 + 0.25 * i), s.h * 0.62, 2.2 * k, hex(0xC9DCEE), 0.6 * k);
    return true;
  }
  if (s.base == "table_easter_left" || s.base == "table_easter_right") {
    bool left = s.base == "table_easter_left";
    // Eggs and grass are laid out in a 60-unit design square scaled by k. For the right-hand
    // picture the x axis is first mirrored about the picture's width, so the same coordinates draw
    // the layout flipped. The two sides use their own colours and seeds.
    double k = s.w / 60.0;
    cairo_save(cr);
    if (!left) {
      cairo_translate(cr, s.w, 0);
      cairo_scale(cr, -1, 1);
    }
    cairo_scale(cr, k, k);
    egg(cr, 18, 34, 26, -0.35, left ? hex(0xF6A5C0) : hex(0xA7D8F0), hex(0xFFFFFF, 0.9), left ? 0 : 1);
    egg(cr, 36, 40, 22, 0.3, left ? hex(0xF8E08E) : hex(0xCDB4EC), hex(0xFFFFFF, 0.9), left ? 2 : 0);
    egg(cr, 26, 46, 18, 0.05, left ? hex(0xB9E3A0) : hex(0xF6A5C0), hex(0xFFFFFF, 0.9), 1);
    // Grass along the bottom.
    Random rnd(left ? 3 : 4);
    for (int i = 0; i < 26; ++i) {
      double x = rnd.uniform(0, 58), hgt = rnd.uniform(8, 20);
      cairo_move_to(cr, x - 1.6, 60);
      cairo_curve_to(cr, x - 1, 60 - hgt * 0.5, x + rnd.uniform(-4, 4), 60 - hgt * 0.8, x + rnd.uniform(-3, 3), 60 - hgt);
      cairo_curve_to(cr, x + 0.5, 60 - hgt * 0.5, x + 1, 60 - hgt * 0.3, x + 1.6, 60);
      cairo_close_path(cr);
      setColor(cr, rnd.next() % 2 ? hex(0x6DBB4A) : hex(0x4E9A36));
      cairo_fill(cr);
    }
    cairo_restore(cr);
    return true;
  }
  return false;
}

// Draws hint arrows and brackets, guide outlines, masks, the exit slot and the touch hand. Returns
// false when s.base is none of them.
bool guides(cairo_t* cr, const Sketch& s) {
  double m = std::min(s.w, s.h);
  Color guide = hex(0xFFD54F);
  // These four exact names must be tested before the prefix check below, since they also start
  // with "hintguide_".
  if (s.base == "hintguide_left" || s.base == "hintguide_right" || s.base == "hintguide_up" ||
      s.base == "hintguide_down") {
    Glyph g = s.base == "hintguide_left"    ? Glyph::ArrowLeft
              : s.base == "hintguide_right" ? Glyph::ArrowRight
              : s.base == "hintguide_up"    ? Glyph::ArrowUp
                                            : Glyph::ArrowDown;
    outlinedGlyph(cr, g, s.w / 2, s.h / 2, m * 0.95, guide, hex(0x3A1E0A), m * 0.05);
    return true;
  }
  // Any other hintguide_ name is a bracket. "_red" in the name selects the red colour, and "vert"
  // selects the top-edge form. The bracket is 10 % of m thick with arms 30 % of m long.
  if (s.base.rfind("hintguide_", 0) == 0) {
    bool red = s.base.find("_red") != std::string::npos;
    bool vert = s.base.find("vert") != std::string::npos;
    bracket(cr, m, vert, red ? hex(0xFF3B30) : hex(0xFFF59D), m * 0.1, m * 0.3);
    return true;
  }
  if (s.base == "Arrow") {
    // The head points up: the arrows turn it for the other directions and stretch their line below it.
    double k = s.h / 24.0;
    // Four points give an arrowhead with a notch. The base corners sit 2 k in from the sides and
    // bottom, the tip at the top centre, and the notch 8 k above the bottom on the centre line. At
    // h = 24 the notch is 6 units above the base corners.
    double pts[] = {2 * k, s.h - 2 * k, s.w / 2, 2 * k, s.w - 2 * k, s.h - 2 * k, s.w / 2, s.h - 8 * k};
    polygon(cr, pts, 4);
    setColor(cr, withAlpha(guide, 0.95));
    cairo_fill_preserve(cr);
    setColor(cr, hex(0x3A1E0A, 0.85));
    cairo_set_line_width(cr, 1.5 * k);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    return true;
  }
  if (s.base == "ArrowLine") {
    double k = s.w / 8.0;
    // The band is 5 k wide, starting 1.5 k from the left, with dark edges 0.9 k wide at both
    // sides. At w = 8 it covers 1.5–6.5, with edges at 1.5–2.4 and 5.6–6.5.
    cairo_rectangle(cr, 1.5 * k, 0, 5 * k, s.h);
    setColor(cr, withAlpha(guide, 0.95));
    cairo_fill(cr);
    cairo_rectangle(cr, 1.5 * k, 0, 0.9 * k, s.h);
    cairo_rectangle(cr, 5.6 * k, 0, 0.9 * k, s.h);
    setColor(cr, hex(0x3A1E0A, 0.85));
    cairo_fill(cr);
    return true;
  }
  if (s.base == "btn_guide" || s.base == "back_btn_crop_left") {
    // An open "[" whose arms reach to 1.5 k from the right edge, with t = 3 k as the margin. A
    // translucent stroke 1.5 t wide is laid down as a glow, and its path is kept for the solid
    // stroke, 0.8 t wide, on top.
    double k = s.w / (s.base == "btn_guide" ? 14.0 : 12.0);
    double t = 3 * k;
    cairo_new_sub_path(cr);
    cairo_move_to(cr, s.w - 1.5 * k, t);
    cairo_line_to(cr, t, t);
    cairo_line_to(cr, t, s.h - t);
    cairo_line_to(cr, s.w - 1.5 * k, s.h - t);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, t * 1.5);
    cairo_set_source_rgba(cr, 1, 0.6, 0.0, 0.45);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, t * 0.8);
    setColor(cr, hex(0xFFEB3B));
    cairo_stroke(cr);
    return true;
  }
  if (s.base == "challenge_guide") {
    // A speech bubble. The box leaves 3 k at the top and sides and 8 k below for the tail, whose
    // tip is 1.5 k above the bottom. Box and tail are filled together under the winding rule so
    // their overlap is not cancelled. Only the box is outlined; the tail is then filled solid in
    // the outline colour.
    double k = s.h / 30.0;
    double x = 3 * k, y = 3 * k, w = s.w - 6 * k, h = s.h - 11 * k;
    cairo_new_sub_path(cr);
    roundRect(cr, x, y, w, h, 7 * k);
    double tail[] = {s.w / 2 - 5 * k, y + h, s.w / 2, s.h - 1.5 * k, s.w / 2 + 5 * k, y + h};
    polygon(cr, tail, 3);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr, 1, 0.92, 0.3, 0.25);
    cairo_fill(cr);
    roundRect(cr, x, y, w, h, 7 * k);
    cairo_set_line_width(cr, 2.4 * k);
    setColor(cr, hex(0xFFEB3B));
    cairo_stroke(cr);
    polygon(cr, tail, 3);
    setColor(cr, hex(0xFFEB3B));
    cairo_fill(cr);
    return true;
  }
  if (s.base.rfind("mask_", 0) == 0) {
    // Opaque corners around a soft rounded hole that fills the picture.
    double r = m * 0.28, feather = std::max(1.0, m * 0.06);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    const int steps = 6;
    for (int i = 0; i < steps; ++i) {
      double in = feather * i / steps;
      roundRect(cr, in, in, s.w - 2 * in, s.h - 2 * in, std::max(1.0, r - in));
      cairo_set_source_rgba(cr, 0, 0, 0, 1.0 / steps + (i == steps - 1 ? 1 : 0));
      cairo_fill(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    return true;
  }
  if (s.base == "exit") {
    // A slot in the board's edge with a chevron pointing out.
    double k = s.w / 12.0 * (s.device == Device::Tablet ? 12.0 / 26.0 * 2.0 : 1.0);
    roundRect(cr, s.w * 0.08, s.h * 0.04, s.w * 0.84, s.h * 0.92, s.w * 0.3);
    fillVertical(cr, 0, s.h, hex(0x1E1006), hex(0x3A2212));
    cairo_new_path(cr);
    roundRect(cr, s.w * 0.08, s.h * 0.04, s.w * 0.84, s.h * 0.92, s.w * 0.3);
    setColor(cr, hex(0xE8C48A, 0.8));
    cairo_set_line_width(cr, std::max(0.8, k * 0.9));
    cairo_stroke(cr);
    glyph(cr, Glyph::ChevronRight, s.w * 0.52, s.h / 2, s.w * 0.9, hex(0xFFD54F));
    return true;
  }
  if (s.base == "touch") {
    // k fits the 50 x 60 design box into the picture by its tighter side; for 100 x 60 that is
    // min(2, 1) = 1.
    double k = std::min(s.w / 50.0, s.h / 60.0);
    // The fingertip lands near the top-left corner, where the picture is anchored.
    picto(cr, Picto::Hand, 16.2 * k, 27.5 * k, 58 * k);
    return true;
  }
  return false;
}

}  // namespace

// Tries the icons, then stamps and signs, then guides, stopping at the first that draws. Returns
// false when none knows s.base.
bool drawIconPicture(cairo_t* cr, const Sketch& s) { return icons(cr, s) || stampsAndSigns(cr, s) || guides(cr, s); }

}  // namespace artgen
