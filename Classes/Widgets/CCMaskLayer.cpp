/*
 * Builds the spotlight mask. Holes collected between begin and end are cut out of the window
 * rectangle by split, which subtracts each hole from every current piece in turn and then merges
 * row neighbours; each remaining piece becomes a colour layer child. Sprite holes also get a
 * tinted copy of the sprite. Colour and opacity of new children are the mask colour scaled by the
 * protocol colour and opacity. The lists hold their rects and children by reference, so begin can
 * remove a previous build.
 */
#include "Classes/Widgets/CCMaskLayer.h"

#include <algorithm>

#include "Classes/Widgets/MenuArt.h"
#include "Classes/Widgets/SpriteManager.h"
#include "engine/CCDirector.h"
#include "engine/ccMacros.h"
#include "engine/graphics/CCSprite.h"

namespace {
// Sizes of the cut pieces are kept in single precision.
double single(double value) { return static_cast<double>(static_cast<float>(value)); }

// Strict comparisons: rectangles that only share an edge do not overlap, so a hole flush against a
// piece leaves it whole.
bool overlaps(const CCRect* a, const CCRect* b) {
  return a->MaxX() > b->MinX() && b->MaxX() > a->MinX() && a->MaxY() > b->MinY() && b->MaxY() > a->MinY();
}
}  // namespace

CCMaskLayer* CCMaskLayer::create(ccColor4B color) {
  return os::create<CCMaskLayer>([&](CCMaskLayer* mask) { return mask->initWithColour(color); });
}

bool CCMaskLayer::initWithColour(ccColor4B color) {
  if (!CCNode::init()) return false;
  _layerColor = color;
  _color = ccc3(255, 255, 255);
  _opacity = 255;
  _holeArray.reserve(10);
  output.reserve(10);
  _colorLayerArray.reserve(10);
  _spriteArray.reserve(10);
  return true;
}

CCMaskLayer* CCMaskLayer::addMaskLayer(CCNode* target, uint32_t tag, ccColor4B color,
                                       const std::string& maskSpriteFileName, CGPoint pos) {
  if (!target) return nullptr;
  // Any existing child with this tag goes first, so a second call replaces the mask instead of
  // stacking another.
  target->removeChildByTag(tag, true);
  CCMaskLayer* mask = create(color);
  target->addChild(mask, 5, tag);
  std::string name = maskSpriteFileName + (menu_art::isPad() ? "-ipad" : "") + ".png";
  CCSprite* sprite = SpriteManager::sharedSpriteManager()->getSpriteFromName(name);
  mask->begin();
  if (sprite) {
    sprite->setPosition(pos);
    mask->scratchOffSprite(sprite);
  }
  mask->end();
  return mask;
}

void CCMaskLayer::setOpacity(uint8_t opacity) {
  _opacity = opacity;
  if (!children_) return;
  for (os::Object* child : *children_) {
    // Only children that take the RGBA protocol get the value, and it is passed as given, not
    // scaled by the mask colour's alpha.
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(child)) rgba->setOpacity(opacity);
  }
}

void CCMaskLayer::setColor(ccColor3B color) {
  _color = color;
  if (!children_) return;
  for (os::Object* child : *children_) {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(child)) rgba->setColor(color);
  }
}

ccColor3B CCMaskLayer::getModifiedColor() const {
  // Each channel is scaled and truncated; example: colour 128 on a mask channel of 200 gives
  // 100.4, stored as 100.
  return ccc3(static_cast<uint8_t>(_color.r / 255.0 * _layerColor.r),
              static_cast<uint8_t>(_color.g / 255.0 * _layerColor.g),
              static_cast<uint8_t>(_color.b / 255.0 * _layerColor.b));
}

// Example: opacity 128 with a mask alpha of 150 gives 75.29, stored as 75.
uint8_t CCMaskLayer::getModifiedOpacity() const { return static_cast<uint8_t>(_opacity / 255.0 * _layerColor.a); }

void CCMaskLayer::begin() {
  clearColorLayerArray();
  clearSpriteArray();
  output.clear();
  _holeArray.clear();
}

void CCMaskLayer::scratchOffRect(CCRect* hole) {
  // A null hole is ignored; the list holds a reference to each hole it keeps.
  if (hole) _holeArray.emplace_back(hole);
}

void CCMaskLayer::scratchOff(CGRect hole) { scratchOffRect(CCRect::create(hole)); }

void CCMaskLayer::scratchOffSprite(CCSprite* sprite) {
  if (!sprite) return;
  CGSize size = sprite->contentSize();
  CGPoint at = sprite->position();
  // The hole uses the content size centred on the position, so the sprite's scale does not widen
  // it.
  scratchOff(CGRectMake(at.x - size.width / 2, at.y - size.height / 2, size.width, size.height));
  addSprite(sprite);
}

void CCMaskLayer::end() { scratchOffArray(_holeArray); }

void CCMaskLayer::scratchOffArray(const RectList& holes) {
  CGSize win = CCDirector::sharedDirector()->winSize();
  // The holes are cut from a window-sized rectangle at (0, 0).
  output = split(CGRectMake(0, 0, win.width, win.height), holes);
  for (const auto& piece : output) addColorLayerRect(piece.get());
}

void CCMaskLayer::addColorLayerRect(CCRect* piece) {
  ccColor3B c = getModifiedColor();
  CCLayerColor* layer = CCLayerColor::layerWithColor(ccc4(c.r, c.g, c.b, getModifiedOpacity()),
                                                     static_cast<float>(piece->Size().width),
                                                     static_cast<float>(piece->Size().height));
  layer->setPosition(piece->Origin());
  addChild(layer, 0);
  _colorLayerArray.emplace_back(layer);
}

CCSprite* CCMaskLayer::copySprite(CCSprite* sprite) {
  CCSprite* copy = CCSprite::spriteWithTexture(sprite->texture());
  if (!copy) return nullptr;
  // The texture rect is in points; example with scale 2: rect (10, 20, 30, 40) becomes (20, 40,
  // 60, 80) in pixels.
  double scale = CC_CONTENT_SCALE_FACTOR();
  CGRect rect = sprite->textureRect();
  CGRect pixels = CGRectMake(rect.origin.x * scale, rect.origin.y * scale, rect.size.width * scale,
                             rect.size.height * scale);
  copy->setTextureRectInPixels(pixels, sprite->textureRectRotated(), pixels.size);
  copy->setPosition(sprite->position());
  copy->setScaleX(sprite->scaleX());
  copy->setScaleY(sprite->scaleY());
  return copy;
}

void CCMaskLayer::addSprite(CCSprite* sprite) {
  CCSprite* copy = copySprite(sprite);
  if (!copy) return;
  addChild(copy, 0);
  copy->setColor(getModifiedColor());
  copy->setOpacity(getModifiedOpacity());
  _spriteArray.emplace_back(copy);
}

void CCMaskLayer::clearColorLayerArray() {
  // Each layer is removed with cleanup before the list drops its references.
  for (const auto& layer : _colorLayerArray) removeChild(layer.get(), true);
  _colorLayerArray.clear();
}

void CCMaskLayer::clearSpriteArray() {
  for (const auto& copy : _spriteArray) removeChild(copy.get(), true);
  _spriteArray.clear();
}

CCMaskLayer::RectList CCMaskLayer::split(CGRect whole, const RectList& holes) {
  RectList pieces;
  // Each pass subtracts the hole from the n pieces present at its start, appends the results after
  // them and then erases those first n.
  pieces.emplace_back(CCRect::create(whole));
  for (const auto& hole : holes) {
    size_t n = pieces.size();
    // subtract appends to this same list while pieces[i] is read; n stays fixed, so new pieces
    // wait for the next hole.
    for (size_t i = 0; i < n; ++i) subtract(pieces[i].get(), hole.get(), pieces);
    pieces.erase(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(n));
  }
  merge(pieces);
  return pieces;
}

void CCMaskLayer::subtract(CCRect* p, CCRect* h, RectList& out) {
  // `out` may be the list that holds p: keep it alive while appending.
  os::Ref<CCRect> piece(p);
  // A piece the hole misses is carried over as the same object.
  if (!overlaps(h, p)) {
    out.push_back(piece);
    return;
  }
  auto append = [&out](double x, double y, double w, double hgt) {
    out.emplace_back(CCRect::create(CGRectMake(x, y, single(w), single(hgt))));
  };
  double height = p->Size().height;
  // Left and right strips take the full height, top and bottom only the overlapped columns;
  // example: piece (0,0,100,100), hole (40,40,20,20) gives (0,0,40,100), (60,0,40,100),
  // (40,0,20,40), (40,60,20,40).
  if (h->MinX() - p->MinX() > 0) append(p->MinX(), p->MinY(), h->MinX() - p->MinX(), height);
  if (p->MaxX() - h->MaxX() > 0) append(h->MaxX(), p->MinY(), p->MaxX() - h->MaxX(), height);
  double x0 = std::max(h->MinX(), p->MinX());
  double x1 = std::min(h->MaxX(), p->MaxX());
  double w = single(x1 - x0);
  if (w < 0) return;
  if (h->MinY() - p->MinY() > 0) append(x0, p->MinY(), w, h->MinY() - p->MinY());
  if (p->MaxY() - h->MaxY() > 0) append(x0, h->MaxY(), w, p->MaxY() - h->MaxY());
}

void CCMaskLayer::merge(RectList& pieces) {
  if (pieces.size() < 2) return;
  std::stable_sort(pieces.begin(), pieces.end(), [](const os::Ref<CCRect>& a, const os::Ref<CCRect>& b) {
    // Bottom edge first, then left edge; the stable sort keeps the order of exact ties.
    if (a->MinY() != b->MinY()) return a->MinY() < b->MinY();
    return a->MinX() < b->MinX();
  });
  size_t i = 0;
  while (i + 1 < pieces.size()) {
    CCRect* a = pieces[i].get();
    CCRect* b = pieces[i + 1].get();
    // Only sorted neighbours that touch exactly and span the same rows join; example: (0,0,40,10)
    // and (40,0,60,10) become (0,0,100,10).
    if (a->MaxX() == b->MinX() && a->MinY() == b->MinY() && a->MaxY() == b->MaxY()) {
      a->setWidth(a->Size().width + b->Size().width);
      // i does not advance, so the widened piece can absorb the next one too.
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i + 1));
    } else {
      ++i;
    }
  }
}
