#include "Classes/Puzzle/PuzzleThumbnail.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/GameData/AppGlobalsServices.h"
#include "Classes/GameData/PreviewImage.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Device.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"
#include "os/media/Image.h"
#include "os/ui/UIImage.h"

namespace PuzzleThumbnail {

namespace {

// The side of the previews the game draws, in points (basepreview.png's), and the most a preview's file may hold:
// one drawn at the largest screen scale is a few KiB.
constexpr double kPreviewPoints = 44;
constexpr size_t kMaxPreviewFileBytes = 256 * 1024;

// A preview's file, drawn at `scale` pixels a point: read within its bound, and decoded only when its header says it
// is no larger than the game draws it at `drawnAt` (its pixels are counted before any is decoded). Any other file
// is damaged, as one that does not decode is, and a link, a pipe or a folder in its place: kept aside (logged), so
// that the list draws it again. nullptr then, and when there is no file.
UIImage* previewFromFile(const std::string& file, double scale, double drawnAt, const std::string& name) {
  std::vector<uint8_t> bytes;
  // A preview handed to the file writer and not yet on the disk is read from what was handed.
  std::optional<std::vector<uint8_t>> waiting = os::FileWriter::waitingBytes(file);
  const os::ReadStatus status =
      waiting ? os::ReadStatus::Read : os::readOrKeepAside(file, bytes, kMaxPreviewFileBytes);
  if (waiting) bytes = std::move(*waiting);
  if (const std::string kind = status == os::ReadStatus::NotAFile ? os::notAFile(file) : ""; !kind.empty()) {
    const std::string aside = os::keepAside(file);
    os::log("The preview %s is %s, not a file%s", file.c_str(), kind.c_str(),
            aside.empty() ? "" : ("; kept as " + os::lastPathComponent(aside) + ", and drawn again").c_str());
  }
  if (status != os::ReadStatus::Read) return nullptr;
  const int32_t maxSide = static_cast<int32_t>(std::ceil(kPreviewPoints * drawnAt));
  os::ImageHeader header;
  const os::ImageDecodeResult looked = os::decodeImageInto(
      bytes.data(), bytes.size(), file.c_str(), [](const os::ImageHeader&, size_t&) -> uint8_t* { return nullptr; },
      header);
  std::string damage = "it does not decode";
  if (looked == os::ImageDecodeResult::Refused) {
    if (header.width > 0 && header.height > 0 && header.width <= maxSide && header.height <= maxSide) {
      if (os::Image* image = os::Image::imageWithData(bytes, scale)) {
        return os::create<UIImage>([&](UIImage* i) { return i->initWithImage(image, name); });
      }
    } else {
      damage = os::format("it is %d x %d pixels, larger than the %d x %d the game draws", header.width,
                          header.height, maxSide, maxSide);
    }
  }
  std::string aside = os::keepAside(file);
  os::log("The preview %s is damaged (%s)%s", file.c_str(), damage.c_str(),
          aside.empty() ? "" : ("; kept as " + os::lastPathComponent(aside) + ", and drawn again").c_str());
  return nullptr;
}

// Whether the preview's file is there, or handed to the file writer to be written.
bool previewThere(const std::string& file) {
  return os::FileWriter::waitingBytes(file).has_value() || os::fileExists(file);
}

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
  // On the main thread (a puzzle that loads, a match's list) the file is handed to the file writer, and the frame
  // does not wait for the disk; its readers here take what was handed until it is written. On the preview queue,
  // written at once: the row that is reloaded then reads the file.
  if (preview && os::MainQueue::isMainThread()) {
    if (preview->handPNG(file, [file](bool written) {
          if (!written) os::log("The thumbnail %s could not be written", file.c_str());
        })) {
      return true;
    }
  } else if (preview && preview->writePNG(file)) {
    return true;
  }
  os::log("The thumbnail %s could not be written", file.c_str());
  return false;
}

bool ensure(UITableView* table, const NSIndexPath& indexPath, int32_t pack, int32_t puzzle, bool daily) {
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  std::string name = key(pack, puzzle, daily);
  std::string file = path(pack, puzzle, daily);
  std::string folder = os::deletingLastPathComponent(file);
  if (!os::fileExists(folder)) os::createDirectories(folder);
  os::ValueDictionary& rendering = globals->previewCreation();
  if (rendering.contains(name) || globals->previewFailures().count(name) || previewThere(file)) return false;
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
    // The "@2x" twin first on screens of scale 2 or more: the file the rendering wrote there, at this scale.
    std::string base = os::documentsPath(std::string(kFolder) + "/" + resourceName(pack, puzzle, daily));
    bool retina = os::currentDeviceProfile().screenScale >= 2;
    double drawnAt = std::max(2.0, AppGlobals::services()->contentScaleFactor());
    if (retina && previewThere(base + "@2x" + ".png"))
      if (UIImage* image = previewFromFile(base + "@2x" + ".png", 2.0, drawnAt, base + ".png")) return image;
    if (previewThere(base + ".png"))
      if (UIImage* image = previewFromFile(base + ".png", 1.0, 1.0, base + ".png")) return image;
  }
  return UIImage::imageNamed("defpreview.png");
}

UIImage* fileImage(int32_t pack, int32_t puzzle, bool daily) {
  const std::string file = path(pack, puzzle, daily);
  if (!previewThere(file)) return nullptr;
  // The "@2x" file is drawn at the run's scale, 2 or more; it is taken at scale 2, as the file loader takes it.
  const bool retina = key(pack, puzzle, daily).ends_with("@2x");
  const double drawnAt = retina ? std::max(2.0, AppGlobals::services()->contentScaleFactor()) : 1.0;
  return previewFromFile(file, retina ? 2.0 : 1.0, drawnAt, file);
}

}  // namespace PuzzleThumbnail
