#include "os/services/MatchServer.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_set>
#include <mutex>

#include "os/foundation/Log.h"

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
    players_.erase(connection);
    std::erase(order_, connection);
  }
  Player* player(uint32_t connection) override {
    auto it = players_.find(connection);
    return it == players_.end() ? nullptr : &it->second;
  }
  std::vector<uint32_t> connections() const override { return order_; }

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

  void addInvitation(const Invitation& invitation) override { invitations_.push_back(invitation); }
  std::vector<Invitation> invitations() const override { return invitations_; }
  std::vector<Invitation> removeInvitations(const std::function<bool(const Invitation&)>& match) override {
    std::vector<Invitation> removed;
    std::erase_if(invitations_, [&](const Invitation& invitation) {
      if (!match(invitation)) return false;
      removed.push_back(invitation);
      return true;
    });
    return removed;
  }

 private:
  std::vector<uint32_t> order_;
  std::map<uint32_t, Player> players_;
  std::vector<std::pair<uint32_t, uint32_t>> waiting_;
  std::map<uint32_t, uint32_t> partners_;
  std::vector<Invitation> invitations_;
};

uint32_t connectionOf(const ENetPeer* peer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(peer->data));
}

std::string addressText(const ENetAddress& address) {
  char host[64] = "?";
  enet_address_get_host_ip(&address, host, sizeof host);
  return std::string(host) + ":" + std::to_string(address.port);
}

}  // namespace

std::unique_ptr<MatchServerState> makeMemoryMatchServerState() { return std::make_unique<MemoryMatchServerState>(); }

// ---- The relay

// A refused link is given this long to take its ERROR and say goodbye before ENet drops it.
constexpr uint32_t kRefusedLingerMs = 2000;
constexpr double kSweepInterval = 0.1;

struct MatchServer::Link {
  uint32_t connection = 0;
  ENetPeer* peer = nullptr;
  uint32_t address = 0;
  bool admitted = false;  // counted against the capacity
  double tokens = 0;      // the rate limit's bucket
  double tokensAt = 0;
  double lastHeard = 0;
  bool closing = false;  // refused: what it still sends is not read
};

MatchServer::MatchServer(MatchServerOptions options, std::unique_ptr<MatchServerState> state)
    : options_(std::move(options)), state_(state ? std::move(state) : makeMemoryMatchServerState()) {}

MatchServer::~MatchServer() {
  stopThread();
  stop(0);
}

double MatchServer::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
  host_ = enet_host_create(&address, options_.maxPeers + kMatchServerSpareSlots, 1, 0, 0);
  if (!host_) return fail("cannot listen on " + options_.address + ":" + std::to_string(options_.port));
  host_->maximumPacketSize = options_.maximumPacketSize;
  host_->maximumWaitingData = options_.maximumWaitingData;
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
  }
  expireInvitations();
  enet_host_flush(host_);
}

void MatchServer::stop(double graceSeconds) {
  if (!host_) return;
  size_t open = 0;
  for (const auto& [connection, link] : links_) {
    enet_peer_disconnect_later(link->peer, 0);
    ++open;
  }
  double deadline = now() + graceSeconds;
  ENetEvent event;
  while (open > 0 && now() < deadline) {
    int got = enet_host_service(host_, &event, 20);
    if (got < 0) break;
    if (got == 0) continue;
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) --open;
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  }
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
  admitted_ = 0;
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
  std::unordered_set<uint32_t> waiting;
  bool waitingKnown = false;
  for (const auto& [connection, link] : links_) {
    if (link->closing) continue;
    MatchServerState::Player* player = state_->player(connection);
    if (!player) continue;
    if (player->id.empty()) {
      if (t - player->connectedAt > options_.helloTimeout) due.emplace_back(connection, "no HELLO in time");
      continue;
    }
    if (t - link->lastHeard <= options_.idleTimeout || state_->partner(connection)) continue;
    if (!waitingKnown) {
      for (const auto& [other, group] : state_->waiting()) waiting.insert(other);
      waitingKnown = true;
    }
    if (!waiting.count(connection)) due.emplace_back(connection, "idle too long");
  }
  for (const auto& [connection, why] : due) refuse(connection, why);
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
  uint32_t ms = static_cast<uint32_t>(std::max(0.05, options_.peerTimeout) * 1000);
  enet_peer_timeout(peer, 0, ms, ms);
  state_->addConnection(link.connection, t);
  links_.emplace(link.connection, std::move(owned));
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
  log("match server: %s %s", who.c_str(), how);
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

void MatchServer::refuse(uint32_t connection, const std::string& reason) {
  Link* link = linkOf(connection);
  if (!link || link->closing) return;
  log("match server: refused %s: %s", describe(connection).c_str(), reason.c_str());
  MatchMessage error;
  error.type = MatchMessageType::Error;
  error.reason = reason.substr(0, 255);
  send(connection, error);
  link->closing = true;
  endPair(connection, "its partner was cut off");
  dropInvitationsOf(connection);
  state_->removeWaiting(connection);
  // It has nothing more to say: a peer that does not answer the goodbye is let go soon, not after the usual time-out.
  enet_peer_timeout(link->peer, 0, kRefusedLingerMs, kRefusedLingerMs);
  enet_peer_disconnect_later(link->peer, 0);
}

void MatchServer::send(uint32_t connection, const MatchMessage& message) {
  ENetPeer* peer = peerOf(connection);
  if (!peer) return;
  std::vector<uint8_t> bytes = encodeMatchMessage(message);
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet && enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
}

void MatchServer::endPair(uint32_t connection, const char* why) {
  std::optional<uint32_t> partner = state_->unpair(connection);
  if (!partner) return;
  log("match server: %s left the pair with %s: %s", describe(connection).c_str(), describe(*partner).c_str(), why);
  MatchMessage left;
  left.type = MatchMessageType::PeerLeft;
  send(*partner, left);
}

void MatchServer::dropInvitationsOf(uint32_t connection) {
  MatchServerState::Player* player = state_->player(connection);
  std::string id = player ? player->id : std::string();
  for (const auto& invitation :
       state_->removeInvitations([&](const auto& inv) { return inv.from == connection; })) {
    // Withdrawn: the invited player's alert may go.
    MatchMessage decline;
    decline.type = MatchMessageType::Decline;
    decline.id = id;
    if (!id.empty())
      for (uint32_t other : linksOf(invitation.toId)) send(other, decline);
  }
}

std::vector<uint32_t> MatchServer::linksOf(const std::string& id) {
  std::vector<uint32_t> links;
  for (uint32_t connection : state_->connections()) {
    MatchServerState::Player* p = state_->player(connection);
    if (p && p->id == id) links.push_back(connection);
  }
  return links;
}

void MatchServer::expireInvitations() {
  double t = now();
  for (auto invitation :
       state_->removeInvitations([&](const auto& inv) { return !inv.expired && inv.expiresAt <= t; })) {
    log("match server: invitation from %s to %s expired", describe(invitation.from).c_str(),
        invitation.toId.c_str());
    tellExpired(invitation.from, invitation.toId);
    // The invited player's question goes too, with the same notice.
    if (const MatchServerState::Player* from = state_->player(invitation.from); from && !from->id.empty())
      for (uint32_t other : linksOf(invitation.toId)) tellExpired(other, from->id);
    // Kept, so that the invited player who answers late hears it too: until the inviter goes, invites that
    // player again or has more expired ones than it may have pending (the oldest go first).
    invitation.expired = true;
    state_->addInvitation(invitation);
    size_t kept = 0;
    for (const auto& inv : state_->invitations()) kept += inv.expired && inv.from == invitation.from;
    size_t surplus = kept > options_.maxPendingInvitations ? kept - options_.maxPendingInvitations : 0;
    state_->removeInvitations([&](const auto& inv) {
      if (surplus == 0 || !inv.expired || inv.from != invitation.from) return false;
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
    for (uint32_t other : state_->connections()) {
      MatchServerState::Player* p = state_->player(other);
      Link* link = linkOf(other);
      if (other != connection && p && p->id == message.id && link && !link->closing)
        return refuse(connection, "id in use");
    }
    me->id = message.id;
    me->name = message.name;
    me->photo = message.photo;
    log("match server: #%u signed in as %s", connection, me->id.c_str());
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
    endPair(a, "found another");
    endPair(b, "found another");
    state_->removeWaiting(a);
    state_->removeWaiting(b);
    state_->pair(a, b);
    log("match server: paired %s and %s (group %u)", describe(a).c_str(), describe(b).c_str(), group);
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
      endPair(connection, "looks for another");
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
      auto refuseInvite = [&](const char* why) {
        log("match server: refused the invitation from %s to %s: %s", describe(connection).c_str(),
            message.id.c_str(), why);
        decline(connection, message.id);
      };
      if (message.id == me->id) return refuseInvite("same player");
      std::vector<uint32_t> targets = linksOf(message.id);
      if (targets.empty()) return refuseInvite("not connected");
      // A new invitation replaces the expired one to the same player.
      state_->removeInvitations([&](const auto& inv) {
        return inv.expired && inv.from == connection && inv.toId == message.id;
      });
      size_t pending = 0;
      for (const auto& inv : state_->invitations()) pending += inv.from == connection && !inv.expired;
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
        return state_->removeInvitations([&, first = true](const auto& inv) mutable {
          MatchServerState::Player* from = state_->player(inv.from);
          if (!first || inv.expired != expired || inv.toId != myId || !from || from->id != message.id) return false;
          first = false;
          return true;
        });
      };
      auto taken = take(false);
      if (!taken.empty()) return pairUp(taken.front().from, connection, taken.front().group);
      if (!take(true).empty()) {
        log("match server: refused %s's acceptance: the invitation from %s expired", describe(connection).c_str(),
            message.id.c_str());
        return tellExpired(connection, message.id);
      }
      log("match server: refused %s's acceptance: no invitation from %s", describe(connection).c_str(),
          message.id.c_str());
      return decline(connection, message.id);
    }
    case MatchMessageType::Decline: {
      std::string myId = me->id;
      for (const auto& inv : state_->removeInvitations([&](const auto& i) {
             MatchServerState::Player* from = state_->player(i.from);
             return i.toId == myId && from && from->id == message.id;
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
      endPair(connection, "left");
      return;
    default:
      return refuse(connection, std::string("unexpected ") + matchMessageTypeName(message.type));
  }
}

}  // namespace os
