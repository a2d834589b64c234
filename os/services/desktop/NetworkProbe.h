#pragma once
// Whether the network answers: one HTTP HEAD request (libcurl, opened at the first probe, so that a run that never
// probes never maps it). Any answer counts, whatever its status; a refused connection, a name that does not resolve,
// a time-out, an address that is not http or https, or a machine without libcurl (logged once) count as no answer.
// Blocking: call it from a worker thread. Thread-safe.

#include <string>

namespace os {

class NetworkProbe {
 public:
  static bool answers(const std::string& address, double timeoutSeconds);
};

}  // namespace os
