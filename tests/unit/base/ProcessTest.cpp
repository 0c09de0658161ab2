/*
 * Runs small programs through base::Run and checks the exit status, both captured streams and what
 * the program inherits from its caller. Further tests call the helpers for the child's side
 * directly: marking descriptors close-on-exec, waiting for a child and building an argument array.
 * The programs look at themselves through /proc, so the answers come from the kernel's view of
 * them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include "base/Process.h"
#include "base/UniqueFd.h"

namespace {

// A command with the status and texts expected of it. An exit status comes back as it is, 127
// stands for a program that cannot be found, and -1 for one ended by a signal or for an empty
// command.
struct RunCase {
    const char* name;
    std::vector<std::string> argv;
    int status;
    std::string out, err;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class Runs : public ::testing::TestWithParam<RunCase> {};

TEST_P(Runs, StatusAndBothStreams) {
    const RunCase& c = GetParam();
    // Not empty at the start: a run has to replace both texts, even with nothing, while an empty
    // command must leave them untouched.
    std::string out = "stale", err = "stale";
    EXPECT_EQ(base::Run(c.argv, &out, &err), c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
}

// "cat" returns only if standard input is at its end; an inherited terminal would make it wait.
// "$$" is the shell's own number, so the shell kills itself after its output is written.
INSTANTIATE_TEST_SUITE_P(
    Table, Runs,
    ::testing::Values(RunCase{"Success", {"/bin/sh", "-c", "printf out; printf err >&2"}, 0, "out", "err"},
                      RunCase{"ExitStatus", {"/bin/sh", "-c", "printf x; exit 3"}, 3, "x", ""},
                      RunCase{"StandardInputIsEmpty", {"/bin/sh", "-c", "cat; printf done"}, 0, "done", ""},
                      RunCase{"NoSuchProgram", {"/nonexistent/velk-program"}, 127, "", ""},
                      RunCase{"EndedBySignal", {"/bin/sh", "-c", "printf a; kill -9 $$"}, -1, "a", ""},
                      RunCase{"NoArguments", {}, -1, "stale", "stale"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(Run, LargeOutputOnBothStreamsAtOnce) {
    std::string out, err;
    // Both amounts are far above a pipe's usual capacity and are written at the same time. Reading
    // one stream to its end before the other would hang: the shell keeps standard output open
    // while it waits for the writer blocked on standard error.
    ASSERT_EQ(base::Run({"/bin/sh", "-c", "head -c 300000 /dev/zero >&2 & head -c 500000 /dev/zero; wait"}, &out, &err),
              0);
    EXPECT_EQ(out.size(), 500000u);
    EXPECT_EQ(err.size(), 300000u);
}

TEST(Run, TheProgramGetsOnlyItsStandardStreamsAndNoBlockedSignal) {
    // A descriptor the caller holds without close-on-exec, and a signal
    // this thread blocks.
    base::UniqueFd leak(open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leak.Valid());
    sigset_t usr1, old;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // A blocked signal stays blocked across fork and exec, so the program has a clear mask only if
    // Run resets it.
    pthread_sigmask(SIG_BLOCK, &usr1, &old);
    std::string out, err, mask;
    int status = base::Run({"/bin/sh", "-c", "ls /proc/$$/fd; readlink /proc/$$/fd/0"}, &out, &err);
    // The mask as the program got it: read by the program itself (a shell
    // blocks signals for a moment around each fork of its own).
    int maskStatus = base::Run({"/bin/grep", "SigBlk", "/proc/self/status"}, &mask, &err);
    // Restored before the checks, because a failing ASSERT returns at once and would leave the
    // signal blocked for later tests.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_EQ(status, 0) << err;
    ASSERT_EQ(maskStatus, 0) << err;
    out += mask;
    std::istringstream lines(out);
    std::set<std::string> fds;
    std::string line, blocked, in;
    // Sorts the joined output by how a line starts: the mask, the path behind descriptor 0, and
    // otherwise a descriptor number.
    while (std::getline(lines, line)) {
        if (line.rfind("SigBlk:", 0) == 0) blocked = line;
        else if (line.rfind("/", 0) == 0) in = line;
        else fds.insert(line);
    }
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"})) << out;
    EXPECT_EQ(blocked, "SigBlk:\t0000000000000000");
    EXPECT_EQ(in, "/dev/null");
}

TEST(ChildSide, CloseOnExecFromMarksEveryLaterDescriptor) {
    base::UniqueFd a(open("/dev/null", O_RDONLY)), b(open("/dev/null", O_RDONLY));
    ASSERT_TRUE(a.Valid() && b.Valid());
    const int low = std::min(a.Get(), b.Get()), high = std::max(a.Get(), b.Get());
    // The marking is done in a child so that the test process keeps the flags of its own
    // descriptors.
    pid_t pid = fork();
    if (pid == 0) {
        // The bound itself is included: the higher descriptor must be marked, while the lower one
        // and standard error are not.
        base::CloseOnExecFrom(unsigned(high));
        bool lowKept = !(fcntl(low, F_GETFD) & FD_CLOEXEC);
        bool highMarked = fcntl(high, F_GETFD) & FD_CLOEXEC;
        bool stdKept = !(fcntl(2, F_GETFD) & FD_CLOEXEC);
        // _exit leaves out the exit handlers and the flushing of buffers copied from the parent;
        // the verdict travels as the exit status.
        _exit(lowKept && highMarked && stdKept ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = base::WaitForExit(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ChildSide, WaitForExitOfNoChild) {
    // Process 1 is not a child of the test, so there is nothing to wait for.
    EXPECT_EQ(base::WaitForExit(1), -1);
}

TEST(ChildSide, ExecArgs) {
    // The empty argument must stay an argument of its own, and the array ends with the null
    // pointer exec needs. With no arguments the path is an empty string, not null.
    base::ExecArgs args({"/bin/echo", "a b", ""});
    EXPECT_STREQ(args.Path(), "/bin/echo");
    EXPECT_STREQ(args.Argv()[1], "a b");
    EXPECT_STREQ(args.Argv()[2], "");
    EXPECT_EQ(args.Argv()[3], nullptr);
    base::ExecArgs none({});
    EXPECT_STREQ(none.Path(), "");
    EXPECT_EQ(none.Argv()[0], nullptr);
}

}  // namespace
