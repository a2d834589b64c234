/*
 * Renders the label's text into a texture and shows it as the sprite's image. The initialisers
 * convert point sizes to pixels once. Each setString then draws a fresh texture from those stored
 * settings: fitted to the text when the box is (0, 0), laid out in the box otherwise.
 * createStrokeWithSize reuses the current texture to draw an outline into a render texture kept as
 * a child behind the label.
 */
#include "engine/graphics/CCLabelTTF.h"

#include <cmath>

#include "engine/graphics/CCRenderTexture.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Device.h"

CCLabelTTF* CCLabelTTF::labelWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                        int64_t lineBreakMode, const std::string& fontName, double fontSize) {
  return os::create<CCLabelTTF>([&](CCLabelTTF* l) {
    return l->initWithString(string, dimensions, alignment, lineBreakMode, fontName, fontSize);
  });
}

CCLabelTTF* CCLabelTTF::labelWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                        const std::string& fontName, double fontSize) {
  return os::create<CCLabelTTF>(
      [&](CCLabelTTF* l) { return l->initWithString(string, dimensions, alignment, fontName, fontSize); });
}

CCLabelTTF* CCLabelTTF::labelWithString(const std::string& string, const std::string& fontName, double fontSize) {
  return os::create<CCLabelTTF>([&](CCLabelTTF* l) { return l->initWithString(string, fontName, fontSize); });
}

bool CCLabelTTF::init() {
  CCAssert(false, "CCLabelTTF: Init not supported. Use initWithString");
  return false;
}

bool CCLabelTTF::initWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                int64_t lineBreakMode, const std::string& fontName, double fontSize) {
  // Sizes are scaled only here: at a scale factor of 2, a 100 x 40 box and a 12-point font are
  // kept as 200 x 80 and 24 pixels.
  if (!CCSprite::init()) return false;
  const double scale = CC_CONTENT_SCALE_FACTOR();
  dimensions_ = CGSizeMake(dimensions.width * scale, dimensions.height * scale);
  alignment_ = alignment;
  fontName_ = fontName;
  fontSize_ = fontSize * scale;
  lineBreakMode_ = lineBreakMode;
  setString(string);
  return true;
}

bool CCLabelTTF::initWithString(const std::string& string, CGSize dimensions, int64_t alignment,
                                const std::string& fontName, double fontSize) {
  return initWithString(string, dimensions, alignment, 0, fontName, fontSize);
}

bool CCLabelTTF::initWithString(const std::string& string, const std::string& fontName, double fontSize) {
  if (!CCSprite::init()) return false;
  // A zero box makes setString fit the texture to the text; alignment and line-break mode keep
  // their defaults.
  dimensions_ = CGSizeZero;
  fontName_ = fontName;
  fontSize_ = fontSize * CC_CONTENT_SCALE_FACTOR();
  setString(string);
  return true;
}

void CCLabelTTF::setString(const std::string& string) {
  string_ = string;

  // An empty line of text is nothing to draw: no texture and no size, and nothing worth a log line.
  const bool sized = dimensions_.width != 0 || dimensions_.height != 0;
  if (string.empty() && !sized) {
    setTexture(nullptr);
    setTextureRect(CGRectZero);
    return;
  }

  auto size = static_cast<float>(fontSize_);
  CCTexture2D* texture = os::createOwned<CCTexture2D>([&](CCTexture2D* t) {
    // Only an exact (0, 0) box fits the text; any other box, even 100 x 0, goes to the boxed
    // renderer.
    if (dimensions_.width == 0 && dimensions_.height == 0) return t->initWithString(string, fontName_, size);
    return t->initWithString(string, dimensions_, alignment_, lineBreakMode_, fontName_, size);
  });

  if (texture) {
    // A pad at scale 2 gets iPad Retina; a phone at scale 1 gets standard.
    const bool retina = CC_CONTENT_SCALE_FACTOR() == 2.0;
    if (os::currentDeviceProfile().isPad()) {
      texture->setResolutionType(retina ? kCCResolutioniPadRetina : kCCResolutioniPad);
    } else {
      texture->setResolutionType(retina ? kCCResolutioniPhoneRetina : kCCResolutionStandard);
    }
  }
  setTexture(texture);
  // Drops the reference createOwned handed back, once the texture has been given to the sprite.
  os::release(texture);

  CGRect rect = CGRectZero;
  // A failed render left texture_ null, so the rect stays 0 x 0.
  if (texture_) rect.size = texture_->contentSize();
  setTextureRect(rect);
}

std::string CCLabelTTF::description() const {
  return os::format("<%s = %08X | FontSize = %.1f>", ccClassName(this).c_str(), ccAddress(this), fontSize_);
}

void CCLabelTTF::createStrokeWithSize(double size, ccColor3B strokeColor) {
  // An earlier outline goes even when there is no texture to draw a new one from.
  if (CCNode* old = getChildByTag(kCCLabelStrokeTag)) removeChild(old, true);
  if (!texture_) return;

  const CGSize textSize = texture_->contentSize();
  // The target leaves a margin of the stroke size on every side: a 100 x 20 text with size 2 gets
  // 104 x 24.
  CCRenderTexture* rt = CCRenderTexture::renderTextureWithWidth(static_cast<int32_t>(textSize.width + size * 2),
                                                                static_cast<int32_t>(textSize.height + size * 2));
  if (!rt) return;

  const CGPoint originalPos = position_;
  const ccColor3B originalColor = color();
  const bool originalVisibility = visible_;
  // Scale 1, the stroke colour, visibility and additive blending hold only while the copies are
  // drawn; all are put back afterwards.
  const float originalScale = scale();
  setScale(1.0f);
  setColor(strokeColor);
  setVisible(true);
  const ccBlendFunc originalBlend = blendFunc_;
  setBlendFunc(ccBlendFunc{GL_SRC_ALPHA, GL_ONE});

  // The anchor's share of the text plus the margin puts the label's box at (size, size) inside the
  // target.
  const double bx = textSize.width * anchorPoint_.x + size;
  const double by = textSize.height * anchorPoint_.y + size;
  rt->begin();
  // Twelve 30-degree steps, converted to radians, place the copies on a circle of radius size.
  for (int i = 0; i < 360; i += 30) {
    const float a = static_cast<float>(i) * 0.017453292f;
    setPosition(CGPointMake(bx + std::sin(a) * size, by + std::cos(a) * size));
    visit();
  }
  rt->end();

  setPosition(originalPos);
  setColor(originalColor);
  setBlendFunc(originalBlend);
  setVisible(originalVisibility);

  // Centred on the label's content at z -1, so it draws behind the text.
  rt->setPosition(CGPointMake(contentSize_.width / 2, contentSize_.height / 2));
  addChild(rt, -1, kCCLabelStrokeTag);
  setScale(originalScale);
}
