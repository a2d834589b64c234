#pragma once
// The root object: an intrusive reference count with retain, release and autorelease, per-thread autorelease
// pools, a retaining handle, and the two-phase creation helpers.
//
// Creation is two-phase: `new T()`, then one of T's `init...` functions, which answers false on failure.
//   T* owned  = os::createOwned<T>([&](T* t) { return t->initWithThing(x); });   // retain count 1, caller owns
//   T* shared = os::create<T>([&](T* t) { return t->initWithThing(x); });        // autoreleased
// A failed init releases the half-made object and both answer nullptr; an init that throws releases it too.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace os {

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Adds one reference; answers this object.
  Object* retain();
  // Drops one reference; the last one destroys the object.
  void release();
  // Hands one reference to the current thread's innermost autorelease pool; answers this object.
  Object* autorelease();
  uint32_t retainCount() const { return retainCount_.load(std::memory_order_relaxed); }

  // A short text for logs.
  virtual std::string description() const;

 protected:
  virtual ~Object();

 private:
  std::atomic<uint32_t> retainCount_{1};
};

// Typed forms of retain and autorelease; null-safe like a message to nil.
template <class T>
T* retain(T* object) {
  if (object) object->retain();
  return object;
}
template <class T>
T* autorelease(T* object) {
  if (object) object->autorelease();
  return object;
}
inline void release(Object* object) {
  if (object) object->release();
}

// A scope that collects autoreleased objects of this thread and releases them when it ends or is drained.
// Pools nest: autorelease() always goes to the innermost pool of the calling thread.
class AutoreleasePool {
 public:
  AutoreleasePool();
  ~AutoreleasePool();
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

  // Releases every object collected so far; the pool stays in place.
  void drain();
  size_t count() const { return objects_.size(); }

  // The innermost pool of the calling thread, or nullptr.
  static AutoreleasePool* current();
  // Adds an object to the innermost pool; with no pool on this thread the object leaks and a warning is logged.
  static void addObject(Object* object);

 private:
  std::vector<Object*> objects_;
  AutoreleasePool* outer_;
};

// A retaining handle: holds one reference for as long as it points at the object.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : ptr_(object) {  // NOLINT: implicit on purpose, a handle is assigned like a pointer
    if (ptr_) ptr_->retain();
  }
  Ref(const Ref& other) : Ref(other.ptr_) {}
  Ref(Ref&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  template <class U>
  Ref(const Ref<U>& other) : Ref(other.get()) {}
  ~Ref() {
    if (ptr_) ptr_->release();
  }

  Ref& operator=(const Ref& other) {
    reset(other.ptr_);
    return *this;
  }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      T* old = ptr_;
      ptr_ = other.ptr_;
      other.ptr_ = nullptr;
      if (old) old->release();
    }
    return *this;
  }
  Ref& operator=(T* object) {
    reset(object);
    return *this;
  }

  // Points at another object: retains the new one before releasing the old one.
  void reset(T* object = nullptr) {
    if (object) object->retain();
    T* old = ptr_;
    ptr_ = object;
    if (old) old->release();
  }
  // Takes over a reference the caller already owns (from createOwned or an init), without retaining.
  void adopt(T* object) {
    T* old = ptr_;
    ptr_ = object;
    if (old) old->release();
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  operator T*() const { return ptr_; }  // NOLINT
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// Two-phase creation: allocate, run the initialiser, release on failure.
// An initialiser that throws (a failed assertion under a throwing handler) releases the object too.
template <class T, class Init>
T* initOrRelease(T* object, Init&& init) {
  bool made = false;
  try {
    made = init(object);
  } catch (...) {
    object->release();
    throw;
  }
  if (!made) {
    object->release();
    return nullptr;
  }
  return object;
}
template <class T, class Init>
T* createOwned(Init&& init) {
  return initOrRelease(new T(), std::forward<Init>(init));
}
template <class T, class Init>
T* create(Init&& init) {
  return autorelease(createOwned<T>(std::forward<Init>(init)));
}
// The plain `init()` forms.
template <class T>
T* createOwned() {
  return createOwned<T>([](T* t) { return t->init(); });
}
template <class T>
T* create() {
  return autorelease(createOwned<T>());
}

// isKindOfClass-style checks.
template <class T, class U>
bool isKind(const U* object) {
  return dynamic_cast<const T*>(object) != nullptr;
}

}  // namespace os
