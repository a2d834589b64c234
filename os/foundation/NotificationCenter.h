#pragma once
// Broadcast notifications within the process, delivered synchronously on the posting thread.
//
// An observer is any address that names the listener (usually `this`); it registers a callback for one name
// (an empty name: every notification) and one sender (nullptr: any sender). A post calls, in registration order,
// the callbacks registered when the post began that are still registered when their turn comes: an observer
// removed during a post is not called afterwards, and one added during a post waits for the next post.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/foundation/Value.h"

namespace os {

class Object;

struct Notification {
  std::string name;
  Object* object = nullptr;  // the sender, may be null
  Value userInfo;            // null when the poster gave none
};

class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  static NotificationCenter* defaultCenter();

  void addObserver(const void* observer, const std::string& name, const Object* sender, Callback callback);
  void postNotification(const std::string& name, Object* sender = nullptr, const Value& userInfo = Value());
  // Every registration of the observer.
  void removeObserver(const void* observer);
  // The observer's registrations for that name (any sender).
  void removeObserver(const void* observer, const std::string& name);

  size_t observerCount() const;

 private:
  struct Registration {
    const void* observer;
    std::string name;
    const Object* sender;
    Callback callback;
    bool active = true;  // cleared under the lock on removal
  };
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
};

}  // namespace os
