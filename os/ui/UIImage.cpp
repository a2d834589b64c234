/*
 * Wraps decoded images as UIImage objects, with a cache for imageNamed that is keyed by screen
 * scale and name; imageWithContentsOfFile skips the cache. Both paths go through load, which tries
 * the "@2x" twin on screens of scale 2 or more, then falls back to the path itself, and wraps the
 * result through initWithImage. purgeCache drops cache entries held by nothing but the cache.
 * texture builds a texture from the held image on first use and rebuilds it once it stops being
 * usable.
 */
#include "os/ui/UIImage.h"

#include <map>
#include <set>

#include "os/foundation/Device.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/Paths.h"
#include "os/ui/UIDrawContext.h"

namespace {

std::map<std::string, os::Ref<UIImage>>& namedImages() {
  // Allocated once and not deleted, so the map has no static destructor; its entries hold
  // references to the images.
  static auto* images = new std::map<std::string, os::Ref<UIImage>>();
  return *images;
}

// "a/b.png" → "a/b@2x.png".
std::string retinaTwin(const std::string& path) {
  std::string ext = os::pathExtension(path);
  std::string base = os::deletingPathExtension(path);
  return os::appendingPathExtension(base + "@2x", ext);
}

UIImage* load(const std::string& path, const std::string& name) {
  // A scale of 3 also counts, so any scale of 2 or more looks for the twin first.
  bool retina = os::currentDeviceProfile().screenScale >= 2;
  os::Image* image = nullptr;
  if (retina) {
    std::string twin = retinaTwin(path);
    if (os::fileExists(twin)) image = os::Image::imageWithContentsOfFile(twin, 2.0);
  }
  // A file named as the "@2x" form itself is drawn at scale 2 too.
  bool named2x = os::deletingPathExtension(path).ends_with("@2x");
  // Reached when the screen is below scale 2, the twin is absent, or the twin could not be read.
  if (!image) image = os::Image::imageWithContentsOfFile(path, named2x ? 2.0 : 1.0);
  if (!image) return nullptr;
  return os::create<UIImage>([&](UIImage* i) { return i->initWithImage(image, name); });
}

}  // namespace

UIImage* UIImage::imageNamed(const std::string& name) {
  auto& cache = namedImages();
  // The screen's scale decides which file a name stands for.
  std::string key = (os::currentDeviceProfile().screenScale >= 2 ? "2:" : "1:") + name;
  if (auto it = cache.find(key); it != cache.end()) return it->second.get();
  // "icon" is looked up as "icon.png"; "icon.jpg" keeps its own extension.
  std::string file = os::pathExtension(name).empty() ? name + ".png" : name;
  std::string path = os::pathForResource(os::deletingPathExtension(file), os::pathExtension(file));
  UIImage* image = path.empty() ? nullptr : load(path, name);
  if (!image) {
    // Misses are not cached, so every call for a missing name tries to load again; only the log
    // line is limited to once per name.
    static std::set<std::string> logged;
    if (logged.insert(name).second) os::log("UIImage: no image named %s", name.c_str());
    return nullptr;
  }
  cache[key] = image;
  return image;
}

UIImage* UIImage::imageWithContentsOfFile(const std::string& path) { return load(path, path); }

void UIImage::purgeCache() {
  auto& cache = namedImages();
  for (auto it = cache.begin(); it != cache.end();) {
    // A retain count of 1 means the cache's own reference is the only one left.
    if (it->second->retainCount() == 1) {
      it = cache.erase(it);
    } else {
      ++it;
    }
  }
}

bool UIImage::initWithImage(os::Image* image, const std::string& name) {
  if (!image) return false;
  image_ = image;
  name_ = name;
  return true;
}

UIImage::~UIImage() = default;

UITexture* UIImage::texture() {
  if (!texture_ || !texture_->isUsable()) texture_ = UITexture::textureWithImage(*image_);
  return texture_.get();
}
