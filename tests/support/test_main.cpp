#include <gtest/gtest.h>

#include <cstdlib>

#include "os/app/StartEnvironment.h"
#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
  // The environment is set here, while the program runs one thread, as the game sets its own at its start; a test
  // that needs other variables gives them to a child process.
  // Every paused frame that the view layer keeps is checked against its scene drawn anew, here and in the games
  // the tests start.
  setenv("VARDLE_CHECK_HELD_FRAME", "1", 1);
  os::setStartEnvironment(true);
  ::testing::InitGoogleTest(&argc, argv);
  vardle::test::installTestEnvironment();
  return RUN_ALL_TESTS();
}
