/*
 * Tests the functions that read a sound file into one memory block for OpenAL, and the lookup that
 * turns a bundle-relative name into a full path. Files are written into the test's temporary
 * directory, either by the wave writer, which can produce unusual layouts, or through libsndfile,
 * and are read back with CDReadAudioFileForOpenAL. Read keeps the returned block and the three out
 * parameters. Those parameters start at sentinel values so a test can tell whether the reader
 * wrote them. The file extension decides whether the wave reader or the decoder handles a file.
 */
#include "audio/CDSoundFileReaders.h"

#include "audio/CDUtilities.h"
#include "os/foundation/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestEnvironment.h"

using vardle::test::sine16;
using vardle::test::TempDir;
using vardle::test::WaveLayout;
using vardle::test::writeWave;
using vardle::test::writeWithSndfile;

namespace {

struct Read {
  // The reader's block is released with std::free when the Read goes away.
  std::unique_ptr<void, decltype(&std::free)> data{nullptr, &std::free};
  uint32_t size = 0xDEAD;
  int32_t format = -7;
  int32_t rate = -7;
  // Copies exactly size bytes, so it is meaningful only once the reader has set size.
  std::string bytes() const { return std::string(static_cast<const char*>(data.get()), size); }
};

// Calls the given reader with all three out parameters pointing into a fresh Read.
Read readWith(void* (*reader)(const std::string&, uint32_t*, int32_t*, int32_t*), const std::string& path) {
  Read r;
  r.data.reset(reader(path, &r.size, &r.format, &r.rate));
  return r;
}

Read readAny(const std::string& path) { return readWith(&CDReadAudioFileForOpenAL, path); }

}  // namespace

TEST(CDSoundFileReaders, WaveLayoutsGiveTheirOpenALFormatAndBytesAsStored) {
  TempDir dir;
  // Each case pairs a wave layout with the format value the reader must report; the last case
  // repeats stereo 16-bit under the extensible tag.
  struct Case {
    uint16_t channels, bits, formatTag;
    int32_t format;
  } cases[] = {
      {1, 8, 1, 0x1100}, {2, 8, 1, 0x1102}, {1, 16, 1, 0x1101}, {2, 16, 1, 0x1103}, {2, 16, 0xFFFE, 0x1103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits, tag " << c.formatTag);
    std::string samples;
    // 300 bytes of a repeating pattern, so any reordering or conversion would show in the
    // comparison.
    for (int i = 0; i < 300; ++i) samples.push_back(static_cast<char>(i * 7));
    std::string path = (dir.path() / "tone.wav").string();
    writeWave(path, WaveLayout{.channels = c.channels, .bits = c.bits, .rate = 22050, .formatTag = c.formatTag},
              samples);
    Read r = readAny(path);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(r.format, c.format);
    EXPECT_EQ(r.rate, 22050);
    EXPECT_EQ(r.bytes(), samples);
  }
}

TEST(CDSoundFileReaders, OneSecondOfStereo16At44100Is176400Bytes) {
  TempDir dir;
  std::string path = (dir.path() / "second.wav").string();
  writeWave(path, WaveLayout{.channels = 2, .bits = 16, .rate = 44100}, sine16(2, 44100));
  Read r = readAny(path);
  ASSERT_NE(r.data, nullptr);
  // 44100 frames times two channels times two bytes is 176400.
  EXPECT_EQ(r.size, 176400u);
  EXPECT_EQ(r.format, 0x1103);
  EXPECT_EQ(r.rate, 44100);
}

TEST(CDSoundFileReaders, RefusedLayoutsGiveNullAndTouchNoOutParameter) {
  TempDir dir;
  struct Case {
    const char* what;
    WaveLayout layout;
  } cases[] = {
      {"24-bit", WaveLayout{.channels = 1, .bits = 24}},
      {"3 channels", WaveLayout{.channels = 3, .bits = 16}},
      {"float samples", WaveLayout{.channels = 1, .bits = 16, .formatTag = 3}},
      {"big-endian RIFX", WaveLayout{.channels = 1, .bits = 16, .riff = "RIFX"}},
      {"extensible, not PCM", WaveLayout{.channels = 2, .bits = 16, .formatTag = 0xFFFE, .subFormat = 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = (dir.path() / "refused.wav").string();
    // Each refused file still holds 600 bytes of samples, so the refusal comes from the layout
    // alone.
    writeWave(path, c.layout, std::string(600, '\x10'));
    Read r = readAny(path);
    EXPECT_EQ(r.data, nullptr);
    // The sentinels set in Read are still there, so a refused file writes no out parameter.
    EXPECT_EQ(r.size, 0xDEADu);
    EXPECT_EQ(r.format, -7);
    EXPECT_EQ(r.rate, -7);
  }
  EXPECT_EQ(readAny((dir.path() / "missing.wav").string()).data, nullptr);
  // A big-endian uncompressed file without an extension goes to the wave reader, which refuses it.
  std::string aiff = (dir.path() / "bigendian").string();
  ASSERT_TRUE(writeWithSndfile(aiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 22050, 100));
  EXPECT_EQ(readAny(aiff).data, nullptr);
}

TEST(CDSoundFileReaders, ShortDataIsReportedWithTheBytesActuallyRead) {
  TempDir dir;
  std::string path = (dir.path() / "short.wav").string();
  // The header claims far more data than the 100 bytes written; the read returns only the bytes
  // present, and size matches them.
  writeWave(path, WaveLayout{.channels = 1, .bits = 8, .claimedDataSize = 0x7FFFFFF0}, std::string(100, '\x42'));
  Read r = readAny(path);
  ASSERT_NE(r.data, nullptr);
  EXPECT_EQ(r.bytes(), std::string(100, '\x42'));
}

TEST(CDSoundFileReaders, TheExtensionChoosesTheReader) {
  // The same 8-bit wave content comes back as stored from the wave reader and as 16-bit from the decoder.
  TempDir dir;
  struct Case {
    const char* name;
    int32_t format;
  } cases[] = {{"a.wav", 0x1100}, {"b.WAV", 0x1100}, {"noextension", 0x1100}, {"d.snd", 0x1101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (dir.path() / c.name).string();
    writeWave(path, WaveLayout{.channels = 1, .bits = 8, .rate = 8000}, std::string(80, '\x90'));
    Read r = readAny(path);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(r.format, c.format);
    // 80 one-byte samples stay 80 bytes, or become 160 bytes when decoded to 16-bit.
    EXPECT_EQ(r.size, c.format == 0x1100 ? 80u : 160u);
    EXPECT_EQ(r.rate, 8000);
  }
}

TEST(CDSoundFileReaders, CompressedFilesDecodeTo16BitAtTheirOwnRate) {
  TempDir dir;
  std::string stereo = (dir.path() / "tone.flac").string();
  ASSERT_TRUE(writeWithSndfile(stereo, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 32000, 1000));
  Read r = readAny(stereo);
  ASSERT_NE(r.data, nullptr);
  EXPECT_EQ(r.format, 0x1103);
  EXPECT_EQ(r.rate, 32000);
  // 1000 frames of 16-bit stereo: 1000 × 2 × 2 = 4000 bytes, at the file's own 32000 Hz.
  EXPECT_EQ(r.size, 4000u);
  const int16_t* s = static_cast<const int16_t*>(r.data.get());
  // Element 20 is the left channel of frame 10, compared with the sine value written for that
  // frame.
  EXPECT_EQ(s[2 * 10], static_cast<int16_t>(std::sin(2.0 * M_PI * 440.0 * 10 / 32000) * 16000));

  std::string threeChannels = (dir.path() / "three.flac").string();
  ASSERT_TRUE(writeWithSndfile(threeChannels, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 3, 32000, 1000));
  // Three channels have no format here, so the decoded file is refused.
  EXPECT_EQ(readAny(threeChannels).data, nullptr);
}

TEST(CDUtilities, NamesAreLookedUpInTheBundleAndOtherPathsComeBackUnchanged) {
  TempDir bundle;
  std::filesystem::create_directories(bundle.path() / "sfx");
  for (const char* name : {"sfx/hit.wav", "top.wav"}) writeWave((bundle.path() / name).string(), WaveLayout{}, "");
  os::setBundleDirectory(bundle.str());
  struct Case {
    std::string given, expected;
  } cases[] = {
      {"top.wav", (bundle.path() / "top.wav").string()},
      {"sfx/hit.wav", (bundle.path() / "sfx/hit.wav").string()},
      {"hit.wav", "hit.wav"},
      {"sfx/none.wav", "sfx/none.wav"},
      {"/elsewhere/top.wav", "/elsewhere/top.wav"},
      {"", ""},
  };
  // Names found under the bundle come back as full paths; hit.wav exists only in sfx, so it and
  // the other names not found come back unchanged, as do absolute paths.
  for (const Case& c : cases) EXPECT_EQ(CDUtilities::fullPathFromRelativePath(c.given), c.expected) << c.given;
  // Reset so that later tests see no bundle directory.
  os::setBundleDirectory("");
}
