#include "Classes/Puzzle/PuzzleThumbnail.h"

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/PreviewImage.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Device.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/ui/UIImage.h"

namespace PuzzleThumbnail {

namespace {

constexpr const char* kFolder = "thumbs";

}  // namespace

std::string resourceName(int32_t pack, int32_t puzzle, bool daily) {
  return os::format(daily ? "thda%02d%06d" : "th%02d%06d", pack, puzzle);
}

std::string key(int32_t pack, int32_t puzzle, bool daily) {
  bool retina = AppGlobals::services()->contentScaleFactor() >= 2;
  return resourceName(pack, puzzle, daily) + (retina ? "@2x" : "");
}

std::string path(int32_t pack, int32_t puzzle, bool daily) {
  return os::documentsPath(std::string(kFolder) + "/" + key(pack, puzzle, daily) + ".png");
}

bool render(int32_t pack, int32_t puzzle, bool daily, double scale) {
  std::string file = path(pack, puzzle, daily);
  auto base = PreviewImage::imageNamed("basepreview.png", scale);
  if (!base) {
    os::log("The thumbnail %s is not drawn: there is no basepreview.png", file.c_str());
    return false;
  }
  std::string folder = os::deletingLastPathComponent(file);
  if (!os::fileExists(folder)) os::createDirectories(folder);
  auto preview = AppGlobals::sharedAppGlobals()->previewImageWithImage(*base, static_cast<uint32_t>(pack),
                                                                       static_cast<uint32_t>(puzzle), daily);
  if (!preview || !preview->writePNG(file)) {
    os::log("The thumbnail %s could not be written", file.c_str());
    return false;
  }
  return true;
}

bool ensure(UITableView* table, const NSIndexPath& indexPath, int32_t pack, int32_t puzzle, bool daily) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  std::string name = key(pack, puzzle, daily);
  std::string file = path(pack, puzzle, daily);
  std::string folder = os::deletingLastPathComponent(file);
  if (!os::fileExists(folder)) os::createDirectories(folder);
  os::ValueDictionary& rendering = globals->previewCreation();
  if (rendering.contains(name) || globals->previewFailures().count(name) || os::fileExists(file)) return false;
  rendering.set(name, os::Value(name));

  // The table stays alive until the completion has reloaded its row; it is retained and released on the main
  // thread only.
  if (table) table->retain();
  double scale = AppGlobals::services()->contentScaleFactor();
  globals->previewQueue().post([table, indexPath, pack, puzzle, daily, scale, name] {
    bool written = render(pack, puzzle, daily, scale);
    os::dispatchMain([table, indexPath, name, written] {
      AppGlobals* globals = AppGlobals::sharedAppGlobals();
      globals->previewCreation().remove(name);
      if (!written) globals->previewFailures().insert(name);
      if (table) {
        table->reloadRowAtIndexPath(indexPath);
        table->release();
      }
    });
  });
  return true;
}

UIImage* image(int32_t pack, int32_t puzzle, bool daily, bool wanted) {
  if (wanted) {
    std::string shipped = resourceName(pack, puzzle, daily);
    if (!os::pathForResource(shipped, "png").empty())
      if (UIImage* image = UIImage::imageNamed(shipped + ".png")) return image;
    // The file loader takes the "@2x" twin on screens of scale 2 or more: the file the rendering wrote there.
    std::string base = os::documentsPath(std::string(kFolder) + "/" + resourceName(pack, puzzle, daily));
    bool retina = os::currentDeviceProfile().screenScale >= 2;
    if (os::fileExists(base + ".png") || (retina && os::fileExists(base + "@2x" + ".png")))
      if (UIImage* image = UIImage::imageWithContentsOfFile(base + ".png")) return image;
  }
  return UIImage::imageNamed("defpreview.png");
}

}  // namespace PuzzleThumbnail
