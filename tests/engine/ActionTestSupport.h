#pragma once
// Small fixtures for the action tests: a probe interval action that writes what happens to it into a journal, a
// subclass maker for checks that copies and reverses keep the receiver's class, and a running node.

#include <string>
#include <vector>

#include "engine/CCActionInterval.h"
#include "engine/CCNode.h"
#include "os/foundation/Assert.h"
#include "tests/engine/EngineFixture.h"

namespace vardle::test {

using Journal = std::vector<std::string>;

// An interval action that records "name start", "name <t>" (its update values) and "name stop".
class Probe : public CCActionInterval {
 public:
  CC_ACTION_ALLOC(Probe)

  static Probe* make(const char* name, Journal* journal, float duration) {
    return os::create<Probe>([&](Probe* p) {
      p->name = name;
      p->journal = journal;
      return p->initWithDuration(duration);
    });
  }
  CCAction* copyWithZone(void*) const override {
    Probe* copy = Probe::make(name.c_str(), journal, duration_);
    return os::retain(copy);
  }
  void startWithTarget(CCNode* target) override {
    CCActionInterval::startWithTarget(target);
    journal->push_back(name + " start");
  }
  void stop() override {
    journal->push_back(name + " stop");
    CCActionInterval::stop();
  }
  void update(float t) override {
    journal->push_back(os::format("%s %g", name.c_str(), t));
    values.push_back(t);
  }
  // A probe of the same duration named with a trailing prime.
  CCActionInterval* reverse() override { return Probe::make((name + "'").c_str(), journal, duration_); }

  std::string name;
  Journal* journal = nullptr;
  std::vector<float> values;
};

// A subclass that declares its own class, so that copies and reverses can be checked to keep it.
template <class Base>
class Sub : public Base {
 public:
  CC_ACTION_ALLOC(Sub)
};

// Makes a Sub<Base> with the given initialiser call, autoreleased.
template <class Base, class Init>
Sub<Base>* makeSub(Init&& init) {
  return os::create<Sub<Base>>([&](Sub<Base>* a) { return init(static_cast<Base*>(a)); });
}

// A node that runs (its actions are stepped by the manager).
inline CCNode* runningNode() {
  CCNode* node = CCNode::node();
  node->onEnter();
  return node;
}

}  // namespace vardle::test
