/*
 * Starts ENet once per process, and services an ENet host by waiting on its socket against the
 * monotonic clock instead of ENet's own timer.
 */
#include "os/services/protocol/EnetSetup.h"

#include <enet/enet.h>

#include <chrono>
#include <mutex>

namespace os {

bool initializeEnet() {
  static std::once_flag once;
  static bool ok = false;
  // Later calls return the first call's outcome, so a failed start is never retried.
  std::call_once(once, [] { ok = enet_initialize() == 0; });
  return ok;
}

int serviceEnetWithin(ENetHost* host, ENetEvent* event, uint32_t timeoutMs) {
  int got = enet_host_service(host, event, 0);
  if (got != 0 || timeoutMs == 0) return got;
  using std::chrono::steady_clock;
  const steady_clock::time_point end = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Rounding up turns a remainder under a millisecond into a 1 ms wait instead of ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - steady_clock::now()).count();
    if (left <= 0) return 0;
    uint32_t condition = ENET_SOCKET_WAIT_RECEIVE | ENET_SOCKET_WAIT_INTERRUPT;
    if (enet_socket_wait(host->socket, &condition, static_cast<uint32_t>(left)) != 0) return -1;
    got = enet_host_service(host, event, 0);
    if (got != 0) return got;
  }
}

}  // namespace os
