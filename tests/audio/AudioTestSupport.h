#pragma once
// Fixtures of the audio tests: sound files written on the spot, and an engine device that renders on demand.

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/CDAudioManager.h"
#include "audio/CDSoundEngine.h"
#include "os/foundation/MainQueue.h"
#include "os/media/AudioPlayer.h"
#include "os/media/AudioSession.h"

namespace vardle::test {

inline void putLE(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct WaveLayout {
  uint16_t channels = 1;
  uint16_t bits = 16;
  uint32_t rate = 44100;
  uint16_t formatTag = 1;        // 1 PCM, 3 float, 0xFFFE extensible
  uint16_t subFormat = 1;        // the extensible form's real format
  const char* riff = "RIFF";     // "RIFX" for a big-endian file
  int64_t claimedDataSize = -1;  // a data chunk size other than the bytes written
};

// A RIFF WAVE file with the given sample bytes, an extra chunk before "fmt " as real files often have.
inline void writeWave(const std::string& path, const WaveLayout& layout, const std::string& samples) {
  std::string fmt;
  bool extensible = layout.formatTag == 0xFFFE;
  putLE(fmt, layout.formatTag, 2);
  putLE(fmt, layout.channels, 2);
  putLE(fmt, layout.rate, 4);
  uint32_t blockAlign = layout.channels * layout.bits / 8;
  putLE(fmt, layout.rate * blockAlign, 4);
  putLE(fmt, blockAlign, 2);
  putLE(fmt, layout.bits, 2);
  if (extensible) {
    putLE(fmt, 22, 2);
    putLE(fmt, layout.bits, 2);
    putLE(fmt, layout.channels == 1 ? 4 : 3, 4);
    putLE(fmt, layout.subFormat, 2);
    fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string body = "WAVE";
  body += "LIST";
  putLE(body, 4, 4);
  body += "INFO";
  body += "fmt ";
  putLE(body, static_cast<uint32_t>(fmt.size()), 4);
  body += fmt;
  body += "data";
  putLE(body, static_cast<uint32_t>(layout.claimedDataSize >= 0 ? layout.claimedDataSize : samples.size()), 4);
  body += samples;
  std::string file = layout.riff;
  putLE(file, static_cast<uint32_t>(body.size()), 4);
  file += body;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
}

// Bytes of a 16-bit sine tone, interleaved over the channels.
inline std::string sine16(int channels, int frames, int rate = 44100, double hz = 440.0, double level = 0.5) {
  std::string out;
  for (int i = 0; i < frames; ++i) {
    auto v = static_cast<int16_t>(std::lround(std::sin(2.0 * M_PI * hz * i / rate) * level * 32767.0));
    for (int c = 0; c < channels; ++c) putLE(out, static_cast<uint16_t>(v), 2);
  }
  return out;
}

// A 16-bit 44100 Hz sine tone of the given frames written as a WAVE file named name in dir; answers its path.
inline std::string writeTone(const std::filesystem::path& dir, const std::string& name, int frames, int channels = 1) {
  std::string path = (dir / name).string();
  writeWave(path, WaveLayout{.channels = static_cast<uint16_t>(channels), .bits = 16, .rate = 44100},
            sine16(channels, frames));
  return path;
}

// Puts the shared audio state back as a fresh program has it: no audio manager, an idle session, an empty main queue.
inline void resetSharedAudio() {
  CDAudioManager::_resetClassState();
  os::AudioSession::shared().reset();
  os::MainQueue::shared().clear();
}

// A 16-bit sine tone through libsndfile in any container it writes (FLAC, AIFF, ...).
inline bool writeWithSndfile(const std::string& path, int format, int channels, int rate, int frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  std::vector<short> samples(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[static_cast<size_t>(i) * channels + c] =
          static_cast<short>(std::sin(2.0 * M_PI * 440.0 * i / rate) * 16000);
  sf_writef_short(f, samples.data(), frames);
  sf_close(f);
  return true;
}

// Engines made while this lives play on a loopback device that mixes only when render() asks, so sources stay
// playing until rendered and the output can be inspected. Without attributes the device cannot make a context.
class LoopbackDevice {
 public:
  explicit LoopbackDevice(bool withAttributes = true, int monoSources = 0) {
    CDSoundEngine::setDeviceOpener([this, withAttributes, monoSources](float, std::vector<ALCint>& attributes) {
      auto open =
          reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
      device_ = open(nullptr);
      if (withAttributes) {
        attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                      ALC_SHORT_SOFT,           ALC_FREQUENCY,   kRate};
        if (monoSources > 0)
          attributes.insert(attributes.end(), {ALC_MONO_SOURCES, monoSources, ALC_STEREO_SOURCES, 0});
        attributes.push_back(0);
      }
      return device_;
    });
  }
  ~LoopbackDevice() { CDSoundEngine::setDeviceOpener(nullptr); }
  LoopbackDevice(const LoopbackDevice&) = delete;
  LoopbackDevice& operator=(const LoopbackDevice&) = delete;

  // Mixes the given number of frames of stereo 16-bit output.
  std::vector<int16_t> render(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    auto renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(device_, "alcRenderSamplesSOFT"));
    renderSamples(device_, out.data(), frames);
    return out;
  }
  // Renders the frames in small steps, keeping players' queues filled as the streaming thread would; answers the peak.
  int advance(int frames) {
    int p = 0;
    for (int done = 0; done < frames; done += 1024) {
      p = std::max(p, peak(render(std::min(1024, frames - done))));
      os::AudioPlayer::serviceAll();
    }
    return p;
  }
  static int peak(const std::vector<int16_t>& samples) {
    int p = 0;
    for (int16_t s : samples) p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
  }

  ALCdevice* device() const { return device_; }
  static constexpr int kRate = 44100;

 private:
  ALCdevice* device_ = nullptr;
};

}  // namespace vardle::test
