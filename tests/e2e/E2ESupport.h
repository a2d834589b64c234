#pragma once
// What the end-to-end tests share: running a program and capturing what it prints, and reading its screenshots.

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "os/Image.h"
#include "os/Object.h"

namespace vardle::test {

// Runs a command line through the shell; answers its exit status (-1 when it did not exit) and fills `output` with
// what it printed on both streams.
inline int run(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The text as one shell word, whatever quotes it holds.
inline std::string shellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// Straight RGBA pixels of an image file, rows from the top; empty when the file cannot be read.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  // The colour at (x, y), y from the top, as "r,g,b".
  std::string at(int x, int y) const {
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  }
};

inline Picture loadPicture(const std::string& path) {
  os::AutoreleasePool pool;
  Picture picture;
  if (os::Image* image = os::Image::imageWithContentsOfFile(path)) {
    picture.width = image->pixelsWide();
    picture.height = image->pixelsHigh();
    picture.rgba = image->straightRGBA();
  }
  return picture;
}

}  // namespace vardle::test
