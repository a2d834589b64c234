// The synthesised sound effects as the build put them into the bundle.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Expected {
  const char* name;
  double minSeconds;
  double maxSeconds;
};

TEST(SoundFiles, AreShortClean16BitPcmWaves) {
  const std::vector<Expected> sounds = {
      {"click.wav", 0.02, 0.15},
      {"touched.wav", 0.03, 0.25},
      {"solved.wav", 0.5, 2.0},
  };
  for (const Expected& e : sounds) {
    SCOPED_TRACE(e.name);
    std::string path = std::string(VARDLE_BUNDLE_DIR) + "/" + e.name;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Plain RIFF WAVE (little-endian), linear 16-bit PCM, as the audio engine reads it.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(info.format & SF_FORMAT_ENDMASK, SF_ENDIAN_FILE);
    EXPECT_TRUE(info.channels == 1 || info.channels == 2);
    ASSERT_GT(info.samplerate, 0);
    double seconds = static_cast<double>(info.frames) / info.samplerate;
    EXPECT_GE(seconds, e.minSeconds);
    EXPECT_LE(seconds, e.maxSeconds);

    std::vector<short> samples(static_cast<size_t>(info.frames) * info.channels);
    ASSERT_EQ(sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(file);

    int peak = 0;
    for (short s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 32768 / 8) << "nearly silent";
    EXPECT_LT(peak, 32700) << "at or near clipping";
    // Starting and ending at silence: no click at either edge.
    EXPECT_LT(std::abs(samples.front()), 200);
    EXPECT_LT(std::abs(samples.back()), 200);
  }
}

}  // namespace
