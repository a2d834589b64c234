/*
 * Packs frame rectangles into one power-of-two texture and writes the matching property list.
 * packFrames sorts the frames tallest first, then tries each power-of-two width up to maxSide with
 * shelfPack, which lays frames left to right on stacked shelves and reports the height used. That
 * height is rounded up to a power of two and the smallest area wins. Each trial overwrites the
 * frames' x and y, so the winner is packed again at the end. sheetPlist reads those positions to
 * write the plist.
 */
#include "tools/artgen/Sheet.h"

#include <algorithm>
#include <sstream>

namespace artgen {

namespace {

// One horizontal band of the texture: its top y, its height (the padded height of the frame that
// opened it) and how much of its width is filled.
struct Shelf {
  int y, height, used;
};

// Shelf packing into a fixed width; answers the height used, or -1 when a frame is wider than the texture.
int shelfPack(std::vector<PackedFrame>& frames, int width, int padding) {
  std::vector<Shelf> shelves;
  int bottom = 0;
  for (auto& f : frames) {
    int fw = f.w + 2 * padding, fh = f.h + 2 * padding;
    if (fw > width) return -1;
    Shelf* home = nullptr;
    // First fit: the first shelf that is tall enough and has room takes the frame. With the
    // tallest-first order from packFrames, a new shelf gets the height of its tallest frame.
    for (auto& s : shelves)
      if (fh <= s.height && s.used + fw <= width) {
        home = &s;
        break;
      }
    if (!home) {
      shelves.push_back({bottom, fh, 0});
      bottom += fh;
      home = &shelves.back();
    }
    // The stored corner skips the padding. With padding 2, the first frame on a shelf at y 0 lands
    // at (2, 2).
    f.x = home->used + padding;
    f.y = home->y + padding;
    home->used += fw;
  }
  return bottom;
}

int nextPow2(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

Packing packFrames(std::vector<PackedFrame>& frames, int padding, int maxSide) {
  // The ties on width and then name make the packing independent of the input order.
  std::stable_sort(frames.begin(), frames.end(), [](const PackedFrame& a, const PackedFrame& b) {
    if (a.h != b.h) return a.h > b.h;
    if (a.w != b.w) return a.w > b.w;
    return a.name < b.name;
  });
  Packing best;
  long bestArea = 0;
  // The trial widths are 16, 32, 64 and so on; with the default maxSide of 2048 that is eight
  // trials.
  for (int width = 16; width <= maxSide; width <<= 1) {
    int used = shelfPack(frames, width, padding);
    if (used < 0) continue;
    // The max with 1 keeps an empty frame list at one pixel high. A used height of 300 becomes
    // 512.
    int height = nextPow2(std::max(used, 1));
    if (height > maxSide) continue;
    long area = static_cast<long>(width) * height;
    // Smaller area wins, and equal areas go to the squarer texture: 256x1024 is found first, but
    // 512x512, with the same 262144 pixels, replaces it.
    if (!best.ok || area < bestArea || (area == bestArea && std::abs(width - height) < std::abs(best.width - best.height))) {
      best = {width, height, true};
      bestArea = area;
    }
  }
  // The last trial left its own positions in the frames, so the winning width is packed once more.
  if (best.ok) shelfPack(frames, best.width, padding);
  return best;
}

std::string sheetPlist(const std::vector<PackedFrame>& frames, const Packing& packing, const std::string& textureFile) {
  std::vector<const PackedFrame*> sorted;
  for (const auto& f : frames) sorted.push_back(&f);
  // Entries are written in name order, whatever order the packing left.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
       "<plist version=\"1.0\">\n<dict>\n\t<key>frames</key>\n\t<dict>\n";
  for (const auto* f : sorted) {
    o << "\t\t<key>" << xmlEscape(f->name) << "</key>\n\t\t<dict>\n"
      << "\t\t\t<key>frame</key>\n\t\t\t<string>{{" << f->x << "," << f->y << "},{" << f->w << "," << f->h
      << "}}</string>\n"
      << "\t\t\t<key>offset</key>\n\t\t\t<string>{0,0}</string>\n"
      << "\t\t\t<key>rotated</key>\n\t\t\t<false/>\n"
      << "\t\t\t<key>sourceColorRect</key>\n\t\t\t<string>{{0,0},{" << f->w << "," << f->h << "}}</string>\n"
      << "\t\t\t<key>sourceSize</key>\n\t\t\t<string>{" << f->w << "," << f->h << "}</string>\n"
      << "\t\t</dict>\n";
  }
  o << "\t</dict>\n\t<key>metadata</key>\n\t<dict>\n"
    << "\t\t<key>format</key>\n\t\t<integer>2</integer>\n"
    << "\t\t<key>size</key>\n\t\t<string>{" << packing.width << "," << packing.height << "}</string>\n"
    << "\t\t<key>textureFileName</key>\n\t\t<string>" << xmlEscape(textureFile) << "</string>\n"
    << "\t</dict>\n</dict>\n</plist>\n";
  return o.str();
}

}  // namespace artgen
