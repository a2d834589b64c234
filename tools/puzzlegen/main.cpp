// puzzlegen: finds graded sliding-block puzzles and writes the game's puzzle resources.
//
//   puzzlegen search --pool FILE [--seed N] [--jobs N] [--first-job N] [--threads N] [--evaluations N]
//   puzzlegen build --resources DIR --pool FILE [--pool FILE ...] [--seed N] [--threads N]
//
// See README.md next to this file.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Catalogue.h"
#include "Climber.h"
#include "Pool.h"

using namespace puzzlegen;

namespace {

// Every core the machine has, at least one.
unsigned defaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Defaults apply to any flag not given. threads starts at the machine's core count.
struct Options {
  std::string command;
  std::vector<std::string> pools;
  std::string resources;
  uint64_t seed = 1;
  uint64_t jobs = 1000;
  uint64_t firstJob = 0;
  unsigned threads = defaultThreads();
  int evaluations = 3000;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: puzzlegen search --pool FILE [--seed N] [--jobs N] [--first-job N] [--threads N] "
               "[--evaluations N]\n"
               "       puzzlegen build --resources DIR --pool FILE [--pool FILE ...] [--seed N] [--threads N]\n"
               "--threads defaults to every core (%u here)\n",
               defaultThreads());
  std::exit(2);
}

// Every flag takes exactly one value. A flag without a value, or an unknown flag, prints usage and
// exits with status 2. std::stoull and std::stoi throw on non-numeric text.
Options parse(int argc, char** argv) {
  Options o;
  if (argc < 2) usage();
  o.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage();
    std::string v = argv[++i];
    if (a == "--pool") o.pools.push_back(v);
    else if (a == "--resources") o.resources = v;
    else if (a == "--seed") o.seed = std::stoull(v);
    else if (a == "--jobs") o.jobs = std::stoull(v);
    else if (a == "--first-job") o.firstJob = std::stoull(v);
    else if (a == "--threads") o.threads = static_cast<unsigned>(std::max(1, std::min(256, std::stoi(v))));
    else if (a == "--evaluations") o.evaluations = std::stoi(v);
    else usage();
  }
  return o;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs jobs [firstJob, firstJob + jobs) on o.threads threads. Results go to the pool file in job order, so the
// file does not depend on how the threads were scheduled.
int search(const Options& o) {
  // Search appends to exactly one pool file.
  if (o.pools.size() != 1) usage();
  const std::string& poolPath = o.pools.front();
  ClimbSettings settings;
  settings.maxEvaluations = o.evaluations;

  // Seeded with texts already in the pool, so a rerun never appends a puzzle already written.
  std::unordered_set<std::string> written;
  {
    std::vector<Found> existing;
    if (readPools({poolPath}, existing))
      for (const Found& f : existing) written.insert(f.text);
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::map<uint64_t, std::vector<Found>> done;  // finished jobs not yet written
  uint64_t nextToWrite = 0;
  std::atomic<uint64_t> nextJob{0};
  std::atomic<uint64_t> evaluations{0};
  std::vector<size_t> byDepth(256, 0);
  int bestDepth = 0;
  std::string bestText;
  bool failed = false;
  const auto started = std::chrono::steady_clock::now();

  auto worker = [&] {
    while (true) {
      // The atomic counter hands each thread distinct job indices. The seed depends only on o.seed
      // and the absolute job number, so a job's result does not depend on which thread ran it.
      uint64_t j = nextJob++;
      if (j >= o.jobs) return;
      Climber climber(jobSeed(o.seed, o.firstJob + j), settings);
      std::vector<Found> found = climber.run();
      for (Found& f : found) f.job = o.firstJob + j;
      evaluations += static_cast<uint64_t>(climber.evaluations());
      std::lock_guard<std::mutex> lock(mutex);
      done[j] = std::move(found);
      // Drains finished jobs while the lowest one is next in order. If job 3 finishes before job
      // 2, it waits in `done` until job 2 is written.
      while (!done.empty() && done.begin()->first == nextToWrite) {
        std::vector<Found> fresh;
        for (Found& f : done.begin()->second) {
          // Skips texts already written, from the pool or from earlier jobs in this run.
          if (!written.insert(f.text).second) continue;
          ++byDepth[f.depth];
          if (f.depth > bestDepth) {
            bestDepth = f.depth;
            bestText = f.text;
          }
          fresh.push_back(std::move(f));
        }
        // A write failure is remembered but does not stop the search. It only changes the exit
        // status.
        if (!appendPool(poolPath, fresh)) failed = true;
        done.erase(done.begin());
        ++nextToWrite;
      }
      // Wakes the main thread so it sees nextToWrite advance without waiting out its one-second
      // timeout.
      wake.notify_all();
    }
  };

  std::vector<std::thread> threads;
  for (unsigned t = 0; t < o.threads; ++t) threads.emplace_back(worker);

  auto report = [&] {
    std::string bands;
    // Band edges give the counts 1-9, 10-19, 20-24, and so on in fives up to 45-49, then 50+.
    const int edges[] = {1, 10, 20, 25, 30, 35, 40, 45, 50, 256};
    for (int b = 0; b + 1 < static_cast<int>(std::size(edges)); ++b) {
      size_t n = 0;
      for (int d = edges[b]; d < edges[b + 1]; ++d) n += byDepth[d];
      char part[48];
      if (edges[b + 1] == 256)
        std::snprintf(part, sizeof part, " %d+:%zu", edges[b], n);
      else
        std::snprintf(part, sizeof part, " %d-%d:%zu", edges[b], edges[b + 1] - 1, n);
      bands += part;
    }
    double t = seconds(started);
    // The rate is total climber evaluations divided by elapsed seconds, guarded against a zero
    // time.
    std::fprintf(stderr, "[%6.0fs] jobs %llu/%llu  sets %.0f/s  best %d  puzzles%s\n", t,
                 static_cast<unsigned long long>(nextToWrite), static_cast<unsigned long long>(o.jobs),
                 static_cast<double>(evaluations.load()) / std::max(t, 1e-9), bestDepth, bands.c_str());
  };

  {
    std::unique_lock<std::mutex> lock(mutex);
    auto lastReport = std::chrono::steady_clock::now();
    while (nextToWrite < o.jobs) {
      // The timeout lets a progress line print about every 10 seconds even when no job finishes.
      // report runs with the mutex held, so the counters it reads are consistent.
      wake.wait_for(lock, std::chrono::seconds(1));
      if (seconds(lastReport) >= 10) {
        report();
        lastReport = std::chrono::steady_clock::now();
      }
    }
    report();
  }
  // Workers return once nextJob passes o.jobs, so joining after the wait loop does not block long.
  for (auto& t : threads) t.join();
  std::fprintf(stderr, "hardest: %d moves  %s\n", bestDepth, bestText.c_str());
  if (failed) {
    std::fprintf(stderr, "could not write %s\n", poolPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  if (o.command == "search") return search(o);
  if (o.command == "build") {
    // Build needs a resources folder and at least one pool.
    if (o.resources.empty() || o.pools.empty()) usage();
    return buildCatalogue(o.resources, o.pools, o.seed, o.threads) ? 0 : 1;
  }
  // Any other command prints usage and exits with status 2.
  usage();
}
