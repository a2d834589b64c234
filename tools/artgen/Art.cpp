/*
 * Turns a picture's file or frame name and pixel size into a Sketch, then hands the sketch to each
 * picture family in turn until one draws it. parseSketch strips the folder and ".png", then device
 * suffixes, then one theme prefix, then one state suffix, in that order. The pixels-per-point
 * value comes from the outermost device suffix and sets the point size.
 */
#include "tools/artgen/Art.h"

#include <array>
#include <cctype>

namespace artgen {

namespace {

bool endsWith(const std::string& s, const std::string& t) {
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

struct Suffix {
  const char* text;
  double u;
  Device device;
};

// Device suffixes, longest first where one ends another.
constexpr std::array<Suffix, 8> kSuffixes{{
    {"@2x~ipad", 2, Device::Tablet},
    {"~ipad", 2, Device::Phone},  // the phones' f-2 picture that tablets at f 1 also show
    {"-ipadhd", 2, Device::Tablet},
    {"-ipad", 1, Device::Tablet},
    {"-iphonex", 2, Device::Tall},
    {"-568h", 2, Device::Phone568},
    {"-hd", 2, Device::Phone},
    {"@2x", 2, Device::Phone},
}};

struct Prefix {
  const char* text;
  int theme;
};
constexpr std::array<Prefix, 8> kPrefixes{{{"xmas-", 6},
                                           {"love-", 7},
                                           {"5y-", 8},
                                           {"easter-", 9},
                                           {"spring-", 10},
                                           {"autumn-", 11},
                                           {"winter-", 12},
                                           {"summer-", 13}}};

}  // namespace

Sketch parseSketch(const std::string& name, int pw, int ph) {
  Sketch s;
  s.name = name;
  s.pw = pw;
  s.ph = ph;
  // Drawn by its file name, whatever folder of the bundle it goes to.
  std::string n = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  if (endsWith(n, ".png")) n.erase(n.size() - 4);
  bool found = true;
  bool first = true;
  // Repeats until no suffix matches. Example "name-568h@2x": "@2x" goes first (u 2, Phone), then
  // "-568h" sets device Phone568. Example "btn_pause_selected-hd" with pw 60: "-hd" gives u 2,
  // base "btn_pause", state Selected, w 30.
  while (found) {
    found = false;
    for (const auto& suf : kSuffixes) {
      // The size test keeps a name that is only a suffix from becoming empty.
      if (endsWith(n, suf.text) && n.size() > std::char_traits<char>::length(suf.text)) {
        n.erase(n.size() - std::char_traits<char>::length(suf.text));
        // Only the first suffix removed sets u. Inner ones can only move the device away from
        // Phone.
        if (first) {
          s.u = suf.u;
          s.device = suf.device;
        } else if (suf.device != Device::Phone) {
          s.device = suf.device;
        }
        first = false;
        found = true;
        // Restarting the scan from the top lets longer suffixes win again on the shortened name.
        break;
      }
    }
  }
  // At most one prefix is taken off, the first in table order that matches.
  for (const auto& p : kPrefixes) {
    std::string t = p.text;
    if (n.compare(0, t.size(), t) == 0) {
      s.prefix = t;
      s.theme = p.theme;
      n.erase(0, t.size());
      break;
    }
  }
  if (endsWith(n, "_selected")) {
    s.state = State::Selected;
    // Nine is the length of both "_selected" and "_disabled".
    n.erase(n.size() - 9);
  } else if (endsWith(n, "_disabled")) {
    s.state = State::Disabled;
    n.erase(n.size() - 9);
  }
  s.base = n;
  s.w = pw / s.u;
  s.h = ph / s.u;
  return s;
}

bool isBlockName(const std::string& name) {
  // Only the length and the first two characters are checked.
  if (name.size() < 6 || name[0] != 'b' || !std::isdigit(static_cast<unsigned char>(name[1]))) return false;
  return true;
}

bool drawPicture(cairo_t* cr, const Sketch& s) {
  // Short-circuits: the first family answering true draws, and no later family is tried. The block
  // family is asked last.
  return drawScreen(cr, s) || drawButton(cr, s) || drawPanel(cr, s) || drawIconPicture(cr, s) || drawFlag(cr, s) ||
         drawBlockPicture(cr, s);
}

}  // namespace artgen
