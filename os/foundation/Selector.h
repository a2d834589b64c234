#pragma once
// Target/selector pairs. A Selector names a member function of some class derived from os::Object and calls it on
// a target. Selectors compare and hash by name, as message names do: two classes' `update` are the same selector,
// and the target's own class decides what runs. Shapes of call:
//   void f();                  sel.invoke(target)
//   void f(float dt);          sel.invoke(target, dt)
//   void f(U* sender);         sel.invoke(target, sender)         (U derived from os::Object)
//   void f(U* sender, void*);  sel.invoke(target, sender, data)
// Build one with OS_SELECTOR(Class, method): the name is the method's name.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "os/foundation/Assert.h"
#include "os/foundation/Object.h"

namespace os {

class Selector {
 public:
  enum class Shape { None, Float, Sender, SenderData };

  Selector() = default;

  template <class T>
  Selector(void (T::*fn)(), const char* name) : name_(name), shape_(Shape::None) {
    call_ = std::make_shared<Call>([fn](Object* t, float, Object*, void*) { (target<T>(t)->*fn)(); });
  }
  template <class T>
  Selector(void (T::*fn)(float), const char* name) : name_(name), shape_(Shape::Float) {
    call_ = std::make_shared<Call>([fn](Object* t, float dt, Object*, void*) { (target<T>(t)->*fn)(dt); });
  }
  template <class T, class U>
  Selector(void (T::*fn)(U*), const char* name) : name_(name), shape_(Shape::Sender) {
    static_assert(std::is_base_of_v<Object, U> || std::is_same_v<U, Object>, "sender must be an os::Object");
    call_ = std::make_shared<Call>(
        [fn](Object* t, float, Object* s, void*) { (target<T>(t)->*fn)(s ? dynamic_cast<U*>(s) : nullptr); });
  }
  template <class T, class U>
  Selector(void (T::*fn)(U*, void*), const char* name) : name_(name), shape_(Shape::SenderData) {
    call_ = std::make_shared<Call>([fn](Object* t, float, Object* s, void* d) {
      (target<T>(t)->*fn)(s ? dynamic_cast<U*>(s) : nullptr, d);
    });
  }

  // A named selector that calls nothing: a name to compare against, or a stand-in in tests.
  static Selector named(const char* name) {
    Selector s;
    s.name_ = name;
    return s;
  }

  const std::string& name() const { return name_; }
  Shape shape() const { return shape_; }
  bool isNull() const { return name_.empty(); }
  explicit operator bool() const { return !name_.empty(); }
  bool callable() const { return static_cast<bool>(call_); }

  // Calls the member function on the target; arguments the shape does not take are ignored.
  void invoke(Object* target) const { invoke(target, 0.0f, nullptr, nullptr); }
  void invoke(Object* target, float dt) const { invoke(target, dt, nullptr, nullptr); }
  void invoke(Object* target, Object* sender) const { invoke(target, 0.0f, sender, nullptr); }
  void invoke(Object* target, Object* sender, void* data) const { invoke(target, 0.0f, sender, data); }
  void invoke(Object* target, float dt, Object* sender, void* data) const {
    if (!target || !call_) return;  // a message to nil, or a name-only selector
    (*call_)(target, dt, sender, data);
  }

  friend bool operator==(const Selector& a, const Selector& b) { return a.name_ == b.name_; }
  friend bool operator!=(const Selector& a, const Selector& b) { return !(a == b); }
  friend bool operator<(const Selector& a, const Selector& b) { return a.name_ < b.name_; }

 private:
  using Call = std::function<void(Object*, float, Object*, void*)>;

  template <class T>
  static T* target(Object* t) {
    T* typed = dynamic_cast<T*>(t);
    CCAssert(typed != nullptr, "Selector sent to a target of the wrong class.");
    return typed;
  }

  std::string name_;
  Shape shape_ = Shape::None;
  std::shared_ptr<const Call> call_;
};

}  // namespace os

template <>
struct std::hash<os::Selector> {
  size_t operator()(const os::Selector& s) const noexcept { return std::hash<std::string>()(s.name()); }
};

#define OS_SELECTOR(Class, method) ::os::Selector(&Class::method, #method)
