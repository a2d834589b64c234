#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/CCDirector.h"
#include "engine/CCScene.h"
#include "engine/graphics/CCSprite.h"
#include "engine/graphics/CCTexture2D.h"
#include "engine/graphics/CCTextureCache.h"
#include "os/foundation/Device.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/foundation/WorkQueue.h"
#include "os/media/Image.h"
#include "tests/engine/graphics/TextureTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using vardle::test::expectAssertion;
using Bytes = std::vector<uint8_t>;

// A bundle of small images in a temporary folder: "a.png" 2 x 2, "a-hd.png" 4 x 4, "b.png", "photo.jpg", a
// "bad.png" that is no image, and a PVR file spelled "A.PVR.CCZ".
class TextureCacheTest : public vardle::test::TextureGLTest {
 protected:
  void SetUp() override {
    TextureGLTest::SetUp();
    if (IsSkipped()) return;
    os::setBundleDirectory(bundle.str());
    writeImage("a.png", 2, 2);
    writeImage("a-hd.png", 4, 4);
    writeImage("b.png", 8, 4);
    os::Image* photo = os::Image::imageWithPixels(16, 8, Bytes(16 * 8 * 4, 90),
                                                  {8, os::ImageAlphaInfo::NoneSkipLast, os::ImageColorModel::RGB});
    ASSERT_TRUE(os::writeJPEG(*photo, 0.9, path("photo.jpg")));
    ASSERT_TRUE(os::writeFileAtomically(path("bad.png"), std::string_view("not an image")));
    ASSERT_TRUE(os::writeFileAtomically(path("A.PVR.CCZ"), pvrCCZ()));
  }
  void TearDown() override {
    TextureGLTest::TearDown();
    os::setBundleDirectory("");
    os::setCurrentDeviceProfile(os::kDefaultDeviceProfile);
  }

  std::string path(const std::string& name) const { return bundle.str() + "/" + name; }
  void writeImage(const std::string& name, int32_t width, int32_t height) {
    os::Image* image = os::Image::imageWithPixels(width, height, Bytes(width * height * 4, 200));
    ASSERT_TRUE(os::writePNG(*image, path(name)));
  }
  // A 2 x 2 RGBA8888 PVR file in a CCZ container.
  static Bytes pvrCCZ();

  CCTextureCache* cache() { return CCTextureCache::sharedTextureCache(); }

  vardle::test::TempDir bundle;
};

Bytes TextureCacheTest::pvrCCZ() {
  Bytes pvr(52 + 16, 0x40);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) pvr[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 52), put(4, 2), put(8, 2), put(12, 0), put(16, 0x12), put(20, 16), put(40, 0xFF), put(44, 0x21525650);
  uLongf length = compressBound(pvr.size());
  Bytes body(length);
  compress(body.data(), &length, pvr.data(), pvr.size());
  Bytes out = {'C', 'C', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(pvr.size())};
  out.resize(16 + length);
  std::memcpy(out.data() + 16, body.data(), length);
  return out;
}

// Records the callbacks it receives.
class Receiver : public os::Object {
 public:
  void loaded(CCTexture2D* texture) {
    calls++;
    received = texture;
    onMainThread = os::MainQueue::isMainThread();
  }
  int calls = 0;
  os::Ref<CCTexture2D> received;
  bool onMainThread = false;
};

// Pumps the main queue until the receiver has been called (bounded only against a hung run).
void pumpUntilCalled(Receiver* receiver) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(vardle::test::kHungRunSeconds);
  while (receiver->calls == 0 && std::chrono::steady_clock::now() < deadline) {
    os::MainQueue::shared().runPending();
    std::this_thread::yield();
  }
}

TEST_F(TextureCacheTest, OneTexturePerFileKeyedWithoutTheResolutionSuffix) {
  CCTexture2D* a = cache()->addImage("a.png");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(cache()->addImage("a.png"), a);
  EXPECT_EQ(cache()->textureForKey("a.png"), a);
  EXPECT_EQ(a->pixelsWide(), 2u);
  EXPECT_EQ(a->resolutionType(), kCCResolutionStandard);
  EXPECT_EQ(cache()->count(), 1u);

  // On a high-resolution phone the "-hd" file is loaded, under the plain name.
  cache()->removeAllTextures();
  ASSERT_TRUE(os::setCurrentDeviceProfile("iphone-retina"));
  setScale(2);
  CCTexture2D* hd = cache()->addImage("a.png");
  ASSERT_NE(hd, nullptr);
  EXPECT_EQ(hd->pixelsWide(), 4u);
  EXPECT_EQ(hd->resolutionType(), kCCResolutioniPhoneRetina);
  EXPECT_EQ(cache()->addImage("a-hd.png"), hd);
  EXPECT_EQ(cache()->textureForKey("a-hd.png"), nullptr);
  EXPECT_EQ(cache()->count(), 1u);
}

TEST_F(TextureCacheTest, MissingAndMalformedImagesGiveNilALogLineAndNoEntry) {
  for (const char* name : {"missing.png", "bad.png", "missing.pvr", "nothing.jpg"}) {
    SCOPED_TRACE(name);
    vardle::test::LogCapture log;
    EXPECT_EQ(cache()->addImage(name), nullptr);
    EXPECT_FALSE(log.lines().empty());
  }
  EXPECT_EQ(cache()->count(), 0u);
  // A later request tries again.
  writeImage("missing.png", 1, 1);
  EXPECT_NE(cache()->addImage("missing.png"), nullptr);
}

TEST_F(TextureCacheTest, PrefetchedImagesAreTakenOnlyWhereTheyResolveTheSame) {
  // Prefetched for the high-resolution phone before its scale is set, as the game does before its view exists.
  ASSERT_TRUE(os::setCurrentDeviceProfile("iphone-retina"));
  {
    vardle::test::LogCapture log;
    cache()->prefetchImages({"a.png", "b.png", "bad.png", "missing.png", "photo.jpg"}, 2);
    os::WorkQueue::global().waitUntilIdle();
    EXPECT_TRUE(log.lines().empty()) << "the work queue logs nothing";
  }
  // The files change after decoding: what addImage shows tells which pixels it took.
  writeImage("a-hd.png", 8, 8);
  writeImage("b.png", 16, 16);
  setScale(2);
  CCTexture2D* a = cache()->addImage("a-hd.png");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->pixelsWide(), 4u) << "the prefetched pixels";
  EXPECT_EQ(a->resolutionType(), kCCResolutioniPhoneRetina);
  EXPECT_TRUE(a->hasPremultipliedAlpha());
  // Under another default format the prefetched pixels are dropped and the file is read again.
  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGBA4444);
  CCTexture2D* b = cache()->addImage("b.png");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->pixelsWide(), 16u);
  EXPECT_EQ(b->pixelFormat(), kCCTexture2DPixelFormat_RGBA4444);
  CCTexture2D::setDefaultAlphaPixelFormat(kCCTexture2DPixelFormat_RGBA8888);
  // Failures are found again, and logged, where the image is asked for.
  for (const char* name : {"bad.png", "missing.png"}) {
    vardle::test::LogCapture log;
    EXPECT_EQ(cache()->addImage(name), nullptr) << name;
    EXPECT_FALSE(log.lines().empty()) << name;
  }

  // Prefetched for a scale that is not set: the other file is loaded, not the prefetched one.
  cache()->removeAllTextures();
  writeImage("a-hd.png", 4, 4);
  cache()->prefetchImages({"a.png"}, 1);
  CCTexture2D* again = cache()->addImage("a.png");  // may run before or after the worker: either way the same
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->pixelsWide(), 4u);
  os::WorkQueue::global().waitUntilIdle();
}

TEST_F(TextureCacheTest, FileTypesTakeTheirOwnPaths) {
  // The PVR test ignores case; the key keeps the caller's spelling.
  CCTexture2D* pvr = cache()->addImage("A.PVR.CCZ");
  ASSERT_NE(pvr, nullptr);
  EXPECT_EQ(pvr->pixelFormat(), kCCTexture2DPixelFormat_RGBA8888);
  EXPECT_EQ(cache()->textureForKey("A.PVR.CCZ"), pvr);
  EXPECT_EQ(cache()->addPVRImage("A.PVR.CCZ"), pvr);

  // JPEG: an opaque image, so nothing is premultiplied.
  CCTexture2D* photo = cache()->addImage("photo.jpg");
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->pixelsWide(), 16u);
  EXPECT_EQ(photo->pixelsHigh(), 8u);
  EXPECT_FALSE(photo->hasPremultipliedAlpha());

  // PNG with alpha: premultiplied.
  CCTexture2D* png = cache()->addImage("b.png");
  ASSERT_NE(png, nullptr);
  EXPECT_TRUE(png->hasPremultipliedAlpha());
  EXPECT_EQ(cache()->count(), 3u);
}

TEST_F(TextureCacheTest, UnusedTexturesArePurgedAndUsedOnesStay) {
  os::Ref<CCTexture2D> held = cache()->addImage("a.png");
  CCTexture2D* unused = cache()->addImage("b.png");
  ASSERT_NE(unused, nullptr);
  pool.drain();  // the loads' autoreleased holds go
  cache()->removeUnusedTextures();
  EXPECT_EQ(cache()->textureForKey("a.png"), held.get());
  EXPECT_EQ(cache()->textureForKey("b.png"), nullptr);
  EXPECT_EQ(held->retainCount(), 2u);

  cache()->removeTexture(held);
  EXPECT_EQ(cache()->textureForKey("a.png"), nullptr);
  EXPECT_EQ(held->retainCount(), 1u);
  cache()->removeTexture(nullptr);

  cache()->addImage("b.png");
  cache()->removeTextureForKey("b.png");
  EXPECT_EQ(cache()->count(), 0u);
  cache()->addImage("b.png");
  cache()->removeAllTextures();
  EXPECT_EQ(cache()->count(), 0u);
}

// A scene that goes takes the textures only it used out of the cache, once the frame that replaced it has drained
// its pool (the main queue's next turn); a scene pushed over keeps those of the scene under it.
TEST_F(TextureCacheTest, TexturesOfAGoneSceneLeaveTheCacheAfterItsFrame) {
  auto sceneShowing = [](const std::string& file) {
    CCScene* scene = CCScene::node();
    scene->addChild(CCSprite::spriteWithFile(file));
    return scene;
  };
  CCDirector* director = CCDirector::sharedDirector();
  os::Ref<CCTexture2D> held = cache()->addImage("photo.jpg");  // no scene shows it; the test holds it
  director->runWithScene(sceneShowing("a.png"));
  director->drawScene();
  pool.drain();
  os::MainQueue::shared().runPending();
  EXPECT_EQ(cache()->count(), 2u) << "a first scene replaces none";

  director->replaceScene(sceneShowing("b.png"));
  director->drawScene();
  EXPECT_NE(cache()->textureForKey("a.png"), nullptr) << "the frame's pool may still hold the gone scene";
  pool.drain();
  os::MainQueue::shared().runPending();
  EXPECT_EQ(cache()->textureForKey("a.png"), nullptr);
  EXPECT_NE(cache()->textureForKey("b.png"), nullptr);
  EXPECT_EQ(cache()->textureForKey("photo.jpg"), held.get());

  director->pushScene(sceneShowing("a.png"));
  director->drawScene();
  pool.drain();
  os::MainQueue::shared().runPending();
  EXPECT_NE(cache()->textureForKey("b.png"), nullptr) << "the scene under the pushed one still shows it";
  EXPECT_NE(cache()->textureForKey("a.png"), nullptr);

  director->popScene();
  director->drawScene();
  pool.drain();
  os::MainQueue::shared().runPending();
  EXPECT_EQ(cache()->textureForKey("a.png"), nullptr) << "a popped scene has gone as well";
  EXPECT_NE(cache()->textureForKey("b.png"), nullptr);
}

TEST_F(TextureCacheTest, HeldImagesAreCachedOnlyUnderAKey) {
  os::Image* image = os::Image::imageWithPixels(3, 3, Bytes(36, 100));
  CCTexture2D* first = cache()->addCGImage(image, "");
  CCTexture2D* second = cache()->addCGImage(image, "");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(cache()->count(), 0u);

  CCTexture2D* keyed = cache()->addCGImage(image, "thumb");
  EXPECT_EQ(cache()->addCGImage(os::Image::imageWithPixels(1, 1, Bytes(4, 0)), "thumb"), keyed);
  EXPECT_EQ(cache()->textureForKey("thumb"), keyed);
  expectAssertion([&] { cache()->addCGImage(nullptr, "x"); }, "TextureCache: image MUST not be nill");
}

TEST_F(TextureCacheTest, RawPVRTCFiles) {
  expectAssertion([&] { cache()->addPVRTCImage("a.pvrtc", 3, true, 8); }, "TextureCache: bpp must be either 2 or 4");
  ASSERT_TRUE(os::writeFileAtomically(path("a.pvrtc"), Bytes(2048, 0)));
  // Mesa takes no PVRTC data.
  vardle::test::LogCapture log;
  EXPECT_EQ(cache()->addPVRTCImage("a.pvrtc", 4, true, 64), nullptr);
  EXPECT_EQ(cache()->count(), 0u);
  EXPECT_FALSE(log.lines().empty());
}

TEST_F(TextureCacheTest, SingletonAndDescription) {
  CCTextureCache* shared = cache();
  EXPECT_EQ(CCTextureCache::sharedTextureCache(), shared);
  expectAssertion([] { new CCTextureCache(); }, "Attempted to allocate a second instance of a singleton.");
  cache()->addImage("b.png");
  cache()->addImage("a.png");
  EXPECT_EQ(shared->description(),
            os::format("<CCTextureCache = %08X | num of textures =  2 | keys: (a.png, b.png)>",
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(shared))));
  cache()->dumpCachedTextureInfo();
  CCTextureCache::purgeSharedTextureCache();
  EXPECT_EQ(CCTextureCache::sharedTextureCache()->count(), 0u);
}

TEST_F(TextureCacheTest, AsynchronousLoadsCallBackOnTheMainQueue) {
  CCTextureCache::setLoaderGLContextMaker(CCTextureCache::headlessContextSharingWith(gl));
  os::Ref<Receiver> receiver = os::createOwned<Receiver>([](Receiver*) { return true; });
  receiver->release();

  cache()->addImageAsync("b.png", receiver, OS_SELECTOR(Receiver, loaded));
  EXPECT_EQ(receiver->calls, 0);  // nothing before the main queue runs
  pumpUntilCalled(receiver);
  ASSERT_EQ(receiver->calls, 1);
  EXPECT_TRUE(receiver->onMainThread);
  ASSERT_NE(receiver->received, nullptr);
  EXPECT_EQ(receiver->received->pixelsWide(), 8u);
  EXPECT_EQ(cache()->textureForKey("b.png"), receiver->received.get());
  // The loader's context shares its textures with this one.
  EXPECT_TRUE(glIsTexture(receiver->received->name()));
  EXPECT_EQ(cache()->addImage("b.png"), receiver->received.get());

  // An image already cached is sent at once, on the calling thread.
  os::Ref<Receiver> immediate = os::createOwned<Receiver>([](Receiver*) { return true; });
  immediate->release();
  cache()->addImageAsync("b.png", immediate, OS_SELECTOR(Receiver, loaded));
  EXPECT_EQ(immediate->calls, 1);
  EXPECT_EQ(immediate->received.get(), receiver->received.get());

  // A file that cannot be loaded is reported as nil.
  os::Ref<Receiver> missing = os::createOwned<Receiver>([](Receiver*) { return true; });
  missing->release();
  cache()->addImageAsync("missing.png", missing, OS_SELECTOR(Receiver, loaded));
  pumpUntilCalled(missing);
  EXPECT_EQ(missing->calls, 1);
  EXPECT_EQ(missing->received, nullptr);
}

TEST_F(TextureCacheTest, ManyAsynchronousRequestsShareOneLoaderAndAllArrive) {
  CCTextureCache::setLoaderGLContextMaker(CCTextureCache::headlessContextSharingWith(gl));
  std::vector<os::Ref<Receiver>> receivers;
  const char* names[] = {"a.png", "b.png", "photo.jpg", "a.png", "b.png", "A.PVR.CCZ"};
  for (const char* name : names) {
    os::Ref<Receiver> r = os::createOwned<Receiver>([](Receiver*) { return true; });
    r->release();
    receivers.push_back(r);
    cache()->addImageAsync(name, r, OS_SELECTOR(Receiver, loaded));
    // The main thread uses the cache while the loader works.
    cache()->textureForKey("a.png");
  }
  for (auto& r : receivers) pumpUntilCalled(r);
  for (auto& r : receivers) {
    EXPECT_EQ(r->calls, 1);
    EXPECT_NE(r->received, nullptr);
  }
  // Requests for one file got one texture.
  EXPECT_EQ(receivers[0]->received.get(), receivers[3]->received.get());
  EXPECT_EQ(receivers[1]->received.get(), receivers[4]->received.get());
  EXPECT_EQ(cache()->count(), 4u);
}

}  // namespace
