#pragma once
// What a benchmark program that draws or starts the game in its own process sets first, while it runs one thread: the
// environment changes only at a program's start (os/app/StartEnvironment.h), never once threads may read it.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "os/app/StartEnvironment.h"

// Silent audio (no sound device is measured) and off-screen GL.
inline void setBenchEnvironment() {
  if (!std::getenv("ALSOFT_DRIVERS")) setenv("ALSOFT_DRIVERS", "null", 0);
  os::setStartEnvironment(true);
}

// BENCHMARK_MAIN, the environment set first.
#define VARDLE_BENCHMARK_MAIN()                                        \
  int main(int argc, char** argv) {                                    \
    setBenchEnvironment();                                             \
    benchmark::Initialize(&argc, argv);                                \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    benchmark::RunSpecifiedBenchmarks();                               \
    benchmark::Shutdown();                                             \
    return 0;                                                          \
  }
