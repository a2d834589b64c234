#include "os/media/Text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace os {

namespace {

struct FontAlias {
  const char* name;
  const char* family;
  bool bold;
};

// The font names this system knows and the installed families that stand in for them.
constexpr FontAlias kFontAliases[] = {
    {"Helvetica", "Liberation Sans", false},
    {"Helvetica-Bold", "Liberation Sans", true},
    {"Helvetica Neue", "Liberation Sans", false},
    {"HelveticaNeue", "Liberation Sans", false},
    {"HelveticaNeue-Bold", "Liberation Sans", true},
    {"Arial", "Liberation Sans", false},
    {"ArialMT", "Liberation Sans", false},
    {"Arial-BoldMT", "Liberation Sans", true},
    {"Marker Felt", "Purisa", false},
    {"MarkerFelt-Thin", "Purisa", false},
    {"MarkerFelt-Wide", "Purisa", true},
    {"Thonburi", "Loma", false},
    {"Thonburi-Bold", "Loma", true},
    {"Courier", "Liberation Mono", false},
    {"Courier-Bold", "Liberation Mono", true},
    {"Courier New", "Liberation Mono", false},
    {"Times New Roman", "Liberation Serif", false},
    {"Times-Roman", "Liberation Serif", false},
    {"Times-Bold", "Liberation Serif", true},
};

constexpr const char* kSystemFontName = "Helvetica";
constexpr const char* kBoldSystemFontName = "Helvetica-Bold";

const FontAlias* findAlias(std::string_view name) {
  for (const FontAlias& alias : kFontAliases)
    if (name == alias.name) return &alias;
  return nullptr;
}

// The shared font machinery: one font map and one context, used under one lock.
struct TextEngine {
  std::mutex lock;
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  std::string fallbackFamilies;
  std::string language;  // as last set

  void setLanguage(std::string_view language) {
    // Han characters take the forms of the interface language; the order of the fallback faces follows it.
    std::string lang(language);
    this->language = lang;
    const char* pangoLanguage = "en";
    const char* first = "Noto Sans CJK JP";
    auto startsWith = [&](const char* prefix) { return lang.rfind(prefix, 0) == 0; };
    if (startsWith("ja")) {
      pangoLanguage = "ja";
    } else if (startsWith("ko")) {
      pangoLanguage = "ko", first = "Noto Sans CJK KR";
    } else if (startsWith("zh-Hant") || startsWith("zh-TW") || startsWith("zh-HK")) {
      pangoLanguage = "zh-tw", first = "Noto Sans CJK TC";
    } else if (startsWith("zh")) {
      pangoLanguage = "zh-cn", first = "Noto Sans CJK SC";
    } else if (startsWith("th")) {
      pangoLanguage = "th";
    } else if (!lang.empty()) {
      pangoLanguage = nullptr;
    }
    fallbackFamilies = first;
    for (const char* family : {"Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK KR"})
      if (std::strcmp(family, first) != 0) fallbackFamilies += std::string(",") + family;
    fallbackFamilies += ",Loma";
    pango_context_set_language(context, pango_language_from_string(pangoLanguage ? pangoLanguage : lang.c_str()));
  }

  // Call with the lock held.
  void ensureReady() {
    if (context) return;
    fontMap = pango_cairo_font_map_new();
    context = pango_font_map_create_context(fontMap);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 72.0);
    // Advances as the face gives them, not rounded per glyph, so that measuring and drawing agree at any size.
    pango_context_set_round_glyph_positions(context, FALSE);
    setLanguage("en");
  }
};

TextEngine& engine() {
  static TextEngine* shared = new TextEngine();  // lives as long as the process
  return *shared;
}

double fromPango(int units) { return static_cast<double>(units) / PANGO_SCALE; }

int toPango(double pixels) {
  double units = std::round(pixels * PANGO_SCALE);
  return units > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<int>(units);
}

struct PlacedLine {
  PangoLayoutLine* line;
  double x;         // left edge of the line's logical box, in the layout
  double top;
  double baseline;
  double width;
  double height;
};

// A laid-out text: its lines placed from the top of the box. Owns its layout.
class LaidOutText {
 public:
  LaidOutText(const LaidOutText&) = delete;
  LaidOutText& operator=(const LaidOutText&) = delete;
  ~LaidOutText() { g_object_unref(layout_); }

  // Lays the text out; call with the engine lock held. width or height <= 0: unlimited.
  LaidOutText(TextEngine& e, const PangoFontDescription* font, std::string_view text, double width, double height,
              LineBreakMode mode, TextAlignment alignment)
      : layout_(pango_layout_new(e.context)) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout_, valid, -1);
    g_free(valid);

    PangoFontDescription* withFallbacks = pango_font_description_copy(font);
    std::string families = std::string(pango_font_description_get_family(font)) + "," + e.fallbackFamilies;
    pango_font_description_set_family(withFallbacks, families.c_str());
    pango_layout_set_font_description(layout_, withFallbacks);
    pango_font_description_free(withFallbacks);

    // A line broken inside a word (a word wider than the line, a long name in a path) shows the word's characters
    // as they are: no hyphen is added at the break, so that a path read off the screen names what it names.
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout_, attributes);
    pango_attr_list_unref(attributes);

    const bool limitedWidth = width > 0 && mode != LineBreakModeClip;
    if (limitedWidth) {
      pango_layout_set_width(layout_, toPango(width));
      pango_layout_set_wrap(layout_, mode == LineBreakModeCharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
      pango_layout_set_alignment(layout_, alignment == TextAlignmentCenter  ? PANGO_ALIGN_CENTER
                                          : alignment == TextAlignmentRight ? PANGO_ALIGN_RIGHT
                                                                            : PANGO_ALIGN_LEFT);
      PangoEllipsizeMode ellipsize = mode == LineBreakModeHeadTruncation     ? PANGO_ELLIPSIZE_START
                                     : mode == LineBreakModeTailTruncation   ? PANGO_ELLIPSIZE_END
                                     : mode == LineBreakModeMiddleTruncation ? PANGO_ELLIPSIZE_MIDDLE
                                                                             : PANGO_ELLIPSIZE_NONE;
      if (ellipsize != PANGO_ELLIPSIZE_NONE) {
        pango_layout_set_ellipsize(layout_, ellipsize);
        // The lines that fit the height are kept and the last of them takes the ellipsis.
        if (height > 0) pango_layout_set_height(layout_, std::max(toPango(height), 1));
      }
    }

    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      PlacedLine placed{pango_layout_iter_get_line_readonly(iter), fromPango(logical.x), fromPango(logical.y),
                        fromPango(pango_layout_iter_get_baseline(iter)), fromPango(logical.width),
                        fromPango(logical.height)};
      // Lines below the box are dropped; the first line always stays.
      if (height > 0 && !lines_.empty() && placed.top + placed.height > height + 1e-6) break;
      lines_.push_back(placed);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);

    if (!limitedWidth && width > 0) {
      // Unwrapped lines aligned in the box by hand.
      double f = alignment == TextAlignmentCenter ? 0.5 : alignment == TextAlignmentRight ? 1.0 : 0.0;
      for (PlacedLine& line : lines_) line.x = (width - line.width) * f;
    }
  }

  const std::vector<PlacedLine>& lines() const { return lines_; }
  PangoLayout* layout() const { return layout_; }

  CGSize size() const {
    double w = 0, h = 0;
    for (const PlacedLine& line : lines_) {
      w = std::max(w, line.width);
      h = line.top + line.height;
    }
    return CGSizeMake(std::ceil(w), std::ceil(h));
  }

 private:
  PangoLayout* layout_;
  std::vector<PlacedLine> lines_;
};

}  // namespace

Font* Font::fontWithName(std::string_view name, double size) {
  return create<Font>([&](Font* font) { return font->initWithName(name, size); });
}

Font* Font::systemFontOfSize(double size) { return fontWithName(kSystemFontName, size); }

Font* Font::boldSystemFontOfSize(double size) { return fontWithName(kBoldSystemFontName, size); }

namespace {
std::atomic<uint64_t> languageChanges{0};
}  // namespace

void Font::setPreferredLanguage(std::string_view language) {
  TextEngine& e = engine();
  std::lock_guard<std::mutex> hold(e.lock);
  e.ensureReady();
  if (e.language == language) return;  // texts already drawn stay as they are
  e.setLanguage(language);
  languageChanges.fetch_add(1, std::memory_order_relaxed);
}

uint64_t Font::preferredLanguageChanges() { return languageChanges.load(std::memory_order_relaxed); }

void Font::prepare() {
  TextEngine& e = engine();
  std::lock_guard<std::mutex> hold(e.lock);
  e.ensureReady();
}

bool Font::initWithName(std::string_view name, double size) {
  const FontAlias* alias = findAlias(name);
  if (!alias || !(size > 0) || !std::isfinite(size)) return false;
  fontName_ = alias->name;
  familyName_ = alias->family;
  bold_ = alias->bold;
  size_ = size;
  description_ = pango_font_description_new();
  pango_font_description_set_family(description_, alias->family);
  pango_font_description_set_weight(description_, bold_ ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(description_, size * PANGO_SCALE);
  return true;
}

Font::~Font() {
  if (description_) pango_font_description_free(description_);
}

double Font::lineHeight() const {
  TextEngine& e = engine();
  std::lock_guard<std::mutex> hold(e.lock);
  e.ensureReady();
  LaidOutText text(e, description_, "", 0, 0, LineBreakModeWordWrap, TextAlignmentLeft);
  return text.lines().front().height;
}

CGSize Font::sizeWithString(std::string_view text) const {
  return sizeWithString(text, CGSizeZero, LineBreakModeClip);
}

CGSize Font::sizeWithString(std::string_view text, CGSize constrainedTo, LineBreakMode mode) const {
  TextEngine& e = engine();
  std::lock_guard<std::mutex> hold(e.lock);
  e.ensureReady();
  LaidOutText laid(e, description_, text, constrainedTo.width, constrainedTo.height, mode, TextAlignmentLeft);
  return laid.size();
}

std::vector<std::string> Font::linesOfString(std::string_view text, double width, LineBreakMode mode) const {
  TextEngine& e = engine();
  std::lock_guard<std::mutex> hold(e.lock);
  e.ensureReady();
  LaidOutText laid(e, description_, text, width, 0, mode, TextAlignmentLeft);
  std::vector<std::string> lines;
  const char* all = pango_layout_get_text(laid.layout());
  for (const PlacedLine& placed : laid.lines()) {
    int start = pango_layout_line_get_start_index(placed.line);
    int length = pango_layout_line_get_length(placed.line);
    std::string line(all + start, static_cast<size_t>(length));
    // The break itself (a newline, or the spaces where a line wrapped) is not part of the line.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

int32_t Font::unknownGlyphCount(std::string_view text) const {
  TextEngine& e = engine();
  std::lock_guard<std::mutex> hold(e.lock);
  e.ensureReady();
  LaidOutText laid(e, description_, text, 0, 0, LineBreakModeClip, TextAlignmentLeft);
  return pango_layout_get_unknown_glyphs_count(laid.layout());
}

void Font::drawString(std::string_view text, const CGRect& rect, LineBreakMode mode, TextAlignment alignment,
                      const TextBitmap& bitmap) const {
  if (!bitmap.pixels || bitmap.width <= 0 || bitmap.height <= 0 || bitmap.rowBytes < size_t(bitmap.width)) return;
  if (!(rect.size.width > 0) || !(rect.size.height > 0)) return;

  // Cairo draws straight into the bitmap when its rows are laid out as Cairo wants them, else into a copy.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, bitmap.width);
  const bool direct = bitmap.rowBytes % 4 == 0 && bitmap.rowBytes <= INT32_MAX;
  std::vector<uint8_t> copy;
  cairo_surface_t* surface;
  if (direct) {
    surface = cairo_image_surface_create_for_data(bitmap.pixels, CAIRO_FORMAT_A8, bitmap.width, bitmap.height,
                                                  static_cast<int>(bitmap.rowBytes));
  } else {
    copy.resize(static_cast<size_t>(stride) * bitmap.height);
    for (int32_t y = 0; y < bitmap.height; ++y)
      std::memcpy(copy.data() + static_cast<size_t>(stride) * y, bitmap.pixels + bitmap.rowBytes * y, bitmap.width);
    surface = cairo_image_surface_create_for_data(copy.data(), CAIRO_FORMAT_A8, bitmap.width, bitmap.height, stride);
  }
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);

  {
    TextEngine& e = engine();
    std::lock_guard<std::mutex> hold(e.lock);
    e.ensureReady();
    LaidOutText laid(e, description_, text, rect.size.width, rect.size.height, mode, alignment);
    for (const PlacedLine& line : laid.lines()) {
      // Line origins on whole pixels keep the glyphs as sharp as the face's hinting made them.
      double x = std::round(rect.origin.x + line.x);
      double baseline = std::round(rect.origin.y + line.baseline);
      cairo_move_to(cr, x, baseline);
      pango_cairo_show_layout_line(cr, line.line);
    }
  }

  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  if (!direct) {
    for (int32_t y = 0; y < bitmap.height; ++y)
      std::memcpy(bitmap.pixels + bitmap.rowBytes * y, copy.data() + static_cast<size_t>(stride) * y, bitmap.width);
  }
}

std::string Font::description() const {
  char text[160];
  std::snprintf(text, sizeof text, "<Font %s (%s%s) %.1f px>", fontName_.c_str(), familyName_.c_str(),
                bold_ ? ", bold" : "", size_);
  return text;
}

}  // namespace os
