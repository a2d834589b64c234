// Crash reporter: a fatal signal leaves a crash log and still ends the process with that signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Classes/Services/CrashReporter.h"
#include "os/foundation/FileIO.h"
#include "os/foundation/Paths.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Each case runs in a forked child, so the fatal signal ends only the child. The parent then
// checks how the child ended and what log it left.
TEST(CrashReporter, FatalSignalsWriteTheLogAndStillEndTheProcess) {
  struct Case {
    int signalNumber;
    const char* header;
  };
  for (Case c : {Case{SIGSEGV, "crash: signal 11 (SIGSEGV) at "}, Case{SIGABRT, "crash: signal 6 (SIGABRT) at "},
                 Case{SIGFPE, "crash: signal 8 (SIGFPE) at "}}) {
    vardle::test::TempDir dir;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      os::setDocumentsDirectory(dir.str() + "/Documents");
      // Exit code 3 means start failed and 4 means the signal returned. Either one shows up in the
      // WIFSIGNALED failure message.
      if (!CrashReporter::sharedCrashReporter().start()) _exit(3);
      // SIGABRT goes through std::abort, as a real abort would. The other signals are raised
      // directly.
      if (c.signalNumber == SIGABRT) std::abort();
      raise(c.signalNumber);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    // The reporter has to re-raise the signal, so the child ends by that same signal.
    EXPECT_EQ(WTERMSIG(status), c.signalNumber);

    std::string log;
    ASSERT_TRUE(os::readFile(dir.str() + "/Documents/crash.log", log));
    // rfind with position 0 returns 0 only when the log starts with the header.
    EXPECT_EQ(log.rfind(c.header, 0), 0u) << log;
    // The stack follows the header line.
    EXPECT_GT(log.size(), log.find('\n') + 1);
  }
}

TEST(CrashReporter, HeaderNeverOverrunsItsBuffer) {
  char buffer[12];
  // A 12-byte buffer takes 11 characters plus the terminator. The returned length is 11, not the
  // full header's length.
  size_t length = CrashReporter::formatHeader(buffer, sizeof buffer, SIGSEGV, 1700000000);
  EXPECT_EQ(length, sizeof buffer - 1);
  EXPECT_EQ(std::string(buffer), "crash: sign");
  char full[80];
  CrashReporter::formatHeader(full, sizeof full, SIGBUS, -5);
  // A negative time is printed as it is.
  EXPECT_EQ(std::string(full), "crash: signal 7 (SIGBUS) at -5\n");
}

}  // namespace
