#include "Classes/GameData/GameStateReport.h"

#include <cstdlib>
#include <deque>

#include "os/foundation/Log.h"

namespace {

constexpr size_t kKept = 256;

struct Reports {
  std::deque<std::string> untaken;
  std::string last;
};

Reports& reports() {
  static Reports shared;
  return shared;
}

}  // namespace

void reportGameState(const std::string& state) {
  os::logLine("Game state: " + state);
  Reports& r = reports();
  r.last = state;
  r.untaken.push_back(state);
  if (r.untaken.size() > kKept) r.untaken.pop_front();
}

namespace game_state {

bool isReportedState(const std::string& state) {
  for (const char* word : {"menu", "entering", "invited", "lobby", "preview", "playing", "result", "saved"}) {
    if (state == word) return true;
  }
  const std::string solved = "solved ";
  if (state.compare(0, solved.size(), solved) != 0) return false;
  std::string number = state.substr(solved.size());
  if (number.empty() || number.size() > 9 || number[0] == '0') return false;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool takeGameState(const std::string& state) {
  std::deque<std::string>& untaken = reports().untaken;
  for (size_t i = 0; i < untaken.size(); ++i) {
    if (untaken[i] == state) {
      untaken.erase(untaken.begin(), untaken.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return true;
    }
  }
  return false;
}

std::string lastGameState() { return reports().last; }

void clearGameStates() { reports() = Reports{}; }

}  // namespace game_state
