#pragma once
// Vector icons. Glyphs are one-colour shapes filled with `c`, centred on (cx, cy) inside a square of side s.
// Pictograms are several-colour drawings in the same frame.

#include <string>

#include "tools/artgen/Canvas.h"

namespace artgen {

enum class Glyph {
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
  ChevronLeft,
  ChevronRight,
  ChevronUp,
  ChevronDown,
  Play,
  FastForward,
  Pause,
  Undo,
  Reset,
  Retry,
  Menu,
  Share,
  Check,
  Cross,
  Plus,
  Minus,
  Swap,
  Exit,
  PersonPlus,
  FacebookF,
  Bird,
};

void glyph(cairo_t* cr, Glyph g, double cx, double cy, double s, Color c);

// A glyph with a soft light edge below it, as if pressed into the surface.
void embossedGlyph(cairo_t* cr, Glyph g, double cx, double cy, double s, Color c);

enum class Picto {
  Bulb,
  BulbLit,
  Crown,
  Calendar,
  Teacup,
  Stopwatch,
  TwoPlayers,
  BrokenLink,
  Rematch,
  Trophy,
  LevelUp,
  Person,
  Hand,
  Rosette,
  GloveRed,
  GloveBlue,
  Strike,
};

void picto(cairo_t* cr, Picto p, double cx, double cy, double s);

}  // namespace artgen
