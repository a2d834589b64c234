// The generated art in the built bundle: every image of tools/artgen/images.txt is there, as a loose PNG or as a
// frame of its sprite sheet, at its pixel size, and every sheet reads back as the engine reads it.

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One line of tools/artgen/images.txt: a loose image has w and h and no sheet, a frame also names
// its sheet, and a texture line ("name sheet") sets only the flag.
struct Entry {
  std::string name;
  int w = 0, h = 0;
  std::string sheet;
  bool texture = false;
  // The 1-based line number in the list, used in failure messages.
  int line = 0;
};

// A list file that cannot be opened reads as an empty list, which the first test catches by its
// count.
std::vector<Entry> readList() {
  std::ifstream in(std::string(VARDLE_SOURCE_DIR) + "/tools/artgen/images.txt");
  std::vector<Entry> out;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    // Text from '#' on is a comment; a line left with no columns is skipped.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    std::vector<std::string> cols;
    for (std::string c; ls >> c;) cols.push_back(c);
    if (cols.empty()) continue;
    Entry e;
    e.line = n;
    e.name = cols[0];
    // A trailing '+' on the name is dropped; every check here uses the bare name.
    if (e.name.back() == '+') e.name.pop_back();
    // Two columns ending in "sheet" mark a texture; otherwise columns 2 and 3 are the width and
    // height, and at() or stoi throw on a line that lacks them, failing the first test that reads
    // the list.
    if (cols.size() == 2 && cols[1] == "sheet") {
      e.texture = true;
    } else {
      e.w = std::stoi(cols.at(1));
      e.h = std::stoi(cols.at(2));
      // A fourth column names the sheet this image is a frame of.
      if (cols.size() > 3) e.sheet = cols[3];
    }
    out.push_back(e);
  }
  return out;
}

const std::vector<Entry>& list() {
  // Parsed once per process and shared by every test.
  static const std::vector<Entry> entries = readList();
  return entries;
}

fs::path bundle() { return fs::path(VARDLE_BUNDLE_DIR); }

// Pixel size of a PNG file from its header; (-1, -1) when it is no readable PNG.
std::pair<int, int> pngSize(const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {-1, -1};
  png_byte sig[8];
  // Anything shorter than 8 bytes, or without the PNG signature, is no PNG; only the header is
  // read, never the pixels.
  if (std::fread(sig, 1, 8, f) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    std::fclose(f);
    return {-1, -1};
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::pair<int, int> size{-1, -1};
  // libpng reports errors by jumping back to this setjmp, leaving size at (-1, -1); both paths
  // fall through to the cleanup.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    size = {static_cast<int>(png_get_image_width(png, info)), static_cast<int>(png_get_image_height(png, info))};
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return size;
}

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// "{{x,y},{w,h}}" or "{w,h}": the numbers in order.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::string cur;
  for (char c : text) {
    // Digits, '.' and '-' build a number and any other character ends it: "{{2,4},{30,16}}" gives
    // 2, 4, 30, 16, and text with no digits gives none.
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
      cur += c;
    } else if (!cur.empty()) {
      out.push_back(std::stod(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::stod(cur));
  return out;
}

// Empty when the dictionary is null, the key is absent or its value is no string; the library's
// copy is freed once it is taken.
std::string stringOf(plist_t dict, const char* key) {
  plist_t node = dict ? plist_dict_get_item(dict, key) : nullptr;
  if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
  char* s = nullptr;
  plist_get_string_val(node, &s);
  std::string out = s ? s : "";
  std::free(s);
  return out;
}

struct Sheet {
  // True once the file parses to a dictionary; format stays -1 when metadata holds no "format".
  bool read = false;
  int format = -1;
  std::string textureFile;
  std::map<std::string, plist_t> frames;  // owned by root
  // The caller frees it with plist_free, after which the frames map points at freed nodes.
  plist_t root = nullptr;
};

Sheet readSheet(const fs::path& plistPath) {
  Sheet s;
  std::ifstream in(plistPath, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty or missing file gives a Sheet with read false and no root.
  if (data.empty()) return s;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &s.root);
  if (!s.root || plist_get_node_type(s.root) != PLIST_DICT) return s;
  s.read = true;
  plist_t meta = plist_dict_get_item(s.root, "metadata");
  if (plist_t fmt = meta ? plist_dict_get_item(meta, "format") : nullptr) {
    uint64_t v = 0;
    plist_get_uint_val(fmt, &v);
    s.format = static_cast<int>(v);
  }
  s.textureFile = stringOf(meta, "textureFileName");
  plist_t frames = plist_dict_get_item(s.root, "frames");
  if (frames && plist_get_node_type(frames) == PLIST_DICT) {
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(frames, &it);
    for (;;) {
      char* key = nullptr;
      plist_t val = nullptr;
      // Iteration ends when the library hands back no key; each key is copied into the map and its
      // string freed.
      plist_dict_next_item(frames, it, &key, &val);
      if (!key) break;
      s.frames[key] = val;
      std::free(key);
    }
    std::free(it);
  }
  return s;
}

// The device suffix a sheet name carries ("-hd", "-ipad", ...), empty for the plain sheet.
std::string sheetVariant(const std::string& sheet) {
  for (const char* suffix : {"-ipadhd", "-ipad", "-iphonex", "-hd"}) {
    std::string t = suffix;
    // The name must be longer than the suffix, so a name that is only a suffix, like the plain
    // sheet, gets "".
    if (sheet.size() > t.size() && sheet.compare(sheet.size() - t.size(), t.size(), t) == 0) return t;
  }
  return "";
}

TEST(ArtBundle, ListNamesEachImageOnce) {
  // More than 700 entries guards that the list was found and read, since a missing file reads as
  // empty.
  ASSERT_GT(list().size(), 700u) << "tools/artgen/images.txt was not read";
  std::map<std::string, int> seen;  // file name or sheet:frame
  for (const auto& e : list()) {
    // Loose images must be unique by file name and frames by sheet and frame name, so one frame
    // name in two sheets passes here.
    std::string key = e.sheet.empty() ? e.name : e.sheet + ":" + e.name;
    // On a repeat, seen[key] holds the line of the first occurrence.
    EXPECT_TRUE(seen.emplace(key, e.line).second) << key << " on lines " << seen[key] << " and " << e.line;
    EXPECT_EQ(e.name.substr(e.name.size() - 4), ".png") << e.name;
  }
}

TEST(ArtBundle, EveryLooseImageIsThereAtItsPixelSize) {
  int checked = 0;
  for (const auto& e : list()) {
    // Frames and textures are left to the sheet tests.
    if (!e.sheet.empty() || e.texture) continue;
    // A missing or unreadable file gives -1 and so fails both checks.
    auto [w, h] = pngSize(bundle() / e.name);
    EXPECT_EQ(w, e.w) << e.name;
    EXPECT_EQ(h, e.h) << e.name;
    ++checked;
  }
  // Keeps a list without loose images from passing with nothing checked.
  EXPECT_GT(checked, 0);
}

TEST(ArtBundle, EverySheetReadsBackWithItsFramesInsideItsTexture) {
  std::map<std::string, std::vector<const Entry*>> bySheet;
  for (const auto& e : list())
    if (!e.sheet.empty()) bySheet[e.sheet].push_back(&e);
  ASSERT_FALSE(bySheet.empty());
  // Frame names must be unique among the sheets one device loads together, and never a loose file: a name that
  // is a bundle file resolves to the file's path and no longer finds the frame.
  std::map<std::string, std::map<std::string, std::string>> framesByVariant;
  for (const auto& [sheetName, entries] : bySheet) {
    SCOPED_TRACE(sheetName);
    // A sheet is named without extension; its .plist and .png sit at the bundle's top.
    Sheet sheet = readSheet(bundle() / (sheetName + ".plist"));
    ASSERT_TRUE(sheet.read) << "no readable property list";
    EXPECT_EQ(sheet.format, 2);
    EXPECT_EQ(sheet.textureFile, sheetName + ".png");
    auto [tw, th] = pngSize(bundle() / sheet.textureFile);
    ASSERT_GT(tw, 0) << "no texture " << sheet.textureFile;
    // A power of two has one bit set, so w & (w-1) is 0: 512 & 511 = 0, while 384 & 383 = 256.
    EXPECT_EQ(tw & (tw - 1), 0) << "texture width is no power of two";
    EXPECT_EQ(th & (th - 1), 0) << "texture height is no power of two";
    // With each listed frame found below and names unique per sheet, equal counts leave no
    // unlisted frame.
    EXPECT_EQ(sheet.frames.size(), entries.size()) << "frames in the sheet that the list does not name";
    for (const Entry* e : entries) {
      SCOPED_TRACE(e->name);
      auto it = sheet.frames.find(e->name);
      ASSERT_NE(it, sheet.frames.end()) << "frame missing";
      plist_t f = it->second;
      std::vector<double> frame = numbers(stringOf(f, "frame"));
      std::vector<double> source = numbers(stringOf(f, "sourceSize"));
      std::vector<double> offset = numbers(stringOf(f, "offset"));
      ASSERT_EQ(frame.size(), 4u);
      ASSERT_EQ(source.size(), 2u);
      ASSERT_EQ(offset.size(), 2u);
      // Starts at 1, so a frame without a "rotated" key fails the check.
      uint8_t rotated = 1;
      if (plist_t r = plist_dict_get_item(f, "rotated")) plist_get_bool_val(r, &rotated);
      EXPECT_EQ(rotated, 0);
      EXPECT_EQ(frame[2], e->w);
      EXPECT_EQ(frame[3], e->h);
      EXPECT_EQ(source[0], e->w);
      EXPECT_EQ(source[1], e->h);
      // Frames are untrimmed: offset 0 and a source size equal to the frame's size.
      EXPECT_EQ(offset[0], 0);
      EXPECT_EQ(offset[1], 0);
      EXPECT_GE(frame[0], 0);
      EXPECT_GE(frame[1], 0);
      // The frame rectangle must lie inside the texture's pixels.
      EXPECT_LE(frame[0] + frame[2], tw);
      EXPECT_LE(frame[1] + frame[3], th);
      EXPECT_FALSE(fs::exists(bundle() / e->name)) << "also a loose file";
      // Keyed by variant: a plain sheet and its "-hd" form may share frame names, but two sheets
      // of one variant may not.
      auto [other, inserted] = framesByVariant[sheetVariant(sheetName)].emplace(e->name, sheetName);
      EXPECT_TRUE(inserted) << "also a frame of " << other->second;
    }
    // Frees the tree the frame pointers point into.
    plist_free(sheet.root);
  }
}

TEST(ArtBundle, EveryListedTextureBelongsToASheet) {
  std::set<std::string> sheets;
  // A texture's file is its sheet's name plus ".png".
  for (const auto& e : list())
    if (!e.sheet.empty()) sheets.insert(e.sheet + ".png");
  for (const auto& e : list()) {
    if (!e.texture) continue;
    EXPECT_TRUE(sheets.count(e.name)) << e.name << " is listed as a texture but no frame is in it";
    // The texture file must also read as a PNG.
    EXPECT_GT(pngSize(bundle() / e.name).first, 0) << e.name;
  }
}

// A tablet at scale 1 tries X-ipad before X-ipadhd; without the -ipad partner it would show the -ipadhd picture
// at twice its size.
TEST(ArtBundle, EveryTabletHdImageHasItsHalfSizeTabletPartner) {
  std::map<std::string, std::pair<int, int>> files;
  for (const auto& e : list())
    if (e.sheet.empty() && !e.texture) files[e.name] = {e.w, e.h};
  for (const auto& [name, size] : files) {
    // E.g. a 200x100 "x-ipadhd.png" needs "x-ipad.png" listed at 100x50.
    auto at = name.find("-ipadhd.png");
    if (at == std::string::npos) continue;
    std::string partner = name.substr(0, at) + "-ipad.png";
    auto it = files.find(partner);
    ASSERT_NE(it, files.end()) << name << " has no " << partner;
    EXPECT_EQ(it->second.first * 2, size.first) << partner;
    EXPECT_EQ(it->second.second * 2, size.second) << partner;
  }
}

}  // namespace
