#pragma once
// The game's side of real-time matches: a link to the match relay (EnetMatchService) or an in-memory pair for tests
// (LoopbackMatchService). It finds an opponent (FIND, by group), invites one player or answers an invitation, carries
// game records within the pair and tells its delegate what happens, always on the main thread.
//
// Events: a match found (with the partner's id, name and photo), the partner's records, the partner gone (left,
// closed or timed out), the own link lost during a match, a search cancelled, a search failed (the relay cannot be
// reached), an invitation declined or to a player who is not there, an invitation that expired (the own, the one
// being accepted or one received and not yet answered), an invitation received or withdrawn.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/services/MatchProtocol.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace os {

struct MatchIdentity {
  std::string id;
  std::string name;
  std::vector<uint8_t> photo;  // empty, or a PNG as the game service takes it
};

struct MatchPeer {
  std::string id;
  std::string name;
  std::vector<uint8_t> photo;
};

class MatchServiceDelegate {
 public:
  virtual ~MatchServiceDelegate() = default;
  virtual void matchServiceFound(const MatchPeer& peer, uint32_t group) = 0;
  virtual void matchServiceData(const uint8_t* bytes, size_t size) = 0;
  virtual void matchServicePeerLeft() = 0;
  virtual void matchServiceLinkLost() = 0;
  virtual void matchServiceCancelled() = 0;
  // `reason` is for the log.
  virtual void matchServiceFailed(const std::string& reason) = 0;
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
  // Ends the match; the partner hears that it left.
  virtual void leave() = 0;
  virtual bool inMatch() const = 0;
  // How long a datagram may wait on this link before it is resent, as the link measures it (its round trip and
  // the round trip's spread), in seconds; 0 where nothing is measured.
  virtual double resendSeconds() const { return 0; }

 protected:
  MatchServiceDelegate* delegate_ = nullptr;
};

// The link to the relay over ENet, serviced by a repeating run-loop timer on the main thread (started by
// startServicing, or pumped with poll() in tests), so it lives on while the engine is paused or in the background.
class EnetMatchService final : public MatchService {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    uint16_t port = kDefaultMatchServerPort;
    double connectTimeout = 5;   // seconds to reach the relay
    double peerTimeout = 10;     // seconds without an answer before the link counts as lost
    double firstRetryPause = 1;  // pauses between attempts while idle: doubling, at most maxRetryPause
    double maxRetryPause = 60;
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
  void leave() override;
  bool inMatch() const override { return inMatch_; }
  double resendSeconds() const override;

  // Services the link every `interval` seconds on the main run loop.
  void startServicing(double interval = 0.02);
  void stopServicing();
  // One pass: what arrived, a due reconnection; waits at most `timeoutMs` for the first event.
  void poll(uint32_t timeoutMs = 0);
  // Closes the link after what is queued has gone (waiting at most `graceSeconds`).
  void close(double graceSeconds = 0.5);
  // Drops the link without a word, as a vanished device would (tests).
  void abandon();

 private:
  enum class LinkState { Closed, Connecting, Connected, Welcomed };
  enum class Search { None, Finding, Inviting, Accepting };
  void connect();
  // A search (FIND, INVITE or ACCEPT), sent once the relay has welcomed this player.
  void beginSearch(Search search, uint32_t group, const std::string& player);
  void sendMessage(const MatchMessage& message);
  void onMessage(const MatchMessage& message);
  void onLinkClosed(const char* why);
  void dropHost();
  void startPending();

  Options options_;
  MatchIdentity identity_;
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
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
  void leave() override;
  bool inMatch() const override { return inMatch_; }

  // The partner goes: this side hears that it left.
  void injectPeerLeft();
  // This side's link dies: it sees its link lost, the partner that this side left.
  void injectLinkLoss();
  // Holds what this side sends, in order, until released, as a link that delays records would (tests).
  void holdSends(bool hold);
  const MatchIdentity& identity() const { return identity_; }

 private:
  void later(std::function<void(LoopbackMatchService&)> task);
  void tryMatch();

  std::weak_ptr<LoopbackMatchService> self_;
  std::weak_ptr<LoopbackMatchService> other_;
  double delay_ = 0;
  MatchIdentity identity_;
  bool finding_ = false;
  uint32_t group_ = 0;
  std::string invitee_;  // while inviting
  bool inMatch_ = false;
  bool linkLost_ = false;
  bool holding_ = false;
  std::vector<std::vector<uint8_t>> held_;
  void deliver(std::vector<uint8_t> bytes);
};

}  // namespace os
