#pragma once
// The match relay: games connect over ENet, say who they are (HELLO), and the relay pairs them, carries
// invitations, and passes game data between the two players of a pair and nobody else (messages: os/MatchProtocol.h).
//
// - A new link must send a well-formed HELLO within `helloTimeout`; it is then welcomed (WELCOME).
// - FINDs are paired in arrival order: the first waiting player of the same group and a different id.
// - INVITE reaches the invited player (every link signed in with that id) as INVITED; ACCEPT pairs the two, DECLINE
//   goes back to the inviter, as does one refused (unknown player, too many pending). At most
//   `maxPendingInvitations` per inviter. An invitation that outlives `invitationLife` is told to the inviter as
//   expired (the notice of os/MatchProtocol.h, then DECLINE) and kept, expired (at most `maxPendingInvitations`
//   per inviter, the newest), so that a late ACCEPT hears the same.
// - DATA goes to the partner as PEER_DATA; without a partner it is dropped.
// - LEAVE, a closed link or a link that times out ends the pair: the partner hears PEER_LEFT.
// - Every message is checked for its exact layout and for the state it is sent in; a malformed one, one too many
//   in a second, or a HELLO twice closes the sender's link after an ERROR.
//
// The relay's bookkeeping lives behind MatchServerState (in memory here). One log line per connection, pairing,
// leave and refusal. service() runs on one thread; runOnThread() gives the relay a thread of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/MatchProtocol.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace os {

struct MatchServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = kDefaultMatchServerPort;  // 0 picks a free one
  size_t maxPeers = 256;
  double peerTimeout = 10;     // seconds without an answer before a link counts as gone
  double helloTimeout = 5;     // seconds a new link has to say HELLO
  double invitationLife = 60;  // seconds
  size_t maxPendingInvitations = 4;
  uint32_t maxMessagesPerSecond = 60;
  size_t maximumPacketSize = kMaxMatchMessageBytes;
  size_t maximumWaitingData = 256 * 1024;  // bytes of incomplete packets held per link
};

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

  // Waiting players, in arrival order; a second FIND moves the player to the end with its new group.
  virtual void addWaiting(uint32_t connection, uint32_t group) = 0;
  virtual void removeWaiting(uint32_t connection) = 0;
  virtual std::vector<std::pair<uint32_t, uint32_t>> waiting() const = 0;  // connection, group

  virtual void pair(uint32_t a, uint32_t b) = 0;
  virtual std::optional<uint32_t> partner(uint32_t connection) const = 0;
  // Ends the pair of `connection`, if any; answers the partner it had.
  virtual std::optional<uint32_t> unpair(uint32_t connection) = 0;

  virtual void addInvitation(const Invitation& invitation) = 0;
  virtual std::vector<Invitation> invitations() const = 0;
  // Removes the invitations that match; answers them.
  virtual std::vector<Invitation> removeInvitations(const std::function<bool(const Invitation&)>& match) = 0;
};

std::unique_ptr<MatchServerState> makeMemoryMatchServerState();

class MatchServer {
 public:
  explicit MatchServer(MatchServerOptions options = {}, std::unique_ptr<MatchServerState> state = nullptr);
  ~MatchServer();
  MatchServer(const MatchServer&) = delete;
  MatchServer& operator=(const MatchServer&) = delete;

  // Binds the address; answers false with a reason when it cannot.
  bool start(std::string* error = nullptr);
  // The bound port (the one picked when asked for 0).
  uint16_t port() const { return port_; }
  bool isRunning() const { return host_ != nullptr; }

  // Handles what arrived, waiting at most `timeoutMs` for the first event, and the time-outs that are due.
  void service(uint32_t timeoutMs);
  // Says goodbye to every link (waiting up to `graceSeconds` for them to close), then closes.
  void stop(double graceSeconds = 1.0);
  // Closes without a word to anyone, as a crashed relay would (tests).
  void abandon();

  // Runs service() on a thread of its own until stopThread(), which says the goodbyes.
  void runOnThread();
  void stopThread();

  size_t connectionCount() const;
  const MatchServerState& state() const { return *state_; }

 private:
  struct Link;
  double now() const;
  void onConnect(ENetPeer* peer);
  void onReceive(ENetPeer* peer, const uint8_t* bytes, size_t size);
  void onDisconnect(ENetPeer* peer, const char* how);
  void handle(uint32_t connection, const MatchMessage& message);
  void refuse(uint32_t connection, const std::string& reason);
  void send(uint32_t connection, const MatchMessage& message);
  void endPair(uint32_t connection, const char* why);
  void expireInvitations();
  // The expiry notice and the DECLINE about `otherId`.
  void tellExpired(uint32_t connection, const std::string& otherId);
  void dropInvitationsOf(uint32_t connection);
  ENetPeer* peerOf(uint32_t connection) const;
  std::string describe(uint32_t connection);

  MatchServerOptions options_;
  std::unique_ptr<MatchServerState> state_;
  ENetHost* host_ = nullptr;
  uint16_t port_ = 0;
  uint32_t nextConnection_ = 1;
  std::vector<std::unique_ptr<Link>> links_;
  std::thread thread_;
  std::atomic<bool> stopRequested_{false};
};

// ENet is set up once per process.
bool initializeEnet();

}  // namespace os
