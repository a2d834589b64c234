#include "os/services/MatchServer.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <tuple>
#include <unordered_set>

#include "os/foundation/Log.h"
#include "os/foundation/SeededHash.h"
#include "os/services/MatchServerInternal.h"
#include "os/services/MatchServerRecord.h"

namespace os {

using relay::alsoQuiet;
using relay::longestOf;
using relay::milliseconds;

bool initializeEnet() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = enet_initialize() == 0; });
  return ok;
}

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

// ---- The relay

// A refused link is given this long of the relay's listening to acknowledge its ERROR before it is let go.
constexpr double kRefusedLinger = 2;
// The least room a datagram takes in a socket's receive buffer (the kernel's own record of it alone is more).
constexpr uint32_t kLeastDatagramBytes = 256;
constexpr double kSweepInterval = 0.1;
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

MatchServer::MatchServer(MatchServerOptions options, std::unique_ptr<MatchServerState> state)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : &systemClock_),
      state_(state ? std::move(state) : makeMemoryMatchServerState()) {}

MatchServer::~MatchServer() {
  stopThread();
  stop(0);
}

bool MatchServer::start(std::string* error) { return startRelay(error, false); }

bool MatchServer::startOnThread(std::string* error) {
  if (!startRelay(error, true)) return false;
  runOnThread();
  return true;
}

bool MatchServer::startRelay(std::string* error, bool recordOnThread) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (host_) return true;
  if (!initializeEnet()) return fail("ENet could not be initialised");
  std::optional<KeptRecord> kept;
  if (!options_.recordFolder.empty() && !record_ && !recordOnThread) {
    std::string why;
    record_ = MatchServerRecord::open(options_.recordFolder, kept, why);
    if (!record_) return fail(why);
  }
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
  if (!host_) {
    record_.reset();
    return fail("cannot listen on " + options_.address + ":" + std::to_string(options_.port));
  }
  host_->maximumPacketSize = options_.maximumPacketSize;
  host_->maximumWaitingData = options_.maximumWaitingData;
  if (options_.maximumQueuedBytes == 0)
    options_.maximumQueuedBytes = 4 * size_t{options_.maxMessagesPerSecond} * (3 + kMaxMatchDataBytes);
  queuedBytes_.assign(host_->peerCount, 0);
  std::random_device random;
  matchSeed_ = (uint64_t{random()} << 32) ^ random() ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  matchCounter_ = 0;
  if (kept) restore(*kept);
  kept.reset();
  if (record_) recordTaken();
  recordOnThread_ = recordOnThread && !options_.recordFolder.empty();
  // What the socket can hold unread: the bytes read past which whatever waited at a moment has all been read.
  int receiveBuffer = 0;
  const bool known = enet_socket_get_option(host_->socket, ENET_SOCKOPT_RCVBUF, &receiveBuffer) == 0;
  receiveBufferBytes_ =
      known && receiveBuffer > 0 ? static_cast<uint32_t>(receiveBuffer) : uint32_t{ENET_HOST_RECEIVE_BUFFER_SIZE};
  ENetAddress bound{};
  port_ = enet_socket_get_address(host_->socket, &bound) == 0 ? bound.port : options_.port;
  log("match server: listening on %s:%u", options_.address.c_str(), static_cast<unsigned>(port_));
  return true;
}

void MatchServer::service(uint32_t timeoutMs) {
  if (!host_) return;
  ENetEvent event;
  int got = enet_host_service(host_, &event, timeoutMs);
  noteAbsence(now(), timeoutMs);  // before anything that came while it was away is read
  while (got > 0) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: onConnect(event.peer); break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (forwardData(event.peer, event.packet)) break;
        onReceive(event.peer, event.packet->data, event.packet->dataLength);
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT: onDisconnect(event.peer, "closed", MatchDepartureWay::Closed); break;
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
  if (!hostMatches_.empty()) markHostMatches(t);
  expireInvitations();
  releaseRefused();
  sliceRecordRewrite();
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
  // The matches still in play end with the relay: made, and never ended, in its record; those its host plays as his
  // going now.
  recordSlices_.reset();
  if (record_) {
    for (uint64_t match : hostMatches_)
      if (auto it = matches_.find(match); it != matches_.end()) markHost(match, it->second, now(), false);
    record_->rewrite(recordBytes());
  }
  abandon();
}

void MatchServer::abandon() {
  if (!host_) return;
  enet_host_destroy(host_);
  host_ = nullptr;
  for (const auto& [connection, link] : links_) state_->removeConnection(connection);
  links_.clear();
  matches_.clear();
  kept_.clear();
  toKeep_.clear();
  endedMatches_.clear();
  relayEnded_.clear();
  relayEndedOrder_.clear();
  recordSlices_.reset();
  hostMatches_.clear();
  hostGone_.clear();
  hostGoneOrder_.clear();
  loopAt_ = awayEndedAt_ = -1;
  record_.reset();
  matchesHad_ = 0;
  placesByAddress_.clear();
  placesByNetwork_.clear();
  requestBuckets_.clear();
  linksPerAddress_.clear();
  refused_.clear();
  admitted_ = 0;
  addressLogs_.clear();
  addressLogOrder_.clear();
}

void MatchServer::recordTaken() {
  // Written whole off the loop, the relay listening meanwhile, where a whole record is there for the appends to
  // follow; else (none, or one whose end was cut off) now, before any append.
  if (record_->whole())
    beginRecordRewrite();
  else
    record_->rewrite(recordBytes());
  log("match server: its record is %s: %zu ended match(es) kept, %zu ended with it, %llu made",
      record_->path().c_str(), matchCount(), relayEnded_.size(), static_cast<unsigned long long>(matchCounter_));
}

void MatchServer::takeRecordOnThread() {
  if (!recordOnThread_) return;
  recordOnThread_ = false;
  std::optional<KeptRecord> kept;
  std::string why;
  record_ = MatchServerRecord::open(options_.recordFolder, kept, why);
  if (!record_) {
    log("match server: it keeps no record (%s); its word of its matches will not outlive it", why.c_str());
    return;
  }
  if (kept) restore(*kept);
  kept.reset();
  recordTaken();
}

void MatchServer::runOnThread() {
  if (thread_.joinable()) return;
  stopRequested_ = false;
  thread_ = std::thread([this] {
    takeRecordOnThread();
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
  double silent = t - it->second->lastHeard;
  uint32_t address = it->second->address;
  // Unheard since the relay itself was away: nobody can tell its going from the relay's absence.
  if (way != MatchDepartureWay::Cut && way != MatchDepartureWay::Left && wentInAbsence(*it->second))
    endWithRelay(connection, how);
  if (way == MatchDepartureWay::Closed) {
    // ENet tells a goodbye and its own time-out alike (and has forgotten the link's stamps by now): a link silent
    // for the peer time-out went silent, any other said goodbye, which the relay has just heard.
    if (t - it->second->heardAt - it->second->awayDiscount > std::max(0.05, options_.peerTimeout))
      way = MatchDepartureWay::Silent;
    else
      it->second->heardAt = t;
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
    if (Link* link = linkOf(connection)) link->host = message.hostToken != 0 && message.hostToken == hostToken_;
    me->name = message.name;
    me->photo = message.photo;
    if (logsAbout(connection, LogKind::SignIn)) log("match server: #%u signed in as %s", connection, me->id.c_str());
    send(connection, matchMessage(MatchMessageType::Welcome));
    return;
  }
  if (!signedIn) return refuse(connection, std::string(matchMessageTypeName(message.type)) + " before HELLO");

  auto matched = [&](uint32_t to, uint32_t about, uint32_t group, uint64_t match) {
    MatchServerState::Player* other = state_->player(about);
    MatchMessage m;
    m.type = MatchMessageType::Matched;
    m.id = other->id;
    m.name = other->name;
    m.photo = other->photo;
    m.group = group;
    m.match = match;
    send(to, m);
  };
  auto pairUp = [&](uint32_t a, uint32_t b, uint32_t group) {
    endPair(a, "found another", MatchDepartureWay::Left, {}, true);
    endPair(b, "found another", MatchDepartureWay::Left, {}, true);
    state_->removeWaiting(a);
    state_->removeWaiting(b);
    state_->pair(a, b);
    uint64_t match = startMatch(a, b);
    // Logged for the link whose message made the pair (`b`).
    size_t quiet = 0;
    if (logsRepeated(b, "paired", quiet) && logsAbout(b, LogKind::Pairing))
      log("match server: paired %s and %s (group %u)%s", describe(a).c_str(), describe(b).c_str(), group,
          alsoQuiet(quiet).c_str());
    matched(a, b, group, match);
    matched(b, a, group, match);
  };
  auto decline = [&](uint32_t to, const std::string& id) {
    MatchMessage m;
    m.type = MatchMessageType::Decline;
    m.id = id;
    send(to, m);
  };

  switch (message.type) {
    case MatchMessageType::Find: {
      if (!takesMatchRequest(connection)) return;
      endPair(connection, "looks for another", MatchDepartureWay::Left, {}, true);
      for (const auto& [other, group] : state_->waiting()) {
        MatchServerState::Player* p = state_->player(other);
        if (other != connection && group == message.group && p && p->id != me->id) {
          if (!hasRoomForMatch(connection)) return;
          // A waiting player whose own address or network holds its share makes no match: it goes, and the search
          // goes on past it.
          if (!hasRoomForMatch(other)) continue;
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
      if (!takesMatchRequest(connection)) return;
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
      if (!taken.empty()) {
        // A request for a match, which there must be room for: refused, the invitation is gone, and its inviter
        // hears so.
        if (!takesMatchRequest(connection) || !hasRoomForMatch(connection)) return decline(taken.front().from, myId);
        // An inviter whose own address or network holds its share is refused in its turn: the acceptance finds no
        // invitation.
        if (!hasRoomForMatch(taken.front().from)) return decline(connection, message.id);
        return pairUp(taken.front().from, connection, taken.front().group);
      }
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
      if (!partner) return;  // only within a pair (forwardData passes on the rest)
      MatchMessage data;
      data.type = MatchMessageType::PeerData;
      data.data = message.data;
      send(*partner, data);
      return;
    }
    case MatchMessageType::Leave:
      state_->removeWaiting(connection);
      dropInvitationsOf(connection);
      endPair(connection, "left", MatchDepartureWay::Left, {}, true);
      return;
    case MatchMessageType::AskMatch: {
      int toldSide = -1;
      MatchMessage answer = matchState(connection, message.match, toldSide);
      return send(connection, answer, toldSide);
    }
    default:
      return refuse(connection, std::string("unexpected ") + matchMessageTypeName(message.type));
  }
}

}  // namespace os
