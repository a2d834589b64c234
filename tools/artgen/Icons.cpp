/*
 * Draws icons into unit-sized shapes that are scaled by s and centred on (cx, cy). glyph builds
 * the path for one single-colour Glyph, then fills it once with the winding rule. picto draws a
 * multi-colour Picto, and each part fills or strokes itself as it is built. Rematch and LevelUp
 * call glyph from inside picto's scaled space, so glyph's own translate and scale stack on top of
 * picto's. Both entry points wrap their transforms and line settings in cairo_save/cairo_restore,
 * so the caller's state comes back unchanged. embossedGlyph draws the same glyph twice to give it
 * a lit lower edge.
 */
#include "tools/artgen/Icons.h"

#include <cmath>

namespace artgen {

namespace {

// Ring arc with an arrow head at its end, in unit space. Angles in radians, clockwise positive (y down).
void arcArrow(cairo_t* cr, double r, double thick, double a0, double a1, double head) {
  // The sweep direction comes from comparing the two angles. The ring's outer edge is traced from
  // a0 to a1 and the inner edge back from a1 to a0, so the closed sub-path is a band of width
  // thick centred on radius r.
  bool cw = a1 > a0;
  cairo_new_sub_path(cr);
  if (cw) {
    cairo_arc(cr, 0, 0, r + thick / 2, a0, a1);
    cairo_arc_negative(cr, 0, 0, r - thick / 2, a1, a0);
  } else {
    cairo_arc_negative(cr, 0, 0, r + thick / 2, a0, a1);
    cairo_arc(cr, 0, 0, r - thick / 2, a1, a0);
  }
  cairo_close_path(cr);
  // Head: a triangle at angle a1 pointing along the direction of travel.
  double ex = r * std::cos(a1), ey = r * std::sin(a1);
  // (-sin, cos) is the derivative of (cos, sin) with respect to angle, which is the direction of
  // increasing angle (clockwise when y points down). It is negated for a counter-clockwise sweep
  // so the head points the way the ring travels.
  double tx = -std::sin(a1), ty = std::cos(a1);  // clockwise tangent
  if (!cw) {
    tx = -tx;
    ty = -ty;
  }
  double nx = std::cos(a1), ny = std::sin(a1);
  double back = head * 0.1;
  // The base corners lie 0.55·head to either side of the ring radially and 0.1·head behind the
  // end, and the tip lies 0.75·head ahead. For a1 = 0 with a clockwise sweep, n = (1, 0) and t =
  // (0, 1), giving (r+0.55h, −0.1h), (r, 0.75h), (r−0.55h, −0.1h).
  double pts[] = {ex + nx * head * 0.55 - tx * back, ey + ny * head * 0.55 - ty * back,
                  ex + tx * head * 0.75,             ey + ty * head * 0.75,
                  ex - nx * head * 0.55 - tx * back, ey - ny * head * 0.55 - ty * back};
  polygon(cr, pts, 3);
}

// A seven-point block arrow spanning x −0.38..0.4. The other directions are made by mirroring or
// rotating this shape in glyph.
void unitArrow(cairo_t* cr) {
  // Pointing right.
  double pts[] = {-0.38, -0.1, 0.02, -0.1, 0.02, -0.3, 0.4, 0.0, 0.02, 0.3, 0.02, 0.1, -0.38, 0.1};
  polygon(cr, pts, 7);
}

// A six-point closed chevron whose notch lies at (0.08, 0) and whose tip lies at (0.26, 0).
void unitChevron(cairo_t* cr) {
  // Pointing right.
  double pts[] = {-0.18, -0.36, 0.0, -0.36, 0.26, 0.0, 0.0, 0.36, -0.18, 0.36, 0.08, 0.0};
  polygon(cr, pts, 6);
}

// Rotates into the bar's own frame, where it runs along +x from the origin. The rectangle starts
// w/2 before the start point and ends w/2 past the end point, and a radius of w/2 makes both ends
// semicircles. The restore happens after the path is built, and a cairo path keeps the shape it
// was built with.
void roundedBar(cairo_t* cr, double x0, double y0, double x1, double y1, double w) {
  // A bar from (x0, y0) to (x1, y1) with round ends, as a filled path.
  double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
  cairo_save(cr);
  cairo_translate(cr, x0, y0);
  cairo_rotate(cr, std::atan2(dy, dx));
  roundRect(cr, -w / 2, -w / 2, len + w, w, w / 2);
  cairo_restore(cr);
}

}  // namespace

void glyph(cairo_t* cr, Glyph g, double cx, double cy, double s, Color c) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, s, s);
  // Clears any path the caller left, so only this glyph's sub-paths reach the single fill at the
  // end.
  cairo_new_path(cr);
  switch (g) {
    case Glyph::ArrowRight:
      unitArrow(cr);
      break;
    case Glyph::ArrowLeft:
      // Mirroring in x turns the right-pointing shape to the left, and rotating by −π/2 turns it
      // up because y grows downward.
      cairo_scale(cr, -1, 1);
      unitArrow(cr);
      break;
    case Glyph::ArrowUp:
      cairo_rotate(cr, -M_PI / 2);
      unitArrow(cr);
      break;
    case Glyph::ArrowDown:
      cairo_rotate(cr, M_PI / 2);
      unitArrow(cr);
      break;
    case Glyph::ChevronRight:
      unitChevron(cr);
      break;
    case Glyph::ChevronLeft:
      cairo_scale(cr, -1, 1);
      unitChevron(cr);
      break;
    case Glyph::ChevronUp:
      cairo_rotate(cr, -M_PI / 2);
      unitChevron(cr);
      break;
    case Glyph::ChevronDown:
      cairo_rotate(cr, M_PI / 2);
      unitChevron(cr);
      break;
    case Glyph::Play: {
      double pts[] = {-0.24, -0.34, 0.36, 0.0, -0.24, 0.34};
      polygon(cr, pts, 3);
      break;
    }
    case Glyph::FastForward: {
      double a[] = {-0.42, -0.3, 0.02, 0.0, -0.42, 0.3};
      double b[] = {-0.02, -0.3, 0.42, 0.0, -0.02, 0.3};
      polygon(cr, a, 3);
      polygon(cr, b, 3);
      break;
    }
    case Glyph::Pause:
      roundRect(cr, -0.27, -0.32, 0.19, 0.64, 0.05);
      roundRect(cr, 0.08, -0.32, 0.19, 0.64, 0.05);
      break;
    case Glyph::Undo: {
      // A hook: arc over the top from the right, ending in a head pointing left-down.
      arcArrow(cr, 0.24, 0.13, 0.25 * M_PI, -1.05 * M_PI, 0.34);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      break;
    }
    case Glyph::Reset:
      // Two half-ring arrows on the same circle, each covering a little under half a turn, leave
      // small gaps at the left and right.
      arcArrow(cr, 0.29, 0.11, -0.95 * M_PI, -0.1 * M_PI, 0.28);
      arcArrow(cr, 0.29, 0.11, 0.05 * M_PI, 0.9 * M_PI, 0.28);
      break;
    case Glyph::Retry:
      arcArrow(cr, 0.27, 0.12, -0.55 * M_PI, 1.2 * M_PI, 0.32);
      break;
    case Glyph::Menu:
      // Three rows spaced 0.22 apart, each a dot at x = −0.28 followed by a rounded bar.
      for (int i = -1; i <= 1; ++i) {
        circle(cr, -0.28, i * 0.22, 0.06);
        roundRect(cr, -0.16, i * 0.22 - 0.055, 0.48, 0.11, 0.05);
      }
      break;
    case Glyph::Share: {
      // Tray open at the top with an arrow rising out of it.
      cairo_move_to(cr, -0.34, -0.05);
      cairo_line_to(cr, -0.34, 0.36);
      cairo_line_to(cr, 0.34, 0.36);
      cairo_line_to(cr, 0.34, -0.05);
      cairo_line_to(cr, 0.22, -0.05);
      cairo_line_to(cr, 0.22, 0.25);
      cairo_line_to(cr, -0.22, 0.25);
      cairo_line_to(cr, -0.22, -0.05);
      cairo_close_path(cr);
      double pts[] = {-0.06, 0.16, -0.06, -0.16, -0.2, -0.16, 0.0, -0.4, 0.2, -0.16, 0.06, -0.16, 0.06, 0.16};
      polygon(cr, pts, 7);
      break;
    }
    case Glyph::Check: {
      double pts[] = {-0.38, 0.0, -0.24, -0.14, -0.1, 0.02, 0.24, -0.34, 0.38, -0.2, -0.1, 0.3};
      polygon(cr, pts, 6);
      break;
    }
    case Glyph::Cross:
      roundedBar(cr, -0.26, -0.26, 0.26, 0.26, 0.15);
      roundedBar(cr, -0.26, 0.26, 0.26, -0.26, 0.15);
      break;
    case Glyph::Plus:
      roundRect(cr, -0.34, -0.08, 0.68, 0.16, 0.05);
      roundRect(cr, -0.08, -0.34, 0.16, 0.68, 0.05);
      break;
    case Glyph::Minus:
      roundRect(cr, -0.34, -0.08, 0.68, 0.16, 0.05);
      break;
    case Glyph::Swap: {
      double a[] = {-0.36, -0.12, 0.1, -0.12, 0.1, -0.26, 0.38, -0.06, 0.1, 0.14, 0.1, 0.0, -0.36, 0.0};
      // The two arrows together span y −0.26..0.4, and the translate of −0.06 moves that span to
      // −0.32..0.34 so the pair sits about centred.
      double b[] = {0.36, 0.12, -0.1, 0.12, -0.1, -0.0, -0.38, 0.2, -0.1, 0.4, -0.1, 0.26, 0.36, 0.26};
      cairo_translate(cr, 0, -0.06);
      polygon(cr, a, 7);
      polygon(cr, b, 7);
      break;
    }
    case Glyph::Exit: {
      // Door frame with an arrow leaving it to the left.
      cairo_move_to(cr, -0.06, -0.38);
      cairo_line_to(cr, 0.38, -0.38);
      cairo_line_to(cr, 0.38, 0.38);
      cairo_line_to(cr, -0.06, 0.38);
      cairo_line_to(cr, -0.06, 0.26);
      cairo_line_to(cr, 0.26, 0.26);
      cairo_line_to(cr, 0.26, -0.26);
      cairo_line_to(cr, -0.06, -0.26);
      cairo_close_path(cr);
      double pts[] = {0.18, -0.07, -0.14, -0.07, -0.14, -0.2, -0.4, 0.0, -0.14, 0.2, -0.14, 0.07, 0.18, 0.07};
      polygon(cr, pts, 7);
      break;
    }
    case Glyph::PersonPlus:
      // Head circle, shoulder dome, and a plus sign made of two rounded bars at the upper right.
      // All of them are filled together by the shared fill below.
      circle(cr, -0.1, -0.16, 0.15);
      cairo_new_sub_path(cr);
      cairo_move_to(cr, -0.4, 0.36);
      cairo_curve_to(cr, -0.4, 0.04, -0.26, 0.0, -0.1, 0.0);
      cairo_curve_to(cr, 0.06, 0.0, 0.2, 0.04, 0.2, 0.36);
      cairo_close_path(cr);
      roundRect(cr, 0.18, -0.2, 0.24, 0.08, 0.03);
      roundRect(cr, 0.26, -0.28, 0.08, 0.24, 0.03);
      break;
    case Glyph::FacebookF:
      cairo_new_sub_path(cr);
      cairo_move_to(cr, -0.1, 0.42);
      cairo_line_to(cr, -0.1, 0.02);
      cairo_line_to(cr, -0.22, 0.02);
      cairo_line_to(cr, -0.22, -0.12);
      cairo_line_to(cr, -0.1, -0.12);
      cairo_line_to(cr, -0.1, -0.22);
      cairo_curve_to(cr, -0.1, -0.38, 0.0, -0.44, 0.14, -0.44);
      cairo_line_to(cr, 0.24, -0.44);
      cairo_line_to(cr, 0.24, -0.3);
      cairo_line_to(cr, 0.16, -0.3);
      cairo_curve_to(cr, 0.08, -0.3, 0.05, -0.27, 0.05, -0.2);
      cairo_line_to(cr, 0.05, -0.12);
      cairo_line_to(cr, 0.23, -0.12);
      cairo_line_to(cr, 0.21, 0.02);
      cairo_line_to(cr, 0.05, 0.02);
      cairo_line_to(cr, 0.05, 0.42);
      cairo_close_path(cr);
      break;
    case Glyph::Bird:
      // A small round bird: body, head, wing raised, tail, beak.
      cairo_scale(cr, 1.3, 1.3);
      cairo_save(cr);
      cairo_scale(cr, 1.2, 1);
      circle(cr, -0.02, 0.06, 0.22);
      cairo_restore(cr);
      circle(cr, 0.16, -0.14, 0.13);
      {
        double beak[] = {0.27, -0.18, 0.4, -0.14, 0.27, -0.09};
        polygon(cr, beak, 3);
        double tail[] = {-0.22, 0.0, -0.42, -0.16, -0.36, 0.1};
        polygon(cr, tail, 3);
        double wing[] = {-0.12, -0.02, -0.3, -0.32, 0.06, -0.04};
        polygon(cr, wing, 3);
      }
      break;
  }
  // Every glyph uses the winding rule, so overlapping sub-paths with the same orientation fill as
  // one solid shape.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  setColor(cr, c);
  cairo_fill(cr);
  cairo_restore(cr);
}

void embossedGlyph(cairo_t* cr, Glyph g, double cx, double cy, double s, Color c) {
  // The copy is white, shifted down by 3.5% of s, with alpha 0.35 times the glyph's own alpha.
  // Because it is drawn first, the real glyph covers it except along the lower edges. With s = 100
  // the highlight shows 3.5 units below.
  glyph(cr, g, cx, cy + s * 0.035, s, withAlpha(hex(0xFFFFFF), 0.35 * c.a));
  glyph(cr, g, cx, cy, s, c);
}

namespace {

// Strokes and consumes the current path with round joins. The callers here either call
// cairo_fill_preserve or build the path again before calling it.
void outline(cairo_t* cr, double width, Color c) {
  setColor(cr, c);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// The shared dark outline colour for the bulb and the calendar.
const Color kInk = {0.24, 0.14, 0.06, 1};

void bulb(cairo_t* cr, bool lit) {
  // Unit space: glass centred on (0, -0.04), screw base below.
  if (lit) {
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 0.05);
    // Angles run from −π to 0 in steps of π/8. Skipping the horizontal ends i = 0 and i = 8 leaves
    // seven rays over the upper half, each running from radius 0.38 to 0.48 around (0, −0.06).
    for (int i = 0; i < 9; ++i) {
      double a = -M_PI + i * M_PI / 8;
      if (i == 0 || i == 8) continue;
      cairo_move_to(cr, std::cos(a) * 0.38, -0.06 + std::sin(a) * 0.38);
      cairo_line_to(cr, std::cos(a) * 0.48, -0.06 + std::sin(a) * 0.48);
    }
    setColor(cr, hex(0xFFF59D));
    cairo_stroke(cr);
    cairo_restore(cr);
    // A glow disc fades from nearly opaque to transparent. The new_path afterwards makes sure no
    // path is left before the glass is built.
    circle(cr, 0, -0.06, 0.42);
    fillRadial(cr, 0, -0.06, 0.42, hex(0xFFF59D, 0.9), hex(0xFFF59D, 0.0));
    cairo_new_path(cr);
  }
  // Glass: a circle tapering into a neck.
  cairo_new_sub_path(cr);
  // The end angle 0.22π is below the start 0.78π, so cairo_arc adds 2π and the arc runs over the
  // top of the glass through 1.5π. The curves then taper it into the neck at y = 0.27.
  cairo_arc(cr, 0, -0.08, 0.28, M_PI * 0.78, M_PI * 0.22);
  cairo_curve_to(cr, 0.2, 0.16, 0.14, 0.2, 0.13, 0.27);
  cairo_line_to(cr, -0.13, 0.27);
  cairo_curve_to(cr, -0.14, 0.2, -0.2, 0.16, -0.216, 0.1);
  cairo_close_path(cr);
  fillRadial(cr, -0.06, -0.14, 0.34, lit ? hex(0xFFFFF0) : hex(0xFFFDE7), lit ? hex(0xFFD54F) : hex(0xFFE27A));
  outline(cr, 0.045, kInk);
  // Highlight.
  cairo_new_sub_path(cr);
  // A short white arc on the upper left of the glass gives the highlight.
  cairo_arc(cr, 0, -0.08, 0.2, M_PI * 1.1, M_PI * 1.4);
  cairo_set_line_width(cr, 0.045);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
  cairo_stroke(cr);
  // Screw base.
  roundRect(cr, -0.14, 0.28, 0.28, 0.16, 0.04);
  fillVertical(cr, 0.28, 0.44, hex(0xC9CED6), hex(0x8A929E));
  outline(cr, 0.035, kInk);
  // Two thin lines across the base show the screw threads, and a dark tab below them shows the
  // contact.
  cairo_move_to(cr, -0.13, 0.34);
  cairo_line_to(cr, 0.13, 0.34);
  cairo_move_to(cr, -0.13, 0.39);
  cairo_line_to(cr, 0.13, 0.39);
  cairo_set_line_width(cr, 0.02);
  setColor(cr, withAlpha(kInk, 0.6));
  cairo_stroke(cr);
  roundRect(cr, -0.07, 0.44, 0.14, 0.05, 0.02);
  setColor(cr, kInk);
  cairo_fill(cr);
}

void crown(cairo_t* cr) {
  // Seven points make the crown body: a flat bottom, three tips at (−0.42, −0.2), (0, −0.3) and
  // (0.42, −0.2), and two valleys between them.
  double pts[] = {-0.38, 0.26, -0.42, -0.2, -0.2, 0.02, 0.0, -0.3, 0.2, 0.02, 0.42, -0.2, 0.38, 0.26};
  polygon(cr, pts, 7);
  fillVertical(cr, -0.3, 0.26, hex(0xFFE27A), hex(0xE0A21F));
  outline(cr, 0.04, hex(0x7A4A0A));
  roundRect(cr, -0.4, 0.22, 0.8, 0.12, 0.03);
  fillVertical(cr, 0.22, 0.34, hex(0xF3C64A), hex(0xC9881A));
  outline(cr, 0.04, hex(0x7A4A0A));
  for (int i = -1; i <= 1; ++i) {
    // i runs −1, 0, 1 and gives jewel centres x = −0.42, 0, 0.42. The middle jewel sits higher
    // (−0.32 against −0.22) to match the taller middle tip.
    circle(cr, i * 0.42 * (i == 0 ? 0 : 1), i == 0 ? -0.32 : -0.22, 0.055);
    setColor(cr, hex(0xFFF3C4));
    cairo_fill(cr);
  }
  circle(cr, 0, 0.1, 0.06);
  setColor(cr, hex(0xD8352A));
  cairo_fill(cr);
  circle(cr, -0.22, 0.13, 0.04);
  circle(cr, 0.22, 0.13, 0.04);
  setColor(cr, hex(0x3F8FD8));
  cairo_fill(cr);
}

// The head and the shoulder dome are each filled and then outlined separately, so the head's
// outline stays visible where the two shapes meet.
void person(cairo_t* cr, Color body, Color line) {
  circle(cr, 0, -0.16, 0.17);
  setColor(cr, body);
  cairo_fill_preserve(cr);
  outline(cr, 0.035, line);
  cairo_new_sub_path(cr);
  cairo_move_to(cr, -0.34, 0.4);
  cairo_curve_to(cr, -0.34, 0.08, -0.18, 0.04, 0, 0.04);
  cairo_curve_to(cr, 0.18, 0.04, 0.34, 0.08, 0.34, 0.4);
  cairo_close_path(cr);
  setColor(cr, body);
  cairo_fill_preserve(cr);
  outline(cr, 0.035, line);
}

void glove(cairo_t* cr, Color c) {
  // Boxing glove pointing right: mitt, thumb, cuff.
  Color dark = darker(c, 0.45);
  // The cuff is drawn first, at the back left. The mitt drawn after it overlaps the cuff's right
  // edge.
  roundRect(cr, -0.48, -0.1, 0.24, 0.34, 0.05);
  fillVertical(cr, -0.1, 0.24, hex(0xFAFAFA), hex(0xCFCFCF));
  outline(cr, 0.03, dark);
  cairo_new_sub_path(cr);
  cairo_move_to(cr, -0.26, -0.22);
  cairo_curve_to(cr, -0.1, -0.42, 0.42, -0.4, 0.44, -0.02);
  cairo_curve_to(cr, 0.46, 0.32, 0.1, 0.36, -0.26, 0.3);
  cairo_close_path(cr);
  fillVertical(cr, -0.4, 0.34, lighter(c, 0.25), darker(c, 0.15));
  outline(cr, 0.035, dark);
  cairo_new_sub_path(cr);
  // An open curve marks the folded thumb, and a translucent white arc near the top gives a
  // highlight.
  cairo_move_to(cr, -0.1, 0.04);
  cairo_curve_to(cr, 0.0, 0.18, 0.16, 0.2, 0.26, 0.12);
  cairo_set_line_width(cr, 0.03);
  setColor(cr, dark);
  cairo_stroke(cr);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0.06, -0.18, 0.1, M_PI * 1.1, M_PI * 1.7);
  cairo_set_line_width(cr, 0.04);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
  cairo_stroke(cr);
}

}  // namespace

void picto(cairo_t* cr, Picto p, double cx, double cy, double s) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, s, s);
  // Unlike glyph, the switch ends with no shared fill. Every case paints its own parts, often in
  // several colours and with outlines.
  cairo_new_path(cr);
  switch (p) {
    case Picto::Bulb:
      bulb(cr, false);
      break;
    case Picto::BulbLit:
      bulb(cr, true);
      break;
    case Picto::Crown:
      crown(cr);
      break;
    case Picto::Calendar: {
      roundRect(cr, -0.38, -0.3, 0.76, 0.7, 0.08);
      setColor(cr, hex(0xFFFDF5));
      cairo_fill_preserve(cr);
      outline(cr, 0.04, kInk);
      // The header is a rounded strip plus a plain rectangle over its lower half, so its top
      // corners follow the page and its bottom edge is square. The header covers the top of the
      // first outline, so the page outline is drawn again afterwards.
      roundRect(cr, -0.38, -0.3, 0.76, 0.2, 0.08);
      cairo_rectangle(cr, -0.38, -0.2, 0.76, 0.1);
      setColor(cr, hex(0xD8352A));
      cairo_fill(cr);
      roundRect(cr, -0.38, -0.3, 0.76, 0.7, 0.08);
      outline(cr, 0.04, kInk);
      for (int i = -1; i <= 1; i += 2) {
        // Two binder rings at x = ±0.2 stick out above the page top.
        roundRect(cr, i * 0.2 - 0.035, -0.4, 0.07, 0.18, 0.03);
        setColor(cr, hex(0x5A5F66));
        cairo_fill(cr);
      }
      // A tiny puzzle on the page: key block and two blocks.
      roundRect(cr, -0.27, -0.03, 0.3, 0.11, 0.03);
      setColor(cr, hex(0xD8352A));
      cairo_fill(cr);
      roundRect(cr, 0.08, -0.03, 0.11, 0.3, 0.03);
      setColor(cr, hex(0xE6B873));
      cairo_fill(cr);
      roundRect(cr, -0.27, 0.14, 0.3, 0.11, 0.03);
      setColor(cr, hex(0x5AAEE0));
      cairo_fill(cr);
      break;
    }
    case Picto::Teacup: {
      // Steam.
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      // Three wavy steam strokes at x = −0.12, 0 and 0.12, each rising from y = −0.14 to −0.4.
      for (int i = -1; i <= 1; ++i) {
        cairo_move_to(cr, i * 0.12, -0.14);
        cairo_curve_to(cr, i * 0.12 - 0.06, -0.22, i * 0.12 + 0.06, -0.3, i * 0.12, -0.4);
      }
      cairo_set_line_width(cr, 0.04);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
      cairo_stroke(cr);
      // Handle.
      cairo_new_sub_path(cr);
      cairo_arc(cr, 0.28, 0.04, 0.1, -M_PI / 2, M_PI / 2);
      cairo_set_line_width(cr, 0.06);
      setColor(cr, hex(0x3FA7A0));
      cairo_stroke(cr);
      // Cup.
      cairo_move_to(cr, -0.32, -0.08);
      cairo_line_to(cr, 0.32, -0.08);
      cairo_curve_to(cr, 0.32, 0.2, 0.18, 0.28, 0.0, 0.28);
      cairo_curve_to(cr, -0.18, 0.28, -0.32, 0.2, -0.32, -0.08);
      cairo_close_path(cr);
      fillVertical(cr, -0.08, 0.28, hex(0x6FD0C8), hex(0x2E8F88));
      outline(cr, 0.035, hex(0x1E4F4B));
      cairo_save(cr);
      // The path is built under a vertical scale of 0.3, and the circle centre is divided by 0.3
      // to compensate. The result is an ellipse centred at y = −0.08 with half-height 0.096 that
      // marks the tea surface. The saucer below uses the same method with 0.25.
      cairo_scale(cr, 1, 0.3);
      circle(cr, 0, -0.08 / 0.3, 0.32);
      cairo_restore(cr);
      setColor(cr, hex(0x8B5A2B));
      cairo_fill_preserve(cr);
      outline(cr, 0.03, hex(0x1E4F4B));
      // Saucer.
      cairo_save(cr);
      cairo_scale(cr, 1, 0.25);
      circle(cr, 0, 0.32 / 0.25, 0.42);
      cairo_restore(cr);
      setColor(cr, hex(0xE9F7F5));
      cairo_fill_preserve(cr);
      outline(cr, 0.03, hex(0x1E4F4B));
      break;
    }
    case Picto::Stopwatch: {
      roundRect(cr, -0.08, -0.46, 0.16, 0.1, 0.03);
      setColor(cr, hex(0x5A5F66));
      cairo_fill(cr);
      cairo_save(cr);
      cairo_translate(cr, 0.27, -0.26);
      cairo_rotate(cr, M_PI / 4);
      roundRect(cr, -0.05, -0.06, 0.1, 0.12, 0.02);
      cairo_restore(cr);
      setColor(cr, hex(0x5A5F66));
      cairo_fill(cr);
      circle(cr, 0, 0.06, 0.36);
      fillVertical(cr, -0.3, 0.42, hex(0xF2F4F7), hex(0xC7CCD4));
      outline(cr, 0.05, hex(0x2E3440));
      circle(cr, 0, 0.06, 0.28);
      setColor(cr, hex(0xFFFFFF));
      cairo_fill(cr);
      // Twelve ticks, 30° apart, between radius 0.23 and 0.27 on the dial centred at (0, 0.06).
      for (int i = 0; i < 12; ++i) {
        double a = i * M_PI / 6;
        cairo_move_to(cr, std::cos(a) * 0.23, 0.06 + std::sin(a) * 0.23);
        cairo_line_to(cr, std::cos(a) * 0.27, 0.06 + std::sin(a) * 0.27);
      }
      cairo_set_line_width(cr, 0.02);
      setColor(cr, hex(0x2E3440));
      cairo_stroke(cr);
      // A red sector of elapsed time and the hand.
      cairo_move_to(cr, 0, 0.06);
      // The sector runs clockwise from −π/2 (straight up) to 0.15π, and the hand is drawn along
      // the sector's end angle.
      cairo_arc(cr, 0, 0.06, 0.2, -M_PI / 2, M_PI * 0.15);
      cairo_close_path(cr);
      setColor(cr, hex(0xE5584A, 0.55));
      cairo_fill(cr);
      cairo_move_to(cr, 0, 0.06);
      cairo_line_to(cr, std::cos(M_PI * 0.15) * 0.22, 0.06 + std::sin(M_PI * 0.15) * 0.22);
      cairo_set_line_width(cr, 0.04);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      setColor(cr, hex(0xC62828));
      cairo_stroke(cr);
      circle(cr, 0, 0.06, 0.04);
      setColor(cr, hex(0x2E3440));
      cairo_fill(cr);
      break;
    }
    case Picto::TwoPlayers:
      // The smaller blue figure is drawn first, up and to the right, so the red figure in front
      // overlaps it.
      cairo_save(cr);
      cairo_translate(cr, 0.16, -0.04);
      cairo_scale(cr, 0.8, 0.8);
      person(cr, hex(0x4A8FD8), hex(0x1B3E66));
      cairo_restore(cr);
      cairo_save(cr);
      cairo_translate(cr, -0.14, 0.06);
      cairo_scale(cr, 0.85, 0.85);
      person(cr, hex(0xE5574A), hex(0x6B1A12));
      cairo_restore(cr);
      break;
    case Picto::BrokenLink: {
      // A red disc with a chain cut in two and sparks in the gap.
      circle(cr, 0, 0, 0.46);
      fillVertical(cr, -0.46, 0.46, hex(0xF06A4A), hex(0xC0392B));
      outline(cr, 0.035, hex(0x5A120A));
      cairo_save(cr);
      // After rotating by −π/4, the two stroked link outlines lie along a diagonal with a gap from
      // x = −0.1 to 0.1. The yellow spark strokes are drawn in that gap once the rotation has been
      // undone.
      cairo_rotate(cr, -M_PI / 4);
      cairo_set_line_width(cr, 0.08);
      setColor(cr, hex(0xFFFFFF));
      roundRect(cr, -0.36, -0.1, 0.26, 0.2, 0.1);
      cairo_stroke(cr);
      roundRect(cr, 0.1, -0.1, 0.26, 0.2, 0.1);
      cairo_stroke(cr);
      cairo_restore(cr);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_width(cr, 0.05);
      setColor(cr, hex(0xFFE082));
      cairo_move_to(cr, -0.06, -0.2);
      cairo_line_to(cr, -0.02, -0.1);
      cairo_move_to(cr, 0.06, 0.2);
      cairo_line_to(cr, 0.02, 0.1);
      cairo_move_to(cr, 0.2, -0.16);
      cairo_line_to(cr, 0.12, -0.08);
      cairo_move_to(cr, -0.2, 0.16);
      cairo_line_to(cr, -0.12, 0.08);
      cairo_stroke(cr);
      break;
    }
    case Picto::Rematch: {
      circle(cr, 0, 0, 0.44);
      fillVertical(cr, -0.44, 0.44, hex(0x7CCB5A), hex(0x3E8F2C));
      outline(cr, 0.04, hex(0x1F4A14));
      // This nested glyph call is scaled relative to this picto's s, so the arrows take up 0.8 of
      // the disc's unit box.
      glyph(cr, Glyph::Reset, 0, 0, 0.8, hex(0xFFFFFF));
      break;
    }
    case Picto::Trophy: {
      cairo_new_sub_path(cr);
      // The new sub-paths stop cairo from joining the two handle arcs. The left half-circle runs
      // from π/2 to 1.5π, and the right one runs backwards through 0.
      cairo_arc(cr, -0.28, -0.16, 0.12, M_PI / 2, M_PI * 1.5);
      cairo_new_sub_path(cr);
      cairo_arc_negative(cr, 0.28, -0.16, 0.12, M_PI / 2, -M_PI / 2);
      cairo_set_line_width(cr, 0.06);
      setColor(cr, hex(0xC9881A));
      cairo_stroke(cr);
      cairo_move_to(cr, -0.28, -0.32);
      cairo_line_to(cr, 0.28, -0.32);
      cairo_curve_to(cr, 0.28, 0.02, 0.12, 0.1, 0.05, 0.12);
      cairo_line_to(cr, 0.05, 0.24);
      cairo_line_to(cr, -0.05, 0.24);
      cairo_line_to(cr, -0.05, 0.12);
      cairo_curve_to(cr, -0.12, 0.1, -0.28, 0.02, -0.28, -0.32);
      cairo_close_path(cr);
      fillVertical(cr, -0.32, 0.24, hex(0xFFE27A), hex(0xE0A21F));
      outline(cr, 0.035, hex(0x7A4A0A));
      roundRect(cr, -0.2, 0.24, 0.4, 0.12, 0.03);
      fillVertical(cr, 0.24, 0.36, hex(0x8B5A2B), hex(0x5E3A1A));
      outline(cr, 0.03, hex(0x3A2210));
      starPath(cr, 0, -0.14, 0.1, 0.045, 5);
      setColor(cr, hex(0xFFF8DC));
      cairo_fill(cr);
      break;
    }
    case Picto::LevelUp: {
      // The up arrow is drawn at scale 0.42 and nudged down 0.06 to sit over the visual centre of
      // the star.
      starPath(cr, 0, 0.04, 0.44, 0.2, 5);
      fillVertical(cr, -0.4, 0.44, hex(0xFFE27A), hex(0xE59A1A));
      outline(cr, 0.04, hex(0x7A4A0A));
      glyph(cr, Glyph::ArrowUp, 0, 0.06, 0.42, hex(0xFFFFFF));
      break;
    }
    case Picto::Person:
      person(cr, hex(0xB8C0CC), hex(0x6A7382));
      break;
    case Picto::Hand: {
      // A pointing hand, index finger up and a little to the left; the fingertip sits near the top-left corner.
      cairo_rotate(cr, -0.45);
      Color skin = hex(0xFFFFFF), ink = hex(0x2B2B2B);
      cairo_new_sub_path(cr);
      // Index finger.
      cairo_move_to(cr, -0.1, 0.02);
      cairo_line_to(cr, -0.1, -0.4);
      cairo_arc(cr, -0.02, -0.4, 0.08, M_PI, 0);
      cairo_line_to(cr, 0.06, -0.04);
      // Knuckles of the folded fingers.
      cairo_arc(cr, 0.12, -0.02, 0.065, M_PI, 0);
      cairo_arc(cr, 0.24, 0.0, 0.065, M_PI, 0);
      cairo_arc(cr, 0.34, 0.04, 0.06, M_PI * 1.1, M_PI * 0.1);
      // Palm down to the wrist.
      cairo_curve_to(cr, 0.42, 0.26, 0.32, 0.44, 0.14, 0.46);
      cairo_line_to(cr, -0.02, 0.46);
      // Thumb.
      cairo_curve_to(cr, -0.14, 0.4, -0.22, 0.3, -0.3, 0.16);
      cairo_curve_to(cr, -0.34, 0.08, -0.26, 0.02, -0.18, 0.1);
      cairo_line_to(cr, -0.1, 0.16);
      cairo_close_path(cr);
      setColor(cr, skin);
      cairo_fill_preserve(cr);
      outline(cr, 0.045, ink);
      // Three short lines from the knuckle arcs down into the palm separate the folded fingers.
      cairo_move_to(cr, 0.06, -0.04);
      cairo_line_to(cr, 0.06, 0.08);
      cairo_move_to(cr, 0.18, -0.02);
      cairo_line_to(cr, 0.18, 0.08);
      cairo_move_to(cr, 0.29, 0.02);
      cairo_line_to(cr, 0.29, 0.1);
      cairo_set_line_width(cr, 0.03);
      setColor(cr, ink);
      cairo_stroke(cr);
      // Cuff.
      roundRect(cr, -0.04, 0.44, 0.36, 0.1, 0.03);
      setColor(cr, hex(0x4A8FD8));
      cairo_fill_preserve(cr);
      outline(cr, 0.035, ink);
      break;
    }
    case Picto::Rosette: {
      // Two ribbon tails, then the rosette with a star.
      for (int side = -1; side <= 1; side += 2) {
        // One tail polygon is mirrored by multiplying each x by side (−1 or 1). The two tails get
        // slightly different blues, and both are drawn before the rosette covers their tops.
        double tail[] = {side * 0.04, 0.0, side * 0.3, 0.44, side * 0.2, 0.38, side * 0.12, 0.48, side * -0.1, 0.04};
        polygon(cr, tail, 5);
        setColor(cr, side < 0 ? hex(0x2F79BA) : hex(0x2563A0));
        cairo_fill_preserve(cr);
        outline(cr, 0.025, hex(0x163A60));
      }
      // A 16-point star with an inner radius of 0.28 of 0.34 gives a shallow scalloped edge.
      starPath(cr, 0, -0.1, 0.34, 0.28, 16);
      fillVertical(cr, -0.44, 0.24, hex(0xFFE27A), hex(0xE0A21F));
      outline(cr, 0.03, hex(0x7A4A0A));
      circle(cr, 0, -0.1, 0.2);
      setColor(cr, hex(0xD8352A));
      cairo_fill_preserve(cr);
      outline(cr, 0.025, hex(0x7A1A10));
      starPath(cr, 0, -0.1, 0.13, 0.055, 5);
      setColor(cr, hex(0xFFF3C4));
      cairo_fill(cr);
      break;
    }
    case Picto::GloveRed:
      glove(cr, hex(0xE03A2C));
      break;
    case Picto::GloveBlue:
      // The mirror in x makes the blue glove point left, facing the red one.
      cairo_scale(cr, -1, 1);
      glove(cr, hex(0x2F79BA));
      break;
    case Picto::Strike:
      // Nine-point bursts. The inner burst is rotated 0.2 rad more than the outer one, so its
      // points fall between the outer points.
      starPath(cr, 0, 0, 0.48, 0.22, 9, 0.1);
      fillRadial(cr, 0, 0, 0.48, hex(0xFFFDE7), hex(0xFFB300));
      outline(cr, 0.03, hex(0xC65A00));
      starPath(cr, 0, 0, 0.26, 0.13, 9, 0.3);
      setColor(cr, hex(0xFFFFFF, 0.9));
      cairo_fill(cr);
      break;
  }
  cairo_restore(cr);
}

}  // namespace artgen
