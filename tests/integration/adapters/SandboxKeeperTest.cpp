// A sandbox built as root goes at once when its owner is killed: the
// keeper takes down its three namespaces, ends dnsmasq and dhcpcd and
// removes the state directory, without waiting for the next start's sweep.
// Owners: this program itself in its holder mode (see main.cpp), plain and
// with dhcpcd running, and velk-client --sandbox and --sandbox-nm (whose
// NetworkManager and its bus go too).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Files.h"
#include "base/Clock.h"
#include "host/sandbox/SandboxNet.h"

namespace {

// One clock serves the deadlines and the measured time, so its values can be subtracted from each
// other as milliseconds.
long NowMs() {
    return long(base::MonotonicMs());
}

// lstat does not follow links, so a dangling link left behind still counts as existing. A failure
// of lstat for whatever reason reads as "not there".
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// stat follows /proc/PID/ns/net to the namespace itself, so that path and the /run/netns entry of
// the same namespace give the same inode. 0 stands for "could not look".
unsigned long long InodeOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

// A process started with its standard output in a pipe.
class Owner {
public:
    // Covers a test that returns early on a failed assertion. The check on m_pid also keeps the -1
    // of a failed fork away from kill, where it would mean every process.
    ~Owner() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    // False means that the pipe or the fork failed. A failed execve shows only later: the child
    // exits with 127, its output ends and WaitFor returns false.
    bool Start(std::vector<std::string> argv, const std::vector<std::string>& env) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        // The pointer arrays are complete before the fork, so the child makes nothing but plain
        // system calls. They point into argv and envCopy, which must not change until then.
        std::vector<char*> cargv, cenv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> envCopy = env;
        for (std::string& e : envCopy) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
            dup2(out[1], 1);
            execve(cargv[0], cargv.data(), cenv.data());
            _exit(127);
        }
        // With the parent's copy of the write end still open, read would never report the end of
        // the output.
        close(out[1]);
        m_out = out[0];
        return m_pid > 0;
    }
    // The first match of re on standard output, waiting at most timeoutMs.
    bool WaitFor(const std::regex& re, long timeoutMs, std::smatch& m) {
        long deadline = NowMs() + timeoutMs;
        for (;;) {
            // The search covers all text so far, so a match may span two reads. m points into
            // m_text and holds only until more text is appended: copy what is needed from it
            // first.
            if (std::regex_search(m_text, m, re)) return true;
            long left = deadline - NowMs();
            if (left <= 0) return false;
            pollfd p{m_out, POLLIN, 0};
            // A timeout or an interrupting signal goes round again, and the deadline check above
            // decides.
            if (poll(&p, 1, int(left)) <= 0) continue;
            char buf[4096];
            ssize_t n = read(m_out, buf, sizeof buf);
            // At the end of the output no more text can come, so an owner that failed early is
            // reported without waiting out the timeout.
            if (n <= 0) return std::regex_search(m_text, m, re);
            m_text.append(buf, size_t(n));
        }
    }
    // Needs a started owner. SIGKILL cannot be caught, so the owner gets no chance to clean up.
    // Clearing m_pid after the wait keeps the destructor from signalling a number that may have
    // been reused.
    void Kill() {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    pid_t Pid() const { return m_pid; }
    const std::string& Output() const { return m_text; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
};

// Every process (but the owner) in the sandbox's namespaces, as pidfds,
// with their names.
struct SandboxProcesses {
    // A pidfd stays with its process even when the number is reused. Entry i of names belongs to
    // entry i of pidfds.
    std::vector<int> pidfds;
    std::vector<std::string> names;
    ~SandboxProcesses() {
        for (int fd : pidfds) close(fd);
    }
    // Has to run while the owner lives, since the /run/netns entries it compares with go away with
    // the sandbox.
    void Collect(const std::string& name, pid_t owner) {
        std::vector<unsigned long long> inodes;
        for (const char* which : {"pc", "lan", "peer"}) inodes.push_back(InodeOf("/run/netns/" + name + "-" + which));
        DIR* d = opendir("/proc");
        if (!d) return;
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            long pid = std::strtol(e->d_name, &end, 10);
            // Keeps purely numeric entries: "123" parses to its end, "self" does not.
            if (!end || *end || pid <= 1 || pid == owner || pid == getpid()) continue;
            unsigned long long ino = InodeOf(std::string("/proc/") + e->d_name + "/ns/net");
            // A missing namespace put 0 in the list, so a process whose inode cannot be read must
            // be dropped before the search.
            if (!ino || std::find(inodes.begin(), inodes.end(), ino) == inodes.end()) continue;
            int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
            if (fd < 0) continue;
            pidfds.push_back(fd);
            char comm[64] = {0};
            // The kernel keeps at most 15 characters of a name, and "NetworkManager" with its 14
            // still fits whole. An unreadable name is stored empty to keep both lists in step.
            if (FILE* f = std::fopen((std::string("/proc/") + e->d_name + "/comm").c_str(), "re")) {
                if (!std::fgets(comm, sizeof comm, f)) comm[0] = 0;
                std::fclose(f);
            }
            std::string c = comm;
            if (!c.empty() && c.back() == '\n') c.pop_back();
            names.push_back(c);
        }
        closedir(d);
    }
    bool Has(const std::string& comm) const { return std::find(names.begin(), names.end(), comm) != names.end(); }
    // A pidfd becomes readable when its process ends, so a poll that returns 0 at once means still
    // running. A zombie not yet reaped counts as ended.
    size_t Running() const {
        size_t n = 0;
        for (int fd : pidfds) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 0) ++n;
        }
        return n;
    }
};

// holdMode matters only without velkClient, and networkManager only with it. dhcpcd starts nothing
// itself: it adds the check that one is running.
struct KeeperCase {
    const char* name;
    bool velkClient;  // else this program's holder mode
    const char* holdMode;
    bool dhcpcd;  // a dhcpcd runs in the sandbox
    bool networkManager = false;  // velk-client --sandbox-nm
};

void PrintTo(const KeeperCase& c, std::ostream* os) {
    *os << c.name;
}

class SandboxKeeperTest : public ::testing::TestWithParam<KeeperCase> {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: the test builds network namespaces";
    }
};

TEST_P(SandboxKeeperTest, EverythingOfTheSandboxIsGoneSoonAfterItsOwnerIsKilled) {
    const KeeperCase& c = GetParam();
    Owner owner;
    std::smatch m;
    std::string name, stateDir;
    if (c.velkClient) {
        ASSERT_TRUE(owner.Start({base::ProgramDir() + "/velk-client", c.networkManager ? "--sandbox-nm" : "--sandbox",
                                 "--listen", "127.0.0.1:0"},
                                {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/nonexistent"}));
        ASSERT_TRUE(owner.WaitFor(std::regex("serving on http://"), 60000, m)) << owner.Output();
        // Works because Start executes velk-client directly: the forked pid is the client's own,
        // so pid 4321 gives /run/velk-sandbox-4321.
        stateDir = "/run/velk-sandbox-" + std::to_string(owner.Pid());
        // The sandbox's name, as its state folder records it.
        std::ifstream record(stateDir + "/sandbox.owner");
        for (std::string line; std::getline(record, line);)
            if (line.rfind("name=", 0) == 0) name = line.substr(5);
        ASSERT_FALSE(name.empty()) << "no name in " << stateDir << "/sandbox.owner";
    } else {
        ASSERT_TRUE(owner.Start({"/proc/self/exe", "--hold-sandbox", c.holdMode},
                                {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/nonexistent"}));
        // The line break in the pattern makes sure the whole path has arrived, not just the part
        // before a read boundary.
        ASSERT_TRUE(owner.WaitFor(std::regex("ready (\\S+) (\\S+)\n"), 60000, m)) << owner.Output();
        name = m[1].str();
        stateDir = m[2].str();
    }
    const std::vector<std::string> namespaces = {"/run/netns/" + name + "-pc", "/run/netns/" + name + "-lan",
                                                 "/run/netns/" + name + "-peer"};
    // Without these checks a wrong name or path would pass as "gone" after the kill.
    for (const std::string& ns : namespaces) ASSERT_TRUE(Exists(ns)) << ns;
    ASSERT_TRUE(Exists(stateDir)) << stateDir;
    SandboxProcesses procs;
    procs.Collect(name, owner.Pid());
    EXPECT_TRUE(procs.Has("dnsmasq"));
    if (c.dhcpcd) {
        EXPECT_TRUE(procs.Has("dhcpcd"));
    }
    if (c.networkManager) {
        EXPECT_TRUE(procs.Has("NetworkManager"));
        EXPECT_TRUE(procs.Has("dbus-daemon"));
    }

    owner.Kill();
    // Taken after Kill has reaped the owner, so the time counts from its confirmed end.
    const long killedAt = NowMs();
    auto gone = [&] {
        for (const std::string& ns : namespaces)
            if (Exists(ns)) return false;
        return !Exists(stateDir) && procs.Running() == 0;
    };
    // Bounded, and only as long as it takes: no fixed sleep.
    const long deadline = killedAt + 30000;
    while (!gone() && NowMs() < deadline) usleep(10 * 1000);
    // Running out of time is no failure in itself: the checks below then name each thing that is
    // left.
    const long took = NowMs() - killedAt;
    for (const std::string& ns : namespaces) EXPECT_FALSE(Exists(ns)) << ns;
    EXPECT_FALSE(Exists(stateDir)) << stateDir;
    EXPECT_EQ(procs.Running(), 0u);
    RecordProperty("ms_until_gone", std::to_string(took));
    std::printf("  %s: gone %ld ms after kill -9\n", c.name, took);
}

INSTANTIATE_TEST_SUITE_P(Owners, SandboxKeeperTest,
                         ::testing::Values(KeeperCase{"Holder", false, "plain", false},
                                           KeeperCase{"HolderWithDhcpcd", false, "dhcp", true},
                                           KeeperCase{"VelkClient", true, "", false},
                                           KeeperCase{"VelkClientWithNetworkManager", true, "", false, true}),
                         [](const ::testing::TestParamInfo<KeeperCase>& info) { return std::string(info.param.name); });

}  // namespace
