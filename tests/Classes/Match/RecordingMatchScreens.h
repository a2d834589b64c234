#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchScreens.h"
#include "os/foundation/FileWriter.h"
#include "os/foundation/MainQueue.h"

// The matchmaking screens as calls, with the callbacks a player would trigger.
struct RecordingMatchScreens : MatchScreens {
  std::vector<std::string> calls;
  std::function<void()> cancel;
  std::function<void(bool)> answer;
  std::function<void()> alertDone;
  std::string alertMessage;
  std::vector<std::string> invitationButtons;
  bool invitationShown = false;
  bool panel = false;
  bool idleDisabled = false;
  void showMatchmaking(std::function<void()> c) override {
    cancel = std::move(c);
    panel = true;
    calls.push_back("panel");
  }
  void showMatchmakingUnreachable() override { calls.push_back("unreachable"); }
  void dismissMatchmaking() override { panel = false; }
  bool isMatchmakingShown() const override { return panel; }
  void showInvitation(const std::string&, const std::string& message, const std::string& accept,
                      const std::string& decline, std::function<void(bool)> a) override {
    answer = std::move(a);
    invitationButtons = {accept, decline};
    invitationShown = true;
    calls.push_back("invitation: " + message);
  }
  void dismissInvitation() override { invitationShown = false; }
  void showAlert(const std::string& title, const std::string& message, const std::string&,
                 std::function<void()> d) override {
    alertDone = std::move(d);
    alertMessage = message;
    calls.push_back("alert " + title);
  }
  void setIdleTimerDisabled(bool disabled) override { idleDisabled = disabled; }
};

// A link that only notes what the game asks of it; tests play the relay's answers to the manager by hand.
struct RecordingMatchService : os::MatchService {
  std::vector<std::string> calls;
  bool matched = false;
  void signIn(const os::MatchIdentity&) override {}
  bool isLinked() const override { return true; }
  void find(uint32_t group) override { calls.push_back("find " + std::to_string(group)); }
  void invite(const std::string& id, uint32_t) override { calls.push_back("invite " + id); }
  void cancel() override { calls.push_back("cancel"); }
  void accept(const std::string& id) override { calls.push_back("accept " + id); }
  void decline(const std::string& id) override { calls.push_back("decline " + id); }
  bool send(const uint8_t*, size_t) override { return matched; }
  void leave() override { matched = false; }
  bool inMatch() const override { return matched; }
};

// Signs the manager in as `id`, as the game service reports it: a sign-in that changes the local record's owner goes
// on once the user defaults hold the new owner (written by the file writer's thread, heard on the main queue).
inline void signInAndWait(MatchManager* manager, const std::string& id) {
  manager->gameServiceAvailabilityChanged(true, id, false, "", "");
  for (int turn = 0; turn < 100 && manager->localPlayerId() != id; ++turn) {
    os::FileWriter::settle();
    os::MainQueue::shared().runPending();
  }
}

// A match manager of its own over one end of a link, showing its screens there, signed in as `id` (named "Name id"),
// with the cloud open; `switchToMatchMenu` stands in for the way to the lobby. The caller releases it.
inline MatchManager* makeTestMatchManager(os::MatchService& link, RecordingMatchScreens& screens, const std::string& id,
                                          std::function<void()> switchToMatchMenu = [] {}) {
  MatchManagerServices services;
  services.matchService = &link;
  services.screens = &screens;
  services.dispatchAfter = [](double s, std::function<void()> task) { os::dispatchMainAfter(s, std::move(task)); };
  services.gameServiceAvailable = [] { return true; };
  services.identity = [](const std::string& player) { return os::MatchIdentity{player, "Name " + player, {}}; };
  services.cloudGate = [](bool) { return true; };
  services.switchToMatchMenu = std::move(switchToMatchMenu);
  services.relay = "127.0.0.1:7790";
  MatchManager* manager = MatchManager::managerWithServices(std::move(services));
  signInAndWait(manager, id);
  return manager;
}
