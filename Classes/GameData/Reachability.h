#pragma once
// The network check: is the machine connected to anything beyond itself? Looks at the network interfaces:
// one that is up and running, not the loopback, with an IPv4 address outside 169.254/16 or an IPv6 address
// outside fe80::/10, counts as a route to the internet.

#include <ifaddrs.h>

namespace Reachability {

// Whether one interface entry counts.
bool isUsableInterface(const struct ifaddrs* entry);
// Whether any entry of the list counts.
bool hasUsableInterface(const struct ifaddrs* list);
// The check on the machine's interfaces now, or the answer a test set.
bool isInternetReachable();
// Tests: answer `reachable` from now on; clearOverride returns to the interfaces.
void overrideForTesting(bool reachable);
void clearOverride();

}  // namespace Reachability
