/*
 * Supplies the drawing primitives used by the button painters, all working on a cairo context:
 * colour arithmetic, path builders, gradient fills, a seeded random source, and composite motifs
 * such as planks, wood grain, snow, leaves and eggs. The simple path builders only add a closed
 * sub-path and leave painting to the caller. The gradient helpers fill with fill_preserve, so the
 * same path can be stroked next, and callers clear it with cairo_new_path when it is not wanted.
 * woodGrain and snowPile draw from a Random seeded by the caller, so the same seed repeats the
 * same picture. plank stacks a gradient, clipped grain, a rim light and an outline, and raised
 * buttons are built on it.
 */
#include "tools/artgen/Canvas.h"

#include <algorithm>
#include <cmath>

namespace artgen {

// Unpacks 0xRRGGBB into channels from 0 to 1 and ignores bits above 24. For example, 0x336699
// gives 0.2, 0.4 and 0.6.
Color hex(uint32_t rgb, double a) {
  return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, a};
}

// Interpolates all four channels linearly, alpha included. t is not clamped, so values outside
// 0..1 extrapolate past x or y.
Color mix(Color x, Color y, double t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

Color lighter(Color c, double t) { return mix(c, {1, 1, 1, c.a}, t); }
Color darker(Color c, double t) { return mix(c, {0, 0, 0, c.a}, t); }
Color withAlpha(Color c, double a) { return {c.r, c.g, c.b, a}; }

// The luma uses weights 0.3, 0.59 and 0.11. The target grey keeps a little more red than blue plus
// a 0.08 lift, so at amount 1 white becomes about 0.98, 0.96, 0.92.
Color greyed(Color c, double amount) {
  double l = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
  Color grey{l * 0.9 + 0.08, l * 0.88 + 0.08, l * 0.84 + 0.08, c.a};
  return mix(c, grey, amount);
}

void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Clamping to half the shorter side keeps opposite corner arcs from crossing, and a negative
  // radius gives square corners.
  r = std::max(0.0, std::min(r, std::min(w, h) / 2));
  // A new sub-path stops cairo from joining the first arc to an earlier current point. The arcs
  // then run clockwise from the top-right corner.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void circle(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_close_path(cr);
}

// Makes 2 * points vertices that alternate between rOut and rIn, pi / points apart, with the first
// outer tip straight up before rotation. Five points puts a vertex every 36 degrees.
void starPath(cairo_t* cr, double cx, double cy, double rOut, double rIn, int points, double rotation) {
  cairo_new_sub_path(cr);
  for (int i = 0; i < points * 2; ++i) {
    double a = rotation - M_PI / 2 + i * M_PI / points;
    double r = (i % 2 == 0) ? rOut : rIn;
    double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

// The point is at cy + 0.45s and the lobes rise about 0.1h above top. With s = 10, h is 9, the
// point is at cy + 4.5 and top is at cy - 4.05.
void heartPath(cairo_t* cr, double cx, double cy, double s) {
  // s is the heart's width; the point is at the bottom.
  double h = s * 0.9;
  double top = cy - h * 0.45;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, cx, cy + h * 0.5);
  cairo_curve_to(cr, cx - s * 0.1, cy + h * 0.38, cx - s * 0.5, cy + h * 0.12, cx - s * 0.5, top + h * 0.22);
  cairo_curve_to(cr, cx - s * 0.5, top - h * 0.02, cx - s * 0.26, top - h * 0.1, cx - s * 0.2, top - h * 0.08);
  cairo_curve_to(cr, cx - s * 0.1, top - h * 0.06, cx - s * 0.02, top + h * 0.02, cx, top + h * 0.12);
  cairo_curve_to(cr, cx + s * 0.02, top + h * 0.02, cx + s * 0.1, top - h * 0.06, cx + s * 0.2, top - h * 0.08);
  cairo_curve_to(cr, cx + s * 0.26, top - h * 0.1, cx + s * 0.5, top - h * 0.02, cx + s * 0.5, top + h * 0.22);
  cairo_curve_to(cr, cx + s * 0.5, cy + h * 0.12, cx + s * 0.1, cy + h * 0.38, cx, cy + h * 0.5);
  cairo_close_path(cr);
}

// xy must hold 2 * points numbers as x, y pairs, and zero points adds no vertices.
void polygon(cairo_t* cr, const double* xy, int points) {
  cairo_new_sub_path(cr);
  for (int i = 0; i < points; ++i) {
    if (i == 0)
      cairo_move_to(cr, xy[0], xy[1]);
    else
      cairo_line_to(cr, xy[2 * i], xy[2 * i + 1]);
  }
  cairo_close_path(cr);
}

// The gradient runs along y only, in user space, so it spans the whole width. The pattern can be
// destroyed right away because cairo_set_source keeps its own reference.
void fillVertical(cairo_t* cr, double y0, double y1, Color top, Color bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
  cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
}

void fillRadial(cairo_t* cr, double cx, double cy, double r, Color inner, Color outer) {
  cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
  cairo_pattern_add_color_stop_rgba(p, 0, inner.r, inner.g, inner.b, inner.a);
  cairo_pattern_add_color_stop_rgba(p, 1, outer.r, outer.g, outer.b, outer.a);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
}

// Makes five fills, widest first, each at alpha / 5. They grow 0.5g on each side but only 0.2g up
// and 0.7g down, so the shadow falls below. Where all five overlap the cover is 1 - (1 -
// alpha/5)^5, about 0.23 for alpha 0.25.
void softShadow(cairo_t* cr, double x, double y, double w, double h, double r, double spread, double alpha) {
  const int steps = 5;
  for (int i = steps; i >= 1; --i) {
    double g = spread * i / steps;
    roundRect(cr, x - g * 0.5, y - g * 0.2, w + g, h + g * 0.9, r + g * 0.5);
    cairo_set_source_rgba(cr, 0, 0, 0, alpha / steps);
    cairo_fill(cr);
  }
}

uint32_t Random::next() {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Gives 100000 even steps from lo up to just below hi; the largest result is lo + 0.99999 (hi -
// lo).
double Random::uniform(double lo, double hi) { return lo + (hi - lo) * (next() % 100000) / 100000.0; }

void woodGrain(cairo_t* cr, double x, double y, double w, double h, Color base, uint32_t seed, double scale,
               bool horizontal) {
  Random rnd(seed);
  cairo_save(cr);
  if (!horizontal) {
    // Draw the same grain turned a quarter: swap axes around the area's corner.
    cairo_translate(cr, x, y + h);
    cairo_rotate(cr, -M_PI / 2);
    std::swap(w, h);
    x = 0;
    y = 0;
  }
  double spacing = 3.2 * scale;
  // Two extra lines cover the bottom edge despite the jitter. With h = 30 at scale 1, the spacing
  // is 3.2 and there are 9 + 2 = 11 lines.
  int lines = static_cast<int>(h / spacing) + 2;
  for (int i = 0; i < lines; ++i) {
    double yy = y + i * spacing + rnd.uniform(-1, 1) * scale;
    double amp = rnd.uniform(0.3, 1.6) * scale;
    double freq = rnd.uniform(0.01, 0.035) / scale;
    double phase = rnd.uniform(0, 6.28);
    // About two streaks in three are darker than the base and the rest lighter. Each is drawn at
    // 35 to 80% of the base's alpha.
    bool dark = rnd.next() % 3 != 0;
    Color c = dark ? darker(base, rnd.uniform(0.05, 0.16)) : lighter(base, rnd.uniform(0.04, 0.1));
    c.a = rnd.uniform(0.35, 0.8) * base.a;
    cairo_move_to(cr, x, yy + amp * std::sin(phase));
    for (double xx = x; xx <= x + w + 4 * scale; xx += 4 * scale)
      cairo_line_to(cr, xx, yy + amp * std::sin(phase + xx * freq) + 0.4 * amp * std::sin(phase * 1.7 + xx * freq * 2.3));
    setColor(cr, c);
    cairo_set_line_width(cr, rnd.uniform(0.3, 0.9) * scale);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void plank(cairo_t* cr, double x, double y, double w, double h, const PlankStyle& s) {
  // The shadow sits one line lower, and its spread is 8% of the shorter side plus 1.5.
  if (s.shadow > 0) softShadow(cr, x, y + s.line, w, h, s.radius, std::min(w, h) * 0.08 + 1.5, s.shadow);
  roundRect(cr, x, y, w, h, s.radius);
  fillVertical(cr, y, y + h, lighter(s.base, 0.12), darker(s.base, 0.1));
  cairo_new_path(cr);
  if (s.grain) {
    cairo_save(cr);
    roundRect(cr, x, y, w, h, s.radius);
    cairo_clip(cr);
    // The grain scales with size: the shorter side over 40, but at least 0.6. A 46 x 42 face gets
    // 1.05.
    woodGrain(cr, x, y, w, h, s.base, s.seed, std::max(0.6, std::min(w, h) / 40.0), s.horizontalGrain);
    cairo_restore(cr);
  }
  // Rim light along the top, darker lip along the bottom.
  cairo_save(cr);
  roundRect(cr, x, y, w, h, s.radius);
  cairo_clip(cr);
  roundRect(cr, x + s.line, y + s.line * 1.2, w - 2 * s.line, h - 2 * s.line, std::max(0.0, s.radius - s.line));
  cairo_set_line_width(cr, s.line);
  // White at 45% along the top fades out at mid-height and becomes 18% black at the bottom, so one
  // stroke gives both the rim light and the lip.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.45);
  cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.0);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.18);
  cairo_set_source(cr, p);
  cairo_stroke(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
  roundRect(cr, x + s.line / 2, y + s.line / 2, w - s.line, h - s.line, s.radius);
  setColor(cr, s.outline);
  cairo_set_line_width(cr, s.line);
  cairo_stroke(cr);
}

// Each of the six spokes gets two twigs starting at 55% of its length. Rotations add up inside the
// loop, all strokes go out in one call, and the restore undoes the rotations.
void snowflake(cairo_t* cr, double cx, double cy, double r, Color c, double line) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  setColor(cr, c);
  cairo_set_line_width(cr, line);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 6; ++i) {
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, 0, -r);
    cairo_move_to(cr, 0, -r * 0.55);
    cairo_line_to(cr, -r * 0.25, -r * 0.78);
    cairo_move_to(cr, 0, -r * 0.55);
    cairo_line_to(cr, r * 0.25, -r * 0.78);
    cairo_rotate(cr, M_PI / 3);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The five petals are filled in one call, so under cairo's default winding rule their overlaps are
// painted once and a translucent petal colour stays even.
void flower(cairo_t* cr, double cx, double cy, double r, Color petal, Color centre) {
  for (int i = 0; i < 5; ++i) {
    double a = i * 2 * M_PI / 5 - M_PI / 2;
    circle(cr, cx + std::cos(a) * r * 0.52, cy + std::sin(a) * r * 0.52, r * 0.46);
  }
  setColor(cr, petal);
  cairo_fill(cr);
  circle(cr, cx, cy, r * 0.3);
  setColor(cr, centre);
  cairo_fill(cr);
}

void leaf(cairo_t* cr, double cx, double cy, double s, double angle, Color c) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, angle);
  // A maple-like leaf: a star of five lobes plus a stem.
  cairo_new_sub_path(cr);
  const int lobes = 5;
  // Eleven vertices alternate between 0.5s and 0.22s and span 0.8 pi on each side of straight up,
  // leaving a gap at the bottom where the stem hangs.
  for (int i = 0; i <= lobes * 2; ++i) {
    double a = -M_PI / 2 + (i - lobes) * M_PI / lobes * 0.8;
    double rr = (i % 2 == 0) ? s * 0.5 : s * 0.22;
    double x = rr * std::cos(a), y = rr * std::sin(a) + s * 0.05;
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  setColor(cr, c);
  cairo_fill(cr);
  cairo_move_to(cr, 0, s * 0.05);
  cairo_line_to(cr, 0, s * 0.45);
  cairo_set_line_width(cr, s * 0.06);
  setColor(cr, darker(c, 0.3));
  cairo_stroke(cr);
  cairo_restore(cr);
}

void egg(cairo_t* cr, double cx, double cy, double h, double angle, Color base, Color stripe, int pattern) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, angle);
  double w = h * 0.74;
  auto eggPath = [&] {
    cairo_new_sub_path(cr);
    cairo_move_to(cr, 0, -h / 2);
    cairo_curve_to(cr, w * 0.55, -h / 2, w * 0.62, h * 0.2, w * 0.5, h * 0.32);
    cairo_curve_to(cr, w * 0.35, h * 0.5, -w * 0.35, h * 0.5, -w * 0.5, h * 0.32);
    cairo_curve_to(cr, -w * 0.62, h * 0.2, -w * 0.55, -h / 2, 0, -h / 2);
    cairo_close_path(cr);
  };
  eggPath();
  fillVertical(cr, -h / 2, h / 2, lighter(base, 0.25), base);
  cairo_new_path(cr);
  cairo_save(cr);
  eggPath();
  cairo_clip(cr);
  setColor(cr, stripe);
  // pattern % 3 picks the zigzag at 0, the dots at 1 and the stripes otherwise. Negative patterns
  // give negative remainders, so -1 and -2 get stripes.
  if (pattern % 3 == 0) {
    // zigzag band
    cairo_set_line_width(cr, h * 0.08);
    cairo_move_to(cr, -w, 0);
    for (int i = 0; i < 10; ++i) cairo_line_to(cr, -w + (i + 1) * w * 0.22, (i % 2 == 0) ? -h * 0.08 : h * 0.06);
    cairo_stroke(cr);
  } else if (pattern % 3 == 1) {
    // dots
    for (int i = -2; i <= 2; ++i) {
      // Here i % 2 is -1, 0 or 1. The dot for i = -1 sits at -0.17h, the one for i = 1 at 0.07h,
      // and the rest at -0.05h.
      circle(cr, i * w * 0.22, -h * 0.05 + (i % 2) * h * 0.12, h * 0.06);
      cairo_fill(cr);
    }
  } else {
    // two stripes
    cairo_rectangle(cr, -w, -h * 0.16, 2 * w, h * 0.08);
    cairo_rectangle(cr, -w, h * 0.08, 2 * w, h * 0.08);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  // The outline is stroked after the restore so the egg clip does not cut away its outer half.
  eggPath();
  setColor(cr, withAlpha(darker(base, 0.4), 0.8));
  cairo_set_line_width(cr, h * 0.035);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void snowPile(cairo_t* cr, double x, double y, double w, double h, uint32_t seed) {
  // A soft heap of snow whose base is the line y + h, humps rising to y.
  Random rnd(seed);
  // There are at least two humps, each about 1.6h wide. With w = 100 and h = 10 that gives 6 humps
  // of about 16.7.
  int humps = std::max(2, static_cast<int>(w / (h * 1.6)));
  cairo_new_sub_path(cr);
  cairo_move_to(cr, x, y + h);
  double step = w / humps;
  for (int i = 0; i < humps; ++i) {
    double x0 = x + i * step, x1 = x0 + step;
    double top = y + rnd.uniform(0.0, 0.35) * h;
    // Each hump's control points sit within the top 35% of the height, and it ends 35 to 60% down
    // at its right edge.
    cairo_curve_to(cr, x0 + step * 0.1, top, x1 - step * 0.1, top, x1, y + h * rnd.uniform(0.35, 0.6));
  }
  cairo_line_to(cr, x + w, y + h);
  cairo_close_path(cr);
  fillVertical(cr, y, y + h, hex(0xffffff), hex(0xdfeaf5));
  cairo_set_line_width(cr, std::max(0.5, h * 0.05));
  setColor(cr, hex(0xb8c9dc));
  cairo_stroke(cr);
}

void textPath(cairo_t* cr, const std::string& text, double size, double cx, double cy, bool bold, const char* family) {
  cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  // Subtracting the bearings centres the ink box, not the advance, on cx, cy. A width of 40 with
  // x_bearing 2 starts at cx - 22.
  cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
  cairo_text_path(cr, text.c_str());
}

}  // namespace artgen
