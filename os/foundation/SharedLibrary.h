#pragma once
// A library that a run may never need (the desktop window's, the network probe's, the notifications'), opened when
// first used instead of at the start of every process. It is opened by the file name Debian installs for it at run
// time (its soname) and every function of its table is looked up at once. When the library or one of the functions
// is missing, one line says which library, what goes without it and the loader's own words, once; from then on the
// library answers that it is unavailable and the feature behaves as when it finds nothing to talk to.
//
//   decltype(&curl_easy_init) easyInit = nullptr;
//   os::SharedLibrary curl("libcurl", "the network probe", {"libcurl.so.4"}, {{"curl_easy_init", &easyInit}});
//   if (curl.load()) easyInit();
//
// The slots are written only when every function was found. Thread-safe: the first caller opens the library and
// the others wait for its answer. A library that was opened stays open until the process ends.

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace os {

class SharedLibrary {
 public:
  // A function of the library and the pointer that receives its address.
  struct Symbol {
    template <typename Function>
    Symbol(const char* name, Function** slot) : name(name), slot(slot) {
      static_assert(sizeof(Function*) == sizeof(void*));
    }
    const char* name;
    void* slot;
  };

  // `name`: the library as a person knows it; `withoutIt`: what is unavailable when it is missing; `fileNames`:
  // the sonames to try, in order.
  SharedLibrary(std::string name, std::string withoutIt, std::vector<std::string> fileNames,
                std::vector<Symbol> symbols);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Opens the library and fills the slots at the first call; answers whether every function was found.
  bool load();
  const std::string& name() const { return name_; }

  // Tests: the library called `name` is opened from `fileName` alone at its next load (a file that is not there
  // shows what a machine without the library does); an empty `fileName` restores its own names. Earlier answers of
  // that library are forgotten.
  static void setFileNameForTesting(const std::string& name, const std::string& fileName);

 private:
  enum State { kUntried, kLoaded, kMissing };
  bool open();

  std::string name_;
  std::string withoutIt_;
  std::vector<std::string> fileNames_;
  std::vector<Symbol> symbols_;
  std::mutex mutex_;
  std::atomic<int> state_{kUntried};
  std::atomic<unsigned> generation_{0};  // the test names' generation the answer was made under
};

}  // namespace os
