#pragma once
// What the relay's own sources share (MatchServer*.cpp): a link as the relay keeps it, the tag of a record queued for
// a link in a match, and small helpers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "os/services/relay/MatchServer.h"

namespace os {

struct MatchServer::Link {
  uint32_t connection = 0;
  ENetPeer* peer = nullptr;
  uint32_t address = 0;
  bool admitted = false;  // counted against the capacity
  bool host = false;      // its HELLO said the host's token
  double tokens = 0;      // the rate limit's bucket
  double tokensAt = 0;
  double lastHeard = 0;   // its last message
  double heardAt = 0;     // its last datagram of any kind, as far as the relay has seen
  uint32_t heardStamp = 0;  // ENet's stamp of that datagram
  double awayDiscount = 0;  // the time since `heardAt` the relay itself was away
  double dataTokens = 0;  // the byte allowance for its partner
  double dataTokensAt = 0;
  uint64_t match = 0;  // its match in play
  int side = 0;        // and its side of it
  bool closing = false;  // refused: what it still sends is not read
  double refusedAt = 0;    // when it was refused
  double refusedAway = 0;  // the time since then the relay itself was away
  // What the relay had read when its wait for the acknowledgement ended with datagrams waiting unread (a flood).
  std::optional<ReadMark> lingerEndMark;
  // ... and when its time to say HELLO ran out so.
  std::optional<ReadMark> helloDueMark;
  struct Repeat {
    double loggedAt = 0;
    size_t suppressed = 0;
  };
  std::map<std::string, Repeat, std::less<>> repeats;  // by kind: a refusal's reason, pairing, leaving
};

// A PEER_DATA packet queued for a link in a match: counted in the link's queue until ENet lets go of it, and in the
// match's facts when the link acknowledges it.
struct MatchServer::PacketTag {
  MatchServer* server = nullptr;
  size_t* queued = nullptr;
  uint64_t match = 0;
  int side = 0;
  uint32_t index = 0;  // the side's PEER_DATA of the match, from 1
};

namespace relay {

// How often the relay sweeps its links for time-outs (and its matches for those to forget).
inline constexpr double kSweepInterval = 0.1;

// The most entries in one bucket of a hashed table.
template <class Map>
inline size_t longestOf(const Map& map) {
  size_t longest = 0;
  for (size_t b = 0; b < map.bucket_count(); ++b) longest = std::max(longest, map.bucket_size(b));
  return longest;
}

inline uint32_t milliseconds(double seconds) {
  return static_cast<uint32_t>(std::clamp(seconds * 1000.0, 0.0, 4294967295.0));
}

// The tail of a fault's log line that says how many like it were kept quiet.
inline std::string alsoQuiet(size_t quiet) {
  return quiet ? " (and " + std::to_string(quiet) + " more kept quiet)" : std::string();
}

}  // namespace relay

}  // namespace os
