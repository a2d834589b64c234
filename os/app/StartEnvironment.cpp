#include "os/app/StartEnvironment.h"

#include <cstdlib>

namespace os {

namespace {

// Only where the variable is missing: a program that starts the game's loop again in its process (a benchmark) calls
// this with threads running, and then changes nothing.
void setUnlessSet(const char* name, const char* value) {
  if (!std::getenv(name)) setenv(name, value, 0);
}

}  // namespace

void setStartEnvironment(bool offscreenGL) {
  setUnlessSet("ALSOFT_LOGLEVEL", "0");
  if (offscreenGL) setUnlessSet("EGL_PLATFORM", "surfaceless");
}

}  // namespace os
