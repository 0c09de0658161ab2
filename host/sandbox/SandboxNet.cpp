#include "host/sandbox/SandboxNet.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include "base/Process.h"
#include "base/UniqueFd.h"
#include "suite/Settings.h"
#include "win/Resources.h"

namespace {

unsigned long long InodeOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

std::string Base36(unsigned long long v) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    do {
        s.insert(s.begin(), digits[v % 36]);
        v /= 36;
    } while (v);
    return s;
}

bool SetErr(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

const char* kIp = "/usr/sbin/ip";

// True inside a user namespace that maps less than every user (velk-client
// --sandbox run by an ordinary user), where the sandbox has a keeper of its
// own already.
bool InPartialUserNamespace() {
    FILE* f = std::fopen("/proc/self/uid_map", "re");
    if (!f) return false;
    unsigned long inner = 0, outer = 0, count = 0;
    bool read = std::fscanf(f, "%lu %lu %lu", &inner, &outer, &count) == 3;
    std::fclose(f);
    return read && !(inner == 0 && outer == 0 && count == 4294967295UL);
}

}  // namespace

bool SandboxNet::ValidName(const std::string& name) {
    static const std::regex re("^[a-z0-9-]{1,12}$");
    return std::regex_match(name, re);
}

std::string SandboxNet::ScriptPath() {
    return suite::Setting("SANDBOX_SCRIPT", win::ModuleDir() + "/sandbox-net.sh");
}

std::string SandboxNet::UniqueName(const std::string& prefix) {
    // Random, not the process id: ids come back soon on a busy machine, and
    // a sandbox of a process that died may still be on its way out under the
    // same name.
    static const unsigned long long tag = [] {
        unsigned long long v = 0;
        if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) v = (unsigned long long)getpid() * 2654435761u;
        return v % (36ull * 36 * 36 * 36);
    }();
    static std::atomic<unsigned> counter{0};
    std::string suffix = "-" + Base36(tag) + "-" + Base36(counter++);
    std::string head;
    for (char c : prefix)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') head += c;
    if (head.empty()) head = "sb";
    size_t room = suffix.size() < 12 ? 12 - suffix.size() : 0;
    if (head.size() > room) head.resize(room);
    return (head + suffix).substr(0, 12);
}

int SandboxNet::Run(const std::vector<std::string>& argv, std::string* out, std::string* err) {
    return base::Run(argv, out, err);
}

std::unique_ptr<SandboxNet> SandboxNet::Create(std::string name, std::string stateDir, std::string* error) {
    if (!ValidName(name)) {
        SetErr(error, "invalid sandbox name '" + name + "' (1 to 12 of a-z, 0-9, -)");
        return nullptr;
    }
    while (stateDir.size() > 1 && stateDir.back() == '/') stateDir.pop_back();
    if (stateDir.empty() || stateDir[0] != '/') {
        SetErr(error, "the sandbox state directory must be an absolute path");
        return nullptr;
    }
    if (geteuid() != 0) {
        SetErr(error, "building a sandbox network needs root");
        return nullptr;
    }
    std::unique_ptr<SandboxNet> sb(new SandboxNet);
    sb->m_name = name;
    sb->m_stateDir = stateDir;
    struct stat st;
    sb->m_createdDir = stat(stateDir.c_str(), &st) != 0;

    std::string script = ScriptPath(), out, err;
    int status = Run({"/bin/bash", script, "up", name, stateDir, std::to_string(getpid())}, &out, &err);
    if (status != 0) {
        SetErr(error, "sandbox-net.sh up " + name + " failed (" + std::to_string(status) + "): " + err);
        if (sb->m_createdDir) {
            std::error_code ec;
            std::filesystem::remove_all(stateDir, ec);
        }
        sb->m_createdDir = false;
        sb->m_name.clear();  // nothing to take down: the script cleaned up
        return nullptr;
    }
    // From here on the keeper takes the sandbox down should this process die.
    if (!sb->StartKeeper(error)) return nullptr;  // the destructor takes it down
    std::string pcPath = "/run/netns/" + sb->PcNamespace();
    sb->m_pcFd.Reset(open(pcPath.c_str(), O_RDONLY | O_CLOEXEC));
    sb->m_pcInode = InodeOf(pcPath);
    if (!sb->m_pcFd || sb->m_pcInode == 0) {
        SetErr(error, "cannot open " + pcPath + ": " + std::strerror(errno));
        return nullptr;  // the destructor takes the rest down
    }
    if (mkdir(sb->ServiceStateDir().c_str(), 0700) != 0 && errno != EEXIST) {
        SetErr(error, "cannot create " + sb->ServiceStateDir() + ": " + std::strerror(errno));
        return nullptr;
    }
    suite::SetSetting("RESOLV_CONF", sb->ResolvConf());
    suite::SetSetting("STATE_DIR", sb->ServiceStateDir());
    return sb;
}

bool SandboxNet::StartKeeper(std::string* error) {
    if (InPartialUserNamespace()) return true;
    base::Pipe keeperPipe;
    if (!keeperPipe.Open())
        return SetErr(error, std::string("cannot create the keeper's pipe: ") + std::strerror(errno));
    const base::ExecArgs args({"/bin/bash", ScriptPath(), "keep", m_name});
    pid_t pid = fork();
    if (pid == 0) {
        // Only system calls from here on: the process may have threads.
        // A session of its own: a terminal's signals are for the owner.
        setsid();
        // The read end out of the way, the standard input and output on
        // /dev/null (standard error stays, for the script's messages), the
        // read end as descriptor 3 and nothing else of the owner's.
        int readEnd = fcntl(keeperPipe.read.Get(), F_DUPFD, 10);
        if (readEnd < 0) _exit(126);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            if (devnull != 0) dup2(devnull, 0);
            if (devnull != 1) dup2(devnull, 1);
        }
        dup2(readEnd, 3);
        close_range(4, ~0U, 0);
        base::UnblockAllSignals();
        execv(args.Path(), args.Argv());
        _exit(127);
    }
    if (pid < 0) return SetErr(error, std::string("cannot start the sandbox's keeper: ") + std::strerror(errno));
    m_keeperPid = pid;
    m_keeperFd = std::move(keeperPipe.write);
    return true;
}

void SandboxNet::StopKeeper() {
    if (m_keeperFd) {
        // The keeper leaves the sandbox to us.
        static const char kDone[] = "done\n";
        ssize_t n;
        do {
            n = write(m_keeperFd.Get(), kDone, sizeof kDone - 1);
        } while (n < 0 && errno == EINTR);
        m_keeperFd.Reset();
    }
    if (m_keeperPid > 0) {
        base::WaitForExit(m_keeperPid);
        m_keeperPid = -1;
    }
}

SandboxNet::~SandboxNet() {
    StopKeeper();
    if (ThreadInside()) LeaveThread();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_savedNetns.clear();
    }
    if (!m_name.empty()) {
        std::string err;
        if (Run({"/bin/bash", ScriptPath(), "down", m_name}, nullptr, &err) != 0)
            fprintf(stderr, "sandbox-net.sh down %s failed: %s\n", m_name.c_str(), err.c_str());
        if (suite::Setting("RESOLV_CONF") == ResolvConf()) suite::ClearSetting("RESOLV_CONF");
        if (suite::Setting("STATE_DIR") == ServiceStateDir()) suite::ClearSetting("STATE_DIR");
    }
    m_pcFd.Reset();
    if (m_createdDir) {
        std::error_code ec;
        std::filesystem::remove_all(m_stateDir, ec);
    }
}

bool SandboxNet::Sweep(std::string* error) {
    std::string err;
    int status = Run({"/bin/bash", ScriptPath(), "sweep"}, nullptr, &err);
    if (status != 0) return SetErr(error, "sandbox-net.sh sweep failed: " + err);
    return true;
}

bool SandboxNet::EnterThread(std::string* error) {
    pid_t tid = gettid();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_savedNetns.count(tid)) return true;
    base::UniqueFd saved(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    if (!saved) return SetErr(error, std::string("cannot open this thread's namespace: ") + std::strerror(errno));
    if (setns(m_pcFd.Get(), CLONE_NEWNET) != 0)
        return SetErr(error, "cannot enter " + PcNamespace() + ": " + std::strerror(errno));
    m_savedNetns[tid] = std::move(saved);
    return true;
}

bool SandboxNet::LeaveThread(std::string* error) {
    pid_t tid = gettid();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_savedNetns.find(tid);
    if (it == m_savedNetns.end()) return SetErr(error, "this thread did not enter the sandbox");
    if (setns(it->second.Get(), CLONE_NEWNET) != 0)
        return SetErr(error, std::string("cannot leave the sandbox: ") + std::strerror(errno));
    m_savedNetns.erase(it);
    return true;
}

bool SandboxNet::ThreadInside() const {
    return m_pcInode != 0 && InodeOf("/proc/thread-self/ns/net") == m_pcInode;
}

int SandboxNet::RunIn(const std::string& which, const std::vector<std::string>& argv, std::string* out,
                      std::string* err) const {
    std::vector<std::string> full = {kIp, "netns", "exec", m_name + "-" + which};
    full.insert(full.end(), argv.begin(), argv.end());
    return Run(full, out, err);
}

std::vector<pid_t> SandboxNet::ProcessesIn(const std::string& which) const {
    std::vector<pid_t> pids;
    unsigned long long want = InodeOf("/run/netns/" + m_name + "-" + which);
    if (!want) return pids;
    DIR* d = opendir("/proc");
    if (!d) return pids;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (!end || *end || pid <= 0 || pid == getpid()) continue;
        if (InodeOf(std::string("/proc/") + e->d_name + "/ns/net") == want) pids.push_back(pid_t(pid));
    }
    closedir(d);
    return pids;
}
