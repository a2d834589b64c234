/*
 * Makes label items whose label is a TTF text label, built from a class-wide default font name and
 * size that each new item copies at init. Later changes to the defaults reach only items made
 * afterwards. Per-item font changes go through recreateLabel, which builds a new label of the
 * current text and swaps it in with setLabel.
 */
#include "engine/graphics/CCMenuItemFont.h"

#include "engine/graphics/CCLabelTTF.h"
#include "os/foundation/Assert.h"

namespace {
uint64_t defaultFontSize = 32;
// Allocated once and never freed, so the name stays usable even during static destruction.
std::string& defaultFontName() {
  static auto* name = new std::string("Marker Felt");
  return *name;
}
}  // namespace

void CCMenuItemFont::setFontSize(uint64_t size) { defaultFontSize = size; }
uint64_t CCMenuItemFont::fontSize() { return defaultFontSize; }
void CCMenuItemFont::setFontName(const std::string& name) { defaultFontName() = name; }
std::string CCMenuItemFont::fontName() { return defaultFontName(); }

CCMenuItemFont* CCMenuItemFont::itemFromString(const std::string& value) {
  return itemFromString(value, nullptr, os::Selector());
}

CCMenuItemFont* CCMenuItemFont::itemFromString(const std::string& value, os::Object* target,
                                               os::Selector selector) {
  return os::create<CCMenuItemFont>([&](CCMenuItemFont* i) { return i->initFromString(value, target, selector); });
}

CCMenuItemFont* CCMenuItemFont::itemFromString(const std::string& value, Block block) {
  return os::create<CCMenuItemFont>([&](CCMenuItemFont* i) { return i->initFromString(value, std::move(block)); });
}

bool CCMenuItemFont::initFromString(const std::string& value, os::Object* target, os::Selector selector) {
  CCAssert(!value.empty(), "Value length must be greater than 0");
  // Copied here, so an item keeps its font when the class defaults change later.
  fontName_ = defaultFontName();
  fontSize_ = defaultFontSize;
  CCLabelTTF* label = CCLabelTTF::labelWithString(value, fontName_, static_cast<double>(fontSize_));
  return initWithLabel(label, target, selector);
}

bool CCMenuItemFont::initFromString(const std::string& value, Block block) {
  block_ = CCBlock::blockWithBlock(std::move(block));
  return initFromString(value, block_, blockSelector());
}

void CCMenuItemFont::recreateLabel() {
  // A label that does not adopt CCLabelProtocol yields empty text in the new label.
  auto* text = dynamic_cast<CCLabelProtocol*>(label_);
  CCLabelTTF* label =
      CCLabelTTF::labelWithString(text ? text->string() : "", fontName_, static_cast<double>(fontSize_));
  setLabel(label);
}

void CCMenuItemFont::setFontSizeObj(uint64_t size) {
  fontSize_ = size;
  recreateLabel();
}

void CCMenuItemFont::setFontNameObj(const std::string& name) {
  fontName_ = name;
  recreateLabel();
}
