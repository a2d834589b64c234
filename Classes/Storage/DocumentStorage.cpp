/*
 * Puts each load, save and delete of a file in a per-URL queue of turns, so each one finishes
 * before the next starts. A load opens a LocalDocument, records damage and resolves the file if it
 * is in conflict. A save merges the new data with the stored content, writes it and resolves any
 * conflict the write revealed. Resolution reads the current content, lists the other versions in
 * the background and merges them one at a time. It saves the result and only then removes the
 * merged versions, repeating while versions remain, at most kMaxResolutionRounds deep.
 */
#include "Classes/Storage/DocumentStorage.h"

#include "Classes/Storage/LocalDocument.h"
#include "os/foundation/Log.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/Paths.h"

using storage::BoolBlock;
using storage::Data;
using storage::DataBlock;
using Version = os::CloudContainer::Version;

namespace {
// Conflicts that keep coming back while one is resolved (another instance writing all the time) are left for the
// next operation after this many rounds.
constexpr int kMaxResolutionRounds = 4;

os::Ref<LocalDocument> makeDocument(const std::string& url) {
  os::Ref<LocalDocument> document;
  document.adopt(os::createOwned<LocalDocument>([&](LocalDocument* d) { return d->initWithFileURL(url, std::nullopt); }));
  return document;
}
}  // namespace

bool DocumentStorage::initWithDelegate(StorageDelegate* delegate) {
  if (!LocalStorage::initWithDelegate(delegate)) return false;
  documentSupported_ = true;
  return true;
}

// Only a turn that finds its queue empty starts now; a later one waits for turnDone. Each turn
// must call done exactly once: never calling it stalls every later operation on the URL, and
// calling it twice pops the turn queued behind it.
void DocumentStorage::runInTurn(const std::string& url, Turn turn) {
  std::deque<Turn>& queue = turns_[url];
  queue.push_back(std::move(turn));
  if (queue.size() > 1) return;
  // The storage lives while a turn's completion can still come, and goes with it when that is dropped.
  queue.front()([this, self = os::Ref<DocumentStorage>(this), url] { turnDone(url); });
}

void DocumentStorage::turnDone(const std::string& url) {
  // The next turn starts from the main queue, not from inside the finished one.
  os::dispatchMain([this, self = os::Ref<DocumentStorage>(this), url] {
    auto it = turns_.find(url);
    if (it != turns_.end()) {
      it->second.pop_front();
      if (it->second.empty()) {
        // An emptied queue is erased, so the next operation on the URL starts at once in
        // runInTurn.
        turns_.erase(it);
      } else {
        it->second.front()([this, self, url] { turnDone(url); });
      }
    }
  });
}

// Clears the flag as it answers: a second call is false until another load finds damage.
bool DocumentStorage::takeDamaged(const std::string& fileName) { return damaged_.erase(fileName) > 0; }

void DocumentStorage::fileSuccessAtURL(const std::string&, const Data& data, DataBlock block) {
  reply(std::move(block), data);
}

void DocumentStorage::loadFileAtURL(const std::string& url, DataBlock block) {
  runInTurn(url, [this, url, block = std::move(block)](std::function<void()> done) mutable {
    loadNow(url, [block = std::move(block), done = std::move(done)](const Data& data) {
      if (block) block(data);
      // done runs only after the caller's block returns, so the next turn on the file starts only
      // then.
      done();
    });
  });
}

void DocumentStorage::saveFileAtURL(const std::string& url, const Data& data, DataBlock block) {
  runInTurn(url, [this, url, data, block = std::move(block)](std::function<void()> done) mutable {
    saveNow(url, data, [block = std::move(block), done = std::move(done)](const Data& written) {
      if (block) block(written);
      done();
    }, 0);
  });
}

void DocumentStorage::deleteFile(const std::string& fileName, BoolBlock block) {
  // The turn is keyed by the file's URL, so a delete waits behind queued loads and saves of that
  // URL.
  std::string url = getFileURL(fileNameToStorageName(fileName));
  runInTurn(url, [this, fileName, block = std::move(block)](std::function<void()> done) mutable {
    LocalStorage::deleteFile(fileName, [block = std::move(block), done = std::move(done)](bool removed) {
      if (block) block(removed);
      done();
    });
  });
}

void DocumentStorage::loadNow(const std::string& url, DataBlock block) {
  os::Ref<LocalDocument> document = makeDocument(url);
  document->openWithCompletionHandler([this, url, document, block = std::move(block)](bool opened) mutable {
    // damaged_ is keyed by file name, the form takeDamaged is asked with.
    const std::string fileName = storageNameToFileName(os::lastPathComponent(url));
    if (!opened) {
      // Not opened means missing, or damaged and kept aside; either way the block gets nothing.
      if (document->foundDamaged()) damaged_.insert(fileName);
      fileSuccessAtURL(url, std::nullopt, std::move(block));
      return;
    }
    Data data = document->data();
    // Opened with nothing read: its seal failed, and it could not be kept aside.
    if (!data) damaged_.insert(fileName);
    // The conflict state is read before close. A file in conflict is resolved with forLoad set, so
    // the block gets the merge of every version rather than the current one alone.
    bool inConflict = document->inConflict();
    document->closeWithCompletionHandler([this, url, data, inConflict, block = std::move(block)]() mutable {
      if (inConflict) {
        resolve(url, std::move(block), true, 0);
      } else {
        fileSuccessAtURL(url, data, std::move(block));
      }
    });
  });
}

void DocumentStorage::saveNow(const std::string& url, const Data& data, DataBlock block, int round) {
  os::Ref<LocalDocument> document = makeDocument(url);
  os::Ref<DocumentStorage> self(this);
  document->openWithCompletionHandler([this, self, url, data, document, round, block = std::move(block)](bool opened) mutable {
    // When the file opened, the new data is merged with the stored content; when it is missing,
    // the new data is written as is.
    document->setData(opened ? merge(url, data, document->data()) : data);
    if (!document->data()) {
      // Nothing given and nothing stored: nothing to write.
      fileSuccessAtURL(url, std::nullopt, std::move(block));
      return;
    }
    // Create is used when nothing existed; otherwise Overwrite, based on the generation just read.
    auto mode = opened ? os::CloudContainer::SaveMode::Overwrite : os::CloudContainer::SaveMode::Create;
    document->saveToURL(url, mode, [this, self, url, document, round, block = std::move(block)](bool written) mutable {
      if (!written) {
        os::log("Cannot write %s", os::lastPathComponent(url).c_str());
        fileSuccessAtURL(url, std::nullopt, std::move(block));
        return;
      }
      Data saved = document->data();
      bool inConflict = document->inConflict();
      document->closeWithCompletionHandler([this, self, url, saved, inConflict, round, block = std::move(block)]() mutable {
        // round counts nested resolutions: a save at round 0 that meets a conflict resolves at
        // round 1, and from round 4 on a conflict is left for the next operation.
        if (inConflict && round < kMaxResolutionRounds) {
          // Written; what another instance wrote meanwhile is merged in before reporting.
          resolve(url, [saved, block = std::move(block)](const Data& resolved) {
            // If the resolution wrote nothing, the caller still gets what this save wrote.
            if (block) block(resolved ? resolved : saved);
          }, false, round + 1);
        } else {
          fileSuccessAtURL(url, saved, std::move(block));
        }
      });
    });
  });
}

void DocumentStorage::conflictFileAtURL(const std::string& url, DataBlock block) {
  resolve(url, std::move(block), true, 0);
}

void DocumentStorage::resolve(const std::string& url, DataBlock block, bool forLoad, int round) {
  os::Ref<LocalDocument> current = makeDocument(url);
  os::Ref<DocumentStorage> self(this);
  current->openWithCompletionHandler([this, self, url, current, forLoad, round, block = std::move(block)](bool opened) mutable {
    // A current file that cannot be opened starts the merge from nothing.
    Data data = opened ? current->data() : std::nullopt;
    current->closeWithCompletionHandler([this, self, url, data, forLoad, round, block = std::move(block)]() mutable {
      // Each resolution has its own list of versions still to merge.
      auto pending = std::make_shared<std::deque<Version>>();
      background([url, pending] {
        std::vector<Version> versions = os::CloudContainer::otherVersions(url);
        pending->assign(versions.begin(), versions.end());
      },
                 [this, url, data, pending, forLoad, round, block = std::move(block)]() mutable {
                   solveConflictAtURL(url, data, pending, {}, std::move(block), forLoad, round);
                 });
    });
  });
}

// Merges one pending version per call and recurses: with versions A and B the result is
// merge(merge(current, A), B). A version that cannot be opened still counts as merged, so it is
// removed after the write.
void DocumentStorage::solveConflictAtURL(const std::string& url, const Data& mergedSoFar, Versions pending,
                                         std::vector<Version> merged, DataBlock block, bool forLoad, int round) {
  if (!pending->empty()) {
    Version version = pending->front();
    pending->pop_front();
    os::Ref<LocalDocument> document = makeDocument(version.path);
    os::Ref<DocumentStorage> self(this);
    document->openWithCompletionHandler([this, self, url, mergedSoFar, pending, merged = std::move(merged), version, document,
                                         forLoad, round, block = std::move(block)](bool opened) mutable {
      merged.push_back(version);
      if (!opened) {
        os::log("Cannot open a version of %s (%s): dropped", os::lastPathComponent(url).c_str(),
                os::lastPathComponent(version.path).c_str());
        solveConflictAtURL(url, mergedSoFar, pending, std::move(merged), std::move(block), forLoad, round);
        return;
      }
      Data other = document->data();
      document->closeWithCompletionHandler([this, self, url, mergedSoFar, other, pending, merged = std::move(merged), forLoad,
                                            round, block = std::move(block)]() mutable {
        solveConflictAtURL(url, merge(url, mergedSoFar, other), pending, std::move(merged), std::move(block), forLoad,
                           round);
      });
    });
    return;
  }

  // Every version merged: write the result, and only then let the merged versions go. A version that appeared
  // meanwhile stays and is merged in a further round.
  saveNow(url, mergedSoFar, [this, url, mergedSoFar, merged, forLoad, round, block = std::move(block)](
                                const Data& written) mutable {
    if (!written) {
      // The versions stay for a later resolution; a load still reports what it merged.
      reply(std::move(block), forLoad ? mergedSoFar : std::nullopt);
      return;
    }
    // The flag carries the background check over to the main-thread block. The save above ran at
    // kMaxResolutionRounds, so it resolved nothing itself, and a remaining conflict is caught here
    // instead.
    auto stillInConflict = std::make_shared<bool>(false);
    background(
        [url, merged, stillInConflict] {
          for (const Version& version : merged) os::CloudContainer::removeVersion(version);
          *stillInConflict = !os::CloudContainer::unresolvedVersions(url).empty();
        },
        [this, url, written, stillInConflict, forLoad, round, block = std::move(block)]() mutable {
          // While versions remain and the cap allows, another round runs; if that round writes
          // nothing, the result falls back to this write.
          if (*stillInConflict && round < kMaxResolutionRounds) {
            resolve(url, [written, block = std::move(block)](const Data& resolved) {
              if (block) block(resolved ? resolved : written);
            }, forLoad, round + 1);
          } else if (block) {
            block(written);
          }
        });
  }, kMaxResolutionRounds);
}
