#pragma once
// What one picture is, as read from its name and size, and the drawing entry points.

#include <cairo.h>

#include <string>

namespace artgen {

enum class Device { Phone, Phone568, Tall, Tablet };
enum class State { Normal, Selected, Disabled };

struct Sketch {
  std::string name;    // the file or frame name, "btn_pause_selected-hd.png"
  int pw = 0, ph = 0;  // size in pixels
  double u = 1;        // pixels per point of the device that shows it
  double w = 0, h = 0; // size in points: pw / u, ph / u
  std::string base;    // without theme prefix, state, device suffix and extension: "btn_pause"
  std::string prefix;  // theme prefix as named ("xmas-") or empty
  int theme = 0;       // 6..13 from the prefix, else 0
  State state = State::Normal;
  Device device = Device::Phone;
};

// Reads a name and its pixel size into a sketch.
Sketch parseSketch(const std::string& name, int pw, int ph);

// Draws the picture named by the sketch into a context whose user space is the sketch's points (w x h).
// Answers false when no drawing is known for the name.
bool drawPicture(cairo_t* cr, const Sketch& s);

// Block frames "b%d%d%d%d0.png" and the two-player miniatures, size in points w x h.
bool isBlockName(const std::string& name);
void drawBlockFrame(cairo_t* cr, const std::string& name, double w, double h);

// Families of pictures (each in its own source file); each answers false for names it does not know.
bool drawScreen(cairo_t* cr, const Sketch& s);
bool drawButton(cairo_t* cr, const Sketch& s);
bool drawPanel(cairo_t* cr, const Sketch& s);
bool drawIconPicture(cairo_t* cr, const Sketch& s);
bool drawFlag(cairo_t* cr, const Sketch& s);
bool drawBlockPicture(cairo_t* cr, const Sketch& s);

}  // namespace artgen
