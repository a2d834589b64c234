/*
 * Decides when to ask the player for a rating and shows the dialog for it. A launch of a new
 * version resets the stored dates and counts; each logged event counts, and once enough days and
 * enough uses or events have passed, with this version neither rated nor declined, a network probe
 * on a worker queue decides whether the prompt appears. The dialog is a dimmed overlay on the key
 * window holding a panel with the stars, a line, a feedback field and three buttons. Five stars
 * switch it to the confirm page that opens the review page; fewer keep the feedback page, which
 * opens a mail. All lasting state is in the user defaults, and every deferred callback checks a
 * weak handle so that none runs after the instance is gone.
 */
#include "Classes/Services/RatingDialogView.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>

#include "Classes/GameData/Deployment.h"
#include "Classes/GameData/LanguageBundle.h"
#include "Classes/GameData/TextFormat.h"
#include "Classes/GameData/ValueRanges.h"
#include "os/app/App.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Paths.h"
#include "os/foundation/PropertyList.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/WorkQueue.h"
#include "os/services/desktop/NetworkProbe.h"
#include "os/services/desktop/URLOpener.h"
#include "os/ui/StarRatingView.h"
#include "os/ui/UIButton.h"
#include "os/ui/UIWindow.h"

namespace {

RatingDialogView* instance = nullptr;

os::UserDefaults* defaults() { return os::UserDefaults::standardUserDefaults(); }

// A count kept in the user defaults, which anyone may edit: from 0 up to INT64_MAX.
int64_t storedCount(const char* key) {
  return ranges::valueCount(defaults()->objectForKey(key), 0, std::numeric_limits<int64_t>::max(), key);
}

// One more of a stored count, stopping at INT64_MAX.
void countOneMore(const char* key) {
  defaults()->setInteger(ranges::addCounts(storedCount(key), 1), key);
  // Each increment is written through at once rather than left to a later save.
  defaults()->synchronize();
}

// An information entry of the bundle ("CFBundleVersion", "CFBundleDisplayName").
std::string bundleInfo(const char* key) {
  std::string path = os::pathForResource("Info", "plist");
  // Without an "Info" plist resource the answer is empty; a missing key gives whatever stringValue
  // yields for it.
  if (path.empty()) return "";
  return os::dictionaryWithContentsOfFile(path)[key].stringValue();
}

// The probe waits at most 10 seconds; after an answer the prompt waits another half second.
constexpr double kProbeTimeoutSeconds = 10;
constexpr double kPromptDelaySeconds = 0.5;

std::optional<double> storedDate(const char* key) {
  os::Value value = defaults()->objectForKey(key);
  // Anything stored under the key that is not a date, including a missing entry, counts as no
  // date.
  if (!value.isDate()) return std::nullopt;
  return value.date().secondsSince1970;
}

constexpr double kPanelMoveSeconds = 0.2;
const UIColor kFieldGrey = UIColor::colorWithRed(0.9, 0.9, 0.9, 1);
const UIColor kReviewTitleColor = UIColor::colorWithRed(0.95, 0.19, 0.46, 1);

}  // namespace

std::string myLibraryResourcesBundle() {
  static std::string path;
  static std::once_flag once;
  // Resolved once per run even across threads; if the resource bundle is missing, the path stays
  // empty for the rest of the run.
  std::call_once(once, [] { path = os::pathForResource("PluginRateDialogResources", "bundle"); });
  return path;
}

UIImage* myLibraryImageNamed(const std::string& name) {
  std::string folder = myLibraryResourcesBundle();
  // The PNG names are collected only for the log line; with the error_code overload an unreadable
  // folder leaves the list empty instead of throwing.
  std::vector<std::string> pngs;
  std::error_code error;
  if (!folder.empty())
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      if (entry.path().extension() == ".png") pngs.push_back(entry.path().filename().string());
  std::string list;
  for (const std::string& png : pngs) list += (list.empty() ? "" : ", ") + png;
  os::log("pngs in my dir:(%s)", list.c_str());
  // A name without an extension gets ".png": "star_on" becomes "star_on.png", while "star_on.png"
  // stays as it is.
  std::string file = os::pathExtension(name).empty() ? name + ".png" : name;
  // An image in the main resources is used before one in the plugin bundle; the bundle is searched
  // only when the main resources have none, and nullptr is returned when neither has the file.
  if (!os::pathForResource(os::deletingPathExtension(file), os::pathExtension(file)).empty())
    return UIImage::imageNamed(file);
  if (folder.empty()) return nullptr;
  std::string path = os::appendingPathComponent(folder, file);
  if (!std::filesystem::exists(path, error)) return nullptr;
  return UIImage::imageWithContentsOfFile(path);
}

RatingDialogView* RatingDialogView::sharedInstance() {
  if (!instance) instance = new RatingDialogView();
  return instance;
}

void RatingDialogView::purgeSharedInstance() {
  RatingDialogView* old = instance;
  instance = nullptr;
  // Releasing runs the destructor, which removes the observer and the overlay and tells the
  // delegate.
  if (old) old->release();
}

RatingDialogView::RatingDialogView() {
  // The version is read before anything else, because the launch handler and every rated or
  // declined check compare against it.
  applicationVersion_ = bundleInfo("CFBundleVersion");
  probeAddress_ = Deployment::ratingProbeAddress();
  // Without a bundle, each text is its own key until logEvent supplies a bundle.
  lookUpTexts(nullptr);
  os::NotificationCenter::defaultCenter()->addObserver(this, os::kAppDidFinishLaunchingNotification, nullptr,
                                                       [this](const os::Notification&) { applicationLaunched(); });
}

RatingDialogView::~RatingDialogView() {
  os::NotificationCenter::defaultCenter()->removeObserver(this);
  removeOverlay();
  if (RatingDialogDelegate* d = delegate()) d->rateDialogRemove();
}

void RatingDialogView::applicationLaunched() {
  os::UserDefaults* d = defaults();
  os::Value last = d->objectForKey(kLastVersionKey);
  // A launch of the same version changes nothing, so the counts keep growing across launches.
  if (last.isString() && last.string() == applicationVersion_) return;
  // The flag is 1 only when an earlier version string was stored (an update) and 0 on a first
  // install. The rated and declined marks are left alone, but since they hold the old version they
  // no longer match.
  d->setInteger(last.isString() ? 1 : 0, kUpdateFlagKey);
  d->setObject(os::Value(applicationVersion_), kLastVersionKey);
  d->setObject(os::Value(os::currentDate()), kFirstUseDateKey);
  d->setInteger(0, kUseCountKey);
  d->setInteger(0, kEventCountKey);
  // Removing the reminder date means the new version waits only on days and counts, not on an
  // earlier "later".
  d->removeObjectForKey(kReminderDateKey);
  d->synchronize();
}

bool RatingDialogView::ratedThisVersion() const {
  // A missing key never equals the version value, so a fresh install counts as not rated.
  return defaults()->objectForKey(kRatedVersionKey) == os::Value(applicationVersion_);
}

bool RatingDialogView::declinedThisVersion() const {
  return defaults()->objectForKey(kDeclinedVersionKey) == os::Value(applicationVersion_);
}

bool RatingDialogView::isUpdateVersion() const { return defaults()->integerForKey(kUpdateFlagKey) == 1; }

bool RatingDialogView::havePromptForRating() const {
  // True once any outcome is recorded for this version: declined, rated, or put off with "later".
  return declinedThisVersion() || ratedThisVersion() || storedDate(kReminderDateKey).has_value();
}

bool RatingDialogView::shouldPromptForRating() const {
  if (debug_) return true;
  if (ratedThisVersion() || declinedThisVersion()) return false;
  std::optional<double> firstUse = storedDate(kFirstUseDateKey);
  if (!firstUse) return false;
  double now = os::currentDate().secondsSince1970;
  // For example, with daysUntilPrompt_ at 3, a first use two days ago gives 172800 seconds, less
  // than 259200, so there is no prompt yet.
  if (now - *firstUse < static_cast<double>(daysUntilPrompt_) * 86400) return false;
  auto uses = static_cast<uint64_t>(storedCount(kUseCountKey));
  auto events = static_cast<uint64_t>(storedCount(kEventCountKey));
  // Either threshold is enough: the prompt is held back only while both uses and events are under
  // their limits.
  if (uses < usesUntilPrompt_ && events < eventsUntilPrompt_) return false;
  std::optional<double> reminder = storedDate(kReminderDateKey);
  // Never put off means prompt now; after "later", remindPeriod_ whole days must pass from the
  // stored reminder date.
  if (!reminder) return true;
  return now - *reminder >= static_cast<double>(remindPeriod_) * 86400;
}

void RatingDialogView::incrementUseCount() { countOneMore(kUseCountKey); }

void RatingDialogView::incrementEventCount() { countOneMore(kEventCountKey); }

void RatingDialogView::logEvent(bool countOnly) {
  incrementEventCount();
  // countOnly, or a disabled dialog, still records the event; only the prompt is skipped.
  if (countOnly || disabled_) return;
  if (shouldPromptForRating()) promptIfNetworkAvailable();
}

void RatingDialogView::logEvent(LanguageBundle* bundle, RatingDialogDelegate* delegate) {
  // Only a weak handle is kept, so a delegate that has gone away later reads as nullptr; a null
  // delegate clears the earlier one.
  delegate_ = delegate ? delegate->weakRatingDelegate() : std::weak_ptr<RatingDialogDelegate*>();
  // The texts are looked up again on each call, so a new bundle takes effect at the next prompt.
  lookUpTexts(bundle);
  incrementEventCount();
  if (disabled_) return;
  if (shouldPromptForRating()) promptIfNetworkAvailable();
}

RatingDialogDelegate* RatingDialogView::delegate() const {
  std::shared_ptr<RatingDialogDelegate*> d = delegate_.lock();
  return d ? *d : nullptr;
}

void RatingDialogView::lookUpTexts(LanguageBundle* bundle) {
  // A key without a text of its own shows as the key.
  auto text = [bundle](const std::string& key) {
    if (!bundle) return key;
    std::string found = bundle->localizedStringForKey(key);
    return found.empty() ? key : found;
  };
  // The title text is a format filled with the bundle's display name.
  texts_.title = formatText(text(rate_dlg_title_), {bundleInfo("CFBundleDisplayName")});
  texts_.desRate = text(rate_dlg_des_rate_);
  texts_.desRateIpad = text(rate_dlg_des_rate_ipad_);
  texts_.feedback = text(rate_dlg_feedback_);
  texts_.askRate = text(rate_dlg_ask_rate_);
  texts_.askRateIpad = text(rate_dlg_ask_rate_ipad_);
  texts_.send = text(rate_dlg_send_);
  texts_.yes = text(rate_dlg_yes_);
  texts_.later = text(rate_dlg_later_);
  texts_.no = text(rate_dlg_no_);
}

void RatingDialogView::promptIfNetworkAvailable() {
  // probing_ and shown_ keep a second event from starting another probe or a second dialog while
  // one is under way.
  if (probing_ || shown_) return;
  probing_ = true;
  std::weak_ptr<bool> alive = alive_;
  std::string address = probeAddress_;
  // The probe blocks for up to its timeout, so it runs on the work queue and reports back on the
  // main queue.
  os::WorkQueue::global().post([this, alive, address] {
    bool answered = os::NetworkProbe::answers(address, kProbeTimeoutSeconds);
    os::dispatchMain([this, alive, answered] {
      // Members are touched only after the weak handle is checked, since the instance may have
      // been purged during the probe.
      if (alive.expired()) return;
      // Cleared whether or not the probe answered, so a later event can probe again after a failed
      // one.
      probing_ = false;
      if (!answered) {
        os::log("RatingDialogView: no answer from the network; no prompt this time");
        return;
      }
      os::dispatchMainAfter(kPromptDelaySeconds, [this, alive] {
        // shown_ is checked again because a prompt may have appeared during the half-second delay.
        if (!alive.expired() && !shown_) promptForRating();
      });
    });
  });
}

void RatingDialogView::promptForRating() {
  shown_ = true;
  // Each showing starts over: three stars, stars untouched, empty feedback, the feedback page.
  rating_ = 3;
  touchedStars_ = false;
  feedbackText_.clear();
  isFeedbackFrameShow_ = true;
  // Any earlier overlay is taken down first so that two never stack.
  removeOverlay();
  if (UIWindow* window = UIWindow::keyWindow()) {
    CGRect screen = window->bounds();
    // The panel is 85% of the key window's width and 60% of its height; without a key window no
    // views are made, yet the presenter and the delegate are still told.
    createWithFrame(CGRectMake(0, 0, screen.size.width * 0.85, screen.size.height * static_cast<double>(0.6f)));
  }
  if (presenter_) presenter_(true);
  if (RatingDialogDelegate* d = delegate()) d->rateDialogDidPrompt();
}

void RatingDialogView::setRating(int32_t stars) {
  // Out-of-range input is clamped: 0 becomes 1 and 7 becomes 5.
  rating_ = std::clamp(stars, 1, 5);
  touchedStars_ = true;
  // The stars view is set only when it differs, so a call that came from the view does not set it
  // again.
  if (stars_ && stars_->rating() != rating_) stars_->setRating(rating_);
  // Five stars lead to the confirm page with the review link; one to four stars stay on the
  // feedback page.
  if (rating_ >= 5)
    showConfirmFrame();
  else
    showFeedbackFrame();
}

void RatingDialogView::setFeedbackText(const std::string& text) {
  feedbackText_ = text;
  // Same guard as for the stars: text typed into the field is not written back to it.
  if (textField_ && textField_->text() != text) textField_->setText(text);
  updateSubmitButton();
}

const std::string& RatingDialogView::lineText(bool tablet) const {
  // The confirm page shows the ask line; the feedback page shows the description until the stars
  // are touched, then the feedback line.
  if (!isFeedbackFrameShow_) return tablet ? texts_.askRateIpad : texts_.askRate;
  // The first page (stars untouched) keeps its own line; the feedback page says what the text is for.
  if (!touchedStars_) return tablet ? texts_.desRateIpad : texts_.desRate;
  return texts_.feedback;
}

std::string RatingDialogView::feedbackMailAddress() const {
  // The subject and the body are percent-encoded so that the typed feedback cannot break the
  // mailto query.
  return "mailto:" + Deployment::supportMailAddress() + "?subject=" + os::URLOpener::encodeComponent("Vardle support") +
         "&body=" + os::URLOpener::encodeComponent(feedbackText_);
}

std::string RatingDialogView::ratingsURL() const {
  // An empty ratingsURL_ falls back to the deployment's review page.
  return ratingsURL_.empty() ? Deployment::reviewPageAddress() : ratingsURL_;
}

void RatingDialogView::submit() {
  if (!submitEnabled()) return;
  bool opened = isFeedbackFrameShow_ ? os::URLOpener::openMail(feedbackMailAddress())
                                     : os::URLOpener::open(ratingsURL());
  // If neither the mail nor the page could open, the prompt is put off like "later" instead of
  // being marked as rated.
  if (!opened) {
    os::log("RatingDialogView: could not open the %s; asking again later",
            isFeedbackFrameShow_ ? "feedback mail" : "review page");
    later();
    return;
  }
  // A sent feedback mail marks this version as rated, the same as opening the review page.
  defaults()->setObject(os::Value(applicationVersion_), kRatedVersionKey);
  defaults()->synchronize();
  hide();
}

void RatingDialogView::later() {
  // The date of "later" starts the remindPeriod_ wait in shouldPromptForRating.
  defaults()->setObject(os::Value(os::currentDate()), kReminderDateKey);
  defaults()->synchronize();
  hide();
}

void RatingDialogView::decline() {
  defaults()->setObject(os::Value(applicationVersion_), kDeclinedVersionKey);
  defaults()->synchronize();
  hide();
}

void RatingDialogView::hide() {
  // shown_ is cleared first, so a later event may prompt again once the period rules allow it.
  shown_ = false;
  removeOverlay();
  if (presenter_) presenter_(false);
}

// ---- The dialog's views

void RatingDialogView::removeOverlay() {
  if (!overlay_) return;
  // The field gives up the keyboard and drops its delegate before it goes, so it sends no more
  // callbacks to this object.
  if (textField_) {
    textField_->resignFirstResponder();
    textField_->setDelegate(nullptr);
  }
  // The local reference keeps the overlay alive until removeFromSuperview, after every member
  // pointer has been cleared.
  os::Ref<UIView> overlay = overlay_;
  overlay_ = nullptr;
  panel_ = nullptr;
  line_ = nullptr;
  buttonRow_ = nullptr;
  stars_ = nullptr;
  textField_ = nullptr;
  submit_button_ = later_button_ = cancle_button_ = nullptr;
  overlay->removeFromSuperview();
}

void RatingDialogView::createWithFrame(CGRect frame) {
  UIWindow* window = UIWindow::keyWindow();
  if (!window) return;
  tablet_ = os::currentDeviceProfile().isPad();
  // Rows are placed at fractions of the panel height h: title at 5%, stars at 18%, line at 30%,
  // field at 55%, buttons at 75%.
  const double w = frame.size.width, h = frame.size.height;
  CGRect screen = window->bounds();

  // The dimmed screen under the dialog, taking every touch that misses it.
  overlay_ = UIView::viewWithFrame(screen);
  overlay_->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
  window->addSubview(overlay_);

  panel_ = UIView::viewWithFrame(frame);
  panel_->setTag(kPanelTag);
  panel_->setCenter(CGPointMake(screen.size.width / 2, screen.size.height / 2));
  panel_->setBackgroundColor(UIColor::whiteColor());
  panel_->setClipsToBounds(true);
  overlay_->addSubview(panel_);
  // The feedback page's panel frame, restored by showFeedbackFrame and shortened by
  // showConfirmFrame.
  backUpBgRect_ = panel_->frame();

  UILabel* title = UILabel::labelWithFrame(CGRectMake(0, 0.05 * h, w, 30));
  title->setText(texts_.title);
  title->setFont(UIFont::systemFontOfSize(tablet_ ? 26 : 16));
  title->setTextColor(UIColor::blackColor());
  title->setTextAlignment(os::TextAlignmentCenter);
  panel_->addSubview(title);

  stars_ = StarRatingView::viewWithFrame(CGRectMake(0, 0.18 * h, w, 80));
  UIImage* full = myLibraryImageNamed("star_on.png");
  stars_->setFullImage(full);
  stars_->setEmptyImage(myLibraryImageNamed("star_off.png"));
  // The gap is an eighth of the star image's width; with no image the view keeps its own gap.
  if (full) stars_->setGap(full->size().width * 0.125);
  stars_->setEditable(true);
  stars_->setRating(3);
  // Told only after the first rating is set, so the 3 it starts with is not a change.
  std::weak_ptr<bool> alive = alive_;
  stars_->setRatingChanged([this, alive](int32_t rating) {
    if (!alive.expired()) setRating(rating);
  });
  panel_->addSubview(stars_);

  line_ = UILabel::labelWithFrame(CGRectMake(0, 0.3 * h, tablet_ ? 0.97 * w : w, 80));
  line_->setTag(kLineTag);
  line_->setFont(UIFont::systemFontOfSize(tablet_ ? 24 : 14));
  line_->setTextColor(UIColor::blackColor());
  line_->setNumberOfLines(0);
  line_->setTextAlignment(os::TextAlignmentCenter);
  line_->setText(lineText(tablet_));
  panel_->addSubview(line_);

  textField_ = UITextField::textFieldWithFrame(CGRectMake(0, 0.55 * h, 0.9 * w, tablet_ ? 50 : 30));
  textField_->setFont(UIFont::systemFontOfSize(tablet_ ? 26 : 16));
  textField_->setBackgroundColor(kFieldGrey);
  textField_->setTextColor(UIColor::blackColor());
  CGPoint panelCentre = panel_->convertPointToView(
      CGPointMake(panel_->bounds().size.width / 2, panel_->bounds().size.height / 2), nullptr);
  // The field's centre x is the panel's centre converted to window coordinates less a tenth of the
  // panel width; its y is kept.
  textField_->setCenter(CGPointMake(panelCentre.x - 0.1 * w, textField_->center().y));
  textField_->setDelegate(this);
  panel_->addSubview(textField_);

  const float third = static_cast<float>(w) / 3;
  const float bw = third * 0.92f;
  // For w = 300: third is 100, bw is 92 and margin is 4, which offsets the whole row by 4.
  const float margin = (third - bw) / 2;
  buttonRow_ = UIView::viewWithFrame(CGRectMake(margin, 0.75 * h, w, 0.17 * h));
  buttonRow_->setTag(kButtonRowTag);
  panel_->addSubview(buttonRow_);
  // The row's feedback-page centre, restored by showFeedbackFrame and raised by showConfirmFrame.
  backUpPoint_ = buttonRow_->center();

  const double rowWidth = buttonRow_->bounds().size.width, rowHeight = buttonRow_->bounds().size.height;
  // Captures by reference, which holds only because it is called within this function; each
  // button's action checks the weak handle first.
  auto makeButton = [&](double x, const std::string& titleText, void (RatingDialogView::*action)()) {
    UIButton* button = UIButton::buttonWithFrame(CGRectMake(x, 0, bw, rowHeight));
    button->setTitle(titleText);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(tablet_ ? 24 : 14));
    button->titleLabel()->setTextAlignment(os::TextAlignmentCenter);
    button->setTitleColor(UIColor::blackColor(), UIControlState::Normal);
    button->setBackgroundColor(kFieldGrey);
    button->setHighlightedBackgroundColor(UIColor::colorWithRed(0.78, 0.78, 0.78, 1));
    button->addAction([this, alive, action](UIButton*) {
      if (!alive.expired()) (this->*action)();
    });
    buttonRow_->addSubview(button);
    return button;
  };
  submit_button_ = makeButton(0, texts_.send, &RatingDialogView::submit);
  later_button_ = makeButton(rowWidth / 3, texts_.later, &RatingDialogView::later);
  // The "later" title may wrap onto several lines.
  later_button_->titleLabel()->setNumberOfLines(0);
  cancle_button_ = makeButton(2 * rowWidth / 3, texts_.no, &RatingDialogView::decline);

  isFeedbackFrameShow_ = true;
  updateSubmitButton();
}

void RatingDialogView::updateSubmitButton() {
  if (!submit_button_) return;
  bool enabled = submitEnabled();
  submit_button_->setEnabled(enabled);
  // Light grey while it cannot send; the review page's own colour; black otherwise.
  submit_button_->setTitleColor(!enabled ? UIColor::lightGrayColor()
                                : isFeedbackFrameShow_ ? UIColor::blackColor()
                                                       : kReviewTitleColor,
                                UIControlState::Normal);
}

void RatingDialogView::movePanel(double direction) {
  // Only phones move the panel, by one submit-button height: -1 lifts it when editing starts, +1
  // brings it back.
  if (tablet_ || !panel_ || !submit_button_) return;
  UIView* panel = panel_;
  double by = direction * submit_button_->bounds().size.height;
  UIView::animateWithDuration(kPanelMoveSeconds, [panel, by] {
    CGPoint c = panel->center();
    panel->setCenter(CGPointMake(c.x, c.y + by));
  });
}

void RatingDialogView::showFeedbackFrame() {
  isFeedbackFrameShow_ = true;
  // Without views only the flag changes, and a later createWithFrame starts on the feedback page
  // anyway.
  if (!panel_) return;
  submit_button_->setTitle(texts_.send);
  textField_->setHidden(false);
  buttonRow_->setCenter(backUpPoint_);
  line_->setText(lineText(tablet_));
  panel_->setFrame(backUpBgRect_);
  updateSubmitButton();
}

void RatingDialogView::showConfirmFrame() {
  if (!panel_) {
    isFeedbackFrameShow_ = false;
    return;
  }
  // Editing had lifted the panel, so it is moved back as the field closes.
  if (textField_->isEditing()) {
    textField_->resignFirstResponder();
    movePanel(1);
  }
  // Set before lineText and updateSubmitButton, which both read it.
  isFeedbackFrameShow_ = false;
  double lift = submit_button_->bounds().size.height;
  submit_button_->setTitle(texts_.yes);
  textField_->setHidden(true);
  // The row rises by one button height and the panel loses the same height: with a 40-high button,
  // both move by 40.
  buttonRow_->setCenter(CGPointMake(backUpPoint_.x, backUpPoint_.y - lift));
  line_->setText(lineText(tablet_));
  updateSubmitButton();
  CGRect frame = backUpBgRect_;
  frame.size.height -= lift;
  panel_->setFrame(frame);
}

void RatingDialogView::textFieldDidBeginEditing(UITextField*) { movePanel(-1); }

bool RatingDialogView::textFieldShouldReturn(UITextField* field) {
  movePanel(1);
  field->resignFirstResponder();
  // Returning false keeps the return key out of the text; it only closes editing and moves the
  // panel back.
  return false;
}

bool RatingDialogView::shouldChangeCharactersInRange(UITextField* field, size_t location, size_t length,
                                                     const std::string& replacement) {
  std::string next = field->text();
  // The text the field will hold after this edit is built here, so the submit button matches it
  // before the field updates.
  next.replace(location, length, replacement);
  feedbackText_ = next;
  updateSubmitButton();
  return true;
}
