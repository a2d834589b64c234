#pragma once
// Hands an outgoing address to the desktop: the user's browser for web pages, the mail program for mail links.
//
// Only http and https addresses are opened (and, through openMail, mailto links). The address goes to `xdg-open`
// as one argument of its own, started with posix_spawnp and never through a shell; when xdg-open cannot be started,
// `gio open` is tried. Answers whether a program started, not whether the page was shown.
//
// In recording mode (headless runs and tests) nothing is started: each request is logged and kept in a record
// that tests read. Tests may also install a launcher of their own, which then takes the program's argument vector.

#include <functional>
#include <string>
#include <vector>

namespace os {

class URLOpener {
 public:
  // Takes the argument vector of the program to start; answers whether it started.
  using Launcher = std::function<bool(const std::vector<std::string>& argv)>;

  // Opens an http or https address; false for any other address or when no opener could be started.
  static bool open(const std::string& url);
  // Opens a mailto link in the mail program; false for anything else or when no opener could be started.
  static bool openMail(const std::string& url);

  // Whether the address is one `open` accepts: scheme http or https (any case), "://", a host, and no spaces or
  // control characters.
  static bool isWebURL(const std::string& url);
  // Whether the link is a mailto link without spaces or control characters.
  static bool isMailURL(const std::string& url);

  // The text percent-encoded as one component of an address (a query value, a mail subject): every byte except
  // letters, digits and "-._~" becomes %XX, so "&", "=", "?", "#", "+" and spaces cannot change the address.
  static std::string encodeComponent(const std::string& text);

  // Recording mode: requests are recorded and logged instead of started; each answers true.
  static void setRecording(bool recording);
  static bool isRecording();
  // The addresses recorded (in recording mode) or handed to the launcher, oldest first.
  static std::vector<std::string> recorded();
  static void clearRecorded();

  // Installs a launcher in place of posix_spawnp (tests); an empty one restores it. Answers the previous one.
  static Launcher setLauncher(Launcher launcher);

 private:
  static bool hand(const std::string& url);
};

}  // namespace os
