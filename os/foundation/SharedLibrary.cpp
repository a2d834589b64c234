/*
 * Opens a shared library lazily and resolves its symbols. load answers from the cached state
 * without locking, then under the library's mutex checks again and calls open only once per
 * generation. open tries each file name in turn and resolves every symbol before writing any slot.
 * Test overrides live in a process-wide map guarded by its own mutex, and each change bumps a
 * generation counter; an answer cached under an older generation is dropped, and the library is
 * tried again.
 */
#include "os/foundation/SharedLibrary.h"

#include <dlfcn.h>

#include <map>

#include "os/foundation/Log.h"

namespace os {

namespace {

// The file names tests gave, by library, and how often they changed.
std::mutex gTestNamesMutex;
std::map<std::string, std::string>& testNames() {
  static auto* names = new std::map<std::string, std::string>();
  return *names;
}
std::atomic<unsigned> gTestNamesGeneration{0};

}  // namespace

SharedLibrary::SharedLibrary(std::string name, std::string withoutIt, std::vector<std::string> fileNames,
                             std::vector<Symbol> symbols)
    : name_(std::move(name)),
      withoutIt_(std::move(withoutIt)),
      fileNames_(std::move(fileNames)),
      symbols_(std::move(symbols)) {}

void SharedLibrary::setFileNameForTesting(const std::string& name, const std::string& fileName) {
  std::lock_guard<std::mutex> lock(gTestNamesMutex);
  if (fileName.empty()) {
    testNames().erase(name);
  } else {
    testNames()[name] = fileName;
  }
  // Release pairs with the acquire loads in load, so a load that sees the new generation also sees
  // the map change.
  gTestNamesGeneration.fetch_add(1, std::memory_order_release);
}

bool SharedLibrary::load() {
  unsigned generation = gTestNamesGeneration.load(std::memory_order_acquire);
  int state = state_.load(std::memory_order_acquire);
  // Fast path: an answer exists and was made under the current test names.
  if (state != kUntried && generation_.load(std::memory_order_relaxed) == generation) return state == kLoaded;
  std::lock_guard<std::mutex> lock(mutex_);
  // Read again under the lock: another thread may have answered while this one waited.
  generation = gTestNamesGeneration.load(std::memory_order_acquire);
  state = state_.load(std::memory_order_relaxed);
  if (state != kUntried && generation_.load(std::memory_order_relaxed) == generation) return state == kLoaded;
  bool loaded = open();
  generation_.store(generation, std::memory_order_relaxed);
  // The state is stored last, with release, after the generation it was made under.
  state_.store(loaded ? kLoaded : kMissing, std::memory_order_release);
  return loaded;
}

bool SharedLibrary::open() {
  std::vector<std::string> fileNames = fileNames_;
  {
    std::lock_guard<std::mutex> lock(gTestNamesMutex);
    auto found = testNames().find(name_);
    // An override replaces the whole list with its one name.
    if (found != testNames().end()) fileNames = {found->second};
  }
  void* handle = nullptr;
  std::string error;
  for (const std::string& fileName : fileNames) {
    handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
    const char* why = dlerror();
    // Only the first failure's message is kept for the log line.
    if (error.empty()) error = why ? why : fileName + ": cannot be opened";
  }
  if (!handle) {
    log("SharedLibrary: cannot load %s, going without %s: %s", name_.c_str(), withoutIt_.c_str(), error.c_str());
    return false;
  }
  // Every address first, the slots only when all are there.
  std::vector<void*> addresses;
  addresses.reserve(symbols_.size());
  for (const Symbol& symbol : symbols_) {
    // Clears any earlier error, so the dlerror read after a null result belongs to this lookup.
    dlerror();
    void* address = dlsym(handle, symbol.name);
    if (!address) {
      const char* why = dlerror();
      log("SharedLibrary: cannot load %s, going without %s: %s", name_.c_str(), withoutIt_.c_str(),
          why ? why : (std::string(symbol.name) + " is missing").c_str());
      // The handle is closed and no slot has been written.
      dlclose(handle);
      return false;
    }
    addresses.push_back(address);
  }
  // Each slot is the address of a function pointer held as void*, so the address is copied in as
  // raw bytes.
  for (size_t i = 0; i < symbols_.size(); ++i) std::memcpy(symbols_[i].slot, &addresses[i], sizeof(void*));
  return true;
}

}  // namespace os
