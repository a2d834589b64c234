/*
 * Checks addresses and hands web and mailto links to the desktop through `xdg-open`, or `gio open`
 * when that cannot start, without waiting for the program. A recording flag, the recorded requests
 * and a custom launcher are shared behind `stateMutex`. In recording mode without a launcher,
 * `hand` only logs and records. With a launcher set, each request is recorded and the launcher is
 * called outside the lock.
 */
#include "os/services/desktop/URLOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "os/foundation/Log.h"

extern char** environ;

namespace os {

namespace {

std::mutex stateMutex;
bool recordingMode = false;
std::vector<std::string> requests;
URLOpener::Launcher customLauncher;

// Refuses spaces, control characters and DEL; bytes of 0x80 and above pass.
bool cleanText(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool hasScheme(const std::string& url, const char* scheme) {
  size_t length = std::strlen(scheme);
  if (url.size() <= length || url[length] != ':') return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

// Starts the program and reaps it from a thread of its own, so the caller never waits for the desktop.
bool spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Searches PATH. It returns the error number instead of setting errno, hence `strerror(error)`.
  int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    log("URLOpener: cannot start %s: %s", argv[0], std::strerror(error));
    return false;
  }
  std::thread([pid] {
    int status = 0;
    // Retried on EINTR so that the child is always reaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool systemLauncher(const std::vector<std::string>& argv) {
  if (spawn(argv)) return true;
  // xdg-open missing: GLib's opener takes the same address.
  return spawn({"gio", "open", argv.back()});
}

}  // namespace

bool URLOpener::isWebURL(const std::string& url) {
  if (!cleanText(url)) return false;
  size_t start = 0;
  if (hasScheme(url, "http")) {
    start = 5;
  } else if (hasScheme(url, "https")) {
    start = 6;
  } else {
    return false;
  }
  if (url.compare(start, 2, "//") != 0) return false;
  size_t host = start + 2;
  return host < url.size() && url[host] != '/' && url[host] != '?' && url[host] != '#';
}

bool URLOpener::isMailURL(const std::string& url) { return cleanText(url) && hasScheme(url, "mailto"); }

std::string URLOpener::encodeComponent(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    // Letters, digits and `-._~` pass as they are. Every other byte becomes %XX in upper-case hex:
    // a space becomes %20, and UTF-8 "é" becomes %C3%A9.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool URLOpener::open(const std::string& url) {
  if (!isWebURL(url)) {
    log("URLOpener: refused to open a non-web address");
    return false;
  }
  return hand(url);
}

bool URLOpener::openMail(const std::string& url) {
  if (!isMailURL(url)) {
    log("URLOpener: refused to open a link that is not a mailto link");
    return false;
  }
  return hand(url);
}

bool URLOpener::hand(const std::string& url) {
  Launcher launcher;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (recordingMode || customLauncher) requests.push_back(url);
    if (recordingMode && !customLauncher) {
      log("URLOpener: would open %s", url.c_str());
      return true;
    }
    // Copied so that the launcher runs outside the lock; one that calls `hand` or `setLauncher`
    // cannot deadlock.
    launcher = customLauncher;
  }
  std::vector<std::string> argv{"xdg-open", url};
  return launcher ? launcher(argv) : systemLauncher(argv);
}

void URLOpener::setRecording(bool recording) {
  std::lock_guard<std::mutex> lock(stateMutex);
  recordingMode = recording;
}

bool URLOpener::isRecording() {
  std::lock_guard<std::mutex> lock(stateMutex);
  return recordingMode;
}

std::vector<std::string> URLOpener::recorded() {
  std::lock_guard<std::mutex> lock(stateMutex);
  return requests;
}

void URLOpener::clearRecorded() {
  std::lock_guard<std::mutex> lock(stateMutex);
  requests.clear();
}

// Returns the previous launcher so a caller can put it back; an empty launcher brings back the
// system opener.
URLOpener::Launcher URLOpener::setLauncher(Launcher launcher) {
  std::lock_guard<std::mutex> lock(stateMutex);
  Launcher previous = std::move(customLauncher);
  customLauncher = std::move(launcher);
  return previous;
}

}  // namespace os
