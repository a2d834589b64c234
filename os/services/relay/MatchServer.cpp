// The relay's life: its start (its socket, its record taken), its loop, its stop and its thread.

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "os/foundation/Log.h"
#include "os/services/relay/MatchServer.h"
#include "os/services/relay/MatchServerInternal.h"
#include "os/services/relay/MatchServerRecord.h"

namespace os {

using relay::kSweepInterval;

// How often the loop looks whether the record's lock is still its own.
constexpr double kLockCheckInterval = 1;

MatchServer::MatchServer(MatchServerOptions options, std::unique_ptr<MatchServerState> state)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : &bootClock_),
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
  int got = serviceEnetWithin(host_, &event, timeoutMs);
  // Before anything that came while it was away is read: its absence, and ENet's clock run ahead of its own.
  const double at = now();
  noteAbsence(at, timeoutMs);
  noteEnetClock(at);
  // ENet gives up one link a call: where its clock ran ahead, every link it gives up for that is read in this turn.
  size_t calls = enetStepped_ ? kMatchServerSlots : 0;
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
    if (got == 0 && calls > 0) {
      --calls;
      got = enet_host_service(host_, &event, 0);
    }
  }
  enetStepped_ = false;
  if (got < 0) log("match server: servicing the socket failed");
  double t = now();
  if (t >= nextSweepAt_) {
    nextSweepAt_ = t + kSweepInterval;
    sweep(t);
    endLogMinutes(t);
  }
  if (!hostMatches_.empty()) markHostMatches(t);
  // Whether the record's lock is still the relay's, looked at once a second rather than at each entry.
  if (record_ && t >= nextLockCheckAt_) {
    nextLockCheckAt_ = t + kLockCheckInterval;
    record_->checkLock();
  }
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
    int got = serviceEnetWithin(host_, &event, 20);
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
  loopAt_ = awayEndedAt_ = enetClockAt_ = -1;
  enetStepped_ = false;
  record_.reset();
  matchesHad_ = 0;
  inPlay_ = 0;
  placesByAddress_.clear();
  placesByNetwork_.clear();
  requestBuckets_.clear();
  linksPerAddress_.clear();
  refused_.clear();
  admitted_ = 0;
  addressLogs_.clear();
  addressLogOrder_.clear();
}

size_t MatchServer::endsRoom() const { return inPlay_ * MatchServerRecord::endRoom(); }

void MatchServer::recordTaken() {
  // Written whole now, before the relay serves a link: nothing is in play, and the file in place holds only what it
  // keeps (a torn entry, or an end cut off, gone) as soon as it listens.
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

}  // namespace os
