#pragma once
// A parsed FNT bitmap-font description (BMFont text format): where each glyph lies in the page image, its offsets
// and advance, the line height, the page image's path and the kerning amounts between pairs of characters.
// Parsed descriptions are shared through a process-wide cache keyed by the file name as given.
//
// Lines are classified by how they begin and their values read by position (the k-th "=" opens the k-th value),
// so the keys must come in the usual order. A file that is broken is refused as a whole with a log line: it cannot
// be read, a line lacks values, a character or kerning code lies outside 0..65535, the common line asks for more
// than one page or a page larger than the device's textures, the page id is not 0, or the page file name is
// missing or leads outside the font's folder (an absolute name or one with "..").

#include <cstdint>
#include <string>
#include <unordered_map>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

// One character line.
struct _BMFontDef {
  uint32_t charID = 0;
  CGRect rect = CGRectZero;  // in the page image, pixels, origin at its top left
  int32_t xOffset = 0;
  int32_t yOffset = 0;
  int32_t xAdvance = 0;
};

struct _BMFontPadding {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class CCBMFontConfiguration : public os::Object {
 public:
  // An autoreleased configuration of the file, or null when the file is refused.
  static CCBMFontConfiguration* configurationWithFNTFile(const std::string& FNTfile);

  bool initWithFNTfile(const std::string& FNTfile);
  // "<CCBMFontConfiguration = %08X | Kernings:%d | Image = %s>"
  std::string description() const override;

  // Each answers false (after logging why) when the line or file is refused.
  bool parseConfigFile(const std::string& controlFile);
  bool parseImageFileName(const std::string& line, const std::string& fntFile);
  // The padding of an info line (piece 10, four comma-separated values: top, right, bottom, left). The file parse
  // does not use it.
  void parseInfoArguments(const std::string& line);
  bool parseCommonArguments(const std::string& line);
  bool parseCharacterDefinition(const std::string& line, _BMFontDef* characterDefinition);
  void parseKerningCapacity(const std::string& line) { (void)line; }
  bool parseKerningEntry(const std::string& line);
  void purgeKerningDictionary() { kerningDictionary_.clear(); }
  void purgeBMFontHash() { BMFontHash_.clear(); }

  // The definition of the character, or null.
  const _BMFontDef* definitionForCharacter(uint32_t charID) const;
  // The kerning amount of the pair (first << 16 | second & 0xFFFF), 0 when there is none.
  int32_t kerningAmountForKey(int32_t key) const;

  uint64_t commonHeight() const { return commonHeight_; }
  _BMFontPadding padding() const { return padding_; }
  const std::string& atlasName() const { return atlasName_; }
  size_t characterCount() const { return BMFontHash_.size(); }
  size_t kerningCount() const { return kerningDictionary_.size(); }

 private:
  // A code defined twice keeps the later definition; so does a kerning pair.
  std::unordered_map<uint32_t, _BMFontDef> BMFontHash_;
  uint64_t commonHeight_ = 0;
  _BMFontPadding padding_;
  std::string atlasName_;
  std::unordered_map<int32_t, int32_t> kerningDictionary_;
};

// The shared configuration of the file (parsed on first use and kept), or null when the file is refused.
CCBMFontConfiguration* CCBMFontConfigurationCached(const std::string& fntFile);
// Empties the cache; configurations still held elsewhere live on.
void CCBMFontConfigurationPurgeCache();
