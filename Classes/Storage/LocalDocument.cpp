/*
 * Holds one file's decoded data between the cloud container and DocumentStorage. Opening reads the
 * file on the work queue and keeps a damaged one aside. Then, on the main thread, it decodes the
 * file and records its generation and conflict state. Saving encodes on the caller's thread,
 * writes off it against that generation and re-reads the file to refresh both. Closing only hands
 * its completion to the main queue.
 */
#include "Classes/Storage/LocalDocument.h"

#include <memory>

#include "Classes/Storage/StorageSecure.h"
#include "os/foundation/MainQueue.h"
#include "os/foundation/WorkQueue.h"

using storage::Bytes;
using storage::Data;

LocalDocument* LocalDocument::docWithFileURL(const std::string& url) { return docWithFileURL(url, std::nullopt); }

LocalDocument* LocalDocument::docWithFileURL(const std::string& url, const Data& data) {
  return os::create<LocalDocument>([&](LocalDocument* d) { return d->initWithFileURL(url, data); });
}

bool LocalDocument::initWithFileURL(const std::string& url, const Data& data) {
  url_ = url;
  data_ = data;
  return true;
}

Bytes LocalDocument::contentsForType() const {
  // Missing or empty data writes empty contents and skips the encoding.
  if (!data_ || data_->empty()) return {};
  return StorageSecure::encodeWithData(*data_);
}

bool LocalDocument::loadFromContents(const Bytes& contents) {
  // Empty contents read back as empty data, not as nothing. A decode that yields nothing is what
  // DocumentStorage counts as damage.
  data_ = contents.empty() ? Data(Bytes()) : StorageSecure::decodeWithData(contents);
  return true;
}

void LocalDocument::openWithCompletionHandler(std::function<void(bool)> completion) {
  // The document lives until its completion has run, or until the blocks carrying it are dropped unrun.
  os::WorkQueue::global().post([this, self = os::Ref<LocalDocument>(this), completion = std::move(completion)]() mutable {
    auto document = std::make_shared<os::CloudContainer::Document>();
    os::CloudContainer::read(url_, *document);
    // A damaged file kept aside is reported as missing, with only the damaged mark set.
    if (document->exists && StorageSecure::keepAsideIfDamaged(url_, document->bytes)) {
      *document = os::CloudContainer::Document{};  // read as missing, as a new one
      document->damaged = true;
    }
    os::dispatchMain([this, self = std::move(self), document, completion = std::move(completion)] {
      foundDamaged_ = document->damaged;
      // A missing file leaves data_, generation_ and the conflict state as they were.
      if (document->exists) {
        loadFromContents(document->bytes);
        generation_ = document->generation;
        inConflict_ = document->inConflict;
      }
      if (completion) completion(document->exists);
    });
  });
}

void LocalDocument::saveToURL(const std::string& url, os::CloudContainer::SaveMode mode,
                              std::function<void(bool)> completion) {
  Bytes contents = contentsForType();
  // Create writes against generation 0; other modes write against the generation of the last open
  // or save.
  int64_t base = mode == os::CloudContainer::SaveMode::Create ? 0 : generation_;
  os::WorkQueue::global().post([this, self = os::Ref<LocalDocument>(this), url, mode, base, contents = std::move(contents),
                                completion = std::move(completion)]() mutable {
    bool written = os::CloudContainer::write(url, contents, base, mode);
    auto after = std::make_shared<os::CloudContainer::Document>();
    // The file is re-read only after a successful write, to learn the new generation and whether
    // the write left it in conflict.
    if (written) os::CloudContainer::read(url, *after);
    os::dispatchMain([this, self = std::move(self), url, written, after, completion = std::move(completion)] {
      if (written) {
        url_ = url;
        generation_ = after->generation;
        inConflict_ = after->inConflict;
      }
      if (completion) completion(written);
    });
  });
}

void LocalDocument::closeWithCompletionHandler(std::function<void()> completion) {
  // Nothing is closed here; the completion is only handed to the main queue.
  os::dispatchMain([self = os::Ref<LocalDocument>(this), completion = std::move(completion)] {
    if (completion) completion();
  });
}
