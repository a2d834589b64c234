// libFuzzer target of the keyed-archive decoder of the sealed configuration files: the input is read as the
// archive inside a seal (a binary property list). What the list and the value decoded from it are counted to build
// never passes the one bound of an archive of its size, however its objects are shared; a value that decodes is
// archived again and must decode to itself.
//
// Built by hand with clang, not by ./check:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
//         -DVARDLE_SANITIZE=ON -DVARDLE_FUZZ=ON
//   cmake --build build-fuzz -j3 --target fuzz_secure_config_archive
//   mkdir -p /tmp/archive-corpus && cp tests/fuzz/archive_seeds/* /tmp/archive-corpus/
//   build-fuzz/fuzz_secure_config_archive -max_len=1048576 -max_total_time=600 -rss_limit_mb=1024 /tmp/archive-corpus
// (-rss_limit_mb near the bound: an archive of 1 MiB may build 68 MiB, its list and its value together.)

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "Classes/GameData/SecureConfig.h"
#include "os/foundation/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  os::setLogSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SecureConfig::Bytes archive(data, data + size);
  size_t built = 0;
  os::Value value = SecureConfig::unarchiveObject(archive, "vdmscon", &built);
  if (built > SecureConfig::archiveBuildBound(size)) std::abort();
  if (value.isNull()) return 0;
  std::optional<SecureConfig::Bytes> again = SecureConfig::archiveRootObject(value, "vdmscon");
  if (!again) return 0;  // beyond what a sealed file may hold, or holding what an archive does not take
  if (!(SecureConfig::unarchiveObject(*again, "vdmscon") == value)) std::abort();
  return 0;
}
