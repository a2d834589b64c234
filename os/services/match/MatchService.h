#pragma once
// The game's side of real-time matches: a link to the match relay (EnetMatchService) or an in-memory pair for tests
// (LoopbackMatchService). It finds an opponent (FIND, by group), invites one player or answers an invitation, carries
// game records within the pair and tells its delegate what happens, always on the main thread.
//
// Events: a match found (with the partner's id, name and photo), the partner's records, the partner gone (left,
// closed or timed out), the own link lost during a match, a search cancelled, a search failed (the relay cannot be
// reached), a search the relay refused (too many matches from this machine, no room for another), an invitation
// declined or to a player who is not there, an invitation that expired (the own, the one being accepted or one
// received and not yet answered), an invitation received or withdrawn.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/services/protocol/MatchProtocol.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetPacket ENetPacket;

namespace os {

class HostLookup;

struct MatchIdentity {
  std::string id;
  std::string name;
  std::vector<uint8_t> photo;  // empty, or a PNG as the game service takes it
};

// Who hosts the relay of a match (MATCHED's host bits): nobody (a standalone relay, or one of the last release), this
// side's game, or the partner's.
enum class MatchRelayHost : uint8_t { Nobody = 0, Me = 1, Partner = 2 };

struct MatchPeer {
  std::string id;
  std::string name;
  std::vector<uint8_t> photo;
  uint64_t match = 0;  // the relay's id of the match (found), 0 where it gave none
  // The relay that made the match (found), by who it is: the address and port the link that heard MATCHED reached
  // ("A.B.C.D:PORT", as relayIdentity writes it); empty where the service cannot say.
  std::string relay = {};
  // Who hosts that relay (found), as MATCHED said.
  MatchRelayHost host = MatchRelayHost::Nobody;
  // The relay starts each play of the pair (MATCHED's flag): the game says READY and begins on START.
  bool relayStarts = false;
};

// What the relay told of the partner's going (PEER_LEFT): the facts of the partner's side as it saw them.
struct MatchDeparture {
  bool known = false;  // false: the relay told no facts (an older relay)
  uint64_t match = 0;
  MatchSideFacts partner;
};

// What became of a match, asked of the relay after the fact (askMatch).
struct MatchStatus {
  enum class Outcome {
    PartnerStayed,  // this side went first (its own link, a cut, a leave); the partner was still linked
    PartnerWent,    // the partner went first
    InPlay,         // the match goes on, both linked (asked over the link that plays it)
    Unknown,        // the relay does not know the match: not one of its own (or it lost its record): no word
    NoAnswer,       // no answer within the bound asked for (the relay cannot be reached, or said nothing)
    Forgotten,      // the relay made the match, which ended kMatchFactsKeptSeconds ago or more: it keeps no facts
    RelayEnded,     // the match was in play when the relay that made it went (it restarted since): for nobody
  };
  Outcome outcome = Outcome::NoAnswer;
  uint64_t match = 0;
  uint32_t endedMs = 0;  // PartnerStayed, PartnerWent: the match ended this long before the answer
  MatchSideFacts mine;     // this side's facts (PartnerStayed, PartnerWent, InPlay)
  MatchSideFacts partner;  // the partner's
  // Both sides' starts on the relay's match clock, as it heard them (PartnerStayed, PartnerWent, InPlay); none from a
  // relay that does not say them.
  std::optional<MatchStarts> starts = {};
  // The relay that answered, by who it is (as MatchPeer::relay); empty with no answer.
  std::string relay = {};
};

// Why the relay refused a search (FIND, INVITE, ACCEPT), of the reasons the game tells its player. The relay's text
// is read against its known reasons only (matchRefusalOf); any other text is none of these.
enum class MatchRefusal {
  TooManyMatches,  // this address, or its network, asked for matches faster than the relay takes them
  NoRoom,          // the relay holds as many matches as it keeps
};
// The refusal the relay's reason names, or nothing for any other text.
std::optional<MatchRefusal> matchRefusalOf(std::string_view reason);

// Who a relay is: the IPv4 address and port a link to "HOST:PORT" reaches, as the link resolves the name
// ("A.B.C.D:PORT"), so that two names of one relay ("localhost:7790", "127.0.0.1:7790") are one relay, whatever their
// length. Never waits: a numeric address is read as it is, a name as the last lookup of it in this run found it
// (os::HostLookup; the link's lookups, whenRelayKnown). Empty where the text is no HOST:PORT, or the name's last
// lookup did not resolve it, or none has ended yet. A relay reached at two addresses (one listening on every address
// of its machine) is two relays by this.
std::string relayIdentity(const std::string& hostPort);
// Whether "HOST:PORT" names its host by a name (that only a lookup makes an address), not by a numeric address.
bool relayNamed(const std::string& hostPort);
// Looks the relay's name up (off the main thread) and calls `done` on the main queue with relayIdentity(hostPort)
// once the lookup has ended, or `withinSeconds` have passed.
void whenRelayKnown(const std::string& hostPort, double withinSeconds, std::function<void(const std::string&)> done);

// How long askMatch waits for an answer unless told otherwise: a link that went is noticed by the relay within its
// peer time-out (10 s), and the same player is not let in again before.
inline constexpr double kMatchAskSeconds = 30;

class MatchServiceDelegate {
 public:
  virtual ~MatchServiceDelegate() = default;
  virtual void matchServiceFound(const MatchPeer& peer, uint32_t group) = 0;
  virtual void matchServiceData(const uint8_t* bytes, size_t size) = 0;
  virtual void matchServicePeerLeft() = 0;
  // The partner went, with what the relay saw of it (called in place of matchServicePeerLeft, which it calls
  // unless overridden).
  virtual void matchServicePartnerLeft(const MatchDeparture& departure) {
    (void)departure;
    matchServicePeerLeft();
  }
  virtual void matchServiceLinkLost() = 0;
  // The relay started the pair's next play of `match` (START): `startMs` on its match clock, the same for both sides.
  virtual void matchServiceStart(uint64_t match, uint32_t startMs) {
    (void)match;
    (void)startMs;
  }
  virtual void matchServiceCancelled() = 0;
  // `reason` is for the log.
  virtual void matchServiceFailed(const std::string& reason) = 0;
  // The relay refused the search for one of its known reasons and closes the link; the search ends. Told as a
  // failure unless overridden.
  virtual void matchServiceRefused(MatchRefusal refusal) {
    matchServiceFailed(refusal == MatchRefusal::TooManyMatches ? "too many matches" : "no room for another match");
  }
  // The relay cannot be reached; a failure follows when nothing changes.
  virtual void matchServiceUnreachable() {}
  virtual void matchServiceInvited(const MatchPeer& inviter, uint32_t group) = 0;
  virtual void matchServiceInvitationWithdrawn(const std::string& inviterId) { (void)inviterId; }
  // The invitation between this player and `playerId` (sent, or being accepted) outlived its time; the search ends.
  virtual void matchServiceInvitationExpired(const std::string& playerId) {
    (void)playerId;
    matchServiceFailed("the invitation expired");
  }
  // The invitation this player received from `inviterId` outlived its time before it was answered.
  virtual void matchServiceReceivedInvitationExpired(const std::string& inviterId) {
    matchServiceInvitationWithdrawn(inviterId);
  }
  // The player invited (`playerId`) declined, busy or not, or the relay refused the invitation; the search ends.
  virtual void matchServiceInvitationDeclined(const std::string& playerId) {
    (void)playerId;
    matchServiceFailed("the invitation was declined");
  }
  // The player invited (`playerId`) is not linked to the relay; the search ends.
  virtual void matchServiceInvitationUnavailable(const std::string& playerId) {
    matchServiceInvitationDeclined(playerId);
  }
};

class MatchService {
 public:
  virtual ~MatchService() = default;
  // Not owned.
  void setDelegate(MatchServiceDelegate* delegate) { delegate_ = delegate; }
  MatchServiceDelegate* delegate() const { return delegate_; }

  // Who plays here; the link is kept open from now on (and re-opened while idle). An empty id signs out.
  virtual void signIn(const MatchIdentity& identity) = 0;
  // Whether the relay has welcomed this player.
  virtual bool isLinked() const = 0;

  // Searches for an opponent of the same group; ends in found, cancelled or failed.
  virtual void find(uint32_t group) = 0;
  // Searches for a match with one player; ends in found, cancelled, failed (declined) or expired.
  virtual void invite(const std::string& playerId, uint32_t group) = 0;
  virtual void cancel() = 0;
  virtual void accept(const std::string& inviterId) = 0;
  virtual void decline(const std::string& inviterId) = 0;
  // Records for the partner (at most kMaxMatchDataBytes); answers false when there is no match to send to.
  virtual bool send(const uint8_t* bytes, size_t size) = 0;
  // Tells the relay this side is ready for the pair's next play of the match in play (READY), where the relay starts
  // the plays (MatchPeer::relayStarts); answers false when there is no match to tell it of.
  virtual bool sendReady() { return false; }
  // Ends the match; the partner hears that it left.
  virtual void leave() = 0;
  virtual bool inMatch() const = 0;
  // How long a datagram may wait on this link before it is resent, as the link measures it (its round trip and
  // the round trip's spread), in seconds; 0 where nothing is measured.
  virtual double resendSeconds() const { return 0; }
  // The relay's id of the match in play, or of the last one; 0 where the relay gave none.
  uint64_t matchId() const { return matchId_; }
  // When this side last heard the relay on its link (a datagram from it: a message, an acknowledgement), on
  // os::elapsedClock; nothing where the service cannot say (then whatever this side does counts as heard).
  virtual std::optional<double> relayHeardAt() const { return std::nullopt; }

  using MatchStatusHandler = std::function<void(const MatchStatus&)>;
  // Asks the relay what became of `match`, one of this player's (signed in with the same id), over the link there
  // is or the next one this service makes (a link the relay still holds for this player refuses the new one until
  // it lets the old go: the service tries again meanwhile). `done` is called once, on the main thread: with the
  // relay's answer, or NoAnswer when none came within `withinSeconds`. A service with no relay answers NoAnswer.
  virtual void askMatch(uint64_t match, MatchStatusHandler done, double withinSeconds = kMatchAskSeconds);

 protected:
  MatchServiceDelegate* delegate_ = nullptr;
  uint64_t matchId_ = 0;
};

// The link to the relay over ENet, serviced by a repeating run-loop timer on the main thread (started by
// startServicing, or pumped with poll() in tests), so it lives on while the engine is paused or in the background.
// A frame that holds the main thread (a long load, a stalled disk) must not cost the link: once the main thread has
// not serviced it for a fifth of a second, the link's own thread (made with its first link) does, so that the relay
// hears it (ENet's pings and acknowledgements) and ENet hears the relay; what that thread takes in (the relay's
// messages, a goodbye) is handed to the next poll on the main thread, in order, and told to the delegate there as
// ever. Every use of ENet is under one lock; the delegate is never called with it held. No wait of the link is ENet's
// own (which ends by the date): each waits on the socket, timed on the machine's monotonic clock (serviceEnetWithin,
// EnetSetup.h), so that a date set back holds neither a poll nor a close.
// The relay's name is looked up off the main thread (os::HostLookup): a lookup that gives no answer within the time to
// reach the relay is a relay that cannot be reached, and one that finds no address too.
class EnetMatchService final : public MatchService {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    uint16_t port = kDefaultMatchServerPort;
    double connectTimeout = 5;   // seconds to reach the relay
    double peerTimeout = 10;     // seconds without an answer before the link counts as lost
    double firstRetryPause = 1;  // pauses between attempts while idle: doubling, at most maxRetryPause
    double maxRetryPause = 60;
    // Said in each HELLO: the token a game hosting the relay it links to gave that relay in-process
    // (MatchServer::setHostToken), so that the relay knows this link as its host's; 0: none.
    uint64_t hostToken = 0;
  };

  explicit EnetMatchService(Options options);
  ~EnetMatchService() override;

  void signIn(const MatchIdentity& identity) override;
  bool isLinked() const override { return linkState_ == LinkState::Welcomed; }
  void find(uint32_t group) override;
  void invite(const std::string& playerId, uint32_t group) override;
  void cancel() override;
  void accept(const std::string& inviterId) override;
  void decline(const std::string& inviterId) override;
  bool send(const uint8_t* bytes, size_t size) override;
  bool sendReady() override;
  void leave() override;
  bool inMatch() const override { return inMatch_; }
  double resendSeconds() const override;
  std::optional<double> relayHeardAt() const override { return relayHeardAt_; }
  void askMatch(uint64_t match, MatchStatusHandler done, double withinSeconds = kMatchAskSeconds) override;

  // Services the link every `interval` seconds on the main run loop.
  void startServicing(double interval = 0.02);
  void stopServicing();
  // One pass: what arrived, a due reconnection; waits at most `timeoutMs` (monotonic) for the first event.
  void poll(uint32_t timeoutMs = 0);
  // Closes the link after what is queued has gone (waiting at most `graceSeconds`).
  void close(double graceSeconds = 0.5);
  // Drops the link without a word, as a vanished device would (tests).
  void abandon();
  // Who the relay this link reached is ("A.B.C.D:PORT", as relayIdentity writes it); empty without a link.
  std::string relayReached() const;

 private:
  enum class LinkState { Closed, Connecting, Connected, Welcomed };
  enum class Search { None, Finding, Inviting, Accepting };
  void connect();
  // Opens the link once the lookup of the relay's name has ended (closed where it found nothing).
  void openLink();
  // A search (FIND, INVITE or ACCEPT), sent once the relay has welcomed this player.
  void beginSearch(Search search, uint32_t group, const std::string& player);
  void sendMessage(const MatchMessage& message);
  void onMessage(const MatchMessage& message);
  void onLinkClosed(const char* why);
  void dropHost();
  void startPending();
  // Sends what is queued on the link now.
  void flush();
  // The link's own thread: services the link while the main thread is held (above).
  void keepAliveLoop();

  Options options_;
  MatchIdentity identity_;
  // Held for every use of ENet (host_, peer_ and what they hold), by the main thread and the link's own.
  mutable std::recursive_mutex enetMutex_;
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  // What the link's own thread took in while the main thread was held, with when (os::elapsedClock), for the next
  // poll; and when it saw the relay's acknowledgements (nothing: not since the last poll). Once it took a goodbye it services
  // nothing more until the poll has it.
  struct Heard {
    int type = 0;  // an ENetEventType
    ENetPacket* packet = nullptr;  // a message's (owned until handled)
    double heardAt = 0;
  };
  std::deque<Heard> heardMeanwhile_;
  std::optional<double> heardMeanwhileAt_;
  bool disconnectHeardMeanwhile_ = false;
  // When the main thread last polled (steadyNow).
  std::atomic<double> polledAt_{0};
  std::thread keepAlive_;
  std::condition_variable_any keepAliveWake_;
  bool keepAliveStop_ = false;
  // The lookup of the relay's name while connecting, until the link is opened.
  std::shared_ptr<HostLookup> lookup_;
  LinkState linkState_ = LinkState::Closed;
  double connectStartedAt_ = 0;
  double nextAttemptAt_ = 0;
  double retryPause_ = 0;
  Search search_ = Search::None;
  bool searchSent_ = false;
  uint32_t searchGroup_ = 0;
  std::string searchPlayer_;
  bool inMatch_ = false;
  // The player whose invitation the relay said expired: the DECLINE that follows is that expiry.
  std::string expiredNotice_;
  // The player the relay said is not there: the DECLINE that follows says so.
  std::string unavailableNotice_;
  // The relay has refused this link (an ERROR) and closes it: what is sent on it now is lost.
  bool linkRefused_ = false;
  // ... because it stayed idle: a search asked meanwhile goes on over the next link.
  bool cutForIdling_ = false;
  // ... for a reason the player is told: a search the closing link ends is ended as refused.
  std::optional<MatchRefusal> refusal_;
  // When the relay was last heard (os::elapsedClock), and the link's time of its last acknowledgement seen then.
  std::optional<double> relayHeardAt_;
  uint32_t seenReceiveTime_ = 0;
  // Questions about matches: asked once the relay has welcomed this player, answered or given up at `deadline`.
  struct Ask {
    uint64_t match = 0;
    MatchStatusHandler done;
    double deadline = 0;
    bool sent = false;
  };
  std::vector<Ask> asks_;
  void sendAsks();
  void answerAsks(uint64_t match, const MatchStatus& status);
  void expireAsks();
  uint64_t timer_ = 0;
};

// Two services joined in memory: what one sends the other receives, on the main queue after `delay` seconds. Both
// find (or one invites and the other accepts) to be matched. Tests inject the partner leaving or the own link dying.
class LoopbackMatchService final : public MatchService {
 public:
  // Makes a joined pair.
  static std::pair<std::shared_ptr<LoopbackMatchService>, std::shared_ptr<LoopbackMatchService>> makePair(
      double delay = 0);

  void signIn(const MatchIdentity& identity) override { identity_ = identity; }
  bool isLinked() const override { return !identity_.id.empty() && !linkLost_; }
  void find(uint32_t group) override;
  void invite(const std::string& playerId, uint32_t group) override;
  void cancel() override;
  void accept(const std::string& inviterId) override;
  void decline(const std::string& inviterId) override;
  bool send(const uint8_t* bytes, size_t size) override;
  bool sendReady() override;
  void leave() override;
  bool inMatch() const override { return inMatch_; }
  // Now while the link lives (a relay's link is heard all the time), else when it was lost.
  std::optional<double> relayHeardAt() const override;
  // Answered as the relay would from what the pair saw (who went first, the records each took and had handed), or
  // as set by answerAsksWith.
  void askMatch(uint64_t match, MatchStatusHandler done, double withinSeconds = kMatchAskSeconds) override;

  // The partner goes: this side hears that it left, with `facts` when given, else those the pair saw (the way
  // Left, heard 0 ms before, the records counted).
  void injectPeerLeft(std::optional<MatchSideFacts> facts = std::nullopt);
  // This side's link dies: it sees its link lost, the partner that this side left (with the facts the pair saw,
  // the way Silent, or `facts`).
  void injectLinkLoss(std::optional<MatchSideFacts> facts = std::nullopt);
  // From now on askMatch on this side answers `outcome` (Unknown: a relay that does not know the match; RelayEnded: one
  // that went while the match was in play; NoAnswer: one that is gone; Forgotten: one that no longer keeps the
  // match), with no facts, in place of what the pair saw; nullopt:
  // what the pair saw again.
  void answerAsksWith(std::optional<MatchStatus::Outcome> outcome);
  // Holds what this side sends, in order, until released, as a link that delays records would (tests).
  void holdSends(bool hold);
  // The time a datagram takes each way between this side and the relay, on top of `delay` (tests: a slow link of one
  // side). What the relay says of when it heard this side counts it: MATCHED comes that much late, the relay hears this
  // side's question that much after it went, and answers it as late again.
  void setRelayDelay(double seconds);
  // The pair's relay starts each play, as the relay does (both sides' READY, then START to both as the second comes;
  // a question then begins no play); by default it does not, as a relay of the last release.
  void setRelayStarts(bool starts) { seen_->relayStarts = starts; }
  // This side's next question reaches the relay `seconds` late (tests: a modified game that asks late).
  void delayNextAsk(double seconds) { askLate_ = seconds; }
  // When the relay made the pair's match (os::elapsedClock): its match clock's zero.
  double matchedAt() const { return seen_->matchedAt; }
  const MatchIdentity& identity() const { return identity_; }
  // The relay this side stands for, by who it is: what its matches and answers say made or answered them. By default
  // the default relay on this machine (kDefaultLoopbackRelay); another (tests: the game on another relay).
  static constexpr const char* kDefaultLoopbackRelay = "127.0.0.1:7790";
  void setRelay(std::string relay) { relay_ = std::move(relay); }
  // This side's game hosts the relay (tests: MATCHED says so to both sides of its next match).
  void setHostsRelay(bool hosts) { hostsRelay_ = hosts; }

 private:
  void later(std::function<void(LoopbackMatchService&)> task, double extra = 0);
  void tryMatch();

  // What a relay would have seen of the pair's match, shared by both sides (side 0 and 1).
  struct Seen {
    uint64_t match = 0;
    uint64_t nextMatch = 1;
    int firstGone = -1;  // the side that went first, -1: in play
    MatchSideFacts facts[2];
    double matchedAt = 0;  // when the match was made (os::elapsedClock): heard at is counted from it
    double relayDelay[2] = {0, 0};  // each side's time to the relay, each way
    // Each side's start as the relay heard it (its question as its latest play began; 0: none), the plays it began
    // and whether an answer in play told it both (as the relay counts them, MatchServer).
    uint32_t startMs[2] = {0, 0};
    uint32_t plays[2] = {0, 0};
    bool startsTold[2] = {false, false};
    bool relayStarts = false;  // the relay starts the plays (setRelayStarts)
    bool started = false;      // a play of the match was started so: a question begins none
    bool ready[2] = {false, false};
  };
  // The facts of `side` going first now, in `way`, unless `given`.
  MatchSideFacts goneFirst(int side, MatchDepartureWay way, const std::optional<MatchSideFacts>& given);
  std::weak_ptr<LoopbackMatchService> self_;
  std::weak_ptr<LoopbackMatchService> other_;
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  int side_ = 0;
  std::optional<MatchStatus::Outcome> forcedAnswer_;
  double askLate_ = 0;
  std::string relay_ = kDefaultLoopbackRelay;
  bool hostsRelay_ = false;
  double delay_ = 0;
  MatchIdentity identity_;
  bool finding_ = false;
  uint32_t group_ = 0;
  std::string invitee_;  // while inviting
  bool inMatch_ = false;
  bool linkLost_ = false;
  double linkLostAt_ = 0;
  bool holding_ = false;
  std::vector<std::vector<uint8_t>> held_;
  void deliver(std::vector<uint8_t> bytes);
};

}  // namespace os
