// Creates the framebuffer and its texture, and moves GL state into and out of it. initWithWidth
// allocates a zero-filled texture, attaches it to a new framebuffer and hands it to a child sprite
// flipped in y. begin() and end() must be paired: begin pushes the matrix and records the bound
// framebuffer in oldFBO_, which end restores. readPixels runs its own begin/end pair, and the
// image, data and file exporters each build on the one before.
#define GL_GLEXT_PROTOTYPES 1
#include "engine/graphics/CCRenderTexture.h"

#include <GLES/glext.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/CCDirector.h"
#include "engine/ccMacros.h"
#include "engine/ccTypes.h"
#include "engine/support/ccUtils.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/media/Image.h"

namespace {

// A plain name of a file in the documents folder: no folders, no way out of it.
bool isPlainFileName(const std::string& name) {
  // Example: "shot.jpg" passes, while "", "..", "a/b.png" and "a\b.png" are refused.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

CCRenderTexture* CCRenderTexture::renderTextureWithWidth(int32_t width, int32_t height,
                                                         CCTexture2DPixelFormat format) {
  return os::create<CCRenderTexture>([&](CCRenderTexture* r) { return r->initWithWidth(width, height, format); });
}

CCRenderTexture* CCRenderTexture::renderTextureWithWidth(int32_t width, int32_t height) {
  return renderTextureWithWidth(width, height, kCCTexture2DPixelFormat_RGBA8888);
}

bool CCRenderTexture::initWithWidth(int32_t width, int32_t height) {
  return initWithWidth(width, height, kCCTexture2DPixelFormat_RGBA8888);
}

bool CCRenderTexture::initWithWidth(int32_t width, int32_t height, CCTexture2DPixelFormat format) {
  if (!CCNode::init()) return false;
  CCAssert(format != kCCTexture2DPixelFormat_A8, "only RGB and RGBA formats are valid for a render texture");

  const double scale = CC_CONTENT_SCALE_FACTOR();
  // Points become pixels by the content scale. Example: 100×60 points at scale 2 give 200×120
  // pixels; a zero or negative result is logged and init fails.
  const int32_t pixelsWide = static_cast<int32_t>(width * scale);
  const int32_t pixelsHigh = static_cast<int32_t>(height * scale);
  if (pixelsWide <= 0 || pixelsHigh <= 0) {
    os::log("CCRenderTexture: no target of %dx%d pixels", pixelsWide, pixelsHigh);
    return false;
  }

  // The framebuffer bound now is the one rebound after setup and on failure.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &oldFBO_);

  const uint64_t powW = ccNextPowerOfTwo(static_cast<uint64_t>(pixelsWide));
  const uint64_t powH = ccNextPowerOfTwo(static_cast<uint64_t>(pixelsHigh));
  // Four zeroed bytes per pixel of the rounded-up size, so the texture starts transparent black;
  // the buffer is freed as soon as the texture has taken its data.
  void* data = std::calloc(powW * powH, 4);
  if (!data) return false;
  pixelFormat_ = static_cast<uint32_t>(format);
  CCTexture2D* texture = os::createOwned<CCTexture2D>([&](CCTexture2D* t) {
    return t->initWithData(data, format, powW, powH, CGSizeMake(pixelsWide, pixelsHigh));
  });
  std::free(data);
  if (!texture) return false;
  texture_ = texture;

  glGenFramebuffersOES(1, &fbo_);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo_);
  glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, texture_->name(), 0);
  GLenum status = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
  // When the attachment is incomplete, the old framebuffer is rebound and the texture dropped
  // before the assertion fires.
  if (status != GL_FRAMEBUFFER_COMPLETE_OES) {
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(oldFBO_));
    texture->release();
    texture_ = nullptr;
    os::assertionFailed("Could not attach texture to framebuffer", __FILE__, __LINE__);
  }
  texture_->setAliasTexParameters();

  sprite_ = CCSprite::spriteWithTexture(texture_);
  texture->release();  // the sprite holds it now
  // GL fills the texture bottom row first, so the sprite is mirrored in y to show it upright.
  sprite_->setScaleY(-1);
  addChild(sprite_);
  // One, one minus source alpha suits the premultiplied colours that drawing leaves in the target.
  sprite_->setBlendFunc(ccBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});

  glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(oldFBO_));
  return true;
}

CCRenderTexture::~CCRenderTexture() {
  // A framebuffer is deleted only if one was generated.
  if (fbo_) glDeleteFramebuffersOES(1, &fbo_);
}

// ---- Drawing into the texture

void CCRenderTexture::begin() {
  glPushMatrix();

  const CGSize texSize = texture_->contentSizeInPixels();
  const CGSize size = CCDirector::sharedDirector()->displaySizeInPixels();
  const double widthRatio = size.width / texSize.width;
  const double heightRatio = size.height / texSize.height;
  // Multiplies the pushed matrix by a scale of the display-to-texture ratio. Example: display 960
  // pixels wide and texture 480 gives ratio 2, so x spans -0.5..0.5, and screen coordinates land
  // on texture pixels inside the smaller viewport.
  glOrthof(static_cast<float>(-1.0 / widthRatio), static_cast<float>(1.0 / widthRatio),
           static_cast<float>(-1.0 / heightRatio), static_cast<float>(1.0 / heightRatio), -1, 1);
  glViewport(0, 0, static_cast<GLsizei>(texSize.width), static_cast<GLsizei>(texSize.height));

  // Whatever is bound now is what end() rebinds; a second begin() before end() overwrites it.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &oldFBO_);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, fbo_);

  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_TEXTURE_2D);
}

void CCRenderTexture::beginWithClear(float r, float g, float b, float a) {
  begin();
  GLfloat clearColor[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
  glClearColor(r, g, b, a);
  // The depth buffer is cleared along with the colour.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
}

void CCRenderTexture::end() {
  // What was drawn into the texture shows wherever its sprite is.
  CCNode::noteSceneChange();
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(oldFBO_));
  glPopMatrix();
  const CGSize size = CCDirector::sharedDirector()->displaySizeInPixels();
  // The viewport returns to the full display size, not to any viewport set before begin().
  glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
}

void CCRenderTexture::clear(float r, float g, float b, float a) {
  beginWithClear(r, g, b, a);
  end();
}

// ---- Reading back

bool CCRenderTexture::readPixels(os::Bytes& out) {
  CCAssert(pixelFormat_ == kCCTexture2DPixelFormat_RGBA8888, "only RGBA8888 can be saved as image");
  const CGSize size = texture_->contentSizeInPixels();
  const size_t w = static_cast<size_t>(size.width);
  const size_t h = static_cast<size_t>(size.height);
  const size_t row = w * 4;
  if (w == 0 || h == 0) return false;

  auto* buffer = static_cast<uint8_t*>(std::malloc(row * h));
  if (!buffer) return false;
  try {
    // resize may throw; the bad_alloc is caught and turned into false after the scratch buffer is
    // freed.
    out.resize(row * h);
  } catch (const std::bad_alloc&) {
    std::free(buffer);
    return false;
  }

  // glReadPixels reads from the bound framebuffer, so the read is wrapped in begin()/end().
  begin();
  // Alignment 1 keeps the rows exactly w * 4 bytes apart, matching the copy below.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, buffer);
  end();

  // GL rows start at the bottom.
  for (size_t i = 0; i < h; ++i) std::memcpy(out.data() + (h - 1 - i) * row, buffer + i * row, row);
  std::free(buffer);
  return true;
}

os::Image* CCRenderTexture::getUIImageFromBuffer() {
  os::Bytes pixels;
  if (!readPixels(pixels)) return nullptr;
  const CGSize size = texture_->contentSizeInPixels();
  // 8 bits per component, RGB with premultiplied alpha in the last byte, matching what readPixels
  // returns.
  os::ImageFormat format{8, os::ImageAlphaInfo::PremultipliedLast, os::ImageColorModel::RGB};
  return os::Image::imageWithPixels(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height),
                                    std::move(pixels), format);
}

os::Bytes CCRenderTexture::getUIImageAsDataFromBuffer(tCCImageFormat format) {
  if (format == kCCImageFormatRawData) {
    os::Bytes pixels;
    if (!readPixels(pixels)) return {};
    return pixels;
  }
  // The pool releases the intermediate image before the encoded bytes are returned.
  os::AutoreleasePool pool;
  os::Image* image = getUIImageFromBuffer();
  if (!image) return {};
  // Any format other than PNG, JPG included, is encoded as JPEG at quality 1.0.
  return format == kCCImageFormatPNG ? os::encodePNG(*image) : os::encodeJPEG(*image, 1.0);
}

bool CCRenderTexture::saveBuffer(const std::string& name) { return saveBuffer(name, kCCImageFormatJPG); }

bool CCRenderTexture::saveBuffer(const std::string& name, tCCImageFormat format) {
  if (!isPlainFileName(name)) {
    os::log("CCRenderTexture: '%s' is not a file name in the documents folder; nothing saved", name.c_str());
    return false;
  }
  os::Bytes data = getUIImageAsDataFromBuffer(format);
  // Empty data (nothing read, or a failed encode) writes no file.
  if (data.empty()) return false;
  return os::writeFileAtomically(os::documentsPath(name), data);
}
