#pragma once
// The cloud document container: one folder per player that several game instances (two devices of one player)
// share. Documents lie in <root>/Documents; beside them <root>/.meta/<name> holds each document's generation and
// the writer that installed it, and <root>/.versions/<name>/<generation>-<writer>[.unresolved] its other versions.
// Every operation holds the lock of the root (LockFile: flock on the root and on <root>/.vardle-container.lock, a
// name of its own: a data folder's lock is another file), and fails when it cannot have it in time (or the game is
// asked to quit meanwhile), or when there is no lock to have: anything but a regular file in its place (kept aside
// only at start, by prepare; a file of several names has its name removed and a lock file made, LockFile.h), no descriptor left, a lock file that cannot be made. No operation runs without the lock, except reading a version's own file (which
// writes nothing). A lock file that cannot be written is taken through a read-only descriptor. Every write goes to a
// temporary file, is synced and renamed over its target. Nothing in the container is followed through a link: the
// root is opened once, at the start's check (prepare) or the first operation, and held until the root is set again;
// every operation reaches every folder and file below it from that descriptor (the root is never looked up by its
// path again, so a root moved and replaced by a link leads nothing elsewhere), never through a link, and keeps a
// damaged file aside within the folder that holds it; a link (or a file) in the place of one of its folders leaves
// that document alone, logged; a link, a folder or a pipe in the place of a document is kept aside as a damaged
// document is (the entry itself, logged, the player told) and the document reads as missing, and only regular files
// are read, installed or taken for versions, a pipe never waited on. A writer id is
// 16 lower-case hex digits; a record naming any other writer reads as an unknown one, and a record whose generation
// is not a positive number that can still grow is damaged and reads as missing; a document at the last generation
// that can grow is not written again.
//
// A document and its record change together: the new content is staged in <root>/.staged/<name>/<generation>-
// <writer>, the record is replaced (which commits the write), and the staged content is renamed over the document.
// Whatever a kill cuts off, the next operation on the document (and the clean-up at start) installs committed
// content and drops uncommitted content, so the document and its record agree and generations never go back.
//
// Conflict rule: a write based on a generation older than the current one (or creating a document that another
// writer created meanwhile) keeps the current content as an unresolved version and installs the new content as
// the next generation. The document reads "in conflict" until its unresolved versions are marked resolved or
// removed.
//
// The root is fixed once at start (empty: no container). Paths outside the container's Documents folder, and all
// paths without a container, are plain files: generation 1 when they exist, never in conflict, no versions. So
// the same calls serve the local documents folder and the versions' own files.
//
// Thread-safe; the calls block on the file system and belong on a background queue.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/foundation/DataFiles.h"

namespace os {

class CloudContainer {
 public:
  using Bytes = std::vector<uint8_t>;

  struct Document {
    bool exists = false;
    Bytes bytes;
    int64_t generation = 0;  // 0 when the document does not exist
    bool inConflict = false;
    // A damaged document was found in its place (larger than a save may be, or a link, folder or pipe): kept aside
    // where it could be, and read as missing.
    bool damaged = false;
  };

  struct Version {
    std::string path;  // the version's own file (readable with read)
    int64_t generation = 0;
    std::string writer;
    bool unresolved = false;
  };

  struct Entry {
    std::string path;
    bool hidden = false;  // the name starts with "."
  };

  enum class SaveMode { Create, Overwrite };

  // The container's lock file, in its root.
  static constexpr const char* kLockName = ".vardle-container.lock";
  // The data folder's file of this data folder's writer id (writerId), and the files of the data folder it keeps
  // (os/foundation/DataFiles.h).
  static constexpr const char* kWriterFileName = ".cloudwriter";
  static constexpr DataFile kDataFiles[] = {{kWriterFileName}};

  // Whether a folder is (or was) a cloud container, in use or not: its lock file is a regular file, or it has the
  // layout of a container made before the lock had its own name (Documents and .meta folders beside a ".lock").
  static bool isContainer(const std::string& folder);

  // "" for no container. Set once at start, before any storage work.
  static void setRoot(const std::string& root);
  // At start, when the game takes its folders (before any storage work): makes the root and its lock file, so that
  // another game sees the container from then on, and checks that the lock can be had. Anything but a regular file
  // in the lock's place is kept aside (keepAside, logged) and a lock file made (a file of several names: its name
  // removed, LockFile.h). False, with the reason,
  // when no lock can be had: the root or the lock file cannot be made (a path through a file, a read-only folder
  // without a lock file), what stands in the lock's place cannot be kept aside, no descriptor is left, or flock
  // fails. True without a root. A lock that another process holds is not waited for here: a thread waits for it
  // (the operations' limit, ended by a quit request) while the game draws; the start's clean-up of cut writes
  // (removeInterruptedWrites) is done once the lock is had. Where the wait gives up, the container is left out for
  // this run: every operation fails at once (none runs unlocked), logged, and the player is told (the handler).
  static bool prepare(std::string& reason);
  // At start, where prepare failed: the game goes on without a container (logged, the root set to none), and the
  // player is told.
  static void leaveOut(const std::string& reason);
  // Called, from any thread, once the container is left out for this run; on the main queue when it was left out
  // before the handler was set. Once a run.
  static void setLeftOutHandler(void (*handler)(const std::string& reason));
  // Whether the container is left out for this run after the start's wait for its lock gave up: every operation
  // fails at once, and the player was told (the handler) that the cloud is not used this time.
  static bool isLeftOut();
  // Whether the start still waits for the lock (prepare); ends that wait and its thread (at the game's end).
  static bool waitingAtStart();
  static void finishStartWait();
  static std::string root();
  static bool available() { return !root().empty(); }
  // The folder of the documents: <root>/Documents, or "" without a container.
  static std::string documentsDirectory();

  // The root that the command line asks for: `cloudDir` when given; none with `noCloud`; else
  // $XDG_DATA_HOME/vardle/cloud/<playerId> (~/.local/share when unset) when there is a player id; else none.
  static std::string rootFor(const std::string& cloudDir, bool noCloud, const std::string& playerId);

  // Reads a document: its bytes, generation and conflict state. False (exists false) when it cannot be read.
  static bool read(const std::string& path, Document& out);
  // Writes a document based on the generation it was read at (0 when creating). Answers whether the content
  // was installed.
  static bool write(const std::string& path, const Bytes& bytes, int64_t baseGeneration, SaveMode mode);
  // Removes a document with its generation record and all its versions; answers whether the document was there.
  static bool remove(const std::string& path);

  // A document, a version of one, or a save file of the data folder that its reader found damaged (its seal fails):
  // kept aside (keepAside, so the player is told; in the container under its lock) when it still holds `bytes`,
  // what the reader read, so that content written meanwhile is never taken for it. Answers the name it is kept
  // under, "" when it was not (gone or changed meanwhile, or it could not be moved).
  static std::string keepAsideDamaged(const std::string& path, const Bytes& bytes);

  // The other versions of a document, oldest generation first (the listing order).
  static std::vector<Version> otherVersions(const std::string& path);
  static std::vector<Version> unresolvedVersions(const std::string& path);
  static bool removeVersion(const Version& version);
  static bool removeOtherVersions(const std::string& path);
  static bool markResolved(const Version& version);

  // At start: finishes or drops the writes that kills cut off, and removes the temporaries they left in the
  // container for the documents that `ours` accepts (by name), and nothing else. Answers the paths removed.
  static std::vector<std::string> removeInterruptedWrites(const std::function<bool(const std::string& name)>& ours);

  // Whether a file's name is one that a damaged file was kept aside under ("<name>.damaged", "<name>.damaged-2",
  // ...): neither a document nor a version. A document or a version larger than a sealed save may be (1 MiB) is
  // damaged: read as missing, kept aside, logged with its name.
  static bool isKeptAside(const std::string& name);

  // The entries of a folder (documents and hidden names), sorted by name; empty when it cannot be listed.
  static std::vector<Entry> list(const std::string& directory);
  // The key-value store's synchronisation: nothing to do for a folder.
  static void synchronize() {}

  // ---- Test hooks
  // Adds an unresolved version with the bytes, as a conflicting write of another device leaves one. Answers the
  // version's path ("" on failure).
  static std::string injectVersion(const std::string& path, const Bytes& bytes, const std::string& writer);
  // The next `count` writes (of any path) fail without touching anything.
  static void failNextWrites(int count);
  // The next write of a container document stops after `replaces` of its file replaces, leaving the container as a
  // kill at that point would (-1: no cut). The write answers false when it was cut.
  static void cutNextWrite(int replaces);
  // How long an operation waits for the container's lock, which another process holds, before it fails (30 s).
  static void setLockWaitLimit(double seconds);
  // Overwrites a version's file with bytes that unseal to nothing.
  static bool damageVersion(const Version& version);
  // This data folder's writer id (random, kept in the documents folder).
  static std::string writerId();
};

}  // namespace os
