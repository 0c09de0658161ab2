#include "host/UserNamespace.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Clock.h"
#include "base/UniqueFd.h"

namespace host::userns {
namespace {

const char kRunAsRoot[] = " Run velk-client --sandbox as root instead (for example with sudo).";

bool SetErr(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The number in a one-line /proc/sys file: false when it is missing or
// holds no number.
bool ReadNumber(const std::string& path, long& value) {
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    long v = 0;
    bool ok = std::fscanf(f, "%ld", &v) == 1;
    std::fclose(f);
    if (ok) value = v;
    return ok;
}

bool WriteProcFile(const char* path, const std::string& text) {
    base::UniqueFd fd(open(path, O_WRONLY | O_CLOEXEC));
    if (!fd) return false;
    return write(fd.Get(), text.data(), text.size()) == ssize_t(text.size());  // the close keeps errno for the message
}

unsigned long long InodeOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

int ThreadCount() {
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// Ends every other process of the user namespace userNs: SIGTERM, then
// SIGKILL for those still there after a second. Signals go through pidfds
// taken before the namespace is checked again, so a pid used anew meanwhile
// is never hit.
void EndOthersIn(unsigned long long userNs) {
    for (int sig : {SIGTERM, SIGKILL}) {
        std::vector<base::UniqueFd> pidfds;
        if (DIR* d = opendir("/proc")) {
            while (dirent* e = readdir(d)) {
                char* end = nullptr;
                long pid = std::strtol(e->d_name, &end, 10);
                if (!end || *end || pid <= 1 || pid == getpid()) continue;
                std::string ns = std::string("/proc/") + e->d_name + "/ns/user";
                if (InodeOf(ns) != userNs) continue;
                base::UniqueFd fd(int(syscall(SYS_pidfd_open, pid_t(pid), 0)));
                if (!fd) continue;
                if (InodeOf(ns) == userNs && syscall(SYS_pidfd_send_signal, fd.Get(), sig, nullptr, 0) == 0)
                    pidfds.push_back(std::move(fd));
            }
            closedir(d);
        }
        if (pidfds.empty()) return;
        long deadline = base::MonotonicMs() + 1000;
        for (const base::UniqueFd& fd : pidfds) {
            pollfd p{fd.Get(), POLLIN, 0};
            long left = deadline - base::MonotonicMs();
            if (left > 0) poll(&p, 1, int(left));
        }
    }
}

// Forks the keeper: it waits until every copy of the pipe's write end is
// closed, which happens when velk-client ends however it ends (the end is
// close-on-exec, so the programs it starts do not hold it), and then ends
// whatever is still running in the user namespace.
bool StartKeeper(std::string* error) {
    base::Pipe keeperPipe;
    if (!keeperPipe.Open()) return SetErr(error, std::string("cannot create a pipe: ") + std::strerror(errno));
    unsigned long long userNs = InodeOf("/proc/self/ns/user");
    pid_t pid = fork();
    if (pid < 0) return SetErr(error, std::string("cannot start the keeper process: ") + std::strerror(errno));
    if (pid == 0) {
        // Still single-threaded: any call is fine here.
        prctl(PR_SET_NAME, "velk-keeper", 0, 0, 0);
        // Stop signals are for velk-client; the keeper follows it.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, SIG_IGN);
        // The pipe's read end out of the way of the standard streams first:
        // velk-client may have been started with one of them closed, and
        // then the pipe got its number.
        int readEnd = keeperPipe.read.Get() >= 3 ? keeperPipe.read.Get() : fcntl(keeperPipe.read.Get(), F_DUPFD, 3);
        if (readEnd < 0) _exit(1);
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int i = 0; i < 3; ++i)
            if (devnull < 0) close(i);
            else if (i != devnull) dup2(devnull, i);
        // Descriptor 3 is the pipe; nothing else of velk-client's is held
        // open (its output pipes, the sandbox's files, the write end).
        if (readEnd != 3) dup2(readEnd, 3);
        close_range(4, ~0U, 0);
        char c;
        while (read(3, &c, 1) < 0 && errno == EINTR) {}
        if (userNs) EndOthersIn(userNs);
        _exit(0);
    }
    // The write end stays open, unused, for the life of this process.
    (void)keeperPipe.write.Release();
    return true;
}

}  // namespace

std::string KernelRefusal(const std::string& procSys) {
    const std::string maxPath = procSys + "/user/max_user_namespaces";
    if (access(maxPath.c_str(), F_OK) != 0) return "this kernel has no user namespaces (no user.max_user_namespaces)";
    // A value that cannot be read refuses nothing: the attempt will tell.
    long max = 1;
    if (ReadNumber(maxPath, max) && max <= 0)
        return "user.max_user_namespaces is 0 (an administrator may raise it, e.g. sysctl -w "
               "user.max_user_namespaces=10000)";
    long clone = 1;
    if (ReadNumber(procSys + "/kernel/unprivileged_userns_clone", clone) && clone != 1)
        return "kernel.unprivileged_userns_clone is " + std::to_string(clone) +
               " (an administrator may allow them: sysctl -w kernel.unprivileged_userns_clone=1)";
    return {};
}

bool AppArmorRestricts(const std::string& procSys) {
    long restrict = 0;
    return ReadNumber(procSys + "/kernel/apparmor_restrict_unprivileged_userns", restrict)&& restrict == 1;
}

bool EnterForSandbox(const std::string& appDir, std::string* error) {
    const std::string what = "--sandbox as an ordinary user";
    std::string refusal = KernelRefusal();
    if (!refusal.empty())
        return SetErr(error, what + " needs an unprivileged user namespace, which this kernel does not allow: " +
                                 refusal + "." + kRunAsRoot);
    if (appDir == "/run" || appDir.rfind("/run/", 0) == 0)
        return SetErr(error, "--app-dir " + appDir + " lies under /run, which " + what +
                                 " covers with a private, empty folder; choose a folder elsewhere");
    if (ThreadCount() != 1)
        return SetErr(error, what + ": the user namespace must be entered before any thread starts");

    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    auto failed = [&](const std::string& step) {
        std::string text = what + ": " + step + ": " + std::strerror(errno);
        if (AppArmorRestricts())
            text +=
                " (kernel.apparmor_restrict_unprivileged_userns is 1: AppArmor takes every right away in a "
                "new user namespace unless a profile grants them)";
        return SetErr(error, text + "." + kRunAsRoot);
    };
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return failed("cannot create a user namespace");
    // Only one's own ids may be mapped without privileges, and for the group
    // only once setgroups() is given up for good.
    if (!WriteProcFile("/proc/self/setgroups", "deny") && errno != ENOENT)
        return failed("cannot write /proc/self/setgroups");
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n"))
        return failed("cannot write /proc/self/uid_map");
    if (!WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
        return failed("cannot write /proc/self/gid_map");
    if (geteuid() != 0) {
        errno = EPERM;
        return failed("not root in the new user namespace");
    }
    // Nothing mounted here reaches the machine's mount namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("cannot make the mounts private");
    if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=64m") != 0)
        return failed("cannot mount a private /run");
    unsetenv("XDG_RUNTIME_DIR");
    std::string keeperError;
    if (!StartKeeper(&keeperError)) return SetErr(error, what + ": " + keeperError);
    return true;
}

}  // namespace host::userns
