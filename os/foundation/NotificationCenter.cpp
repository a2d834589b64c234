/*
 * Keeps observer registrations in one vector under one mutex and delivers each post synchronously
 * on the posting thread. A post copies the matching registrations under the lock, then calls each
 * callback outside it after rechecking its active flag, which removal clears under the same lock.
 * Callbacks may therefore post, add or remove observers without deadlock, and the shared pointers
 * keep a removed registration alive until the post that copied it ends.
 */
#include "os/foundation/NotificationCenter.h"

#include <algorithm>

namespace os {

NotificationCenter* NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter();  // lives as long as the process
  return center;
}

void NotificationCenter::addObserver(const void* observer, const std::string& name, const Object* sender,
                                     Callback callback) {
  if (!observer || !callback) return;
  auto registration = std::make_shared<Registration>(Registration{observer, name, sender, std::move(callback)});
  std::lock_guard<std::mutex> lock(mutex_);
  registrations_.push_back(std::move(registration));
}

void NotificationCenter::postNotification(const std::string& name, Object* sender, const Value& userInfo) {
  std::vector<std::shared_ptr<Registration>> matching;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& r : registrations_) {
      // An empty registered name matches every name and a null registered sender matches every
      // sender; a registration for "" with a null sender receives every post.
      if ((r->name.empty() || r->name == name) && (!r->sender || r->sender == sender)) matching.push_back(r);
    }
  }
  Notification notification{name, sender, userInfo};
  for (const auto& r : matching) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Skips a registration that an earlier callback of this same post removed.
      if (!r->active) continue;
    }
    // Runs unlocked, so the callback may re-enter the center.
    r->callback(notification);
  }
}

void NotificationCenter::removeObserver(const void* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
    if (r->observer != observer) return false;
    r->active = false;
    return true;
  });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
    if (r->observer != observer || r->name != name) return false;
    r->active = false;
    return true;
  });
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registrations_.size();
}

}  // namespace os
