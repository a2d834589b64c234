#pragma once
// Resource paths: turns a name relative to the application bundle ("common-0.plist") into a full path, preferring
// the variant of the file made for this kind of device, and reports which kind of variant it took. Also the loader
// that reads a whole file into a heap buffer.
//
// Variants carry a suffix before the extension (or before the double extensions ".pvr.ccz" and ".pvr.gz"):
// "-hd" on high-resolution phones, "-iphonex" first on phones 812 points tall, "-ipad" on tablets and "-ipadhd" on
// high-resolution tablets. A variant counts as present when the file exists in the bundle or when the sprite-frame
// cache holds a frame of exactly that name. Relative names that are not in the bundle are never looked up in the
// working directory: only frame names match them.
//
// The device facts (idiom, screen height in points) come from os::currentDeviceProfile(), the content scale factor
// from ccContentScaleFactor; nothing is cached between calls. "" stands for "no path".

#include <cstdint>
#include <functional>
#include <string>

// Which kind of variant a lookup took (stored on textures).
using ccResolutionType = int32_t;
inline constexpr ccResolutionType kCCResolutionStandard = 1;     // no variant
inline constexpr ccResolutionType kCCResolutioniPhoneRetina = 2; // "-hd" or "-iphonex"
inline constexpr ccResolutionType kCCResolutioniPad = 3;         // "-ipad"
inline constexpr ccResolutionType kCCResolutioniPadRetina = 4;   // "-ipadhd"

class CCFileUtils {
 public:
  CCFileUtils() = delete;

  // The variant of `path` for one suffix, or "" when there is none. An empty suffix answers the path.
  static std::string getPath(const std::string& path, const std::string& suffix);

  // Bundle lookup plus device variant. Always writes the resolution type (when the pointer is not null).
  // A null relative path fails the assertion "CCFileUtils: Invalid path".
  static std::string fullPathFromRelativePath(const std::string& relPath, ccResolutionType* resolutionType);
  static std::string fullPathFromRelativePath(const char* relPath, ccResolutionType* resolutionType);
  static std::string fullPathFromRelativePath(const std::string& relPath);
  static std::string fullPathFromRelativePath(const char* relPath);
  // The same as it would resolve under another content scale factor (the one about to be set).
  static std::string fullPathFromRelativePath(const std::string& relPath, ccResolutionType* resolutionType,
                                              double contentScaleFactor);

  // Removes every occurrence of the suffix from the last path component.
  static std::string removeSuffix(const std::string& suffix, const std::string& path);
  // Removes this device's suffixes from the file name: the form the texture cache keys its textures by.
  static std::string removeSuffixFromFile(const std::string& path);
  static std::string removeSuffixFromFile(const std::string& path, double contentScaleFactor);

  static void setiPhoneRetinaDisplaySuffix(const std::string& suffix);
  static void setiPadSuffix(const std::string& suffix);
  static void setiPadRetinaDisplaySuffix(const std::string& suffix);
  static void setiPhonexSuffix(const std::string& suffix);

  // Whether the variant of the (bundle-resolved) path for the suffix exists.
  static bool fileExistsAtPath(const std::string& path, const std::string& suffix);
  static bool iPhoneRetinaDisplayFileExistsAtPath(const std::string& path);
  static bool iPadFileExistsAtPath(const std::string& path);
  static bool iPadRetinaDisplayFileExistsAtPath(const std::string& path);

  // Answers whether the sprite-frame cache holds a frame of exactly this name. The sprite-frame cache installs
  // it; until then (or after an empty function is installed) no frame counts as cached. It may be called from the
  // texture loader's thread.
  using SpriteFrameCheck = std::function<bool(const std::string& name)>;
  static void setSpriteFrameCheck(SpriteFrameCheck check);
};

// Reads the whole file into a new heap buffer that the caller frees with free(), and answers its length. When the
// file cannot be opened or fully read (or the buffer not allocated) it answers -1 and sets *out to null. An empty
// file answers 0 with a (freeable) buffer. A null `out` fails the assertion
// "ccLoadFileIntoMemory: invalid 'out' parameter".
int64_t ccLoadFileIntoMemory(const char* filename, unsigned char** out);
