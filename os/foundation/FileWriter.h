#pragma once
// Whole files written on a thread of their own, so that the thread that saves (the main thread, in a frame) never
// waits for the disk. The caller hands a file's bytes over; the writer thread writes them whole and atomically
// (writeFileAtomically: a temporary beside the file, flushed to the disk, renamed over it, the folder flushed), one
// file after the other in the order they were handed, and within the data folder only while its lock is held, as
// every write.
//
// - Order. What was handed is written in the order it was handed. Bytes handed for a file whose earlier bytes wait
//   (not yet begun) take the place of those: the earlier bytes are never written, and the file is written once, in
//   the place of the later hand-over, after whatever was handed before it. So the files on the disk always hold
//   what was handed up to some moment, less only bytes that later ones replaced; a kill loses only the last
//   moment's hand-overs.
// - Removal. remove() is handed as a write is, in the same order: a file handed and then removed is never written.
// - Reading back. What waits is the latest content of its file: pending() and waitingBytes() let a reader on any
//   thread take it in the place of the file, without waiting for the disk.
// - Failure. `done` is called on the writer's thread, no lock held, once the file is written or the write failed
//   (a full disk, the data folder's lock lost), with whether it was written; the caller posts what the player is
//   told to the main queue (dispatchMain) as a failed save is told. A hand-over that later bytes replaced gets their
//   result. Nothing is tried again by the writer: the next save of the file is the next try.
// - Waiting. settle() waits until everything handed before it is written and its `done` called (a quit, a test that
//   reads the file); the application's terminate settles the writer before the process ends.
//
// One writer thread for the process, started at the first hand-over; in a forked child (which has no such thread)
// a hand-over is written at once on the caller's thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace os {

class FileWriter {
 public:
  using Done = std::function<void(bool written)>;

  // Hands the file's whole new content over: written atomically on the writer's thread, in order (above).
  static void write(const std::string& path, std::vector<uint8_t> bytes, Done done = {});
  // Hands the removal of the file over, in the same order; `done` gets whether no file is left at the path.
  static void remove(const std::string& path, Done done = {});

  // Waits until everything handed before the call is written (or failed) and told (`done`); a writer held by the
  // test hook is let go first. Answers whether every write since the last settle succeeded. Called on the writer's
  // thread (from a `done`), it answers at once.
  static bool settle();

  // Whether a write or removal of the path waits or is in flight.
  static bool pending(const std::string& path);
  // The bytes of the latest write handed for the path that is not yet on the disk; none when nothing waits, or
  // what waits is a removal.
  static std::optional<std::vector<uint8_t>> waitingBytes(const std::string& path);

  // Test hooks. Holds the writer before its next file (true) or lets it go on (false): what is handed meanwhile
  // waits, as it would behind a slow disk.
  static void hold(bool held);
  // The files' writes go through `write` (empty: writeFileAtomically), which answers whether the file was written.
  using Write = std::function<bool(const std::string& path, const std::vector<uint8_t>& bytes)>;
  static void setWrite(Write write);
};

}  // namespace os
