/*
 * Holds the installed center in one atomic pointer; it never owns or deletes it.
 */
#include "Classes/Services/LocalNotificationCenter.h"

#include <atomic>

namespace {
std::atomic<LocalNotificationCenter*> current{nullptr};
}

LocalNotificationCenter* LocalNotificationCenter::shared() { return current.load(); }

void LocalNotificationCenter::setShared(LocalNotificationCenter* center) { current.store(center); }
