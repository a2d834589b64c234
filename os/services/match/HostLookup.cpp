#include "os/services/match/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"

namespace os {

namespace {

double steadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Names looked up in one run stay few (the relay's, the relays of held matches); past this many the ended lookups
// are forgotten.
constexpr size_t kMaxRememberedNames = 32;
// How often a wait for a lookup (whenDone) looks again.
constexpr double kWhenDonePollSeconds = 0.02;

}  // namespace

// What a lookup and those who asked for it share: the lookup's thread writes it once, as it ends, and touches
// nothing else, so it may end at any time, after anyone stopped waiting for it or as the process quits.
struct HostLookup::State {
  mutable std::mutex mutex;
  bool done = false;
  std::optional<uint32_t> address;
  bool unanswered = false;  // ended with no answer from the name servers
  double endedAt = 0;
  // What the name's previous lookup found, answered by lastFound while this one is under way.
  std::optional<uint32_t> previous;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<HostLookup::State>> latest;
};

// Never destroyed: a lookup thread may outlive every other object of the process.
Registry& registry() {
  static Registry* shared = new Registry;
  return *shared;
}

void lookUp(const std::shared_ptr<HostLookup::State>& state, const std::string& host) {
  // The resolution ENet's own makes (enet_address_set_host): the first IPv4 address of the name.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  std::optional<uint32_t> address;
  const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status == 0) {
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET || !entry->ai_addr || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
      address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
      break;
    }
    freeaddrinfo(found);
  }
  std::lock_guard<std::mutex> lock(state->mutex);
  state->address = address;
  // A name server that gave no answer in its time (or none reached) is no answer about the name.
  state->unanswered = status == EAI_AGAIN;
  state->done = true;
  state->endedAt = steadyNow();
}

// Starts the lookup on a detached thread with every signal blocked (a quit asked by a signal is the main thread's
// to hear); marks it ended with nothing where no thread can be had.
void startLookup(std::shared_ptr<HostLookup::State> state, std::string host) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    std::thread([state, host] { lookUp(state, host); }).detach();
  } catch (const std::system_error& e) {
    log("host lookup: no thread for the lookup of %s (%s)", host.c_str(), e.what());
    std::lock_guard<std::mutex> lock(state->mutex);
    state->done = true;
    state->endedAt = steadyNow();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

std::optional<uint32_t> numericHostAddress(const std::string& host) {
  in_addr address{};
  if (host.empty() || host.find('\0') != std::string::npos || inet_aton(host.c_str(), &address) == 0)
    return std::nullopt;
  return address.s_addr;
}

std::shared_ptr<HostLookup> HostLookup::begin(const std::string& host, double freshSeconds) {
  auto state = std::make_shared<State>();
  if (std::optional<uint32_t> numeric = numericHostAddress(host)) {
    state->done = true;
    state->address = numeric;
    return std::make_shared<HostLookup>(state);
  }
  Registry& names = registry();
  {
    std::lock_guard<std::mutex> lock(names.mutex);
    auto it = names.latest.find(host);
    if (it != names.latest.end()) {
      const std::shared_ptr<State>& latest = it->second;
      std::lock_guard<std::mutex> stateLock(latest->mutex);
      if (!latest->done || steadyNow() - latest->endedAt < freshSeconds) return std::make_shared<HostLookup>(latest);
      state->previous = latest->address;
    }
    if (it == names.latest.end() && names.latest.size() >= kMaxRememberedNames) {
      std::erase_if(names.latest, [](const auto& entry) {
        std::lock_guard<std::mutex> stateLock(entry.second->mutex);
        return entry.second->done;
      });
    }
    names.latest[host] = state;
  }
  startLookup(state, host);
  return std::make_shared<HostLookup>(state);
}

bool HostLookup::done() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->done;
}

std::optional<uint32_t> HostLookup::address() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->done ? state_->address : std::nullopt;
}

bool HostLookup::unanswered() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->done && state_->unanswered;
}

std::optional<uint32_t> HostLookup::lastFound(const std::string& host) {
  if (std::optional<uint32_t> numeric = numericHostAddress(host)) return numeric;
  Registry& names = registry();
  std::lock_guard<std::mutex> lock(names.mutex);
  auto it = names.latest.find(host);
  if (it == names.latest.end()) return std::nullopt;
  std::lock_guard<std::mutex> stateLock(it->second->mutex);
  return it->second->done ? it->second->address : it->second->previous;
}

void HostLookup::whenDone(const std::string& host, double withinSeconds,
                          std::function<void(std::optional<uint32_t>)> done) {
  if (!done) return;
  std::shared_ptr<HostLookup> lookup = begin(host);
  const double deadline = steadyNow() + withinSeconds;
  // Looks again on the main queue until the lookup ends or the time is up.
  auto check = std::make_shared<std::function<void()>>();
  *check = [lookup, deadline, done = std::move(done), weak = std::weak_ptr(check)] {
    if (lookup->done() || steadyNow() >= deadline) {
      done(lookup->address());
      return;
    }
    if (auto again = weak.lock()) dispatchMainAfter(kWhenDonePollSeconds, [again] { (*again)(); });
  };
  dispatchMain([check] { (*check)(); });
}

}  // namespace os
