// A stand-in for the name servers of a network, preloaded into a program under test (LD_PRELOAD): a lookup
// (getaddrinfo) of a name under "hang.test" never ends, as with a name server that does not answer, one of a name
// under "fail.test" finds nothing at once, and one under "silent.test" ends as the resolver's own does when no name
// server answered in its time (EAI_AGAIN); every other name is looked up as usual. Each such lookup is told on the
// program's standard error as it begins ("hanging lookup: NAME"), so that a test can wait for it.

#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

bool under(const char* name, const char* domain) {
  const size_t n = std::strlen(name), d = std::strlen(domain);
  return n > d && name[n - d - 1] == '.' && std::strcmp(name + n - d, domain) == 0;
}

void tell(const char* what, const char* name) {
  const std::string line = std::string(what) + ": " + name + "\n";
  (void)!write(2, line.data(), line.size());
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  if (node && under(node, "hang.test")) {
    tell("hanging lookup", node);
    for (;;) pause();
  }
  if (node && under(node, "fail.test")) {
    tell("failed lookup", node);
    return EAI_NONAME;
  }
  if (node && under(node, "silent.test")) {
    tell("silent lookup", node);
    return EAI_AGAIN;
  }
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real ? real(node, service, hints, res) : EAI_SYSTEM;
}
