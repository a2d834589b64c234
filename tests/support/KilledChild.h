#pragma once
// Work done in a child process that is then killed, as a kill ends the game: nothing of it is closed or flushed
// beyond what the work itself wrote. The child has none of the process's threads: the file writer's fork waits for
// its write in flight, and the child writes what waits in its queues itself (os/foundation/FileWriter.h); the
// databases' write queues are settled before the fork, so that no try of their threads is cut in the middle, and the
// child takes back what was handed to them and not made (os/services/store/WriteQueue.h).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/services/store/WriteQueue.h"

namespace vardle::test {

// Runs `work` in a forked child and kills it (SIGKILL) once the work returns; answers whether the child died of
// that kill. The work must not depend on other threads of the test process (a fork copies only the caller).
template <class Work>
bool killedAfter(Work&& work) {
  os::WriteQueue::settleThreads();
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    work();
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace vardle::test
