#pragma once
// The match relay: games connect over ENet, say who they are (HELLO), and the relay pairs them, carries
// invitations, and passes game data between the two players of a pair and nobody else (messages:
// os/services/MatchProtocol.h).
//
// - At most `maxPeers` links at once, and `maxPeersPerAddress` from one address; a link beyond either is answered
//   ERROR ("server full", "too many links from this address") and closed.
// - A new link must send a well-formed HELLO within `helloTimeout` of the relay taking it in (told only once the
//   relay has read all that has arrived, so a HELLO waiting unread counts as said; under a flood that never lets the
//   socket be read empty, once the relay has read as much as the socket held then); it is then welcomed (WELCOME),
//   unless another live link is signed in with the same id: the newcomer is refused ("id in use") and may try again
//   once the first link has gone. A link of that id not heard since the relay itself was away (below) went in that
//   absence: the newcomer takes its place at once.
// - A signed-in link that neither waits for an opponent, plays in a pair nor has an invitation open (its own or one
//   to it, for up to `invitationLife`) and sends nothing for `idleTimeout` is closed (kIdleLinkReason).
// - FINDs are paired in arrival order: the first waiting player of the same group and a different id.
// - INVITE reaches the invited player (the link signed in with that id) as INVITED; ACCEPT pairs the two, DECLINE
//   goes back to the inviter, as does one refused (unknown player, too many pending). At most
//   `maxPendingInvitations` per inviter. An invitation that outlives `invitationLife` is told to the inviter and to
//   the invited player as expired (the notice of os/services/MatchProtocol.h, then DECLINE) and kept, expired (at
//   most `maxPendingInvitations` per inviter, the newest), so that a late ACCEPT hears the same.
// - DATA goes to the partner as PEER_DATA, in the packet it came in; without a partner it is dropped.
// - What is queued for a link and not yet acknowledged is capped at `maximumQueuedBytes`, and what one link may send
//   its partner fits within that: at most half of it at once, refilled at a quarter of it a second. A sender past
//   that is cut ("over its allowance"); a reader that falls behind such a sender over time (its own link too slow
//   for it), so that its queue passes the cap, is closed ("too slow"): no reader makes the relay grow, and no sender
//   gets its partner cut.
// - LEAVE, a closed link or a link that times out ends the pair: the partner hears PEER_LEFT, with what the relay saw
//   of the one that went (MatchProtocol.h: how it went, when it was last heard, the records it took and was handed).
//   A link times out when nothing has come from it (not even the answer to ENet's pings, every half second) for
//   `peerTimeout`: the relay watches each link's last receipt itself, and tells within a sweep (0.1 s) of that. The
//   time the relay itself was away (a sweep coming more than half a second late: a starved machine) does not count
//   as a link's silence; the rest does. Its log line says how long before it last heard the link, and how much of
//   that it was away.
// - Each pair is a match with an id of the relay's (MATCHED). Its facts are kept while it lasts and after, for its
//   two players to ask (ASK_MATCH) what became of it; anyone else is answered that the relay does not know it. An
//   ended match's facts are kept until both its sides have had them (a side has them once its link acknowledged the
//   PEER_LEFT or the MATCH_STATE of the ended match that told it them) or kMatchFactsKeptSeconds have passed since
//   it ended; no other match pushes them out. Had by both, they stay while there is room (at most `matchFactsKept`
//   ended matches), the oldest going first to make it. Asked after they went, the relay answers that
//   it made the match and forgot it: its ids are the count of its matches under a permutation keyed at each start
//   (kept in its record, where it has one), which it undoes to tell its own from any other (one it never made, or
//   another relay's, it does not know).
// - The relay starts each play of a pair (MATCHED's flag): a side says READY as its start is complete, and once both
//   have for the same play, the relay sends both START at once with that moment on the match clock, both sides'
//   start from then on whenever either asks about the match. A READY not from a side of the match in play, or again
//   before the other's, is ignored (logged as a refusal is). A match whose games never say READY has each side's
//   start from its first question in play, as a relay of the last release took it.
// - With a record (`recordFolder`, MatchServerRecord.h), its word outlives its process: each match is recorded as it
//   is made (before MATCHED) and as it ends (before PEER_LEFT); started again, it answers from the record as before,
//   and a match that was in play when it went is answered ended with the relay (for nobody).
// - A relay hosted in a game knows the link of its host's game by the token that game gave it in-process
//   (setHostToken) and says in its HELLO, from whatever address it links: the player who signed in over it is its
//   host, and his going is the relay's. While a match he plays is in play, the relay marks in its record, with the
//   match's made entry and then at least every kHostMarkSeconds (at once where its facts changed), the facts as they
//   would be if he went then (MatchServerRecord.h). Started again on that record, it answers such a match as his going
//   at his latest mark, as any going is answered (PartnerStayed to him, PartnerWent to the other side); a match in play
//   that he does not play ended with the relay, as above.
// - The relay away (its loop late by more than `peerTimeout` on its own clock, which counts a sleep of the machine:
//   the process stopped, the machine asleep, or starved; never the relay's own wait in service()) judges no link by
//   the silence its absence caused. ENet times its links on the date: where its clock ran ahead of the relay's by more
//   than `peerTimeout` in a turn (the date set forward), a link it gives up then that the relay heard within its
//   time-out went by the date, not by itself, and counts as gone in such an absence. The relay waits for its links
//   itself, on the machine's monotonic time, so that a date set back never holds it. A match its host plays ends at once as his going at his latest mark
//   before the absence (his game was away with it): the other side hears PEER_LEFT, and his link is cut, so that his
//   game asks and hears it. Any other match in play goes on where both links are heard again; one whose link goes
//   without having been heard since the absence (silent, or closed: ENet gives up on it as the relay comes back)
//   ended with the relay, for nobody: both links are let go, and both sides are answered so alike.
// - The matches in play and the ended ones a side has yet to have fill at most `matchFactsKept` places: a request
//   that would make a match beyond them (a FIND that finds a partner, an ACCEPT of an open invitation) is refused
//   with ERROR kNoRoomForMatchesReason, and its link closed; the partner it would have had waits on, or hears its
//   invitation declined.
//   Of those places, the matches one address plays in (either side's link from it) hold at most
//   kMatchPlacesPerRequest times `matchRequestsPerAddress`, and those of one /24 network kMatchRequestsNetworkShare
//   times as many; a match holds a place of each address and each network of its two sides (once where they share
//   one) from MATCHED until both sides have had its facts or they are forgotten. A request that would make a match
//   past the share of its own address or network is refused as above; a waiting player found for a match past the
//   share of its own is refused the same way and the search goes on past it. So a flood holds at most its networks'
//   shares, and players elsewhere are matched while it lasts; only a flood from more networks than the places hold
//   shares (kMatchFactsKept / the network's share) could fill them. (Over IPv6: a /64 and a /48, as below.)
// - How fast one machine can ask for matches: each FIND, each INVITE sent on to its player and each ACCEPT of an
//   open invitation takes one from the bucket of the link's address (`matchRequestsPerAddress` at once, refilled at
//   as many a minute) and one from the bucket of its /24 network, which holds the addresses of one machine or one
//   site (kMatchRequestsNetworkShare times as many, at once and a minute). A request that finds either empty is
//   refused with ERROR kTooManyMatchesReason (the address's) or kTooManyNetworkMatchesReason (the network's), and
//   its link closed, as any ERROR does: the game's search ends, and it links again by itself. The inviter of a
//   refused acceptance hears its invitation declined.
//   The buckets of at most kMatchServerRatedAddresses addresses and networks are kept at once, each until it is full
//   again; beyond them, the others share one bucket of each kind.
// - Every message is checked for its exact layout and for the state it is sent in; a malformed one, one too many
//   many (beyond the rate limit below), or a HELLO twice closes the sender's link after an ERROR.
// - Rate limit: a token bucket per link, refilled at `maxMessagesPerSecond` and holding as many messages as arrive
//   at that rate in `peerTimeout`. ENet holds back a reliable stream behind a lost datagram for up to that long and
//   then hands it over at once, so a game whose average stays under the rate is never cut for such a bunch; one that
//   keeps sending faster empties the bucket and is cut.
// - A refused link is let go as soon as its ERROR has been acknowledged (or after a short linger when it is not,
//   counted on the relay's clock while it listens, and under a flood as for a HELLO above), so that the spare slots
//   beyond `maxPeers` (every other slot ENet has) keep answering however many links knock.
//
// The relay's bookkeeping lives behind MatchServerState (in memory); players are found by id through its index.
// One log line per connection and refusal; what a link keeps doing without being closed (pairing and leaving a
// pair, a refusal it keeps earning: an invitation to nobody, an acceptance of nothing) is logged at most once a
// minute per link and kind. A pair that ends because a link went or was cut off is logged however often it happens
// to that link. Over all its links, one address has at most `logLinesPerAddress` lines of a kind (connections,
// sign-ins, refusals, departures, pairs, invitations) logged a minute: the rest are counted, and the count is logged
// as that minute ends, so that a client reconnecting again and again cannot fill the log. The addresses counted are
// those with a line in the last minute, at most kMatchServerLoggedAddresses; beyond them, the others share one
// allowance.
// service() runs on one thread; runOnThread() gives the relay a thread of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/SeededHash.h"
#include "os/services/protocol/EnetSetup.h"
#include "os/services/protocol/MatchProtocol.h"
#include "os/services/relay/MatchServerKept.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetEvent ENetEvent;
typedef struct _ENetPacket ENetPacket;

namespace os {

// Requests for a match (FIND, INVITE, ACCEPT) from one address by default: this many at once, and a minute (one
// every 2 s: a player who starts a match every few seconds, or a household of them) ...
inline constexpr size_t kMatchRequestsPerAddress = 30;
// ... and from one /24 network, one machine's addresses or a site's, this many times as many. (A relay over IPv6
// would take a /64 as one address, since a machine picks its addresses within one, and a /48, a site's, as one
// network.)
inline constexpr size_t kMatchRequestsNetworkShare = 3;
// The places the matches of one address may hold, as many times its requests a minute (60 by default: a household
// whose every match a side left without its facts for their ten minutes); its network's, kMatchRequestsNetworkShare
// times as many. Raising the requests for a load test from one address raises its share with them.
inline constexpr size_t kMatchPlacesPerRequest = 2;
// What is appended to the relay's record, past what it held when last written whole, before it is written whole
// again (MatchServerRecord.h): a rewrite every few hundred thousand entries at most.
inline constexpr size_t kRelayRecordRewriteBytes = size_t{1} << 20;

struct MatchServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = kDefaultMatchServerPort;  // 0 picks a free one
  size_t maxPeers = 4000;          // links at once, at most kMaxMatchServerPeers
  size_t maxPeersPerAddress = 64;  // links at once from one address (every game on this machine shares 127.0.0.1)
  double idleTimeout = 600;        // seconds a link outside a search, pair or open invitation may send nothing
  double peerTimeout = 10;     // seconds without an answer before a link counts as gone
  double helloTimeout = 5;     // seconds a new link has to say HELLO
  double invitationLife = 60;  // seconds
  size_t maxPendingInvitations = 4;
  uint32_t maxMessagesPerSecond = 60;  // the average; bursts as described above
  size_t maximumPacketSize = kMaxMatchMessageBytes;
  size_t maximumWaitingData = 256 * 1024;  // bytes of incomplete packets held per link
  // Bytes queued for one link and not yet acknowledged before it is closed as too slow; 0: four seconds of the
  // largest DATA at `maxMessagesPerSecond`.
  size_t maximumQueuedBytes = 0;
  // Seconds after which ENet itself gives up a silent link, behind the relay's own watch (it waits between this and
  // half as long again); 0: twice `peerTimeout`.
  double backstopTimeout = 0;
  // Slots beyond `maxPeers` that answer the links beyond it; 0: every slot ENet has beyond `maxPeers`.
  size_t spareSlots = 0;
  // Lines of one kind logged a minute about the links from one address; the rest are only counted (at least 1).
  size_t logLinesPerAddress = 10;
  // Places for the matches in play and the ended ones a side has yet to have, and for ended matches kept at all.
  size_t matchFactsKept = kMatchFactsKept;
  // Requests for a match one address may make at once and a minute (at least 1); its network, as many times
  // kMatchRequestsNetworkShare. Every game on one machine comes from 127.0.0.1: raise it for load tests.
  size_t matchRequestsPerAddress = kMatchRequestsPerAddress;
  // The places the matches of one address may hold (at least 1); its network's, as many times
  // kMatchRequestsNetworkShare. 0: kMatchPlacesPerRequest times `matchRequestsPerAddress`.
  size_t matchPlacesPerAddress = 0;
  // The folder where the relay keeps its record (MatchServerRecord.h), so that its word of its matches outlives its
  // process; empty: none (a relay started again then knows none of its earlier matches). start() fails where another
  // relay keeps its record there.
  std::string recordFolder = {};
  // The record is written whole again (off the relay's loop) once what was appended to it passes what it held by
  // this many bytes.
  size_t recordRewriteBytes = kRelayRecordRewriteBytes;
  // The relay's time (time-outs, rates, invitations, the log's minutes, its absence); nullptr: the machine's clock that
  // goes on while it sleeps (BootClock), never the date: a machine that slept was away as a stopped relay is. The
  // caller keeps it alive while the relay lives.
  const Clock* clock = nullptr;
};

// ENet numbers a host's peers in 12 bits. The slots beyond `maxPeers` answer the links beyond it, each for the
// moment it takes to tell one why; ENet drops a connect that finds no free slot, and the game tries again only
// after a pause that doubles each time, so a crowd knocking at once is answered only if the spare slots hold most
// of it: the relay keeps every slot there is, at least kMatchServerSpareSlots.
inline constexpr size_t kMatchServerSlots = 4095;
inline constexpr size_t kMatchServerSpareSlots = 64;
inline constexpr size_t kMaxMatchServerPeers = kMatchServerSlots - kMatchServerSpareSlots;
// Addresses whose log lines are counted at once (each for the minute after its first line): under 100 KB.
inline constexpr size_t kMatchServerLoggedAddresses = 1024;
// Buckets of match requests kept at once, addresses and networks together: under 2 MB.
inline constexpr size_t kMatchServerRatedAddresses = 16384;
// How often a hosted relay marks a match its host plays (at once, where its facts changed): the most his going can be
// read early by, where he kills his game.
inline constexpr double kHostMarkSeconds = 0.25;
// A link let go as its match ends for the relay's own absence (MatchServerAway.cpp).
inline constexpr const char* kRelayAwayReason = "the relay was away";

// The relay's bookkeeping: who is connected and signed in, who waits for which group, the pairs and the pending
// invitations. Connections are numbered by the relay.
class MatchServerState {
 public:
  struct Player {
    std::string id;  // empty until HELLO
    std::string name;
    std::vector<uint8_t> photo;
    double connectedAt = 0;
  };
  struct Invitation {
    uint32_t from = 0;
    std::string toId;
    uint32_t group = 0;
    double expiresAt = 0;
    bool expired = false;  // told to the inviter, kept for a late answer
  };

  virtual ~MatchServerState() = default;
  virtual void addConnection(uint32_t connection, double now) = 0;
  virtual void removeConnection(uint32_t connection) = 0;
  virtual Player* player(uint32_t connection) = 0;
  // Every connection, in the order they came.
  virtual std::vector<uint32_t> connections() const = 0;
  // Gives the connection its player id (HELLO), found from then on by connectionsOf.
  virtual void signIn(uint32_t connection, const std::string& id) = 0;
  // The connections signed in as `id`, in the order they signed in: one, or also a link being closed.
  virtual std::vector<uint32_t> connectionsOf(const std::string& id) const = 0;

  // Waiting players, in arrival order; a second FIND moves the player to the end with its new group.
  virtual void addWaiting(uint32_t connection, uint32_t group) = 0;
  virtual void removeWaiting(uint32_t connection) = 0;
  virtual std::vector<std::pair<uint32_t, uint32_t>> waiting() const = 0;  // connection, group

  virtual void pair(uint32_t a, uint32_t b) = 0;
  virtual std::optional<uint32_t> partner(uint32_t connection) const = 0;
  // Ends the pair of `connection`, if any; answers the partner it had.
  virtual std::optional<uint32_t> unpair(uint32_t connection) = 0;

  using InvitationMatch = std::function<bool(const Invitation&)>;
  // Invitations in the order they were made.
  virtual void addInvitation(const Invitation& invitation) = 0;
  virtual std::vector<Invitation> invitations() const = 0;
  virtual std::vector<Invitation> invitationsFrom(uint32_t connection) const = 0;
  // Remove the invitations that match, among all of them, those from `connection` or those to `toId`; answer them.
  virtual std::vector<Invitation> removeInvitations(const InvitationMatch& match) = 0;
  virtual std::vector<Invitation> removeInvitationsFrom(uint32_t connection, const InvitationMatch& match) = 0;
  virtual std::vector<Invitation> removeInvitationsTo(const std::string& toId, const InvitationMatch& match) = 0;
  // Removes the invitations not yet expired whose time is up at `now`; answers them, the earliest first.
  virtual std::vector<Invitation> removeDueInvitations(double now) = 0;
  // The most entries in one bucket of its tables keyed by what peers choose (tests); 0 where it has none.
  virtual size_t longestBucket() const { return 0; }
};

std::unique_ptr<MatchServerState> makeMemoryMatchServerState();

class MatchServerRecord;

class MatchServer {
 public:
  explicit MatchServer(MatchServerOptions options = {}, std::unique_ptr<MatchServerState> state = nullptr);
  ~MatchServer();
  MatchServer(const MatchServer&) = delete;
  MatchServer& operator=(const MatchServer&) = delete;

  // Takes its record (where it keeps one) and binds the address; answers false with a reason when it cannot.
  bool start(std::string* error = nullptr);
  // Binds the address (false with a reason when it cannot), then runs on a thread of its own (runOnThread), which
  // takes its record before it first services its links: a caller that must not wait for the record's read (a game's
  // frame) starts it so. Where the record cannot be had there, the relay runs without one, and logs it.
  bool startOnThread(std::string* error = nullptr);
  // The bound port (the one picked when asked for 0).
  uint16_t port() const { return port_; }
  bool isRunning() const { return host_ != nullptr; }

  // Sends what is queued, then handles what arrived, waiting at most `timeoutMs` for the first event, and the
  // time-outs that are due. The answers it queues go out on the next call: call it in a loop.
  void service(uint32_t timeoutMs);
  // Says goodbye to every link (waiting up to `graceSeconds` for them to close), writes its record whole (the matches
  // in play end with the relay), then closes.
  void stop(double graceSeconds = 1.0);
  // Closes without a word to anyone, as a crashed relay would (tests): its record keeps what was appended.
  void abandon();

  // The token of the game that hosts this relay, in its own process: a link whose HELLO says it is that game's, from
  // whatever address, and whoever signs in over it is the relay's host. Callable from any thread; 0: none.
  void setHostToken(uint64_t token);
  // Matches in play as the relay went whose host went with it, known from its record (answered as his going).
  size_t hostGoneCount() const { return hostGone_.size(); }

  // Runs service() on a thread of its own until stopThread(), which says the goodbyes.
  void runOnThread();
  void stopThread();

  // Links taken in (not refused for capacity), whether signed in or not.
  size_t connectionCount() const { return admitted_; }
  // Addresses whose log lines are being counted (the last minute's).
  size_t loggedAddressCount() const { return addressLogs_.size(); }
  const MatchServerState& state() const { return *state_; }
  // The most entries in one bucket of the relay's tables keyed by what peers choose (ids, addresses), its state's
  // among them (tests).
  size_t longestBucket() const;
  // Matches whose facts are kept, in play or ended.
  size_t matchCount() const { return matches_.size() + kept_.size(); }
  // The matches in play (each keeps room for its end in the record).
  size_t matchesInPlay() const { return inPlay_; }
  // Ended matches kept in their compact form (MatchServerKept.h): those read back from its record, and those both
  // sides have had since (tests).
  size_t compactMatchCount() const { return kept_.size(); }
  // Matches in play when the relay went, known from its record.
  size_t relayEndedCount() const { return relayEnded_.size(); }
  // The id of a relay's `count`-th match under the key of its ids (tests: ids of a record made by hand).
  static uint64_t matchIdUnder(uint64_t key, uint64_t count);
  // The places held: the matches in play and the ended ones a side has yet to have.
  size_t placeCount() const { return matchCount() - matchesHad_; }
  // The times its record was written whole and put in place since the start, the start's own among them (tests).
  size_t recordRewrites() const;
  // Has the relay's loop write its record whole at its next sweep whatever it appended, off the loop as it does, or
  // (`onLoop`) all on the loop, as a relay once did (benchmarks). Any thread.
  void rewriteRecordSoon(bool onLoop = false) {
    rewriteSoon_ = onLoop ? RecordRewrite::OnLoop : RecordRewrite::OffLoop;
  }

 private:
  struct Link;
  struct PacketTag;
  // What the relay marks of a match its host plays (MatchServerRecord.h, the host's mark): when, on its own clock (for
  // the next mark), by the date and on the match's clock, and the facts of both sides as if the host went then.
  struct HostMark {
    double at = 0;
    int64_t wall = 0;
    uint32_t matchMs = 0;
    MatchSideFacts facts[2];
  };
  // One side of a match: its player, its link while the match lasts, and its facts.
  struct MatchSide {
    uint64_t id = 0;  // the seeded hash of its player's id: a few bytes, whatever id a player chose
    uint32_t address = 0;  // its link's (IPv4, as ENet has it), whose share of the places the match takes
    uint32_t connection = 0;
    std::string player;  // its player's id, for the record (kept only where there is one)
    MatchSideFacts facts;
    // Records acknowledged out of order, past `facts.acknowledged`; made when the first is (none for most matches,
    // and none for those kept ended or read from the record, which every kept match would otherwise carry).
    std::unique_ptr<std::set<uint32_t>> acknowledgedBeyond;
    bool had = false;  // its link acknowledged the facts of the ended match (PEER_LEFT or MATCH_STATE)
    // Its start: the moment the relay started its latest play (START, sent to both sides at once as both were
    // READY), or, in a match whose games never said READY, when the relay heard its question about the match in play
    // as that play began (ms on the match clock, 0: none); the plays it began (a rematch is the next), and whether it
    // was told both starts of one play (START, or an answer in play: MatchProtocol.h).
    uint32_t startMs = 0;
    uint32_t plays = 0;
    bool startsTold = false;
    bool ready = false;  // READY for the next play, the other side not yet
  };
  struct MatchRecord {
    MatchSide sides[2];
    int firstGone = -1;  // the side that ended it; -1 in play
    double startedAt = 0;  // the relay's time when it sent MATCHED
    double endedAt = 0;
    int64_t madeWall = 0;   // for the record: the date of its making and end (ms since 1970)
    int64_t endedWall = 0;
    uint64_t count = 0;  // the relay's count of it, for the record
    // Whether its making is in the record file: appended, or in a file written whole since (the record's rewrites then
    // past `rewritesAt`). Its end goes into the room kept for it only then.
    bool madeInRecord = false;
    uint32_t rewritesAt = 0;
    int hostSide = -1;      // the side of the relay's host (setHostToken), where it plays one
    bool relayStarts = false;  // a play of it was started by the relay (START): a question no longer begins one
    HostMark mark;          // its latest mark, in play
    // PEER_DATA of the match handed to a side and not yet let go by ENet (acknowledged or dropped): an ended match
    // whose facts both sides have had takes its compact form (kept_) once there are none.
    uint32_t handedOut = 0;
    bool hadByBoth() const { return sides[0].had && sides[1].had; }
  };
  // A match in play as the relay went, whose host went with it (his going at his latest mark): its players and its
  // facts as they were then.
  struct HostGone {
    uint64_t ids[2] = {};  // the seeded hashes of its players' ids
    std::string players[2];
    int host = 0;  // the side that went: the host's
    int64_t madeWall = 0;
    HostMark mark;
  };
  // Match requests of an address or a network: tokens and when they were last counted.
  struct RequestBucket {
    double tokens = 0;
    double at = 0;
  };
  // What a log line tells about a link; each kind has its own allowance per address and minute.
  enum class LogKind : uint8_t { Connection, SignIn, Refusal, Departure, Pairing, Invitation, Count };
  // The log lines of one address in the minute since its first.
  struct AddressLog {
    double since = 0;
    uint32_t lines[static_cast<size_t>(LogKind::Count)] = {};
    size_t heldBack = 0;
  };
  double now() const { return clock_->now(); }
  bool startRelay(std::string* error, bool recordOnThread);
  // The record taken: written whole at once (before the relay serves a link), and logged.
  void recordTaken();
  // startOnThread()'s record, taken on the relay's thread.
  void takeRecordOnThread();
  void onConnect(ENetPeer* peer);
  void onReceive(ENetPeer* peer, const uint8_t* bytes, size_t size);
  // DATA within a pair, passed on in its own packet; false for anything else (then read by onReceive).
  bool forwardData(ENetPeer* peer, ENetPacket* packet);
  // `way`: how its match ends when it has one (Closed: a goodbye, or ENet's time-out when silent that long).
  void onDisconnect(ENetPeer* peer, const char* how, MatchDepartureWay way);
  void handle(uint32_t connection, const MatchMessage& message);
  void refuse(uint32_t connection, const std::string& reason);
  // `toldSide`: the side of `message.match` whose facts it tells, had once its link acknowledges it; -1: none.
  void send(uint32_t connection, const MatchMessage& message, int toldSide = -1);
  // Queues the packet for the link (or destroys it), counting it against the link's queue; `toldSide` as above.
  void sendPacket(uint32_t connection, ENetPacket* packet, uint64_t toldMatch = 0, int toldSide = -1);
  // Lets go of the refused links whose ERROR has been acknowledged.
  void releaseRefused();
  // Whether what `connection` keeps doing, of `kind` (a refusal's reason, pairing, leaving), is logged now (at most
  // once a minute per link and kind); counts the ones it keeps quiet, told in `suppressed` with the next line.
  bool logsRepeated(uint32_t connection, const char* kind, size_t& suppressed);
  // Whether a line of `kind` about a link from `address` (IPv4, as ENet has it) is logged now; counts it if not.
  bool logsFrom(uint32_t address, LogKind kind);
  // The same for the link of `connection` (lines about a link already gone are logged).
  bool logsAbout(uint32_t connection, LogKind kind);
  // Logs how many lines were held back for each address whose minute has ended at `t` (every address: `all`), and
  // forgets those addresses.
  void endLogMinutes(double t, bool all = false);
  // Ends the pair of `connection`, which went in `way` (`reason`: the relay's, when it cut it); `repeatable`:
  // something a link may keep doing (its line is logged as above).
  void endPair(uint32_t connection, const char* why, MatchDepartureWay way, const std::string& reason = {},
               bool repeatable = false);
  // Starts the match of a new pair (`a` side 0, `b` side 1); answers its id.
  uint64_t startMatch(uint32_t a, uint32_t b);
  // Match ids: the count of the relay's matches under a permutation of 64 bits keyed by `matchSeed_`, and back.
  uint64_t matchIdOf(uint64_t count) const;
  uint64_t matchCountOf(uint64_t id) const;
  MatchRecord* matchOf(uint32_t connection, int* side = nullptr);
  // The facts of one side `at` now, its heard time from its link if it still has one.
  MatchSideFacts factsNow(const MatchRecord& record, int side, double t);
  // READY from `connection` for `match`: marks its side ready for the next play, and starts the play for both at once
  // (START) where the other side is ready too. Anything else (not its match in play, ready already) is ignored.
  void readyForPlay(uint32_t connection, uint64_t match);
  // The answer to ASK_MATCH from `connection`; `toldSide`: the asker's side when it tells an ended match's facts.
  MatchMessage matchState(uint32_t connection, uint64_t match, int& toldSide);
  // Forgets the ended matches kept past their time, and those had by both beyond their number; and those ended with
  // the relay past theirs. Writes the record whole once its appends have grown past what it held.
  void forgetMatches(double t);
  // The relay's word from its record: its key and count of matches, the ended matches within their time, and those
  // in play when it went (ended with it).
  void restore(KeptRecord& record);
  // The record as it stands, what the relay keeps, its entries unsealed (sealRelayRecord), built by one copy: begun
  // with the matches in play, those its host went with, and a copy of the lists of those kept (recordCopy), then the
  // kept ones `entries` at a time, those forgotten meanwhile left out (copyRecordSlice: true once all are there).
  // Written whole at once (recordBytes: the kept matches walked where they lie, none looked up by its id), or for the
  // record's writer thread a slice each turn of the loop (begin/sliceRecordRewrite; the record queues what is appended
  // from the beginning on).
  struct RecordSlices;
  std::unique_ptr<RecordSlices> recordCopy(bool sliced = true) const;
  bool copyRecordSlice(RecordSlices& slices, size_t entries) const;
  std::vector<uint8_t> recordBytes() const;
  void beginRecordRewrite();
  void sliceRecordRewrite();
  // The entries of a match kept in its compact form (made, ended), unsealed; none where its players are not known.
  void appendKeptEntries(std::vector<uint8_t>& out, const KeptMatch& kept) const;
  void noteRelayEnded(uint64_t match, uint64_t count, int64_t at);
  // The room the record keeps for the ends of the matches in play (MatchServerRecord::append).
  size_t endsRoom() const;
  // The end of `record` (its sides' facts and who went first set) appended to the record before anyone is told of it:
  // into the room kept for it where its making is in the file.
  void recordEnd(uint64_t match, MatchRecord& record);
  size_t inPlay_ = 0;  // matches in play
  double nextLockCheckAt_ = 0;  // when the loop next looks whether the record's lock is still its own
  // The host's going (MatchServerHost.cpp): whether `connection` is the link of the host's game; the mark of a match
  // he plays now, appended to the record (`append`) or only kept for the next rewrite; the marks due at `t` (all of
  // them: `all`); a match in play as the relay went, from its record; the answer to a player of such a match (false:
  // not one of them).
  bool isHostLink(uint32_t connection) const;
  void markHost(uint64_t match, MatchRecord& record, double t, bool append);
  void markHostMatches(double t, bool all = false);
  void noteHostGone(uint64_t match, const KeptRecord& record, const KeptMatch& made);
  bool hostGoneState(uint32_t connection, uint64_t match, MatchMessage& answer);
  void appendHostEntries(std::vector<uint8_t>& out) const;
  void forgetHostGone(int64_t wall);
  // The link of `side` acknowledged the facts of the ended match.
  void factsHad(uint64_t match, int side);
  // Whether `connection` may ask for a match now (a token of its address's and its network's); refuses it if not.
  bool takesMatchRequest(uint32_t connection);
  // Whether there is room for another match, within the share of the address and network of `connection`; refuses
  // `connection`, whose request would make it (or who was found for it), if not.
  bool hasRoomForMatch(uint32_t connection);
  // Whether the address and network of `connection` have a place left in their shares.
  bool withinShare(uint32_t connection);
  // The place a match holds of its sides' addresses and networks: taken (+1) or given back (-1).
  void countPlaces(const MatchRecord& record, int delta);
  // The places one address of the matches (its network's: `network`) may hold.
  size_t placeShare(bool network) const;
  // The match requests an address's bucket (a network's) holds, and refills a minute.
  double requestBurst(bool network) const;
  // Forgets the buckets of match requests that are full again.
  void forgetRequestBuckets(double t);
  // A record the link of `side` acknowledged (PEER_DATA number `index` of the match).
  void acknowledged(uint64_t match, int side, uint32_t index);
  // A PEER_DATA of the match let go by ENet, acknowledged (`sent`) or not.
  void handedFreed(uint64_t match, int side, uint32_t index, bool sent);
  // The answer to ASK_MATCH about a match kept in its compact form, the asker on `mine` (its side) of it.
  void keptState(const KeptMatch& kept, int mine, MatchMessage& answer);
  // The ended matches both sides have had, with no PEER_DATA of theirs left with ENet, put in their compact form.
  void keepCompact();
  static void packetFreed(ENetPacket* packet);
  // The relay's time at which it last heard `link` (ENet's stamp of its last datagram, read now).
  void noteHeard(Link& link, double t);
  // Whether `link` may send its partner `bytes` more (the byte allowance above).
  bool takesData(Link& link, size_t bytes, double t);
  void expireInvitations();
  // The expiry notice and the DECLINE about `otherId`.
  void tellExpired(uint32_t connection, const std::string& otherId);
  // Hello and idle time-outs, checked a few times a second.
  void sweep(double now);
  // Lets go every link silent for `peerTimeout` (the time the relay was away discounted), telling its partner
  // PEER_LEFT, and every refused link that has not acknowledged its ERROR within kRefusedLinger (the same discount;
  // where datagrams wait unread, once the relay has read what waited as that time ended, or after twice as long).
  void dropSilentLinks(double t);
  double lastWatchAt_ = 0;  // the relay's time at the last watch of silent links
  // How much the relay had read (ENet's counts) at a moment.
  struct ReadMark {
    uint32_t bytes = 0;
    uint32_t datagrams = 0;
  };
  // Whether the relay has read, since `mark` was set (now, where unset), as much as its socket holds: all that waited
  // unread then.
  bool readPastWaiting(std::optional<ReadMark>& mark) const;
  Link* linkOf(uint32_t connection);
  bool takesMessage(Link& link, double now);
  void dropInvitationsOf(uint32_t connection);
  ENetPeer* peerOf(uint32_t connection) const;
  std::string describe(uint32_t connection);

  MatchServerOptions options_;
  SystemClock systemClock_;  // the goodbyes' real time at the stop
  BootClock bootClock_;
  const Clock* clock_;
  std::unique_ptr<MatchServerState> state_;
  ENetHost* host_ = nullptr;
  uint16_t port_ = 0;
  uint32_t receiveBufferBytes_ = 0;  // what the socket holds unread at most
  uint32_t nextConnection_ = 1;
  std::unordered_map<uint32_t, std::unique_ptr<Link>> links_;  // by connection
  std::unordered_map<uint32_t, size_t, os::SeededHash> linksPerAddress_;     // admitted links by IPv4 address
  std::vector<uint32_t> refused_;                              // links waiting to be let go
  std::vector<size_t> queuedBytes_;                            // by ENet slot: sent, not yet acknowledged
  size_t admitted_ = 0;
  double nextSweepAt_ = 0;
  std::unordered_map<uint32_t, AddressLog, os::SeededHash> addressLogs_;   // by IPv4 address; 0: the addresses beyond the table
  std::deque<std::pair<double, uint32_t>> addressLogOrder_;  // (since, address), the oldest minute first
  std::unordered_map<uint64_t, MatchRecord, os::SeededHash> matches_;  // by id: in play, and ended ones kept
  // The ended matches kept whose facts both sides have had, in their compact form (by id; none of them in matches_),
  // and those of matches_ that may take it now.
  KeptMatches kept_;
  std::vector<uint64_t> toKeep_;
  std::deque<uint64_t> endedMatches_;  // the ids of the ended ones (each in matches_ or kept_), the earliest end first
  // When the ended match `match` ended, on the relay's clock.
  double endedAtOf(uint64_t match) const;
  std::unique_ptr<MatchServerRecord> record_;  // where it keeps one
  // Matches in play when the relay last went, or as it was away (by id), and when it learned of it (ms since 1970),
  // the oldest first.
  MatchIdIndex relayEnded_{false};
  struct RelayEnded {
    int64_t at = 0;
    uint64_t count = 0;  // the match's count (its id under the key)
  };
  std::deque<RelayEnded> relayEndedOrder_;
  // Those that went from its front since the start: the place in it of one that stays, counted from the first it
  // held (those added after the start, ended with the relay's absence, go at its back).
  size_t relayEndedGone_ = 0;
  struct RecordSlices {
    std::vector<uint8_t> bytes;
    size_t relayEndedFrom = 0, relayEndedTo = 0;  // those ended with the relay when it began (places as above)
    std::vector<uint64_t> ended;                  // the ids of the ended matches kept then, the oldest first
    size_t next = 0;                              // the next of both, those ended with the relay first
    size_t size() const { return relayEndedTo - relayEndedFrom + ended.size(); }
  };
  std::unique_ptr<RecordSlices> recordSlices_;  // a rewrite being built
  std::atomic<uint64_t> hostToken_{0};  // the token of the host's game; 0: none
  // The relay away: its time at the end of its last turn, and the end of its latest absence longer than the peer
  // time-out (-1: none). A link not heard since then went in silence its absence may have caused.
  double loopAt_ = -1;
  double awayEndedAt_ = -1;
  // Notes an absence between the end of its last turn and `t` (its wait of `waitMs` taken off), ending the matches its
  // host plays as his going (MatchServerAway.cpp).
  void noteAbsence(double t, uint32_t waitMs);
  // Whether the link's going comes of the relay's own absence (not heard since it ended).
  bool wentInAbsence(const Link& link) const;
  // ENet times its links on the date: where its clock ran ahead of the relay's since the last turn by more than the
  // peer time-out (the date set forward), the links it gives up in this turn went by that clock, not by their own
  // silence (`enetStepped_`). Its time at the last turn, and the relay's then (-1: none).
  void noteEnetClock(double t);
  uint32_t enetTimeAt_ = 0;
  double enetClockAt_ = -1;
  bool enetStepped_ = false;
  // The match of `connection`, whose link went in the relay's absence (or by ENet's clock run ahead), ends as that
  // absence: its host's going where he plays it, else with the relay, for nobody.
  void endInAbsence(uint32_t connection, const char* why);
  // The match in play of `connection` ends with the relay, for nobody: kept as ended with it, its other link cut.
  void endWithRelay(uint32_t connection, const char* why);
  // The match its host plays ends as his going at his latest mark: the other side told, his link cut.
  void endAsHostsGoing(uint64_t match, const char* why);
  std::set<uint64_t> hostMatches_;     // the matches in play that the host plays
  // Matches in play as the relay last went whose host went with them (by id), the oldest mark first.
  std::unordered_map<uint64_t, HostGone, os::SeededHash> hostGone_;
  std::deque<std::pair<int64_t, uint64_t>> hostGoneOrder_;
  uint64_t matchSeed_ = 0;     // the key of match ids, drawn at each start (or kept in the record)
  uint64_t matchCounter_ = 0;  // matches made since the start
  size_t matchesHad_ = 0;      // ended matches kept whose facts both sides have had
  // The places held by the matches of each address (IPv4, as ENet has it), and of each /24 network (its first three
  // bytes): at most two of each for each place.
  std::unordered_map<uint32_t, size_t, os::SeededHash> placesByAddress_;
  std::unordered_map<uint32_t, size_t, os::SeededHash> placesByNetwork_;
  std::unordered_map<uint64_t, RequestBucket, os::SeededHash> requestBuckets_;  // by address, or network (below)
  double nextBucketsForgetAt_ = 0;
  std::thread thread_;
  std::atomic<bool> stopRequested_{false};
  // A rewrite of the record asked for by rewriteRecordSoon(), done at the next sweep.
  enum class RecordRewrite : uint8_t { None, OffLoop, OnLoop };
  std::atomic<RecordRewrite> rewriteSoon_{RecordRewrite::None};
  bool recordOnThread_ = false;      // its record still to be taken by its thread (startOnThread)
};

}  // namespace os
