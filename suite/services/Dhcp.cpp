#include "suite/services/Dhcp.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Process.h"
#include "base/UniqueFd.h"
#include "suite/Settings.h"
#include "suite/services/Netlink.h"

namespace suite::adapters {

namespace {

std::string RunDir(const std::string& stateDir) {
    return stateDir + "/dhcpcd-run";
}
std::string DbDir(const std::string& stateDir) {
    return stateDir + "/dhcpcd-db";
}
std::string RecordPath(const std::string& stateDir, const std::string& ifname) {
    return stateDir + "/" + ifname + ".dhcpcd";
}
std::string LeasePath(const std::string& stateDir, const std::string& ifname) {
    return RunDir(stateDir) + "/" + ifname + ".lease";
}

// Field 22 (start time) and field 3 (state) of /proc/PID/stat.
bool ProcStat(pid_t pid, unsigned long long& start, char& state) {
    std::string text;
    if (!base::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", text)) return false;
    size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream in(text.substr(close + 1));
    std::string field;
    in >> state;
    for (int i = 4; i <= 22; ++i) {
        if (!(in >> field)) return false;
        if (i == 22) start = std::stoull(field);
    }
    return true;
}

unsigned long long NetnsOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

base::UniqueFd PidfdOpen(pid_t pid) {
    return base::UniqueFd(int(syscall(SYS_pidfd_open, pid, 0)));
}

bool EnsureDir(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    }
    if (error) *error = "cannot create directory " + path + ": " + std::strerror(errno);
    return false;
}

std::string FindDhcpcd() {
    std::string configured = suite::Setting("DHCPCD", "");
    if (!configured.empty()) {
        if (configured.find('/') != std::string::npos) return configured;
        // A bare name: look it up on the usual system paths.
        for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
            std::string p = std::string(dir) + configured;
            if (access(p.c_str(), X_OK) == 0) return p;
        }
        return {};
    }
    for (const char* p : {"/usr/sbin/dhcpcd", "/sbin/dhcpcd"})
        if (access(p, X_OK) == 0) return p;
    return {};
}

// How a fixed path of dhcpcd is covered by one of our directories in the
// child's mount namespace.
struct Cover {
    const char* target;  // fixed path dhcpcd uses
    const char* parent;  // covered by a private tmpfs when target is missing
    bool exists = false;
    const char* source = nullptr;  // our directory
    char srcPath[32] = {};  // "/proc/self/fd/N" of it, in the child
};

// Child side, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ChildFail(int logFd, const char* what) {
    if (logFd >= 0) {
        int e = errno;
        char num[12];
        size_t n = sizeof num;
        do {
            num[--n] = char('0' + e % 10);
            e /= 10;
        } while (e && n > 0);
        const char prefix[] = "velk: dhcpcd setup failed: ", mid[] = " (errno ", end[] = ")\n";
        (void)!write(logFd, prefix, sizeof prefix - 1);
        (void)!write(logFd, what, strlen(what));
        (void)!write(logFd, mid, sizeof mid - 1);
        (void)!write(logFd, num + n, sizeof num - n);
        (void)!write(logFd, end, sizeof end - 1);
    }
    _exit(127);
}

// Opens our directory inside the child's mount namespace (a bind mount
// needs its source there) and keeps its /proc/self/fd path: the directory
// stays reachable through it even after a tmpfs hides its path.
bool ChildOpenSource(Cover& c) {
    int fd = open(c.source, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    char digits[12];
    size_t n = sizeof digits;
    do {
        digits[--n] = char('0' + fd % 10);
        fd /= 10;
    } while (fd && n > 0);
    const char prefix[] = "/proc/self/fd/";
    size_t len = sizeof prefix - 1;
    memcpy(c.srcPath, prefix, len);
    memcpy(c.srcPath + len, digits + n, sizeof digits - n);
    c.srcPath[len + sizeof digits - n] = '\0';
    return true;
}

bool ChildCover(const Cover& c) {
    if (!c.exists) {
        // Never create the path on the machine: put a private, empty tmpfs
        // over its parent (seen by this dhcpcd only) and create it there.
        if (mount("tmpfs", c.parent, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=256k") != 0) return false;
        if (mkdir(c.target, 0700) != 0) return false;
    }
    return mount(c.srcPath, c.target, nullptr, MS_BIND, nullptr) == 0;
}

const char kHook[] =
    "#!/bin/sh\n"
    "# dhcpcd hook of the velk adapter service: records the lease of one\n"
    "# interface for the service and does nothing else.\n"
    "case \"$interface\" in ''|*/*|.*) exit 0 ;; esac\n"
    "f=\"/run/dhcpcd/$interface.lease\"\n"
    "t=\"$f.tmp.$$\"\n"
    "case \"$reason\" in\n"
    "BOUND|RENEW|REBIND|REBOOT)\n"
    "  {\n"
    "    printf 'reason=%s\\n' \"$reason\"\n"
    "    printf 'ip_address=%s\\n' \"$new_ip_address\"\n"
    "    printf 'subnet_mask=%s\\n' \"$new_subnet_mask\"\n"
    "    printf 'subnet_cidr=%s\\n' \"$new_subnet_cidr\"\n"
    "    printf 'routers=%s\\n' \"$new_routers\"\n"
    "    printf 'domain_name_servers=%s\\n' \"$new_domain_name_servers\"\n"
    "  } > \"$t\" && mv -f \"$t\" \"$f\"\n"
    "  ;;\n"
    "EXPIRE|NAK|FAIL|STOP|RELEASE|NOCARRIER|DEPARTED|STOPPED|TIMEOUT)\n"
    "  printf 'reason=%s\\n' \"$reason\" > \"$t\" && mv -f \"$t\" \"$f\"\n"
    "  ;;\n"
    "esac\n"
    "exit 0\n";

// Processes whose mount namespace is mnt.
std::vector<pid_t> ProcessesInMountNs(unsigned long long mnt) {
    std::vector<pid_t> pids;
    DIR* d = opendir("/proc");
    if (!d) return pids;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (!end || *end || pid <= 1) continue;
        if (NetnsOf(std::string("/proc/") + e->d_name + "/ns/mnt") == mnt) pids.push_back(pid_t(pid));
    }
    closedir(d);
    return pids;
}

// Waits, bounded, for the helpers of a stopped dhcpcd to end; ends them
// when they linger.
void StopHelpers(unsigned long long mnt) {
    for (int sig : {0, SIGTERM, SIGKILL}) {
        std::vector<pid_t> pids = ProcessesInMountNs(mnt);
        if (pids.empty()) return;
        std::vector<base::UniqueFd> pidfds;
        for (pid_t p : pids) {
            if (sig) kill(p, sig);
            if (base::UniqueFd fd = PidfdOpen(p)) pidfds.push_back(std::move(fd));
        }
        long deadline = base::MonotonicMs() + 1000;
        for (const base::UniqueFd& fd : pidfds) {
            pollfd f{fd.Get(), POLLIN, 0};
            long left = deadline - base::MonotonicMs();
            if (left > 0) poll(&f, 1, int(left));
        }
    }
}

}  // namespace

unsigned long long CurrentNetns() {
    return NetnsOf("/proc/thread-self/ns/net");
}

bool InInitialNetns() {
    unsigned long long mine = CurrentNetns(), init = NetnsOf("/proc/1/ns/net");
    return mine != 0 && mine == init;
}

const char* DhcpManager::HookScript() {
    return kHook;
}

bool DhcpManager::ReadRecord(const std::string& stateDir, const std::string& ifname, Record& rec) {
    std::string text;
    if (!base::ReadWholeFile(RecordPath(stateDir, ifname), text)) return false;
    std::istringstream in(text);
    std::string line;
    rec = Record{};
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) continue;
        if (key == "pid") rec.pid = pid_t(std::stol(value));
        else if (key == "start") rec.start = std::stoull(value);
        else if (key == "netns") rec.netns = std::stoull(value);
    }
    return rec.pid > 1 && rec.netns != 0;
}

bool DhcpManager::Alive(const Record& rec) {
    unsigned long long start = 0;
    char state = 0;
    if (!ProcStat(rec.pid, start, state)) return false;
    if (start != rec.start || state == 'Z' || state == 'X') return false;
    return NetnsOf("/proc/" + std::to_string(rec.pid) + "/ns/net") == rec.netns;
}

void DhcpManager::ReapExited() {
    for (auto it = m_children.begin(); it != m_children.end();) {
        int status;
        pid_t r = waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD)) it = m_children.erase(it);
        else ++it;
    }
}

bool DhcpManager::IsRunning(const std::string& stateDir, const std::string& ifname) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ReapExited();
    Record rec;
    return ReadRecord(stateDir, ifname, rec) && rec.netns == CurrentNetns() && Alive(rec);
}

Lease DhcpManager::ReadLease(const std::string& stateDir, const std::string& ifname) {
    std::string text;
    if (!base::ReadWholeFile(LeasePath(stateDir, ifname), text)) return Lease{};
    return ParseLease(text);
}

bool DhcpManager::Start(const std::string& stateDir, const std::string& ifname, std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ReapExited();
    std::string runDir = RunDir(stateDir), dbDir = DbDir(stateDir);
    if (!EnsureDir(stateDir, error) || !EnsureDir(runDir, error) || !EnsureDir(dbDir, error)) return false;
    std::string hook = runDir + "/velk-hook.sh";
    std::string existing;
    if (!base::ReadWholeFile(hook, existing) || existing != kHook)
        if (!base::WriteFileAtomic(hook, kHook, 0700, error)) return false;
    unlink(LeasePath(stateDir, ifname).c_str());

    std::string dhcpcd = FindDhcpcd();
    if (dhcpcd.empty() || access(dhcpcd.c_str(), X_OK) != 0) {
        if (error) *error = "dhcpcd not found (package dhcpcd-base, or the DHCPCD setting)";
        return false;
    }

    Cover covers[2] = {{"/run/dhcpcd", "/run"}, {"/var/lib/dhcpcd", "/var/lib"}};
    const std::string sources[2] = {runDir, dbDir};
    for (int i = 0; i < 2; ++i) {
        struct stat st;
        if (lstat(covers[i].target, &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                if (error) *error = std::string(covers[i].target) + " is not a directory";
                return false;
            }
            covers[i].exists = true;
        }
        covers[i].source = sources[i].c_str();
    }
    std::string logPath = runDir + "/" + ifname + ".log";
    base::UniqueFd log(open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    base::UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC));

    // Everything the child needs is prepared here: after fork it may only
    // make system calls.
    const std::string childLog = "/run/dhcpcd/" + ifname + ".log";
    const base::ExecArgs args({
        dhcpcd,
        "--nobackground",  // we own the process: it stays our child
        "--ipv4only",     "--config",
        "/dev/null",  // no system configuration
        "--script",       "/run/dhcpcd/velk-hook.sh",  // our hook only: no resolver or other system hooks
        "--noarp",  // the DHCP server owns its pool; no seconds-long probe
        "--noipv4ll",  // no 169.254 fallback address
        "--nodelay",  // no random wait before the first request
        "--timeout",      "0",  // keep trying; the service bounds its own wait
        "--option",       "subnet_mask",
        "--option",       "routers",
        "--option",       "domain_name_servers",
        "--logfile",      childLog,
        ifname,
    });
    static char envPath[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* envp[] = {envPath, nullptr};

    const int logFd = log.Get(), nullFd = null.Get();
    pid_t pid = fork();
    if (pid == 0) {
        // dhcpcd gets its standard streams (/dev/null) and nothing else of
        // ours: not the web server's sockets, not the browser's connections,
        // not a descriptor another thread opened just now.
        base::CloseOnExecFrom(3);
        base::UnblockAllSignals();
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE, SIGUSR1, SIGUSR2}) sigaction(s, &dfl, nullptr);
        setsid();  // no terminal signals from the host's session
        if (unshare(CLONE_NEWNS) != 0) ChildFail(logFd, "unshare(CLONE_NEWNS)");
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ChildFail(logFd, "making / private");
        if (!ChildOpenSource(covers[0]) || !ChildOpenSource(covers[1])) ChildFail(logFd, "opening the state directory");
        if (!ChildCover(covers[0])) ChildFail(logFd, "covering /run/dhcpcd");
        if (!ChildCover(covers[1])) ChildFail(logFd, "covering /var/lib/dhcpcd");
        // sysfs of this network namespace, not the one of the mount's creator.
        if (umount2("/sys", MNT_DETACH) == 0)
            mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
        if (nullFd < 0 || dup2(nullFd, 0) < 0 || dup2(nullFd, 1) < 0 || dup2(nullFd, 2) < 0)
            ChildFail(logFd, "redirecting standard streams");
        execve(args.Path(), args.Argv(), envp);
        ChildFail(logFd, "execve");
    }
    int forkErrno = errno;
    null.Reset();
    log.Reset();
    if (pid < 0) {
        if (error) *error = std::string("cannot start dhcpcd: ") + std::strerror(forkErrno);
        return false;
    }
    m_children.insert(pid);

    Record rec;
    rec.pid = pid;
    char state = 0;
    ProcStat(pid, rec.start, state);
    rec.netns = CurrentNetns();
    std::string text = "pid=" + std::to_string(rec.pid) + "\nstart=" + std::to_string(rec.start) +
                       "\nnetns=" + std::to_string(rec.netns) + "\n";
    if (!base::WriteFileAtomic(RecordPath(stateDir, ifname), text, 0600, error)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        m_children.erase(pid);
        return false;
    }
    return true;
}

bool DhcpManager::WaitLease(const std::string& stateDir, const std::string& ifname, int ifindex, unsigned timeoutMs,
                            Lease& lease, std::string* error) {
    Record rec;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!ReadRecord(stateDir, ifname, rec)) {
            if (error) *error = "no dhcpcd runs for " + ifname;
            return false;
        }
    }
    base::UniqueFd ino(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (ino) inotify_add_watch(ino.Get(), RunDir(stateDir).c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    base::UniqueFd pidfd = PidfdOpen(rec.pid);
    long deadline = base::MonotonicMs() + long(timeoutMs);
    bool ok = false;
    std::string why = "no DHCP lease for " + ifname + " within " + std::to_string(timeoutMs) + " ms";
    for (;;) {
        lease = ReadLease(stateDir, ifname);
        if (lease.bound) {
            // The hook runs after dhcpcd has configured the link; make sure
            // the kernel has the address before reporting success.
            Netlink nl;
            std::vector<AddrRec> addrs;
            if (nl.Open(nullptr) && nl.Addresses(ifindex, addrs, nullptr))
                for (const AddrRec& a : addrs)
                    if (a.a.address == lease.address) ok = true;
            if (ok) break;
        }
        if (!Alive(rec)) {
            why = "dhcpcd for " + ifname + " ended without a lease (see " + RunDir(stateDir) + "/" + ifname + ".log)";
            break;
        }
        long left = deadline - base::MonotonicMs();
        if (left <= 0) break;
        pollfd fds[2] = {{ino.Get(), POLLIN, 0}, {pidfd.Get(), POLLIN, 0}};
        // The short tick only covers the gap between the hook and the kernel
        // showing the address; events normally wake us first.
        poll(fds, 2, int(std::min(left, 200L)));
        if (ino) {
            char buf[4096];
            while (read(ino.Get(), buf, sizeof buf) > 0) {}
        }
    }
    if (!ok && error) *error = why;
    return ok;
}

void DhcpManager::Stop(const std::string& stateDir, const std::string& ifname) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ReapExited();
    Record rec;
    if (ReadRecord(stateDir, ifname, rec) && rec.netns == CurrentNetns() && Alive(rec)) {
        base::UniqueFd pidfd = PidfdOpen(rec.pid);
        bool child = m_children.count(rec.pid) != 0;
        auto waitGone = [&](int ms) {
            long deadline = base::MonotonicMs() + ms;
            for (;;) {
                if (child) {
                    int status;
                    pid_t r = waitpid(rec.pid, &status, WNOHANG);
                    if (r == rec.pid || (r < 0 && errno == ECHILD)) {
                        m_children.erase(rec.pid);
                        return true;
                    }
                } else if (!Alive(rec)) {
                    return true;
                }
                long left = deadline - base::MonotonicMs();
                if (left <= 0) return false;
                if (pidfd) {
                    pollfd p{pidfd.Get(), POLLIN, 0};
                    poll(&p, 1, int(left));
                } else {
                    usleep(10000);  // no pidfd (old kernel): short sleeps
                }
            }
        };
        // dhcpcd's helper processes (privilege separation) share the mount
        // namespace we made for it, and no other process has it.
        unsigned long long mnt = NetnsOf("/proc/" + std::to_string(rec.pid) + "/ns/mnt");
        if (mnt == NetnsOf("/proc/self/ns/mnt")) mnt = 0;
        kill(rec.pid, SIGTERM);
        if (!waitGone(3000)) {
            kill(rec.pid, SIGKILL);
            waitGone(2000);
        }
        pidfd.Reset();
        if (mnt) StopHelpers(mnt);
    }
    unlink(RecordPath(stateDir, ifname).c_str());
    unlink(LeasePath(stateDir, ifname).c_str());
}

}  // namespace suite::adapters
