// The relay's links: taken in, heard, sent to, refused and let go (silent, idle, or gone), and the log lines about
// them, held back per address and minute.

#include <enet/enet.h>

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "os/foundation/Log.h"
#include "os/foundation/SeededHash.h"
#include "os/services/relay/MatchServer.h"
#include "os/services/relay/MatchServerInternal.h"

namespace os {

using relay::kSweepInterval;
using relay::longestOf;
using relay::milliseconds;

namespace {

uint32_t connectionOf(const ENetPeer* peer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(peer->data));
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

// A refused link is given this long of the relay's listening to acknowledge its ERROR before it is let go.
constexpr double kRefusedLinger = 2;
// The least room a datagram takes in a socket's receive buffer (the kernel's own record of it alone is more).
constexpr uint32_t kLeastDatagramBytes = 256;
// A gap between two watches of silent links longer than this is the relay's own absence: all of it beyond the
// sweep's own interval is not counted as any link's silence.
constexpr double kSweepGap = 0.5;
// What one link may send its partner: at most this share of the partner's queue at once ...
constexpr size_t kDataBurstShare = 2;
// ... refilled at this share of it a second.
constexpr size_t kDataRefillShare = 4;
constexpr const char* kOverAllowance = "over its allowance";
constexpr const char* kNoHello = "no HELLO in time";
// What a link keeps doing (a refusal it keeps earning, pairing, leaving) is logged again after this long, with the
// count of those kept quiet.
constexpr double kRepeatLogInterval = 60;
// The key under which the addresses beyond a full table are counted together (no peer comes from 0.0.0.0).
constexpr uint32_t kOtherAddresses = 0;

// The bytes queued for a link (in the relay's table by ENet slot) shrink as ENet lets go of each packet.
void countPacketFreed(ENetPacket* packet) { *static_cast<size_t*>(packet->userData) -= packet->dataLength; }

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
  for (const auto& [connection, why] : due) {
    // Under a flood, where datagrams never stop waiting, not for long: as for a refused link's acknowledgement.
    Link* link = linkOf(connection);
    if (behind && why == kNoHello && link && !readPastWaiting(link->helloDueMark)) continue;
    refuse(connection, why);
  }
  dropSilentLinks(t);
  forgetMatches(t);
  forgetRequestBuckets(t);
}

void MatchServer::noteHeard(Link& link, double t) {
  uint32_t stamp = link.peer->lastReceiveTime;
  if (stamp == link.heardStamp) return;
  link.heardStamp = stamp;
  // ENet stamps each datagram as it reads it, on its own clock: its age, on the relay's.
  uint32_t age = enet_time_get() - stamp;
  double at = t - (age < 0x80000000u ? age / 1000.0 : 0.0);
  if (at > link.heardAt) {
    link.heardAt = at;
    link.awayDiscount = 0;
  }
}

void MatchServer::dropSilentLinks(double t) {
  const double bound = std::max(0.05, options_.peerTimeout);
  // Silence counts only while the relay listened: of a gap between two watches longer than kSweepGap, all beyond
  // the sweep's interval was the relay away (a starved machine), and is taken off every link's silence since then.
  // So does a refused link's wait for the acknowledgement of its ERROR.
  double gap = t - lastWatchAt_;
  double away = gap > kSweepGap ? gap - kSweepInterval : 0;
  lastWatchAt_ = t;
  std::vector<ENetPeer*> silent;
  std::vector<std::pair<ENetPeer*, double>> unacknowledged;  // with its wait of the relay's listening
  for (const auto& [connection, link] : links_) {
    if (link->peer->state != ENET_PEER_STATE_CONNECTED) continue;
    if (link->closing) {
      double waited = t - link->refusedAt;
      link->refusedAway += std::min(away, waited);
      const double listened = waited - link->refusedAway;
      if (listened > kRefusedLinger) unacknowledged.emplace_back(link->peer, listened);
      continue;
    }
    noteHeard(*link, t);
    double silence = t - link->heardAt;
    link->awayDiscount += std::min(away, silence);
    if (silence - link->awayDiscount > bound) silent.push_back(link->peer);
  }
  if (silent.empty() && unacknowledged.empty()) return;
  // Datagrams waiting unread (a relay behind on a starved machine) may be from these links: read them first.
  uint32_t pending = ENET_SOCKET_WAIT_RECEIVE;
  const bool behind = enet_socket_wait(host_->socket, &pending, 0) == 0 && (pending & ENET_SOCKET_WAIT_RECEIVE);
  if (!behind) {
    for (ENetPeer* peer : silent) {
      onDisconnect(peer, "went silent", MatchDepartureWay::Silent);
      enet_peer_reset(peer);
    }
  }
  // A refused link's wait ends under a flood too, where datagrams never stop waiting: once the relay has read as many
  // bytes as its socket holds since the wait ended (everything that waited then, its acknowledgement among them had it
  // come), or after a second wait of its listening, whichever comes first.
  for (auto [peer, waited] : unacknowledged) {
    Link* link = linkOf(connectionOf(peer));
    if (behind && link && waited <= 2 * kRefusedLinger && !readPastWaiting(link->lingerEndMark)) continue;
    onDisconnect(peer, "let go without acknowledging its refusal", MatchDepartureWay::Cut);
    enet_peer_disconnect_now(peer, 0);
  }
}

bool MatchServer::readPastWaiting(std::optional<ReadMark>& mark) const {
  if (!mark) mark = ReadMark{host_->totalReceivedData, host_->totalReceivedPackets};
  // Each datagram takes more than kLeastDatagramBytes of the socket's room, whatever it carries.
  return host_->totalReceivedData - mark->bytes >= receiveBufferBytes_ ||
         host_->totalReceivedPackets - mark->datagrams >= receiveBufferBytes_ / kLeastDatagramBytes;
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
  link.tokensAt = link.lastHeard = link.heardAt = link.dataTokensAt = t;
  link.heardStamp = peer->lastReceiveTime;
  link.dataTokens = static_cast<double>(options_.maximumQueuedBytes / kDataBurstShare);
  peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(link.connection));
  // Gone once nothing has come from it for `peerTimeout` (dropSilentLinks): ENet pings a quiet link every half
  // second, so only a link that has gone is that silent. ENet's own time-outs, which look at a silent link only at
  // its doubling resend times, stand behind that (by default at twice and three times as long).
  double backstop = options_.backstopTimeout > 0 ? options_.backstopTimeout : 2 * std::max(0.05, options_.peerTimeout);
  uint32_t ms = milliseconds(backstop);
  enet_peer_timeout(peer, 0, ms, ms + ms / 2);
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

void MatchServer::onDisconnect(ENetPeer* peer, const char* how, MatchDepartureWay way) {
  uint32_t connection = connectionOf(peer);
  auto it = links_.find(connection);
  if (it == links_.end() || it->second->peer != peer) return;
  std::string who = describe(connection);
  double t = now();
  Link& link = *it->second;
  // How long before the relay last heard it (any datagram, the pings of a link that says nothing among them), and how
  // much of that the relay itself was away.
  const double silent = t - link.heardAt;
  const double away = std::min(link.awayDiscount, silent);
  uint32_t address = link.address;
  const bool heardWithin = silent - away <= std::max(0.05, options_.peerTimeout);
  // ENet tells its own time-out as a goodbye. Of a link the relay heard within its time-out, in a turn where ENet's
  // clock (the date) ran ahead of the relay's, that is the clock's doing: nobody's going.
  const bool byEnetClock = way == MatchDepartureWay::Closed && enetStepped_ && heardWithin;
  // Unheard since the relay itself was away: nobody can tell its going from the relay's absence.
  if (way != MatchDepartureWay::Cut && way != MatchDepartureWay::Left && (wentInAbsence(link) || byEnetClock))
    endInAbsence(connection, byEnetClock ? "ENet gave its link up by the date, set forward" : how);
  if (way == MatchDepartureWay::Closed) {
    // ENet tells a goodbye and its own time-out alike (and has forgotten the link's stamps by now): a link silent
    // for the peer time-out went silent, any other said goodbye, which the relay has just heard.
    if (!heardWithin)
      way = MatchDepartureWay::Silent;
    else
      link.heardAt = t;
  }
  endPair(connection, "its partner went away", way);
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
  if (logsFrom(address, LogKind::Departure)) {
    if (away >= kSweepInterval)
      log("match server: %s %s (last heard %.1f s before, %.1f s of it the relay away)", who.c_str(), how, silent, away);
    else
      log("match server: %s %s (last heard %.1f s before)", who.c_str(), how, silent);
  }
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
  link.lastHeard = link.heardAt = t;
  link.heardStamp = peer->lastReceiveTime;
  link.awayDiscount = 0;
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
  link->lastHeard = link->heardAt = t;
  link->heardStamp = peer->lastReceiveTime;
  link->awayDiscount = 0;
  const char* over = !takesMessage(*link, t)         ? "too many messages"
                     : !takesData(*link, size, t) ? kOverAllowance
                                                  : nullptr;
  if (over) {
    refuse(connection, over);
    enet_packet_destroy(packet);
    return true;
  }
  int side = 0;
  if (MatchRecord* record = matchOf(connection, &side)) ++record->sides[side].facts.taken;
  packet->data[0] = static_cast<uint8_t>(MatchMessageType::PeerData);
  sendPacket(*partner, packet);
  return true;
}

bool MatchServer::takesData(Link& link, size_t bytes, double t) {
  double capacity = static_cast<double>(options_.maximumQueuedBytes / kDataBurstShare);
  double rate = static_cast<double>(options_.maximumQueuedBytes / kDataRefillShare);
  link.dataTokens = std::min(capacity, link.dataTokens + (t - link.dataTokensAt) * rate);
  link.dataTokensAt = t;
  if (link.dataTokens < static_cast<double>(bytes)) return false;
  link.dataTokens -= static_cast<double>(bytes);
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
  endPair(connection, "its partner was cut off", MatchDepartureWay::Cut, error.reason);
  dropInvitationsOf(connection);
  state_->removeWaiting(connection);
  // It has nothing more to say: it is let go once it has its ERROR (releaseRefused), and a peer that does not
  // acknowledge it is let go soon (dropSilentLinks), not after the usual time-out. That wait is the relay's, on its
  // clock while it listens: ENet's own time-out (of every datagram it has in flight to the link, and checked before
  // it reads what has come) would let go a link whose acknowledgement waits unread on a relay that fell behind, or
  // before its ERROR had gone out at all, and the game would never hear why.
  link->refusedAt = now();
  refused_.push_back(connection);
}

void MatchServer::releaseRefused() {
  std::erase_if(refused_, [&](uint32_t connection) {
    Link* link = linkOf(connection);
    if (!link) return true;  // gone already
    ENetPeer* peer = link->peer;
    if (!enet_list_empty(&peer->outgoingCommands) || !enet_list_empty(&peer->sentReliableCommands)) return false;
    // Its ERROR has arrived: the slot is free at once, without waiting for a goodbye.
    onDisconnect(peer, "let go", MatchDepartureWay::Cut);
    enet_peer_disconnect_now(peer, 0);
    return true;
  });
}

void MatchServer::send(uint32_t connection, const MatchMessage& message, int toldSide) {
  if (!peerOf(connection)) return;
  std::vector<uint8_t> bytes = encodeMatchMessage(message);
  sendPacket(connection, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE), message.match,
             toldSide);
}

void MatchServer::sendPacket(uint32_t connection, ENetPacket* packet, uint64_t toldMatch, int toldSide) {
  if (!packet) return;
  Link* link = linkOf(connection);
  if (!link || enet_peer_send(link->peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return;
  }
  // ENet holds the packet until the link acknowledges it (or goes); it is counted until then.
  size_t& queued = queuedBytes_[static_cast<size_t>(link->peer - host_->peers)];
  int side = 0;
  MatchRecord* record = packet->dataLength > 0 && packet->data[0] == static_cast<uint8_t>(MatchMessageType::PeerData)
                            ? matchOf(connection, &side)
                            : nullptr;
  if (record) {
    // The partner's record, handed to this side: counted when its link acknowledges it.
    packet->userData = new PacketTag{this, &queued, link->match, side, ++record->sides[side].facts.handed};
    ++record->handedOut;
    packet->freeCallback = packetFreed;
  } else if (toldSide >= 0) {
    // An ended match's facts, told to this side: had when its link acknowledges them.
    packet->userData = new PacketTag{this, &queued, toldMatch, toldSide, 0};
    packet->freeCallback = packetFreed;
  } else {
    packet->userData = &queued;
    packet->freeCallback = countPacketFreed;
  }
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

size_t MatchServer::longestBucket() const {
  return std::max({longestOf(linksPerAddress_), longestOf(addressLogs_), longestOf(placesByAddress_),
                   longestOf(placesByNetwork_), state_->longestBucket()});
}

}  // namespace os
