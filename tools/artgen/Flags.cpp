// The nineteen flags of the language picker.

#include <cmath>
#include <string>

#include "tools/artgen/Art.h"
#include "tools/artgen/Canvas.h"

namespace artgen {

namespace {

// Fills an axis-aligned rectangle at full opacity with a packed 0xRRGGBB colour. It is used for
// backgrounds, stripes and cantons.
void rect(cairo_t* cr, double x, double y, double w, double h, uint32_t c) {
  cairo_rectangle(cr, x, y, w, h);
  setColor(cr, hex(c));
  cairo_fill(cr);
}

// Splits height H into bands proportional to each weight, from top to bottom. Weights {1,1,2,1,1}
// with H = 60 give a total of 6 and bands of 10, 10, 20, 10 and 10 starting at y = 0, 10, 20, 40
// and 50.
void hStripes(cairo_t* cr, double W, double H, std::initializer_list<std::pair<uint32_t, double>> parts) {
  double total = 0;
  for (auto& p : parts) total += p.second;
  double y = 0;
  for (auto& p : parts) {
    // Each band is drawn 0.01 taller than its share, so it overlaps the next band and no
    // antialiased seam shows between neighbours. The next band paints over the overlap.
    rect(cr, 0, y, W, H * p.second / total + 0.01, p.first);
    // y advances by the exact share, not the padded height, so the padding never builds up and the
    // last band ends at H.
    y += H * p.second / total;
  }
}

// Works like hStripes, with the weights applied across width W from left to right.
void vStripes(cairo_t* cr, double W, double H, std::initializer_list<std::pair<uint32_t, double>> parts) {
  double total = 0;
  for (auto& p : parts) total += p.second;
  double x = 0;
  for (auto& p : parts) {
    rect(cr, x, 0, W * p.second / total + 0.01, H, p.first);
    x += W * p.second / total;
  }
}

void star(cairo_t* cr, double cx, double cy, double r, uint32_t c, int points = 5, double rot = 0) {
  // Five-point stars get an inner radius of 0.4 of the outer, which makes sharp points. Any other
  // point count uses 0.5, which gives a blunter burst.
  starPath(cr, cx, cy, r, r * (points == 5 ? 0.4 : 0.5), points, rot);
  setColor(cr, hex(c));
  cairo_fill(cr);
}

// Fills a disc in c, then covers it with a disc 0.8 times the size, moved right by r·cut and
// filled in bg. What is left is a crescent opening to the right, which looks right only when bg
// matches what lies behind it.
void crescent(cairo_t* cr, double cx, double cy, double r, double cut, uint32_t c, uint32_t bg) {
  circle(cr, cx, cy, r);
  setColor(cr, hex(c));
  cairo_fill(cr);
  circle(cr, cx + r * cut, cy, r * 0.8);
  setColor(cr, hex(bg));
  cairo_fill(cr);
}

// Draws into a W by H box at the current origin. The clip keeps the thick diagonals from spilling
// past the corners, and the restore removes it again.
void unionJack(cairo_t* cr, double W, double H) {
  rect(cr, 0, 0, W, H, 0x012169);
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, W, H);
  cairo_clip(cr);
  double d = std::hypot(W, H);
  cairo_set_line_width(cr, H * 0.2);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, 0, 0);
  cairo_line_to(cr, W, H);
  cairo_move_to(cr, W, 0);
  cairo_line_to(cr, 0, H);
  cairo_stroke(cr);
  cairo_set_line_width(cr, H * 0.07);
  setColor(cr, hex(0xC8102E));
  // The red diagonals are moved vertically by off so that they sit H·0.035 (half their width) from
  // the white diagonal's centre line. A vertical move of v shifts a line of slope H/W sideways by
  // v·W/d. For W = 2H, d ≈ 2.236H and off ≈ 0.039H. The two strokes are moved with opposite signs.
  double off = H * 0.035 * d / W;
  cairo_move_to(cr, 0, -off);
  cairo_line_to(cr, W, H - off);
  cairo_move_to(cr, W, off);
  cairo_line_to(cr, 0, H + off);
  cairo_stroke(cr);
  // The wide white cross (0.34H) is drawn before the narrow red cross (0.2H), leaving a white
  // border of 0.07H on each side. In the reverse order the white would hide the red.
  rect(cr, W / 2 - H * 0.17, 0, H * 0.34, H, 0xFFFFFF);
  rect(cr, 0, H / 2 - H * 0.17, W, H * 0.34, 0xFFFFFF);
  rect(cr, W / 2 - H * 0.1, 0, H * 0.2, H, 0xC8102E);
  rect(cr, 0, H / 2 - H * 0.1, W, H * 0.2, 0xC8102E);
  cairo_restore(cr);
}

void mapleLeaf(cairo_t* cr, double cx, double cy, double s, uint32_t c) {
  // Eleven points around a leaf, then a stem.
  static const double pts[] = {0,     -0.5,  0.09,  -0.32, 0.2,  -0.36, 0.16, -0.12, 0.38,  -0.28, 0.33, -0.18,
                               0.45,  -0.14, 0.3,   0.0,   0.34, 0.1,   0.04, 0.06,  0.04,  0.26,  -0.04, 0.26,
                               -0.04, 0.06,  -0.34, 0.1,   -0.3, 0.0,   -0.45, -0.14, -0.33, -0.18, -0.38, -0.28,
                               -0.16, -0.12, -0.2,  -0.36, -0.09, -0.32};
  // Starts a new sub-path so the leaf does not join onto an earlier point. The table holds 21 (x,
  // y) pairs in units of s around (cx, cy): the first is a move and the rest are lines.
  cairo_new_sub_path(cr);
  for (int i = 0; i < 21; ++i) {
    double x = cx + pts[2 * i] * s, y = cy + pts[2 * i + 1] * s;
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  setColor(cr, hex(c));
  cairo_fill(cr);
}

// Paints the flag for code into a W by H box at the current origin and returns true. An
// unrecognised code paints nothing and returns false. Each branch fills or strokes what it builds,
// so no path is left behind.
bool flagBody(cairo_t* cr, const std::string& code, double W, double H) {
  if (code == "us") {
    // Thirteen equal stripes, with even indices in the first colour. They overlap by 0.01 as in
    // hStripes. The canton covers the top 7 stripes.
    for (int i = 0; i < 13; ++i) rect(cr, 0, i * H / 13, W, H / 13 + 0.01, i % 2 ? 0xFFFFFF : 0xB22234);
    double cw = W * 0.42, ch = H * 7 / 13;
    rect(cr, 0, 0, cw, ch, 0x3C3B6E);
    // A grid of 5 rows by 6 columns inside the canton. Odd rows skip the last column and shift
    // half a column right, which gives 6+5+6+5+6 = 28 stars. Row 0, column 0 lands at (cw/12,
    // ch/10).
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 6; ++c) {
        if (r % 2 && c == 5) continue;
        double x = cw * (c + (r % 2 ? 1.0 : 0.5)) / 6, y = ch * (r + 0.5) / 5;
        star(cr, x, y, H * 0.035, 0xFFFFFF);
      }
  } else if (code == "th") {
    hStripes(cr, W, H, {{0xA51931, 1}, {0xF4F5F8, 1}, {0x2D2A4A, 2}, {0xF4F5F8, 1}, {0xA51931, 1}});
  } else if (code == "ch") {
    rect(cr, 0, 0, W, H, 0xDE2910);
    star(cr, W * 0.17, H * 0.27, H * 0.16, 0xFFDE00);
    star(cr, W * 0.33, H * 0.1, H * 0.055, 0xFFDE00, 5, 0.6);
    star(cr, W * 0.4, H * 0.2, H * 0.055, 0xFFDE00, 5, 0.9);
    star(cr, W * 0.4, H * 0.35, H * 0.055, 0xFFDE00, 5, 0.2);
    star(cr, W * 0.33, H * 0.45, H * 0.055, 0xFFDE00, 5, 0.5);
  } else if (code == "ch2") {
    rect(cr, 0, 0, W, H, 0xFE0000);
    rect(cr, 0, 0, W / 2, H / 2, 0x000095);
    star(cr, W / 4, H / 4, H * 0.17, 0xFFFFFF, 12);
    circle(cr, W / 4, H / 4, H * 0.085);
    setColor(cr, hex(0x000095));
    cairo_fill(cr);
    circle(cr, W / 4, H / 4, H * 0.07);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
  } else if (code == "gm") {
    hStripes(cr, W, H, {{0x000000, 1}, {0xDD0000, 1}, {0xFFCE00, 1}});
  } else if (code == "sp") {
    hStripes(cr, W, H, {{0xAA151B, 1}, {0xF1BF00, 2}, {0xAA151B, 1}});
    roundRect(cr, W * 0.22, H * 0.36, W * 0.12, H * 0.28, W * 0.03);
    setColor(cr, hex(0xAA151B));
    cairo_fill(cr);
  } else if (code == "jp") {
    rect(cr, 0, 0, W, H, 0xFFFFFF);
    circle(cr, W / 2, H / 2, H * 0.3);
    setColor(cr, hex(0xBC002D));
    cairo_fill(cr);
  } else if (code == "kr") {
    rect(cr, 0, 0, W, H, 0xFFFFFF);
    double r = H * 0.25, cx = W / 2, cy = H / 2;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // The half-disc above the rotated diameter gets one colour and the half below gets the other.
    // Then two half-radius discs on the diameter, each in the opposite half's colour, bend the
    // dividing line into an S.
    cairo_rotate(cr, 0.59);
    cairo_arc(cr, 0, 0, r, M_PI, 2 * M_PI);
    cairo_close_path(cr);
    setColor(cr, hex(0xCD2E3A));
    cairo_fill(cr);
    cairo_arc(cr, 0, 0, r, 0, M_PI);
    cairo_close_path(cr);
    setColor(cr, hex(0x0047A0));
    cairo_fill(cr);
    circle(cr, -r / 2, 0, r / 2);
    setColor(cr, hex(0xCD2E3A));
    cairo_fill(cr);
    circle(cr, r / 2, 0, r / 2);
    setColor(cr, hex(0x0047A0));
    cairo_fill(cr);
    cairo_restore(cr);
    // Four trigrams, as three bars each.
    double ang[] = {-0.98, 0.98, M_PI - 0.98, M_PI + 0.98};
    for (double a : ang) {
      cairo_save(cr);
      // The x offset is stretched by 1.05 so the four trigrams spread slightly wider than the
      // 0.38H ring. Each is rotated so its bars run along the tangent.
      cairo_translate(cr, cx + std::cos(a) * H * 0.38 * 1.05, cy + std::sin(a) * H * 0.38);
      cairo_rotate(cr, a + M_PI / 2);
      for (int b = -1; b <= 1; ++b) cairo_rectangle(cr, -H * 0.11, b * H * 0.045 - H * 0.016, H * 0.22, H * 0.032);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_fill(cr);
      cairo_restore(cr);
    }
  } else if (code == "ma") {
    for (int i = 0; i < 14; ++i) rect(cr, 0, i * H / 14, W, H / 14 + 0.01, i % 2 ? 0xFFFFFF : 0xCC0001);
    // The canton covers half the width and 8 of the 14 stripes.
    rect(cr, 0, 0, W / 2, H * 8 / 14, 0x010066);
    crescent(cr, W * 0.17, H * 0.29, H * 0.2, 0.3, 0xFFCC00, 0x010066);
    star(cr, W * 0.33, H * 0.29, H * 0.13, 0xFFCC00, 14);
  } else if (code == "pt") {
    rect(cr, 0, 0, W, H, 0x009C3B);
    double d[] = {W * 0.08, H / 2, W / 2, H * 0.1, W * 0.92, H / 2, W / 2, H * 0.9};
    polygon(cr, d, 4);
    setColor(cr, hex(0xFFDF00));
    cairo_fill(cr);
    circle(cr, W / 2, H / 2, H * 0.25);
    setColor(cr, hex(0x002776));
    cairo_fill(cr);
    cairo_save(cr);
    circle(cr, W / 2, H / 2, H * 0.25);
    // Clipping to the disc cuts the thick arc into a band that crosses it.
    cairo_clip(cr);
    cairo_arc(cr, W / 2 - H * 0.05, H * 0.95, H * 0.55, -M_PI * 0.75, -M_PI * 0.2);
    cairo_set_line_width(cr, H * 0.05);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_stroke(cr);
    cairo_restore(cr);
  } else if (code == "ru") {
    hStripes(cr, W, H, {{0xFFFFFF, 1}, {0x0039A6, 1}, {0xD52B1E, 1}});
  } else if (code == "ph") {
    hStripes(cr, W, H, {{0x0038A8, 1}, {0xCE1126, 1}});
    // A triangle from the whole hoist edge to a point 0.45W across at mid-height.
    double t[] = {0, 0, W * 0.45, H / 2, 0, H};
    polygon(cr, t, 3);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    star(cr, W * 0.14, H / 2, H * 0.13, 0xFCD116, 8);
    star(cr, W * 0.05, H * 0.12, H * 0.04, 0xFCD116);
    star(cr, W * 0.05, H * 0.88, H * 0.04, 0xFCD116);
    star(cr, W * 0.36, H / 2, H * 0.04, 0xFCD116);
  } else if (code == "fr") {
    vStripes(cr, W, H, {{0x0055A4, 1}, {0xFFFFFF, 1}, {0xEF4135, 1}});
  } else if (code == "it") {
    vStripes(cr, W, H, {{0x009246, 1}, {0xFFFFFF, 1}, {0xCE2B37, 1}});
  } else if (code == "tr") {
    rect(cr, 0, 0, W, H, 0xE30A17);
    crescent(cr, W * 0.38, H / 2, H * 0.25, 0.28, 0xFFFFFF, 0xE30A17);
    star(cr, W * 0.55, H / 2, H * 0.1, 0xFFFFFF, 5, -M_PI / 2);
  } else if (code == "id") {
    hStripes(cr, W, H, {{0xCE1126, 1}, {0xFFFFFF, 1}});
  } else if (code == "uk") {
    unionJack(cr, W, H);
  } else if (code == "ca") {
    vStripes(cr, W, H, {{0xD80621, 1}, {0xFFFFFF, 2}, {0xD80621, 1}});
    mapleLeaf(cr, W / 2, H * 0.52, H * 0.7, 0xD80621);
  } else if (code == "au") {
    rect(cr, 0, 0, W, H, 0x012169);
    cairo_save(cr);
    // The clip is set before scaling, so it limits the drawing to the top-left quarter. With a
    // scale of 0.5, unionJack(W, H) fills exactly that quarter, and its own clip works in the
    // scaled space.
    cairo_rectangle(cr, 0, 0, W / 2, H / 2);
    cairo_clip(cr);
    cairo_scale(cr, 0.5, 0.5);
    unionJack(cr, W, H);
    cairo_restore(cr);
    star(cr, W / 4, H * 0.75, H * 0.12, 0xFFFFFF, 7);
    star(cr, W * 0.75, H * 0.18, H * 0.055, 0xFFFFFF, 7);
    star(cr, W * 0.62, H * 0.45, H * 0.055, 0xFFFFFF, 7);
    star(cr, W * 0.87, H * 0.4, H * 0.055, 0xFFFFFF, 7);
    star(cr, W * 0.75, H * 0.82, H * 0.055, 0xFFFFFF, 7);
    star(cr, W * 0.8, H * 0.55, H * 0.03, 0xFFFFFF, 5);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool drawFlag(cairo_t* cr, const Sketch& s) {
  // Only sketches whose base starts with "lang_" are flags, and the rest of base is the code. An
  // unknown code still gets the shadow, light, frame and outline, and then returns false.
  if (s.base.rfind("lang_", 0) != 0) return false;
  std::string code = s.base.substr(5);
  double W = s.w, H = s.h;
  // With W = 150 and H = 100, the margin is 6 and the radius is 10, giving a 138 by 88 flag at (6,
  // 6) with its shadow 3 lower.
  double m = H * 0.06, r = H * 0.1;
  double fx = m, fy = m, fw = W - 2 * m, fh = H - 2 * m;
  roundRect(cr, fx, fy + H * 0.03, fw, fh, r);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
  cairo_fill(cr);
  cairo_save(cr);
  roundRect(cr, fx, fy, fw, fh, r);
  cairo_clip(cr);
  // Clipping first keeps every flag inside the rounded corners. The translate lets flagBody work
  // from its own origin.
  cairo_translate(cr, fx, fy);
  bool known = flagBody(cr, code, fw, fh);
  // A soft fold of light across the cloth.
  cairo_rectangle(cr, 0, 0, fw, fh);
  // A diagonal gradient from faint white at the top-left, to clear at 45%, to a slight darkening
  // at the bottom-right. The rectangle covers the whole clipped body.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, fw, fh);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.25);
  cairo_pattern_add_color_stop_rgba(p, 0.45, 1, 1, 1, 0.0);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.12);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
  roundRect(cr, fx, fy, fw, fh, r);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  // The outline width never drops below 0.5, so very small renders keep a visible edge.
  cairo_set_line_width(cr, std::max(0.5, H * 0.03));
  cairo_stroke(cr);
  return known;
}

}  // namespace artgen
