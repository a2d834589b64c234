#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
  // Every paused frame that the view layer keeps is checked against its scene drawn anew, here and in the games
  // the tests start.
  setenv("VARDLE_CHECK_HELD_FRAME", "1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  vardle::test::installTestEnvironment();
  return RUN_ALL_TESTS();
}
