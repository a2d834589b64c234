/*
 * Stands in for the matchmaking screens in tests. Each show call is logged as a short string in
 * calls, and the callback it carries is kept so that a test can later play the player's cancel,
 * invitation answer or alert dismissal. The panel flag follows show and dismiss, so
 * isMatchmakingShown reports whichever of them came last.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Classes/Multiplayer/MatchScreens.h"

// The matchmaking screens as calls, with the callbacks a player would trigger.
struct RecordingMatchScreens : MatchScreens {
  std::vector<std::string> calls;
  std::function<void()> cancel;
  std::function<void(bool)> answer;
  std::function<void()> alertDone;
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
  void showInvitation(const std::string&, const std::string& message, const std::string&, const std::string&,
                      std::function<void(bool)> a) override {
    answer = std::move(a);
    calls.push_back("invitation: " + message);
  }
  // Dismissing an invitation is not logged and does not clear answer, so the kept answer callback
  // stays callable after it.
  void dismissInvitation() override {}
  void showAlert(const std::string& title, const std::string&, const std::string&, std::function<void()> d) override {
    alertDone = std::move(d);
    calls.push_back("alert " + title);
  }
  void setIdleTimerDisabled(bool disabled) override { idleDisabled = disabled; }
};
