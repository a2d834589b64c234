#include "os/foundation/SeededHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/support/CollidingStrings.h"

namespace {

template <class Map>
size_t longestBucket(const Map& map) {
  size_t longest = 0;
  for (size_t b = 0; b < map.bucket_count(); ++b) longest = std::max(longest, map.bucket_size(b));
  return longest;
}

// The relay's players and invitations are found by the ids peers send, its logs and link counts by peer addresses:
// keys a peer chooses. Under the unseeded std::hash both can be chosen to fall into one bucket.
TEST(SeededHash, TablesOfPeersIdsAndAddressesSpreadKeysChosenToCollide) {
  constexpr size_t kKeys = 20000;
  const std::vector<std::string> ids = vardle::test::stringsOfOneStdHash(kKeys, "", 24);
  const size_t one = std::hash<std::string>{}(ids[0]);
  size_t sameHash = 0;
  for (const std::string& id : ids) sameHash += std::hash<std::string>{}(id) == one;
  ASSERT_EQ(sameHash, kKeys) << "the helper's ids do not collide under this library's std::hash";

  std::unordered_map<std::string, int> fixedIds;
  std::unordered_map<std::string, int, os::SeededHash> seededIds;
  for (const std::string& id : ids) {
    fixedIds.emplace(id, 0);
    seededIds.emplace(id, 0);
  }
  EXPECT_EQ(longestBucket(fixedIds), kKeys);  // what the relay's tables were
  EXPECT_LE(longestBucket(seededIds), 16u);

  // std::hash of an integer is the integer: addresses that are multiples of the table's size share a bucket.
  std::unordered_map<uint32_t, int> fixedAddresses;
  std::unordered_map<uint32_t, int, os::SeededHash> seededAddresses;
  fixedAddresses.reserve(kKeys);
  const size_t buckets = fixedAddresses.bucket_count();
  seededAddresses.rehash(buckets);
  for (uint32_t i = 0; i < 2000; ++i) {
    fixedAddresses.emplace(static_cast<uint32_t>(i * buckets), 0);
    seededAddresses.emplace(static_cast<uint32_t>(i * buckets), 0);
  }
  ASSERT_EQ(fixedAddresses.bucket_count(), buckets);
  EXPECT_EQ(longestBucket(fixedAddresses), 2000u);
  EXPECT_LE(longestBucket(seededAddresses), 16u);
}

TEST(SeededHash, EqualKeysHashAlikeWhateverTheirType) {
  const os::SeededHash hash;
  EXPECT_EQ(hash(std::string("ann")), hash(std::string_view("ann")));
  EXPECT_EQ(hash("ann"), hash(std::string("ann")));
  EXPECT_NE(hash(std::string("ann")), hash(std::string("bob")));
  EXPECT_EQ(hash(uint32_t{0x7f000001}), hash(uint32_t{0x7f000001}));
  EXPECT_NE(hash(uint32_t{1}), hash(uint32_t{2}));
}

}  // namespace
