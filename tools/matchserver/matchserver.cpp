// vardle-match-server: the relay that pairs games for two-player matches and carries their records.
//
//   vardle-match-server [--listen ADDR:PORT] [--print-port] [--peer-timeout S]
//
// Port 0 picks a free port; --print-port writes the port it listens on to standard output, alone on a line.
// SIGINT and SIGTERM end it after saying goodbye to every game.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/MatchServer.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onSignal(int) { stopSignal = 1; }

int usage(const char* program, int status) {
  std::fprintf(status ? stderr : stdout,
               "usage: %s [--listen ADDR:PORT] [--print-port] [--peer-timeout S]\n"
               "  --listen ADDR:PORT  where to listen (default 127.0.0.1:%u; port 0 picks a free one)\n"
               "  --print-port        print the port listened on, alone on a line\n"
               "  --peer-timeout S    seconds without an answer before a game counts as gone (default 10)\n",
               program, static_cast<unsigned>(os::kDefaultMatchServerPort));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  os::MatchServerOptions options;
  bool printPort = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return usage(argv[0], 0);
    if (arg == "--print-port") {
      printPort = true;
    } else if (arg == "--listen" && i + 1 < argc) {
      if (!os::parseHostPort(argv[++i], "127.0.0.1", true, options.address, options.port)) {
        std::fprintf(stderr, "%s: --listen takes ADDR:PORT or PORT\n", argv[0]);
        return 2;
      }
    } else if (arg == "--peer-timeout" && i + 1 < argc) {
      char* end = nullptr;
      double seconds = std::strtod(argv[++i], &end);
      if (!end || *end || !(seconds >= 0.1 && seconds <= 3600)) {
        std::fprintf(stderr, "%s: --peer-timeout takes seconds from 0.1 to 3600\n", argv[0]);
        return 2;
      }
      options.peerTimeout = seconds;
    } else {
      std::fprintf(stderr, "%s: unknown option or missing value: %s\n", argv[0], arg.c_str());
      return usage(argv[0], 2);
    }
  }

  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  os::MatchServer server(options);
  std::string error;
  if (!server.start(&error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  if (printPort) {
    std::printf("%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
  }
  while (!stopSignal) server.service(100);
  server.stop();
  return 0;
}
