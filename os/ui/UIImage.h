#pragma once
// A picture for views: decoded once, shown through a texture made on first draw. Images by name come from the
// bundle, the "@2x" twin preferred on screens of scale 2 or more (a file named "name@2x.png" is itself of scale 2),
// and are cached by name; images by path are not.

#include <string>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/media/Image.h"

class UITexture;

class UIImage : public os::Object {
 public:
  // "name.png" (or "name", taken as PNG) from the bundle; nullptr (logged once) when missing or unreadable.
  static UIImage* imageNamed(const std::string& name);
  // A file by path; its "@2x" twin is preferred the same way. nullptr (logged) when unreadable.
  static UIImage* imageWithContentsOfFile(const std::string& path);
  // Drops the named images no one else holds (memory warnings, tests).
  static void purgeCache();

  bool initWithImage(os::Image* image, const std::string& name);

  // In points: pixels divided by the image's scale.
  CGSize size() const { return image_->size(); }
  double scale() const { return image_->scale(); }
  const std::string& name() const { return name_; }
  os::Image* image() const { return image_; }
  // Made on first use, in the current GL context; nullptr without one.
  UITexture* texture();

 protected:
  ~UIImage() override;

 private:
  os::Ref<os::Image> image_;
  os::Ref<UITexture> texture_;
  std::string name_;
};
