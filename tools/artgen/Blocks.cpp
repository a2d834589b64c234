// Blocks of the fourteen themes, the two-player miniatures, theme pictures and puzzle thumbnails.

#include <cmath>
#include <cstdlib>
#include <string>

#include "tools/artgen/Art.h"
#include "tools/artgen/Theme.h"

namespace artgen {

// Looks up one of fourteen block looks. Each holds four colours, a wood flag and a motif.
const BlockLook& blockLook(int theme) {
  static const BlockLook looks[14] = {
      {hex(0xE6B873), hex(0xC98C4B), hex(0x5E3D26), hex(0xD8352A), true, Motif::None},     // 0 classic wood
      {hex(0x5AAEE0), hex(0x2F79BA), hex(0x24445E), hex(0xE5402F), false, Motif::None},    // 1 ocean
      {hex(0x86C057), hex(0x4E9236), hex(0x394B28), hex(0xE03A2C), false, Motif::None},    // 2 jungle
      {hex(0xF4A6CB), hex(0xB98CE0), hex(0x765487), hex(0xE0302E), false, Motif::None},    // 3 candy
      {hex(0xC2BCB0), hex(0x948D82), hex(0x4F4B46), hex(0xD6392E), false, Motif::None},    // 4 stone
      {hex(0x4A5B92), hex(0x6A4A92), hex(0x23273D), hex(0xEE4A3A), false, Motif::Gem},     // 5 midnight
      {hex(0x2F9457), hex(0x23744A), hex(0x6E4A2C), hex(0xD32F2F), false, Motif::Snow},    // 6 Christmas
      {hex(0xF8B3C9), hex(0xEC86AA), hex(0x9A4868), hex(0xD81B3C), false, Motif::Heart},   // 7 love
      {hex(0xF3D680), hex(0xDDB455), hex(0x8A6A38), hex(0xC62828), false, Motif::Star},    // 8 anniversary
      {hex(0xB9E3F6), hex(0xF8E28E), hex(0xA98BC9), hex(0xE5484D), false, Motif::Egg},     // 9 Easter
      {hex(0xAEDB8E), hex(0xF6BAD4), hex(0x6B8C4B), hex(0xE53935), false, Motif::Flower},  // 10 spring
      {hex(0xEA9A40), hex(0xBC6A2E), hex(0x664630), hex(0xC62828), true, Motif::Leaf},     // 11 autumn
      {hex(0xD3EBF7), hex(0xA2CCE8), hex(0x6D8DA6), hex(0xD32F2F), false, Motif::Frost},   // 12 winter
      {hex(0xF7D56E), hex(0x4FC6CC), hex(0xC99B60), hex(0xEF4B3C), false, Motif::Wave},    // 13 summer
  };
  // A theme below 0 or above 13 falls back to theme 0.
  return looks[(theme >= 0 && theme < 14) ? theme : 0];
}

const SceneLook& sceneLook(int theme) {
  static const SceneLook plain{hex(0x5E3B22), hex(0x3C2414), hex(0x2B190D), hex(0x8C5B33),
                               hex(0x6B4226), hex(0xB0824F), Motif::None};
  static const SceneLook looks[8] = {
      {hex(0x9A1F22), hex(0x520E14), hex(0x3A2314), hex(0xD8B25E), hex(0x1F5E36), hex(0xE8C35A), Motif::Snow},
      {hex(0xE0588A), hex(0x8E2352), hex(0x5A1E36), hex(0xF7BDD2), hex(0xB3305F), hex(0xFFD1E0), Motif::Heart},
      {hex(0xFFF3D2), hex(0xEFD497), hex(0x6E5029), hex(0xD9B35A), hex(0xFBE6B0), hex(0xC79A3E), Motif::Star},
      {hex(0x4FA6D6), hex(0x8CCB6C), hex(0x4F416E), hex(0xF7E08C), hex(0x7E62B3), hex(0xF7E08C), Motif::Egg},
      {hex(0x5FA545), hex(0x2F7A32), hex(0x34502A), hex(0xF5B7D2), hex(0x4E8E3C), hex(0xF9D6E6), Motif::Flower},
      {hex(0xC4602A), hex(0x6E3015), hex(0x452714), hex(0xE8A04A), hex(0x84401E), hex(0xF0B060), Motif::Leaf},
      {hex(0x3A6B9C), hex(0x1B365A), hex(0x172A44), hex(0xBFE3F7), hex(0x2A5582), hex(0xDDF1FB), Motif::Frost},
      {hex(0x27B3C6), hex(0xE9C97E), hex(0x1B6470), hex(0xFFE7A0), hex(0x168797), hex(0xFFE7A0), Motif::Wave},
  };
  // Only the seasonal themes 6..13 have their own scene, for example theme 9 uses looks[3]. Every
  // other theme shares the plain look.
  if (theme >= 6 && theme <= 13) return looks[theme - 6];
  return plain;
}

void motifEmblem(cairo_t* cr, Motif m, double cx, double cy, double s, Color c) {
  // Draws one motif centred on cx, cy, scaled by s, in colour c. Each case builds and fills or
  // strokes its own path, and None draws nothing.
  switch (m) {
    case Motif::Snow:
    case Motif::Frost:
      snowflake(cr, cx, cy, s * 0.5, c, s * 0.09);
      break;
    case Motif::Heart:
      heartPath(cr, cx, cy, s);
      setColor(cr, c);
      cairo_fill(cr);
      break;
    case Motif::Star:
      starPath(cr, cx, cy, s * 0.55, s * 0.24, 5);
      setColor(cr, c);
      cairo_fill(cr);
      break;
    case Motif::Egg:
      egg(cr, cx, cy, s, 0, c, lighter(c, 0.6), 0);
      break;
    case Motif::Flower:
      flower(cr, cx, cy, s * 0.5, c, hex(0xFFD54F));
      break;
    case Motif::Leaf:
      leaf(cr, cx, cy, s, 0.3, c);
      break;
    case Motif::Wave:
      // Saving and restoring keeps this line width and cap from reaching later strokes.
      cairo_save(cr);
      cairo_set_line_width(cr, s * 0.12);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      for (int i = 0; i < 2; ++i) {
        double yy = cy - s * 0.12 + i * s * 0.28;
        cairo_move_to(cr, cx - s * 0.5, yy);
        cairo_curve_to(cr, cx - s * 0.25, yy - s * 0.2, cx, yy + s * 0.2, cx + s * 0.25, yy);
        cairo_curve_to(cr, cx + s * 0.35, yy - s * 0.1, cx + s * 0.45, yy - s * 0.08, cx + s * 0.5, yy);
      }
      setColor(cr, c);
      cairo_stroke(cr);
      cairo_restore(cr);
      break;
    case Motif::Gem: {
      // Four corners of a diamond, taller than wide: 0.9 s high, 0.8 s across.
      double pts[] = {cx, cy - s * 0.45, cx + s * 0.4, cy - s * 0.1, cx, cy + s * 0.45, cx - s * 0.4, cy - s * 0.1};
      polygon(cr, pts, 4);
      setColor(cr, c);
      cairo_fill(cr);
      break;
    }
    case Motif::None:
      break;
  }
}

void scatterMotif(cairo_t* cr, Motif m, double x, double y, double w, double h, double size, int count, uint32_t seed,
                  double alpha) {
  // Every position, size, alpha and variant comes from this one Random built from seed.
  Random rnd(seed);
  for (int i = 0; i < count; ++i) {
    // Centres fall anywhere in the rectangle, so motifs near its edges can spill past it. Sizes
    // vary from 0.5 to 1.2 of size, and alpha from half to all of alpha.
    double cx = rnd.uniform(x, x + w), cy = rnd.uniform(y, y + h);
    double s = size * rnd.uniform(0.5, 1.2);
    double a = alpha * rnd.uniform(0.5, 1.0);
    switch (m) {
      case Motif::Snow:
      case Motif::Frost:
        // About one in three draws a snowflake; the rest are small white dots.
        if (rnd.next() % 3 == 0) {
          snowflake(cr, cx, cy, s * 0.5, withAlpha(hex(0xFFFFFF), a), s * 0.07);
        } else {
          circle(cr, cx, cy, s * 0.12);
          cairo_set_source_rgba(cr, 1, 1, 1, a);
          cairo_fill(cr);
        }
        break;
      case Motif::Heart:
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        // Rotating about the heart's own centre tilts it by up to half a radian either way.
        cairo_rotate(cr, rnd.uniform(-0.5, 0.5));
        heartPath(cr, 0, 0, s);
        setColor(cr, withAlpha(rnd.next() % 2 ? hex(0xFFFFFF) : hex(0xFFC2D6), a));
        cairo_fill(cr);
        cairo_restore(cr);
        break;
      case Motif::Star: {
        static const uint32_t confetti[] = {0xE0B23C, 0xD9534F, 0x5BA4CF, 0x7CBF5A, 0xC77DD1};
        Color c = hex(confetti[rnd.next() % 5], a);
        if (rnd.next() % 2) {
          starPath(cr, cx, cy, s * 0.4, s * 0.17, 5, rnd.uniform(0, 1));
        } else {
          cairo_save(cr);
          cairo_translate(cr, cx, cy);
          cairo_rotate(cr, rnd.uniform(0, 3));
          // Cairo stores the path already transformed, so restoring the matrix keeps the rotated
          // confetti strip for the fill below.
          cairo_rectangle(cr, -s * 0.2, -s * 0.07, s * 0.4, s * 0.14);
          cairo_restore(cr);
        }
        setColor(cr, c);
        cairo_fill(cr);
        break;
      }
      case Motif::Egg: {
        static const uint32_t eggs[] = {0xF6A5C0, 0xA7D8F0, 0xF8E08E, 0xB9E3A0, 0xCDB4EC};
        // Eggs are drawn more opaque than the other motifs, at 1.4 times the alpha, capped at 1.
        Color c = hex(eggs[rnd.next() % 5], std::min(1.0, a * 1.4));
        egg(cr, cx, cy, s, rnd.uniform(-0.4, 0.4), c, withAlpha(hex(0xFFFFFF), 0.85), static_cast<int>(rnd.next() % 3));
        break;
      }
      case Motif::Flower: {
        static const uint32_t petals[] = {0xFFFFFF, 0xF9C5DA, 0xFBE38E, 0xF4A3C4};
        flower(cr, cx, cy, s * 0.5, withAlpha(hex(petals[rnd.next() % 4]), a), withAlpha(hex(0xF2B233), a));
        break;
      }
      case Motif::Leaf: {
        static const uint32_t leaves[] = {0xE8A040, 0xD2642A, 0xB8432A, 0xE9C25A};
        leaf(cr, cx, cy, s, rnd.uniform(0, 6.28), withAlpha(hex(leaves[rnd.next() % 4]), a));
        break;
      }
      case Motif::Wave:
        // Bubbles are stroked rings, not filled discs.
        circle(cr, cx, cy, s * rnd.uniform(0.08, 0.2));
        cairo_set_line_width(cr, s * 0.04);
        cairo_set_source_rgba(cr, 1, 1, 1, a);
        cairo_stroke(cr);
        break;
      case Motif::Gem:
        starPath(cr, cx, cy, s * 0.2, s * 0.06, 4);
        cairo_set_source_rgba(cr, 1, 1, 1, a);
        cairo_fill(cr);
        break;
      case Motif::None:
        break;
    }
  }
}

namespace {

// Each groove is drawn twice: first a light line shifted 0.025 cell down, then a dark line on top,
// for an engraved look. Grooves sit at -0.13, 0 and +0.13 cell from the centre and are 0.34 cell
// long. On a horizontal block they run vertically, spaced along x.
void gripLines(cairo_t* cr, double cx, double cy, double cell, bool horizontal, Color base) {
  // Three short grooves across the long axis: where a finger takes the block.
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, cell * 0.05);
  for (int i = -1; i <= 1; ++i) {
    double o = i * cell * 0.13;
    double len = cell * 0.17;
    for (int pass = 0; pass < 2; ++pass) {
      double d = pass == 0 ? cell * 0.025 : 0;
      if (horizontal) {
        cairo_move_to(cr, cx + o, cy - len + d);
        cairo_line_to(cr, cx + o, cy + len + d);
      } else {
        cairo_move_to(cr, cx - len, cy + o + d);
        cairo_line_to(cr, cx + len, cy + o + d);
      }
      setColor(cr, pass == 0 ? withAlpha(lighter(base, 0.6), 0.6) : withAlpha(darker(base, 0.35), 0.7));
      cairo_stroke(cr);
    }
  }
  cairo_restore(cr);
}

}  // namespace

// Draws one block in the box x, y, w, h, where cell is one board square. The colour is the key
// colour for the key block, else it is chosen by length: 1, 2, or any other. A block at least as
// wide as high counts as horizontal, squares included.
void drawBlock(cairo_t* cr, double x, double y, double w, double h, double cell, int theme, int length, bool key) {
  const BlockLook& look = blockLook(theme);
  Color base = key ? look.key : length == 1 ? look.fixed : length == 2 ? look.two : look.three;
  bool horizontal = w >= h;
  double m = cell * 0.045;
  // The margin of 0.045 cell, plus 0.03 cell more off the bottom, leaves room for the shadow drawn
  // 0.04 cell lower. With cell 40: m is 1.8 and bh is h - 3.6 - 1.2.
  double bx = x + m, by = y + m, bw = w - 2 * m, bh = h - 2 * m - cell * 0.03;
  double r = cell * 0.2;
  // The outline never goes below one unit wide, even on tiny cells.
  double line = std::max(1.0, cell * 0.035);

  // Shadow on the board.
  roundRect(cr, bx, by + cell * 0.04, bw, bh, r);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  cairo_fill(cr);

  // Body.
  roundRect(cr, bx, by, bw, bh, r);
  fillVertical(cr, by, by + bh, lighter(base, 0.22), darker(base, 0.12));
  cairo_new_path(cr);
  // The clip keeps grain, gloss and lip inside the rounded body. The restore after the lip removes
  // it.
  cairo_save(cr);
  roundRect(cr, bx, by, bw, bh, r);
  cairo_clip(cr);
  // Grain appears only in wood themes and never on the key block. Its seed differs by length and
  // orientation, for example 38 for a horizontal length-2 block.
  if (look.wood && !key) woodGrain(cr, bx, by, bw, bh, base, 7 + length * 13 + (horizontal ? 5 : 0), cell / 40.0, horizontal);
  // Soft gloss on the upper half.
  roundRect(cr, bx + line * 1.5, by + line * 1.2, bw - line * 3, std::min(bh * 0.45, cell * 0.42), r * 0.8);
  // The gloss fades from white to clear over the top 0.45 cell, a little brighter on the key
  // block.
  cairo_pattern_t* gloss = cairo_pattern_create_linear(0, by, 0, by + cell * 0.45);
  cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, key ? 0.32 : 0.28);
  cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0.0);
  cairo_set_source(cr, gloss);
  cairo_fill(cr);
  cairo_pattern_destroy(gloss);
  // Darker lip along the bottom edge.
  cairo_rectangle(cr, bx, by + bh - cell * 0.08, bw, cell * 0.08);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
  cairo_fill(cr);
  cairo_restore(cr);

  double cx = bx + bw / 2, cy = by + bh / 2;
  // Three kinds: length 1 is a fixed obstacle, then the key block, then every other movable block.
  if (length == 1) {
    // Fixed obstacle: an inset plate held by four bolts.
    double in = cell * 0.2;
    roundRect(cr, bx + in, by + in, bw - 2 * in, bh - 2 * in, r * 0.5);
    setColor(cr, withAlpha(darker(base, 0.3), 0.6));
    cairo_set_line_width(cr, line);
    cairo_stroke(cr);
    for (int i = 0; i < 4; ++i) {
      // Bit 0 of i picks the right side and bit 1 the bottom: 0 top-left, 1 top-right, 2
      // bottom-left, 3 bottom-right.
      double px = (i % 2) ? bx + bw - cell * 0.13 : bx + cell * 0.13;
      double py = (i / 2) ? by + bh - cell * 0.13 : by + cell * 0.13;
      circle(cr, px, py, cell * 0.045);
      fillRadial(cr, px - cell * 0.01, py - cell * 0.01, cell * 0.05, lighter(base, 0.5), darker(base, 0.2));
      cairo_new_path(cr);
    }
    if (look.motif != Motif::None)
      motifEmblem(cr, look.motif, cx, cy, cell * 0.32, withAlpha(lighter(base, 0.55), 0.8));
  } else if (key) {
    // The key block: a white ring emblem in the middle.
    circle(cr, cx, cy, cell * 0.2);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    cairo_fill(cr);
    circle(cr, cx, cy, cell * 0.12);
    setColor(cr, base);
    cairo_fill(cr);
    // Only the heart and star motifs repeat in the key's centre; other themes leave the ring
    // plain.
    Motif km = look.motif == Motif::Heart || look.motif == Motif::Star ? look.motif : Motif::None;
    if (km != Motif::None) motifEmblem(cr, km, cx, cy, cell * 0.2, hex(0xFFFFFF));
    // Gold trim for the seasonal key blocks.
    if (theme >= 6) {
      double off = (horizontal ? bw : bh) * 0.5 - cell * 0.22;
      for (int side = -1; side <= 1; side += 2) {
        double px = horizontal ? cx + side * off : cx, py = horizontal ? cy : cy + side * off;
        motifEmblem(cr, look.motif == Motif::Heart ? Motif::Heart : Motif::Star, px, py, cell * 0.18,
                    withAlpha(hex(0xFFE082), 0.9));
      }
    }
  } else {
    gripLines(cr, cx, cy, cell, horizontal, base);
    // Snow is left out here because those blocks get a snow pile on top instead.
    if (look.motif != Motif::None && look.motif != Motif::Snow) {
      double off = (horizontal ? bw : bh) * 0.5 - cell * 0.27;
      Color mc = look.motif == Motif::Frost ? withAlpha(hex(0xFFFFFF), 0.85) : withAlpha(lighter(base, 0.5), 0.85);
      // Egg, flower and leaf emblems borrow the other length's colour so they stand out: length-2
      // blocks use the third colour, others the second.
      if (look.motif == Motif::Egg || look.motif == Motif::Flower || look.motif == Motif::Leaf)
        mc = withAlpha(length == 2 ? lighter(look.three, 0.1) : lighter(look.two, 0.1), 0.95);
      if (look.motif == Motif::Heart || look.motif == Motif::Star) mc = withAlpha(hex(0xFFFFFF), 0.75);
      if (look.motif == Motif::Wave) mc = withAlpha(hex(0xFFFFFF), 0.8);
      for (int side = -1; side <= 1; side += 2) {
        double px = horizontal ? cx + side * off : cx, py = horizontal ? cy : cy + side * off;
        motifEmblem(cr, look.motif, px, py, cell * 0.26, mc);
      }
    }
  }

  // Snow on the top edge of the Christmas blocks.
  if (look.motif == Motif::Snow) {
    cairo_save(cr);
    roundRect(cr, bx, by, bw, bh, r);
    cairo_clip(cr);
    // The pile's seed comes from the block's size and length. Blocks alike in both get the same
    // pile.
    snowPile(cr, bx - 1, by - cell * 0.02, bw + 2, cell * 0.2, static_cast<uint32_t>(w * 7 + h * 3 + length));
    cairo_restore(cr);
  }
  // Outline.
  roundRect(cr, bx + line / 2, by + line / 2, bw - line, bh - line, r);
  setColor(cr, darker(base, 0.5));
  cairo_set_line_width(cr, line);
  cairo_stroke(cr);
}

void drawBlockFrame(cairo_t* cr, const std::string& name, double w, double h) {
  // "b<theme><length><key><horizontal>0[_multi][-ipad].png"
  std::string digits;
  // Collects the digits after the leading 'b'; the rest of the code needs at least four of them.
  // The last four are length, key, orientation and a trailing 0; anything before them is the
  // theme. Example "b112100": theme 11, length 2, key, vertical.
  for (size_t i = 1; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) digits += name[i];
  int n = static_cast<int>(digits.size());
  int theme = std::atoi(digits.substr(0, n - 4).c_str());
  int length = digits[n - 4] - '0';
  bool key = digits[n - 3] == '1';
  bool horizontal = digits[n - 2] == '1';
  // The cell is the block's short side: its height when horizontal, its width when vertical, and
  // the smaller side for a fixed block.
  double cell = horizontal ? h : w;
  if (length == 1) cell = std::min(w, h);
  drawBlock(cr, 0, 0, w, h, cell, theme, length, key);
}

namespace {

// Board as seen in the small previews: a frame with an exit notch on the right of the third row.
void miniBoard(cairo_t* cr, double x, double y, double size, double cellPx, double inset, Color frame, Color floor) {
  // The frame fills the whole square, and the floor covers the 6 x 6 grid of cellPx cells starting
  // inset in.
  roundRect(cr, x, y, size, size, size * 0.1);
  fillVertical(cr, y, y + size, lighter(frame, 0.1), darker(frame, 0.1));
  cairo_new_path(cr);
  roundRect(cr, x + inset - 1, y + inset - 1, cellPx * 6 + 1, cellPx * 6 + 1, 1.5);
  setColor(cr, floor);
  cairo_fill(cr);
  // Five half-unit lines each way separate the six rows and columns.
  for (int i = 1; i < 6; ++i) {
    cairo_rectangle(cr, x + inset - 1 + i * cellPx - 0.25, y + inset, 0.5, cellPx * 6 - 1);
    cairo_rectangle(cr, x + inset, y + inset - 1 + i * cellPx - 0.25, cellPx * 6 - 1, 0.5);
  }
  setColor(cr, withAlpha(darker(floor, 0.25), 0.5));
  cairo_fill(cr);
  // Exit notch, third row on the right.
  cairo_rectangle(cr, x + inset + cellPx * 6 - 1, y + inset + 2 * cellPx - 1, size - inset - cellPx * 6 + 1, cellPx);
  setColor(cr, floor);
  cairo_fill(cr);
}

}  // namespace

// Answers false for any base that is neither a preview nor a theme picture.
bool drawBlockPicture(cairo_t* cr, const Sketch& s) {
  if (s.base == "basepreview" || s.base == "defpreview") {
    // Blocks are filled later at (4 + 6x, 4 + 6y), 5 points thick; keep that grid clear and light.
    double k = s.w / 44.0;
    cairo_scale(cr, k, k);
    miniBoard(cr, 0, 0, 44, 6, 4, hex(0x6B4226), hex(0xF3E6CC));
    if (s.base == "defpreview") {
      struct B {
        int x, y, len;
        bool hor, key;
      } blocks[] = {{0, 2, 2, true, true}, {2, 0, 3, false, false}, {3, 3, 3, true, false},
                    {5, 0, 2, false, false}, {0, 4, 2, false, false}, {4, 4, 2, false, false}};
      for (const auto& b : blocks) {
        // Grid coordinates become 6-unit steps. A block is 5 across and 6 x len - 1 along, for
        // example 17 for length 3.
        double bw = b.hor ? 6 * b.len - 1 : 5, bh = b.hor ? 5 : 6 * b.len - 1;
        roundRect(cr, 4 + 6 * b.x, 4 + 6 * b.y, bw, bh, 1.2);
        setColor(cr, b.key ? hex(0xD8352A) : hex(0x999999));
        cairo_fill(cr);
      }
    }
    return true;
  }
  // The theme number lies between "blocks" and the last character. Example "blocks121": "12" gives
  // theme 11; "blocks11" gives theme 0.
  if (s.base.rfind("blocks", 0) == 0 && s.base.size() > 7) {
    // Theme picture "blocks<theme+1>1": a corner of a board in the theme's look.
    int theme = std::atoi(s.base.substr(6, s.base.size() - 7).c_str()) - 1;
    double k = s.w / 60.0;
    cairo_scale(cr, k, k);
    const SceneLook& scene = sceneLook(theme);
    roundRect(cr, 1, 1, 58, 58, 9);
    fillVertical(cr, 1, 59, scene.skyTop, scene.skyBottom);
    cairo_new_path(cr);
    cairo_save(cr);
    roundRect(cr, 1, 1, 58, 58, 9);
    cairo_clip(cr);
    // Only seasonal themes scatter their motif over the sky, each with its own seed.
    if (theme >= 6) scatterMotif(cr, scene.motif, 0, 0, 60, 60, 9, 7, 40 + theme, 0.7);
    roundRect(cr, 6, 6, 48, 48, 5);
    setColor(cr, withAlpha(scene.tray, 0.9));
    cairo_fill(cr);
    // Five blocks on 16-unit cells fill all nine cells of the 48-unit tray. The key is top-left,
    // verticals are in the right and left columns, a horizontal block is along the bottom, and the
    // fixed block sits in the centre.
    drawBlock(cr, 6, 6, 32, 16, 16, theme, 2, true);
    drawBlock(cr, 38, 6, 16, 32, 16, theme, 2, false);
    drawBlock(cr, 6, 22, 16, 32, 16, theme, 2, false);
    drawBlock(cr, 22, 38, 32, 16, 16, theme, 2, false);
    drawBlock(cr, 22, 22, 16, 16, 16, theme, 1, false);
    cairo_restore(cr);
    // The rim is stroked after the restore so the clip does not cut its outer half.
    roundRect(cr, 1.5, 1.5, 57, 57, 8.5);
    setColor(cr, scene.trayRim);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    return true;
  }
  return false;
}

}  // namespace artgen
