// What the relay does with a signed-in link's messages: searches, invitations and their expiry, pairs, DATA, and
// questions about a match.

#include <enet/enet.h>

#include <vector>

#include "os/foundation/Log.h"
#include "os/services/relay/MatchServer.h"
#include "os/services/relay/MatchServerInternal.h"

namespace os {

using relay::alsoQuiet;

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
    // The link of its id that the relay has not heard since it was itself away went in its absence: its game links
    // anew, and takes its place at once, rather than once the relay's watch lets it go. Any other is still its game's.
    std::vector<ENetPeer*> gone;
    for (uint32_t other : state_->connectionsOf(message.id)) {
      Link* link = linkOf(other);
      if (other == connection || !link || link->closing) continue;
      noteHeard(*link, now());
      if (!wentInAbsence(*link)) return refuse(connection, "id in use");
      gone.push_back(link->peer);
    }
    for (ENetPeer* peer : gone) {
      onDisconnect(peer, "went while the relay was away (its id links anew)", MatchDepartureWay::Silent);
      enet_peer_reset(peer);
    }
    me = state_->player(connection);
    if (!me) return;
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
    m.matchedFlags |= kMatchedRelayStarts;
    // Who hosts this relay, where one side of the match does: its host's going is the relay's.
    int side = -1;
    if (const MatchRecord* record = matchOf(to, &side); record && record->hostSide >= 0)
      m.matchedFlags |= record->hostSide == side ? kMatchedYouHost : kMatchedPartnerHosts;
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
    case MatchMessageType::Ready: return readyForPlay(connection, message.match);
    default:
      return refuse(connection, std::string("unexpected ") + matchMessageTypeName(message.type));
  }
}

}  // namespace os
