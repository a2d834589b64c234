#include "Classes/Services/RatingDialogView.h"

#include "os/App.h"
#include "os/Clock.h"
#include "os/NotificationCenter.h"
#include "os/Paths.h"
#include "os/PropertyList.h"
#include "os/UserDefaults.h"

namespace {

RatingDialogView* instance = nullptr;

os::UserDefaults* defaults() { return os::UserDefaults::standardUserDefaults(); }

// The bundle's version (its information entry "CFBundleVersion").
std::string bundleVersion() {
  std::string path = os::pathForResource("Info", "plist");
  if (path.empty()) return "";
  return os::dictionaryWithContentsOfFile(path)["CFBundleVersion"].stringValue();
}

std::optional<double> storedDate(const char* key) {
  os::Value value = defaults()->objectForKey(key);
  if (!value.isDate()) return std::nullopt;
  return value.date().secondsSince1970;
}

}  // namespace

RatingDialogView* RatingDialogView::sharedInstance() {
  if (!instance) instance = new RatingDialogView();
  return instance;
}

void RatingDialogView::purgeSharedInstance() {
  RatingDialogView* old = instance;
  instance = nullptr;
  if (old) old->release();
}

RatingDialogView::RatingDialogView() {
  applicationVersion_ = bundleVersion();
  os::NotificationCenter::defaultCenter()->addObserver(this, os::kAppDidFinishLaunchingNotification, nullptr,
                                                       [this](const os::Notification&) { applicationLaunched(); });
}

RatingDialogView::~RatingDialogView() {
  os::NotificationCenter::defaultCenter()->removeObserver(this);
  if (delegate_) delegate_->rateDialogRemove();
}

void RatingDialogView::applicationLaunched() {
  os::UserDefaults* d = defaults();
  os::Value last = d->objectForKey(kLastVersionKey);
  if (last.isString() && last.string() == applicationVersion_) return;
  d->setInteger(last.isString() ? 1 : 0, kUpdateFlagKey);
  d->setObject(os::Value(applicationVersion_), kLastVersionKey);
  d->setObject(os::Value(os::currentDate()), kFirstUseDateKey);
  d->setInteger(0, kUseCountKey);
  d->setInteger(0, kEventCountKey);
  d->removeObjectForKey(kReminderDateKey);
  d->synchronize();
}

bool RatingDialogView::ratedThisVersion() const {
  return defaults()->objectForKey(kRatedVersionKey) == os::Value(applicationVersion_);
}

bool RatingDialogView::declinedThisVersion() const {
  return defaults()->objectForKey(kDeclinedVersionKey) == os::Value(applicationVersion_);
}

bool RatingDialogView::isUpdateVersion() const { return defaults()->integerForKey(kUpdateFlagKey) == 1; }

bool RatingDialogView::havePromptForRating() const {
  return declinedThisVersion() || ratedThisVersion() || storedDate(kReminderDateKey).has_value();
}

bool RatingDialogView::shouldPromptForRating() const {
  if (debug_) return true;
  if (ratedThisVersion() || declinedThisVersion()) return false;
  std::optional<double> firstUse = storedDate(kFirstUseDateKey);
  if (!firstUse) return false;
  double now = os::currentDate().secondsSince1970;
  if (now - *firstUse < static_cast<double>(daysUntilPrompt_) * 86400) return false;
  auto uses = static_cast<uint64_t>(defaults()->integerForKey(kUseCountKey));
  auto events = static_cast<uint64_t>(defaults()->integerForKey(kEventCountKey));
  if (uses < usesUntilPrompt_ && events < eventsUntilPrompt_) return false;
  std::optional<double> reminder = storedDate(kReminderDateKey);
  if (!reminder) return true;
  return now - *reminder >= static_cast<double>(remindPeriod_) * 86400;
}

void RatingDialogView::incrementUseCount() {
  defaults()->setInteger(defaults()->integerForKey(kUseCountKey) + 1, kUseCountKey);
  defaults()->synchronize();
}

void RatingDialogView::incrementEventCount() {
  defaults()->setInteger(defaults()->integerForKey(kEventCountKey) + 1, kEventCountKey);
  defaults()->synchronize();
}

void RatingDialogView::logEvent(bool countOnly) {
  incrementEventCount();
  if (countOnly || disabled_) return;
  if (shouldPromptForRating()) promptIfNetworkAvailable();
}

void RatingDialogView::logEvent(LanguageBundle* bundle, RatingDialogDelegate* delegate) {
  delegate_ = delegate;
  languageBundle_ = bundle;
  incrementEventCount();
  if (disabled_) return;
  if (shouldPromptForRating()) promptIfNetworkAvailable();
}

void RatingDialogView::promptIfNetworkAvailable() {
  // The probe of a public web address gets no answer without a network: as after a failed probe, nothing is shown
  // and nothing is recorded, and the next event evaluates again.
}
