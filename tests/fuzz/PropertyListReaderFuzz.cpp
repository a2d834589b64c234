// libFuzzer target of the property-list reader: the input is read as a list (XML or binary, told apart by its first
// bytes), its UIDs both as integers and as keyed-archive references. What the reader counts a tree to hold never
// passes the bound of a list of its size. A list that reads is written in both formats, and what the writer makes
// must read back as the same value.
//
// Built by hand with clang, not by ./check:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
//         -DVARDLE_SANITIZE=ON -DVARDLE_FUZZ=ON
//   cmake --build build-fuzz -j3 --target fuzz_property_list
//   mkdir -p /tmp/plist-corpus && cp tests/fuzz/plist_seeds/* /tmp/plist-corpus/
//   build-fuzz/fuzz_property_list -max_len=65536 -max_total_time=600 -rss_limit_mb=2048 /tmp/plist-corpus

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/foundation/Log.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/PropertyListReader.h"

namespace {

// Equal, NaN reals equal to each other (the value's own equality calls them different). Dates written in XML are
// exact; in binary exact when read from a binary list, and otherwise as near as seconds since 2001 hold them
// (`exactDates` false).
bool same(const os::Value& a, const os::Value& b, bool exactDates) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case os::Value::Type::Real:
      return a.doubleValue() == b.doubleValue() || (std::isnan(a.doubleValue()) && std::isnan(b.doubleValue()));
    case os::Value::Type::Array:
      if (a.count() != b.count()) return false;
      for (size_t i = 0; i < a.count(); ++i) {
        if (!same(a.at(i), b.at(i), exactDates)) return false;
      }
      return true;
    case os::Value::Type::Dictionary:
      if (a.count() != b.count()) return false;
      for (const auto& [key, item] : a.dict()) {
        const os::Value* other = b.dict().find(key);
        if (other == nullptr || !same(item, *other, exactDates)) return false;
      }
      return true;
    case os::Value::Type::Date:
      if (exactDates) return a.date() == b.date();
      return std::fabs(a.date().secondsSince1970 - b.date().secondsSince1970) <=
             std::max(2e-6, std::fabs(a.date().secondsSince1970) * 1e-15);
    default:
      return a == b;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  os::setLogSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t allowed = os::kPropertyListBuiltBytesPerByte * size + os::kPropertyListBuiltBytesAllowance;
  for (os::PropertyListUids uids : {os::PropertyListUids::AsDictionaries, os::PropertyListUids::AsIntegers}) {
    if (os::readPropertyList(data, size, uids).builtBytes > allowed) std::abort();
  }
  os::Value root = os::propertyListFromBytes(data, size);
  if (root.isNull()) return 0;
  for (os::PropertyListFormat format : {os::PropertyListFormat::Binary, os::PropertyListFormat::Xml}) {
    std::vector<uint8_t> written;
    if (!os::propertyListToBytes(root, format, written)) continue;
    os::Value back = os::propertyListFromBytes(written.data(), written.size());
    bool exactDates = format == os::PropertyListFormat::Xml || (size >= 6 && std::memcmp(data, "bplist", 6) == 0);
    if (!same(back, root, exactDates)) std::abort();
  }
  return 0;
}
