#pragma once
// What a test reads of the process's own memory.

#include <cstdio>

namespace vardle::test {

// The process's peak of mapped memory, in KiB (-1 where it cannot be read): a buffer merely allocated, never
// filled, shows here.
inline long peakMappedKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmPeak: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

}  // namespace vardle::test
