/*
 * Starts a program with fork and execv and gathers its output through two pipes until both reach
 * their end, then reaps it. What the child needs is prepared before the fork.
 */
#include "base/Process.h"

#include <poll.h>
#include <sys/wait.h>

#include <cerrno>

#include "base/UniqueFd.h"

namespace base {

ExecArgs::ExecArgs(std::vector<std::string> args) : m_args(std::move(args)) {
    // The pointers lead into the strings of m_args, so that vector must not change afterwards.
    m_argv.reserve(m_args.size() + 1);
    for (std::string& a : m_args) m_argv.push_back(a.data());
    m_argv.push_back(nullptr);
}

int WaitForExit(pid_t pid) {
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return -1;
    }
}

int Run(const std::vector<std::string>& argv, std::string* out, std::string* err) {
    if (argv.empty()) return -1;
    Pipe outPipe, errPipe;
    if (!outPipe.Open() || !errPipe.Open()) return -1;
    ExecArgs args(argv);
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // dup2 leaves close-on-exec off on the copy, so 0, 1 and 2 survive exec while the
        // originals close.
        if (devnull >= 0) dup2(devnull, 0);
        dup2(outPipe.write.Get(), 1);
        dup2(errPipe.write.Get(), 2);
        // The program (and the daemons it may start) get these three and
        // none of the caller's descriptors: not the web server's sockets,
        // not another thread's files.
        CloseOnExecFrom(3);
        UnblockAllSignals();
        execv(args.Path(), args.Argv());
        // _exit skips the parent's exit handlers and buffered output, copied by the fork.
        _exit(127);
    }
    // While the parent held a write end, read could never report the end.
    outPipe.write.Reset();
    errPipe.write.Reset();
    if (pid < 0) return -1;

    std::string o, e;
    UniqueFd* ends[2] = {&outPipe.read, &errPipe.read};
    // Both are polled together: draining one first could leave the child blocked on the other's
    // full pipe.
    pollfd fds[2] = {{outPipe.read.Get(), POLLIN, 0}, {errPipe.read.Get(), POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? o : e).append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ends[i]->Reset();
                // poll ignores negative descriptors, so the finished stream drops out.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // After a failed poll these may still be open; closing them keeps a writing child from
    // blocking while it is awaited.
    outPipe.read.Reset();
    errPipe.read.Reset();
    int status = WaitForExit(pid);
    if (out) *out = o;
    if (err) *err = e;
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace base
