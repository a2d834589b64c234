#pragma once
// Whole files written on a thread of their own, so that no frame waits for the disk (its fsync above all): every
// caller hands a file's whole new content (or its removal), and the writer thread writes it as writeFileAtomically
// does (a temporary beside the file, flushed to the disk, renamed over it, the folder flushed), and within the data
// folder only while its lock is held, as every write.
//
// It writes the files that the game saves in play: on the saves' queue the sealed files handed
// (SecureConfig::handConfig) and their removal, the user defaults (UserDefaults), the best moves (Pack) and the
// previews handed (PreviewImage::handPNG); on the match's queue the match's note, its question and the match record
// (MatchManager::saveDataToFile), in the order the settlement hands them. Other files have
// writers of their own, on the thread that writes them and in no order with this one: a sealed file or a preview
// written at once (SecureConfig::writeConfig, PreviewImage::writePNG), the owed notices' ledger (OwedNotices), the
// game service's players' list, the files of the writes that wait for a database (KeptWritesFile,
// on a thread of each queue's own), the start's imports and version.dat, users.db made from its template, a repaired
// database, the cloud container's files and the relay's record.
//
// Two queues share the thread, each written in the order handed:
// - the match's files (matchFiles(): the note, the question and the record of a match), whose records wait to be
//   sent until the note is on disk: taken first, so that a note waits behind at most the one file in flight, never
//   behind a queue of previews and sealed files;
// - the saves (saves(), and the static calls below: sealed files, user defaults, best moves, previews).
// Within each queue the order holds; between the two none is kept: a file that must follow one of the other queue's
// is handed once that one's ticket is done, from the continuation of that ticket, never by a wait in a frame.
//
// - Order. What a queue was handed is written in the order it was handed. In the saves queue, bytes handed for a file
//   whose earlier bytes wait (not yet begun) take their place: the earlier bytes are never written, and the file is
//   written once, in the place of the later hand-over. So the files always hold what was handed up to some moment,
//   less only bytes that later ones replaced; a kill loses only the last moment's hand-overs. The match's queue
//   writes each hand-over.
// - Tickets. Each hand-over has a ticket, counted up from 1 in its queue's order; lastDone() reaching it says that
//   write and every one handed before it in the queue are done. A replaced hand-over is done with the one that
//   replaced it: its ticket, and every one after it, reads done only once the file holds the later bytes.
// - Reading back. What a read should see meanwhile is the content last handed (handed(), pending(), waitingBytes()):
//   a caller that reads, changes and writes a file again before its write is done builds on what it handed, never on
//   the disk's older content. Where a write failed the file keeps what it held, and a read sees that again.
// - Failure. A write's `done` is called on the writer's thread, no lock held, once the file is written or the write
//   failed (a full disk, the data folder's lock lost), with whether it was written; a queue's listener hears of each
//   write on the main queue, in ticket order. A write handed `ahead` is one whose caller did not wait for its answer:
//   its failure is remembered (failedAfter) so that what waited for it is dropped. Nothing is tried again by the
//   writer: the next save of the file is the next try.
// - Waiting. waitFor() waits for a ticket; writeNow() hands a write and waits for it; settle() waits for every save
//   handed before it (a quit, a test that reads the file); the application's terminate settles the saves, and the
//   match waits for its own files before its link closes.
//
// The thread starts at the first hand-over and is never stopped. A fork (the tests' kills; the game does not fork)
// waits until no write is in flight and holds the writer's lock across it: a child finds each hand-over of its
// parent written or waiting in its queue, and the lock free. A child has no writer thread: there each hand-over, wait
// or settle writes, on the caller's thread, everything waiting (held or not), in order, before it answers.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace os {

class FileWriter {
  struct Shared;
  static Shared& shared();

 public:
  using Done = std::function<void(bool written)>;
  using Ticket = uint64_t;
  // The content of a whole file, or nothing: the file removed.
  using Content = std::optional<std::vector<uint8_t>>;
  struct Written {
    Ticket ticket = 0;
    std::string path;
    bool ok = false;
    bool ahead = false;  // handed without waiting for the answer
  };

  // One queue of the writer thread (above). Any thread may hand, read or wait.
  class Queue {
   public:
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Hands the whole new content of `path` (nothing: remove it); answers its ticket. `ahead`: the caller goes on
    // without the answer (a failure is remembered for failedAfter). `done` as above.
    Ticket hand(const std::string& path, Content content, bool ahead = true, Done done = {});
    // Hands the write and waits for it (and every write before it in the queue); answers whether it was done.
    bool writeNow(const std::string& path, Content content);
    // The content last handed for `path` whose write is not done yet (an inner nothing: its removal); nothing where
    // every write of it handed is done, and a read should go to the disk.
    std::optional<Content> handed(const std::string& path) const;

    // The last ticket handed, and the last whose write (and every earlier one) is done.
    Ticket lastHanded() const;
    Ticket lastDone() const;
    // Whether a write handed ahead with a ticket in (after, upTo] failed.
    bool failedAfter(Ticket after, Ticket upTo) const;
    // Waits until the writes up to `ticket` are done, at most `seconds` (negative: without a bound); answers whether
    // they are. Answers at once on the writer's thread (from a `done`), where nothing it waits for could end.
    bool waitFor(Ticket ticket, double seconds = -1) const;

    // Runs `then` on the main queue once the write of `ticket` is done (lastDone() reaches it: a replaced hand-over
    // with the bytes that replaced it), with whether it was written, without waiting: a caller whose write must
    // follow it hands that write from `then`. `written` is false where any write of this queue handed at or after
    // `ticket` failed by then: a caller that needs the file takes it as not written. Called at once where the write is
    // done and the caller is on the main thread; in a forked child, once the writes waiting are written on the
    // caller's thread (at once there too).
    void whenDone(Ticket ticket, std::function<void(bool written)> then);
    // Called on the main queue after each write, in ticket order.
    void setListener(std::function<void(const Written&)> listener);
    // Tests: holds the queue before its next write (true) or lets it go on (false); what is handed meanwhile waits,
    // as it would behind a slow disk. The other queue goes on.
    void hold(bool held);
    // Whether the queue waits, held, with a write to do (tests).
    bool heldWithWork() const;

   private:
    friend class FileWriter;
    friend struct FileWriter::Shared;
    struct Job {
      Ticket ticket = 0;
      Ticket first = 0;  // the earliest ticket it stands for: its own, or that of the first hand-over it replaced
      std::string path;
      Content content;
      bool ahead = true;
      std::vector<Done> done;  // this hand-over's, and those of the ones it replaced
    };
    explicit Queue(bool replacesWaiting) : replacesWaiting_(replacesWaiting) {}
    Ticket handJob(const std::string& path, Content content, bool ahead, Done done, bool answered);
    // What follows a job's write, the writer's lock held: its ticket done, its failure remembered, its listener told.
    void finished(const Job& job, bool ok);
    // A caller's wait for a ticket (whenDone).
    struct Watch {
      Ticket ticket = 0;
      std::function<void(bool written)> then;
    };
    // After a job's write, the writer's lock held: its failure remembered for whenDone, and each watch whose ticket
    // is done let go.
    void settleWatches(const Job& job, bool ok);

    const bool replacesWaiting_;
    std::deque<Job> jobs_;
    // Per path: the ticket and content last handed, until its write is done.
    std::map<std::string, std::pair<Ticket, Content>> handed_;
    std::vector<Ticket> failedAhead_;
    std::map<Ticket, bool> answers_;  // the results writeNow waits for
    Ticket lastHanded_ = 0;
    Ticket lastDone_ = 0;
    bool held_ = false;
    bool failedSinceSettle_ = false;
    std::function<void(const Written&)> listener_;
    std::vector<Watch> watches_;
    Ticket lastFailed_ = 0;  // the latest ticket of a write that failed (whenDone)
  };

  static Queue& matchFiles();
  static Queue& saves();

  // The saves queue's calls.
  // Hands the file's whole new content over: written atomically on the writer's thread, in order (above).
  static void write(const std::string& path, std::vector<uint8_t> bytes, Done done = {});
  // Hands the removal of the file over, in the same order; `done` gets whether no file is left at the path.
  static void remove(const std::string& path, Done done = {});
  // Waits until every save handed before the call is written (or failed) and told (`done`); a queue held by the test
  // hook is let go first. Answers whether every save since the last settle succeeded. Answers at once on the
  // writer's thread (from a `done`).
  static bool settle();
  // Whether a save of the path (a write or removal) waits or is in flight.
  static bool pending(const std::string& path);
  // The bytes of the latest save handed for the path that is not yet on the disk; none when nothing waits, or what
  // waits is a removal.
  static std::optional<std::vector<uint8_t>> waitingBytes(const std::string& path);
  // Test hook: holds the saves queue (Queue::hold).
  static void hold(bool held);

  // Test hook: the files' writes go through `write` (empty: writeFileAtomically), which answers whether the file was
  // written.
  using Write = std::function<bool(const std::string& path, const std::vector<uint8_t>& bytes)>;
  static void setWrite(Write write);
};

}  // namespace os
