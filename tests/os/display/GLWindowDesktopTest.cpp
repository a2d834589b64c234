// The desktop window on a machine without SDL2 (named by the loader's test hook): refused with one line, and SDL2
// opens again once the real library is named.

#include <gtest/gtest.h>

#include "os/display/GLWindow.h"
#include "os/foundation/SharedLibrary.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(GLWindowDesktop, WithoutSDL2NoWindowOpensAndItIsSaidOnce) {
  os::SharedLibrary::setFileNameForTesting("SDL2", "libvardle-no-such-SDL2.so.0");
  vardle::test::LogCapture log;
  EXPECT_EQ(os::GLWindow::openDesktop("Vardle", 640, 1136), nullptr);
  EXPECT_FALSE(os::GLWindow::desktopLibraryAvailable());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("cannot load SDL2, going without the desktop window: "
                                "libvardle-no-such-SDL2.so.0: cannot open shared object file"),
            std::string::npos)
      << log.lines()[0];

  os::SharedLibrary::setFileNameForTesting("SDL2", "");
  EXPECT_TRUE(os::GLWindow::desktopLibraryAvailable());
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
