#pragma once
// The store-rating prompt. It counts significant events and remembers, per version of the game, when the version
// was first used, the counts, a reminder date and whether the player rated or declined, all in the user defaults.
// A prompt is due when the version has been used long enough and enough events (or uses) were counted, unless the
// player rated or declined this version or asked to be reminded less than the remind period ago. Before showing
// the prompt it checks that the network answers; this build has no network, so a due prompt is never shown.
// The texts are keys looked up in the language bundle given with the events. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "os/Object.h"

class LanguageBundle;

// Told when the prompt was shown and when it goes away; both optional.
class RatingDialogDelegate {
 public:
  virtual ~RatingDialogDelegate() = default;
  virtual void rateDialogDidPrompt() {}
  virtual void rateDialogRemove() {}
};

class RatingDialogView : public os::Object {
 public:
  // User-defaults keys of the stored values.
  static constexpr const char* kFirstUseDateKey = "RatingFirstUseDate";
  static constexpr const char* kLastVersionKey = "RatingLastVersion";
  static constexpr const char* kUpdateFlagKey = "RatingUpdateFlag";
  static constexpr const char* kUseCountKey = "RatingUseCount";
  static constexpr const char* kEventCountKey = "RatingEventCount";
  static constexpr const char* kReminderDateKey = "RatingReminderDate";
  static constexpr const char* kRatedVersionKey = "RatingRatedVersion";
  static constexpr const char* kDeclinedVersionKey = "RatingDeclinedVersion";

  // The one prompt, made on first use (main thread, no lock). Making it sets the defaults and starts observing
  // the application's launch, which records a new version.
  static RatingDialogView* sharedInstance();
  // Forgets the instance (tests).
  static void purgeSharedInstance();

  // ---- Configuration
  uint64_t appStoreID() const { return appStoreID_; }
  void setAppStoreID(uint64_t id) { appStoreID_ = id; }
  float daysUntilPrompt() const { return daysUntilPrompt_; }
  void setDaysUntilPrompt(float days) { daysUntilPrompt_ = days; }
  uint64_t usesUntilPrompt() const { return usesUntilPrompt_; }
  void setUsesUntilPrompt(uint64_t uses) { usesUntilPrompt_ = uses; }
  uint64_t eventsUntilPrompt() const { return eventsUntilPrompt_; }
  void setEventsUntilPrompt(uint64_t events) { eventsUntilPrompt_ = events; }
  float remindPeriod() const { return remindPeriod_; }
  void setRemindPeriod(float days) { remindPeriod_ = days; }
  bool disabled() const { return disabled_; }
  void setDisabled(bool on) { disabled_ = on; }
  bool debug() const { return debug_; }
  void setDebug(bool on) { debug_ = on; }
  const std::string& applicationVersion() const { return applicationVersion_; }
  void setApplicationVersion(const std::string& version) { applicationVersion_ = version; }

  // ---- Text keys
  const std::string& rate_dlg_title() const { return rate_dlg_title_; }
  void setRate_dlg_title(const std::string& key) { rate_dlg_title_ = key; }
  const std::string& rate_dlg_des_rate() const { return rate_dlg_des_rate_; }
  void setRate_dlg_des_rate(const std::string& key) { rate_dlg_des_rate_ = key; }
  const std::string& rate_dlg_des_rate_ipad() const { return rate_dlg_des_rate_ipad_; }
  void setRate_dlg_des_rate_ipad(const std::string& key) { rate_dlg_des_rate_ipad_ = key; }
  const std::string& rate_dlg_feedback() const { return rate_dlg_feedback_; }
  void setRate_dlg_feedback(const std::string& key) { rate_dlg_feedback_ = key; }
  const std::string& rate_dlg_ask_rate() const { return rate_dlg_ask_rate_; }
  void setRate_dlg_ask_rate(const std::string& key) { rate_dlg_ask_rate_ = key; }
  const std::string& rate_dlg_ask_rate_ipad() const { return rate_dlg_ask_rate_ipad_; }
  void setRate_dlg_ask_rate_ipad(const std::string& key) { rate_dlg_ask_rate_ipad_ = key; }
  const std::string& rate_dlg_send() const { return rate_dlg_send_; }
  void setRate_dlg_send(const std::string& key) { rate_dlg_send_ = key; }
  const std::string& rate_dlg_yes() const { return rate_dlg_yes_; }
  void setRate_dlg_yes(const std::string& key) { rate_dlg_yes_ = key; }
  const std::string& rate_dlg_later() const { return rate_dlg_later_; }
  void setRate_dlg_later(const std::string& key) { rate_dlg_later_ = key; }
  const std::string& rate_dlg_no() const { return rate_dlg_no_; }
  void setRate_dlg_no(const std::string& key) { rate_dlg_no_ = key; }

  // ---- Events
  // Counts one event; prompts when due unless `countOnly` (or disabled).
  void logEvent(bool countOnly);
  // Keeps the bundle and delegate (not owned), counts one event and prompts when due.
  void logEvent(LanguageBundle* bundle, RatingDialogDelegate* delegate);
  bool shouldPromptForRating() const;
  // Probes the network and prompts on an answer; without a network nothing happens.
  void promptIfNetworkAvailable();
  void incrementUseCount();
  void incrementEventCount();

  // A new version at launch: the update flag, the version, the first use, both counts and the reminder start over.
  void applicationLaunched();

  bool ratedThisVersion() const;
  bool declinedThisVersion() const;
  bool isUpdateVersion() const;
  bool havePromptForRating() const;

  LanguageBundle* languageBundle() const { return languageBundle_; }
  RatingDialogDelegate* delegate() const { return delegate_; }

 protected:
  ~RatingDialogView() override;

 private:
  RatingDialogView();

  uint64_t appStoreID_ = 0;
  float daysUntilPrompt_ = 10;
  uint64_t usesUntilPrompt_ = 10;
  uint64_t eventsUntilPrompt_ = 10;
  float remindPeriod_ = 1;
  bool disabled_ = false;
  bool debug_ = false;
  std::string applicationVersion_;
  LanguageBundle* languageBundle_ = nullptr;
  RatingDialogDelegate* delegate_ = nullptr;
  std::string rate_dlg_title_, rate_dlg_des_rate_, rate_dlg_des_rate_ipad_, rate_dlg_feedback_, rate_dlg_ask_rate_,
      rate_dlg_ask_rate_ipad_, rate_dlg_send_, rate_dlg_yes_, rate_dlg_later_, rate_dlg_no_;
};
