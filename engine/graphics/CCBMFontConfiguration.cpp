/*
 * Parses a BMFont text description into a glyph table, a kerning table, a line height and a page
 * image path, and shares parsed results through a cache. A request goes through
 * CCBMFontConfigurationCached, then configurationWithFNTFile, then initWithFNTfile and then
 * parseConfigFile. parseConfigFile splits the file into lines and sends each one by its prefix to
 * a parse method. Any method that answers false refuses the whole file, and a refused file is
 * never cached.
 */
#include "engine/graphics/CCBMFontConfiguration.h"

#include <map>
#include <vector>

#include "engine/CCConfiguration.h"
#include "engine/ccMacros.h"
#include "engine/support/CCFileUtils.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/foundation/Value.h"

namespace {

// The values of a line by position: piece k is the text after the k-th "=" (piece 0 is the key of the line).
std::vector<std::string> pieces(const std::string& line) {
  // The line is split at every "=". For example, "char id=65 x=3" gives "char id", "65 x" and "3".
  // A line with no "=" gives one piece, and "==" gives an empty piece.
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t eq = line.find('=', start);
    out.push_back(line.substr(start, eq == std::string::npos ? std::string::npos : eq - start));
    if (eq == std::string::npos) break;
    start = eq + 1;
  }
  return out;
}

bool hasValues(const std::vector<std::string>& values, size_t count, const std::string& line) {
  // count is the highest index the caller reads, so size > count proves values[count] exists. A
  // character line needs 9 pieces.
  if (values.size() > count) return true;
  CCLOG("LabelBMFont: missing values in line: %s", line.c_str());
  return false;
}

// Every code fits in 16 bits, which the kerning key packing and the UTF-16 lookups rely on.
bool isCharacterCode(int64_t code) { return code >= 0 && code <= 0xFFFF; }

// rfind starting at 0 can only match at position 0, so this is a prefix test.
bool beginsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// Whether a page name stays inside the font's folder: relative, and no component is "..".
bool staysInside(const std::string& name) {
  if (os::isAbsolutePath(name)) return false;
  size_t start = 0;
  // The "<=" also checks the empty component after a trailing slash. "a/../b" splits into "a",
  // ".." and "b" and is refused, while "a/b/" splits into "a", "b" and "".
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string component = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (component == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// Keyed by the file name exactly as given; the order of insertion is not observable.
std::map<std::string, os::Ref<CCBMFontConfiguration>>& configurations() {
  // The map is allocated once and never deleted, so no destructor runs for it at exit.
  static auto* cache = new std::map<std::string, os::Ref<CCBMFontConfiguration>>();
  return *cache;
}

}  // namespace

CCBMFontConfiguration* CCBMFontConfigurationCached(const std::string& fntFile) {
  auto& cache = configurations();
  auto found = cache.find(fntFile);
  // A hit returns the shared object without reading the file again.
  if (found != cache.end()) return found->second;
  CCBMFontConfiguration* configuration = CCBMFontConfiguration::configurationWithFNTFile(fntFile);
  // Only accepted files are stored, so a refused file is read and logged again on each request.
  if (configuration) cache.emplace(fntFile, configuration);
  return configuration;
}

void CCBMFontConfigurationPurgeCache() { configurations().clear(); }

CCBMFontConfiguration* CCBMFontConfiguration::configurationWithFNTFile(const std::string& FNTfile) {
  return os::create<CCBMFontConfiguration>([&](CCBMFontConfiguration* c) { return c->initWithFNTfile(FNTfile); });
}

bool CCBMFontConfiguration::initWithFNTfile(const std::string& FNTfile) {
  // Both tables are emptied so that initialising again does not merge in an earlier parse.
  kerningDictionary_.clear();
  BMFontHash_.clear();
  return parseConfigFile(FNTfile);
}

std::string CCBMFontConfiguration::description() const {
  return os::format("<%s = %08X | Kernings:%d | Image = %s>", ccClassName(this).c_str(), ccAddress(this),
                    static_cast<int>(kerningDictionary_.size()), atlasName_.c_str());
}

bool CCBMFontConfiguration::parseConfigFile(const std::string& controlFile) {
  std::string fullpath = CCFileUtils::fullPathFromRelativePath(controlFile);
  std::string contents;
  if (!os::readFile(fullpath, contents)) {
    CCLOG("mirabel: Error parsing FNTfile: %s", fullpath.c_str());
    return false;
  }

  bool sawPage = false;
  size_t start = 0;
  // A line runs up to each "\n". The last line counts even without a newline, because start jumps
  // to the end.
  while (start < contents.size()) {
    size_t newline = contents.find('\n', start);
    std::string line =
        contents.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
    start = newline == std::string::npos ? contents.size() : newline + 1;

    bool ok = true;
    if (beginsWith(line, "info face")) {
      // The padding is not read.
    } else if (beginsWith(line, "common lineHeight")) {
      ok = parseCommonArguments(line);
    } else if (beginsWith(line, "page id")) {
      ok = parseImageFileName(line, controlFile);
      sawPage = true;
    } else if (beginsWith(line, "chars c")) {
      // The count of characters.
    } else if (beginsWith(line, "char")) {
      // The "chars c" test above must stay ahead of this branch, because "char" is also a prefix
      // of the "chars count" line.
      _BMFontDef definition;
      ok = parseCharacterDefinition(line, &definition);
      if (ok) BMFontHash_[definition.charID] = definition;
    } else if (beginsWith(line, "kernings count")) {
      // The kerning count is read but has no effect.
      parseKerningCapacity(line);
    } else if (beginsWith(line, "kerning first")) {
      ok = parseKerningEntry(line);
    }
    if (!ok) {
      CCLOG("LabelBMFont: refused FNT file %s", controlFile.c_str());
      return false;
    }
  }
  // A file with no page line is refused, so every accepted configuration has atlasName_ set.
  if (!sawPage) {
    CCLOG("LabelBMFont: no page in FNT file %s", controlFile.c_str());
    return false;
  }
  return true;
}

bool CCBMFontConfiguration::parseImageFileName(const std::string& line, const std::string& fntFile) {
  std::vector<std::string> values = pieces(line);
  if (!hasValues(values, 2, line)) return false;

  // Piece 1 starts with the page id, for example "0 file".
  if (os::intValueOfText(values[1]) != 0) {
    CCLOG("XXX: LabelBMFont only supports 1 page");
    return false;
  }
  const std::string& file = values[2];
  size_t open = file.find('"');
  size_t close = open == std::string::npos ? std::string::npos : file.find('"', open + 1);
  // The name needs an opening quote, a closing quote and at least one character between them. The
  // text "" has its closing quote at open + 1 and is refused.
  if (close == std::string::npos || close == open + 1) {
    CCLOG("LabelBMFont file could not be found");
    return false;
  }
  std::string name = file.substr(open + 1, close - open - 1);
  if (!staysInside(name)) {
    CCLOG("LabelBMFont: page outside the font's folder: %s", name.c_str());
    return false;
  }
  // The page is resolved beside the FNT file: "fonts/a.fnt" with "a.png" gives "fonts/a.png".
  atlasName_ = os::appendingPathComponent(os::deletingLastPathComponent(fntFile), name);
  return true;
}

void CCBMFontConfiguration::parseInfoArguments(const std::string& line) {
  std::vector<std::string> values = pieces(line);
  // Without an eleventh piece the padding is left as it was.
  if (values.size() <= 10) return;
  std::vector<std::string> parts;
  size_t start = 0;
  const std::string& padding = values[10];
  for (;;) {
    size_t comma = padding.find(',', start);
    parts.push_back(padding.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Fewer than four comma-separated parts also leave padding_ unchanged.
  if (parts.size() < 4) return;
  padding_.top = os::intValueOfText(parts[0]);
  padding_.right = os::intValueOfText(parts[1]);
  padding_.bottom = os::intValueOfText(parts[2]);
  padding_.left = os::intValueOfText(parts[3]);
}

bool CCBMFontConfiguration::parseCommonArguments(const std::string& line) {
  std::vector<std::string> values = pieces(line);
  if (!hasValues(values, 5, line)) return false;

  // Piece 1 is the value after "lineHeight=".
  commonHeight_ = static_cast<uint64_t>(static_cast<int64_t>(os::intValueOfText(values[1])));
  int32_t maxTextureSize = CCConfiguration::sharedConfiguration()->maxTextureSize();
  // Pieces 3, 4 and 5 hold the values after "scaleW=", "scaleH=" and "pages=", following the rule
  // that the k-th "=" opens the k-th value.
  if (os::intValueOfText(values[3]) > maxTextureSize || os::intValueOfText(values[4]) > maxTextureSize) {
    CCLOG("CCLabelBMFont: page can't be larger than supported");
    return false;
  }
  if (os::intValueOfText(values[5]) != 1) {
    CCLOG("CCBitfontAtlas: only supports 1 page");
    return false;
  }
  return true;
}

bool CCBMFontConfiguration::parseCharacterDefinition(const std::string& line, _BMFontDef* characterDefinition) {
  std::vector<std::string> values = pieces(line);
  if (!hasValues(values, 8, line)) return false;

  // The value is read as a 64-bit integer, so a huge id is caught by the range test before it is
  // narrowed. Pieces 1 to 8 are id, x, y, width, height, xoffset, yoffset and xadvance.
  int64_t id = os::integerValueOfText(values[1]);
  if (!isCharacterCode(id)) {
    CCLOG("LabelBMFont: character id out of range: %s", line.c_str());
    return false;
  }
  characterDefinition->charID = static_cast<uint32_t>(id);
  characterDefinition->rect.origin.x = os::intValueOfText(values[2]);
  characterDefinition->rect.origin.y = os::intValueOfText(values[3]);
  characterDefinition->rect.size.width = os::intValueOfText(values[4]);
  characterDefinition->rect.size.height = os::intValueOfText(values[5]);
  characterDefinition->xOffset = os::intValueOfText(values[6]);
  characterDefinition->yOffset = os::intValueOfText(values[7]);
  characterDefinition->xAdvance = os::intValueOfText(values[8]);
  return true;
}

bool CCBMFontConfiguration::parseKerningEntry(const std::string& line) {
  std::vector<std::string> values = pieces(line);
  if (!hasValues(values, 3, line)) return false;

  int64_t first = os::integerValueOfText(values[1]);
  int64_t second = os::integerValueOfText(values[2]);
  if (!isCharacterCode(first) || !isCharacterCode(second)) {
    CCLOG("LabelBMFont: kerning pair out of range: %s", line.c_str());
    return false;
  }
  // The first code goes in the high 16 bits and the second in the low 16 bits. First 65 and second
  // 86 give 65*65536+86 = 4259926. A first code of 0x8000 or more makes the key negative.
  // CCLabelBMFont::kerningAmountForFirst packs keys the same way, so lookups match.
  int32_t key = static_cast<int32_t>((static_cast<uint32_t>(first) << 16) | (static_cast<uint32_t>(second) & 0xFFFF));
  kerningDictionary_[key] = os::intValueOfText(values[3]);
  return true;
}

const _BMFontDef* CCBMFontConfiguration::definitionForCharacter(uint32_t charID) const {
  auto found = BMFontHash_.find(charID);
  // The pointer stays valid until the definitions are cleared or parsed again.
  return found == BMFontHash_.end() ? nullptr : &found->second;
}

int32_t CCBMFontConfiguration::kerningAmountForKey(int32_t key) const {
  auto found = kerningDictionary_.find(key);
  return found == kerningDictionary_.end() ? 0 : found->second;
}
