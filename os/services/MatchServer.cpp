#include "os/services/MatchServer.h"

#include <enet/enet.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_set>

#include "os/foundation/Log.h"
#include "os/foundation/SeededHash.h"

namespace os {

bool initializeEnet() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = enet_initialize() == 0; });
  return ok;
}

// ---- The relay's state, in memory

namespace {

class MemoryMatchServerState final : public MatchServerState {
 public:
  void addConnection(uint32_t connection, double now) override {
    order_.push_back(connection);
    players_[connection].connectedAt = now;
  }
  void removeConnection(uint32_t connection) override {
    removeWaiting(connection);
    unpair(connection);
    auto it = players_.find(connection);
    if (it != players_.end() && !it->second.id.empty()) dropKey(byId_, it->second.id, connection);
    players_.erase(connection);
    std::erase(order_, connection);
  }
  Player* player(uint32_t connection) override {
    auto it = players_.find(connection);
    return it == players_.end() ? nullptr : &it->second;
  }
  std::vector<uint32_t> connections() const override { return order_; }
  void signIn(uint32_t connection, const std::string& id) override {
    Player* p = player(connection);
    if (!p) return;
    if (!p->id.empty()) dropKey(byId_, p->id, connection);
    p->id = id;
    if (!id.empty()) byId_[id].push_back(connection);
  }
  std::vector<uint32_t> connectionsOf(const std::string& id) const override {
    auto it = byId_.find(id);
    return it == byId_.end() ? std::vector<uint32_t>{} : it->second;
  }

  void addWaiting(uint32_t connection, uint32_t group) override {
    removeWaiting(connection);
    waiting_.emplace_back(connection, group);
  }
  void removeWaiting(uint32_t connection) override {
    std::erase_if(waiting_, [&](const auto& entry) { return entry.first == connection; });
  }
  std::vector<std::pair<uint32_t, uint32_t>> waiting() const override { return waiting_; }

  void pair(uint32_t a, uint32_t b) override {
    unpair(a);
    unpair(b);
    partners_[a] = b;
    partners_[b] = a;
  }
  std::optional<uint32_t> partner(uint32_t connection) const override {
    auto it = partners_.find(connection);
    if (it == partners_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<uint32_t> unpair(uint32_t connection) override {
    auto it = partners_.find(connection);
    if (it == partners_.end()) return std::nullopt;
    uint32_t other = it->second;
    partners_.erase(it);
    partners_.erase(other);
    return other;
  }

  void addInvitation(const Invitation& invitation) override {
    uint64_t key = nextInvitation_++;
    invitations_.emplace(key, invitation);
    byFrom_[invitation.from].push_back(key);
    byTo_[invitation.toId].push_back(key);
    if (!invitation.expired) due_.emplace(invitation.expiresAt, key);
  }
  std::vector<Invitation> invitations() const override {
    std::vector<Invitation> all;
    all.reserve(invitations_.size());
    for (const auto& [key, invitation] : invitations_) all.push_back(invitation);
    return all;
  }
  std::vector<Invitation> invitationsFrom(uint32_t connection) const override {
    std::vector<Invitation> found;
    auto it = byFrom_.find(connection);
    if (it != byFrom_.end())
      for (uint64_t key : it->second) found.push_back(invitations_.at(key));
    return found;
  }
  std::vector<Invitation> removeInvitations(const InvitationMatch& match) override {
    std::vector<uint64_t> keys;
    keys.reserve(invitations_.size());
    for (const auto& [key, invitation] : invitations_) keys.push_back(key);
    return removeAmong(keys, match);
  }
  std::vector<Invitation> removeInvitationsFrom(uint32_t connection, const InvitationMatch& match) override {
    auto it = byFrom_.find(connection);
    return it == byFrom_.end() ? std::vector<Invitation>{} : removeAmong(it->second, match);
  }
  std::vector<Invitation> removeInvitationsTo(const std::string& toId, const InvitationMatch& match) override {
    auto it = byTo_.find(toId);
    return it == byTo_.end() ? std::vector<Invitation>{} : removeAmong(it->second, match);
  }
  std::vector<Invitation> removeDueInvitations(double now) override {
    std::vector<Invitation> removed;
    while (!due_.empty() && due_.begin()->first <= now) {
      uint64_t key = due_.begin()->second;
      removed.push_back(invitations_.at(key));
      erase(key);
    }
    return removed;
  }

 private:
  template <class Index, class Key, class Value>
  static void dropKey(Index& index, const Key& key, Value value) {
    auto it = index.find(key);
    if (it == index.end()) return;
    std::erase(it->second, value);
    if (it->second.empty()) index.erase(it);
  }
  void erase(uint64_t key) {
    auto it = invitations_.find(key);
    if (it == invitations_.end()) return;
    const Invitation& invitation = it->second;
    dropKey(byFrom_, invitation.from, key);
    dropKey(byTo_, invitation.toId, key);
    due_.erase({invitation.expiresAt, key});
    invitations_.erase(it);
  }
  // `keys` by value: the index it comes from changes as invitations go.
  std::vector<Invitation> removeAmong(std::vector<uint64_t> keys, const InvitationMatch& match) {
    std::vector<Invitation> removed;
    for (uint64_t key : keys) {
      auto it = invitations_.find(key);
      if (it == invitations_.end() || !match(it->second)) continue;
      removed.push_back(it->second);
      erase(key);
    }
    return removed;
  }

  std::vector<uint32_t> order_;
  std::map<uint32_t, Player> players_;
  std::unordered_map<std::string, std::vector<uint32_t>, os::SeededHash> byId_;  // signed-in connections by id
  std::vector<std::pair<uint32_t, uint32_t>> waiting_;
  std::map<uint32_t, uint32_t> partners_;
  uint64_t nextInvitation_ = 0;
  std::map<uint64_t, Invitation> invitations_;  // by key, the order they were made
  std::unordered_map<uint32_t, std::vector<uint64_t>> byFrom_;
  std::unordered_map<std::string, std::vector<uint64_t>, os::SeededHash> byTo_;
  std::set<std::pair<double, uint64_t>> due_;  // the ones not yet expired, by expiry
};

uint32_t connectionOf(const ENetPeer* peer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(peer->data));
}

// The tail of a fault's log line that says how many like it were kept quiet.
std::string alsoQuiet(size_t quiet) {
  return quiet ? " (and " + std::to_string(quiet) + " more kept quiet)" : std::string();
}

std::string hostText(uint32_t host) {
  ENetAddress address{};
  address.host = host;
  char text[64] = "?";
  enet_address_get_host_ip(&address, text, sizeof text);
  return text;
}

std::string addressText(const ENetAddress& address) {
  return hostText(address.host) + ":" + std::to_string(address.port);
}

}  // namespace

std::unique_ptr<MatchServerState> makeMemoryMatchServerState() { return std::make_unique<MemoryMatchServerState>(); }

// ---- The relay

// A refused link is given this long to acknowledge its ERROR before ENet drops it.
constexpr uint32_t kRefusedLingerMs = 2000;
constexpr double kSweepInterval = 0.1;
// A gap between two watches of silent links longer than this is the relay's own absence.
constexpr uint32_t kSweepGapMs = 500;
constexpr const char* kNoHello = "no HELLO in time";
// What a link keeps doing (a refusal it keeps earning, pairing, leaving) is logged again after this long, with the
// count of those kept quiet.
constexpr double kRepeatLogInterval = 60;
// The key under which the addresses beyond a full table are counted together (no peer comes from 0.0.0.0).
constexpr uint32_t kOtherAddresses = 0;

// The bytes queued for a link (in the relay's table by ENet slot) shrink as ENet lets go of each packet.
void countPacketFreed(ENetPacket* packet) { *static_cast<size_t*>(packet->userData) -= packet->dataLength; }

struct MatchServer::Link {
  uint32_t connection = 0;
  ENetPeer* peer = nullptr;
  uint32_t address = 0;
  bool admitted = false;  // counted against the capacity
  double tokens = 0;      // the rate limit's bucket
  double tokensAt = 0;
  double lastHeard = 0;
  bool closing = false;  // refused: what it still sends is not read
  struct Repeat {
    double loggedAt = 0;
    size_t suppressed = 0;
  };
  std::map<std::string, Repeat, std::less<>> repeats;  // by kind: a refusal's reason, pairing, leaving
};

MatchServer::MatchServer(MatchServerOptions options, std::unique_ptr<MatchServerState> state)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : &systemClock_),
      state_(state ? std::move(state) : makeMemoryMatchServerState()) {}

MatchServer::~MatchServer() {
  stopThread();
  stop(0);
}

bool MatchServer::start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (host_) return true;
  if (!initializeEnet()) return fail("ENet could not be initialised");
  ENetAddress address{};
  if (enet_address_set_host(&address, options_.address.c_str()) != 0)
    return fail("unknown address " + options_.address);
  address.port = options_.port;
  options_.maxPeers = std::clamp<size_t>(options_.maxPeers, 1, kMaxMatchServerPeers);
  options_.maxPeersPerAddress = std::max<size_t>(options_.maxPeersPerAddress, 1);
  options_.logLinesPerAddress = std::max<size_t>(options_.logLinesPerAddress, 1);
  size_t spare = options_.spareSlots ? std::max(options_.spareSlots, kMatchServerSpareSlots)
                                     : kMatchServerSlots - options_.maxPeers;
  host_ = enet_host_create(&address, std::min(options_.maxPeers + spare, kMatchServerSlots), 1, 0, 0);
  if (!host_) return fail("cannot listen on " + options_.address + ":" + std::to_string(options_.port));
  host_->maximumPacketSize = options_.maximumPacketSize;
  host_->maximumWaitingData = options_.maximumWaitingData;
  if (options_.maximumQueuedBytes == 0)
    options_.maximumQueuedBytes = 4 * size_t{options_.maxMessagesPerSecond} * (3 + kMaxMatchDataBytes);
  queuedBytes_.assign(host_->peerCount, 0);
  ENetAddress bound{};
  port_ = enet_socket_get_address(host_->socket, &bound) == 0 ? bound.port : options_.port;
  log("match server: listening on %s:%u", options_.address.c_str(), static_cast<unsigned>(port_));
  return true;
}

void MatchServer::service(uint32_t timeoutMs) {
  if (!host_) return;
  ENetEvent event;
  int got = enet_host_service(host_, &event, timeoutMs);
  while (got > 0) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: onConnect(event.peer); break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (forwardData(event.peer, event.packet)) break;
        onReceive(event.peer, event.packet->data, event.packet->dataLength);
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT: onDisconnect(event.peer, "closed"); break;
      case ENET_EVENT_TYPE_NONE: break;
    }
    got = enet_host_check_events(host_, &event);
  }
  if (got < 0) log("match server: servicing the socket failed");
  double t = now();
  if (t >= nextSweepAt_) {
    nextSweepAt_ = t + kSweepInterval;
    sweep(t);
    endLogMinutes(t);
  }
  expireInvitations();
  releaseRefused();
  // What was queued here goes out at the start of the next service(), which sends before it waits: no flush of its
  // own, which would walk every link once more each time round.
}

void MatchServer::stop(double graceSeconds) {
  if (!host_) return;
  size_t open = 0;
  for (const auto& [connection, link] : links_) {
    enet_peer_disconnect_later(link->peer, 0);
    ++open;
  }
  // The goodbyes take real time, whatever clock the relay keeps.
  double deadline = systemClock_.now() + graceSeconds;
  ENetEvent event;
  while (open > 0 && systemClock_.now() < deadline) {
    int got = enet_host_service(host_, &event, 20);
    if (got < 0) break;
    if (got == 0) continue;
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) --open;
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  }
  endLogMinutes(0, true);
  log("match server: stopped, %zu link(s) said goodbye to", links_.size());
  abandon();
}

void MatchServer::abandon() {
  if (!host_) return;
  enet_host_destroy(host_);
  host_ = nullptr;
  for (const auto& [connection, link] : links_) state_->removeConnection(connection);
  links_.clear();
  linksPerAddress_.clear();
  refused_.clear();
  admitted_ = 0;
  addressLogs_.clear();
  addressLogOrder_.clear();
}

void MatchServer::runOnThread() {
  if (thread_.joinable()) return;
  stopRequested_ = false;
  thread_ = std::thread([this] {
    while (!stopRequested_) service(50);
    stop();
  });
}

void MatchServer::stopThread() {
  if (!thread_.joinable()) return;
  stopRequested_ = true;
  thread_.join();
}

MatchServer::Link* MatchServer::linkOf(uint32_t connection) {
  auto it = links_.find(connection);
  return it == links_.end() ? nullptr : it->second.get();
}

ENetPeer* MatchServer::peerOf(uint32_t connection) const {
  auto it = links_.find(connection);
  return it == links_.end() ? nullptr : it->second->peer;
}

void MatchServer::sweep(double t) {
  std::vector<std::pair<uint32_t, const char*>> due;
  // Busy links are not idle, however long they stay silent: waiting for an opponent, or inviting or invited by an
  // invitation still open (an expired one kept for a late answer is not).
  std::unordered_set<uint32_t> busy;
  std::unordered_set<std::string, os::SeededHash> invited;
  bool busyKnown = false;
  for (const auto& [connection, link] : links_) {
    if (link->closing) continue;
    MatchServerState::Player* player = state_->player(connection);
    if (!player) continue;
    if (player->id.empty()) {
      if (t - player->connectedAt > options_.helloTimeout) due.emplace_back(connection, kNoHello);
      continue;
    }
    if (t - link->lastHeard <= options_.idleTimeout || state_->partner(connection)) continue;
    if (!busyKnown) {
      for (const auto& [other, group] : state_->waiting()) busy.insert(other);
      for (const auto& invitation : state_->invitations()) {
        if (invitation.expired) continue;
        busy.insert(invitation.from);
        invited.insert(invitation.toId);
      }
      busyKnown = true;
    }
    if (!busy.count(connection) && !invited.count(player->id)) due.emplace_back(connection, kIdleLinkReason);
  }
  // A HELLO may be waiting unread when the relay has fallen behind (a burst, or a relay starved of CPU): a link is
  // told it said nothing in time only once the relay has read everything that has arrived.
  bool helloDue = std::any_of(due.begin(), due.end(), [](const auto& entry) { return entry.second == kNoHello; });
  uint32_t pending = ENET_SOCKET_WAIT_RECEIVE;
  bool behind = helloDue && enet_socket_wait(host_->socket, &pending, 0) == 0 && (pending & ENET_SOCKET_WAIT_RECEIVE);
  for (const auto& [connection, why] : due)
    if (!(behind && why == kNoHello)) refuse(connection, why);
  dropSilentLinks();
}

void MatchServer::dropSilentLinks() {
  // On ENet's clock, which stamps each datagram as it is read: whatever clock the relay keeps, silence is real time.
  const uint32_t bound = static_cast<uint32_t>(std::max(0.05, options_.peerTimeout) * 1000);
  const uint32_t at = enet_time_get();
  // Silence counts only while the relay listened: after a while away (a starved machine) every link has the whole
  // bound again from its return.
  if (at - lastWatchAt_ > kSweepGapMs) listeningSince_ = at;
  lastWatchAt_ = at;
  std::vector<ENetPeer*> silent;
  for (const auto& [connection, link] : links_) {
    if (link->closing || link->peer->state != ENET_PEER_STATE_CONNECTED) continue;
    uint32_t silence = at - link->peer->lastReceiveTime;  // wraps as ENet's clock does
    silence = std::min(silence, at - listeningSince_);
    if (silence < 0x80000000u && silence > bound) silent.push_back(link->peer);
  }
  if (silent.empty()) return;
  // Datagrams waiting unread (a relay behind on a starved machine) may be from these links: read them first.
  uint32_t pending = ENET_SOCKET_WAIT_RECEIVE;
  if (enet_socket_wait(host_->socket, &pending, 0) == 0 && (pending & ENET_SOCKET_WAIT_RECEIVE)) return;
  for (ENetPeer* peer : silent) {
    onDisconnect(peer, "went silent");
    enet_peer_reset(peer);
  }
}

std::string MatchServer::describe(uint32_t connection) {
  MatchServerState::Player* player = state_->player(connection);
  std::string text = "#" + std::to_string(connection);
  if (player && !player->id.empty()) text += " (" + player->id + ")";
  return text;
}

void MatchServer::onConnect(ENetPeer* peer) {
  double t = now();
  auto owned = std::make_unique<Link>();
  Link& link = *owned;
  link.connection = nextConnection_++;
  link.peer = peer;
  link.address = peer->address.host;
  link.tokens = options_.maxMessagesPerSecond * std::max(1.0, options_.peerTimeout);
  link.tokensAt = link.lastHeard = t;
  peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(link.connection));
  // Gone once nothing has come from it for `peerTimeout` (dropSilentLinks): ENet pings a quiet link every half
  // second, so only a link that has gone is that silent. ENet's own time-outs, which look at a silent link only at
  // its doubling resend times, stand behind that at twice and three times as long.
  uint32_t ms = static_cast<uint32_t>(std::max(0.05, options_.peerTimeout) * 1000);
  enet_peer_timeout(peer, 0, 2 * ms, 3 * ms);
  state_->addConnection(link.connection, t);
  links_.emplace(link.connection, std::move(owned));
  if (logsFrom(link.address, LogKind::Connection))
    log("match server: connection #%u from %s", link.connection, addressText(peer->address).c_str());
  // Beyond capacity the link still hears why, from one of the spare slots, and goes.
  if (admitted_ >= options_.maxPeers) return refuse(link.connection, "server full");
  size_t& fromAddress = linksPerAddress_[link.address];  // already counts one link when it refuses
  if (fromAddress >= options_.maxPeersPerAddress) return refuse(link.connection, "too many links from this address");
  link.admitted = true;
  ++admitted_;
  ++fromAddress;
}

void MatchServer::onDisconnect(ENetPeer* peer, const char* how) {
  uint32_t connection = connectionOf(peer);
  auto it = links_.find(connection);
  if (it == links_.end() || it->second->peer != peer) return;
  std::string who = describe(connection);
  double silent = now() - it->second->lastHeard;
  uint32_t address = it->second->address;
  endPair(connection, "its partner went away");
  dropInvitationsOf(connection);
  state_->removeConnection(connection);
  if (it->second->admitted) {
    --admitted_;
    auto count = linksPerAddress_.find(it->second->address);
    if (count != linksPerAddress_.end() && --count->second == 0) linksPerAddress_.erase(count);
  }
  links_.erase(it);
  peer->data = nullptr;
  // How long it had been silent tells a link ENet gave up on (about the peer time-out) from one that said goodbye.
  if (logsFrom(address, LogKind::Departure))
    log("match server: %s %s (last heard %.1f s before)", who.c_str(), how, silent);
}

bool MatchServer::takesMessage(Link& link, double t) {
  double rate = options_.maxMessagesPerSecond;
  double capacity = rate * std::max(1.0, options_.peerTimeout);
  link.tokens = std::min(capacity, link.tokens + (t - link.tokensAt) * rate);
  link.tokensAt = t;
  if (link.tokens < 1) return false;
  link.tokens -= 1;
  return true;
}

void MatchServer::onReceive(ENetPeer* peer, const uint8_t* bytes, size_t size) {
  uint32_t connection = connectionOf(peer);
  Link* found = linkOf(connection);
  if (!found || found->peer != peer || found->closing) return;
  Link& link = *found;
  double t = now();
  link.lastHeard = t;
  if (!takesMessage(link, t)) {
    refuse(connection, "too many messages");
    return;
  }
  std::string error;
  std::optional<MatchMessage> message = decodeMatchMessage(bytes, size, &error);
  if (!message) {
    refuse(connection, "malformed message: " + error);
    return;
  }
  handle(connection, *message);
}

bool MatchServer::forwardData(ENetPeer* peer, ENetPacket* packet) {
  const uint8_t* bytes = packet->data;
  size_t size = packet->dataLength;
  // The layout of DATA, which PEER_DATA shares: the type, the length (u16) and that many bytes, 1 to 1024.
  if (size < 4 || bytes[0] != static_cast<uint8_t>(MatchMessageType::Data)) return false;
  size_t length = bytes[1] | (size_t{bytes[2]} << 8);
  if (length > kMaxMatchDataBytes || size != 3 + length) return false;
  uint32_t connection = connectionOf(peer);
  Link* link = linkOf(connection);
  if (!link || link->peer != peer || link->closing) return false;
  std::optional<uint32_t> partner = state_->partner(connection);
  if (!partner) return false;
  double t = now();
  link->lastHeard = t;
  if (!takesMessage(*link, t)) {
    refuse(connection, "too many messages");
    enet_packet_destroy(packet);
    return true;
  }
  packet->data[0] = static_cast<uint8_t>(MatchMessageType::PeerData);
  sendPacket(*partner, packet);
  return true;
}

void MatchServer::refuse(uint32_t connection, const std::string& reason) {
  Link* link = linkOf(connection);
  if (!link || link->closing) return;
  if (logsFrom(link->address, LogKind::Refusal))
    log("match server: refused %s: %s", describe(connection).c_str(), reason.c_str());
  link->closing = true;
  MatchMessage error;
  error.type = MatchMessageType::Error;
  error.reason = reason.substr(0, 255);
  send(connection, error);
  endPair(connection, "its partner was cut off");
  dropInvitationsOf(connection);
  state_->removeWaiting(connection);
  // It has nothing more to say: it is let go once it has its ERROR (releaseRefused), and a peer that does not
  // acknowledge it is dropped soon, not after the usual time-out.
  enet_peer_timeout(link->peer, 0, kRefusedLingerMs, kRefusedLingerMs);
  refused_.push_back(connection);
}

void MatchServer::releaseRefused() {
  std::erase_if(refused_, [&](uint32_t connection) {
    Link* link = linkOf(connection);
    if (!link) return true;  // gone already
    ENetPeer* peer = link->peer;
    if (!enet_list_empty(&peer->outgoingCommands) || !enet_list_empty(&peer->sentReliableCommands)) return false;
    // Its ERROR has arrived: the slot is free at once, without waiting for a goodbye.
    onDisconnect(peer, "let go");
    enet_peer_disconnect_now(peer, 0);
    return true;
  });
}

void MatchServer::send(uint32_t connection, const MatchMessage& message) {
  if (!peerOf(connection)) return;
  std::vector<uint8_t> bytes = encodeMatchMessage(message);
  sendPacket(connection, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
}

void MatchServer::sendPacket(uint32_t connection, ENetPacket* packet) {
  if (!packet) return;
  Link* link = linkOf(connection);
  if (!link || enet_peer_send(link->peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return;
  }
  // ENet holds the packet until the link acknowledges it (or goes); it is counted until then.
  size_t& queued = queuedBytes_[static_cast<size_t>(link->peer - host_->peers)];
  packet->userData = &queued;
  packet->freeCallback = countPacketFreed;
  queued += packet->dataLength;
  if (queued > options_.maximumQueuedBytes) refuse(connection, "too slow");
}

bool MatchServer::logsRepeated(uint32_t connection, const char* kind, size_t& suppressed) {
  Link* link = linkOf(connection);
  if (!link) return false;
  double t = now();
  auto [it, added] = link->repeats.try_emplace(kind);
  Link::Repeat& repeat = it->second;
  if (!added && t - repeat.loggedAt < kRepeatLogInterval) {
    ++repeat.suppressed;
    return false;
  }
  suppressed = repeat.suppressed;
  repeat = {t, 0};
  return true;
}

bool MatchServer::logsFrom(uint32_t address, LogKind kind) {
  double t = now();
  endLogMinutes(t);
  auto it = addressLogs_.find(address);
  if (it == addressLogs_.end()) {
    // A full table: the addresses beyond it share one allowance.
    if (addressLogs_.size() >= kMatchServerLoggedAddresses) address = kOtherAddresses;
    bool added = false;
    std::tie(it, added) = addressLogs_.try_emplace(address);
    if (added) {
      it->second.since = t;
      addressLogOrder_.emplace_back(t, address);
    }
  }
  AddressLog& counted = it->second;
  uint32_t& lines = counted.lines[static_cast<size_t>(kind)];
  if (lines >= options_.logLinesPerAddress) {
    ++counted.heldBack;
    return false;
  }
  ++lines;
  return true;
}

bool MatchServer::logsAbout(uint32_t connection, LogKind kind) {
  Link* link = linkOf(connection);
  return !link || logsFrom(link->address, kind);
}

void MatchServer::endLogMinutes(double t, bool all) {
  while (!addressLogOrder_.empty() && (all || t - addressLogOrder_.front().first >= kRepeatLogInterval)) {
    uint32_t address = addressLogOrder_.front().second;
    addressLogOrder_.pop_front();
    auto it = addressLogs_.find(address);
    if (it == addressLogs_.end()) continue;
    if (size_t held = it->second.heldBack)
      log("match server: %zu line(s) from %s held back in the last minute", held,
          address == kOtherAddresses ? "other addresses" : hostText(address).c_str());
    addressLogs_.erase(it);
  }
}

void MatchServer::endPair(uint32_t connection, const char* why, bool repeatable) {
  std::optional<uint32_t> partner = state_->unpair(connection);
  if (!partner) return;
  size_t quiet = 0;
  if ((!repeatable || logsRepeated(connection, "left the pair", quiet)) && logsAbout(connection, LogKind::Pairing))
    log("match server: %s left the pair with %s: %s%s", describe(connection).c_str(), describe(*partner).c_str(), why,
        alsoQuiet(quiet).c_str());
  MatchMessage left;
  left.type = MatchMessageType::PeerLeft;
  send(*partner, left);
}

void MatchServer::dropInvitationsOf(uint32_t connection) {
  MatchServerState::Player* player = state_->player(connection);
  std::string id = player ? player->id : std::string();
  for (const auto& invitation : state_->removeInvitationsFrom(connection, [](const auto&) { return true; })) {
    // Withdrawn: the invited player's alert may go.
    if (id.empty()) continue;
    MatchMessage decline;
    decline.type = MatchMessageType::Decline;
    decline.id = id;
    for (uint32_t other : state_->connectionsOf(invitation.toId)) send(other, decline);
  }
}

void MatchServer::expireInvitations() {
  for (auto invitation : state_->removeDueInvitations(now())) {
    if (logsAbout(invitation.from, LogKind::Invitation))
      log("match server: invitation from %s to %s expired", describe(invitation.from).c_str(),
          invitation.toId.c_str());
    tellExpired(invitation.from, invitation.toId);
    // The invited player's question goes too, with the same notice.
    if (const MatchServerState::Player* from = state_->player(invitation.from); from && !from->id.empty())
      for (uint32_t other : state_->connectionsOf(invitation.toId)) tellExpired(other, from->id);
    // Kept, so that the invited player who answers late hears it too: until the inviter goes, invites that
    // player again or has more expired ones than it may have pending (the oldest go first).
    invitation.expired = true;
    state_->addInvitation(invitation);
    size_t kept = 0;
    for (const auto& inv : state_->invitationsFrom(invitation.from)) kept += inv.expired;
    size_t surplus = kept > options_.maxPendingInvitations ? kept - options_.maxPendingInvitations : 0;
    state_->removeInvitationsFrom(invitation.from, [&](const auto& inv) {
      if (surplus == 0 || !inv.expired) return false;
      --surplus;
      return true;
    });
  }
}

void MatchServer::tellExpired(uint32_t connection, const std::string& otherId) {
  MatchMessage notice;
  notice.type = MatchMessageType::Error;
  notice.reason = (kInvitationExpiredNotice + otherId).substr(0, 255);
  send(connection, notice);
  send(connection, matchMessage(MatchMessageType::Decline, otherId));
}

void MatchServer::handle(uint32_t connection, const MatchMessage& message) {
  MatchServerState::Player* me = state_->player(connection);
  if (!me) return;
  bool signedIn = !me->id.empty();
  if (message.type == MatchMessageType::Hello) {
    if (signedIn) return refuse(connection, "HELLO twice");
    for (uint32_t other : state_->connectionsOf(message.id)) {
      Link* link = linkOf(other);
      if (other != connection && link && !link->closing) return refuse(connection, "id in use");
    }
    state_->signIn(connection, message.id);
    me->name = message.name;
    me->photo = message.photo;
    if (logsAbout(connection, LogKind::SignIn)) log("match server: #%u signed in as %s", connection, me->id.c_str());
    send(connection, matchMessage(MatchMessageType::Welcome));
    return;
  }
  if (!signedIn) return refuse(connection, std::string(matchMessageTypeName(message.type)) + " before HELLO");

  auto matched = [&](uint32_t to, uint32_t about, uint32_t group) {
    MatchServerState::Player* other = state_->player(about);
    MatchMessage m;
    m.type = MatchMessageType::Matched;
    m.id = other->id;
    m.name = other->name;
    m.photo = other->photo;
    m.group = group;
    send(to, m);
  };
  auto pairUp = [&](uint32_t a, uint32_t b, uint32_t group) {
    endPair(a, "found another", true);
    endPair(b, "found another", true);
    state_->removeWaiting(a);
    state_->removeWaiting(b);
    state_->pair(a, b);
    // Logged for the link whose message made the pair (`b`).
    size_t quiet = 0;
    if (logsRepeated(b, "paired", quiet) && logsAbout(b, LogKind::Pairing))
      log("match server: paired %s and %s (group %u)%s", describe(a).c_str(), describe(b).c_str(), group,
          alsoQuiet(quiet).c_str());
    matched(a, b, group);
    matched(b, a, group);
  };
  auto decline = [&](uint32_t to, const std::string& id) {
    MatchMessage m;
    m.type = MatchMessageType::Decline;
    m.id = id;
    send(to, m);
  };

  switch (message.type) {
    case MatchMessageType::Find: {
      endPair(connection, "looks for another", true);
      for (const auto& [other, group] : state_->waiting()) {
        MatchServerState::Player* p = state_->player(other);
        if (other != connection && group == message.group && p && p->id != me->id) {
          pairUp(other, connection, group);
          return;
        }
      }
      state_->addWaiting(connection, message.group);
      return;
    }
    case MatchMessageType::Cancel:
      state_->removeWaiting(connection);
      dropInvitationsOf(connection);
      return;
    case MatchMessageType::Invite: {
      auto refuseInvite = [&](const char* why, bool unavailable = false) {
        size_t quiet = 0;
        if (logsRepeated(connection, why, quiet) && logsAbout(connection, LogKind::Invitation))
          log("match server: refused the invitation from %s to %s: %s%s", describe(connection).c_str(),
              message.id.c_str(), why, alsoQuiet(quiet).c_str());
        if (unavailable) {
          MatchMessage notice;
          notice.type = MatchMessageType::Error;
          notice.reason = (kPlayerUnavailableNotice + message.id).substr(0, 255);
          send(connection, notice);
        }
        decline(connection, message.id);
      };
      if (message.id == me->id) return refuseInvite("same player");
      std::vector<uint32_t> targets = state_->connectionsOf(message.id);
      if (targets.empty()) return refuseInvite("not connected", true);
      // A new invitation replaces the expired one to the same player.
      state_->removeInvitationsFrom(connection,
                                    [&](const auto& inv) { return inv.expired && inv.toId == message.id; });
      size_t pending = 0;
      for (const auto& inv : state_->invitationsFrom(connection)) pending += !inv.expired;
      if (pending >= options_.maxPendingInvitations) return refuseInvite("too many pending invitations");
      state_->addInvitation({connection, message.id, message.group, now() + options_.invitationLife});
      MatchMessage invited;
      invited.type = MatchMessageType::Invited;
      invited.id = me->id;
      invited.name = me->name;
      invited.group = message.group;
      for (uint32_t target : targets) send(target, invited);
      return;
    }
    case MatchMessageType::Accept: {
      std::string myId = me->id;
      // The first live invitation from that player, else the first expired one.
      auto take = [&](bool expired) {
        return state_->removeInvitationsTo(myId, [&, first = true](const auto& inv) mutable {
          MatchServerState::Player* from = state_->player(inv.from);
          if (!first || inv.expired != expired || !from || from->id != message.id) return false;
          first = false;
          return true;
        });
      };
      auto taken = take(false);
      if (!taken.empty()) return pairUp(taken.front().from, connection, taken.front().group);
      auto refuseAcceptance = [&](const char* why) {
        size_t quiet = 0;
        if (logsRepeated(connection, why, quiet) && logsAbout(connection, LogKind::Invitation))
          log("match server: refused %s's acceptance: %s %s%s", describe(connection).c_str(), why,
              message.id.c_str(), alsoQuiet(quiet).c_str());
      };
      if (!take(true).empty()) {
        refuseAcceptance("the invitation expired, from");
        return tellExpired(connection, message.id);
      }
      refuseAcceptance("no invitation from");
      return decline(connection, message.id);
    }
    case MatchMessageType::Decline: {
      std::string myId = me->id;
      for (const auto& inv : state_->removeInvitationsTo(myId, [&](const auto& i) {
             MatchServerState::Player* from = state_->player(i.from);
             return from && from->id == message.id;
           }))
        if (!inv.expired) decline(inv.from, myId);  // the inviter has already heard of an expired one
      return;
    }
    case MatchMessageType::Data: {
      std::optional<uint32_t> partner = state_->partner(connection);
      if (!partner) return;  // only within a pair
      MatchMessage data;
      data.type = MatchMessageType::PeerData;
      data.data = message.data;
      send(*partner, data);
      return;
    }
    case MatchMessageType::Leave:
      state_->removeWaiting(connection);
      dropInvitationsOf(connection);
      endPair(connection, "left", true);
      return;
    default:
      return refuse(connection, std::string("unexpected ") + matchMessageTypeName(message.type));
  }
}

}  // namespace os
