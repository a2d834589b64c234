// Synthesises the game's sound effects into a folder:
//
//   soundgen OUTPUT_DIR
//
// click.wav    a short wooden click for buttons and menus (about 50 ms)
// touched.wav  a soft knock of a block coming to rest (about 80 ms)
// solved.wav   a short bright fanfare for a solved puzzle (about 1 s)
//
// Every file is RIFF WAVE, 16-bit linear PCM, mono, 44100 Hz. The sounds are made from decaying sine partials
// and a little filtered noise; each is faded to silence at both ends and normalised to a fixed peak below full
// scale, so nothing clips. The output is the same on every run.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using Samples = std::vector<double>;

int frames(double seconds) { return static_cast<int>(std::lround(seconds * kRate)); }

// A small deterministic noise source (the same numbers on every machine).
class Noise {
 public:
  double next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53) * 2.0 - 1.0;
  }

 private:
  uint64_t state_ = 0x5eed5eed12345678ULL;
};

// One decaying sine partial: frequency in Hz, start amplitude, decay time constant in seconds.
struct Partial {
  double freq;
  double amp;
  double decay;
};

// Adds partials starting at `start` seconds, with a linear attack of `attack` seconds.
void addPartials(Samples& out, double start, double attack, const std::vector<Partial>& partials) {
  int first = frames(start);
  for (int i = first; i < static_cast<int>(out.size()); ++i) {
    double t = static_cast<double>(i - first) / kRate;
    double env = attack > 0 && t < attack ? t / attack : 1.0;
    double v = 0;
    for (const Partial& p : partials) v += p.amp * std::exp(-t / p.decay) * std::sin(2 * kPi * p.freq * t);
    out[i] += env * v;
  }
}

// A burst of noise through a one-pole low-pass, decaying with time constant `decay`.
void addNoiseBurst(Samples& out, double amp, double decay, double cutoffHz) {
  Noise noise;
  double a = std::exp(-2 * kPi * cutoffHz / kRate);
  double y = 0;
  for (int i = 0; i < static_cast<int>(out.size()); ++i) {
    double t = static_cast<double>(i) / kRate;
    y = (1 - a) * noise.next() + a * y;
    out[i] += amp * std::exp(-t / decay) * y;
  }
}

// Raised-cosine fades so that the sound starts and ends at silence.
void fade(Samples& s, double inSeconds, double outSeconds) {
  int in = frames(inSeconds), out = frames(outSeconds);
  int n = static_cast<int>(s.size());
  for (int i = 0; i < in && i < n; ++i) s[i] *= 0.5 - 0.5 * std::cos(kPi * i / in);
  for (int i = 0; i < out && i < n; ++i) s[n - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * i / out);
}

void normalise(Samples& s, double peak) {
  double max = 0;
  for (double v : s) max = std::max(max, std::fabs(v));
  if (max > 0)
    for (double& v : s) v *= peak / max;
}

Samples click() {
  // A small hard-wood block struck once: a few inharmonic modes that die within a few milliseconds.
  Samples s(frames(0.050));
  addPartials(s, 0, 0.0004,
              {{1870, 1.00, 0.0070}, {3020, 0.55, 0.0045}, {4630, 0.30, 0.0030}, {920, 0.35, 0.0110}});
  addNoiseBurst(s, 0.35, 0.0015, 6000);
  fade(s, 0.0003, 0.010);
  normalise(s, 0.60);
  return s;
}

Samples touched() {
  // A soft, low knock: a dull body resonance with a short thump under it.
  Samples s(frames(0.080));
  addPartials(s, 0, 0.0015,
              {{180, 0.80, 0.0200}, {410, 1.00, 0.0160}, {930, 0.45, 0.0090}, {1560, 0.18, 0.0050}});
  addNoiseBurst(s, 0.20, 0.0030, 1500);
  fade(s, 0.0010, 0.020);
  normalise(s, 0.55);
  return s;
}

// A bell-like note: fundamental, a few harmonics, gentle attack.
void addNote(Samples& s, double start, double freq, double amp, double decay) {
  addPartials(s, start, 0.006,
              {{freq, amp, decay},
               {freq * 2, amp * 0.40, decay * 0.6},
               {freq * 3, amp * 0.18, decay * 0.4},
               {freq * 4.02, amp * 0.08, decay * 0.3}});
}

Samples solved() {
  // A rising major arpeggio (C5 E5 G5) ending on a held C6 chord.
  Samples s(frames(1.0));
  const double c5 = 523.25, e5 = 659.26, g5 = 783.99, c6 = 1046.50;
  addNote(s, 0.00, c5, 0.8, 0.25);
  addNote(s, 0.11, e5, 0.8, 0.25);
  addNote(s, 0.22, g5, 0.8, 0.25);
  addNote(s, 0.33, c6, 1.0, 0.32);
  addNote(s, 0.33, g5, 0.45, 0.32);
  addNote(s, 0.33, e5, 0.35, 0.32);
  fade(s, 0.002, 0.25);
  normalise(s, 0.70);
  return s;
}

void put16(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
void put32(std::string& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v & 0xFFFF));
  put16(b, static_cast<uint16_t>(v >> 16));
}

// Writes 16-bit mono PCM, through a temporary file renamed into place.
bool writeWav(const std::filesystem::path& path, const Samples& s) {
  const uint32_t dataBytes = static_cast<uint32_t>(s.size() * 2);
  std::string b;
  b += "RIFF";
  put32(b, 36 + dataBytes);
  b += "WAVEfmt ";
  put32(b, 16);
  put16(b, 1);  // linear PCM
  put16(b, 1);  // mono
  put32(b, kRate);
  put32(b, kRate * 2);
  put16(b, 2);
  put16(b, 16);
  b += "data";
  put32(b, dataBytes);
  for (double v : s) {
    long q = std::lround(std::clamp(v, -1.0, 1.0) * 32767.0);
    put16(b, static_cast<uint16_t>(static_cast<int16_t>(q)));
  }
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out.write(b.data(), static_cast<std::streamsize>(b.size()))) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  struct Sound {
    const char* name;
    Samples (*make)();
  };
  for (const Sound& sound : {Sound{"click.wav", click}, Sound{"touched.wav", touched}, Sound{"solved.wav", solved}}) {
    if (!writeWav(dir / sound.name, sound.make())) {
      std::fprintf(stderr, "soundgen: cannot write %s\n", (dir / sound.name).c_str());
      return 1;
    }
  }
  return 0;
}
