/*
 * Checks how relative resource names resolve to bundle files under each device profile and content
 * scale, how device suffixes are stripped, and how whole files load into memory. The fixture
 * builds a fresh bundle directory per case and installs it, the device profile, the scale factor
 * and a sprite-frame lookup as process-wide settings before any CCFileUtils call. TearDown puts
 * those settings back so nothing leaks into the next test. Expected paths use "B/" for the bundle
 * root so the tables do not depend on where the temporary directory lives.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/support/CCContentScale.h"
#include "engine/support/CCFileUtils.h"
#include "os/foundation/Assert.h"
#include "os/foundation/Device.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/support/TestEnvironment.h"

namespace {

class FileUtilsTest : public ::testing::Test {
 protected:
  // Every value set here is global to the process, so without this reset a later test would
  // resolve against this test's bundle, device, scale or frame set.
  void TearDown() override {
    os::setBundleDirectory("");
    os::setCurrentDeviceProfile(os::kDefaultDeviceProfile);
    ccContentScaleFactor = 1.0;
    CCFileUtils::setSpriteFrameCheck(nullptr);
  }

  // A fresh bundle holding exactly these files, the device and its content scale factor, and the cached frames.
  void setUp(const char* device, double scale, const std::vector<std::string>& files,
             const std::set<std::string>& frames = {}) {
    // Replaces the bundle of any earlier case, so each table row sees only its own files.
    bundle_ = std::make_unique<vardle::test::TempDir>();
    for (const std::string& f : files) {
      // Parent directories are created first so nested names such as "ui/x-hd.png" can be written.
      std::filesystem::create_directories((bundle_->path() / f).parent_path());
      // Each file holds a single byte; every expectation depends only on which names exist.
      ASSERT_TRUE(os::writeFileAtomically(bundle_->str() + "/" + f, std::string_view("x")));
    }
    os::setBundleDirectory(bundle_->str());
    ASSERT_TRUE(os::setCurrentDeviceProfile(device));
    ccContentScaleFactor = scale;
    // The set is captured by value, so the callback stays valid after the caller's argument is
    // gone.
    CCFileUtils::setSpriteFrameCheck([frames](const std::string& name) { return frames.count(name) > 0; });
  }

  // A path in the bundle is written as "B/name".
  std::string shown(const std::string& path) const {
    std::string prefix = bundle_->str() + "/";
    // rfind with position 0 is a starts-with test: with bundle "/t/b", "/t/b/ui/x-hd.png" becomes
    // "B/ui/x-hd.png", while a relative result such as "missing.png" is returned unchanged.
    return path.rfind(prefix, 0) == 0 ? "B/" + path.substr(prefix.size()) : path;
  }

  std::unique_ptr<vardle::test::TempDir> bundle_;
};

// Each row names the device, scale, bundle files, cached frames and request, then the expected
// path and resolution type; in these rows a plain match gives 1, "-hd" or "-iphonex" gives 2, a
// standard tablet gives 3 and "-ipadhd" on the high-resolution tablet gives 4.
TEST_F(FileUtilsTest, VariantsPerDevice) {
  struct Case {
    const char* device;
    double scale;
    std::vector<std::string> files;
    std::set<std::string> frames;
    const char* request;
    const char* expected;
    ccResolutionType type;
  };
  const Case cases[] = {
      // Phones.
      {"iphone-retina", 2, {"a.png", "a-hd.png"}, {}, "a.png", "B/a-hd.png", 2},
      {"iphone5", 2, {"a.png", "a-hd.png"}, {}, "a.png", "B/a-hd.png", 2},
      {"iphone5", 2, {"a.png"}, {}, "a.png", "B/a.png", 1},
      {"iphone", 1, {"a.png", "a-hd.png"}, {}, "a.png", "B/a.png", 1},
      {"iphone5", 2, {"a-hd.png"}, {}, "a-hd.png", "B/a-hd.png", 2},
      {"iphone5", 2, {"ui/x.png", "ui/x-hd.png"}, {}, "ui/x.png", "B/ui/x-hd.png", 2},
      {"iphone5", 2, {"atlas.pvr.ccz", "atlas-hd.pvr.ccz"}, {}, "atlas.pvr.ccz", "B/atlas-hd.pvr.ccz", 2},
      {"iphone5", 2, {"atlas.pvr.gz", "atlas-hd.pvr.gz"}, {}, "atlas.pvr.gz", "B/atlas-hd.pvr.gz", 2},
      {"iphone5", 2, {"song.gz", "song-hd.gz"}, {}, "song.gz", "B/song-hd.gz", 2},
      // Not in the bundle: stays relative, and only frames match its variants.
      {"iphone5", 2, {}, {}, "missing.png", "missing.png", 1},
      {"iphone5", 2, {}, {"button-hd.png"}, "button.png", "button-hd.png", 2},
      {"iphone", 1, {}, {"button-hd.png"}, "button.png", "button.png", 1},
      // The tall phone: its own suffix first, then "-hd" whatever the scale.
      {"iphonex", 2, {"a.png", "a-iphonex.png", "a-hd.png"}, {}, "a.png", "B/a-iphonex.png", 2},
      {"iphonex", 1, {"a.png", "a-hd.png"}, {}, "a.png", "B/a-hd.png", 2},
      {"iphonex", 2, {"a.png"}, {}, "a.png", "B/a.png", 1},
      // Standard tablet: "-ipad" file or frame, the frame named after "-hd", a "-ipadhd" file, the file itself.
      {"ipad", 1, {"x.png", "x-ipad.png", "x-ipadhd.png"}, {}, "x.png", "B/x-ipad.png", 3},
      {"ipad", 1, {"x.png", "x-ipadhd.png"}, {}, "x.png", "B/x-ipadhd.png", 3},
      {"ipad", 1, {"x.png"}, {}, "x.png", "B/x.png", 3},
      {"ipad", 1, {}, {"b-ipad.png"}, "b-hd.png", "b-ipad.png", 3},
      {"ipad", 1, {}, {}, "missing.png", "missing.png", 1},
      // High-resolution tablet: every suffix is stripped first, then only "-ipadhd" counts.
      {"ipad-retina", 2, {"x.png", "x-ipadhd.png"}, {}, "x-ipadhd.png", "B/x-ipadhd.png", 4},
      {"ipad-retina", 2, {"x.png", "x-ipadhd.png"}, {}, "x-hd.png", "x.png", 1},  // not in the bundle
      {"ipad-retina", 2, {"x.png", "x-ipad.png"}, {}, "x.png", "B/x.png", 1},
      {"ipad-retina", 2, {"x-ipad.png"}, {}, "x-ipad.png", "B/x.png", 1},
  };
  // setUp runs per row, so the bundle and frame set are rebuilt before every lookup.
  for (const Case& c : cases) {
    setUp(c.device, c.scale, c.files, c.frames);
    // Starts at -1 so a call that never writes the type cannot pass.
    ccResolutionType type = -1;
    std::string path = CCFileUtils::fullPathFromRelativePath(c.request, &type);
    EXPECT_EQ(shown(path), c.expected) << c.device << " " << c.request;
    EXPECT_EQ(type, c.type) << c.device << " " << c.request;
  }
}

// Files named like the request are placed only in the working directory, and the bundle is empty;
// the lookup must still return the bare name with type 1.
TEST_F(FileUtilsTest, NeverLooksInTheWorkingDirectory) {
  vardle::test::TempDir cwd;
  ASSERT_TRUE(os::writeFileAtomically(cwd.str() + "/a.png", std::string_view("x")));
  ASSERT_TRUE(os::writeFileAtomically(cwd.str() + "/a-hd.png", std::string_view("x")));
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  setUp("iphone5", 2, {});
  ccResolutionType type = -1;
  std::string path = CCFileUtils::fullPathFromRelativePath("a.png", &type);
  EXPECT_FALSE(CCFileUtils::iPhoneRetinaDisplayFileExistsAtPath("a.png"));
  // The working directory is restored before the checks, so later tests run where they started.
  std::filesystem::current_path(previous);
  EXPECT_EQ(path, "a.png");
  EXPECT_EQ(type, 1);
}

// On a phone at scale 1 the "-hd" existence query still finds a-hd.png, the tablet query finds
// nothing, and the high-resolution tablet query finds b-ipadhd.png.
TEST_F(FileUtilsTest, ExistenceQueriesAndNullPath) {
  setUp("iphone", 1, {"a.png", "a-hd.png", "b.png", "b-ipadhd.png"});
  EXPECT_TRUE(CCFileUtils::iPhoneRetinaDisplayFileExistsAtPath("a.png"));
  EXPECT_FALSE(CCFileUtils::iPadFileExistsAtPath("a.png"));  // not a tablet: only the "-ipad" candidate counts
  EXPECT_TRUE(CCFileUtils::iPadRetinaDisplayFileExistsAtPath("b.png"));
  EXPECT_EQ(CCFileUtils::getPath("a.png", ""), "a.png");
  EXPECT_EQ(shown(CCFileUtils::fullPathFromRelativePath(std::string("a.png"))), "B/a.png");
  try {
    // The cast selects the C-string overload; a null path must raise an assertion carrying this
    // exact message.
    CCFileUtils::fullPathFromRelativePath(static_cast<const char*>(nullptr));
    FAIL() << "expected an assertion";
  } catch (const os::AssertionError& e) {
    EXPECT_STREQ(e.what(), "CCFileUtils: Invalid path");
  }
}

TEST_F(FileUtilsTest, SuffixRemoval) {
  // Every repeat of the suffix in the file name is removed, but a match inside a directory name is
  // left alone.
  EXPECT_EQ(CCFileUtils::removeSuffix("-hd", "dir/a-hd-hd.png"), "dir/a.png");
  EXPECT_EQ(CCFileUtils::removeSuffix("-hd", "dir-hd/a.png"), "dir-hd/a.png");
  EXPECT_EQ(CCFileUtils::removeSuffix("", "a-hd.png"), "a-hd.png");

  struct Case {
    const char* device;
    double scale;
    const char* path;
    const char* expected;
  };
  // Stripping follows the device: the standard tablet drops "-ipadhd" and "-ipad", the
  // high-resolution tablet only "-ipadhd", the scale-2 phone "-hd", and in these rows "-iphonex"
  // is never dropped.
  const Case cases[] = {
      {"ipad", 1, "x-ipadhd.png", "x.png"},       {"ipad", 1, "x-ipad.png", "x.png"},
      {"ipad-retina", 2, "x-ipad.png", "x-ipad.png"}, {"ipad-retina", 2, "x-ipadhd.png", "x.png"},
      {"iphone", 1, "x-hd.png", "x-hd.png"},       {"iphone5", 2, "ui/x-hd.png", "ui/x.png"},
      {"iphone5", 2, "x-iphonex.png", "x-iphonex.png"}, {"iphonex", 2, "x-iphonex.png", "x-iphonex.png"},
  };
  for (const Case& c : cases) {
    // No files are needed; only the device and scale steer the stripping.
    setUp(c.device, c.scale, {});
    EXPECT_EQ(CCFileUtils::removeSuffixFromFile(c.path), c.expected) << c.device << " " << c.path;
  }
}

TEST_F(FileUtilsTest, SuffixSetters) {
  setUp("iphone5", 2, {"a.png", "a@2x.png"});
  CCFileUtils::setiPhoneRetinaDisplaySuffix("@2x");
  std::string path = CCFileUtils::fullPathFromRelativePath("a.png");
  // TearDown does not reset this suffix, so it is put back here before the check.
  CCFileUtils::setiPhoneRetinaDisplaySuffix("-hd");
  EXPECT_EQ(shown(path), "B/a@2x.png");
}

// The test frees the returned buffer with std::free, so the function must allocate it in a way
// free accepts.
TEST(LoadFileIntoMemory, WholeFilesAndFailures) {
  vardle::test::TempDir dir;
  std::string full = dir.str() + "/data.bin";
  std::string empty = dir.str() + "/empty.bin";
  // The third byte is zero, so reading must not stop at a NUL; buffer[3] == 4 proves the bytes
  // after it arrived.
  ASSERT_TRUE(os::writeFileAtomically(full, std::string_view("\x01\x02\x00\x04", 4)));
  ASSERT_TRUE(os::writeFileAtomically(empty, std::string_view()));

  unsigned char* buffer = nullptr;
  ASSERT_EQ(ccLoadFileIntoMemory(full.c_str(), &buffer), 4);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer[3], 4);
  std::free(buffer);

  buffer = nullptr;
  // An empty file yields length 0, not the -1 of a failure.
  EXPECT_EQ(ccLoadFileIntoMemory(empty.c_str(), &buffer), 0);
  std::free(buffer);

  // A missing file and a directory both count as failures.
  for (std::string bad : {dir.str() + "/missing.bin", dir.str()}) {
    // The output starts as a non-null junk pointer, so the null check below proves the function
    // clears it on failure.
    buffer = reinterpret_cast<unsigned char*>(&bad);
    EXPECT_EQ(ccLoadFileIntoMemory(bad.c_str(), &buffer), -1) << bad;
    EXPECT_EQ(buffer, nullptr);
  }
  try {
    // A null output pointer must raise an assertion instead of returning a length.
    ccLoadFileIntoMemory(full.c_str(), nullptr);
    FAIL() << "expected an assertion";
  } catch (const os::AssertionError& e) {
    EXPECT_STREQ(e.what(), "ccLoadFileIntoMemory: invalid 'out' parameter");
  }
}

}  // namespace
