// Descriptors of a child process between fork and exec: a program we start
// gets its standard streams and what it is handed on purpose, never the
// descriptors its parent happened to hold (the web server's sockets, the
// browser's connections, netlink sockets, files of other threads).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace suite {

// Marks every descriptor from `first` on close-on-exec, so that they stay
// usable until exec and none reaches the program. Only system calls:
// callable in the child of a multi-threaded fork.
inline void CloseOnExecFrom(unsigned first) {
    if (close_range(first, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // A kernel without CLOSE_RANGE_CLOEXEC (before 5.11): one at a time.
    struct rlimit rl;
    unsigned long end = 65536;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < (1ul << 20))
        end = static_cast<unsigned long>(rl.rlim_cur);
    for (unsigned long fd = first; fd < end; ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

}  // namespace suite
