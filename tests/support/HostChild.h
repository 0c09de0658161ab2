// velk-client as a child of a test: its side of the fork (standard input
// on /dev/null, output and error on the test's pipes, optionally another
// user) and the test's side reading those pipes as output comes.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/Files.h"
#include "base/Process.h"

namespace testsupport {

// One read of fd appended to into: false at the end of the stream or on an
// error, true after an interrupted read (nothing appended).
inline bool ReadSome(int fd, std::string& into) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    into.append(buf, size_t(n));
    return true;
}

// velk-client beside the test program, with args; made before the fork.
inline base::ExecArgs HostArgs(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {base::ProgramDir() + "/velk-client"};
    argv.insert(argv.end(), args.begin(), args.end());
    return base::ExecArgs(std::move(argv));
}

// Child side, after the fork: runs argv with standard input on /dev/null
// and output and error on out and err, as uid (and its group of the same
// number, no supplementary groups, HOME=/nonexistent) when uid is not 0.
// GSETTINGS_BACKEND=memory keeps the machine's settings out of the run.
// Exits with 121 when the user cannot be taken, 127 when the program cannot
// be executed.
[[noreturn]] inline void ExecHost(const base::ExecArgs& argv, int out, int err, uid_t uid) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(121);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    if (uid != 0) setenv("HOME", "/nonexistent", 1);
    execv(argv.Path(), argv.Argv());
    _exit(127);
}

}  // namespace testsupport
