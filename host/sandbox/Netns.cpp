#include "host/sandbox/Netns.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Clock.h"

namespace sandbox {
namespace {

const char kNetnsDir[] = "/run/netns";

bool SetErr(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// /run/netns, a mount point of its own that propagates to the mount
// namespaces made later (as `ip netns add` leaves it): a namespace named in
// one is seen in the others.
bool PrepareNetnsDir(std::string* error) {
    if (mkdir(kNetnsDir, 0755) != 0 && errno != EEXIST) return SetErr(error, Errno(std::string("cannot create ") + kNetnsDir));
    if (mount("", kNetnsDir, "none", MS_SHARED | MS_REC, nullptr) == 0) return true;
    if (errno != EINVAL) return SetErr(error, Errno(std::string("cannot share ") + kNetnsDir));
    // Not a mount point yet: made one by binding it onto itself.
    if (mount(kNetnsDir, kNetnsDir, "none", MS_BIND | MS_REC, nullptr) != 0 ||
        mount("", kNetnsDir, "none", MS_SHARED | MS_REC, nullptr) != 0)
        return SetErr(error, Errno(std::string("cannot make ") + kNetnsDir + " a shared mount"));
    return true;
}

bool WriteSmallFile(const char* path, const char* text) {
    base::UniqueFd fd(open(path, O_WRONLY | O_CLOEXEC));
    if (!fd) return false;
    size_t len = std::strlen(text);
    return write(fd.Get(), text, len) == ssize_t(len);
}

// On the thread that ends in it: the new namespace, named, set up.
bool MakeOne(NewNetns& ns, const std::string& loAlias, std::string* error) {
    const std::string path = NetnsPath(ns.name);
    if (unshare(CLONE_NEWNET) != 0) return SetErr(error, Errno("cannot create the network namespace " + ns.name));
    if (mount("/proc/thread-self/ns/net", path.c_str(), "none", MS_BIND, nullptr) != 0)
        return SetErr(error, Errno("cannot name the network namespace " + path));
    ns.fd.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!ns.fd || fstat(ns.fd.Get(), &st) != 0) return SetErr(error, Errno("cannot open " + path));
    ns.inode = st.st_ino;
    // IPv4 only: no router solicitations or duplicate address detection
    // noise. (These files are the ones of the thread's namespace; a kernel
    // without IPv6 has none.)
    for (const char* f : {"/proc/sys/net/ipv6/conf/all/disable_ipv6", "/proc/sys/net/ipv6/conf/default/disable_ipv6"})
        if (!WriteSmallFile(f, "1") && errno != ENOENT) return SetErr(error, Errno(std::string("cannot write ") + f));
    if (!ns.rtnl.Open(error)) return false;
    // The loopback link: up, and named as ours first of all.
    std::vector<RtMessage> batch;
    batch.emplace_back(RTM_NEWLINK, 0, "setting up lo in " + ns.name);
    ifinfomsg ifi{};
    ifi.ifi_family = AF_UNSPEC;
    ifi.ifi_index = 1;
    ifi.ifi_flags = IFF_UP;
    ifi.ifi_change = IFF_UP;
    batch.back().Header(ifi);
    batch.back().AttrStr(IFLA_IFALIAS, loAlias);
    return ns.rtnl.Do(batch, error);
}

}  // namespace

std::string NetnsPath(const std::string& name) {
    return std::string(kNetnsDir) + "/" + name;
}

unsigned long long InodeOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

bool NetnsExists(const std::string& name) {
    struct stat st;
    return lstat(NetnsPath(name).c_str(), &st) == 0;
}

bool CreateNetns(const std::vector<std::string>& names, const std::string& loAlias, std::vector<NewNetns>& out,
                 std::string* error) {
    out.clear();
    if (!PrepareNetnsDir(error)) return false;
    std::vector<NewNetns> made(names.size());
    std::vector<bool> named(names.size(), false);
    std::vector<std::string> errors(names.size());
    bool ok = true;
    for (size_t i = 0; i < names.size() && ok; ++i) {
        made[i].name = names[i];
        std::string path = NetnsPath(names[i]);
        base::UniqueFd f(open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0));
        if (!f) {
            ok = SetErr(error, Errno("cannot create " + path));
            break;
        }
        named[i] = true;
    }
    if (ok) {
        std::vector<std::function<void()>> jobs;
        for (size_t i = 0; i < names.size(); ++i) jobs.push_back([&, i] { MakeOne(made[i], loAlias, &errors[i]); });
        if (!RunOnThreads(jobs)) ok = SetErr(error, Errno("cannot start a thread"));
        for (size_t i = 0; i < names.size() && ok; ++i)
            if (!errors[i].empty()) ok = SetErr(error, errors[i]);
    }
    if (!ok) {
        for (size_t i = 0; i < names.size(); ++i) {
            made[i].rtnl.Close();
            made[i].fd.Reset();
            if (named[i]) RemoveNetnsName(names[i], nullptr);
        }
        return false;
    }
    out = std::move(made);
    return true;
}

bool RemoveNetnsName(const std::string& name, std::string* error) {
    std::string path = NetnsPath(name);
    if (umount2(path.c_str(), MNT_DETACH) != 0 && errno != EINVAL && errno != ENOENT)
        return SetErr(error, Errno("cannot unmount " + path));
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return SetErr(error, Errno("cannot remove " + path));
    return true;
}

namespace {

pid_t ParentOf(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (!f) return 0;
    char line[256];
    pid_t pp = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "PPid:", 5) == 0) {
            pp = pid_t(std::atol(line + 5));
            break;
        }
    std::fclose(f);
    return pp;
}

// This process and its ancestors: never ended, even when one of them has
// a thread inside (the owner of a sandbox does).
std::vector<pid_t> SelfAndAncestors() {
    std::vector<pid_t> chain;
    for (pid_t p = getpid(); p > 1 && chain.size() < 4096; p = ParentOf(p)) {
        if (std::find(chain.begin(), chain.end(), p) != chain.end()) break;
        chain.push_back(p);
    }
    return chain;
}

bool InSet(const std::vector<unsigned long long>& inodes, unsigned long long ino) {
    return ino && std::find(inodes.begin(), inodes.end(), ino) != inodes.end();
}

// pidfds of the processes in inodes that got sig.
std::vector<base::UniqueFd> Signal(const std::vector<unsigned long long>& inodes, int sig,
                                   const std::vector<pid_t>& spared) {
    std::vector<base::UniqueFd> hit;
    DIR* d = opendir("/proc");
    if (!d) return hit;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (!end || *end || pid <= 1) continue;
        if (std::find(spared.begin(), spared.end(), pid_t(pid)) != spared.end()) continue;
        std::string ns = std::string("/proc/") + e->d_name + "/ns/net";
        if (!InSet(inodes, InodeOf(ns))) continue;
        base::UniqueFd fd(int(syscall(SYS_pidfd_open, pid_t(pid), 0)));
        if (!fd) continue;
        if (InSet(inodes, InodeOf(ns)) && syscall(SYS_pidfd_send_signal, fd.Get(), sig, nullptr, 0) == 0)
            hit.push_back(std::move(fd));
    }
    closedir(d);
    return hit;
}

// Waits until every pidfd says its process ended, at most ms; true when all did.
bool WaitEnded(const std::vector<base::UniqueFd>& fds, int ms) {
    long deadline = long(base::MonotonicMs()) + ms;
    for (const base::UniqueFd& fd : fds) {
        for (;;) {
            pollfd p{fd.Get(), POLLIN, 0};
            long left = deadline - long(base::MonotonicMs());
            int r = poll(&p, 1, int(std::max(0L, left)));
            if (r > 0) break;
            if (r == 0) return false;
            if (errno != EINTR) return false;
        }
    }
    return true;
}

}  // namespace

std::vector<pid_t> ProcessesInNetns(const std::vector<unsigned long long>& inodes) {
    std::vector<pid_t> found;
    std::vector<pid_t> spared = SelfAndAncestors();
    DIR* d = opendir("/proc");
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (!end || *end || pid <= 1) continue;
        if (std::find(spared.begin(), spared.end(), pid_t(pid)) != spared.end()) continue;
        if (InSet(inodes, InodeOf(std::string("/proc/") + e->d_name + "/ns/net"))) found.push_back(pid_t(pid));
    }
    closedir(d);
    return found;
}

std::vector<pid_t> EndProcessesInNetns(const std::vector<unsigned long long>& inodes, int termMs, int killMs) {
    std::vector<pid_t> spared = SelfAndAncestors();
    // Again until a look finds none: a process may start another as it ends.
    for (int round = 0; round < 8; ++round) {
        std::vector<base::UniqueFd> hit = Signal(inodes, SIGTERM, spared);
        if (hit.empty()) return {};
        if (WaitEnded(hit, termMs)) continue;
        std::vector<base::UniqueFd> killed = Signal(inodes, SIGKILL, spared);
        if (!WaitEnded(killed, killMs)) break;
    }
    std::vector<pid_t> left;
    for (pid_t p : ProcessesInNetns(inodes))
        if (std::find(spared.begin(), spared.end(), p) == spared.end()) left.push_back(p);
    return left;
}

std::string StartTimeOf(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (!f) return "";
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // After the command name (which may hold blanks and parentheses), the
    // state is field 3: the start time is the 20th field from there.
    char* p = std::strrchr(buf, ')');
    if (!p) return "";
    p += 2;
    for (int field = 3; field < 22 && *p; ++field) {
        p = std::strchr(p, ' ');
        if (!p) return "";
        ++p;
    }
    std::string v;
    while (*p >= '0' && *p <= '9') v += *p++;
    return v;
}

}  // namespace sandbox
