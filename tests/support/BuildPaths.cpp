// The one source compiled with the build folder's paths (see BuildPaths.h).
#undef VARDLE_BUNDLE_DIR
#undef VARDLE_SOURCE_DIR
#undef VARDLE_TEST_DATA

namespace vardle::test {
const char* buildBundleDirectory() { return VARDLE_BUILD_BUNDLE_DIR; }
const char* sourceDirectory() { return VARDLE_BUILD_SOURCE_DIR; }
const char* testDataDirectory() { return VARDLE_BUILD_TEST_DATA; }
}  // namespace vardle::test
