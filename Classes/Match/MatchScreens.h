#pragma once
// The platform screens of matchmaking, laid over the game by the view layer: the matchmaking panel ("Finding an
// opponent..." and Cancel, or word that the match server cannot be reached, in the interface language), the
// invitation alert (Accept, Decline) and the one-button alerts (lost connection, an expired invitation); and whether
// the screen may dim. The manager calls them; tests record them.

#include <functional>
#include <string>

class MatchScreens {
 public:
  virtual ~MatchScreens() = default;
  // Shows the panel (once); Cancel calls `cancel`.
  virtual void showMatchmaking(std::function<void()> cancel) = 0;
  // The panel says the server cannot be reached.
  virtual void showMatchmakingUnreachable() = 0;
  virtual void dismissMatchmaking() = 0;
  virtual bool isMatchmakingShown() const = 0;
  // `answer(true)` for Accept.
  virtual void showInvitation(const std::string& title, const std::string& message, const std::string& accept,
                              const std::string& decline, std::function<void(bool accept)> answer) = 0;
  virtual void dismissInvitation() = 0;
  // One button; `dismissed` runs when it is pressed.
  virtual void showAlert(const std::string& title, const std::string& message, const std::string& button,
                         std::function<void()> dismissed) = 0;
  // The idle timer: disabled keeps the screen lit.
  virtual void setIdleTimerDisabled(bool disabled) = 0;
};

// The view layer's: a panel view on the key window, platform alerts, the desktop's screen saver.
class ViewMatchScreens final : public MatchScreens {
 public:
  static constexpr int64_t kPanelTag = 10040;
  static constexpr int64_t kPanelMessageTag = 10041;
  static constexpr int64_t kPanelCancelTag = 10042;
  static constexpr int64_t kPanelSpinnerTag = 10043;

  ~ViewMatchScreens() override;
  void showMatchmaking(std::function<void()> cancel) override;
  void showMatchmakingUnreachable() override;
  void dismissMatchmaking() override;
  bool isMatchmakingShown() const override;
  void showInvitation(const std::string& title, const std::string& message, const std::string& accept,
                      const std::string& decline, std::function<void(bool accept)> answer) override;
  void dismissInvitation() override;
  void showAlert(const std::string& title, const std::string& message, const std::string& button,
                 std::function<void()> dismissed) override;
  void setIdleTimerDisabled(bool disabled) override;

 private:
  struct AlertAnswer;
  std::function<void()> cancel_;
  AlertAnswer* invitation_ = nullptr;
};
