#include "Classes/Services/RatingDialogView.h"

#include <curl/curl.h>

#include <algorithm>

#include "Classes/AppGlobals/LanguageBundle.h"
#include "Classes/AppGlobals/TextFormat.h"
#include "Classes/Config/Deployment.h"
#include "os/App.h"
#include "os/Clock.h"
#include "os/Log.h"
#include "os/MainQueue.h"
#include "os/NotificationCenter.h"
#include "os/Paths.h"
#include "os/PropertyList.h"
#include "os/URLOpener.h"
#include "os/UserDefaults.h"
#include "os/WorkQueue.h"

namespace {

RatingDialogView* instance = nullptr;

os::UserDefaults* defaults() { return os::UserDefaults::standardUserDefaults(); }

// An information entry of the bundle ("CFBundleVersion", "CFBundleDisplayName").
std::string bundleInfo(const char* key) {
  std::string path = os::pathForResource("Info", "plist");
  if (path.empty()) return "";
  return os::dictionaryWithContentsOfFile(path)[key].stringValue();
}

constexpr double kProbeTimeoutSeconds = 10;
constexpr double kPromptDelaySeconds = 0.5;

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
  applicationVersion_ = bundleInfo("CFBundleVersion");
  probeAddress_ = Deployment::ratingProbeAddress();
  lookUpTexts(nullptr);
  os::NotificationCenter::defaultCenter()->addObserver(this, os::kAppDidFinishLaunchingNotification, nullptr,
                                                       [this](const os::Notification&) { applicationLaunched(); });
}

RatingDialogView::~RatingDialogView() {
  os::NotificationCenter::defaultCenter()->removeObserver(this);
  if (RatingDialogDelegate* d = delegate()) d->rateDialogRemove();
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
  delegate_ = delegate ? delegate->weakRatingDelegate() : std::weak_ptr<RatingDialogDelegate*>();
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

bool RatingDialogView::probe(const std::string& address, double timeoutSeconds) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Any answer will do, so no cached copy and no following of redirections.
  struct curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result == CURLE_OK && status > 0;
}

void RatingDialogView::promptIfNetworkAvailable() {
  if (probing_ || shown_) return;
  probing_ = true;
  std::weak_ptr<bool> alive = alive_;
  std::string address = probeAddress_;
  os::WorkQueue::global().post([this, alive, address] {
    bool answered = probe(address, kProbeTimeoutSeconds);
    os::dispatchMain([this, alive, answered] {
      if (alive.expired()) return;
      probing_ = false;
      if (!answered) {
        os::log("RatingDialogView: no answer from the network; no prompt this time");
        return;
      }
      os::dispatchMainAfter(kPromptDelaySeconds, [this, alive] {
        if (!alive.expired() && !shown_) promptForRating();
      });
    });
  });
}

void RatingDialogView::promptForRating() {
  shown_ = true;
  rating_ = 3;
  touchedStars_ = false;
  feedbackText_.clear();
  isFeedbackFrameShow_ = true;
  if (presenter_) presenter_(true);
  if (RatingDialogDelegate* d = delegate()) d->rateDialogDidPrompt();
}

void RatingDialogView::setRating(int32_t stars) {
  rating_ = std::clamp(stars, 1, 5);
  touchedStars_ = true;
  isFeedbackFrameShow_ = rating_ < 5;
}

void RatingDialogView::setFeedbackText(const std::string& text) { feedbackText_ = text; }

const std::string& RatingDialogView::lineText(bool tablet) const {
  if (!isFeedbackFrameShow_) return tablet ? texts_.askRateIpad : texts_.askRate;
  // The first page (stars untouched) keeps its own line; the feedback page says what the text is for.
  if (!touchedStars_) return tablet ? texts_.desRateIpad : texts_.desRate;
  return texts_.feedback;
}

std::string RatingDialogView::feedbackMailAddress() const {
  return "mailto:" + Deployment::supportMailAddress() + "?subject=" + os::URLOpener::encodeComponent("Vardle support") +
         "&body=" + os::URLOpener::encodeComponent(feedbackText_);
}

std::string RatingDialogView::ratingsURL() const {
  return ratingsURL_.empty() ? Deployment::reviewPageAddress() : ratingsURL_;
}

void RatingDialogView::submit() {
  if (!submitEnabled()) return;
  bool opened = isFeedbackFrameShow_ ? os::URLOpener::openMail(feedbackMailAddress())
                                     : os::URLOpener::open(ratingsURL());
  if (!opened) {
    os::log("RatingDialogView: could not open the %s; asking again later",
            isFeedbackFrameShow_ ? "feedback mail" : "review page");
    later();
    return;
  }
  defaults()->setObject(os::Value(applicationVersion_), kRatedVersionKey);
  defaults()->synchronize();
  hide();
}

void RatingDialogView::later() {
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
  shown_ = false;
  if (presenter_) presenter_(false);
}
