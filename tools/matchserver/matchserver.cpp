// vardle-match-server: the relay that pairs games for two-player matches and carries their records.
//
//   vardle-match-server [--listen ADDR:PORT] [--print-port] [--peer-timeout S] [--max-peers N]
//                       [--max-per-address N] [--idle-timeout S] [--match-requests N] [--state-dir DIR]
//                       [--record-rewrite-bytes N]
//
// Port 0 picks a free port; --print-port writes the port it listens on to standard output, alone on a line.
// SIGINT and SIGTERM end it after saying goodbye to every game. It keeps its record of its matches
// (os/services/relay/MatchServerRecord.h) in its state folder: --state-dir DIR, else
// $XDG_STATE_HOME/vardle-match-server (~/.local/state/vardle-match-server); one relay to a folder at a time.

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/services/relay/MatchServer.h"
#include "os/services/relay/MatchServerRecordFormat.h"

namespace {

// This is the only thing the signal handler writes. The loop in main checks it after each service
// call, stops serving once it is set, and then stops the server.
volatile std::sig_atomic_t stopSignal = 0;

// The most --match-requests takes.
constexpr unsigned kMostMatchRequests = 1000000;
// The most --record-rewrite-bytes takes: the record stays within what a record can be.
constexpr size_t kMostRecordRewriteBytes = os::kMaxRelayRecordRewriteBytes;

// A handler may only set the flag; the actual shutdown happens back in main.
void onSignal(int) { stopSignal = 1; }

// Help goes to standard output when status is 0, and errors to standard error. Returning the
// status lets main return usage(...) directly.
int usage(const char* program, int status) {
  // The defaults shown come from a default-built options object, so the text tracks whatever the
  // options start with.
  const os::MatchServerOptions defaults;
  std::fprintf(status ? stderr : stdout,
               "usage: %s [--listen ADDR:PORT] [--print-port] [--peer-timeout S] [--max-peers N]\n"
               "       [--max-per-address N] [--idle-timeout S] [--match-requests N] [--state-dir DIR]\n"
               "       [--record-rewrite-bytes N]\n"
               "  --listen ADDR:PORT     where to listen (default 127.0.0.1:%u; port 0 picks a free one)\n"
               "  --print-port           print the port listened on, alone on a line\n"
               "  --peer-timeout S       a game from which nothing has come for S seconds (not even the\n"
               "                         answers to the pings, every half second) counts as gone and its\n"
               "                         partner is told within a tenth of a second; the time the relay\n"
               "                         itself was away does not count (default 10)\n"
               "  --max-peers N          games linked at once, 1 to %zu (default %zu); more are told the\n"
               "                         server is full\n"
               "  --max-per-address N    games linked at once from one address (default %zu; all games on\n"
               "                         this machine come from 127.0.0.1)\n"
               "  --idle-timeout S       seconds a game neither searching nor playing may stay silent before\n"
               "                         its link is closed (default %g); an open invitation counts as a\n"
               "                         search for both players, however short S is (it lasts %g s)\n"
               "  --match-requests N     searches, invitations and acceptances one address may make at once\n"
               "                         and a minute, 1 to %u (default %zu; its /24 network %zu times as\n"
               "                         many); one more is told there are too many matches from there.\n"
               "                         The matches of one address hold at most %zu times N of the relay's\n"
               "                         %zu places, those of its network %zu times as many\n"
               "  --state-dir DIR        where it keeps its record of the matches it made, so that a relay\n"
               "                         started again answers for them as before (default\n"
               "                         $XDG_STATE_HOME/vardle-match-server, or ~/.local/state/...); one\n"
               "                         relay to a folder at a time\n"
               "  --record-rewrite-bytes N\n"
               "                         the record is written whole again, with only what the relay keeps,\n"
               "                         once what was appended to it passes what it held by N bytes, 0 to\n"
               "                         %zu (default %zu); the matches go on meanwhile\n",
               program, static_cast<unsigned>(os::kDefaultMatchServerPort), os::kMaxMatchServerPeers,
               defaults.maxPeers, defaults.maxPeersPerAddress, defaults.idleTimeout, defaults.invitationLife,
               kMostMatchRequests, defaults.matchRequestsPerAddress, os::kMatchRequestsNetworkShare,
               os::kMatchPlacesPerRequest, defaults.matchFactsKept, os::kMatchRequestsNetworkShare,
               kMostRecordRewriteBytes, defaults.recordRewriteBytes);
  return status;
}

// A number from `low` to `high`, the whole text.
bool number(const char* text, double low, double high, double& value) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  // Three cases are rejected: no digits parsed (end == text), trailing text such as "5s", and
  // values out of range. Writing the range test negated also rejects NaN, so "nan" fails, while
  // "1e3" passes as 1000.
  if (end == text || *end || !(v >= low && v <= high)) return false;
  value = v;
  return true;
}

// The relay's own state folder: $XDG_STATE_HOME/vardle-match-server, else ~/.local/state/vardle-match-server; ""
// where neither is known.
std::string defaultStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // Only an absolute XDG_STATE_HOME is used. A relative or empty one falls through to HOME.
  if (state && *state == '/') return std::string(state) + "/vardle-match-server";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.local/state/vardle-match-server";
  // An empty result tells main that no folder could be derived.
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  os::MatchServerOptions options;
  bool printPort = false;
  // An option that needs a value but comes last fails its i + 1 < argc test and ends in the
  // unknown-option branch.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Help ends the program at once, whatever options came before it.
    if (arg == "--help" || arg == "-h") return usage(argv[0], 0);
    if (arg == "--print-port") {
      printPort = true;
    } else if (arg == "--listen" && i + 1 < argc) {
      if (!os::parseHostPort(argv[++i], "127.0.0.1", true, options.address, options.port)) {
        std::fprintf(stderr, "%s: --listen takes ADDR:PORT or PORT\n", argv[0]);
        return 2;
      }
    } else if (arg == "--peer-timeout" && i + 1 < argc) {
      if (!number(argv[++i], 0.1, 3600, options.peerTimeout)) {
        std::fprintf(stderr, "%s: --peer-timeout takes seconds from 0.1 to 3600\n", argv[0]);
        return 2;
      }
    } else if (arg == "--idle-timeout" && i + 1 < argc) {
      if (!number(argv[++i], 1, 86400, options.idleTimeout)) {
        std::fprintf(stderr, "%s: --idle-timeout takes seconds from 1 to 86400\n", argv[0]);
        return 2;
      }
    } else if ((arg == "--max-peers" || arg == "--max-per-address") && i + 1 < argc) {
      double count = 0;
      // Both options share the range 1 to kMaxMatchServerPeers. The floor test rejects fractions
      // such as "2.5".
      if (!number(argv[++i], 1, static_cast<double>(os::kMaxMatchServerPeers), count) || count != std::floor(count)) {
        std::fprintf(stderr, "%s: %s takes a whole number from 1 to %zu\n", argv[0], arg.c_str(),
                     os::kMaxMatchServerPeers);
        return 2;
      }
      (arg == "--max-peers" ? options.maxPeers : options.maxPeersPerAddress) = static_cast<size_t>(count);
    } else if (arg == "--match-requests" && i + 1 < argc) {
      double count = 0;
      if (!number(argv[++i], 1, kMostMatchRequests, count) || count != std::floor(count)) {
        std::fprintf(stderr, "%s: --match-requests takes a whole number from 1 to %u\n", argv[0], kMostMatchRequests);
        return 2;
      }
      options.matchRequestsPerAddress = static_cast<size_t>(count);
    } else if (arg == "--record-rewrite-bytes" && i + 1 < argc) {
      double bytes = 0;
      // Zero is accepted here, unlike the counts above.
      if (!number(argv[++i], 0, static_cast<double>(kMostRecordRewriteBytes), bytes) || bytes != std::floor(bytes)) {
        std::fprintf(stderr, "%s: --record-rewrite-bytes takes a whole number from 0 to %zu\n", argv[0],
                     kMostRecordRewriteBytes);
        return 2;
      }
      options.recordRewriteBytes = static_cast<size_t>(bytes);
    } else if (arg == "--state-dir" && i + 1 < argc) {
      options.recordFolder = argv[++i];
      // An empty argument is refused, because an empty folder would later be taken to mean "use
      // the default".
      if (options.recordFolder.empty()) {
        std::fprintf(stderr, "%s: --state-dir takes a folder\n", argv[0]);
        return 2;
      }
    } else {
      // Both the message and the usage text go to standard error, with status 2.
      std::fprintf(stderr, "%s: unknown option or missing value: %s\n", argv[0], arg.c_str());
      return usage(argv[0], 2);
    }
  }

  // The handlers are installed before the server starts, so a signal arriving during start-up
  // still only sets the flag.
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // The default folder is used only when --state-dir was not given.
  if (options.recordFolder.empty()) options.recordFolder = defaultStateFolder();
  if (options.recordFolder.empty()) {
    std::fprintf(stderr, "%s: no state folder (neither XDG_STATE_HOME nor HOME is set): name one with --state-dir\n",
                 argv[0]);
    return 2;
  }
  // Usage errors exit with 2; a server that fails to start exits with 1 and its error text.
  os::MatchServer server(options);
  std::string error;
  if (!server.start(&error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  if (printPort) {
    // The port is printed after start, so a requested port 0 shows the port actually bound.
    // Flushing makes the line visible at once to a reader on a pipe.
    std::printf("%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
  }
  while (!stopSignal) server.service(100);
  // The loop only ends once a signal has set the flag, so stop runs after SIGINT or SIGTERM.
  server.stop();
  return 0;
}
