/*
 * Resolves resource names to device-specific variant files, and reads whole files into memory. The
 * suffixes and the sprite-frame check live in one mutex-guarded Settings record. Each public
 * lookup copies that record with snapshot() and reads fresh device facts, so the lock is never
 * held while the filesystem or the frame check is consulted. fullPathFromRelativePath resolves the
 * name in the bundle, then picks suffixes by idiom, screen height and scale, and hands each suffix
 * to getPathWith. removeSuffix and removeSuffixFromFile strip those suffixes again to recover the
 * plain name.
 */
#include "engine/support/CCFileUtils.h"

#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "engine/support/CCContentScale.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Device.h"
#include "os/foundation/Paths.h"

namespace {

struct Settings {
  std::string iPhoneRetinaDisplaySuffix = "-hd";
  std::string iPadSuffix = "-ipad";
  std::string iPadRetinaDisplaySuffix = "-ipadhd";
  std::string iPhonexSuffix = "-iphonex";
  CCFileUtils::SpriteFrameCheck spriteFrameCheck;
};

// Function-local statics are built on first use, so the lock and the settings exist before any
// setter or lookup runs, whatever the order of static initialisation.
std::mutex& settingsMutex() {
  static std::mutex m;
  return m;
}
Settings& settings() {
  static Settings s;
  return s;
}
// Returns a copy taken under the lock, so a concurrent setter cannot change the suffixes halfway
// through one lookup.
Settings snapshot() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return settings();
}

// What is read of the device at every call.
struct DeviceFacts {
  bool isPad;
  double screenHeight;
  double contentScaleFactor;
};
DeviceFacts deviceFacts() {
  os::DeviceProfile profile = os::currentDeviceProfile();
  return DeviceFacts{profile.isPad(), profile.screenHeight, ccContentScaleFactor};
}

// Existence of a file in the bundle (or anywhere, for absolute paths). A relative path would be resolved against
// the working directory, which holds no resources: it never counts as a file.
bool fileExists(const std::string& path) {
  struct stat st;
  return os::isAbsolutePath(path) && ::stat(path.c_str(), &st) == 0;
}

bool frameCached(const Settings& s, const std::string& name) { return s.spriteFrameCheck && s.spriteFrameCheck(name); }

// An empty part never matches. Without this check std::string::find would find "" at offset 0, so
// an emptied suffix would look present in every path.
bool contains(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

// Splits a path into the part before its extension and the extension, taking ".pvr.ccz"-style double extensions
// whole: "a/atlas.pvr.ccz" → ("a/atlas", "pvr.ccz").
void splitExtension(const std::string& path, std::string& base, std::string& ext) {
  base = os::deletingPathExtension(path);
  ext = os::pathExtension(path);
  if (ext == "ccz" || ext == "gz") {
    std::string inner = os::pathExtension(base);
    if (!inner.empty()) {
      ext = inner + "." + ext;
      base = os::deletingPathExtension(base);
    }
  }
}

// A relative name is searched for by its last component within its directory, e.g.
// "sprites/hero.png" as "hero.png" under "sprites". When it is not found, the name comes back
// unchanged and still relative, so fileExists rejects it later.
std::string bundlePath(const std::string& relPath) {
  if (os::isAbsolutePath(relPath)) return relPath;
  std::string found =
      os::pathForResource(os::lastPathComponent(relPath), "", os::deletingLastPathComponent(relPath));
  return found.empty() ? relPath : found;
}

std::string getPathWith(const Settings& s, const DeviceFacts& device, const std::string& path,
                        const std::string& suffix) {
  if (suffix.empty()) return path;
  // A name that already carries the suffix is answered as it is, so "hero-hd.png" never becomes
  // "hero-hd-hd.png". Only the last extension is dropped before the test, and with the default
  // suffixes "x-ipadhd" also counts as carrying "-ipad".
  if (contains(os::lastPathComponent(os::deletingPathExtension(path)), suffix)) return path;

  std::string base, ext;
  splitExtension(path, base, ext);
  // E.g. "/b/atlas.pvr.ccz" with "-hd" gives "/b/atlas-hd.pvr.ccz".
  std::string candidate = os::appendingPathExtension(base + suffix, ext);
  if (fileExists(candidate) || frameCached(s, candidate)) return candidate;

  if (!device.isPad) return "";

  // Tablets looking for their own variant: a frame named after the phone high-resolution one comes next.
  if (contains(path, s.iPhoneRetinaDisplaySuffix)) {
    // E.g. "/b/hero-hd.png" asked for with "-ipadhd" is stripped to "/b/hero.png", and
    // "/b/hero-ipad.png" is then tried as a frame name only, never as a file.
    std::string stripped = CCFileUtils::removeSuffix(s.iPhoneRetinaDisplaySuffix, path);
    std::string strippedBase, strippedExt;
    splitExtension(stripped, strippedBase, strippedExt);
    std::string second = os::appendingPathExtension(strippedBase + s.iPadSuffix, ext);
    if (frameCached(s, second)) return second;
  }
  if (device.contentScaleFactor == 2.0) return "";
  if (fileExists(candidate)) return candidate;
  // At scales other than 2, a tablet falls back to the "-ipadhd" file whatever suffix was asked
  // for, and then to the unsuffixed file.
  std::string third = os::appendingPathExtension(base + s.iPadRetinaDisplaySuffix, ext);
  if (fileExists(third)) return third;
  return fileExists(path) ? path : "";
}

}  // namespace

std::string CCFileUtils::getPath(const std::string& path, const std::string& suffix) {
  return getPathWith(snapshot(), deviceFacts(), path, suffix);
}

std::string CCFileUtils::fullPathFromRelativePath(const char* relPath, ccResolutionType* resolutionType) {
  // Checked before the std::string is built, because a std::string cannot be constructed from a
  // null pointer.
  CCAssert(relPath != nullptr, "CCFileUtils: Invalid path");
  return fullPathFromRelativePath(std::string(relPath), resolutionType);
}

std::string CCFileUtils::fullPathFromRelativePath(const char* relPath) {
  return fullPathFromRelativePath(relPath, nullptr);
}

std::string CCFileUtils::fullPathFromRelativePath(const std::string& relPath) {
  return fullPathFromRelativePath(relPath, nullptr);
}

std::string CCFileUtils::fullPathFromRelativePath(const std::string& relPath, ccResolutionType* resolutionType) {
  return fullPathFromRelativePath(relPath, resolutionType, ccContentScaleFactor);
}

std::string CCFileUtils::fullPathFromRelativePath(const std::string& relPath, ccResolutionType* resolutionType,
                                                  double contentScaleFactor) {
  // One snapshot serves every getPathWith call below, so all the suffix choices see the same
  // settings.
  const Settings s = snapshot();
  DeviceFacts device = deviceFacts();
  device.contentScaleFactor = contentScaleFactor;
  std::string fullpath = bundlePath(relPath);
  ccResolutionType type = kCCResolutionStandard;
  std::string result = fullpath;

  if (device.isPad) {
    if (device.contentScaleFactor == 2.0) {
      // The existing suffixes are stripped first so that the lookup starts from the plain name:
      // "/b/hero-hd.png" becomes "/b/hero.png", and then "/b/hero-ipadhd.png" is looked for.
      // "-ipadhd" goes before "-ipad" because, with the default suffixes, removing "-ipad" first
      // would leave "hd" behind. Without a variant, the stripped path is answered.
      fullpath = removeSuffix(s.iPadRetinaDisplaySuffix, fullpath);
      fullpath = removeSuffix(s.iPhoneRetinaDisplaySuffix, fullpath);
      fullpath = removeSuffix(s.iPadSuffix, fullpath);
      std::string variant = getPathWith(s, device, fullpath, s.iPadRetinaDisplaySuffix);
      result = variant.empty() ? fullpath : variant;
      type = variant.empty() ? kCCResolutionStandard : kCCResolutioniPadRetina;
    } else {
      std::string variant = getPathWith(s, device, fullpath, s.iPadSuffix);
      if (!variant.empty()) result = variant, type = kCCResolutioniPad;
    }
  } else if (std::fabs(device.screenHeight - 812.0) < DBL_EPSILON) {
    // Phones 812 points tall try "-iphonex" and then "-hd", whatever the scale; both report
    // iPhoneRetina.
    std::string variant = getPathWith(s, device, fullpath, s.iPhonexSuffix);
    if (variant.empty()) variant = getPathWith(s, device, fullpath, s.iPhoneRetinaDisplaySuffix);
    if (!variant.empty()) result = variant, type = kCCResolutioniPhoneRetina;
  } else if (device.contentScaleFactor == 2.0) {
    std::string variant = getPathWith(s, device, fullpath, s.iPhoneRetinaDisplaySuffix);
    if (!variant.empty()) result = variant, type = kCCResolutioniPhoneRetina;
  }

  if (resolutionType) *resolutionType = type;
  return result;
}

// Scans the last component from left to right and drops each non-overlapping match:
// "a/x-hd-hd.png" with "-hd" gives "a/x.png". The directory part is kept even when it contains the
// suffix.
std::string CCFileUtils::removeSuffix(const std::string& suffix, const std::string& path) {
  if (suffix.empty()) return path;
  std::string name = os::lastPathComponent(path);
  if (name.find(suffix) == std::string::npos) return path;
  std::string stripped;
  for (size_t i = 0; i < name.size();) {
    if (name.compare(i, suffix.size(), suffix) == 0) {
      i += suffix.size();
    } else {
      stripped.push_back(name[i++]);
    }
  }
  return os::appendingPathComponent(os::deletingLastPathComponent(path), stripped);
}

std::string CCFileUtils::removeSuffixFromFile(const std::string& path) {
  return removeSuffixFromFile(path, ccContentScaleFactor);
}

// "-ipadhd" goes before "-ipad" for the same prefix reason as above. At scale 2, "-ipad" is kept,
// so "x-ipad.png" stays a separate name.
std::string CCFileUtils::removeSuffixFromFile(const std::string& path, double contentScaleFactor) {
  const Settings s = snapshot();
  DeviceFacts device = deviceFacts();
  device.contentScaleFactor = contentScaleFactor;
  if (device.isPad) {
    std::string result = removeSuffix(s.iPadRetinaDisplaySuffix, path);
    if (device.contentScaleFactor != 2.0) result = removeSuffix(s.iPadSuffix, result);
    return result;
  }
  if (device.contentScaleFactor == 2.0) return removeSuffix(s.iPhoneRetinaDisplaySuffix, path);
  return path;
}

// Takes effect at the next lookup, since each lookup copies the settings when it starts.
void CCFileUtils::setiPhoneRetinaDisplaySuffix(const std::string& suffix) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  settings().iPhoneRetinaDisplaySuffix = suffix;
}

void CCFileUtils::setiPadSuffix(const std::string& suffix) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  settings().iPadSuffix = suffix;
}

void CCFileUtils::setiPadRetinaDisplaySuffix(const std::string& suffix) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  settings().iPadRetinaDisplaySuffix = suffix;
}

void CCFileUtils::setiPhonexSuffix(const std::string& suffix) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  settings().iPhonexSuffix = suffix;
}

void CCFileUtils::setSpriteFrameCheck(SpriteFrameCheck check) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  settings().spriteFrameCheck = std::move(check);
}

bool CCFileUtils::fileExistsAtPath(const std::string& path, const std::string& suffix) {
  // The path is resolved in the bundle first, because getPathWith accepts only absolute paths as
  // files.
  return !getPath(bundlePath(path), suffix).empty();
}

bool CCFileUtils::iPhoneRetinaDisplayFileExistsAtPath(const std::string& path) {
  return fileExistsAtPath(path, snapshot().iPhoneRetinaDisplaySuffix);
}

bool CCFileUtils::iPadFileExistsAtPath(const std::string& path) { return fileExistsAtPath(path, snapshot().iPadSuffix); }

bool CCFileUtils::iPadRetinaDisplayFileExistsAtPath(const std::string& path) {
  return fileExistsAtPath(path, snapshot().iPadRetinaDisplaySuffix);
}

int64_t ccLoadFileIntoMemory(const char* filename, unsigned char** out) {
  CCAssert(out != nullptr, "ccLoadFileIntoMemory: invalid 'out' parameter");
  *out = nullptr;
  // *out was cleared above, so every early return below leaves it null. A null filename fails in
  // the same way as a file that cannot be opened.
  FILE* file = filename ? std::fopen(filename, "rb") : nullptr;
  if (!file) return -1;

  // Only regular files have a size worth seeking to (a folder opens but cannot be read).
  struct stat st;
  long size = -1;
  if (::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && std::fseek(file, 0, SEEK_END) == 0) {
    // Seeking to the end and calling ftell give the byte count, e.g. 1024 for a 1 KiB file. The
    // position is then rewound so that fread starts at byte 0.
    size = std::ftell(file);
  }
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return -1;
  }
  // One byte more than needed so that an empty file still gets a buffer to free.
  auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (!buffer) {
    std::fclose(file);
    return -1;
  }
  // A short read frees the buffer, so no partial data is handed out.
  size_t read = std::fread(buffer, 1, static_cast<size_t>(size), file);
  std::fclose(file);
  if (read != static_cast<size_t>(size)) {
    std::free(buffer);
    return -1;
  }
  *out = buffer;
  return size;
}
