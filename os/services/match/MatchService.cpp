#include "os/services/match/MatchService.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "os/services/match/HostLookup.h"
#include "os/services/protocol/EnetSetup.h"

namespace os {

namespace {

// Network waits are real time, whatever clock the frame loop runs on.
// While a question about a match waits, a new link is tried at least this often.
constexpr double kAskRetryPause = 1;
// The link's own thread services it once the main thread has not for this long (a long frame), looking this often.
constexpr double kKeepAliveAfter = 0.2;
constexpr auto kKeepAliveLook = std::chrono::milliseconds(50);
// What that thread takes in for the main thread at most; past it the link waits (the relay cuts a reader so slow).
constexpr size_t kMaxHeardMeanwhile = 1024;

double steadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Who an address is: "A.B.C.D:PORT"; empty where it cannot be written.
std::string addressIdentity(const ENetAddress& address) {
  char ip[64] = {};
  if (enet_address_get_host_ip(&address, ip, sizeof ip) != 0) return {};
  return std::string(ip) + ":" + std::to_string(address.port);
}

}  // namespace

std::string relayIdentity(const std::string& hostPort) {
  std::string host;
  uint16_t port = 0;
  if (!parseHostPort(hostPort, "127.0.0.1", false, host, port)) return {};
  // What the link's lookups of the name found (EnetMatchService::connect), never a lookup here.
  const std::optional<uint32_t> found = HostLookup::lastFound(host);
  if (!found) return {};
  ENetAddress address{};
  address.host = *found;
  address.port = port;
  return addressIdentity(address);
}

bool relayNamed(const std::string& hostPort) {
  std::string host;
  uint16_t port = 0;
  return parseHostPort(hostPort, "127.0.0.1", false, host, port) && !numericHostAddress(host);
}

void whenRelayKnown(const std::string& hostPort, double withinSeconds, std::function<void(const std::string&)> done) {
  if (!done) return;
  std::string host;
  uint16_t port = 0;
  if (!parseHostPort(hostPort, "127.0.0.1", false, host, port)) {
    dispatchMain([done = std::move(done)] { done({}); });
    return;
  }
  HostLookup::whenDone(host, withinSeconds, [hostPort, done = std::move(done)](std::optional<uint32_t>) {
    done(relayIdentity(hostPort));
  });
}

std::optional<MatchRefusal> matchRefusalOf(std::string_view reason) {
  if (reason == kTooManyMatchesReason || reason == kTooManyNetworkMatchesReason) return MatchRefusal::TooManyMatches;
  if (reason == kNoRoomForMatchesReason) return MatchRefusal::NoRoom;
  return std::nullopt;
}

void MatchService::askMatch(uint64_t match, MatchStatusHandler done, double withinSeconds) {
  (void)withinSeconds;
  if (!done) return;
  dispatchMain([match, done = std::move(done)] {
    MatchStatus status;
    status.match = match;
    done(status);
  });
}

// ---- EnetMatchService

EnetMatchService::EnetMatchService(Options options) : options_(std::move(options)) {}

EnetMatchService::~EnetMatchService() {
  stopServicing();
  {
    std::lock_guard<std::recursive_mutex> lock(enetMutex_);
    keepAliveStop_ = true;
  }
  keepAliveWake_.notify_all();
  if (keepAlive_.joinable()) keepAlive_.join();
  if (peer_) enet_peer_disconnect_now(peer_, 0);
  dropHost();
}

void EnetMatchService::dropHost() {
  std::lock_guard<std::recursive_mutex> lock(enetMutex_);
  for (Heard& heard : heardMeanwhile_) {
    if (heard.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(heard.packet);
  }
  heardMeanwhile_.clear();
  heardMeanwhileAt_.reset();
  disconnectHeardMeanwhile_ = false;
  if (host_) {
    enet_host_flush(host_);
    enet_host_destroy(host_);
  }
  host_ = nullptr;
  peer_ = nullptr;
  lookup_.reset();
  linkState_ = LinkState::Closed;
}

void EnetMatchService::flush() {
  std::lock_guard<std::recursive_mutex> lock(enetMutex_);
  if (host_) enet_host_flush(host_);
}

void EnetMatchService::keepAliveLoop() {
  std::unique_lock<std::recursive_mutex> lock(enetMutex_);
  while (!keepAliveStop_) {
    keepAliveWake_.wait_for(lock, kKeepAliveLook, [this] { return keepAliveStop_; });
    if (keepAliveStop_ || !host_ || !peer_ || disconnectHeardMeanwhile_) continue;
    const double now = steadyNow();
    if (now - polledAt_.load() < kKeepAliveAfter) continue;
    // The main thread is held (a long frame): the link is serviced here, so that the relay hears it (its pings, its
    // acknowledgements) and it hears the relay; what it takes in waits for the main thread's next poll, in order.
    ENetEvent event;
    while (heardMeanwhile_.size() < kMaxHeardMeanwhile && enet_host_service(host_, &event, 0) > 0) {
      heardMeanwhile_.push_back({event.type, event.packet, elapsedClock().now()});
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        disconnectHeardMeanwhile_ = true;
        break;
      }
    }
    if (host_ && peer_ && !disconnectHeardMeanwhile_) {
      if (peer_->lastReceiveTime != seenReceiveTime_) {
        seenReceiveTime_ = peer_->lastReceiveTime;
        heardMeanwhileAt_ = elapsedClock().now();
      }
      enet_host_flush(host_);
    }
  }
}

void EnetMatchService::startServicing(double interval) {
  if (timer_) return;
  timer_ = RunLoop::main().addTimer(interval, [this] { poll(0); });
}

void EnetMatchService::stopServicing() {
  if (timer_) RunLoop::main().invalidate(timer_);
  timer_ = 0;
}

void EnetMatchService::signIn(const MatchIdentity& identity) {
  if (identity.id == identity_.id && identity.name == identity_.name && identity.photo == identity_.photo) return;
  close(0.2);  // also ends a search waiting for the next link
  identity_ = identity;
  retryPause_ = 0;
  nextAttemptAt_ = 0;
  if (!identity_.id.empty()) connect();
}

void EnetMatchService::connect() {
  if (identity_.id.empty() || linkState_ != LinkState::Closed) return;
  if (!initializeEnet()) {
    log("match service: ENet could not be initialised");
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(enetMutex_);
    if (!host_) {
      host_ = enet_host_create(nullptr, 1, 1, 0, 0);
      if (!host_) {
        log("match service: no network host could be made");
        return;
      }
      host_->maximumPacketSize = kMaxMatchMessageBytes;
    }
    polledAt_ = steadyNow();
    if (!keepAlive_.joinable()) keepAlive_ = std::thread([this] { keepAliveLoop(); });
  }
  // The name is looked up off the main thread (a numeric address at once); the link is opened once it is found,
  // within the time to reach the relay. A lookup still under way from an earlier try, or one that ended within that
  // time, is the one taken.
  lookup_ = HostLookup::begin(options_.host, options_.connectTimeout);
  linkState_ = LinkState::Connecting;
  linkRefused_ = cutForIdling_ = false;
  refusal_.reset();
  connectStartedAt_ = steadyNow();
  openLink();
}

void EnetMatchService::openLink() {
  if (!lookup_ || !lookup_->done()) return;
  const std::optional<uint32_t> found = lookup_->address();
  const bool unanswered = lookup_->unanswered();
  lookup_.reset();
  if (!found && unanswered) {
    // Nothing is known of the name: the next try looks it up again.
    log("match service: the lookup of the relay's name %s: the name server did not answer", options_.host.c_str());
    onLinkClosed("the relay's name server did not answer");
    return;
  }
  if (!found) {
    log("match service: the relay's name %s does not resolve", options_.host.c_str());
    onLinkClosed("the relay's name does not resolve");
    return;
  }
  ENetAddress address{};
  address.host = *found;
  address.port = options_.port;
  {
    std::lock_guard<std::recursive_mutex> lock(enetMutex_);
    peer_ = enet_host_connect(host_, &address, 1, 0);
    if (peer_) {
      uint32_t ms = static_cast<uint32_t>(std::max(0.05, options_.peerTimeout) * 1000);
      enet_peer_timeout(peer_, 0, ms, ms);
      seenReceiveTime_ = peer_->lastReceiveTime;
    }
  }
  if (!peer_) onLinkClosed("no link could be opened");
}

std::string EnetMatchService::relayReached() const {
  std::lock_guard<std::recursive_mutex> lock(enetMutex_);
  if (!peer_ || linkState_ == LinkState::Closed || linkState_ == LinkState::Connecting) return {};
  return addressIdentity(peer_->address);
}

double EnetMatchService::resendSeconds() const {
  std::lock_guard<std::recursive_mutex> lock(enetMutex_);
  if (!peer_ || linkState_ != LinkState::Welcomed) return 0;
  // ENet's own resend time for a reliable packet.
  return static_cast<double>(peer_->roundTripTime + 4 * peer_->roundTripTimeVariance) / 1000.0;
}

void EnetMatchService::poll(uint32_t timeoutMs) {
  polledAt_ = steadyNow();
  if (host_ && !peer_ && linkState_ == LinkState::Connecting) {
    openLink();
    if (linkState_ == LinkState::Connecting && !peer_ && steadyNow() - connectStartedAt_ > options_.connectTimeout) {
      // The lookup goes on by itself; the next try takes it where it ends.
      log("match service: the lookup of the relay's name %s gave no answer in time", options_.host.c_str());
      onLinkClosed("the relay cannot be reached");
      return;
    }
  }
  if (host_ && peer_) {
    // What the link's own thread took in while this thread was held comes first, then what is there now; all of it
    // taken out under the lock and handled without it, so that the link goes on being serviced meanwhile.
    std::vector<Heard> events;
    std::optional<double> heardMeanwhileAt;
    {
      std::lock_guard<std::recursive_mutex> lock(enetMutex_);
      events.assign(heardMeanwhile_.begin(), heardMeanwhile_.end());
      heardMeanwhile_.clear();
      heardMeanwhileAt = std::exchange(heardMeanwhileAt_, std::nullopt);
      if (!disconnectHeardMeanwhile_) {
        ENetEvent event;
        int got = serviceEnetWithin(host_, &event, events.empty() ? timeoutMs : 0);
        while (got > 0) {
          events.push_back({event.type, event.packet, elapsedClock().now()});
          if (event.type == ENET_EVENT_TYPE_DISCONNECT) break;
          got = enet_host_check_events(host_, &event);
        }
      }
      disconnectHeardMeanwhile_ = false;
    }
    if (heardMeanwhileAt) relayHeardAt_ = std::max(relayHeardAt_.value_or(*heardMeanwhileAt), *heardMeanwhileAt);
    for (size_t i = 0; i < events.size(); ++i) {
      if (!host_ || !peer_) {
        // The link went with an earlier event: what it brought after is dropped with it.
        for (size_t j = i; j < events.size(); ++j) {
          if (events[j].type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(events[j].packet);
        }
        return;
      }
      const Heard& event = events[i];
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        linkState_ = LinkState::Connected;
        sendMessage(matchHelloMessage(identity_.id, identity_.name, identity_.photo, options_.hostToken));
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        // Heard before what it says is taken: a change it brings is one the relay saw.
        relayHeardAt_ = std::max(relayHeardAt_.value_or(event.heardAt), event.heardAt);
        std::string error;
        std::optional<MatchMessage> message = decodeMatchMessage(event.packet->data, event.packet->dataLength, &error);
        enet_packet_destroy(event.packet);
        if (!message) {
          log("match service: a malformed message from the relay (%s); closing the link", error.c_str());
          for (size_t j = i + 1; j < events.size(); ++j) {
            if (events[j].type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(events[j].packet);
          }
          {
            std::lock_guard<std::recursive_mutex> lock(enetMutex_);
            enet_peer_reset(peer_);
          }
          onLinkClosed("malformed message");
          return;
        }
        onMessage(*message);
      } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        onLinkClosed(linkState_ == LinkState::Connecting ? "the relay cannot be reached" : "the link closed");
        return;
      }
    }
    if (!host_ || !peer_) return;
    bool connectTimedOut = false;
    {
      std::lock_guard<std::recursive_mutex> lock(enetMutex_);
      // An acknowledgement from the relay (of a record, of a ping while nothing else goes) is hearing it too.
      if (peer_->lastReceiveTime != seenReceiveTime_) {
        seenReceiveTime_ = peer_->lastReceiveTime;
        relayHeardAt_ = elapsedClock().now();
      }
      connectTimedOut = linkState_ == LinkState::Connecting && steadyNow() - connectStartedAt_ > options_.connectTimeout;
      if (connectTimedOut) {
        enet_peer_reset(peer_);
      } else {
        enet_host_flush(host_);
      }
    }
    if (connectTimedOut) {
      onLinkClosed("the relay cannot be reached");
      return;
    }
  }
  // While idle, try again after the pause; a search asks at once (find and friends call connect()).
  if (linkState_ == LinkState::Closed && !identity_.id.empty() && steadyNow() >= nextAttemptAt_) connect();
  expireAsks();
}

void EnetMatchService::onLinkClosed(const char* why) {
  bool wasWelcomed = linkState_ == LinkState::Welcomed;
  bool cutForIdling = cutForIdling_;
  const std::optional<MatchRefusal> refusal = refusal_;
  if (linkState_ != LinkState::Closed) log("match service: link to %s:%u closed: %s", options_.host.c_str(),
                                           static_cast<unsigned>(options_.port), why);
  // The next link gets a host (a local port) of its own: what the relay still sends on this one, such as its goodbye
  // once more, never reaches the next one while it connects.
  dropHost();
  linkRefused_ = cutForIdling_ = false;
  refusal_.reset();
  retryPause_ = retryPause_ <= 0 ? options_.firstRetryPause : std::min(retryPause_ * 2, options_.maxRetryPause);
  nextAttemptAt_ = steadyNow() + retryPause_;
  // A question waits for the next link, which it needs soon: the relay may hold the old one for this player a while.
  for (Ask& ask : asks_) ask.sent = false;
  if (!asks_.empty()) nextAttemptAt_ = steadyNow() + std::min(retryPause_, kAskRetryPause);
  if (inMatch_) {
    inMatch_ = false;
    if (delegate_) delegate_->matchServiceLinkLost();
  }
  if (search_ != Search::None && wasWelcomed && cutForIdling) {
    // The relay let the link go as idle while the player asked for a search (its request was lost on the way, or
    // held back): a new link at once carries it on.
    log("match service: the search goes on over a new link");
    searchSent_ = false;
    nextAttemptAt_ = steadyNow();
    return;
  }
  if (search_ != Search::None) {
    search_ = Search::None;
    if (!wasWelcomed && delegate_) delegate_->matchServiceUnreachable();
    if (delegate_ && refusal) {
      delegate_->matchServiceRefused(*refusal);
    } else if (delegate_) {
      delegate_->matchServiceFailed(why);
    }
  }
}

void EnetMatchService::sendMessage(const MatchMessage& message) {
  if (!peer_ || linkState_ == LinkState::Connecting || linkState_ == LinkState::Closed) return;
  std::vector<uint8_t> bytes = encodeMatchMessage(message);
  std::lock_guard<std::recursive_mutex> lock(enetMutex_);
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet && enet_peer_send(peer_, 0, packet) != 0) {
    enet_packet_destroy(packet);
    log("Error send data: %s", "the link refused the packet");
  }
}

void EnetMatchService::startPending() {
  if (search_ == Search::None || searchSent_ || linkState_ != LinkState::Welcomed || linkRefused_) return;
  searchSent_ = true;
  switch (search_) {
    case Search::Finding: sendMessage(matchGroupMessage(MatchMessageType::Find, searchGroup_)); break;
    case Search::Inviting:
      sendMessage(matchMessage(MatchMessageType::Invite, searchPlayer_, searchGroup_));
      break;
    case Search::Accepting: sendMessage(matchMessage(MatchMessageType::Accept, searchPlayer_)); break;
    case Search::None: break;
  }
}

void EnetMatchService::onMessage(const MatchMessage& m) {
  switch (m.type) {
    case MatchMessageType::Welcome:
      linkState_ = LinkState::Welcomed;
      retryPause_ = 0;
      startPending();
      sendAsks();
      break;
    case MatchMessageType::Matched:
      search_ = Search::None;
      inMatch_ = true;
      matchId_ = m.match;
      // The relay that made the match is the one this link reached, whatever name led to it.
      if (delegate_) {
        const MatchRelayHost host = (m.matchedFlags & kMatchedYouHost)        ? MatchRelayHost::Me
                                    : (m.matchedFlags & kMatchedPartnerHosts) ? MatchRelayHost::Partner
                                                                              : MatchRelayHost::Nobody;
        MatchPeer peer{m.id, m.name, m.photo, m.match, relayReached()};
        peer.relayStarts = (m.matchedFlags & kMatchedRelayStarts) != 0;
        peer.host = host;
        delegate_->matchServiceFound(peer, m.group);
      }
      break;
    case MatchMessageType::Start:
      if (inMatch_ && m.match == matchId_ && delegate_) delegate_->matchServiceStart(m.match, m.startMs);
      break;
    case MatchMessageType::MatchState: {
      MatchStatus status;
      status.match = m.match;
      status.relay = relayReached();
      switch (m.answer) {
        case MatchStateAnswer::Unknown: status.outcome = MatchStatus::Outcome::Unknown; break;
        case MatchStateAnswer::PartnerStayed: status.outcome = MatchStatus::Outcome::PartnerStayed; break;
        case MatchStateAnswer::PartnerWent: status.outcome = MatchStatus::Outcome::PartnerWent; break;
        case MatchStateAnswer::InPlay: status.outcome = MatchStatus::Outcome::InPlay; break;
        case MatchStateAnswer::Forgotten: status.outcome = MatchStatus::Outcome::Forgotten; break;
        case MatchStateAnswer::RelayEnded: status.outcome = MatchStatus::Outcome::RelayEnded; break;
      }
      status.endedMs = m.endedMs;
      status.mine = m.facts;
      status.partner = m.partnerFacts;
      status.starts = m.starts;
      answerAsks(m.match, status);
      break;
    }
    case MatchMessageType::PeerData:
      if (inMatch_ && delegate_) delegate_->matchServiceData(m.data.data(), m.data.size());
      break;
    case MatchMessageType::PeerLeft:
      if (!inMatch_) break;
      inMatch_ = false;
      if (delegate_) delegate_->matchServicePartnerLeft({m.hasFacts, m.hasFacts ? m.match : matchId_, m.facts});
      break;
    case MatchMessageType::Invited:
      if (delegate_) delegate_->matchServiceInvited({m.id, m.name, {}}, m.group);
      break;
    case MatchMessageType::Decline: {
      bool expired = !expiredNotice_.empty() && expiredNotice_ == m.id;
      bool unavailable = !unavailableNotice_.empty() && unavailableNotice_ == m.id;
      expiredNotice_.clear();
      unavailableNotice_.clear();
      if ((search_ == Search::Inviting || search_ == Search::Accepting) && searchPlayer_ == m.id) {
        bool declined = search_ == Search::Inviting;
        search_ = Search::None;
        if (!delegate_) break;
        if (expired) {
          delegate_->matchServiceInvitationExpired(m.id);
        } else if (declined && unavailable) {
          delegate_->matchServiceInvitationUnavailable(m.id);
        } else if (declined) {
          delegate_->matchServiceInvitationDeclined(m.id);
        } else {
          delegate_->matchServiceFailed("the invitation is gone");
        }
      } else if (delegate_) {
        if (expired) {
          delegate_->matchServiceReceivedInvitationExpired(m.id);
        } else {
          delegate_->matchServiceInvitationWithdrawn(m.id);
        }
      }
      break;
    }
    case MatchMessageType::Error: {
      std::string_view reason = m.reason;
      if (reason.starts_with(kPlayerUnavailableNotice)) {
        unavailableNotice_ = reason.substr(std::string_view(kPlayerUnavailableNotice).size());
        break;
      }
      if (reason.starts_with(kInvitationExpiredNotice)) {
        expiredNotice_ = reason.substr(std::string_view(kInvitationExpiredNotice).size());
        break;
      }
      log("match service: the relay refused us: %s", m.reason.c_str());
      linkRefused_ = true;
      refusal_ = matchRefusalOf(m.reason);
      if (m.reason == kIdleLinkReason) {
        cutForIdling_ = true;
        searchSent_ = false;  // a request that crossed the cut is lost
      }
      break;
    }
    default: log("match service: unexpected %s from the relay", matchMessageTypeName(m.type)); break;
  }
}

void EnetMatchService::askMatch(uint64_t match, MatchStatusHandler done, double withinSeconds) {
  if (!done) return;
  asks_.push_back({match, std::move(done), steadyNow() + std::max(0.0, withinSeconds), false});
  if (linkState_ == LinkState::Closed && !identity_.id.empty()) {
    nextAttemptAt_ = std::min(nextAttemptAt_, steadyNow() + kAskRetryPause);
    if (steadyNow() >= nextAttemptAt_) connect();
  }
  sendAsks();
}

void EnetMatchService::sendAsks() {
  if (linkState_ != LinkState::Welcomed || linkRefused_) return;
  bool sent = false;
  for (Ask& ask : asks_) {
    if (ask.sent) continue;
    ask.sent = sent = true;
    sendMessage(matchAskMessage(ask.match));
  }
  if (sent) flush();
}

void EnetMatchService::answerAsks(uint64_t match, const MatchStatus& status) {
  std::vector<Ask> answered;
  std::erase_if(asks_, [&](Ask& ask) {
    if (ask.match != match) return false;
    answered.push_back(std::move(ask));
    return true;
  });
  for (Ask& ask : answered) ask.done(status);
}

void EnetMatchService::expireAsks() {
  double t = steadyNow();
  std::vector<Ask> due;
  std::erase_if(asks_, [&](Ask& ask) {
    if (t < ask.deadline) return false;
    due.push_back(std::move(ask));
    return true;
  });
  for (Ask& ask : due) {
    MatchStatus status;
    status.match = ask.match;
    ask.done(status);
  }
}

void EnetMatchService::beginSearch(Search search, uint32_t group, const std::string& player) {
  if (identity_.id.empty()) {
    if (delegate_) delegate_->matchServiceFailed("no player is signed in");
    return;
  }
  if (inMatch_) leave();
  search_ = search;
  searchGroup_ = group;
  searchPlayer_ = player;
  searchSent_ = false;
  if (linkState_ == LinkState::Closed) connect();
  startPending();
}

void EnetMatchService::find(uint32_t group) { beginSearch(Search::Finding, group, {}); }

void EnetMatchService::invite(const std::string& playerId, uint32_t group) {
  beginSearch(Search::Inviting, group, playerId);
}

void EnetMatchService::accept(const std::string& inviterId) { beginSearch(Search::Accepting, 0, inviterId); }

void EnetMatchService::decline(const std::string& inviterId) {
  if (isLinked()) sendMessage(matchMessage(MatchMessageType::Decline, inviterId));
}

void EnetMatchService::cancel() {
  if (search_ == Search::None) return;
  if (searchSent_ && isLinked()) sendMessage(matchMessage(MatchMessageType::Cancel));
  search_ = Search::None;
  if (delegate_) delegate_->matchServiceCancelled();
}

bool EnetMatchService::send(const uint8_t* bytes, size_t size) {
  if (!inMatch_ || !isLinked() || !bytes || size == 0 || size > kMaxMatchDataBytes) return false;
  sendMessage(matchDataMessage(MatchMessageType::Data, std::vector<uint8_t>(bytes, bytes + size)));
  // Out at once, not at the next pass: the partner judges a record by when it came.
  flush();
  return true;
}

bool EnetMatchService::sendReady() {
  if (!inMatch_ || !isLinked() || matchId_ == 0) return false;
  sendMessage(matchReadyMessage(matchId_));
  flush();
  return true;
}

void EnetMatchService::leave() {
  if (!inMatch_) return;
  inMatch_ = false;
  sendMessage(matchMessage(MatchMessageType::Leave));
  flush();
}

void EnetMatchService::close(double graceSeconds) {
  if (host_ && peer_ && linkState_ != LinkState::Connecting) {
    // After what is queued: the last records reach the partner first.
    std::lock_guard<std::recursive_mutex> lock(enetMutex_);
    for (Heard& heard : heardMeanwhile_) {
      if (heard.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(heard.packet);
    }
    heardMeanwhile_.clear();
    enet_peer_disconnect_later(peer_, 0);
    double deadline = steadyNow() + graceSeconds;
    ENetEvent event;
    while (steadyNow() < deadline && !disconnectHeardMeanwhile_) {
      int got = serviceEnetWithin(host_, &event, 10);
      if (got < 0) break;
      if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) break;
    }
  }
  inMatch_ = false;
  search_ = Search::None;
  dropHost();
}

void EnetMatchService::abandon() {
  inMatch_ = false;
  search_ = Search::None;
  dropHost();
}

}  // namespace os
