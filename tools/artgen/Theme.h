#pragma once
// The colour themes: block colours and the palette of each seasonal scene.

#include "tools/artgen/Canvas.h"

namespace artgen {

enum class Motif { None, Snow, Heart, Star, Egg, Flower, Leaf, Frost, Wave, Gem };

struct BlockLook {
  Color two;      // blocks of length 2
  Color three;    // blocks of length 3
  Color fixed;    // one-cell obstacles
  Color key;      // the key block
  bool wood;      // grain on the blocks
  Motif motif;    // small emblem on the blocks
};

// Themes 0-13.
const BlockLook& blockLook(int theme);

// Seasonal scene palette of themes 6-13 (0 = the plain wooden table).
struct SceneLook {
  Color skyTop, skyBottom;  // background gradient
  Color tray, trayRim;      // the board's tray
  Color panel, panelRim;    // header panel
  Motif motif;
};
const SceneLook& sceneLook(int theme);

// One block drawn into (x, y, w, h), cells of `cell` units; kind: 1 fixed, 2 or 3 length, key when `key`.
void drawBlock(cairo_t* cr, double x, double y, double w, double h, double cell, int theme, int length, bool key);

// A scattered decoration of the theme's motif over an area (backgrounds, overlays).
void scatterMotif(cairo_t* cr, Motif m, double x, double y, double w, double h, double size, int count, uint32_t seed,
                  double alpha);

// One motif emblem centred on (cx, cy).
void motifEmblem(cairo_t* cr, Motif m, double cx, double cy, double size, Color c);

}  // namespace artgen
