// The dhcpcd hook as dhcpcd runs it: environment in, lease record out. Run
// in a private mount namespace with a tmpfs over /run, as for dhcpcd, so
// nothing reaches the machine's /run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/Files.h"
#include "suite/services/AdapterCore.h"
#include "suite/services/Dhcp.h"

namespace sa = suite::adapters;

namespace {

// Runs the hook script in a child process and checks the lease record it leaves. SetUp writes the
// script into a temporary directory; RunHook starts it with a chosen environment and returns every
// visible file of the child's /run/dhcpcd as text, each under a "== name" line. The tests compare
// that text or hand the part after the header to ParseLease, so script and parser are checked
// against each other.
class DhcpHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: runs the hook in a mount namespace of its own";
        char tmpl[] = "/tmp/velk-hook-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_dir = tmpl;
        m_hook = m_dir + "/hook.sh";
        std::string error;
        ASSERT_TRUE(base::WriteFileAtomic(m_hook, sa::DhcpManager::HookScript(), 0700, &error)) << error;
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when both paths are still empty. The script
        // goes first, since rmdir removes only an empty directory.
        if (!m_hook.empty()) unlink(m_hook.c_str());
        if (!m_dir.empty()) rmdir(m_dir.c_str());
    }

    // Runs the hook with env, then prints what it left in /run/dhcpcd.
    std::string RunHook(const std::vector<std::string>& env) {
        int out[2];
        if (pipe(out) != 0) return "pipe failed";
        std::vector<std::string> envCopy = env;
        // execve replaces the whole environment, so the hook sees just the test's variables and
        // this PATH.
        envCopy.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> envp;
        // These pointers lead into envCopy's strings, so envCopy must not change until the child
        // has called execve.
        for (auto& e : envCopy) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string hook = m_hook;
        char sh[] = "sh", dashC[] = "-c";
        // Fixed script text; the hook path comes in as $0.
        char script[] =
            "\"$0\" >/dev/null 2>&1; for f in /run/dhcpcd/*; do [ -f \"$f\" ] && echo \"== ${f##*/}\" && cat \"$f\"; "
            "done";
        char* argv[] = {sh, dashC, script, hook.data(), nullptr};
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            // The new namespace can inherit shared propagation, so the mounts are made private
            // before the tmpfs goes over /run; otherwise that mount could spread to the machine's
            // own namespace.
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", "/run", "tmpfs", 0, "size=64k") != 0 || mkdir("/run/dhcpcd", 0700) != 0)
                _exit(120);
            execve("/bin/sh", argv, envp.data());
            _exit(127);
        }
        // The parent's write end must be closed, or the read loop would never see the end of the
        // output.
        close(out[1]);
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
        close(out[0]);
        int status = 0;
        // Waits only after reading to the end, so a child blocked on a full pipe cannot hang the
        // test.
        waitpid(pid, &status, 0);
        // 120 and 127 mark a failed setup or exec. Lower codes are accepted: with no file the
        // pattern stays unexpanded, the -f test fails and the shell ends with 1.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 120) << status;
        return text;
    }

    std::string m_dir, m_hook;
};

// Tests replace entries by position: reason must stay at index 0 and interface at index 1.
const std::vector<std::string> kBound = {
    "reason=BOUND",
    "interface=eth1",
    "new_ip_address=192.168.88.123",
    "new_subnet_mask=255.255.255.0",
    "new_subnet_cidr=24",
    "new_routers=192.168.88.1",
    "new_domain_name_servers=192.168.88.1 8.8.8.8",
};

TEST_F(DhcpHookTest, RecordsABoundLeaseThatTheServiceReads) {
    std::string text = RunHook(kBound);
    ASSERT_EQ(0u, text.rfind("== eth1.lease\n", 0)) << text;  // one file, no temporary left
    // The search starts at 3, past the first header, so a hit would mean a second file.
    EXPECT_EQ(std::string::npos, text.find("== ", 3)) << text;
    sa::Lease lease = sa::ParseLease(text.substr(text.find('\n') + 1));
    EXPECT_TRUE(lease.bound);
    EXPECT_EQ("192.168.88.123", sa::FormatDottedQuad(lease.address));
    EXPECT_EQ(24, lease.prefix);
    ASSERT_EQ(1u, lease.routers.size());
    EXPECT_EQ("192.168.88.1", sa::FormatDottedQuad(lease.routers[0]));
    ASSERT_EQ(2u, lease.dns.size());
    EXPECT_EQ("8.8.8.8", sa::FormatDottedQuad(lease.dns[1]));
}

TEST_F(DhcpHookTest, LosingTheLeaseLeavesAnUnboundRecord) {
    for (const char* reason : {"EXPIRE", "NAK", "STOP", "RELEASE", "NOCARRIER"}) {
        std::vector<std::string> env = kBound;
        // The address variables stay in place, so the reason alone must make the record unbound.
        env[0] = std::string("reason=") + reason;
        std::string text = RunHook(env);
        ASSERT_EQ(0u, text.rfind("== eth1.lease\n", 0)) << reason << ": " << text;
        EXPECT_FALSE(sa::ParseLease(text.substr(text.find('\n') + 1)).bound) << reason;
    }
}

TEST_F(DhcpHookTest, OtherReasonsAndStrangeInterfaceNamesWriteNothing) {
    std::vector<std::string> env = kBound;
    env[0] = "reason=PREINIT";
    EXPECT_EQ("", RunHook(env));
    for (const char* name : {"interface=", "interface=../x", "interface=.hidden", "interface=a/b"}) {
        env = kBound;
        env[1] = name;
        EXPECT_EQ("", RunHook(env)) << name;
    }
}

}  // namespace
