// A UDP relay path for the end-to-end tests of matches: a game links to this proxy as to the match relay, and the
// proxy forwards every datagram both ways, at once, except those on their way to the game that carry an opponent's
// GameReady, which it holds for a while first, as a link that lost the datagram and resent it would. Loopback only.
// With --zero-relay-start 1, a record the game sends telling the other side its start on the relay's clock (type 13)
// says 0, as a game that lies about it would.
//
//   udp_delay_proxy --listen 127.0.0.1:0 --to 127.0.0.1:PORT --hold-game-ready SECONDS [--lifetime SECONDS]
//                   [--zero-relay-start 1]
//
// Prints its port on the first line of its standard output, and a line for each datagram held. Ends on SIGTERM or
// SIGINT, or after its lifetime (a ceiling for a run that hangs).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool parseAddress(const std::string& text, sockaddr_in& address) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  char* end = nullptr;
  long port = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (!end || *end != '\0' || port < 0 || port > 65535) return false;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Loopback only: the proxy never sends anywhere else.
  return inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) == 1 &&
         (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

// Whether the datagram carries a relay PEER_DATA message (type 11, a 16-bit length of 12) holding one GameReady
// record (type 5, the value 100 at offset 4, no payload).
bool carriesGameReady(const uint8_t* bytes, size_t size) {
  static const uint8_t head[] = {11, 12, 0, 5};
  static const uint8_t tail[] = {100, 0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i + 3 + 12 <= size; ++i) {
    if (std::memcmp(bytes + i, head, sizeof head) == 0 && std::memcmp(bytes + i + 7, tail, sizeof tail) == 0) {
      return true;
    }
  }
  return false;
}

// Zeroes the value of every relay DATA message (type 10, a 16-bit length of 16) the datagram holds that carries one
// record of type 13 (the value 100 at offset 4, a payload of 4 bytes); answers how many.
int zeroRelayStarts(uint8_t* bytes, size_t size) {
  static const uint8_t head[] = {10, 16, 0, 13, 0, 0, 0, 100, 0, 0, 0, 4, 0, 0, 0};
  int zeroed = 0;
  for (size_t i = 0; i + sizeof head + 4 <= size; ++i) {
    if (std::memcmp(bytes + i, head, sizeof head) != 0) continue;
    std::memset(bytes + i + sizeof head, 0, 4);
    ++zeroed;
  }
  return zeroed;
}

struct Held {
  double due;
  int socket;
  sockaddr_in to;
  std::vector<uint8_t> bytes;
};

}  // namespace

int main(int argc, char** argv) {
  std::string listenText = "127.0.0.1:0", toText;
  double hold = 0, lifetime = 600;
  bool zeroStarts = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    if (option == "--listen") {
      listenText = value;
    } else if (option == "--to") {
      toText = value;
    } else if (option == "--hold-game-ready") {
      hold = std::atof(value.c_str());
    } else if (option == "--zero-relay-start") {
      zeroStarts = value == "1";
    } else if (option == "--lifetime") {
      lifetime = std::atof(value.c_str());
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  sockaddr_in listenAddress{}, target{};
  if (!parseAddress(listenText, listenAddress) || !parseAddress(toText, target) || hold < 0 || hold > 60 ||
      lifetime <= 0 || lifetime > 3600) {
    std::fprintf(stderr, "usage: %s --listen 127.0.0.1:PORT --to 127.0.0.1:PORT --hold-game-ready SECONDS\n",
                 argv[0]);
    return 2;
  }
  signal(SIGTERM, onSignal);
  signal(SIGINT, onSignal);

  int front = socket(AF_INET, SOCK_DGRAM, 0);
  if (front < 0 || bind(front, reinterpret_cast<sockaddr*>(&listenAddress), sizeof listenAddress) != 0) {
    std::perror("bind");
    return 1;
  }
  socklen_t length = sizeof listenAddress;
  getsockname(front, reinterpret_cast<sockaddr*>(&listenAddress), &length);
  std::printf("%d\n", ntohs(listenAddress.sin_port));
  std::fflush(stdout);

  // One socket towards the relay for each game address, so that the relay tells the games apart.
  std::map<std::pair<uint32_t, uint16_t>, std::pair<int, sockaddr_in>> links;
  std::deque<Held> held;
  double end = now() + lifetime;
  std::vector<uint8_t> buffer(65536);
  while (!gStop && now() < end) {
    std::vector<pollfd> fds{{front, POLLIN, 0}};
    std::vector<const std::pair<int, sockaddr_in>*> owners{nullptr};
    for (const auto& [key, link] : links) {
      fds.push_back({link.first, POLLIN, 0});
      owners.push_back(&link);
    }
    double wait = 0.05;
    for (const Held& h : held) wait = std::min(wait, std::max(0.0, h.due - now()));
    if (poll(fds.data(), fds.size(), static_cast<int>(wait * 1000)) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t got = recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                             &fromLength);
      if (got <= 0) continue;
      if (i == 0) {
        auto key = std::make_pair(from.sin_addr.s_addr, from.sin_port);
        auto it = links.find(key);
        if (it == links.end()) {
          int upstream = socket(AF_INET, SOCK_DGRAM, 0);
          if (upstream < 0) continue;
          it = links.emplace(key, std::make_pair(upstream, from)).first;
        }
        if (zeroStarts && zeroRelayStarts(buffer.data(), static_cast<size_t>(got)) > 0) {
          std::printf("a start told as 0\n");
          std::fflush(stdout);
        }
        sendto(it->second.first, buffer.data(), static_cast<size_t>(got), 0, reinterpret_cast<const sockaddr*>(&target),
               sizeof target);
      } else {
        const sockaddr_in& game = owners[i]->second;
        if (hold > 0 && carriesGameReady(buffer.data(), static_cast<size_t>(got))) {
          held.push_back({now() + hold, front, game, std::vector<uint8_t>(buffer.begin(), buffer.begin() + got)});
          std::printf("held a GameReady for %.2f s\n", hold);
          std::fflush(stdout);
        } else {
          sendto(front, buffer.data(), static_cast<size_t>(got), 0, reinterpret_cast<const sockaddr*>(&game),
                 sizeof game);
        }
      }
    }
    double at = now();
    for (auto it = held.begin(); it != held.end();) {
      if (it->due <= at) {
        sendto(it->socket, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<const sockaddr*>(&it->to),
               sizeof it->to);
        it = held.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& [key, link] : links) close(link.first);
  close(front);
  return 0;
}
