// The sandbox network itself: what it builds, that it leaves nothing
// behind, and that sweep takes away only the sandboxes of dead owners.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <regex>

#include <cstring>

#include "SandboxFixture.h"
#include "base/Process.h"
#include "base/UniqueFd.h"
#include "host/sandbox/Netns.h"

namespace adapters_it {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool NamespaceExists(const std::string& ns) {
    return Exists("/run/netns/" + ns);
}

std::string Script() {
    return SandboxNet::ScriptPath();
}

// Running (a zombie waiting for its reaper does not count).
bool Running(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A process inside namespace ns, as a dhcpcd or a shell would be.
pid_t StartIn(const std::string& ns) {
    pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/sbin/ip", "ip", "netns", "exec", ns.c_str(), "/bin/sleep", "300", (char*)nullptr);
        _exit(127);
    }
    return pid;
}

class SandboxNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: builds network namespaces";
    }
    // A process that stands for an owner and can be made to die.
    pid_t StartOwner() {
        pid_t pid = fork();
        if (pid == 0) {
            pause();
            _exit(0);
        }
        m_owners.push_back(pid);
        return pid;
    }
    void KillOwner(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::erase(m_owners, pid);
    }
    void TearDown() override {
        for (pid_t p : m_owners) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        for (const std::string& name : m_names) SandboxNet::Run({"/bin/bash", Script(), "down", name});
        for (const std::string& dir : m_dirs) SandboxNet::Run({"/bin/rm", "-rf", "--", dir});
    }
    std::string NewName() {
        m_names.push_back(SandboxNet::UniqueName("sn"));
        m_dirs.push_back("/tmp/velk-it-" + m_names.back());
        return m_names.back();
    }

    std::vector<pid_t> m_owners;
    std::vector<std::string> m_names, m_dirs;
};

TEST_F(SandboxNetTest, BuildsTheNetworkAndTakesAllOfItDown) {
    std::string name = NewName(), dir = m_dirs.back(), error;
    auto sb = SandboxNet::Create(name, dir, &error);
    ASSERT_TRUE(sb) << error;
    for (const char* s : {"-pc", "-lan", "-peer"}) EXPECT_TRUE(NamespaceExists(name + s)) << s;
    EXPECT_TRUE(Exists(sb->ResolvConf()));
    EXPECT_EQ("", ReadFile(sb->ResolvConf()));
    EXPECT_TRUE(Exists(sb->AppDir()));
    EXPECT_EQ('/', sb->AppDir().back());
    EXPECT_TRUE(Exists(sb->GSettingsDir()));
    EXPECT_TRUE(Exists(sb->ServiceStateDir()));
    EXPECT_EQ(sb->ResolvConf(), suite::Setting("RESOLV_CONF"));
    EXPECT_EQ(sb->ServiceStateDir(), suite::Setting("STATE_DIR"));
    EXPECT_NE(std::string::npos, ReadFile(dir + "/sandbox.owner").find("owner=" + std::to_string(getpid())));

    // dnsmasq serves in the LAN namespace, and nowhere else.
    std::vector<pid_t> lan = sb->ProcessesIn("lan");
    ASSERT_EQ(1u, lan.size());
    EXPECT_EQ("dnsmasq\n", ReadFile("/proc/" + std::to_string(lan[0]) + "/comm"));
    // The peer and the gateways answer from the computer's eth0.
    std::string out;
    EXPECT_EQ(0, SandboxNet::Run({"/usr/sbin/ip", "-n", sb->PcNamespace(), "-o", "addr", "show", "dev", "eth0"}, &out));
    EXPECT_NE(std::string::npos, out.find("192.168.77.10/24"));
    EXPECT_EQ(0,
              SandboxNet::Run({"/usr/sbin/ip", "-n", sb->PeerNamespace(), "-o", "addr", "show", "dev", "eth0"}, &out));
    EXPECT_NE(std::string::npos, out.find("192.168.77.50/24"));

    // Entering and leaving moves only this thread.
    char before[64] = {};
    ASSERT_GT(readlink("/proc/thread-self/ns/net", before, sizeof before - 1), 0);
    ASSERT_TRUE(sb->EnterThread(&error)) << error;
    EXPECT_TRUE(sb->ThreadInside());
    ASSERT_TRUE(sb->LeaveThread(&error)) << error;
    EXPECT_FALSE(sb->ThreadInside());
    char after[64] = {};
    ASSERT_GT(readlink("/proc/thread-self/ns/net", after, sizeof after - 1), 0);
    EXPECT_STREQ(before, after);
    EXPECT_FALSE(sb->LeaveThread(&error));

    pid_t dnsmasq = lan[0];
    sb.reset();
    for (const char* s : {"-pc", "-lan", "-peer"}) EXPECT_FALSE(NamespaceExists(name + s)) << s;
    EXPECT_FALSE(Exists(dir));
    EXPECT_FALSE(Running(dnsmasq));
    EXPECT_EQ("", suite::Setting("RESOLV_CONF"));
    EXPECT_EQ("", suite::Setting("STATE_DIR"));
}

// What iproute2 sees of one part of a sandbox: every link (name, flags,
// master, fixed MAC addresses, the namespace of a cable's other end), the
// addresses, the routes and the IPv6 switch, with the sandbox's name as NAME.
std::string View(const std::string& name, const char* part) {
    const std::string ns = name + "-" + part;
    std::string links, addrs, routes, v6;
    SandboxNet::Run({"/usr/sbin/ip", "-n", ns, "-o", "link", "show"}, &links);
    SandboxNet::Run({"/usr/sbin/ip", "-n", ns, "-o", "addr", "show"}, &addrs);
    SandboxNet::Run({"/usr/sbin/ip", "-n", ns, "route", "show"}, &routes);
    SandboxNet::Run({"/usr/sbin/ip", "netns", "exec", ns, "/bin/cat", "/proc/sys/net/ipv6/conf/all/disable_ipv6",
                     "/proc/sys/net/ipv6/conf/default/disable_ipv6"},
                    &v6);
    // Random MAC addresses (the LAN's ends of the cables) and the alias
    // (owner, state folder) differ from one sandbox to the next.
    std::string text = std::regex_replace(links, std::regex("link/ether ([0-9a-f:]{17}) brd"), "link/ether MAC brd");
    text = std::regex_replace(text, std::regex(" +alias velk-sandbox [^\\n]*"), " alias MARKER");
    // A port without carrier (pc2, whose other end is switched off) is
    // "DOWN" or "LOWERLAYERDOWN" depending on when the kernel's link watch
    // last looked at it: both mean no carrier.
    text = std::regex_replace(text, std::regex(" state LOWERLAYERDOWN "), " state DOWN ");
    std::string all = text + addrs + routes + "ipv6 off: " + v6;
    // Fixed addresses are kept: only those the kernel chose are replaced.
    for (const char* mac : {"02:00:76:00:00:01", "02:00:76:00:00:02", "02:00:76:00:00:10", "02:00:76:00:00:11",
                            "02:00:76:00:00:12", "02:00:76:00:00:50"})
        if (links.find(mac) != std::string::npos) all += std::string("has ") + mac + "\n";
    all = std::regex_replace(all, std::regex(name), "NAME");
    // Lifetimes and timers run on.
    return std::regex_replace(all, std::regex("valid_lft \\S+ preferred_lft \\S+"), "");
}

std::string MachineLinks() {
    std::string out;
    SandboxNet::Run({"/usr/sbin/ip", "-o", "link", "show"}, &out);
    return std::regex_replace(out, std::regex(" state \\S+"), "");
}

TEST_F(SandboxNetTest, TheScriptBuildsTheSameNetworkAndNothingReachesTheMachine) {
    const std::string before = MachineLinks();
    std::string built = NewName(), byHand = NewName(), error, err;
    auto sb = SandboxNet::Create(built, m_dirs[0], &error);
    ASSERT_TRUE(sb) << error;
    ASSERT_EQ(0, SandboxNet::Run({"/bin/bash", Script(), "up", byHand, m_dirs[1], std::to_string(getpid())}, nullptr,
                                 &err))
        << err;
    EXPECT_EQ(before, MachineLinks()) << "links appeared in the machine's own namespace";
    for (const char* part : {"pc", "lan", "peer"}) {
        std::string mine = View(built, part), theirs = View(byHand, part);
        EXPECT_EQ(theirs, mine) << part;
        EXPECT_NE(mine.find("alias MARKER"), std::string::npos) << part << ":\n" << mine;
    }
    EXPECT_NE(View(built, "pc").find("default via 192.168.77.1 dev eth0"), std::string::npos);
    EXPECT_NE(View(built, "pc").find("eth2@if6: <BROADCAST,MULTICAST>"), std::string::npos) << "eth2 switched off";
    // Each takes down what the other built.
    EXPECT_EQ(0, SandboxNet::Run({"/bin/bash", Script(), "down", built}, nullptr, &err)) << err;
    for (const char* s : {"-pc", "-lan", "-peer"}) EXPECT_FALSE(NamespaceExists(built + s)) << s;
    sb.reset();
    EXPECT_TRUE(NamespaceExists(byHand + "-pc")) << "another sandbox's namespaces are left alone";
    EXPECT_EQ(before, MachineLinks());
}

// The keeper program on its own: told "done", it leaves the sandbox; when
// the pipe just closes (the owner was killed) it removes the sandbox, with
// the state folder made for it, but only when the sandbox still belongs to
// the owner it keeps it for.
TEST_F(SandboxNetTest, TheKeeperRemovesOnlyItsOwnersSandboxAndOnlyWithoutDone) {
    struct Case {
        const char* what;
        const char* word;  // written before the pipe closes
        bool sameOwner;  // the keeper keeps it for the sandbox's owner
        bool removed;
    };
    const Case cases[] = {
        {"the owner said done", "done\n", true, false},
        {"the owner went without a word", "", true, true},
        {"the owner went half-way through a word", "do", true, true},
        {"the sandbox of that name is another owner's", "", false, false},
    };
    for (const Case& c : cases) {
        std::string name = NewName(), dir = m_dirs.back(), err;
        pid_t owner = StartOwner(), other = StartOwner();
        ASSERT_EQ(0, SandboxNet::Run({"/bin/bash", Script(), "up", name, dir, std::to_string(owner)}, nullptr, &err))
            << c.what << ": " << err;
        pid_t kept = c.sameOwner ? owner : other;
        base::Pipe pipe;
        ASSERT_TRUE(pipe.Open(0));
        const base::ExecArgs args({SandboxNet::KeeperPath(), name, std::to_string(kept), sandbox::StartTimeOf(kept)});
        pid_t keeper = fork();
        if (keeper == 0) {
            dup2(pipe.read.Get(), 3);
            close_range(4, ~0U, 0);
            execv(args.Path(), args.Argv());
            _exit(127);
        }
        pipe.read.Reset();
        ASSERT_EQ(ssize_t(std::strlen(c.word)), write(pipe.write.Get(), c.word, std::strlen(c.word)));
        pipe.write.Reset();
        int status = 0;
        ASSERT_EQ(keeper, waitpid(keeper, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
        for (const char* s : {"-pc", "-lan", "-peer"}) EXPECT_EQ(!c.removed, NamespaceExists(name + s)) << c.what << s;
        EXPECT_EQ(!c.removed, Exists(dir)) << c.what;
    }
}

TEST_F(SandboxNetTest, InvalidStateDirectoriesAreRefusedAndBuildNothing) {
    struct Case {
        const char* what;
        std::string dir;
    };
    const std::vector<Case> cases = {
        {"relative", "relative/dir"},
        {"a way up", "/tmp/velk-it-x/../velk-it-y"},
        {"ending in a way up", "/tmp/velk-it-x/.."},
        {"a line break", "/tmp/velk-it-a\nb"},
        {"longer than 180 bytes", "/tmp/" + std::string(180, 'd')},
    };
    for (const Case& c : cases) {
        std::string name = NewName(), error;
        EXPECT_FALSE(SandboxNet::Create(name, c.dir, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        for (const char* s : {"-pc", "-lan", "-peer"}) EXPECT_FALSE(NamespaceExists(name + s)) << c.what;
    }
    EXPECT_FALSE(Exists("/tmp/velk-it-y"));
    EXPECT_FALSE(Exists("/tmp/" + std::string(180, 'd')));
}

TEST_F(SandboxNetTest, AGivenStateDirectoryStaysWithTheFilesItHad) {
    std::string name = NewName(), dir = m_dirs.back(), error;
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    { std::ofstream(dir + "/mine.txt") << "keep"; }
    {
        auto sb = SandboxNet::Create(name, dir, &error);
        ASSERT_TRUE(sb) << error;
    }
    EXPECT_FALSE(NamespaceExists(name + "-pc"));
    EXPECT_EQ("keep", ReadFile(dir + "/mine.txt"));
}

TEST_F(SandboxNetTest, InvalidNamesAreRefusedAndBuildNothing) {
    std::string error;
    for (const char* name : {"", "UPPER", "has space", "a_b", "toolongname123", "x;rm", "../up", "a/b"}) {
        error.clear();
        EXPECT_FALSE(SandboxNet::Create(name, "/tmp/velk-it-invalid", &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
        std::string out, err;
        EXPECT_NE(0, SandboxNet::Run({"/bin/bash", Script(), "up", name, "/tmp/velk-it-invalid"}, &out, &err)) << name;
        EXPECT_NE(std::string::npos, err.find("invalid")) << name << ": " << err;
        EXPECT_NE(0, SandboxNet::Run({"/bin/bash", Script(), "down", name}, &out, &err)) << name;
    }
    EXPECT_FALSE(Exists("/tmp/velk-it-invalid"));
    EXPECT_FALSE(SandboxNet::Create("fine", "relative/dir", &error));
    for (const char* name : {"a", "abc-123", "123456789012"}) EXPECT_TRUE(SandboxNet::ValidName(name)) << name;
}

TEST_F(SandboxNetTest, UniqueNamesFitAndDiffer) {
    std::string a = SandboxNet::UniqueName("integration-tests"), b = SandboxNet::UniqueName("integration-tests");
    EXPECT_TRUE(SandboxNet::ValidName(a)) << a;
    EXPECT_TRUE(SandboxNet::ValidName(b)) << b;
    EXPECT_NE(a, b);
    EXPECT_TRUE(SandboxNet::ValidName(SandboxNet::UniqueName("BAD_chars!")));
}

TEST_F(SandboxNetTest, ANameInUseByALiveOwnerIsRefused) {
    std::string name = NewName(), dir = m_dirs.back(), error;
    auto sb = SandboxNet::Create(name, dir, &error);
    ASSERT_TRUE(sb) << error;
    auto second = SandboxNet::Create(name, dir + "-2", &error);
    EXPECT_FALSE(second);
    EXPECT_NE(std::string::npos, error.find("in use")) << error;
    EXPECT_TRUE(NamespaceExists(name + "-pc"));  // the first one is untouched
    EXPECT_FALSE(Exists(dir + "-2"));
}

TEST_F(SandboxNetTest, SweepRemovesOnlySandboxesOfDeadOwners) {
    std::string dead = NewName(), deadDir = m_dirs.back();
    std::string alive = NewName(), aliveDir = m_dirs.back();
    pid_t deadOwner = StartOwner(), liveOwner = StartOwner();
    std::string err;
    ASSERT_EQ(0,
              SandboxNet::Run({"/bin/bash", Script(), "up", dead, deadDir, std::to_string(deadOwner)}, nullptr, &err))
        << err;
    ASSERT_EQ(0,
              SandboxNet::Run({"/bin/bash", Script(), "up", alive, aliveDir, std::to_string(liveOwner)}, nullptr, &err))
        << err;
    // A process left inside the dead sandbox's computer.
    pid_t left = StartIn(dead + "-pc");
    usleep(200000);
    KillOwner(deadOwner);

    ASSERT_TRUE(SandboxNet::Sweep(&err)) << err;
    int status = 0;
    EXPECT_EQ(left, waitpid(left, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    for (const char* s : {"-pc", "-lan", "-peer"}) {
        EXPECT_FALSE(NamespaceExists(dead + s)) << s;
        EXPECT_TRUE(NamespaceExists(alive + s)) << s;
    }
    EXPECT_FALSE(Exists(deadDir));  // created by up for it: removed with it
    EXPECT_TRUE(Exists(aliveDir + "/resolv.conf"));
}

TEST_F(SandboxNetTest, NamespacesWithoutOurMarkerAreLeftAlone) {
    std::string name = NewName();
    ASSERT_EQ(0, SandboxNet::Run({"/usr/sbin/ip", "netns", "add", name + "-pc"}));
    std::string err;
    EXPECT_EQ(0, SandboxNet::Run({"/bin/bash", Script(), "down", name}, nullptr, &err));
    EXPECT_NE(std::string::npos, err.find("no sandbox marker")) << err;
    EXPECT_TRUE(SandboxNet::Sweep(&err)) << err;
    EXPECT_TRUE(NamespaceExists(name + "-pc"));
    EXPECT_NE(0, SandboxNet::Run({"/bin/bash", Script(), "up", name, m_dirs.back()}, nullptr, &err));
    EXPECT_NE(std::string::npos, err.find("not a sandbox of ours")) << err;
    EXPECT_EQ(0, SandboxNet::Run({"/usr/sbin/ip", "netns", "del", name + "-pc"}));
}

TEST_F(SandboxNetTest, DownEndsEveryProcessInTheSandbox) {
    std::string name = NewName(), dir = m_dirs.back(), error;
    auto sb = SandboxNet::Create(name, dir, &error);
    ASSERT_TRUE(sb) << error;
    // Processes in the computer and the peer.
    pid_t pc = StartIn(name + "-pc");
    pid_t peer = StartIn(name + "-peer");
    for (int i = 0; i < 100 && (sb->ProcessesIn("pc").empty() || sb->ProcessesIn("peer").empty()); ++i) usleep(20000);
    ASSERT_FALSE(sb->ProcessesIn("pc").empty());
    ASSERT_FALSE(sb->ProcessesIn("peer").empty());
    // The thread that built it sits inside: down must not touch this process.
    ASSERT_TRUE(sb->EnterThread(&error)) << error;
    sb.reset();
    int status = 0;
    EXPECT_EQ(pc, waitpid(pc, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(peer, waitpid(peer, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(NamespaceExists(name + "-pc"));
}

}  // namespace
}  // namespace adapters_it
