#pragma once
// Where the build put things, for the tests. Every test source sees this header (the build includes it first), so
// the paths are compiled into one source of each program and the rest stay the same in every build folder.

namespace vardle::test {
const char* buildBundleDirectory();  // build/bundle: the generated art, sounds and copied data
const char* sourceDirectory();       // the project's root
const char* testDataDirectory();     // tests/data
}  // namespace vardle::test

#define VARDLE_BUNDLE_DIR (::vardle::test::buildBundleDirectory())
#define VARDLE_SOURCE_DIR (::vardle::test::sourceDirectory())
#define VARDLE_TEST_DATA (::vardle::test::testDataDirectory())
