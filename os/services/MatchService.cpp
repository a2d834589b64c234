#include "os/services/MatchService.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "os/foundation/Clock.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/RunLoop.h"
#include "os/services/HostLookup.h"
#include "os/services/MatchServer.h"

namespace os {

namespace {

// Network waits are real time, whatever clock the frame loop runs on.
// While a question about a match waits, a new link is tried at least this often.
constexpr double kAskRetryPause = 1;

// Seconds on the monotonic clock, used for every deadline and retry time here; elapsedClock() is
// used only for the moments the relay was heard.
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

// A relay's "address:port" identity, built only from the address an earlier lookup of its name
// found. It is empty when hostPort does not parse or when the name has not been looked up yet.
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

// True only when hostPort parses and its host part is a name rather than a numeric address, so it
// needs a lookup before relayIdentity can answer.
bool relayNamed(const std::string& hostPort) {
  std::string host;
  uint16_t port = 0;
  return parseHostPort(hostPort, "127.0.0.1", false, host, port) && !numericHostAddress(host);
}

// Calls done on the main queue in both cases: with an empty identity right away when hostPort does
// not parse, otherwise once HostLookup finishes or withinSeconds passes. The address passed to the
// callback is ignored, and relayIdentity reads what the lookup stored.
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

// Only the three reasons here become a typed refusal; any other reason gives nullopt, and
// onLinkClosed then reports the failure as text.
std::optional<MatchRefusal> matchRefusalOf(std::string_view reason) {
  if (reason == kTooManyMatchesReason || reason == kTooManyNetworkMatchesReason) return MatchRefusal::TooManyMatches;
  if (reason == kNoRoomForMatchesReason) return MatchRefusal::NoRoom;
  return std::nullopt;
}

// The default answer carries only the match id, so its outcome is the MatchStatus default. It goes
// through dispatchMain so that done never runs inside the caller's own call, and withinSeconds
// plays no part.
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

// The timer is stopped first so that poll() cannot run on an object being torn down. The peer is
// then dropped at once, with none of close()'s grace period, and the host is destroyed.
EnetMatchService::~EnetMatchService() {
  stopServicing();
  if (peer_) enet_peer_disconnect_now(peer_, 0);
  dropHost();
}

// Flushes whatever is queued before destroying the host, which also takes the peer with it. It
// does not touch the retry schedule, the asks or the search; onLinkClosed handles those.
void EnetMatchService::dropHost() {
  if (host_) {
    enet_host_flush(host_);
    enet_host_destroy(host_);
  }
  host_ = nullptr;
  peer_ = nullptr;
  lookup_.reset();
  linkState_ = LinkState::Closed;
}

// Has no effect while a timer already runs; each tick polls without waiting, so the main loop is
// never blocked.
void EnetMatchService::startServicing(double interval) {
  if (timer_) return;
  timer_ = RunLoop::main().addTimer(interval, [this] { poll(0); });
}

void EnetMatchService::stopServicing() {
  if (timer_) RunLoop::main().invalidate(timer_);
  timer_ = 0;
}

// Signing in with the same id, name and photo does nothing. A different identity closes the old
// link with a 0.2 s grace and clears the backoff so the new one links at once; an empty id leaves
// the service closed.
void EnetMatchService::signIn(const MatchIdentity& identity) {
  if (identity.id == identity_.id && identity.name == identity_.name && identity.photo == identity_.photo) return;
  close(0.2);  // also ends a search waiting for the next link
  identity_ = identity;
  retryPause_ = 0;
  nextAttemptAt_ = 0;
  if (!identity_.id.empty()) connect();
}

// Does nothing unless a player is signed in and no link is open or opening. The host is made once
// and kept across tries: one peer, one channel, no bandwidth limits, and received packets are
// capped at the protocol's largest message.
void EnetMatchService::connect() {
  if (identity_.id.empty() || linkState_ != LinkState::Closed) return;
  if (!initializeEnet()) {
    log("match service: ENet could not be initialised");
    return;
  }
  if (!host_) {
    host_ = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!host_) {
      log("match service: no network host could be made");
      return;
    }
    host_->maximumPacketSize = kMaxMatchMessageBytes;
  }
  // The name is looked up off the main thread (a numeric address at once); the link is opened once it is found,
  // within the time to reach the relay. A lookup still under way from an earlier try, or one that ended within that
  // time, is the one taken.
  lookup_ = HostLookup::begin(options_.host, options_.connectTimeout);
  // The state is set before openLink() so that a numeric address, which resolves at once, finds
  // the link already in Connecting. connectStartedAt_ times both the lookup and the ENet handshake
  // against connectTimeout.
  linkState_ = LinkState::Connecting;
  linkRefused_ = cutForIdling_ = false;
  refusal_.reset();
  connectStartedAt_ = steadyNow();
  openLink();
}

// Waits for the lookup to finish; until then poll() calls this again on each pass. The lookup then
// ends in one of three ways: no answer from the name server, a name that does not resolve, or an
// address to connect to.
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
  // Only asks ENet to connect. The link counts as connected when poll() sees the CONNECT event,
  // and as usable once the relay's WELCOME arrives.
  peer_ = enet_host_connect(host_, &address, 1, 0);
  if (!peer_) {
    onLinkClosed("no link could be opened");
    return;
  }
  // The timeout is floored at 50 ms and used as both ENet's minimum and maximum, while the first 0
  // keeps ENet's own limit; a peerTimeout of 5 gives 5000 ms.
  uint32_t ms = static_cast<uint32_t>(std::max(0.05, options_.peerTimeout) * 1000);
  enet_peer_timeout(peer_, 0, ms, ms);
  // Sets the baseline for poll()'s check, so that only packets received after this point count as
  // hearing the relay.
  seenReceiveTime_ = peer_->lastReceiveTime;
}

// Empty until the ENet handshake completes. After that it is the address the peer actually
// reached, whatever name led to it.
std::string EnetMatchService::relayReached() const {
  if (!peer_ || linkState_ == LinkState::Closed || linkState_ == LinkState::Connecting) return {};
  return addressIdentity(peer_->address);
}

// For example, a 100 ms round trip with 20 ms variance gives 0.18 s. Zero until the relay has
// welcomed this link.
double EnetMatchService::resendSeconds() const {
  if (!peer_ || linkState_ != LinkState::Welcomed) return 0;
  // ENet's own resend time for a reliable packet.
  return static_cast<double>(peer_->roundTripTime + 4 * peer_->roundTripTimeVariance) / 1000.0;
}

// Each pass runs in this order: finish a pending lookup, handle ENet events, note acknowledgements
// as hearing the relay, enforce the handshake timeout, flush, reconnect when due, then expire old
// questions.
void EnetMatchService::poll(uint32_t timeoutMs) {
  if (host_ && !peer_ && linkState_ == LinkState::Connecting) {
    openLink();
    // For example, with connectTimeout 5 and a lookup started at 100.0, a pass at 105.1 that still
    // has no peer closes the try.
    if (linkState_ == LinkState::Connecting && !peer_ && steadyNow() - connectStartedAt_ > options_.connectTimeout) {
      // The lookup goes on by itself; the next try takes it where it ends.
      log("match service: the lookup of the relay's name %s gave no answer in time", options_.host.c_str());
      onLinkClosed("the relay cannot be reached");
      return;
    }
  }
  if (host_ && peer_) {
    ENetEvent event;
    // Only this first call waits up to timeoutMs; the events behind it are taken by
    // enet_host_check_events, which never waits.
    int got = enet_host_service(host_, &event, timeoutMs);
    // host_ is checked on every turn because delegate callbacks reached through onMessage may call
    // close() or abandon(), which drop the host.
    while (got > 0 && host_) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        // Connected lets the hello go out through sendMessage, but searches and questions still
        // wait for the relay's WELCOME.
        linkState_ = LinkState::Connected;
        sendMessage(matchHelloMessage(identity_.id, identity_.name, identity_.photo, options_.hostToken));
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        // Heard before what it says is taken: a change it brings is one the relay saw.
        relayHeardAt_ = elapsedClock().now();
        std::string error;
        std::optional<MatchMessage> message = decodeMatchMessage(event.packet->data, event.packet->dataLength, &error);
        // The packet is released right after decoding, whether or not the message could be read.
        enet_packet_destroy(event.packet);
        if (!message) {
          log("match service: a malformed message from the relay (%s); closing the link", error.c_str());
          // The peer is reset with no disconnect notice, and onLinkClosed then drops the host.
          enet_peer_reset(peer_);
          onLinkClosed("malformed message");
          return;
        }
        onMessage(*message);
      } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        // A disconnect before the handshake completes counts as the relay being unreachable, and
        // is reported that way to a search.
        onLinkClosed(linkState_ == LinkState::Connecting ? "the relay cannot be reached" : "the link closed");
        return;
      }
      // Something handled above may have closed the link, so the loop stops before touching the
      // host again.
      if (!host_ || !peer_) return;
      got = enet_host_check_events(host_, &event);
    }
    // An acknowledgement from the relay (of a record, of a ping while nothing else goes) is hearing it too.
    if (peer_->lastReceiveTime != seenReceiveTime_) {
      seenReceiveTime_ = peer_->lastReceiveTime;
      relayHeardAt_ = elapsedClock().now();
    }
    // The same connectTimeout that bounds the lookup also bounds the ENet handshake once a peer
    // exists.
    if (linkState_ == LinkState::Connecting && steadyNow() - connectStartedAt_ > options_.connectTimeout) {
      enet_peer_reset(peer_);
      onLinkClosed("the relay cannot be reached");
      return;
    }
    if (host_) enet_host_flush(host_);
  }
  // While idle, try again after the pause; a search asks at once (find and friends call connect()).
  if (linkState_ == LinkState::Closed && !identity_.id.empty() && steadyNow() >= nextAttemptAt_) connect();
  // Runs even with no link, so every question is answered by its deadline.
  expireAsks();
}

// The flags are read before dropHost and the resets below clear them, because they decide what the
// delegate is told.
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
  // The pause doubles up to a cap; with firstRetryPause 1 and maxRetryPause 30 it goes 1, 2, 4, 8,
  // 16, 30, 30. The relay's WELCOME sets it back to 0.
  retryPause_ = retryPause_ <= 0 ? options_.firstRetryPause : std::min(retryPause_ * 2, options_.maxRetryPause);
  nextAttemptAt_ = steadyNow() + retryPause_;
  // A question waits for the next link, which it needs soon: the relay may hold the old one for this player a while.
  for (Ask& ask : asks_) ask.sent = false;
  // With questions waiting, the next try comes at most kAskRetryPause away; a 16 s backoff becomes
  // 1 s.
  if (!asks_.empty()) nextAttemptAt_ = steadyNow() + std::min(retryPause_, kAskRetryPause);
  // A match in play cannot outlive its link; the delegate is told the link was lost, not that the
  // partner left.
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
  // Any other close ends the search. A link that was never welcomed also reports the relay as
  // unreachable, and a typed refusal is reported in place of the text reason.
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

// Messages are dropped without notice while no link is open or the handshake is still under way.
// Each goes out reliable on channel 0; if ENet will not queue it, the packet is released and the
// loss logged.
void EnetMatchService::sendMessage(const MatchMessage& message) {
  if (!peer_ || linkState_ == LinkState::Connecting || linkState_ == LinkState::Closed) return;
  std::vector<uint8_t> bytes = encodeMatchMessage(message);
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet && enet_peer_send(peer_, 0, packet) != 0) {
    enet_packet_destroy(packet);
    log("Error send data: %s", "the link refused the packet");
  }
}

// Sends the pending search at most once per link, marked by searchSent_. It is called from
// beginSearch and again when WELCOME arrives, and never on a link the relay refused.
void EnetMatchService::startPending() {
  if (search_ == Search::None || searchSent_ || linkState_ != LinkState::Welcomed || linkRefused_) return;
  searchSent_ = true;
  switch (search_) {
    case Search::Finding: sendMessage(matchGroupMessage(MatchMessageType::Find, searchGroup_)); break;
    case Search::Inviting:
      sendMessage(matchMessage(MatchMessageType::Invite, searchPlayer_, searchGroup_));
      break;
    // An acceptance names only the inviter: the group the inviter chose applies.
    case Search::Accepting: sendMessage(matchMessage(MatchMessageType::Accept, searchPlayer_)); break;
    case Search::None: break;
  }
}

void EnetMatchService::onMessage(const MatchMessage& m) {
  switch (m.type) {
    case MatchMessageType::Welcome:
      // A welcome clears the backoff, so a later drop retries after firstRetryPause.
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
        // When both flags are set, the relay being this player's wins over its being the
        // partner's.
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
      // A START for any other match, or arriving after the match ended, is ignored.
      if (inMatch_ && m.match == matchId_ && delegate_) delegate_->matchServiceStart(m.match, m.startMs);
      break;
    // One answer settles every waiting question about that match, however many were asked.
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
      // When the message carries no facts, the departure is filed under the current match's id.
      if (delegate_) delegate_->matchServicePartnerLeft({m.hasFacts, m.hasFacts ? m.match : matchId_, m.facts});
      break;
    case MatchMessageType::Invited:
      if (delegate_) delegate_->matchServiceInvited({m.id, m.name, {}}, m.group);
      break;
    // The Error notices before a DECLINE say why it came. Both are cleared on every decline, even
    // one about another player, so a notice applies only to the decline that follows it. For
    // example, an unavailable notice for p2 followed by a decline from p2 while inviting p2
    // reports p2 as unavailable.
    case MatchMessageType::Decline: {
      bool expired = !expiredNotice_.empty() && expiredNotice_ == m.id;
      bool unavailable = !unavailableNotice_.empty() && unavailableNotice_ == m.id;
      expiredNotice_.clear();
      unavailableNotice_.clear();
      // A decline about this player's own pending invitation or acceptance ends the search; any
      // other decline concerns an invitation this player received.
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
    // The two notices are not refusals and only qualify the next DECLINE. Any other error marks
    // the link refused, so no search or question goes out on it again, and closing the link is
    // left to the relay.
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
        // A search that had already been sent is sent again on the next link that onLinkClosed
        // opens.
        searchSent_ = false;  // a request that crossed the cut is lost
      }
      break;
    }
    default: log("match service: unexpected %s from the relay", matchMessageTypeName(m.type)); break;
  }
}

// The deadline is on steady time, and a negative wait counts as zero, so such a question expires
// on the next poll. With the link idle, the next try is brought within kAskRetryPause.
void EnetMatchService::askMatch(uint64_t match, MatchStatusHandler done, double withinSeconds) {
  if (!done) return;
  asks_.push_back({match, std::move(done), steadyNow() + std::max(0.0, withinSeconds), false});
  if (linkState_ == LinkState::Closed && !identity_.id.empty()) {
    nextAttemptAt_ = std::min(nextAttemptAt_, steadyNow() + kAskRetryPause);
    if (steadyNow() >= nextAttemptAt_) connect();
  }
  sendAsks();
}

// Each question goes out once per link; onLinkClosed clears `sent` so it is asked again after the
// next WELCOME. The flush puts them on the wire now rather than at the next pass.
void EnetMatchService::sendAsks() {
  if (linkState_ != LinkState::Welcomed || linkRefused_) return;
  bool sent = false;
  for (Ask& ask : asks_) {
    if (ask.sent) continue;
    ask.sent = sent = true;
    sendMessage(matchAskMessage(ask.match));
  }
  if (sent && host_) enet_host_flush(host_);
}

// Answered questions are taken out of asks_ before any handler runs, so a handler that asks again
// cannot disturb the list being changed.
void EnetMatchService::answerAsks(uint64_t match, const MatchStatus& status) {
  std::vector<Ask> answered;
  std::erase_if(asks_, [&](Ask& ask) {
    if (ask.match != match) return false;
    answered.push_back(std::move(ask));
    return true;
  });
  for (Ask& ask : answered) ask.done(status);
}

// A question past its deadline is answered with only its match id, the same as the default
// service's answer.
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

// Without a signed-in player the search fails at once. A match in play is left first, and a search
// already pending is replaced without telling the delegate. The request goes out now if the link
// is welcomed, otherwise after the relay's WELCOME.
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

// A decline is sent only while isLinked() holds; otherwise it is not kept for a later link.
void EnetMatchService::decline(const std::string& inviterId) {
  if (isLinked()) sendMessage(matchMessage(MatchMessageType::Decline, inviterId));
}

// CANCEL goes to the relay only if the request itself was sent, but the delegate is told of the
// cancellation either way.
void EnetMatchService::cancel() {
  if (search_ == Search::None) return;
  if (searchSent_ && isLinked()) sendMessage(matchMessage(MatchMessageType::Cancel));
  search_ = Search::None;
  if (delegate_) delegate_->matchServiceCancelled();
}

// Sending is refused outside a match, without a link, for an empty record, or for one larger than
// kMaxMatchDataBytes.
bool EnetMatchService::send(const uint8_t* bytes, size_t size) {
  if (!inMatch_ || !isLinked() || !bytes || size == 0 || size > kMaxMatchDataBytes) return false;
  sendMessage(matchDataMessage(MatchMessageType::Data, std::vector<uint8_t>(bytes, bytes + size)));
  // Out at once, not at the next pass: the partner judges a record by when it came.
  if (host_) enet_host_flush(host_);
  return true;
}

// A match id of 0 is refused, so no READY goes out without the id MATCHED gave.
bool EnetMatchService::sendReady() {
  if (!inMatch_ || !isLinked() || matchId_ == 0) return false;
  sendMessage(matchReadyMessage(matchId_));
  if (host_) enet_host_flush(host_);
  return true;
}

// Leaving is a no-op outside a match. The flush sends LEAVE right away instead of waiting for the
// next pass.
void EnetMatchService::leave() {
  if (!inMatch_) return;
  inMatch_ = false;
  sendMessage(matchMessage(MatchMessageType::Leave));
  if (host_) enet_host_flush(host_);
}

// Asks the relay to disconnect after the queued packets, then services the link in 10 ms steps
// until the disconnect is confirmed, an error occurs or graceSeconds pass; received packets are
// discarded and the delegate is not called. Closing does not sign out: the next poll past
// nextAttemptAt_ may link again.
void EnetMatchService::close(double graceSeconds) {
  if (host_ && peer_ && linkState_ != LinkState::Connecting) {
    // After what is queued: the last records reach the partner first.
    enet_peer_disconnect_later(peer_, 0);
    double deadline = steadyNow() + graceSeconds;
    ENetEvent event;
    while (steadyNow() < deadline) {
      int got = enet_host_service(host_, &event, 10);
      if (got < 0) break;
      if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) break;
    }
  }
  inMatch_ = false;
  search_ = Search::None;
  dropHost();
}

// Drops the link at once with no disconnect sent and no delegate calls.
void EnetMatchService::abandon() {
  inMatch_ = false;
  search_ = Search::None;
  dropHost();
}

// ---- LoopbackMatchService

std::pair<std::shared_ptr<LoopbackMatchService>, std::shared_ptr<LoopbackMatchService>> LoopbackMatchService::makePair(
    double delay) {
  // Each side holds a weak pointer to itself for later() and to its partner, and both share one
  // Seen record of the match. Side 0 is a, side 1 is b, and delay applies to every event either
  // side delivers.
  auto a = std::make_shared<LoopbackMatchService>();
  auto b = std::make_shared<LoopbackMatchService>();
  a->self_ = a;
  b->self_ = b;
  a->other_ = b;
  b->other_ = a;
  a->delay_ = b->delay_ = delay;
  a->seen_ = b->seen_ = std::make_shared<Seen>();
  b->side_ = 1;
  return {a, b};
}

// Each side has its own delay to the simulated relay, floored at zero; it is added on top of the
// shared delay.
void LoopbackMatchService::setRelayDelay(double seconds) { seen_->relayDelay[side_] = std::max(0.0, seconds); }

// The task runs on the main queue after delay_ plus extra, and is skipped if this service has been
// destroyed by then.
void LoopbackMatchService::later(std::function<void(LoopbackMatchService&)> task, double extra) {
  std::weak_ptr<LoopbackMatchService> weak = self_;
  dispatchMainAfter(delay_ + extra, [weak, task = std::move(task)] {
    if (auto self = weak.lock()) task(*self);
  });
}

// Matches only when both sides are finding in the same group under different ids. It clears the
// per-match part of Seen, and each side hears of the other player, with its own relay_ as the
// relay, after its own relay delay.
void LoopbackMatchService::tryMatch() {
  auto other = other_.lock();
  if (!other || !finding_ || !other->finding_ || other->group_ != group_ || other->identity_.id == identity_.id)
    return;
  finding_ = other->finding_ = false;
  inMatch_ = other->inMatch_ = true;
  uint32_t group = group_;
  uint64_t match = seen_->nextMatch++;
  seen_->match = match;
  seen_->firstGone = -1;
  seen_->facts[0] = seen_->facts[1] = {};
  seen_->matchedAt = elapsedClock().now();
  for (int side = 0; side < 2; ++side) {
    seen_->startMs[side] = seen_->plays[side] = 0;
    seen_->startsTold[side] = false;
  }
  matchId_ = other->matchId_ = match;
  seen_->started = false;
  seen_->ready[0] = seen_->ready[1] = false;
  // Who hosts the relay, as each side's MATCHED says it.
  auto host = [](bool receiver, bool partner) {
    return receiver ? MatchRelayHost::Me : partner ? MatchRelayHost::Partner : MatchRelayHost::Nobody;
  };
  MatchPeer mine{identity_.id, identity_.name, identity_.photo, match, other->relay_};
  mine.relayStarts = seen_->relayStarts;
  mine.host = host(other->hostsRelay_, hostsRelay_);
  MatchPeer theirs{other->identity_.id, other->identity_.name, other->identity_.photo, match, relay_};
  theirs.relayStarts = seen_->relayStarts;
  theirs.host = host(hostsRelay_, other->hostsRelay_);
  later([theirs, group](LoopbackMatchService& s) {
    if (s.delegate_) s.delegate_->matchServiceFound(theirs, group);
  }, seen_->relayDelay[side_]);
  other->later([mine, group](LoopbackMatchService& s) {
    if (s.delegate_) s.delegate_->matchServiceFound(mine, group);
  }, seen_->relayDelay[other->side_]);
}

// Finding is tried at once. If the partner is not yet finding, the partner's own find() makes the
// match later.
void LoopbackMatchService::find(uint32_t group) {
  if (inMatch_) leave();
  finding_ = true;
  group_ = group;
  tryMatch();
}

// Inviting anyone but the partner reports that player as unavailable, and inviting oneself fails;
// both reports go through later().
void LoopbackMatchService::invite(const std::string& playerId, uint32_t group) {
  if (inMatch_) leave();
  auto other = other_.lock();
  if (!other || other->identity_.id != playerId || playerId == identity_.id) {
    bool absent = playerId != identity_.id;
    later([playerId, absent](LoopbackMatchService& s) {
      if (!s.delegate_) return;
      if (absent) s.delegate_->matchServiceInvitationUnavailable(playerId);
      else s.delegate_->matchServiceFailed("not connected");
    });
    return;
  }
  invitee_ = playerId;
  group_ = group;
  MatchPeer mine{identity_.id, identity_.name, {}};
  other->later([mine, group](LoopbackMatchService& s) {
    if (s.delegate_) s.delegate_->matchServiceInvited(mine, group);
  });
}

// Accepting requires that the partner invited this player. Both sides are then set finding in the
// inviter's group, so tryMatch pairs them at once.
void LoopbackMatchService::accept(const std::string& inviterId) {
  auto other = other_.lock();
  if (!other || other->invitee_ != identity_.id || other->identity_.id != inviterId) {
    later([](LoopbackMatchService& s) {
      if (s.delegate_) s.delegate_->matchServiceFailed("the invitation is gone");
    });
    return;
  }
  other->invitee_.clear();
  finding_ = other->finding_ = true;
  group_ = other->group_;
  tryMatch();
}

// A decline that matches no pending invitation is dropped without a word.
void LoopbackMatchService::decline(const std::string& inviterId) {
  auto other = other_.lock();
  if (!other || other->invitee_ != identity_.id || other->identity_.id != inviterId) return;
  other->invitee_.clear();
  std::string me = identity_.id;
  other->later([me](LoopbackMatchService& s) {
    if (s.delegate_) s.delegate_->matchServiceInvitationDeclined(me);
  });
}

// With no search and no outstanding invitation this does nothing. Otherwise a pending invitation
// is withdrawn on the partner's side and this side hears of the cancellation.
void LoopbackMatchService::cancel() {
  if (!finding_ && invitee_.empty()) return;
  finding_ = false;
  if (!invitee_.empty()) {
    if (auto other = other_.lock()) {
      std::string me = identity_.id;
      other->later([me](LoopbackMatchService& s) {
        if (s.delegate_) s.delegate_->matchServiceInvitationWithdrawn(me);
      });
    }
    invitee_.clear();
  }
  later([](LoopbackMatchService& s) {
    if (s.delegate_) s.delegate_->matchServiceCancelled();
  });
}

// Every record sent counts as taken by the relay on this side, even while held.
bool LoopbackMatchService::send(const uint8_t* bytes, size_t size) {
  auto other = other_.lock();
  if (!inMatch_ || linkLost_ || !other || !bytes || size == 0 || size > kMaxMatchDataBytes) return false;
  std::vector<uint8_t> copy(bytes, bytes + size);
  ++seen_->facts[side_].taken;
  if (holding_) {
    held_.push_back(std::move(copy));
  } else {
    deliver(std::move(copy));
  }
  return true;
}

// Handed is counted at send time unless the receiver has already gone. Acknowledged is counted on
// arrival, and only if the same match is still on, the receiver has not gone and its link is
// alive. The total delay is delay_ plus both relay delays: 0.05, 0.1 and 0.2 give 0.35 s.
void LoopbackMatchService::deliver(std::vector<uint8_t> bytes) {
  auto other = other_.lock();
  if (!other) return;
  int to = 1 - side_;
  std::shared_ptr<Seen> seen = seen_;
  uint64_t match = seen->match;
  bool partnerThere = seen->firstGone != to;
  if (partnerThere) ++seen->facts[to].handed;
  other->later([bytes = std::move(bytes), seen, match, to, partnerThere](LoopbackMatchService& s) {
    // Taken in by the partner's link: acknowledged, as the relay would count it.
    if (partnerThere && seen->match == match && seen->firstGone != to && !s.linkLost_)
      ++seen->facts[to].acknowledged;
    if (s.delegate_) s.delegate_->matchServiceData(bytes.data(), bytes.size());
  }, seen->relayDelay[side_] + seen->relayDelay[to]);
}

// Works only when the match was made with relayStarts. Each side's READY is counted once per play,
// and the second one sets the start.
bool LoopbackMatchService::sendReady() {
  if (!inMatch_ || linkLost_ || !seen_->relayStarts) return false;
  // Taken by the relay this side's delay later: the play starts as the second side's comes, for both at once.
  std::shared_ptr<Seen> seen = seen_;
  const uint64_t match = seen->match;
  const int side = side_;
  dispatchMainAfter(delay_ + seen->relayDelay[side], [seen, match, side, a = self_, b = other_] {
    if (seen->match != match || seen->firstGone >= 0 || seen->ready[side]) return;
    seen->ready[side] = true;
    if (!seen->ready[1 - side]) return;
    // Ms since MATCHED, at least 1: a second READY at 2.5 s gives 2500. The play number becomes
    // one past the higher side's count.
    const uint32_t start =
        static_cast<uint32_t>(std::max(1.0, (elapsedClock().now() - seen->matchedAt) * 1000));
    const uint32_t play = std::max(seen->plays[0], seen->plays[1]) + 1;
    for (int s = 0; s < 2; ++s) {
      seen->ready[s] = false;
      seen->plays[s] = play;
      seen->startMs[s] = start;
      seen->startsTold[s] = true;
    }
    seen->started = true;
    for (const auto& weak : {a, b}) {
      auto to = weak.lock();
      if (!to) continue;
      dispatchMainAfter(seen->relayDelay[to->side_], [weak, match, start] {
        auto s = weak.lock();
        if (s && s->inMatch_ && !s->linkLost_ && s->matchId_ == match && s->delegate_)
          s->delegate_->matchServiceStart(match, start);
      });
    }
  });
  return true;
}

// Only the first departure is recorded; each later call returns the facts already stored for that
// side.
MatchSideFacts LoopbackMatchService::goneFirst(int side, MatchDepartureWay way,
                                               const std::optional<MatchSideFacts>& given) {
  if (seen_->firstGone < 0) {
    seen_->firstGone = side;
    MatchSideFacts& facts = seen_->facts[side];
    if (given) {
      facts = *given;
    } else {
      facts.way = way;
      facts.heardMs = 0;
    }
    // Heard at, on the match's time: `heardMs` before now, unless given. The side still linked was heard now.
    // What a side sent reaches the relay its delay later.
    auto heardNow = [&](int s) {
      // Times are on the match's clock as the relay would hear them. With matchedAt 10, now 13 and
      // a 0.1 s relay delay, that is 3100 ms, and a heardMs of 500 puts the departing side at
      // 2600.
      return std::max(0.0, (elapsedClock().now() + seen_->relayDelay[s] - seen_->matchedAt) * 1000);
    };
    if (facts.heardAtMs == 0)
      facts.heardAtMs = static_cast<uint32_t>(std::max(0.0, heardNow(side) - facts.heardMs));
    seen_->facts[1 - side].heardAtMs = static_cast<uint32_t>(heardNow(1 - side));
  }
  return seen_->facts[side];
}

// While set, questions get this outcome instead of the match's real state. NoAnswer makes the
// handler wait the whole withinSeconds and then get only the match id.
void LoopbackMatchService::answerAsksWith(std::optional<MatchStatus::Outcome> outcome) { forcedAnswer_ = outcome; }

void LoopbackMatchService::askMatch(uint64_t match, MatchStatusHandler done, double withinSeconds) {
  if (!done) return;
  // askLate_ delays the next question once; std::exchange clears it so the re-asked question goes
  // through normally.
  if (askLate_ > 0) {
    std::weak_ptr<LoopbackMatchService> weak = self_;
    dispatchMainAfter(std::exchange(askLate_, 0), [weak, match, done = std::move(done), withinSeconds]() mutable {
      if (auto self = weak.lock()) self->askMatch(match, std::move(done), withinSeconds);
    });
    return;
  }
  MatchStatus status;
  status.match = match;
  if (forcedAnswer_ == MatchStatus::Outcome::NoAnswer) {
    dispatchMainAfter(std::max(0.0, withinSeconds), [status, done = std::move(done)] { done(status); });
    return;
  }
  status.relay = relay_;
  // A forced outcome, a zero id or any id other than the current match gets a bare answer with no
  // facts.
  if (forcedAnswer_ || match == 0 || match != seen_->match) {
    status.outcome = forcedAnswer_.value_or(MatchStatus::Outcome::Unknown);
  } else {
    status.outcome = seen_->firstGone < 0        ? MatchStatus::Outcome::InPlay
                     : seen_->firstGone == side_ ? MatchStatus::Outcome::PartnerStayed
                                                 : MatchStatus::Outcome::PartnerWent;
    status.mine = seen_->facts[side_];
    status.partner = seen_->facts[1 - side_];
    if (status.outcome == MatchStatus::Outcome::InPlay) {
      // Both heard as the relay takes the question (its latest datagram from this side), on its match clock.
      const double heard = elapsedClock().now() + seen_->relayDelay[side_] - seen_->matchedAt;
      status.mine.heardAtMs = status.partner.heardAtMs = static_cast<uint32_t>(std::max(0.0, heard * 1000));
      const int other = 1 - side_;
      uint32_t* plays = seen_->plays;
      // Before the start, a question counts as this side beginning a new play when it is behind
      // the partner, or level with no play yet or with its own start already told. For example,
      // plays 0 and 0: side 0 asks and gets 1 and 0; side 1 asks and gets 1 and 1, with side 1's
      // start marked told.
      if (!seen_->started &&
          (plays[side_] < plays[other] ||
           (plays[side_] == plays[other] && (plays[side_] == 0 || seen_->startsTold[side_])))) {
        ++plays[side_];
        seen_->startMs[side_] = std::max<uint32_t>(1, status.mine.heardAtMs);
        seen_->startsTold[side_] = seen_->startsTold[other] = false;
      }
      if (!seen_->started && plays[side_] == plays[other]) seen_->startsTold[side_] = true;
    }
    // The partner's start is given only when both sides are on the same play.
    const bool samePlay = seen_->plays[0] == seen_->plays[1];
    status.starts = MatchStarts{seen_->startMs[side_], samePlay ? seen_->startMs[1 - side_] : 0u,
                                seen_->startsTold[side_], samePlay && seen_->startsTold[1 - side_]};
  }
  // The answer comes after delay_ plus twice this side's relay delay, a round trip to the relay.
  later([status, done = std::move(done)](LoopbackMatchService&) { done(status); }, 2 * seen_->relayDelay[side_]);
}

// Releasing sends the held records in their order. If the match ended or the link was lost in the
// meantime, they are discarded.
void LoopbackMatchService::holdSends(bool hold) {
  holding_ = hold;
  if (hold) return;
  std::vector<std::vector<uint8_t>> held = std::move(held_);
  held_.clear();
  // What a link that died held is lost with it.
  if (!inMatch_ || linkLost_) return;
  for (std::vector<uint8_t>& bytes : held) deliver(std::move(bytes));
}

// Records this side as having left first, unless the other side already went first. The partner
// hears PEER_LEFT after its own relay delay, and only while still in the match.
void LoopbackMatchService::leave() {
  if (!inMatch_) return;
  inMatch_ = false;
  MatchDeparture departure{true, seen_->match, goneFirst(side_, MatchDepartureWay::Left, std::nullopt)};
  if (auto other = other_.lock()) {
    other->later([departure](LoopbackMatchService& s) {
      if (!s.inMatch_) return;
      s.inMatch_ = false;
      if (s.delegate_) s.delegate_->matchServicePartnerLeft(departure);
    }, seen_->relayDelay[other->side_]);
  }
}

// Acts as if the partner left: the partner leaves the match at once without telling its delegate,
// and this side is told after its relay delay.
void LoopbackMatchService::injectPeerLeft(std::optional<MatchSideFacts> facts) {
  if (auto other = other_.lock()) other->inMatch_ = false;
  MatchDeparture departure{true, seen_->match, goneFirst(1 - side_, MatchDepartureWay::Left, facts)};
  later([departure](LoopbackMatchService& s) {
    if (!s.inMatch_) return;
    s.inMatch_ = false;
    if (s.delegate_) s.delegate_->matchServicePartnerLeft(departure);
  }, seen_->relayDelay[side_]);
}

// While linked the relay is heard now; after injectLinkLoss, the answer stays at the moment of the
// first loss.
std::optional<double> LoopbackMatchService::relayHeardAt() const {
  return linkLost_ ? linkLostAt_ : elapsedClock().now();
}

// Keeps the moment of the first loss and records this side as gone silent. Its delegate is told
// the link was lost, and the partner is told this side left.
void LoopbackMatchService::injectLinkLoss(std::optional<MatchSideFacts> facts) {
  if (!linkLost_) linkLostAt_ = elapsedClock().now();
  linkLost_ = true;
  MatchDeparture departure{true, seen_->match, goneFirst(side_, MatchDepartureWay::Silent, facts)};
  later([](LoopbackMatchService& s) {
    if (!s.inMatch_) return;
    s.inMatch_ = false;
    if (s.delegate_) s.delegate_->matchServiceLinkLost();
  });
  if (auto other = other_.lock()) {
    other->later([departure](LoopbackMatchService& s) {
      if (!s.inMatch_) return;
      s.inMatch_ = false;
      if (s.delegate_) s.delegate_->matchServicePartnerLeft(departure);
    }, seen_->relayDelay[other->side_]);
  }
}

}  // namespace os
