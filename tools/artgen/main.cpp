// artgen: draws every image of the game into the bundle folder.
//
//   artgen LIST OUTDIR [--contact PREFIX] [--jobs N]
//   artgen --montage OUT.png [--bg RRGGBB] PNG...    (puts pictures side by side at their own size, for review)
//
// LIST is images.txt (see its header). Loose images become PNG files in OUTDIR; frames are packed into their
// sheets (SHEET.png + SHEET.plist). With --contact, one contact sheet per device class is written as
// PREFIX-<class>-<page>.png for looking the art over.

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/artgen/Art.h"
#include "tools/artgen/Canvas.h"
#include "tools/artgen/Sheet.h"

namespace fs = std::filesystem;
using namespace artgen;

namespace {

// One list line: a name with a pixel size and optionally the sheet it is a frame of; texture marks
// a "NAME sheet" line, which has no size.
struct Entry {
  std::string name;
  int w = 0, h = 0;
  std::string sheet;  // frame of this sheet
  bool texture = false;
};

// Scaled copy of a drawn image for the contact sheets; the surface is owned here and destroyed
// once the sheets are written.
struct Thumb {
  std::string label;
  std::string group;  // device class
  cairo_surface_t* surface = nullptr;
};

// Reads the list line by line, drops text after '#' and splits the rest on whitespace. Two columns
// ending in "sheet" make a texture entry, three give name, width and height, and four add the
// sheet. Any other count, or a file that cannot be opened, ends the program.
std::vector<Entry> readList(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "artgen: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::vector<Entry> out;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    std::vector<std::string> cols;
    for (std::string c; ls >> c;) cols.push_back(c);
    if (cols.empty()) continue;
    Entry e;
    e.name = cols[0];
    // A trailing '+' is removed from the name before it is used.
    if (!e.name.empty() && e.name.back() == '+') e.name.pop_back();
    if (cols.size() == 2 && cols[1] == "sheet") {
      e.texture = true;
    } else if (cols.size() == 3 || cols.size() == 4) {
      e.w = std::stoi(cols[1]);
      e.h = std::stoi(cols[2]);
      if (cols.size() == 4) e.sheet = cols[3];
    } else {
      std::fprintf(stderr, "artgen: %s:%d: cannot read the line\n", path.c_str(), lineNo);
      std::exit(1);
    }
    out.push_back(e);
  }
  return out;
}

// Device class of a name for the contact sheets.
std::string deviceClass(const std::string& name) {
  // The extension is cut first, so "bg@2x~ipad.png" is tested as "bg@2x~ipad". Order matters: that
  // name also ends in "~ipad", so ipadhd must be tested first, and "-iphonex@2x" also ends in
  // "@2x", so iphonex comes before hd.
  std::string n = name.substr(0, name.rfind('.'));
  auto ends = [&](const char* s) {
    std::string t(s);
    return n.size() >= t.size() && n.compare(n.size() - t.size(), t.size(), t) == 0;
  };
  if (ends("-ipadhd") || ends("@2x~ipad")) return "ipadhd";
  if (ends("-ipad") || ends("~ipad")) return "ipad";
  if (ends("-iphonex") || ends("-iphonex@2x") || n == "Default-812h") return "iphonex";
  if (ends("-hd") || ends("-568h") || ends("@2x")) return "hd";
  return "phone";
}

// Shrinks so the longer side is at most maxSide and never enlarges (k is capped at 1). For
// example, 600x300 with maxSide 152 gives k of about 0.253 and a 152x76 result. The caller owns
// the new surface.
cairo_surface_t* thumbnail(cairo_surface_t* src, int maxSide) {
  int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
  double k = std::min(1.0, static_cast<double>(maxSide) / std::max(w, h));
  int tw = std::max(1, static_cast<int>(std::lround(w * k))), th = std::max(1, static_cast<int>(std::lround(h * k)));
  cairo_surface_t* t = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
  cairo_t* cr = cairo_create(t);
  cairo_scale(cr, k, k);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  return t;
}

// Draws one image on a new pw x ph ARGB surface. Frames use pixel units, and other images are
// scaled by the sketch's unit. The program exits when nothing was drawn, cairo reports an error,
// or every pixel is transparent. The caller owns the result.
cairo_surface_t* render(const std::string& name, int pw, int ph, bool frame) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
  bool ok;
  if (frame) {
    // Frames are drawn in pixels: each sheet variant has its own cell size.
    drawBlockFrame(cr, name, pw, ph);
    ok = true;
  } else {
    Sketch sketch = parseSketch(name, pw, ph);
    cairo_scale(cr, sketch.u, sketch.u);
    ok = drawPicture(cr, sketch);
  }
  // The status belongs to the context, so it is read before the context is destroyed.
  cairo_status_t st = cairo_status(cr);
  cairo_destroy(cr);
  if (!ok) {
    std::fprintf(stderr, "artgen: no drawing for %s\n", name.c_str());
    std::exit(1);
  }
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "artgen: drawing %s failed: %s\n", name.c_str(), cairo_status_to_string(st));
    std::exit(1);
  }
  // Pending drawing must be flushed before the pixel memory is read directly.
  cairo_surface_flush(s);
  // A picture with no visible pixel is a drawing that went wrong.
  const unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  bool visible = false;
  for (int y = 0; y < ph && !visible; ++y) {
    // ARGB32 pixels are native 32-bit words with alpha in the top byte, so row[x] >> 24 is the
    // alpha.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < pw; ++x)
      if (row[x] >> 24) {
        visible = true;
        break;
      }
  }
  if (!visible) {
    std::fprintf(stderr, "artgen: %s came out blank\n", name.c_str());
    std::exit(1);
  }
  return s;
}

// Writes PATH.tmp and then renames it onto PATH, so PATH only ever appears as a finished file.
void writePng(cairo_surface_t* s, const fs::path& path) {
  fs::path tmp = path;
  tmp += ".tmp";
  if (cairo_surface_write_to_png(s, tmp.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "artgen: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  fs::rename(tmp, path);
}

// Same temp-and-rename as writePng; the inner scope closes the stream, flushing it, before the
// rename.
void writeText(const std::string& text, const fs::path& path) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << text;
    if (!out) {
      std::fprintf(stderr, "artgen: cannot write %s\n", path.c_str());
      std::exit(1);
    }
  }
  fs::rename(tmp, path);
}

// Each device class gets its own pages, 10 across and 8 down (80 per page). For example, 170
// thumbnails make 3 pages, and the last holds 10 in a single row, so it is 1600x184.
void writeContactSheets(std::vector<Thumb>& thumbs, const std::string& prefix) {
  const int cell = 160, labelH = 24, cols = 10, rows = 8;
  std::map<std::string, std::vector<Thumb*>> groups;
  for (auto& t : thumbs) groups[t.group].push_back(&t);
  for (auto& [group, list] : groups) {
    int pages = static_cast<int>((list.size() + cols * rows - 1) / (cols * rows));
    for (int page = 0; page < pages; ++page) {
      size_t first = static_cast<size_t>(page) * cols * rows;
      size_t count = std::min(list.size() - first, static_cast<size_t>(cols * rows));
      int usedRows = static_cast<int>((count + cols - 1) / cols);
      int W = cols * cell, H = usedRows * (cell + labelH);
      cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
      cairo_t* cr = cairo_create(sheet);
      cairo_set_source_rgb(cr, 0.82, 0.82, 0.84);
      cairo_paint(cr);
      for (size_t i = 0; i < count; ++i) {
        Thumb* t = list[first + i];
        int cx = static_cast<int>(i % cols) * cell, cy = static_cast<int>(i / cols) * (cell + labelH);
        // Checkerboard under each picture so that transparency shows.
        for (int yy = 0; yy < cell - 8; yy += 8)
          for (int xx = 0; xx < cell - 8; xx += 8) {
            bool odd = ((xx + yy) / 8) % 2;
            cairo_set_source_rgb(cr, odd ? 0.72 : 0.9, odd ? 0.72 : 0.9, odd ? 0.74 : 0.92);
            cairo_rectangle(cr, cx + 4 + xx, cy + 4 + yy, 8, 8);
            cairo_fill(cr);
          }
        int tw = cairo_image_surface_get_width(t->surface), th = cairo_image_surface_get_height(t->surface);
        // The thumbnail is centred in that area and floored to whole pixels.
        double ox = cx + 4 + (cell - 8 - tw) / 2.0, oy = cy + 4 + (cell - 8 - th) / 2.0;
        cairo_set_source_surface(cr, t->surface, std::floor(ox), std::floor(oy));
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        double fs = 9;
        cairo_set_font_size(cr, fs);
        cairo_text_extents_t e;
        cairo_text_extents(cr, t->label.c_str(), &e);
        // Labels wider than 156 are shrunk in proportion: a 200-wide label at size 9 drops to
        // about 7.
        if (e.width > cell - 4) {
          fs = fs * (cell - 4) / e.width;
          cairo_set_font_size(cr, fs);
        }
        cairo_move_to(cr, cx + 2, cy + cell + 12);
        cairo_show_text(cr, t->label.c_str());
      }
      cairo_destroy(cr);
      char suffix[32];
      // Pages are numbered from 01 in the file names.
      std::snprintf(suffix, sizeof suffix, "-%s-%02d.png", group.c_str(), page + 1);
      writePng(sheet, prefix + suffix);
      cairo_surface_destroy(sheet);
    }
  }
}

// Loads every PNG after the options and flows them into rows up to 1800 pixels wide with 8-pixel
// gaps. The background is the --bg colour, or a checkerboard when none is given.
int montage(int argc, char** argv) {
  std::string out = argv[2];
  int first = 3;
  double bg[3] = {-1, -1, -1};
  if (argc > 4 && std::string(argv[3]) == "--bg") {
    // Parsed as hexadecimal: 336699 gives 0x33 / 255 = 0.2 for red.
    unsigned v = static_cast<unsigned>(std::stoul(argv[4], nullptr, 16));
    bg[0] = ((v >> 16) & 255) / 255.0;
    bg[1] = ((v >> 8) & 255) / 255.0;
    bg[2] = (v & 255) / 255.0;
    first = 5;
  }
  std::vector<cairo_surface_t*> pics;
  for (int i = first; i < argc; ++i) pics.push_back(cairo_image_surface_create_from_png(argv[i]));
  const int maxW = 1800, gap = 8;
  int x = gap, y = gap, rowH = 0, W = 0;
  std::vector<std::pair<int, int>> at;
  for (auto* p : pics) {
    int w = cairo_image_surface_get_width(p), h = cairo_image_surface_get_height(p);
    // A row wraps only when it already holds a picture, so a picture wider than 1800 still starts
    // its own row.
    if (x + w + gap > maxW && x > gap) {
      x = gap;
      y += rowH + gap;
      rowH = 0;
    }
    at.push_back({x, y});
    x += w + gap;
    rowH = std::max(rowH, h);
    W = std::max(W, x);
  }
  int H = y + rowH + gap;
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(W, 1), std::max(H, 1));
  cairo_t* cr = cairo_create(sheet);
  if (bg[0] >= 0) {
    cairo_set_source_rgb(cr, bg[0], bg[1], bg[2]);
    cairo_paint(cr);
  } else {
    for (int yy = 0; yy < H; yy += 10)
      for (int xx = 0; xx < W; xx += 10) {
        bool odd = ((xx + yy) / 10) % 2;
        cairo_set_source_rgb(cr, odd ? 0.75 : 0.9, odd ? 0.75 : 0.9, odd ? 0.77 : 0.92);
        cairo_rectangle(cr, xx, yy, 10, 10);
        cairo_fill(cr);
      }
  }
  for (size_t i = 0; i < pics.size(); ++i) {
    cairo_set_source_surface(cr, pics[i], at[i].first, at[i].second);
    cairo_paint(cr);
    cairo_surface_destroy(pics[i]);
  }
  cairo_destroy(cr);
  writePng(sheet, out);
  cairo_surface_destroy(sheet);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--montage") return montage(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: artgen LIST OUTDIR [--contact PREFIX] [--jobs N]\n");
    return 2;
  }
  std::string listPath = argv[1];
  fs::path outDir = argv[2];
  std::string contact;
  // hardware_concurrency may answer 0; the max keeps at least one thread.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  // Options are read as name/value pairs after LIST and OUTDIR; unknown names are skipped with
  // their value, and a --jobs below 1 becomes 1.
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--contact")
      contact = argv[i + 1];
    else if (a == "--jobs")
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<Entry> entries = readList(listPath);
  fs::create_directories(outDir);

  // Work items: each loose image, and each sheet with its frames.
  std::vector<const Entry*> files;
  // Sheets are keyed by name, so sheet work runs in name order. Texture lines are left out here
  // and only checked after the run.
  std::map<std::string, std::vector<const Entry*>> sheets;
  for (const auto& e : entries) {
    if (!e.sheet.empty())
      sheets[e.sheet].push_back(&e);
    else if (!e.texture)
      files.push_back(&e);
  }
  // The sheets are copied into a vector so a worker can reach one by index.
  std::vector<std::pair<std::string, std::vector<const Entry*>>> sheetList(sheets.begin(), sheets.end());
  // Largest work first keeps the threads evenly busy.
  std::sort(files.begin(), files.end(),
            [](const Entry* a, const Entry* b) { return static_cast<long>(a->w) * a->h > static_cast<long>(b->w) * b->h; });

  std::vector<Thumb> thumbs;
  std::mutex thumbsLock;
  const bool wantThumbs = !contact.empty();
  // Runs on worker threads: the thumbnail is made outside the lock, and only the push_back is
  // guarded.
  auto keepThumb = [&](cairo_surface_t* s, const std::string& label, const std::string& group) {
    if (!wantThumbs) return;
    cairo_surface_t* t = thumbnail(s, 152);
    std::lock_guard<std::mutex> lock(thumbsLock);
    thumbs.push_back({label, group, t});
  };

  // Indices below sheetList.size() are sheets and the rest are loose files. next++ is atomic, so
  // each index goes to exactly one thread.
  size_t total = sheetList.size() + files.size();
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (;;) {
      size_t i = next++;
      if (i >= total) return;
      if (i < sheetList.size()) {
        const auto& [sheetName, frames] = sheetList[i];
        std::vector<PackedFrame> packed;
        std::map<std::string, cairo_surface_t*> pictures;
        for (const Entry* e : frames) {
          packed.push_back({e->name, e->w, e->h, 0, 0});
          // Each frame is drawn at its own pixel size, then packed with padding 2 into sides of at
          // most 2048.
          pictures[e->name] = render(e->name, e->w, e->h, true);
        }
        Packing p = packFrames(packed);
        if (!p.ok) {
          std::fprintf(stderr, "artgen: the frames of %s do not fit one texture\n", sheetName.c_str());
          std::exit(1);
        }
        cairo_surface_t* tex = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
        cairo_t* cr = cairo_create(tex);
        for (const auto& f : packed) {
          // Each frame's picture is painted at the corner packFrames gave it.
          cairo_set_source_surface(cr, pictures[f.name], f.x, f.y);
          cairo_paint(cr);
        }
        cairo_destroy(cr);
        std::string textureFile = sheetName + ".png";
        writePng(tex, outDir / textureFile);
        writeText(sheetPlist(packed, p, textureFile), outDir / (sheetName + ".plist"));
        cairo_surface_destroy(tex);
        // All frames of a sheet are filed under the device class of the texture name.
        std::string group = deviceClass(textureFile);
        for (const auto& [name, s] : pictures) {
          keepThumb(s, name + " @" + sheetName, group);
          cairo_surface_destroy(s);
        }
      } else {
        const Entry* e = files[i - sheetList.size()];
        cairo_surface_t* s = render(e->name, e->w, e->h, false);
        // A name may sit in a folder of the bundle ("PluginRateDialogResources.bundle/star_on.png").
        fs::create_directories((outDir / e->name).parent_path());
        writePng(s, outDir / e->name);
        // Thumbnails are taken before the surface is destroyed; keepThumb copies what it needs at
        // reduced size.
        keepThumb(s, e->name, deviceClass(e->name));
        cairo_surface_destroy(s);
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < jobs; ++t) pool.emplace_back(worker);
  // Every worker must finish before the texture check and the contact sheets, which read their
  // results.
  for (auto& t : pool) t.join();

  // Every texture the list names must have come out of a sheet.
  for (const auto& e : entries)
    if (e.texture && !fs::exists(outDir / e.name)) {
      std::fprintf(stderr, "artgen: %s names a sheet texture that has no frames\n", e.name.c_str());
      return 1;
    }

  if (wantThumbs) {
    // Threads finish in any order, so labels are sorted to give the pages a fixed layout.
    std::sort(thumbs.begin(), thumbs.end(), [](const Thumb& a, const Thumb& b) { return a.label < b.label; });
    writeContactSheets(thumbs, contact);
    for (auto& t : thumbs) cairo_surface_destroy(t.surface);
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("artgen: %zu images and %zu sheets in %.1f s\n", files.size(), sheetList.size(), secs);
  return 0;
}
