/*
 * Maps image keys, with the resolution suffix removed, to textures under a recursive dictionary
 * lock, and loads each texture on its first request. addImage resolves the file and takes pixels a
 * worker decoded ahead or decodes them itself. It falls back to os::Image for what the pixel
 * decoder refuses, then caches the result. addImageAsync posts requests to a single loader queue.
 * The loader gets a GL context from the installed maker, loads through addImage, waits for the
 * upload to finish and calls back on the main queue.
 */
#include "engine/graphics/CCTextureCache.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "engine/ccMacros.h"
#include "engine/graphics/CCTexture2DConfiguration.h"
#include "engine/support/CCFileUtils.h"
#include "os/foundation/Assert.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/WorkQueue.h"
#include "os/media/Image.h"

namespace {

// Set by sharedTextureCache and cleared by purgeSharedTextureCache and the destructor; no lock
// guards it.
CCTextureCache* sharedInstance = nullptr;

std::mutex& makerMutex() {
  static std::mutex m;
  return m;
}
CCTextureCache::LoaderGLContextMaker& loaderGLContextMaker() {
  static CCTextureCache::LoaderGLContextMaker maker;
  return maker;
}

// Asynchronous loads share one thread: they would take turns on the loader's GL context anyway, and a burst of
// requests must not start a thread each.
os::WorkQueue& loaderQueue() {
  os::MainQueue::shared();  // made first, so that it outlives the loader at exit
  static os::WorkQueue queue("texture loader", 1);
  return queue;
}

std::string lowercase(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

// ---- Loader context

void CCTextureCache::setLoaderGLContextMaker(LoaderGLContextMaker maker) {
  std::lock_guard<std::mutex> lock(makerMutex());
  loaderGLContextMaker() = std::move(maker);
}

// ---- Shared instance

CCTextureCache* CCTextureCache::sharedTextureCache() {
  if (!sharedInstance) {
    CCTextureCache* cache = new CCTextureCache();
    // The pointer is set after construction, because the constructor asserts it is still null, and
    // before init runs.
    sharedInstance = cache;
    cache->init();
  }
  return sharedInstance;
}

void CCTextureCache::purgeSharedTextureCache() {
  CCTextureCache* cache = sharedInstance;
  // Cleared before release because pending asynchronous requests may keep the old cache alive, and
  // a new cache can then be made without tripping the constructor's assertion.
  sharedInstance = nullptr;
  if (cache) cache->release();
}

CCTextureCache::CCTextureCache() {
  CCAssert(sharedInstance == nullptr, "Attempted to allocate a second instance of a singleton.");
}

bool CCTextureCache::init() { return true; }

CCTextureCache::~CCTextureCache() {
  {
    std::lock_guard<std::recursive_mutex> lock(dictLock_);
    // The dictionary lock and the context lock are taken one after the other here, never nested.
    textures_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(contextLock_);
    auxGLcontext_.reset();
  }
  if (sharedInstance == this) sharedInstance = nullptr;
}

std::string CCTextureCache::description() const {
  // The lock is taken through a non-const pointer because the mutex member is not mutable.
  auto* self = const_cast<CCTextureCache*>(this);
  std::lock_guard<std::recursive_mutex> lock(self->dictLock_);
  std::string keys = "(";
  for (const auto& [key, texture] : textures_) {
    if (keys.size() > 1) keys += ", ";
    keys += key;
  }
  keys += ")";
  return os::format("<%s = %08X | num of textures =  %i | keys: %s>", ccClassName(this).c_str(), ccAddress(this),
                    static_cast<int>(textures_.size()), keys.c_str());
}

// ---- Asynchronous loading

void CCTextureCache::addImageWithAsyncObject(CCAsyncObject* async) {
  os::AutoreleasePool pool;
  // The context lock is held for the whole request, so only one request at a time makes, uses and
  // clears auxGLcontext_.
  std::lock_guard<std::mutex> contextLock(contextLock_);

  if (!auxGLcontext_) {
    // The maker is copied under its lock and called outside it, so a slow maker never holds up
    // setLoaderGLContextMaker.
    LoaderGLContextMaker maker;
    {
      std::lock_guard<std::mutex> lock(makerMutex());
      maker = loaderGLContextMaker();
    }
    // A maker that answers nullptr leaves auxGLcontext_ empty, and the next request asks again.
    if (maker) auxGLcontext_ = maker();
  }
  if (!auxGLcontext_ || !auxGLcontext_->makeCurrent()) {
    os::log("CCTextureCache: no GL context for the loader thread; '%s' is not loaded", async->data().c_str());
    return;
  }

  os::Ref<CCTexture2D> texture;
  {
    // Held from the lookup until the texture is safely retained here.
    std::lock_guard<std::recursive_mutex> lock(dictLock_);
    texture = addImage(async->data());
  }
  // The upload must be complete before the main context samples the texture.
  glFinish();

  os::Ref<os::Object> target = async->target();
  os::Selector selector = async->selector();
  // The block keeps the target and the texture alive until the main queue runs it; a texture that
  // failed to load arrives as nil.
  os::dispatchMain([target, selector, texture] { selector.invoke(target, texture.get()); });

  auxGLcontext_->clearCurrent();
}

void CCTextureCache::addImageAsync(const std::string& path, os::Object* target, const os::Selector& selector) {
  // The key has the same form addImage uses, so the cache check here matches its entries.
  const std::string key = CCFileUtils::removeSuffixFromFile(path);

  os::Ref<CCTexture2D> cached;
  {
    std::lock_guard<std::recursive_mutex> lock(dictLock_);
    auto found = textures_.find(key);
    if (found != textures_.end()) cached = found->second;
  }
  if (cached) {
    selector.invoke(target, cached.get());
    return;
  }

  // The device configuration is made here, on this thread, before the loader reads it.
  ccTextureDevice();

  CCAsyncObject* async = os::createOwned<CCAsyncObject>([](CCAsyncObject*) { return true; });
  async->setSelector(selector);
  async->setTarget(target);
  async->setData(key);
  // The request keeps the cache alive; its last hold is given up on the main thread, so that the cache (and its
  // textures' GL names) always go there.
  retain();
  // The lambda captures this as a raw pointer; the retain above keeps it valid until the main
  // queue runs the release.
  loaderQueue().post([this, async] {
    addImageWithAsyncObject(async);
    async->release();
    os::dispatchMain([this] { release(); });
  });
}

// ---- Synchronous loading

CCTexture2D* CCTextureCache::addImage(const std::string& path) {
  // The lock spans lookup, load and insert, so two threads asking for the same key produce one
  // texture.
  std::lock_guard<std::recursive_mutex> lock(dictLock_);
  const std::string key = CCFileUtils::removeSuffixFromFile(path);
  auto found = textures_.find(key);
  if (found != textures_.end()) return found->second;

  const std::string lower = lowercase(key);
  // The suffixes are compared on the lowercased key, so 'A.PVR.GZ' also goes to addPVRImage, which
  // takes the recursive lock again.
  if (lower.ends_with(".pvr") || lower.ends_with(".pvr.gz") || lower.ends_with(".pvr.ccz")) {
    return addPVRImage(key);
  }

  ccResolutionType resolution = 0;
  const std::string fullpath = CCFileUtils::fullPathFromRelativePath(key, &resolution);
  CCTexture2D* texture = nullptr;
  // JPEG files bypass both the prefetched pixels and the pixel decoder and always go through
  // os::Image below.
  const bool jpeg = lower.ends_with(".jpg") || lower.ends_with(".jpeg");
  CCTexture2DImagePixels pixels;
  os::ImageDecodeResult decoded = os::ImageDecodeResult::Refused;
  if (!jpeg && takePrefetched(key, fullpath, pixels)) {
    decoded = os::ImageDecodeResult::Decoded;
  } else if (!jpeg) {
    // Most images decode straight into the padded canvas that is uploaded.
    std::vector<uint8_t> bytes;
    if (!os::readFile(fullpath, bytes)) {
      os::log("Image: cannot read '%s'", fullpath.c_str());
      return nullptr;
    }
    // A negative maximum side is treated as 0.
    const uint64_t maxSide = static_cast<uint64_t>(std::max(ccTextureDevice().maxTextureSize, 0));
    decoded = CCTexture2D::pixelsForImageData(bytes.data(), bytes.size(), fullpath.c_str(), maxSide, pixels);
    // Failed ends the load with nothing cached; Refused falls through to os::Image.
    if (decoded == os::ImageDecodeResult::Failed) return nullptr;
  }
  if (decoded == os::ImageDecodeResult::Decoded) {
    texture =
        os::createOwned<CCTexture2D>([&](CCTexture2D* t) { return t->initWithImagePixels(pixels, resolution); });
  } else {
    os::AutoreleasePool pool;  // the decoded images go as soon as the texture holds their pixels
    os::Image* image = os::Image::imageWithContentsOfFile(fullpath);
    // The version is packed as major << 24, so 4u << 24 is 4.0.0: systems from major version 4 on
    // re-encode JPEG images.
    if (image && ccTextureDevice().OSVersion >= (4u << 24) && jpeg) {
      // JPEG images go through a PNG encoding first.
      std::vector<uint8_t> png = os::encodePNG(*image);
      image = png.empty() ? nullptr : os::Image::imageWithData(png);
    }
    if (!image) return nullptr;
    texture = os::createOwned<CCTexture2D>([&](CCTexture2D* t) { return t->initWithImage(image, resolution); });
  }
  if (!texture) {
    os::log("CCTextureCache: cannot make a texture of '%s'", path.c_str());
    return nullptr;
  }
  // The dictionary's Ref keeps the texture; the returned pointer is autoreleased.
  textures_[key] = texture;
  return os::autorelease(texture);
}

// ---- Decoding ahead

void CCTextureCache::Prefetch::run() {
  std::vector<uint8_t> bytes;
  CCTexture2DImagePixels made;
  // The default format is read before decoding and stored with the pixels, so takePrefetched can
  // reject pixels made under a format that has changed since.
  const CCTexture2DPixelFormat format = CCTexture2D::defaultAlphaPixelFormat();
  // The device's own limit is checked at upload; the decoder refuses what no device could take.
  const bool ok = os::readFile(fullpath, bytes) &&
                  CCTexture2D::pixelsForImageData(bytes.data(), bytes.size(), nullptr, UINT64_MAX, made) ==
                      os::ImageDecodeResult::Decoded;
  // run takes none of the cache's locks, so addImage can wait for it while holding the dictionary
  // lock.
  std::lock_guard<std::mutex> lock(mutex);
  decoded = ok;
  defaultFormat = format;
  pixels = std::move(made);
  finished = true;
  done.notify_all();
}

void CCTextureCache::prefetchImages(const std::vector<std::string>& paths, double contentScaleFactor) {
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    // The key and full path are resolved with the scale given rather than the current one, which
    // matches how addImage resolves them once that scale is set.
    const std::string key = CCFileUtils::removeSuffixFromFile(path, contentScaleFactor);
    const std::string lower = lowercase(key);
    // Any '.pvr' in the key skips it, which covers .pvr.gz and .pvr.ccz.
    if (lower.ends_with(".jpg") || lower.ends_with(".jpeg") || lower.find(".pvr") != std::string::npos) continue;
    {
      std::lock_guard<std::recursive_mutex> lock(dictLock_);
      if (textures_.count(key)) continue;
    }
    auto prefetch = std::make_shared<Prefetch>();
    prefetch->fullpath = CCFileUtils::fullPathFromRelativePath(key, &prefetch->resolution, contentScaleFactor);
    {
      std::lock_guard<std::mutex> lock(prefetchLock_);
      // A key that is already waiting keeps its first entry; the duplicate is never posted.
      if (!prefetched_.emplace(key, prefetch).second) continue;
    }
    os::WorkQueue::global().post([prefetch] {
      {
        std::lock_guard<std::mutex> lock(prefetch->mutex);
        // The claim flag makes exactly one of this worker and addImage run the decode.
        if (prefetch->claimed) return;
        prefetch->claimed = true;
      }
      prefetch->run();
    });
  }
}

bool CCTextureCache::takePrefetched(const std::string& key, const std::string& fullpath,
                                    CCTexture2DImagePixels& pixels) {
  std::shared_ptr<Prefetch> prefetch;
  {
    std::lock_guard<std::mutex> lock(prefetchLock_);
    auto found = prefetched_.find(key);
    if (found == prefetched_.end()) return false;
    // The entry leaves the map whatever follows, so each prefetch is offered to at most one
    // addImage.
    prefetch = std::move(found->second);
    prefetched_.erase(found);
  }
  if (prefetch->fullpath != fullpath) return false;  // resolved otherwise after all
  bool runHere = false;
  {
    std::lock_guard<std::mutex> lock(prefetch->mutex);
    // No worker has started, so the decode runs here instead of waiting for the queue.
    if (!prefetch->claimed) prefetch->claimed = runHere = true;
  }
  if (runHere) prefetch->run();
  std::unique_lock<std::mutex> lock(prefetch->mutex);
  // The wait holds the dictionary lock that addImage took.
  prefetch->done.wait(lock, [&] { return prefetch->finished; });
  // A failed decode is done again here, where its log line belongs.
  if (!prefetch->decoded || prefetch->defaultFormat != CCTexture2D::defaultAlphaPixelFormat()) return false;
  pixels = std::move(prefetch->pixels);
  return true;
}

CCTexture2D* CCTextureCache::addCGImage(os::Image* image, const std::string& key) {
  CCAssert(image != nullptr, "TextureCache: image MUST not be nill");
  std::lock_guard<std::recursive_mutex> lock(dictLock_);
  // With an empty key there is neither lookup nor insert.
  if (!key.empty()) {
    auto found = textures_.find(key);
    if (found != textures_.end()) return found->second;
  }
  CCTexture2D* texture = os::create<CCTexture2D>([&](CCTexture2D* t) { return t->initWithImage(image, 0); });
  if (!key.empty() && texture) textures_[key] = texture;
  return texture;
}

CCTexture2D* CCTextureCache::addPVRTCImage(const std::string& path, int32_t bpp, bool hasAlpha, int32_t width) {
  CCAssert(bpp == 2 || bpp == 4, "TextureCache: bpp must be either 2 or 4");
  std::lock_guard<std::recursive_mutex> lock(dictLock_);
  const std::string key = CCFileUtils::removeSuffixFromFile(path);
  auto found = textures_.find(key);
  if (found != textures_.end()) return found->second;

  std::vector<uint8_t> data;
  if (!os::readFile(CCFileUtils::fullPathFromRelativePath(key), data)) {
    os::log("CCTextureCache: cannot read '%s'", path.c_str());
    return nullptr;
  }
  // A square level of that side and depth needs this many bytes; a shorter file would be read past its end.
  const uint64_t needed = std::max<uint64_t>(static_cast<uint64_t>(width) * width * bpp / 8, 32);
  // Example: width 256 at 4 bpp needs 256 × 256 × 4 / 8 = 32,768 bytes, while width 4 at 2 bpp
  // gives 4 and the floor of 32 applies.
  if (width <= 0 || data.size() < needed) {
    os::log("CCTextureCache: '%s' is too short for a %dx%d PVRTC level", path.c_str(), width, width);
    return nullptr;
  }
  CCTexture2DPixelFormat format = bpp == 2 ? kCCTexture2DPixelFormat_PVRTC2 : kCCTexture2DPixelFormat_PVRTC4;
  CCTexture2D* texture = os::create<CCTexture2D>(
      [&](CCTexture2D* t) { return t->initWithPVRTCData(data.data(), 0, bpp, hasAlpha, width, format); });
  if (texture) {
    textures_[key] = texture;
  } else {
    os::log("CCTextureCache: cannot make a texture of '%s'", path.c_str());
  }
  return texture;
}

CCTexture2D* CCTextureCache::addPVRImage(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(dictLock_);
  const std::string key = CCFileUtils::removeSuffixFromFile(path);
  auto found = textures_.find(key);
  if (found != textures_.end()) return found->second;

  // The PVR loader is given the key, not the path as passed in.
  CCTexture2D* texture = os::create<CCTexture2D>([&](CCTexture2D* t) { return t->initWithPVRFile(key); });
  if (texture) textures_[key] = texture;
  return texture;
}

// ---- Removal and lookup

void CCTextureCache::removeAllTextures() {
  std::lock_guard<std::recursive_mutex> lock(dictLock_);
  textures_.clear();
  // The lock order is dictionary, then prefetch, the same order addImage follows through
  // takePrefetched.
  std::lock_guard<std::mutex> prefetchLock(prefetchLock_);
  prefetched_.clear();  // a worker still decoding keeps its entry alive until it finishes
}

void CCTextureCache::removeUnusedTextures() {
  std::lock_guard<std::recursive_mutex> lock(dictLock_);
  for (auto it = textures_.begin(); it != textures_.end();) {
    // A retain count of 1 means only the dictionary's Ref holds the texture; erase returns the
    // next entry, which keeps the walk valid.
    if (it->second->retainCount() == 1) {
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

void CCTextureCache::removeTexture(CCTexture2D* texture) {
  if (!texture) return;
  std::lock_guard<std::recursive_mutex> lock(dictLock_);
  // The walk goes on past a match because one texture may be stored under several keys.
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->second.get() == texture) {
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

void CCTextureCache::removeTextureForKey(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(dictLock_);
  textures_.erase(key);
}

CCTexture2D* CCTextureCache::textureForKey(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(dictLock_);
  auto found = textures_.find(key);
  // The pointer is not retained; it stays valid only while the entry or another holder keeps the
  // texture.
  return found == textures_.end() ? nullptr : found->second.get();
}

void CCTextureCache::dumpCachedTextureInfo() {
  std::lock_guard<std::recursive_mutex> lock(dictLock_);
  uint64_t totalBytes = 0;
  for (const auto& [key, texture] : textures_) {
    // Bits are divided by 8 before multiplying, so any format under 8 bits per pixel adds 0: a
    // 4-bit 512 × 512 texture counts nothing.
    totalBytes += static_cast<uint64_t>(texture->bitsPerPixelForFormat()) / 8 * texture->pixelsWide() *
                  texture->pixelsHigh();
  }
  (void)totalBytes;
}

size_t CCTextureCache::count() {
  std::lock_guard<std::recursive_mutex> lock(dictLock_);
  return textures_.size();
}
