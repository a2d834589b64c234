#pragma once
// The messages between games and the match relay (os/services/MatchServer, os/services/MatchService): one message
// per ENet packet on the reliable channel 0. A message is its type byte followed by its fields, little-endian; strings
// carry a one-byte length, photos and game data a length of their own (see the table below). Both ends read every
// message through decodeMatchMessage, which checks its exact layout: nothing may follow the last field.
//
//   type  name       direction         fields
//   1     HELLO      game -> server    id (str8), name (str8), photo (blob32, may be empty): id, name and photo
//                                      by the game service's rules
//   2     WELCOME    server -> game    -
//   3     FIND       game -> server    group (u32)
//   4     CANCEL     game -> server    -
//   5     INVITE     game -> server    id of the invited player (str8), group (u32)
//   6     INVITED    server -> game    id and name of the inviter (str8, str8), group (u32)
//   7     ACCEPT     game -> server    id of the inviter (str8)
//   8     DECLINE    both              id of the other player (str8): an invitation declined, expired, withdrawn or
//                                      refused
//   9     MATCHED    server -> game    id, name, photo of the partner (str8, str8, blob32), group (u32)
//   10    DATA       game -> server    game records (blob16, 1 to 1024 bytes)
//   11    PEER_DATA  server -> game    the partner's game records (blob16)
//   12    LEAVE      game -> server    -
//   13    PEER_LEFT  server -> game    -
//   14    ERROR      server -> game    reason (str8); the server then closes the link, except after an expiry
//                                      notice (below)
//
// An invitation that outlives its time is told to both players at once, and again to a player who accepts it late,
// as an ERROR whose reason is kInvitationExpiredNotice followed by the other player's id, then the DECLINE about that
// player: a game that knows the notice reads that DECLINE as the expiry, an older one as a decline or withdrawal.
//
// An invitation to a player who is not linked to the relay is answered with an ERROR whose reason is
// kPlayerUnavailableNotice followed by that player's id, then the DECLINE about that player: a game that knows the
// notice tells its player that the other is not available. The notice begins as the expiry notice does, with a
// different id after it, so that a game that knows only the expiry notice keeps its link and reads the DECLINE as
// the decline it always was: its search ends.
//
// A link that stayed silent outside a search, a pair and an open invitation for the relay's idle time is closed
// after an ERROR whose reason is kIdleLinkReason. A game links again by itself, and a search it asked for while
// the cut crossed its request goes on over the new link.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/services/GameService.h"

namespace os {

inline constexpr uint16_t kDefaultMatchServerPort = 7790;
inline constexpr size_t kMaxMatchDataBytes = 1024;
inline constexpr const char* kInvitationExpiredNotice = "invitation expired: ";
inline constexpr const char* kPlayerUnavailableNotice = "invitation expired: player not available: ";
static_assert(std::string_view(kPlayerUnavailableNotice).starts_with(kInvitationExpiredNotice));
inline constexpr const char* kIdleLinkReason = "idle too long";

enum class MatchMessageType : uint8_t {
  Hello = 1,
  Welcome = 2,
  Find = 3,
  Cancel = 4,
  Invite = 5,
  Invited = 6,
  Accept = 7,
  Decline = 8,
  Matched = 9,
  Data = 10,
  PeerData = 11,
  Leave = 12,
  PeerLeft = 13,
  Error = 14,
};

// One message; the fields a type does not carry stay empty.
struct MatchMessage {
  MatchMessageType type = MatchMessageType::Welcome;
  std::string id;     // HELLO, INVITE, INVITED, ACCEPT, DECLINE, MATCHED
  std::string name;   // HELLO, INVITED, MATCHED
  std::vector<uint8_t> photo;  // HELLO, MATCHED
  uint32_t group = 0;          // FIND, INVITE, INVITED, MATCHED
  std::vector<uint8_t> data;   // DATA, PEER_DATA
  std::string reason;          // ERROR
};

// Shorthands: a message with no fields, with an id (and a group), with game data.
MatchMessage matchMessage(MatchMessageType type, std::string id = {}, uint32_t group = 0);
MatchMessage matchGroupMessage(MatchMessageType type, uint32_t group);
MatchMessage matchDataMessage(MatchMessageType type, std::vector<uint8_t> data);
MatchMessage matchHelloMessage(std::string id, std::string name, std::vector<uint8_t> photo = {});

// The largest message: a HELLO or MATCHED with the largest photo.
inline constexpr size_t kMaxMatchMessageBytes = 1 + 2 * (1 + 255) + 4 + GameService::kMaxPhotoBytes + 4;

std::vector<uint8_t> encodeMatchMessage(const MatchMessage& message);
// The message, or nothing when the bytes are not exactly one well-formed message (unknown type, a field running
// past the end, bytes left over, a player id, name or photo breaking the rules, game data empty or too long); then
// `error` says why.
std::optional<MatchMessage> decodeMatchMessage(const uint8_t* bytes, size_t size, std::string* error = nullptr);
const char* matchMessageTypeName(MatchMessageType type);

// "HOST:PORT", "ADDR:PORT" or "PORT" (the host then `defaultHost`). Port 0 is accepted only with `allowPortZero`.
bool parseHostPort(const std::string& text, const std::string& defaultHost, bool allowPortZero, std::string& host,
                   uint16_t& port);

}  // namespace os
