// velk-client run by an ordinary user, with no NetworkManager managing this
// machine's adapters: it says at start that it may not change them, and
// still serves the page. (It only reads this machine's adapters.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "base/Files.h"
#include "NmFixture.h"
#include "base/Clock.h"

namespace nm_it {
namespace {

// Starts velk-client as uid 65534 on a loopback port picked by the system, collects its standard
// output and standard error through one pipe until it reports that it is serving or 60 seconds
// pass, then ends it and searches the collected text. Without root the change of user is
// impossible, and a NetworkManager in the machine's namespace could manage the adapters that the
// warning is about, so either condition skips the test.
TEST(HostRightsTest, AnOrdinaryUserIsToldAtStartThatItMayNotChangeAdapters) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the host as another user";
    if (!MachineNetworkManagers().empty()) GTEST_SKIP() << "a NetworkManager of the machine's own runs here";
    char dir[] = "/tmp/velk-rights-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    // mkdtemp makes the folder with mode 0700 for root, so the child could not use it as its app
    // dir without this change of owner.
    ASSERT_EQ(0, chown(dir, 65534, 65534));
    int err[2];
    ASSERT_EQ(0, pipe(err));
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(err[1], 1);
        std::string exe = base::ProgramDir() + "/velk-client";
        std::string app = std::string(dir) + "/";
        execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
              "HOME=/nonexistent", "GSETTINGS_BACKEND=memory", exe.c_str(), "--listen", "127.0.0.1:0", "--app-dir",
              app.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held a write end, read would never report end of file after an early death
    // of the child.
    close(err[1]);
    std::string text;
    const long deadline = long(base::MonotonicMs()) + 60000;
    // Polling in slices of one second lets the deadline be checked even when the child prints
    // nothing.
    while (text.find("serving on") == std::string::npos && long(base::MonotonicMs()) < deadline) {
        pollfd p{err[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char buf[4096];
        ssize_t n = read(err[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(err[0]);
    std::string rm = std::string("rm -rf ") + dir;
    EXPECT_EQ(0, std::system(rm.c_str()));
    // Reading stops once "serving on" is seen, so the warning has to come before it or in the same
    // read.
    EXPECT_NE(std::string::npos, text.find("may not change adapters that NetworkManager does not manage")) << text;
    EXPECT_NE(std::string::npos, text.find("root or CAP_NET_ADMIN")) << text;
    EXPECT_NE(std::string::npos, text.find("serving on")) << text;
}

}  // namespace
}  // namespace nm_it
