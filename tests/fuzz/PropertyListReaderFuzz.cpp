// libFuzzer target of the property-list reader: the input is read as a list (XML or binary, told apart by its first
// bytes), its UIDs both as integers and as keyed-archive references. What the reader counts a tree to hold never
// passes the bound of a list of its size, and a binary list's count before reading is the count it then makes. A
// list that reads is written in both formats, and what the writer makes must read back as the same value (XML
// holds a date to the second).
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
#include "os/foundation/PropertyListBudget.h"
#include "os/foundation/PropertyListReader.h"

namespace {

enum class Dates { Exact, ToTheSecond, AsNearAsSince2001 };

// Equal, NaN reals equal to each other (the value's own equality calls them different). Dates written in XML are
// the second they fall in; in binary the very bits when read from a binary list, and otherwise as near as seconds
// since 2001 hold them.
bool same(const os::Value& a, const os::Value& b, Dates dates) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case os::Value::Type::Real:
      return a.doubleValue() == b.doubleValue() || (std::isnan(a.doubleValue()) && std::isnan(b.doubleValue()));
    case os::Value::Type::Array:
      if (a.count() != b.count()) return false;
      for (size_t i = 0; i < a.count(); ++i) {
        if (!same(a.at(i), b.at(i), dates)) return false;
      }
      return true;
    case os::Value::Type::Dictionary:
      if (a.count() != b.count()) return false;
      for (const auto& [key, item] : a.dict()) {
        const os::Value* other = b.dict().find(key);
        if (other == nullptr || !same(item, *other, dates)) return false;
      }
      return true;
    case os::Value::Type::Date: {
      double x = 0, y = 0;
      if (dates == Dates::Exact) {
        return a.heldSecondsSince2001(x) && b.heldSecondsSince2001(y) && std::memcmp(&x, &y, sizeof x) == 0;
      }
      if (dates == Dates::ToTheSecond) {
        // The second it falls in, found in the form it is held in.
        double second = b.heldSecondsSince2001(y) ? os::kReferenceDateSince1970 + std::floor(y)
                                                  : std::floor(b.date().secondsSince1970);
        return a.date().secondsSince1970 == second;
      }
      return std::fabs(a.date().secondsSince1970 - b.date().secondsSince1970) <=
             std::max(2e-6, std::fabs(a.date().secondsSince1970) * 1e-15);
    }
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
    os::PropertyListReadResult read = os::readPropertyList(data, size, uids);
    if (read.builtBytes > allowed) std::abort();
    os::plist::BinaryObjects list;
    bool damaged = false;
    if (read.status == os::PropertyListReadStatus::Read && list.open(data, size) &&
        os::plist::builtBytesOfBinaryList(list, uids, UINT64_MAX - 1, damaged) != read.builtBytes) {
      std::abort();
    }
  }
  os::Value root = os::propertyListFromBytes(data, size);
  if (root.isNull()) return 0;
  for (os::PropertyListFormat format : {os::PropertyListFormat::Binary, os::PropertyListFormat::Xml}) {
    std::vector<uint8_t> written;
    if (!os::propertyListToBytes(root, format, written)) continue;
    os::Value back = os::propertyListFromBytes(written.data(), written.size());
    bool binary = size >= 6 && std::memcmp(data, "bplist", 6) == 0;
    Dates dates = format == os::PropertyListFormat::Xml ? Dates::ToTheSecond
                  : binary                               ? Dates::Exact
                                                         : Dates::AsNearAsSince2001;
    if (!same(back, root, dates)) std::abort();
  }
  return 0;
}
