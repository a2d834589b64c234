#pragma once
// ENet as the relay and the game's link both use it: set up once per process, and waited on by the machine's
// monotonic clock.

#include <cstdint>

typedef struct _ENetHost ENetHost;
typedef struct _ENetEvent ENetEvent;

namespace os {

// ENet is set up once per process.
bool initializeEnet();
// enet_host_service without ENet's own wait, which ends by ENet's clock: the date, so that a date set back would hold
// it until the date caught up. ENet reads and sends at once; then the socket is waited on for at most `timeoutMs` of
// the machine's monotonic time, ENet reading again as datagrams come. Answers as enet_host_service does. The relay's
// loop and the game's link (MatchService.h) both wait so.
int serviceEnetWithin(ENetHost* host, ENetEvent* event, uint32_t timeoutMs);

}  // namespace os
