/*
 * Lays out a bitmap-font label from a shared BMFont configuration, with the text held as UTF-16
 * and each character drawn by a sprite child tagged with its UTF-16 index. initialString_ is the
 * text as set, and string_ is the text as laid out, which may include inserted line breaks.
 * Setting text stores initialString_ and then calls updateLabel. updateLabel lays out the
 * unwrapped text, breaks lines to fit width_ and lays out again, then shifts each line for
 * alignment. createFontChars places the glyphs and sets the content size. The colour and opacity
 * setters pass their values to every child sprite.
 */
#include "engine/graphics/CCLabelBMFont.h"

#include <algorithm>

#include "engine/graphics/CCSprite.h"
#include "os/foundation/Log.h"

namespace {

// ---- UTF-8 and UTF-16 (invalid sequences become U+FFFD)

std::u16string toUTF16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xF4) {
      len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // This keeps the payload bits of the lead byte: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
      uint32_t value = b & (0x3F >> (len - 1));
      bool ok = i + len <= text.size();
      for (size_t k = 1; ok && k < len; ++k) {
        const auto c = static_cast<uint8_t>(text[i + k]);
        ok = (c & 0xC0) == 0x80;
        value = (value << 6) | (c & 0x3F);
      }
      // These minimums reject overlong forms; E0 80 80 decodes to 0, which is below 0x800. On
      // failure only the lead byte is used up, so the bytes after it are decoded afresh.
      const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && value >= least[len] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        cp = value;
      } else {
        len = 1;
      }
    }
    i += len;
    // Code points above the BMP become surrogate pairs. U+1F600 minus 0x10000 is 0xF600, which
    // gives 0xD83D followed by 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string toUTF8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // Only a high surrogate followed by a low one is combined. A lone surrogate is written as
    // U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Line breaks, as the platform's newline set counts them.
bool isLineBreak(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Blanks and tabs: the tab and the space separators.
bool isBlank(char16_t c) {
  return c == u'\t' || c == u' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::u16string trimmed(const std::u16string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

void CCLabelBMFont::purgeCachedData() { CCBMFontConfigurationPurgeCache(); }

CCLabelBMFont* CCLabelBMFont::labelWithString(const std::string& string, const std::string& fntFile) {
  // A width of -1 means no wrapping, because updateLabel wraps only when width_ > 0.
  return labelWithString(string, fntFile, -1, kCCLabelBMFontAlignmentLeft);
}

CCLabelBMFont* CCLabelBMFont::labelWithString(const std::string& string, const std::string& fntFile, float width,
                                              int64_t alignment) {
  return os::create<CCLabelBMFont>(
      [&](CCLabelBMFont* l) { return l->initWithString(string, fntFile, width, alignment); });
}

bool CCLabelBMFont::initWithString(const std::string& string, const std::string& fntFile) {
  return initWithString(string, fntFile, -1, kCCLabelBMFontAlignmentLeft);
}

bool CCLabelBMFont::initWithString(const std::string& string, const std::string& fntFile, float width,
                                   int64_t alignment) {
  configuration_ = CCBMFontConfigurationCached(fntFile);
  if (!configuration_) {
    CCLOG("Error creating config for LabelBMFont");
    return false;
  }
  const std::u16string text = toUTF16(string);
  // The batch capacity is the count of UTF-16 units, which is one per possible sprite.
  if (!CCSpriteBatchNode::initWithFile(configuration_->atlasName(), text.size())) return false;
  if (!texture()) {
    CCLOG("LabelBMFont: page image %s could not be loaded", configuration_->atlasName().c_str());
    return false;
  }

  initialString_ = text;
  width_ = width;
  alignment_ = alignment;
  opacity_ = 255;
  color_ = ccWHITE;
  contentSize_ = CGSizeZero;
  contentSizeInPixels_ = CGSizeZero;
  opacityModifyRGB_ = textureAtlas_->texture()->hasPremultipliedAlpha();
  // The base setter is called because this class's own override would also lay out the characters.
  CCNode::setAnchorPoint(CGPointMake(0.5, 0.5));
  setString(string);
  updateLabel();
  return true;
}

int32_t CCLabelBMFont::kerningAmountForFirst(uint16_t first, uint16_t second) const {
  // The key uses the same packing as the configuration's kerning keys. The first character is
  // looked up with 0xFFFF as the code before it.
  const int32_t key = static_cast<int32_t>((static_cast<uint32_t>(first) << 16) | (second & 0xFFFFu));
  return configuration_->kerningAmountForKey(key);
}

void CCLabelBMFont::createFontChars() {
  if (string_.empty()) return;

  const auto lineHeight = static_cast<int64_t>(configuration_->commonHeight());
  uint64_t lines = 1;
  // The last character is skipped, so a trailing newline adds no line: "a\nb" has 2 lines and
  // "a\n" has 1.
  for (size_t i = 0; i + 1 < string_.size(); ++i) {
    if (string_[i] == u'\n') ++lines;
  }
  const uint64_t totalHeight = static_cast<uint64_t>(lineHeight) * lines;
  // Lines are laid out from the top down. With lineHeight 32 and 3 lines, totalHeight is 96 and
  // the lines start at y = 64, 32 and 0.
  int64_t penY = static_cast<int64_t>(totalHeight) - lineHeight;
  int64_t penX = 0;
  int64_t longestLine = 0;
  char16_t prev = 0xFFFF;

  for (size_t i = 0; i < string_.size(); ++i) {
    const char16_t c = string_[i];
    if (c == u'\n') {
      penX = 0;
      penY -= lineHeight;
      continue;
    }
    // prev advances only on drawn characters, so a line break or a missing glyph leaves the
    // previous character as the first of the kerning pair.
    const int32_t kerning = kerningAmountForFirst(prev, c);
    const _BMFontDef* def = configuration_->definitionForCharacter(c);
    if (!def) continue;

    const CGRect rect = def->rect;
    const auto tag = static_cast<int64_t>(i);
    // A sprite from an earlier layout is reused by its tag and shown again, since setString hid
    // every child.
    auto* fontChar = static_cast<CCSprite*>(getChildByTag(tag));
    if (!fontChar) {
      fontChar = os::create<CCSprite>([&](CCSprite* s) { return s->initWithBatchNodeRectInPixels(this, rect); });
      addChild(fontChar, 0, tag);
    } else {
      fontChar->setTextureRectInPixels(rect, false, rect.size);
      fontChar->setVisible(true);
      fontChar->setOpacity(255);
    }

    const float yOffset = static_cast<float>(lineHeight - def->yOffset);
    // Sprites are positioned by their centres. With penX 10, xOffset 1, width 8 and kerning -1, x
    // is 10+1+4-1 = 14. With penY 64, lineHeight 32, yOffset 5 and height 20, y is 64+27-10 = 81.
    const float x = (static_cast<float>(penX) + static_cast<float>(def->xOffset)) +
                    static_cast<float>(rect.size.width) * 0.5f + static_cast<float>(kerning);
    const float y = (static_cast<float>(penY) + yOffset) - static_cast<float>(rect.size.height) * 0.5f;
    fontChar->setPositionInPixels(CGPointMake(x, y));

    penX += kerning + def->xAdvance;

    fontChar->setOpacityModifyRGB(opacityModifyRGB_);
    fontChar->setColor(color_);
    if (opacity_ != 255) fontChar->setOpacity(opacity_);

    longestLine = std::max(longestLine, penX);
    // The width is the longest pen advance on any line, and the height covers all lines.
    setContentSizeInPixels(CGSizeMake(static_cast<double>(longestLine), static_cast<double>(totalHeight)));
    prev = c;
  }
}

void CCLabelBMFont::setString(const std::string& string) { setString(string, false); }

void CCLabelBMFont::setString(const std::string& string, bool fromUpdate) {
  if (fromUpdate) {
    // An update writes only string_, and a caller writes only initialString_. In the second case
    // string_ is refreshed by the updateLabel call below.
    string_ = toUTF16(string);
  } else {
    initialString_ = toUTF16(string);
  }
  if (children_) {
    // Everything is hidden first, so sprites for indexes beyond the new text stay hidden.
    for (os::Object* child : *children_) static_cast<CCNode*>(child)->setVisible(false);
  }
  createFontChars();
  if (!fromUpdate) updateLabel();
}

std::string CCLabelBMFont::string() const { return toUTF8(string_); }

std::string CCLabelBMFont::initialString() const { return toUTF8(initialString_); }

void CCLabelBMFont::setCString(const char* string) { setString(std::string(string ? string : "")); }

void CCLabelBMFont::updateLabel() {
  // The initial text is laid out unwrapped first, so the sprite positions used below come from the
  // original text.
  setString(toUTF8(initialString_), true);

  if (width_ > 0 && children_) {
    // Each character's sprite carries its index in the text as its tag; line breaks and characters the font
    // lacks have none (or a hidden one left from a longer text), keep their place in the text and take no space.
    std::u16string result;
    std::u16string lastWord;
    // These are pixel left edges of the current line and word; -1 means not yet known.
    float startOfLine = -1;
    float startOfWord = -1;
    const size_t length = string_.size();
    for (size_t i = 0; i < length; ++i) {
      const char16_t c = string_[i];
      if (isLineBreak(c)) {
        result += trimmed(lastWord);
        result += c;
        lastWord.clear();
        startOfWord = startOfLine = -1;
        continue;
      }
      auto* sprite = static_cast<CCSprite*>(getChildByTag(static_cast<int64_t>(i)));
      // A hidden sprite is a leftover from a longer text and is treated as no glyph.
      if (sprite && !sprite->visible()) sprite = nullptr;
      if (sprite) {
        const auto left = static_cast<float>(sprite->position().x - sprite->contentSize().width / 2);
        if (startOfWord == -1) startOfWord = left;
        if (startOfLine == -1) startOfLine = startOfWord;
      }
      if (isBlank(c)) {
        // A blank ends the word: the word and the blank go into the result.
        result += lastWord;
        result += c;
        lastWord.clear();
        startOfWord = -1;
        continue;
      }
      lastWord += c;
      if (!sprite) continue;
      const auto right = static_cast<float>(sprite->position().x + sprite->contentSize().width / 2);
      // One break, in front of the word that crosses the width, when something stands before it on its line;
      // a word wider than the label is not split.
      if (right - startOfLine > width_ && startOfWord > startOfLine) {
        result = trimmed(result);
        result += u'\n';
        startOfLine = startOfWord;
      }
    }
    result += lastWord;
    // The wrapped text goes only into string_, so a new width wraps the original text again.
    setString(toUTF8(result), true);
  }

  if (alignment_ != kCCLabelBMFontAlignmentLeft) {
    size_t count = 0;
    size_t lineNumber = 0;
    size_t start = 0;
    for (;;) {
      size_t newline = string_.find(u'\n', start);
      const size_t n = (newline == std::u16string::npos ? string_.size() : newline) - start;

      // The first tag of a line is the characters of earlier lines plus one for each earlier
      // newline. In "ab\ncd" the second line starts at tag 3.
      const auto first = static_cast<int64_t>(count + lineNumber);
      const auto last = first + static_cast<int64_t>(n) - 1;
      // The line ends at its last glyph that exists: characters the font lacks have none.
      CCNode* lastChar = nullptr;
      for (int64_t k = last; k >= first && !lastChar; --k) {
        lastChar = getChildByTag(k);
        if (lastChar && !lastChar->visible()) lastChar = nullptr;
      }
      if (lastChar) {
        // The line's width is the right edge of its last visible glyph.
        const auto lineWidth = static_cast<int64_t>(lastChar->position().x + lastChar->contentSize().width / 2);
        double shift = 0;
        if (alignment_ == kCCLabelBMFontAlignmentRight) {
          // With content width 100 and line width 60, right alignment shifts by 40 and centring by
          // 50 - 30 = 20. The halving of lineWidth is integer division.
          shift = contentSize_.width - static_cast<double>(lineWidth);
        } else if (alignment_ == kCCLabelBMFontAlignmentCenter) {
          shift = contentSize_.width / 2 - static_cast<double>(lineWidth / 2);
        }
        // Empty lines and lines with no shift are skipped.
        if (static_cast<float>(shift) != 0 && n > 0) {
          for (size_t k = 0; k < n; ++k) {
            CCNode* character = getChildByTag(static_cast<int64_t>(count + lineNumber + k));
            if (character) character->setPosition(CGPointMake(character->position().x + shift, character->position().y));
          }
        }
      }
      count += n;
      ++lineNumber;
      if (newline == std::u16string::npos) break;
      start = newline + 1;
    }
  }
}

void CCLabelBMFont::setColor(ccColor3B color) {
  color_ = color;
  if (!children_) return;
  // Hidden sprites are recoloured too, so they match when they are reused.
  for (os::Object* child : *children_) static_cast<CCSprite*>(child)->setColor(color);
}

void CCLabelBMFont::setOpacity(uint8_t opacity) {
  opacity_ = opacity;
  if (!children_) return;
  for (os::Object* child : *children_) static_cast<CCSprite*>(child)->setOpacity(opacity);
}

void CCLabelBMFont::setOpacityModifyRGB(bool modify) {
  opacityModifyRGB_ = modify;
  if (!children_) return;
  for (os::Object* child : *children_) static_cast<CCSprite*>(child)->setOpacityModifyRGB(modify);
}

void CCLabelBMFont::setAnchorPoint(CGPoint point) {
  // An unchanged anchor skips the relayout.
  if (CGPointEqualToPoint(point, anchorPoint_)) return;
  CCNode::setAnchorPoint(point);
  createFontChars();
}

void CCLabelBMFont::setWidth(float width) {
  width_ = width;
  // Changing the width wraps the initial text again from scratch.
  updateLabel();
}

void CCLabelBMFont::setAlignment(int64_t alignment) {
  alignment_ = alignment;
  updateLabel();
}
