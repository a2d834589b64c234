// Match manager: invitations to a match, sent and received, and how each ends (declined, expired, withdrawn, the
// player busy or not linked).

#include "Classes/Match/MatchManager.h"

#include <string>

#include "Classes/GameData/AppGlobals.h"
#include "Classes/Match/MatchManagerDelegate.h"
#include "Classes/Match/MatchScreens.h"
#include "os/foundation/Log.h"

// Any one of three things makes the player busy: a live connection, a started match, or a delegate
// that is the scripted two-player tutorial scene. matchServiceInvited declines every invitation
// that comes while any of them holds.
bool MatchManager::isBusyWithMatch() const {
  return isConnect() || matchStarted_ || (delegate_ && delegate_->isTutorialMultiplayerGame());
}

// With no match service the invitation is only logged, and the inviter gets no answer.
void MatchManager::declineAsBusy(const os::MatchPeer& inviter) {
  os::log("Invitation from %s declined: a match is under way", inviter.id.c_str());
  if (services_.matchService) services_.matchService->decline(inviter.id);
}

// Without screens the invitation is dropped before the busy check, so it is neither shown nor
// declined.
void MatchManager::matchServiceInvited(const os::MatchPeer& inviter, uint32_t group) {
  if (!services_.screens) return;
  // Nothing comes over a match: the board and the clock are the player's until it ends.
  if (isBusyWithMatch()) return declineAsBusy(inviter);
  AppGlobals* globals = AppGlobals::sharedAppGlobals();
  // The inviter's id stands in when the peer has no name, and only the first "%@" in the localized
  // text is replaced.
  std::string name = inviter.name.empty() ? inviter.id : inviter.name;
  std::string message = globals->getLocalizeString("mp_invitation");
  if (size_t at = message.find("%@"); at != std::string::npos) message.replace(at, 2, name);
  // Kept while the prompt is up so that an expiry or withdrawal from this inviter can dismiss it
  // (dropInvitationFrom).
  shownInvitation_ = Invitation{inviter, group};
  services_.screens->showInvitation(globals->getLocalizeString("str_menu_multiplayer_mode"), message,
                                    globals->getLocalizeString("mp_invitation_accept"),
                                    globals->getLocalizeString("mp_invitation_decline"),
                                    [this, inviter, group](bool accept) {
                                      // Cleared on either answer, so a later expiry for this
                                      // inviter no longer finds it as asked.
                                      shownInvitation_.reset();
                                      if (!accept) {
                                        if (services_.matchService) services_.matchService->decline(inviter.id);
                                        return;
                                      }
                                      // Acceptance runs 0.2 seconds later. The invitation is noted
                                      // as accepted before the current connection is dropped and
                                      // presented screens are dismissed, so dropInvitationFrom can
                                      // still clear it until the lobby takes it.
                                      dispatch(0.2, [this, inviter, group] {
                                        acceptedInvite_ = Invitation{inviter, group};
                                        disconnect();
                                        dismissPresented();
                                        switchToMatchMenu();
                                      });
                                    });
}

// Ends an invitation this player sent: the idle timer is allowed again, the matchmaking screen
// goes, and the alert uses messageId.
void MatchManager::invitationEnded(const char* messageId) {
  setIdleTimerDisabled(false);
  if (services_.screens) services_.screens->dismissMatchmaking();
  showAlert("str_menu_multiplayer_mode", messageId, nullptr);
}

void MatchManager::matchServiceInvitationExpired(const std::string& playerId) {
  os::log("Error finding match: the invitation between us and %s expired", playerId.c_str());
  invitationEnded("mp_invitation_expired");
}

void MatchManager::matchServiceInvitationDeclined(const std::string& playerId) {
  os::log("Error finding match: the invitation was declined by %s", playerId.c_str());
  invitationEnded("mp_invitation_declined");
}

void MatchManager::matchServiceInvitationUnavailable(const std::string& playerId) {
  os::log("Error finding match: %s is not available", playerId.c_str());
  invitationEnded("mp_player_not_available");
}

void MatchManager::matchServiceReceivedInvitationExpired(const std::string& inviterId) {
  // Only an invitation still before the player (asked, or accepted on its way to the lobby) is told; one already
  // declined has had its answer.
  if (!dropInvitationFrom(inviterId)) return;
  os::log("The invitation from %s expired before it was answered", inviterId.c_str());
  showAlert("str_menu_multiplayer_mode", "mp_invitation_expired", nullptr);
}

// Both slots are checked by inviter id and each is cleared on its own. For example, with A's
// invitation shown and B's accepted, dropping B clears only the accepted one and answers true.
bool MatchManager::dropInvitationFrom(const std::string& inviterId) {
  bool asked = shownInvitation_ && shownInvitation_->inviter.id == inviterId;
  bool accepted = acceptedInvite_ && acceptedInvite_->inviter.id == inviterId;
  if (asked) {
    if (services_.screens) services_.screens->dismissInvitation();
    shownInvitation_.reset();
  }
  if (accepted) acceptedInvite_.reset();
  return asked || accepted;
}

// Unlike an expiry, a withdrawal clears the invitation without an alert.
void MatchManager::matchServiceInvitationWithdrawn(const std::string& inviterId) { dropInvitationFrom(inviterId); }
