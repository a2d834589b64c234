/*
 * Implements the atomic retain count and the per-thread autorelease pools. Each thread keeps a
 * pointer to its innermost pool; each pool remembers the one it replaced and restores it when
 * destroyed, so a thread's pools must end in the reverse order of their creation.
 */
#include "os/foundation/Object.h"

#include <cstdio>
#include <typeinfo>

#include "os/foundation/Assert.h"
#include "os/foundation/Log.h"

namespace os {

namespace {
thread_local AutoreleasePool* innermostPool = nullptr;
}

Object::~Object() = default;

Object* Object::retain() {
  retainCount_.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void Object::release() {
  // The acquire-release order makes every other thread's earlier writes visible before the delete.
  uint32_t before = retainCount_.fetch_sub(1, std::memory_order_acq_rel);
  CCAssert(before > 0, "Object released more often than retained.");
  // A previous count of 1 means this call dropped the last reference.
  if (before == 1) delete this;
}

Object* Object::autorelease() {
  AutoreleasePool::addObject(this);
  return this;
}

std::string Object::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "<%s = %p>", typeid(*this).name(), static_cast<const void*>(this));
  return buf;
}

AutoreleasePool::AutoreleasePool() : outer_(innermostPool) { innermostPool = this; }

AutoreleasePool::~AutoreleasePool() {
  drain();
  innermostPool = outer_;
}

void AutoreleasePool::drain() {
  // Releasing can autorelease more objects into this pool: keep going until it stays empty.
  while (!objects_.empty()) {
    std::vector<Object*> batch;
    // Swapping empties objects_ first, so releases that autorelease more objects add them to a
    // fresh vector instead of the one being iterated.
    batch.swap(objects_);
    for (Object* object : batch) object->release();
  }
}

AutoreleasePool* AutoreleasePool::current() { return innermostPool; }

void AutoreleasePool::addObject(Object* object) {
  if (!object) return;
  if (!innermostPool) {
    os::log("autorelease with no pool in place on this thread: %s leaks", object->description().c_str());
    return;
  }
  innermostPool->objects_.push_back(object);
}

}  // namespace os
