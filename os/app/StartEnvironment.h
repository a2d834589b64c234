#pragma once
// The variables of the process's environment that the libraries the game loads read, set at a program's start.
//
// The environment changes only there, while the program runs one thread, and never afterwards: glibc's setenv may move
// the environment's array and free the old one while another thread walks it in a getenv (the GL and audio drivers
// read dozens as they load). A value the game decides later goes to the library through its own configuration, or to
// a child process in the environment the child is started with.

namespace os {

// Sets, each only where the environment has none yet:
// - ALSOFT_LOGLEVEL=0: OpenAL Soft prints nothing of its own (a player who sets a level hears its log, and ALSA's);
// - with `offscreenGL`, EGL_PLATFORM=surfaceless: an EGL loader that cannot be asked for the surfaceless platform by
//   name (os::GLContext asks by name where it can) takes it from there.
// Call first thing in main, before anything starts a thread.
void setStartEnvironment(bool offscreenGL);

}  // namespace os
