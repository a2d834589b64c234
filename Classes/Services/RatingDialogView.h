#pragma once
// The store-rating prompt. It counts significant events and remembers, per version of the game, when the version
// was first used, the counts, a reminder date and whether the player rated or declined, all in the user defaults.
// A prompt is due when the version has been used long enough and enough events (or uses) were counted, unless the
// player rated or declined this version or asked to be reminded less than the remind period ago. Before showing
// the prompt it checks that the network answers (an HTTP HEAD request on the global work queue, 10 s at most);
// 0.5 s after an answer the dialog appears: stars from 1 to 5 (3 at first), a feedback text and three buttons.
// Five stars lead to the review page, fewer to a feedback mail. The texts are keys, looked up in the language
// bundle given with the events when they are given and kept by value; the delegate is held weakly, so that
// either may go away while the probe runs. Main thread only, apart from the probe itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"
#include "os/ui/UITextField.h"

class LanguageBundle;
class StarRatingView;
class UIButton;
class UIImage;
class UILabel;
class UIView;

// The folder "PluginRateDialogResources.bundle" in the game's bundle ("" when it is missing), looked up once.
std::string myLibraryResourcesBundle();
// The game's own image of that name when there is one, else the file of that name in the folder above; nullptr
// when neither exists.
UIImage* myLibraryImageNamed(const std::string& name);

// Told when the prompt was shown and when it goes away; both optional. The prompt holds its delegate weakly: one
// destroyed in the meantime is simply not told.
class RatingDialogDelegate {
 public:
  RatingDialogDelegate() = default;
  RatingDialogDelegate(const RatingDialogDelegate&) {}
  RatingDialogDelegate& operator=(const RatingDialogDelegate&) { return *this; }
  virtual ~RatingDialogDelegate() = default;
  virtual void rateDialogDidPrompt() {}
  virtual void rateDialogRemove() {}

  // Expires when this delegate is destroyed.
  std::weak_ptr<RatingDialogDelegate*> weakRatingDelegate() const { return alive_; }

 private:
  std::shared_ptr<RatingDialogDelegate*> alive_ = std::make_shared<RatingDialogDelegate*>(this);
};

// The dialog's texts, looked up when the event that may show it is logged.
struct RatingDialogTexts {
  std::string title;  // the title with the application's display name filled in
  std::string desRate, desRateIpad, feedback, askRate, askRateIpad, send, yes, later, no;
};

class RatingDialogView : public os::Object, public UITextFieldDelegate {
 public:
  // Tags of the dialog's views.
  static constexpr int64_t kPanelTag = 4354;
  static constexpr int64_t kLineTag = 4353;
  static constexpr int64_t kButtonRowTag = 4352;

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
  // Probes the network (os::NetworkProbe, on a worker) and prompts 0.5 s after an answer; after a failure or
  // time-out, or on a machine without libcurl, nothing happens.
  void promptIfNetworkAvailable();
  // The address the probe asks (the deployment's by default).
  const std::string& probeAddress() const { return probeAddress_; }
  void setProbeAddress(const std::string& address) { probeAddress_ = address; }

  // ---- The dialog
  // Shows the dialog at once on its first page: 3 stars, the feedback state, an empty text, send disabled.
  void promptForRating();
  bool isShown() const { return shown_; }
  int32_t rating() const { return rating_; }
  // A change of the stars (clamped to 1-5): 5 shows the review page, fewer the feedback page.
  void setRating(int32_t stars);
  bool isFeedbackFrameShow() const { return isFeedbackFrameShow_; }
  const std::string& feedbackText() const { return feedbackText_; }
  void setFeedbackText(const std::string& text);
  bool submitEnabled() const { return !isFeedbackFrameShow_ || !feedbackText_.empty(); }
  // The texts of the current page.
  const RatingDialogTexts& texts() const { return texts_; }
  const std::string& lineText(bool tablet) const;
  const std::string& submitTitle() const { return isFeedbackFrameShow_ ? texts_.send : texts_.yes; }
  // The buttons. Submit marks the version rated only when the review page or the mail could be opened; otherwise
  // the prompt ends as the later button ends it.
  void submit();
  void later();
  void decline();
  // The feedback mail: subject "Vardle support" and the typed text, each encoded as a component.
  std::string feedbackMailAddress() const;
  // The review page: the configured address when set, else the deployment's.
  std::string ratingsURL() const;
  void setRatingsURL(const std::string& url) { ratingsURL_ = url; }
  // The dialog's views over the game while it is shown (on the key window), else nullptr.
  UIView* overlay() const { return overlay_; }
  UIView* panel() const { return panel_; }
  StarRatingView* starView() const { return stars_; }
  UITextField* textField() const { return textField_; }
  UIButton* submitButton() const { return submit_button_; }
  UIButton* laterButton() const { return later_button_; }
  UIButton* declineButton() const { return cancle_button_; }
  CGRect backUpBgRect() const { return backUpBgRect_; }
  CGPoint backUpPoint() const { return backUpPoint_; }

  // The text field's answers.
  void textFieldDidBeginEditing(UITextField* field) override;
  bool textFieldShouldReturn(UITextField* field) override;
  bool shouldChangeCharactersInRange(UITextField* field, size_t location, size_t length,
                                     const std::string& replacement) override;

  // Told after the dialog is shown or hidden (tests).
  void setPresenter(std::function<void(bool shown)> presenter) { presenter_ = std::move(presenter); }
  void incrementUseCount();
  void incrementEventCount();

  // A new version at launch: the update flag, the version, the first use, both counts and the reminder start over.
  void applicationLaunched();

  bool ratedThisVersion() const;
  bool declinedThisVersion() const;
  bool isUpdateVersion() const;
  bool havePromptForRating() const;

  // The delegate, or nullptr when none was given or it has gone away.
  RatingDialogDelegate* delegate() const;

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
  void lookUpTexts(LanguageBundle* bundle);
  void hide();
  // The dialog's views: built over the key window for each prompt, its pages shown as the stars change.
  void createWithFrame(CGRect frame);
  void showFeedbackFrame();
  void showConfirmFrame();
  void updateSubmitButton();
  // The panel moved up (negative) or down by the submit button's height over 0.2 s, on a phone.
  void movePanel(double direction);
  void removeOverlay();

  os::Ref<UIView> overlay_;
  UIView* panel_ = nullptr;  // these live in the overlay's tree
  UILabel* line_ = nullptr;
  UIView* buttonRow_ = nullptr;
  StarRatingView* stars_ = nullptr;
  UITextField* textField_ = nullptr;
  UIButton* submit_button_ = nullptr;
  UIButton* later_button_ = nullptr;
  UIButton* cancle_button_ = nullptr;
  CGRect backUpBgRect_ = CGRectZero;
  CGPoint backUpPoint_ = CGPointZero;
  bool tablet_ = false;

  std::weak_ptr<RatingDialogDelegate*> delegate_;
  RatingDialogTexts texts_;
  std::string probeAddress_;
  std::string ratingsURL_;
  std::function<void(bool)> presenter_;
  // Expires with the prompt, so that a probe answering late finds nothing to show.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool probing_ = false;
  bool shown_ = false;
  int32_t rating_ = 3;
  bool touchedStars_ = false;
  bool isFeedbackFrameShow_ = true;
  std::string feedbackText_;
  std::string rate_dlg_title_, rate_dlg_des_rate_, rate_dlg_des_rate_ipad_, rate_dlg_feedback_, rate_dlg_ask_rate_,
      rate_dlg_ask_rate_ipad_, rate_dlg_send_, rate_dlg_yes_, rate_dlg_later_, rate_dlg_no_;
};
