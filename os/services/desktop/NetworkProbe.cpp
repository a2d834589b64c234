#include "os/services/desktop/NetworkProbe.h"

#include <curl/curl.h>

#include "os/foundation/SharedLibrary.h"

namespace os {

namespace {

struct Curl {
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_perform) easyPerform = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

// libcurl's functions, or nullptr when it cannot be loaded. Kept for the whole process (a probe may still run on a
// worker at its end).
const Curl* curl() {
  static auto* functions = new Curl();
  static auto* library = new SharedLibrary(
      "libcurl", "the network probe", {"libcurl.so.4", "libcurl-gnutls.so.4"},
      {{"curl_easy_init", &functions->easyInit},
       {"curl_easy_setopt", &functions->easySetopt},
       {"curl_easy_perform", &functions->easyPerform},
       {"curl_easy_getinfo", &functions->easyGetinfo},
       {"curl_easy_cleanup", &functions->easyCleanup},
       {"curl_slist_append", &functions->slistAppend},
       {"curl_slist_free_all", &functions->slistFreeAll}});
  return library->load() ? functions : nullptr;
}

}  // namespace

bool NetworkProbe::answers(const std::string& address, double timeoutSeconds) {
  const Curl* c = curl();
  if (!c) return false;
  CURL* handle = c->easyInit();
  if (!handle) return false;
  c->easySetopt(handle, CURLOPT_URL, address.c_str());
  c->easySetopt(handle, CURLOPT_NOBODY, 1L);
  c->easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  c->easySetopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
  c->easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Any answer will do, so no cached copy and no following of redirections.
  struct curl_slist* headers = c->slistAppend(nullptr, "Cache-Control: no-cache");
  c->easySetopt(handle, CURLOPT_HTTPHEADER, headers);
  CURLcode result = c->easyPerform(handle);
  long status = 0;
  c->easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  c->slistFreeAll(headers);
  c->easyCleanup(handle);
  return result == CURLE_OK && status > 0;
}

}  // namespace os
