#pragma once
// The process-wide store of image textures: each image file is loaded once, keyed by its path without the
// device's resolution suffix, and the same CCTexture2D is handed to everyone who names the file. PNG and JPEG
// files go through os::Image, PVR files through CCTexturePVR; images the caller holds can be added under a key.
//
// Asynchronous loads run on one loader thread with a GL context of its own that shares textures with the main
// context; the callback arrives on the main queue (os::MainQueue). Every access to the dictionary takes the
// dictionary lock, so the loader and the main thread may use the cache at the same time; the loader thread takes
// the context lock first, then the dictionary lock, never the reverse.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/graphics/CCTexture2D.h"
#include "os/foundation/Object.h"
#include "os/foundation/Selector.h"

class EAGLView;
namespace os {
class GLContext;
class Image;
}  // namespace os

// One asynchronous request: the callback (sent to the target with the texture, possibly nil) and the image key.
class CCAsyncObject : public os::Object {
 public:
  const os::Selector& selector() const { return selector_; }
  void setSelector(const os::Selector& selector) { selector_ = selector; }
  os::Object* target() const { return target_; }
  void setTarget(os::Object* target) { target_ = target; }
  const std::string& data() const { return data_; }
  void setData(const std::string& data) { data_ = data; }

 protected:
  os::Selector selector_;
  os::Ref<os::Object> target_;
  std::string data_;
};

class CCTextureCache : public os::Object {
 public:
  // The GL context the loader thread draws its uploads through: it shares textures with the main context.
  class LoaderGLContext {
   public:
    virtual ~LoaderGLContext() = default;
    virtual bool makeCurrent() = 0;
    virtual void clearCurrent() = 0;
  };
  // Makes the loader's context (called on the loader thread, once per cache); nullptr when it cannot.
  using LoaderGLContextMaker = std::function<std::unique_ptr<LoaderGLContext>()>;
  // Installed by whoever owns the main context (the GL view; tests). Without one, asynchronous loads log and
  // never call back.
  static void setLoaderGLContextMaker(LoaderGLContextMaker maker);
  // A maker of contexts of the view's window sharing textures with the view's context (the GL view installs it).
  static LoaderGLContextMaker contextSharingWithView(EAGLView* view);
  // A maker of small headless contexts sharing textures with `main`.
  static LoaderGLContextMaker headlessContextSharingWith(const os::GLContext* main);

  // The shared cache, made on first use.
  static CCTextureCache* sharedTextureCache();
  // Releases the shared cache; the next access makes a new one.
  static void purgeSharedTextureCache();

  // Asserts "Attempted to allocate a second instance of a singleton." while a shared cache exists.
  CCTextureCache();
  virtual bool init();
  std::string description() const override;

  // The loader thread's work for one request.
  void addImageWithAsyncObject(CCAsyncObject* async);
  // Loads the image on the loader thread and sends the selector to the target with the texture (nil when it
  // could not be loaded) on the main queue. An image already cached is sent at once, on the calling thread.
  void addImageAsync(const std::string& path, os::Object* target, const os::Selector& selector);
  // The texture of an image file, loaded on first request; nil (and a log line) when the file is missing or
  // cannot be decoded, and then nothing is cached.
  CCTexture2D* addImage(const std::string& path);
  // Decodes these image files on the global work queue ahead of their addImage, resolving each as it will
  // resolve under the content scale factor given (the one about to be set). addImage takes the decoded pixels
  // (waiting for them, or decoding them itself if no worker has started) when it resolves the same file under
  // the same default alpha pixel format; otherwise they are dropped and it loads the file as usual. Needs no GL
  // context; nothing is logged from the work queue. JPEG and PVR files are left alone.
  void prefetchImages(const std::vector<std::string>& paths, double contentScaleFactor);
  // A texture of an image the caller holds, cached under the key; an empty key caches nothing and makes a new
  // texture on every call. Asserts "TextureCache: image MUST not be nill" for a nil image.
  CCTexture2D* addCGImage(os::Image* image, const std::string& key);

  void removeAllTextures();
  // Removes every texture that only the cache holds.
  void removeUnusedTextures();
  // Removes every key under which the texture is stored; nil does nothing.
  void removeTexture(CCTexture2D* texture);
  void removeTextureForKey(const std::string& key);
  // Plain lookup: the key must already be in key form (no resolution suffix removed here).
  CCTexture2D* textureForKey(const std::string& key);

  // A raw PVRTC file of one square level. Asserts "TextureCache: bpp must be either 2 or 4".
  CCTexture2D* addPVRTCImage(const std::string& path, int32_t bpp, bool hasAlpha, int32_t width);
  // A PVR container file (plain, .gz, .ccz).
  CCTexture2D* addPVRImage(const std::string& path);

  // Walks the cached textures, asking each for its size; reports nothing.
  void dumpCachedTextureInfo();

  // The number of cached textures (diagnostics and tests).
  size_t count();

 protected:
  ~CCTextureCache() override;

  std::map<std::string, os::Ref<CCTexture2D>> textures_;
  std::recursive_mutex dictLock_;  // addImage holds it while it calls addPVRImage
  std::mutex contextLock_;
  std::unique_ptr<LoaderGLContext> auxGLcontext_;

  // One image decoded ahead: claimed by whichever of a worker and addImage comes first, the other waits.
  struct Prefetch {
    std::string fullpath;
    ccResolutionType resolution = 0;
    std::mutex mutex;
    std::condition_variable done;
    bool claimed = false;
    bool finished = false;
    bool decoded = false;
    CCTexture2DPixelFormat defaultFormat = kCCTexture2DPixelFormat_Default;
    CCTexture2DImagePixels pixels;
    void run();  // decodes, once claimed
  };
  // The pixels prefetched for the key if they are what addImage would make of the file; the entry goes.
  bool takePrefetched(const std::string& key, const std::string& fullpath, CCTexture2DImagePixels& pixels);
  std::mutex prefetchLock_;
  std::map<std::string, std::shared_ptr<Prefetch>> prefetched_;
};
