#pragma once
// Small drawing vocabulary over Cairo shared by every picture of the generator.

#include <cairo.h>

#include <cstdint>
#include <string>

namespace artgen {

struct Color {
  double r = 0, g = 0, b = 0, a = 1;
};

// 0xRRGGBB, with an optional alpha.
Color hex(uint32_t rgb, double a = 1.0);
Color mix(Color x, Color y, double t);
Color lighter(Color c, double t);  // towards white
Color darker(Color c, double t);   // towards black
Color withAlpha(Color c, double a);
Color greyed(Color c, double amount);  // desaturated and faded towards beige-grey

void setColor(cairo_t* cr, Color c);

// Paths.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r);
void circle(cairo_t* cr, double cx, double cy, double r);
void starPath(cairo_t* cr, double cx, double cy, double rOut, double rIn, int points, double rotation = 0);
void heartPath(cairo_t* cr, double cx, double cy, double size);
void polygon(cairo_t* cr, const double* xy, int points);

// Fills.
void fillVertical(cairo_t* cr, double y0, double y1, Color top, Color bottom);
void fillRadial(cairo_t* cr, double cx, double cy, double r, Color inner, Color outer);

// A soft drop shadow under the current rounded rectangle, as stacked translucent shapes.
void softShadow(cairo_t* cr, double x, double y, double w, double h, double r, double spread, double alpha);

// Wood: grain lines over the area clipped by the current clip, in the colour's own tones.
void woodGrain(cairo_t* cr, double x, double y, double w, double h, Color base, uint32_t seed, double scale = 1.0,
               bool horizontal = true);

// A rounded plank: shadow, gradient, grain, rim highlight and outline.
struct PlankStyle {
  Color base;
  Color outline;
  double radius = 6;
  double line = 1.5;
  bool grain = true;
  bool horizontalGrain = true;
  double shadow = 0.35;
  uint32_t seed = 1;
};
void plank(cairo_t* cr, double x, double y, double w, double h, const PlankStyle& s);

// Decorations.
void snowflake(cairo_t* cr, double cx, double cy, double r, Color c, double line);
void flower(cairo_t* cr, double cx, double cy, double r, Color petal, Color centre);
void leaf(cairo_t* cr, double cx, double cy, double size, double angle, Color c);
void egg(cairo_t* cr, double cx, double cy, double h, double angle, Color base, Color stripe, int pattern);
void snowPile(cairo_t* cr, double x, double y, double w, double h, uint32_t seed);

// Text drawn as a path (for the few images that are text), centred on (cx, cy) by its ink extents.
void textPath(cairo_t* cr, const std::string& text, double size, double cx, double cy, bool bold = true,
              const char* family = "Liberation Sans");

// Deterministic pseudo-random numbers for scattering motifs.
struct Random {
  uint32_t state;
  explicit Random(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
  uint32_t next();
  double uniform(double lo, double hi);
};

}  // namespace artgen
