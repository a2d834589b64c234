// Match manager: the match's files written off the main thread, and what waits for them.
//
// The note and the question (MatchResultSettlement, MatchQuestionFile), and the local record file (saveDataToFile), go
// to the file writer's queue of match files (os/foundation/FileWriter.h), in the order written, so that a read, change
// and write of any of them builds on what was handed before, and they keep their order on disk (the note's entry goes
// only after the record that holds it). In play (WritesAhead: the play scene's notes)
// a write is handed and the frame goes on; this side's records and READY, which could change what the other side
// counts, wait here until every write handed before them is on disk, and go in the order sent. A failed write handed
// ahead drops what waited for it and is told to the manager's handler, as a write that failed at once is (the match
// cannot go on). Any other write waits for the writer and answers at once, as it did on the main thread.

#include <algorithm>
#include <utility>
#include <vector>

#include "Classes/Match/MatchManager.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"

namespace {

using Ticket = os::FileWriter::Ticket;

// The managers that hear of each write's end (main thread only).
std::vector<MatchManager*>& listening() {
  static std::vector<MatchManager*> managers;
  return managers;
}

// The manager on whose behalf this thread writes ahead now, if any.
thread_local MatchManager* aheadFor = nullptr;

}  // namespace

os::FileWriter::Queue& MatchManager::matchFileWriter() {
  // The writer's queue of the match's files: never waits behind the saves' (a quit waits for it before the link
  // closes: applicationWillTerminate).
  static os::FileWriter::Queue& writer = []() -> os::FileWriter::Queue& {
    os::FileWriter::Queue& queue = os::FileWriter::matchFiles();
    queue.setListener([](const os::FileWriter::Written&) {
      const std::vector<MatchManager*> managers = listening();
      for (MatchManager* manager : managers) {
        if (std::find(listening().begin(), listening().end(), manager) != listening().end()) manager->sendWritten();
      }
    });
    return queue;
  }();
  return writer;
}

void MatchManager::listenToWrites(MatchManager* manager, bool listen) {
  std::vector<MatchManager*>& managers = listening();
  std::erase(managers, manager);
  if (listen) managers.push_back(manager);
  if (!listen && aheadFor == manager) aheadFor = nullptr;
}

bool MatchManager::writeMatchFile(const std::string& path, os::FileWriter::Content content) {
  os::FileWriter::Queue& writer = matchFileWriter();
  if (aheadFor) {
    aheadFor->ownAhead_.push_back(writer.hand(path, std::move(content), true));
    return true;
  }
  return writer.writeNow(path, std::move(content));
}

os::ReadStatus MatchManager::readMatchFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes) {
  if (std::optional<os::FileWriter::Content> handed = matchFileWriter().handed(path)) {
    if (!*handed) {
      out.clear();
      return os::ReadStatus::Missing;
    }
    out = **handed;
    return os::ReadStatus::Read;
  }
  return os::readOrKeepAside(path, out, maxBytes);
}

MatchManager::WritesAhead::WritesAhead(MatchManager& manager) : outer_(aheadFor) { aheadFor = &manager; }

MatchManager::WritesAhead::~WritesAhead() { aheadFor = outer_; }

bool MatchManager::mustWaitForWrites() {
  if (!waitingSends_.empty()) return true;
  const os::FileWriter::Queue& writer = matchFileWriter();
  const Ticket handed = writer.lastHanded();
  if (handed <= writesSeen_) return false;
  if (writer.lastDone() < handed) return true;
  // Every write done before its end is heard here: nothing to wait for, unless one of this manager's written ahead
  // failed, which is told (and what waits for it dropped) as its end is heard.
  std::optional<Ticket> failed;
  sendableUpTo(&failed);
  return failed.has_value();
}

Ticket MatchManager::sendableUpTo(std::optional<Ticket>* failed) const {
  const os::FileWriter::Queue& writer = matchFileWriter();
  const Ticket done = writer.lastDone();
  for (Ticket ticket : ownAhead_) {
    if (ticket <= done && writer.failedAfter(ticket - 1, ticket)) {
      if (failed) *failed = ticket;
      return ticket - 1;
    }
  }
  return done;
}

void MatchManager::sendWaitingUpTo(Ticket sendable) {
  while (!waitingSends_.empty() && waitingSends_.front().ticket <= sendable) {
    WaitingSend next = std::move(waitingSends_.front());
    waitingSends_.pop_front();
    if (next.written) {
      next.written();
    } else if (next.record.empty()) {
      sendReadyNow();
    } else {
      sendNow(next.record);
    }
  }
}

void MatchManager::afterWrites(std::function<void()> then) {
  if (!mustWaitForWrites()) {
    then();
    return;
  }
  waitingSends_.push_back({matchFileWriter().lastHanded(), {}, std::move(then)});
}

void MatchManager::sendWritten() {
  if (sendingWritten_) return;
  sendingWritten_ = true;
  const Ticket done = matchFileWriter().lastDone();
  std::optional<Ticket> failed;
  sendWaitingUpTo(sendableUpTo(&failed));
  std::erase_if(ownAhead_, [done](Ticket ticket) { return ticket <= done; });
  writesSeen_ = done;
  if (failed) {
    // Nothing that waited for the note goes out: the match ends as this side's going (the handler).
    if (!waitingSends_.empty())
      os::log("Match: %zu records not sent: the note they waited for could not be written", waitingSends_.size());
    waitingSends_.clear();
  }
  sendingWritten_ = false;
  if (!failed) return;
  if (aheadWriteFailed_) {
    aheadWriteFailed_();
  } else {
    os::log("Match: a note written ahead could not be written, and no match in play hears of it");
  }
}

void MatchManager::letWaitingSendsGo(bool waitForWrites) {
  if (waitingSends_.empty()) return;
  // What waits goes before the link is let go (a give-up's Escape before its LEAVE), once its writes are done: the
  // one wait for the disk a frame makes, where a match ends with records still waiting. Where a write failed, what
  // waited for it never goes (the failure is told as the write's end is heard).
  if (waitForWrites) matchFileWriter().waitFor(waitingSends_.back().ticket);
  sendWaitingUpTo(sendableUpTo(nullptr));
  if (!waitingSends_.empty())
    os::log("Match: %zu records not sent: the link went before their note was written", waitingSends_.size());
  waitingSends_.clear();
}
