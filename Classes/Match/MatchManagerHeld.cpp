// Match manager: a match of the player's that waits for the relay's word (held as its own link went, or cut off in a
// run before): asked again once the link is back, and settled before a new search or invitation begins, so that a
// player never has two and no later match is noted over it.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Classes/Match/MatchManager.h"
#include "Classes/Match/MatchResultSettlement.h"
#include "Classes/Match/MatchScreens.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"

void MatchManager::askEnded(MatchResultSettlement::Asking asking) {
  using Asking = MatchResultSettlement::Asking;
  askingAboutCutOff_ = false;
  const bool waits = MatchResultSettlement::waitingQuestion(*this).has_value();
  if (searchAfterSettling_) {
    // The ask under way had no word: the search settles the match without it.
    if (waits && asking != Asking::NoWord && asking != Asking::BeforeMatch) {
      askAboutMatchCutOff(Asking::NoWord);
      return;
    }
    std::function<void()> search = std::exchange(searchAfterSettling_, nullptr);
    if (waits) {
      os::log("MatchManager: the match that waits for the relay's word could not be settled; the search is not begun");
      matchServiceCancelled();
      return;
    }
    os::log("MatchManager: the match that waited for the relay's word is settled; the search begins");
    search();
    return;
  }
  if (waits) watchLink(false);
}

bool MatchManager::settleWaitingMatchFirst(std::function<void()> search) {
  if (!services_.matchService || tutorialMode()) return false;
  const std::optional<MatchResultSettlement::PlayQuestion> waiting = MatchResultSettlement::waitingQuestion(*this);
  if (!waiting) return false;
  const bool queued = static_cast<bool>(searchAfterSettling_);
  searchAfterSettling_ = std::move(search);
  if (queued) return true;
  os::log("MatchManager: the match %llu of %s waits for the relay's word; it is settled before a new one begins",
          static_cast<unsigned long long>(waiting->match), localPlayerId_->c_str());
  unreachableShown_ = false;
  if (services_.screens) services_.screens->showMatchmaking([this] {
      if (!searchAfterSettling_) return;
      searchAfterSettling_ = nullptr;
      os::log("MatchManager: the search was cancelled while a match waited for the relay's word");
      matchServiceCancelled();
    });
  setIdleTimerDisabled(true);
  // An ask under way ends first (askEnded).
  if (!askingAboutCutOff_) askAboutMatchCutOff(MatchResultSettlement::Asking::BeforeMatch);
  return true;
}

void MatchManager::watchLink(bool askIfLinked) {
  if (!services_.matchService || !MatchResultSettlement::waitingQuestion(*this)) return;
  const bool linked = services_.matchService->isLinked();
  if (askIfLinked && linked) return askAboutMatchCutOff(MatchResultSettlement::Asking::InRun);
  linkWasUp_ = linked;
  if (watchingLink_) return;
  watchingLink_ = true;
  std::weak_ptr<bool> alive = alive_;
  auto look = [this, alive] {
    if (alive.lock()) checkLink();
  };
  if (services_.dispatchAfter) {
    services_.dispatchAfter(kLinkWatchSeconds, std::move(look));
  } else {
    os::dispatchMainAfter(kLinkWatchSeconds, std::move(look));
  }
}

void MatchManager::checkLink() {
  watchingLink_ = false;
  // Asked meanwhile (its end watches again), settled, or signed out: nothing to watch for.
  if (askingAboutCutOff_ || !services_.matchService || !MatchResultSettlement::waitingQuestion(*this)) return;
  const bool linked = services_.matchService->isLinked();
  if (linked && !linkWasUp_) {
    os::log("MatchManager: the link is back; the relay is asked about the match that waits for its word");
    return askAboutMatchCutOff(MatchResultSettlement::Asking::InRun);
  }
  watchLink(false);
}
