#pragma once
// Host names looked up off the main thread. A lookup waits on the network's name servers (seconds when one does not
// answer), so it runs on a thread of its own, detached: nothing waits for it, a quit ends the process whatever it is
// doing, and what it finds goes only into a state it shares with those who asked. A numeric address ("A.B.C.D", and
// the other forms inet_aton reads) is read at once, with no lookup.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace os {

class HostLookup {
 public:
  // The lookup of `host` (its IPv4 address): the one under way for that name, or one that ended less than
  // `freshSeconds` ago, else a new one. A numeric address is done at once.
  static std::shared_ptr<HostLookup> begin(const std::string& host, double freshSeconds = 0);

  bool done() const;
  // The address found (network byte order); nothing while under way or where the name did not resolve.
  std::optional<uint32_t> address() const;
  // Whether it ended with no answer from the name servers (none answered in their time, or none could be asked), as
  // against one that found the name has no address.
  bool unanswered() const;

  // Calls `done` on the main queue with the address the lookup of `host` finds (or nothing where it does not
  // resolve, or gives no answer within `withinSeconds`).
  static void whenDone(const std::string& host, double withinSeconds,
                       std::function<void(std::optional<uint32_t>)> done);

  // The address of the last lookup of `host` to end in this run, or of the numeric address; nothing where none
  // ended or the last did not resolve. Never waits.
  static std::optional<uint32_t> lastFound(const std::string& host);

  struct State;
  explicit HostLookup(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// The address a numeric host text stands for, read without any lookup; nothing for a name.
std::optional<uint32_t> numericHostAddress(const std::string& host);

}  // namespace os
