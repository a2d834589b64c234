/*
 * Decides reachability by walking the getifaddrs list for one interface that is up, running, not
 * loopback and not link-local or unspecified. A test override held in an atomic is answered before
 * any interface is read.
 */
#include "Classes/GameData/Reachability.h"

#include <atomic>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Reachability {

bool isUsableInterface(const struct ifaddrs* entry) {
  if (entry == nullptr || entry->ifa_addr == nullptr) return false;
  unsigned flags = entry->ifa_flags;
  if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) return false;
  if (entry->ifa_addr->sa_family == AF_INET) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    uint32_t host = ntohl(address->sin_addr.s_addr);
    // 169.254.x.x masked with 0xFFFF0000 equals 0xA9FE0000 and is refused, as is 0.0.0.0.
    return host != 0 && (host & 0xFFFF0000u) != 0xA9FE0000u;
  }
  if (entry->ifa_addr->sa_family == AF_INET6) {
    const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
    const uint8_t* bytes = address->sin6_addr.s6_addr;
    // fe80::/10 means first byte 0xFE and the top two bits of the second byte 10.
    bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
    bool unspecified = true;
    for (int i = 0; i < 16; ++i) unspecified = unspecified && bytes[i] == 0;
    return !linkLocal && !unspecified;
  }
  return false;
}

bool hasUsableInterface(const struct ifaddrs* list) {
  for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (isUsableInterface(entry)) return true;
  }
  return false;
}

namespace {
// -1 means no override, 1 reachable, 0 unreachable.
std::atomic<int> forced{-1};
}  // namespace

void overrideForTesting(bool reachable) { forced = reachable ? 1 : 0; }

void clearOverride() { forced = -1; }

bool isInternetReachable() {
  if (int f = forced.load(); f >= 0) return f == 1;
  struct ifaddrs* list = nullptr;
  // A failed getifaddrs counts as unreachable; the list is freed only after the scan.
  if (getifaddrs(&list) != 0) return false;
  bool reachable = hasUsableInterface(list);
  freeifaddrs(list);
  return reachable;
}

}  // namespace Reachability
