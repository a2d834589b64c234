#pragma once
// The messages between games and the match relay (os/services/relay/MatchServer, os/services/match/MatchService): one
// message per ENet packet on the reliable channel 0. A message is its type byte followed by its fields, little-endian;
// strings carry a one-byte length, photos and game data a length of their own (see the table below). Both ends read
// every message through decodeMatchMessage, which checks its exact layout: nothing may follow the last field.
//
//   type  name       direction         fields
//   1     HELLO      game -> server    id (str8), name (str8), photo (blob32, may be empty): id, name and photo
//                                      by the game service's rules; then, only from a game to the relay it hosts,
//                                      the host's token (u64, never 0), which that game gave its relay in-process
//   2     WELCOME    server -> game    -
//   3     FIND       game -> server    group (u32)
//   4     CANCEL     game -> server    -
//   5     INVITE     game -> server    id of the invited player (str8), group (u32)
//   6     INVITED    server -> game    id and name of the inviter (str8, str8), group (u32)
//   7     ACCEPT     game -> server    id of the inviter (str8)
//   8     DECLINE    both              id of the other player (str8): an invitation declined, expired, withdrawn or
//                                      refused
//   9     MATCHED    server -> game    id, name, photo of the partner (str8, str8, blob32), group (u32), the
//                                      relay's id of the match (u64, never 0), its flags (u8): bit 0, the
//                                      receiver hosts this relay (its HELLO carried the host's token); bit 1, the
//                                      partner hosts it; bit 2, the relay starts each play of the pair (READY and
//                                      START); no other bit, and never bits 0 and 1 together
//   10    DATA       game -> server    game records (blob16, 1 to 1024 bytes)
//   11    PEER_DATA  server -> game    the partner's game records (blob16)
//   12    LEAVE      game -> server    -
//   13    PEER_LEFT  server -> game    the match (u64), the facts of the side that went (facts, below)
//   14    ERROR      server -> game    reason (str8); the server then closes the link, except after an expiry
//                                      notice (below)
//   15    ASK_MATCH  game -> server    the match (u64): what became of it
//   16    MATCH_STATE server -> game   the match (u64), answer (u8: 0 unknown, 1 the partner stayed, 2 the partner
//                                      went first, 3 in play, 4 forgotten, 5 ended with the relay); for 1 to 3
//                                      then: how long ago the match ended (u32 ms; 0 in play), the asker's facts,
//                                      the partner's facts, and the starts (below; a relay of the last release
//                                      ends before them)
//   17    READY      game -> server    the match (u64): this side is ready for the pair's next play (its lobby
//                                      settled, the other's readiness taken)
//   18    START      server -> game    the match (u64), the play's start (u32 ms on the relay's match clock, never
//                                      0): sent to both sides at once, as the relay has both sides' READY for the
//                                      play; both begin their play on it, so that the start is the relay's doing
//                                      and one moment for both
//
// The facts of one side of a match, as the relay saw them when the match ended (when it sent PEER_LEFT):
//   way (u8): 0 stayed (still linked when the match ended), 1 left (LEAVE, or a new search or match of its own),
//             2 closed (its link closed: a goodbye), 3 silent (nothing heard from its link for the relay's peer
//             time-out: its own watch, or ENet giving up), 4 cut (the relay closed its link after an ERROR: too
//             slow, too many messages, a malformed message, ...)
//   heard (u32): milliseconds between the relay last hearing the side's link (any datagram: a message, an
//             acknowledgement, the answer to a ping) and the end of the match
//   heard at (u32): milliseconds from the match's start (MATCHED sent) to that same moment, on the relay's own
//             monotonic clock, so that no player's date enters it; heard at plus heard fits in a u32 (it is the
//             match's length at its end)
//   taken (u32): DATA the relay took from this side in the match; each went on to the other side's link queue
//   handed (u32): the other side's DATA the relay put in this side's link queue (as PEER_DATA)
//   acknowledged (u32): the first this many of those were acknowledged by this side's link (ENet's reliable
//             acknowledgements, counted in order: the game had them, or ENet held them for it)
//   reason (str8): the relay's reason when cut, else empty
// The starts of a match's sides, on the relay's match clock, as the relay itself heard them:
//   asker's start (u32), partner's start (u32): milliseconds from MATCHED to the side's start: the relay's START of
//             the play (the same for both sides), or, in a match whose games never said READY, the relay hearing the
//             side's first ASK_MATCH about the match in play (a game asks as its play starts); 0: none (not begun)
//   told (u8): bit 0, the asker was answered in play with both starts; bit 1, the partner was; no other bit
// Both sides read the relay's word of when it heard the side that went against that side's start: a number only the
// relay gives, the same for both, which neither side tells the other.
// The counts of the side that is still linked (the stayer's acknowledgements, the asker's own when asked in play)
// go on as its link acknowledges; the rest are fixed at the end. Asked in play, a side's heard and heard at are
// those of its latest datagram, heard then counted to the moment of the answer. An ASK_MATCH from a link signed in
// as neither player of the match is answered unknown, as is one about a match the relay never made (another relay's,
// or a made-up id): unknown says "not a match of mine", never "nothing counts". A relay with a record
// (MatchServerRecord.h) keeps its word across its own restart: it answers from the record what it would have
// answered before, and a match that was in play when the relay itself went (stopped, killed) is answered ended with
// the relay (nothing more), for both players alike: nobody left it, and it counts for neither. A relay hosted in a
// game went with its host's game: a match its host played is answered as his going (1 to him, 2 to the other side,
// with the facts of its host's latest mark), which a game of any release reads. The relay keeps an
// ended match's facts until both its sides have had them (PEER_LEFT
// or an answer that told them, acknowledged by the side's link) or kMatchFactsKeptSeconds have passed, whatever
// other matches are made; beyond kMatchFactsKept ended matches, the oldest had by both are forgotten first. A match
// it made and has forgotten is answered forgotten (with nothing more, to whoever asks: it no longer knows who played
// it). It tells its own ids from others by the ids themselves: each is the count of its matches under a permutation
// keyed at the record's making (afresh at each start for a relay without one), which the relay undoes and no player
// can foresee. A relay restarted on its record goes on counting under the same key; one without a record gives new
// match ids, so that no old one is taken for a new match nor for a forgotten one.
//
// Older forms read alike: a HELLO without the host's token (a player, not the relay's host), a MATCHED without the
// match id (the id then 0), a PEER_LEFT without fields (the facts unknown) and a MATCH_STATE without the starts. The
// game and the relay ship together; a game older than this relay does not read its longer MATCHED, PEER_LEFT and
// MATCH_STATE, nor the forgotten and ended-with-the-relay answers (its exact-layout check refuses them and it drops the
// link: to it, no answer); a relay older than this game refuses a HELLO with a token, which only a game sends to the
// relay it hosts itself.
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

#include "os/foundation/PlayerIdentity.h"

namespace os {

inline constexpr uint16_t kDefaultMatchServerPort = 7790;
inline constexpr size_t kMaxMatchDataBytes = 1024;
inline constexpr const char* kInvitationExpiredNotice = "invitation expired: ";
inline constexpr const char* kPlayerUnavailableNotice = "invitation expired: player not available: ";
static_assert(std::string_view(kPlayerUnavailableNotice).starts_with(kInvitationExpiredNotice));
inline constexpr const char* kIdleLinkReason = "idle too long";
// The ERROR reasons of a request for a match refused (the relay's places, os/services/relay/MatchServer.h), which the
// game's link tells apart (matchRefusalOf).
inline constexpr const char* kTooManyMatchesReason = "too many matches from this address";
inline constexpr const char* kTooManyNetworkMatchesReason = "too many matches from this network";
inline constexpr const char* kNoRoomForMatchesReason = "no room for another match";
// How long the relay keeps the facts of an ended match for its players to ask about, and how many places it has for
// the matches in play and the ended ones a side has yet to have (os/services/relay/MatchServer.h: a few hundred bytes
// each, so that no flood short of hundreds of networks fills them).
inline constexpr double kMatchFactsKeptSeconds = 600;
inline constexpr size_t kMatchFactsKept = 131072;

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
  AskMatch = 15,
  MatchState = 16,
  Ready = 17,
  Start = 18,
};

// MATCHED's flags.
inline constexpr uint8_t kMatchedYouHost = 1;       // the receiver hosts the relay
inline constexpr uint8_t kMatchedPartnerHosts = 2;  // the partner hosts it
inline constexpr uint8_t kMatchedRelayStarts = 4;   // the relay starts each play (READY, START)
inline constexpr uint8_t kMatchedKnownFlags = 7;

// How one side of a match ended it, as the relay saw it.
enum class MatchDepartureWay : uint8_t {
  Stayed = 0,  // still linked when the match ended
  Left = 1,    // LEAVE, or a new search or match of its own
  Closed = 2,  // its link closed (a goodbye)
  Silent = 3,  // nothing heard from its link for the relay's peer time-out
  Cut = 4,     // the relay closed its link after an ERROR (`reason`)
};

// One side of a match, as the relay saw it at the match's end (the facts of MatchProtocol.h's table).
struct MatchSideFacts {
  MatchDepartureWay way = MatchDepartureWay::Stayed;
  uint32_t heardMs = 0;       // the relay last heard this side's link this long before the end
  uint32_t heardAtMs = 0;     // and this long after the match's start, on the relay's clock
  uint32_t taken = 0;         // this side's DATA the relay took (and passed on)
  uint32_t handed = 0;        // the other side's DATA queued for this side
  uint32_t acknowledged = 0;  // the first this many of those acknowledged by this side's link
  std::string reason;         // Cut: the relay's reason
  bool operator==(const MatchSideFacts&) const = default;
};

// Both sides' starts, as the relay heard them (MATCH_STATE): 0 where it heard none.
struct MatchStarts {
  uint32_t mineMs = 0;
  uint32_t partnerMs = 0;
  bool mineTold = false;     // the asker was answered in play with both starts
  bool partnerTold = false;  // the partner was
  bool operator==(const MatchStarts&) const = default;
};

// The relay's answer to ASK_MATCH.
enum class MatchStateAnswer : uint8_t {
  Unknown = 0,        // not a match of this relay's (another's, or a made-up id; or one it made and lost the record
                      // of), or the asker is not in it: no word about it
  PartnerStayed = 1,  // the asker's side went first; the partner was still linked (and was told PEER_LEFT)
  PartnerWent = 2,    // the partner went first (the asker was told PEER_LEFT, if its link still carried it)
  InPlay = 3,         // the match goes on: both sides linked
  Forgotten = 4,      // the relay made the match, and it ended; its facts are no longer kept
  RelayEnded = 5,     // the match was in play when the relay itself went (stopped or killed): it ended for nobody
};
// Whether a MATCH_STATE with that answer carries the end's time and both sides' facts.
bool matchStateCarriesFacts(MatchStateAnswer answer);

// One message; the fields a type does not carry stay empty.
struct MatchMessage {
  MatchMessageType type = MatchMessageType::Welcome;
  std::string id;     // HELLO, INVITE, INVITED, ACCEPT, DECLINE, MATCHED
  std::string name;   // HELLO, INVITED, MATCHED
  std::vector<uint8_t> photo;  // HELLO, MATCHED
  uint32_t group = 0;          // FIND, INVITE, INVITED, MATCHED
  std::vector<uint8_t> data;   // DATA, PEER_DATA
  std::string reason;          // ERROR
  uint64_t match = 0;  // MATCHED, PEER_LEFT, ASK_MATCH, MATCH_STATE, READY, START: the relay's id of the match
  uint8_t matchedFlags = 0;    // MATCHED (kMatched*; 0 from an older relay)
  uint32_t startMs = 0;        // START: the play's start on the relay's match clock
  uint64_t hostToken = 0;      // HELLO: the token of the relay's host (0: none)
  // PEER_LEFT: whether the facts came (an older relay's PEER_LEFT has none), and the facts of the side that went.
  bool hasFacts = false;
  MatchSideFacts facts;
  // MATCH_STATE: the answer; where it carries facts (matchStateCarriesFacts), how long ago the match ended, the asker's
  // facts (`facts`) and the partner's.
  MatchStateAnswer answer = MatchStateAnswer::Unknown;
  uint32_t endedMs = 0;
  MatchSideFacts partnerFacts;
  // MATCH_STATE with facts: the sides' starts (none from a relay of the last release).
  std::optional<MatchStarts> starts;
};

// Shorthands: a message with no fields, with an id (and a group), with game data.
MatchMessage matchMessage(MatchMessageType type, std::string id = {}, uint32_t group = 0);
MatchMessage matchGroupMessage(MatchMessageType type, uint32_t group);
MatchMessage matchDataMessage(MatchMessageType type, std::vector<uint8_t> data);
MatchMessage matchHelloMessage(std::string id, std::string name, std::vector<uint8_t> photo = {},
                               uint64_t hostToken = 0);
MatchMessage matchPeerLeftMessage(uint64_t match, MatchSideFacts facts);
MatchMessage matchAskMessage(uint64_t match);
MatchMessage matchReadyMessage(uint64_t match);
MatchMessage matchStartMessage(uint64_t match, uint32_t startMs);

// The largest message: a HELLO or MATCHED with the largest photo.
inline constexpr size_t kMaxMatchMessageBytes = 1 + 2 * (1 + 255) + 4 + PlayerIdentity::kMaxPhotoBytes + 4 + 8 + 1;

std::vector<uint8_t> encodeMatchMessage(const MatchMessage& message);
// The message, or nothing when the bytes are not exactly one well-formed message (unknown type, a field running
// past the end, bytes left over, a player id, name or photo breaking the rules, game data empty or too long, a way
// or answer out of range, more acknowledged than handed, heard at plus heard past a u32, a told bit unknown); then
// `error` says why.
std::optional<MatchMessage> decodeMatchMessage(const uint8_t* bytes, size_t size, std::string* error = nullptr);
const char* matchMessageTypeName(MatchMessageType type);

// "HOST:PORT", "ADDR:PORT" or "PORT" (the host then `defaultHost`). Port 0 is accepted only with `allowPortZero`.
bool parseHostPort(const std::string& text, const std::string& defaultHost, bool allowPortZero, std::string& host,
                   uint16_t& port);

}  // namespace os
