// Child processes: what a program we start gets, and running one with its
// output captured.
//
// A program we start gets its standard streams and what it is handed on
// purpose, never the descriptors its parent happened to hold (the web
// server's sockets, the browser's connections, netlink sockets, files of
// other threads). Between fork and exec the child of a multi-threaded
// process may only make system calls: everything it needs (the argument
// vector, the descriptors) is made before the fork, and the child-side
// helpers below allocate nothing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace base {

// Child side: marks every descriptor from `first` on close-on-exec, so that
// they stay usable until exec and none reaches the program. Only system
// calls: callable in the child of a multi-threaded fork.
inline void CloseOnExecFrom(unsigned first) {
    if (close_range(first, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // A kernel without CLOSE_RANGE_CLOEXEC (before 5.11): one at a time.
    struct rlimit rl;
    unsigned long end = 65536;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < (1ul << 20))
        end = static_cast<unsigned long>(rl.rlim_cur);
    for (unsigned long fd = first; fd < end; ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// Child side: no signal blocked (the parent's threads may block signals
// that the program must get). Only system calls.
inline void UnblockAllSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// An argument vector for execv/execve, made before the fork: the strings
// and the null-terminated array of pointers into them.
class ExecArgs {
public:
    explicit ExecArgs(std::vector<std::string> args);
    ExecArgs(const ExecArgs&) = delete;
    ExecArgs& operator=(const ExecArgs&) = delete;

    // The program: the first argument ("" when there is none).
    const char* Path() const { return m_argv[0] ? m_argv[0] : ""; }
    char* const* Argv() const { return m_argv.data(); }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
};

// Waits for the child pid to end, again after EINTR; its status as
// waitpid gives it, or -1 when there is no such child.
int WaitForExit(pid_t pid);

// Runs argv[0] (a path: no shell, no PATH lookup) with standard input on
// /dev/null, standard output and error collected into *out and *err (when
// given), none of the caller's other descriptors and no signal blocked.
// Returns the program's exit status (127 when it could not be executed),
// or -1 when no process could be started or it was ended by a signal.
int Run(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr);

}  // namespace base
