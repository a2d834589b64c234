// Full-screen pictures (play, menu, two-player and launch backgrounds), the header panels and the seasonal
// overlays hanging from the top of the play scene.

#include <cmath>
#include <string>

#include "tools/artgen/Art.h"
#include "tools/artgen/Icons.h"
#include "tools/artgen/Theme.h"

namespace artgen {

namespace {

// Window classes and where the play layer puts things, in points with the origin at the top left.
struct Layout {
  Device device;
  double W, H;
  double boardX, boardTop, board;  // own board
  double buttonsY;                 // centre of the button row
  double miniX, miniTop, mini;     // two-player miniature board
};

Layout layoutFor(double pw, double ph) {
  double aspect = ph / pw;
  Layout l{};
  if (aspect < 1.4) {
    l = {Device::Tablet, 768, 1024, 24, 1024 - 820, 720, 1024 - 44, 598, 1024 - 988, 144};
  } else if (aspect < 1.6) {
    l = {Device::Phone, 320, 480, 10, 480 - 358, 300, 480 - 26, 194, 480 - 471, 114};
  } else if (aspect < 1.9) {
    l = {Device::Phone568, 320, 568, 10, 568 - 402, 300, 568 - 54, 194, 568 - 514, 114};
  } else {
    l = {Device::Tall, 375, 812, 14, 812 - 593, 351, 812 - 154, 241, 812 - 692, 133};
  }
  return l;
}

// The table: theme gradient (wood for the plain theme) and scattered motifs.
void tableSurface(cairo_t* cr, const Layout& L, int theme, uint32_t seed) {
  // Paints the whole layout area in points. Wood themes (below 6) get horizontal planks. Other
  // themes get a top glow plus their motif scene. A vignette always goes over the result. u scales
  // sizes drawn for a 320-point-wide screen, so u is 1 on both phone classes.
  const SceneLook& look = sceneLook(theme);
  double u = L.W / 320.0;
  cairo_rectangle(cr, 0, 0, L.W, L.H);
  // The full-height gradient goes down first so the planks or motifs paint over it. The vignette
  // at the end goes over everything.
  fillVertical(cr, 0, L.H, look.skyTop, look.skyBottom);
  // Clears the path so the background rectangle is not carried into the next fill.
  cairo_new_path(cr);
  if (theme < 6) {
    // Wide planks running across, with grain.
    double plankH = 64 * u;
    // Planks are laid until one starts at or past H, so the last may overhang the bottom. Example:
    // on a phone plankH is 64 and H is 480, giving eight planks (i 0..7), the last spanning
    // 448..512.
    for (int i = 0; i * plankH < L.H; ++i) {
      Color c = i % 2 ? look.skyTop : mix(look.skyTop, look.skyBottom, 0.35);
      c = mix(c, look.skyBottom, i * plankH / L.H * 0.6);
      cairo_rectangle(cr, 0, i * plankH, L.W, plankH);
      setColor(cr, c);
      cairo_fill(cr);
      woodGrain(cr, 0, i * plankH, L.W, plankH, c, seed + i, u * 1.4);
      cairo_rectangle(cr, 0, i * plankH, L.W, u);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
      cairo_fill(cr);
      cairo_rectangle(cr, 0, i * plankH + u, L.W, u * 0.8);
      cairo_set_source_rgba(cr, 1, 0.9, 0.7, 0.08);
      cairo_fill(cr);
    }
  } else {
    // Soft light from the top.
    circle(cr, L.W * 0.5, -L.H * 0.1, L.H * 0.7);
    // The glow's centre sits above the top edge, so only the lower part of the disc lights the
    // screen.
    fillRadial(cr, L.W * 0.5, -L.H * 0.1, L.H * 0.7, Color{1, 1, 1, 0.18}, Color{1, 1, 1, 0});
    cairo_new_path(cr);
    switch (look.motif) {
      case Motif::Egg: {
        // Clouds above, meadow below.
        Random rnd(seed);
        // Four clouds from a seeded generator, so the same seed redraws identical clouds. Each
        // cloud is four overlapping circles stepped 0.8r apart. Odd circles drop by 0.2r. Circles
        // j=0 and j=3 use 0.9r and the middle two 0.7r, because j%3 is zero only for those two.
        for (int i = 0; i < 4; ++i) {
          double cx = rnd.uniform(0, L.W), cy = rnd.uniform(L.H * 0.02, L.H * 0.12), r = rnd.uniform(14, 24) * u;
          for (int j = 0; j < 4; ++j) circle(cr, cx + (j - 1.5) * r * 0.8, cy + (j % 2) * r * 0.2, r * (j % 3 ? 0.7 : 0.9));
          cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
          cairo_fill(cr);
        }
        // The meadow fills the bottom fifth. Eggs are scattered over the band from 82% to 98% of
        // the height.
        cairo_rectangle(cr, 0, L.H * 0.8, L.W, L.H * 0.2);
        fillVertical(cr, L.H * 0.8, L.H, hex(0x7CC25A), hex(0x4E9A36));
        cairo_new_path(cr);
        scatterMotif(cr, Motif::Egg, 0, L.H * 0.82, L.W, L.H * 0.16, 18 * u, 14, seed + 3, 0.95);
        break;
      }
      case Motif::Wave: {
        // Sun in the corner, waves meeting the sand.
        circle(cr, L.W * 0.88, L.H * 0.05, 46 * u);
        fillRadial(cr, L.W * 0.88, L.H * 0.05, 46 * u, hex(0xFFF59D), hex(0xFFD54F, 0.0));
        cairo_new_path(cr);
        circle(cr, L.W * 0.88, L.H * 0.05, 22 * u);
        setColor(cr, hex(0xFFE27A));
        cairo_fill(cr);
        // Three wavy bands start at 74%, 77% and 80% of the height. Each band's wave line is
        // closed down to both bottom corners, so later bands cover earlier ones. The last band is
        // opaque sand; the first two are translucent white.
        for (int i = 0; i < 3; ++i) {
          double y = L.H * (0.74 + i * 0.03);
          cairo_move_to(cr, 0, y);
          // The x loop runs 10 points past W so the wave reaches the right edge. Amplitude is 3u
          // and i shifts the phase per band.
          for (double x = 0; x <= L.W + 10; x += 10 * u) cairo_line_to(cr, x, y + std::sin(x / (18 * u) + i) * 3 * u);
          cairo_line_to(cr, L.W, L.H);
          cairo_line_to(cr, 0, L.H);
          cairo_close_path(cr);
          setColor(cr, i == 2 ? hex(0xF2D28A) : withAlpha(hex(0xFFFFFF), 0.25));
          cairo_fill(cr);
        }
        scatterMotif(cr, Motif::Wave, 0, L.H * 0.1, L.W, L.H * 0.6, 26 * u, 26, seed, 0.5);
        break;
      }
      case Motif::Snow:
      case Motif::Frost:
        // The flake count scales with height and is truncated. Example: 70 on a 480 phone, 82 on
        // 568, 118 on 812, 149 on a tablet.
        scatterMotif(cr, look.motif, 0, 0, L.W, L.H, 16 * u, static_cast<int>(70 * L.H / 480), seed, 0.7);
        snowPile(cr, -4 * u, L.H - 26 * u, L.W + 8 * u, 26 * u, seed + 1);
        break;
      default:
        scatterMotif(cr, look.motif, 0, 0, L.W, L.H, 20 * u, static_cast<int>(34 * L.H / 480), seed, 0.55);
        break;
    }
  }
  // Vignette.
  cairo_rectangle(cr, 0, 0, L.W, L.H);
  // Transparent inside 0.3H, darkening out to 0.75H. Beyond that radius cairo's default extend
  // keeps the last stop's alpha. Theme 8 gets a much lighter edge.
  cairo_pattern_t* v = cairo_pattern_create_radial(L.W / 2, L.H / 2, L.H * 0.3, L.W / 2, L.H / 2, L.H * 0.75);
  cairo_pattern_add_color_stop_rgba(v, 0, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgba(v, 1, 0, 0, 0, theme == 8 ? 0.12 : 0.35);
  cairo_set_source(cr, v);
  cairo_fill(cr);
  cairo_pattern_destroy(v);
}

// A board tray: raised rim, sunken floor with faint cell lines; exit opening on the third row when asked.
void tray(cairo_t* cr, double x, double top, double size, int theme, bool exitRight, double u, double rim) {
  const SceneLook& look = sceneLook(theme);
  // The rim square grows the floor by rim on every side. Example: a 300 board with rim 6.6 gives a
  // 313.2 outer square.
  double ox = x - rim, oy = top - rim, os = size + 2 * rim;
  // The shadow is offset down by 0.4 rim so the tray looks lifted.
  softShadow(cr, ox, oy + rim * 0.4, os, os, rim * 2, rim * 1.6, 0.45);
  roundRect(cr, ox, oy, os, os, rim * 1.8);
  fillVertical(cr, oy, oy + os, lighter(look.trayRim, 0.15), darker(look.trayRim, 0.2));
  cairo_new_path(cr);
  if (theme < 6) {
    // Save and restore remove the clip, so the grain stays inside the rounded rim only.
    cairo_save(cr);
    roundRect(cr, ox, oy, os, os, rim * 1.8);
    cairo_clip(cr);
    woodGrain(cr, ox, oy, os, os, look.trayRim, 3, u * 1.2);
    cairo_restore(cr);
  }
  // Inset by half the line width so the dark outline of width u lies inside the rim shape.
  roundRect(cr, ox + u * 0.5, oy + u * 0.5, os - u, os - u, rim * 1.8);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_set_line_width(cr, u);
  cairo_stroke(cr);
  // Floor.
  roundRect(cr, x, top, size, size, rim * 0.6);
  fillVertical(cr, top, top + size, darker(look.tray, 0.15), lighter(look.tray, 0.08));
  cairo_new_path(cr);
  cairo_save(cr);
  roundRect(cr, x, top, size, size, rim * 0.6);
  cairo_clip(cr);
  if (theme < 6) woodGrain(cr, x, top, size, size, look.tray, 8, u * 1.5);
  // Inner shadow along the top and left edges.
  cairo_rectangle(cr, x, top, size, rim * 0.9);
  fillVertical(cr, top, top + rim * 0.9, Color{0, 0, 0, 0.45}, Color{0, 0, 0, 0});
  cairo_new_path(cr);
  // The floor is a 6x6 grid, and each loop draws its 5 inner lines in both directions. Example: a
  // 300 board gives 50-point cells.
  double cell = size / 6;
  for (int i = 1; i < 6; ++i) {
    cairo_move_to(cr, x + i * cell, top);
    cairo_line_to(cr, x + i * cell, top + size);
    cairo_move_to(cr, x, top + i * cell);
    cairo_line_to(cr, x + size, top + i * cell);
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  cairo_set_line_width(cr, std::max(0.6, u * 0.8));
  cairo_stroke(cr);
  // The same grid again, shifted 0.8u right and down in faint white, so each dark line gets a
  // light edge.
  for (int i = 1; i < 6; ++i) {
    cairo_move_to(cr, x + i * cell + u * 0.8, top);
    cairo_line_to(cr, x + i * cell + u * 0.8, top + size);
    cairo_move_to(cr, x, top + i * cell + u * 0.8);
    cairo_line_to(cr, x + size, top + i * cell + u * 0.8);
  }
  cairo_set_source_rgba(cr, 1, 1, 1, 0.05);
  cairo_stroke(cr);
  // Ends the floor clip, which lets the exit opening paint over the rim.
  cairo_restore(cr);
  if (exitRight) {
    // Opening in the right rim at the key block's row, with a chevron pointing out.
    double y0 = top + 2 * cell + cell * 0.08, h = cell * 0.84;
    // Starts u inside the floor and runs rim+2u to the right, cutting fully through the rim.
    cairo_rectangle(cr, x + size - u, y0, rim + 2 * u, h);
    fillVertical(cr, y0, y0 + h, darker(look.tray, 0.3), look.tray);
    cairo_new_path(cr);
    // The chevron is centred in the rim's width, sized to the smaller of 1.6 rim and half the
    // opening.
    glyph(cr, Glyph::ChevronRight, x + size + rim * 0.5, y0 + h / 2, std::min(rim * 1.6, h * 0.5), withAlpha(look.trayRim, 0.95));
  }
}

// A low shelf behind the play buttons.
void buttonDock(cairo_t* cr, const Layout& L, int theme) {
  const SceneLook& look = sceneLook(theme);
  // Tablets use a fixed 2 instead of their width ratio of 2.4.
  double u = L.device == Device::Tablet ? 2 : L.W / 320.0;
  // On phones the dock is 304u wide, leaving 8u on each side. On tablets it is 640 of 768.
  double w = (L.device == Device::Tablet ? 640 : 304 * (L.W / 320.0)), h = 64 * u;
  // The dock is centred horizontally, starts 31u above the button centre and is 64u tall, so
  // bottom - y equals h.
  double x = (L.W - w) / 2, y = L.buttonsY - 31 * u;
  double bottom = y + h;
  // Wood themes reuse the tray rim colour so dock and tray match. Other themes use the panel
  // colour.
  Color face = theme < 6 ? look.trayRim : look.panel;
  softShadow(cr, x, y, w, bottom - y, 16 * u, 6 * u, 0.35);
  roundRect(cr, x, y, w, bottom - y, 16 * u);
  fillVertical(cr, y, y + h, lighter(face, 0.08), darker(face, 0.25));
  cairo_new_path(cr);
  if (theme < 6) {
    cairo_save(cr);
    roundRect(cr, x, y, w, bottom - y, 16 * u);
    cairo_clip(cr);
    woodGrain(cr, x, y, w, bottom - y, face, 21, u * 1.2);
    cairo_restore(cr);
  }
  roundRect(cr, x + 1.5 * u, y + 1.5 * u, w - 3 * u, bottom - y, 15 * u);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  cairo_set_line_width(cr, 1.2 * u);
  cairo_stroke(cr);
  roundRect(cr, x + 0.5 * u, y + 0.5 * u, w - u, bottom - y, 16 * u);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_set_line_width(cr, u);
  cairo_stroke(cr);
}

bool gamebg(cairo_t* cr, const Sketch& s) {
  // Returns false for any other name, so drawScreen moves on to the next drawer.
  if (s.base != "gamebg") return false;
  Layout L = layoutFor(s.pw, s.ph);
  // Scales layout points so W spans s.pw, divided by s.u. Example: with s.u of 1, a 640-pixel-wide
  // phone sketch gets k = 2.
  double k = s.pw / L.W / s.u;
  cairo_scale(cr, k, k);
  double u = L.W / 320.0;
  if (L.device == Device::Tablet) u = 2;
  // Tall screens replace the table values 219 and 351 with a board aligned to whole 58-point cells
  // (6 x 58 = 348).
  if (L.device == Device::Tall) {
    // The solo board's blocks hang from the top of its 300-point box, 270 points below the top edge, on whole
    // 58-point cells: 348 points square.
    L.boardTop = 270;
    L.board = 348;
  }
  // The seed depends on the theme, so each theme has its own but repeatable motif scatter.
  tableSurface(cr, L, s.theme, 100 + s.theme);
  buttonDock(cr, L, s.theme);
  // Only themes 6 and up get the exit opening. The rim is 2.2% of the board but at least 6 points.
  // Example: 720 on a tablet gives 15.84, and 300 on a phone gives 6.6.
  tray(cr, L.boardX, L.boardTop, L.board, s.theme, s.theme >= 6, u, std::max(6.0, L.board * 0.022));
  return true;
}

bool multiplayerbg(cairo_t* cr, const Sketch& s) {
  if (s.base != "multiplayer-gamebg") return false;
  Layout L = layoutFor(s.pw, s.ph);
  double k = s.pw / L.W / s.u;
  cairo_scale(cr, k, k);
  double u = L.W / 320.0;
  if (L.device == Device::Tablet) u = 2;
  // A felt-covered match table in cool blue, the boards in wood.
  cairo_rectangle(cr, 0, 0, L.W, L.H);
  fillVertical(cr, 0, L.H, hex(0x2F5675), hex(0x16283A));
  cairo_new_path(cr);
  // A fixed seed, so the felt specks land identically on every render.
  Random rnd(5);
  // About one speck per 30 square points. Example: 320x480 gives 5120 specks.
  for (int i = 0; i < static_cast<int>(L.W * L.H / 30); ++i) {
    cairo_rectangle(cr, rnd.uniform(0, L.W), rnd.uniform(0, L.H), 0.6 * u, 0.6 * u);
    cairo_set_source_rgba(cr, 1, 1, 1, rnd.uniform(0.02, 0.06));
    cairo_fill(cr);
  }
  // Theme 0 forces the wood dock and trays regardless of the sketch's theme.
  buttonDock(cr, L, 0);
  tray(cr, L.boardX, L.boardTop, L.board, 0, false, u, std::max(6.0, L.board * 0.022));
  // The miniature board uses half the grain scale and a fixed 3u rim, without an exit.
  tray(cr, L.miniX, L.miniTop, L.mini, 0, false, u * 0.5, 3 * u);
  return true;
}

bool titlebg(cairo_t* cr, const Sketch& s) {
  // rfind with position 0 only matches at the start, so this is a prefix test for LaunchImage
  // names.
  bool launch = s.base.rfind("LaunchImage", 0) == 0 || s.base == "Default-812h";
  if (s.base != "titlebg" && !launch) return false;
  Layout L = layoutFor(s.pw, s.ph);
  double k = s.pw / L.W / s.u;
  cairo_scale(cr, k, k);
  // Only the table and its light: every menu screen lays controls or a list over some part of it (the language
  // and theme lists cover all of it below the bar), so loose blocks painted anywhere would sit under one.
  tableSurface(cr, L, 0, 7);
  // Warm light falling on the table from above the logo.
  circle(cr, L.W / 2, L.H * 0.22, L.H * 0.55);
  fillRadial(cr, L.W / 2, L.H * 0.22, L.H * 0.55, Color{1, 0.85, 0.55, 0.28}, Color{1, 0.85, 0.55, 0});
  cairo_new_path(cr);
  if (launch) {
    // The launch picture shows the logo where the menu will put it.
    Sketch logo = parseSketch("title.png", 280, 150);
    double lw = L.device == Device::Tablet ? 560 : L.device == Device::Tall ? 330 : 280;
    // Height keeps the 280:150 ratio. Example: 560 wide gives 300, and 330 gives about 176.8.
    double lh = lw * 150 / 280;
    // logoY is the logo's centre measured from the top: 264 on a tablet, 200 tall, 143 on 568 and
    // 110 on a 480 phone. The translate subtracts lh/2 to reach the top edge.
    double logoY = L.device == Device::Tablet ? 1024 - 760 : L.device == Device::Tall ? 812 - 612
                   : L.device == Device::Phone568 ? 568 - 425 : 480 - 370;
    cairo_save(cr);
    cairo_translate(cr, (L.W - lw) / 2, logoY - lh / 2);
    cairo_scale(cr, lw / 280, lh / 150);
    drawPicture(cr, logo);
    cairo_restore(cr);
  }
  return true;
}

// Header panel of the challenge and daily modes: counters in two wells.
bool challengeui(cairo_t* cr, const Sketch& s) {
  if (s.base != "challengeui") return false;
  const SceneLook& look = sceneLook(s.theme);
  // Draws in the sketch's own size, without the layout scaling used by the backgrounds.
  double W = s.w, H = s.h;
  double u = W / 320.0;
  // Phone values: the two well centres, their widths, and the wells' top and bottom. The other
  // classes override them below. Phone568 moves only the vertical span.
  double col1 = 113, col2 = 267, w1 = 104, w2 = 92, top = 30, bottom = 112;
  if (s.device == Device::Tall) {
    u = W / 375.0;
    col1 = 135, col2 = 314, w1 = 104, w2 = 100, top = 148, bottom = 242;
  } else if (s.device == Device::Tablet) {
    u = W / 768.0;
    col1 = 264, col2 = 624, w1 = 210, w2 = 220, top = 36, bottom = 190;
  } else if (s.device == Device::Phone568) {
    top = 58, bottom = 154;
  }
  // Line widths and radii double on tablets.
  double unit = s.device == Device::Tablet ? 2 : 1;
  // The band, with a rounded lower edge.
  double r = 16 * unit;
  // The band is flat along the top and sides, with quarter-circle corners at the bottom. Its lower
  // edge stops 3 units above H, leaving room for the dark fill beneath.
  cairo_new_sub_path(cr);
  cairo_move_to(cr, 0, 0);
  cairo_line_to(cr, W, 0);
  cairo_line_to(cr, W, H - r - 3 * unit);
  cairo_arc(cr, W - r, H - r - 3 * unit, r, 0, M_PI / 2);
  cairo_line_to(cr, r, H - 3 * unit);
  cairo_arc(cr, r, H - r - 3 * unit, r, M_PI / 2, M_PI);
  cairo_close_path(cr);
  // The band path is copied once and re-appended for the fills, the clip and the outline. It is
  // destroyed only after the last use.
  cairo_path_t* band = cairo_copy_path(cr);
  cairo_save(cr);
  cairo_translate(cr, 0, 3 * unit);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_append_path(cr, band);
  fillVertical(cr, 0, H, lighter(look.panel, 0.1), darker(look.panel, 0.15));
  cairo_new_path(cr);
  // Wood grain for themes below 6 and for theme 11. Other themes with a motif get a faint scatter,
  // about one motif per 22 units of width.
  if (s.theme < 6 || s.theme == 11) {
    cairo_save(cr);
    cairo_append_path(cr, band);
    cairo_clip(cr);
    woodGrain(cr, 0, 0, W, H, look.panel, 12, unit * 1.3);
    cairo_restore(cr);
  } else if (look.motif != Motif::None) {
    cairo_save(cr);
    cairo_append_path(cr, band);
    cairo_clip(cr);
    scatterMotif(cr, look.motif, 0, 0, W, H, 14 * unit, static_cast<int>(W / (22 * unit)), 60 + s.theme, 0.3);
    cairo_restore(cr);
  }
  cairo_append_path(cr, band);
  setColor(cr, look.panelRim);
  cairo_set_line_width(cr, 2 * unit);
  cairo_stroke(cr);
  cairo_path_destroy(band);
  // Counter wells.
  double cols[2] = {col1 * (s.device == Device::Tall ? 1 : 1), col2};
  double widths[2] = {w1, w2};
  for (int i = 0; i < 2; ++i) {
    // Each well is centred on its column. Example: a phone's first well spans x 61..165 and y
    // 30..112.
    double x = cols[i] - widths[i] / 2, y = top, w = widths[i], h = bottom - top;
    roundRect(cr, x, y, w, h, 10 * unit);
    // Theme 8 gets light cream wells. Other themes darken the panel colour by 45%.
    Color well = s.theme == 8 ? hex(0xFFF8E6) : darker(look.panel, 0.45);
    fillVertical(cr, y, y + h, darker(well, 0.1), well);
    cairo_new_path(cr);
    roundRect(cr, x, y, w, h, 10 * unit);
    setColor(cr, withAlpha(look.panelRim, 0.9));
    cairo_set_line_width(cr, 1.5 * unit);
    cairo_stroke(cr);
    // A shadow strip inside the top of the well, inset 8 units from each side, to make it look
    // sunken.
    cairo_rectangle(cr, x + 8 * unit, y + 1.5 * unit, w - 16 * unit, 5 * unit);
    fillVertical(cr, y, y + 6 * unit, Color{0, 0, 0, 0.3}, Color{0, 0, 0, 0});
    cairo_new_path(cr);
  }
  (void)u;
  return true;
}

// Decorations hanging from the top edge of the play scene for themes 6, 7 and 8.
bool overlays(cairo_t* cr, const Sketch& s) {
  double W = s.w, H = s.h;
  // Every overlay is sized in units of a 60-unit-tall strip, so it scales with the sketch height.
  double unit = H / 60.0;
  if (s.base == "board_overlay" && s.theme == 6) {
    // Pine garland in swags, baubles, snow on top.
    int swags = std::max(3, static_cast<int>(W / (80 * unit)));
    double sw = W / swags;
    for (int i = 0; i < swags; ++i) {
      double x0 = i * sw, x1 = x0 + sw;
      // Three stacked strokes, each 2 units lower, thinner (12, 9, 6) and lighter green, to form a
      // layered garland.
      for (int layer = 0; layer < 3; ++layer) {
        cairo_move_to(cr, x0, 6 * unit + layer * 2 * unit);
        cairo_curve_to(cr, x0 + sw * 0.3, 30 * unit + layer * 2 * unit, x1 - sw * 0.3, 30 * unit + layer * 2 * unit, x1,
                       6 * unit + layer * 2 * unit);
        cairo_set_line_width(cr, (12 - layer * 3) * unit);
        setColor(cr, layer == 0 ? hex(0x1B5E20) : layer == 1 ? hex(0x2E7D32) : hex(0x43A047));
        cairo_stroke(cr);
      }
      // Seeding by swag index varies the needles between swags but keeps each repeatable.
      Random rnd(i + 1);
      for (int n = 0; n < 14; ++n) {
        double t = rnd.uniform(0, 1);
        // 4t(1-t) peaks at 1 mid-swag. A sag of 18 units matches the curve's midpoint, because
        // (6+3*30+3*30+6)/8 is 24.
        double x = x0 + t * sw, y = 6 * unit + 4 * t * (1 - t) * 24 * unit * 0.75 + rnd.uniform(-4, 4) * unit;
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + rnd.uniform(-6, 6) * unit, y + rnd.uniform(-5, 5) * unit);
        cairo_set_line_width(cr, 1.2 * unit);
        setColor(cr, hex(0x66BB6A));
        cairo_stroke(cr);
      }
      // Bauble at the low point of every swag, and at every joint a bow.
      double bx = x0 + sw / 2, by = 28 * unit;
      cairo_move_to(cr, bx, by);
      cairo_line_to(cr, bx, by + 10 * unit);
      cairo_set_line_width(cr, 0.8 * unit);
      setColor(cr, hex(0xE0C070));
      cairo_stroke(cr);
      circle(cr, bx, by + 17 * unit, 7 * unit);
      // The gradient centre sits up-left of the ball as a highlight. Colours alternate gold and
      // red with swag parity.
      fillRadial(cr, bx - 2.5 * unit, by + 14.5 * unit, 9 * unit, i % 2 ? hex(0xFFE082) : hex(0xFF6F61),
                 i % 2 ? hex(0xC9931E) : hex(0xB71C1C));
      cairo_new_path(cr);
      roundRect(cr, bx - 2 * unit, by + 8.5 * unit, 4 * unit, 3 * unit, 0.8 * unit);
      setColor(cr, hex(0xD4AF37));
      cairo_fill(cr);
      // The bow sits on each swag's left joint, two loops and a darker knot.
      double jx = x0;
      circle(cr, jx - 5 * unit, 8 * unit, 4 * unit);
      circle(cr, jx + 5 * unit, 8 * unit, 4 * unit);
      setColor(cr, hex(0xD32F2F));
      cairo_fill(cr);
      circle(cr, jx, 8 * unit, 2.6 * unit);
      setColor(cr, hex(0xB71C1C));
      cairo_fill(cr);
    }
    // The snow starts above the top edge so the garland's top looks buried.
    snowPile(cr, -2 * unit, -4 * unit, W + 4 * unit, 12 * unit, 11);
    return true;
  }
  if (s.base == "boardfg" && s.theme == 7) {
    // A string of hearts in swags.
    int swags = std::max(3, static_cast<int>(W / (90 * unit)));
    double sw = W / swags;
    for (int i = 0; i < swags; ++i) {
      double x0 = i * sw, x1 = x0 + sw;
      cairo_move_to(cr, x0, 4 * unit);
      cairo_curve_to(cr, x0 + sw * 0.3, 30 * unit, x1 - sw * 0.3, 30 * unit, x1, 4 * unit);
      cairo_set_line_width(cr, 1.2 * unit);
      setColor(cr, hex(0xF8BBD0));
      cairo_stroke(cr);
      for (int n = 0; n < 5; ++n) {
        // Five hearts at t = 0.1, 0.3, 0.5, 0.7 and 0.9. The 19.5-unit sag again matches the
        // curve's midpoint, (4+60+60+4)/8 = 23.5.
        double t = (n + 0.5) / 5.0;
        double x = x0 + t * sw, y = 4 * unit + 4 * t * (1 - t) * 19.5 * unit;
        // The middle heart is larger and hangs on a 10-unit string instead of 4.
        double hs = (n == 2 ? 15 : 10) * unit;
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y + (n == 2 ? 10 : 4) * unit);
        cairo_set_line_width(cr, 0.8 * unit);
        cairo_stroke(cr);
        // Centres the heart 0.45 of its size below the string's end.
        double hy = y + (n == 2 ? 10 : 4) * unit + hs * 0.45;
        // A dark copy 0.8 units lower is filled first as a drop shadow.
        heartPath(cr, x, hy + unit * 0.8, hs);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
        cairo_fill(cr);
        heartPath(cr, x, hy, hs);
        fillVertical(cr, hy - hs / 2, hy + hs / 2, n % 2 ? hex(0xFF8FB1) : hex(0xFF4D7A), n % 2 ? hex(0xE0557F) : hex(0xC2185B));
        cairo_new_path(cr);
        // Restores the pink source so the next hanger's string is stroked pink.
        setColor(cr, hex(0xF8BBD0));
      }
    }
    return true;
  }
  if (s.base == "fg" && s.theme == 8) {
    // Bunting in the anniversary colours with a gold star in the middle.
    int flags = std::max(8, static_cast<int>(W / (24 * unit)));
    static const uint32_t colors[] = {0xE0B23C, 0xC62828, 0x2F79BA, 0xFFF3D2};
    cairo_move_to(cr, 0, 6 * unit);
    // With controls at 18, the string's midpoint is (6+54+54+6)/8 = 15. That is why yAt uses a
    // 9-unit sag.
    cairo_curve_to(cr, W * 0.3, 18 * unit, W * 0.7, 18 * unit, W, 6 * unit);
    cairo_set_line_width(cr, 1.2 * unit);
    setColor(cr, hex(0x7A6530));
    cairo_stroke(cr);
    for (int i = 0; i < flags; ++i) {
      // Each flag takes 8% to 92% of its slot, leaving small gaps. The tip hangs 16 units below
      // the slot's middle.
      double t0 = (i + 0.08) / flags, t1 = (i + 0.92) / flags;
      auto yAt = [&](double t) { return 6 * unit + 4 * t * (1 - t) * 9 * unit; };
      double pts[] = {t0 * W, yAt(t0), t1 * W, yAt(t1), (t0 + t1) / 2 * W, yAt((t0 + t1) / 2) + 16 * unit};
      polygon(cr, pts, 3);
      setColor(cr, hex(colors[i % 4]));
      cairo_fill_preserve(cr);
      setColor(cr, hex(0x7A6530, 0.7));
      cairo_set_line_width(cr, 0.8 * unit);
      cairo_stroke(cr);
    }
    // Gold stars at both ends of the string.
    for (int side = 0; side < 2; ++side) {
      // Stars sit 14 units in from each end. The gradient spans 5..23, the 9-unit outer radius
      // around y 14.
      double sx = side ? W - 14 * unit : 14 * unit;
      starPath(cr, sx, 14 * unit, 9 * unit, 3.8 * unit, 5);
      fillVertical(cr, 5 * unit, 23 * unit, hex(0xFFF3B0), hex(0xE0A21F));
      setColor(cr, hex(0x7A4A0A));
      cairo_set_line_width(cr, 1.0 * unit);
      cairo_stroke(cr);
    }
    return true;
  }
  return false;
}

}  // namespace

// Tries each drawer in turn and stops at the first that recognises the sketch. Returns false when
// none does.
bool drawScreen(cairo_t* cr, const Sketch& s) {
  return gamebg(cr, s) || multiplayerbg(cr, s) || titlebg(cr, s) || challengeui(cr, s) || overlays(cr, s);
}

}  // namespace artgen
