// velk-client's start, seen from the outside (as root).
//
// A port in use and a plug-in that is missing or has no entry end the
// program with status 1 and a line that says so, before the sandbox of
// --sandbox is built. Each run has a mount namespace of its own whose /run
// is an empty tmpfs: building a sandbox leaves /run/netns there (it stays
// after the sandbox is taken down), so what /run holds after the run tells
// whether the program got as far as building one.
//
// An application folder that cannot be written (a read-only mount; a folder
// an ordinary user may not write, given or the default beside the program)
// is named in a warning with the reason, and the page is still served.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Files.h"
#include "base/UniqueFd.h"
#include "tests/support/HostChild.h"

namespace {

using testsupport::ReadSome;

struct HostRun {
    int status = -1;  // velk-client's exit status (128 + signal when killed)
    bool served = false;  // it printed its address (and was then stopped)
    std::string out, err;
    std::set<std::string> run;  // what /run of its mount namespace held after it ended
};

struct HostSetup {
    std::string readOnly;  // a folder made read-only in the run's mount namespace
    uid_t uid = 0;  // run as this user (and its group) when not 0
};

[[noreturn]] void Fail(int ctl, const char* what) {
    std::string line = std::string("setup failed: ") + what + ": " + std::strerror(errno);
    ssize_t n = write(ctl, line.data(), line.size());
    (void)n;
    _exit(120);
}

// Runs velk-client with args (see above). Returns once it has ended: by
// itself, or, once it has printed its address, after a SIGTERM.
HostRun RunHost(const std::vector<std::string>& args, const HostSetup& setup = {}) {
    HostRun r;
    int out[2], err[2], ctl[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(ctl, O_CLOEXEC) != 0) return r;
    const base::ExecArgs argv = testsupport::HostArgs(args);
    pid_t keeper = fork();
    if (keeper == 0) {
        // The run's own mount namespace, /run an empty tmpfs.
        if (unshare(CLONE_NEWNS) != 0) Fail(ctl[1], "unshare");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail(ctl[1], "private /");
        if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) Fail(ctl[1], "tmpfs /run");
        if (!setup.readOnly.empty() &&
            (mount(setup.readOnly.c_str(), setup.readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             mount(nullptr, setup.readOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
            Fail(ctl[1], "read-only bind mount");
        pid_t host = fork();
        if (host == 0) testsupport::ExecHost(argv, out[1], err[1], setup.uid);
        if (host < 0) Fail(ctl[1], "fork");
        close(out[1]);
        close(err[1]);
        // The host's pid first, then, once it has ended, what /run holds.
        ssize_t n = write(ctl[1], &host, sizeof host);
        (void)n;
        int status = 0;
        while (waitpid(host, &status, 0) < 0 && errno == EINTR) {}
        std::string listing;
        if (DIR* d = opendir("/run")) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    listing += std::string(e->d_name) + "\n";
            closedir(d);
        }
        n = write(ctl[1], listing.data(), listing.size());
        (void)n;
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    close(out[1]);
    close(err[1]);
    close(ctl[1]);
    base::UniqueFd outFd(out[0]), errFd(err[0]), ctlFd(ctl[0]);
    pid_t host = -1;
    std::string ctlText;
    while (ctlText.size() < sizeof host && ReadSome(ctlFd.Get(), ctlText)) {}
    if (ctlText.size() >= sizeof host) std::memcpy(&host, ctlText.data(), sizeof host);
    // Both streams to their ends; a SIGTERM once the address is out.
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd p[2] = {{outOpen ? outFd.Get() : -1, POLLIN, 0}, {errOpen ? errFd.Get() : -1, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[0].revents) outOpen = ReadSome(outFd.Get(), r.out);
        if (p[1].revents) errOpen = ReadSome(errFd.Get(), r.err);
        if (!r.served && r.out.find("serving on http://") != std::string::npos) {
            r.served = true;
            if (host > 0) kill(host, SIGTERM);
        }
    }
    std::string rest = ctlText.size() > sizeof host ? ctlText.substr(sizeof host) : std::string();
    while (ReadSome(ctlFd.Get(), rest)) {}
    int status = 0;
    while (waitpid(keeper, &status, 0) < 0 && errno == EINTR) {}
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        r.run.insert(rest.substr(start, end - start));
        start = end + 1;
    }
    return r;
}

// A listening socket on a free loopback port, which it holds.
struct TakenPort {
    base::UniqueFd fd;
    int port = 0;
    TakenPort() {
        fd.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd.Get(), 1) == 0 &&
            getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (mount namespaces, the sandbox)";
        char dir[] = "/tmp/velk-startup-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
    }
    void TearDown() override {
        if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::string m_dir;
};

TEST_F(StartupTest, APortInUseOrAMissingPlugInEndsItBeforeTheSandboxIsBuilt) {
    TakenPort taken;
    ASSERT_NE(0, taken.port);
    const std::string port = std::to_string(taken.port);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string line;  // on stderr, with its level
    };
    const std::vector<Case> cases = {
        {"port in use",
         {"--sandbox", "--plugin", "VELKPlug_Test", "--listen", "127.0.0.1:" + port},
         "error: port " + port + " on 127.0.0.1 is in use"},
        {"missing plug-in",
         {"--sandbox", "--plugin", "VELKPlug_Nothing", "--listen", "127.0.0.1:0"},
         "error: the plug-in VELKPlug_Nothing was not found"},
        {"a module without the entry",
         {"--sandbox", "--plugin", "VELKResource_V9.dll", "--listen", "127.0.0.1:0"},
         "error: the plug-in VELKResource_V9.dll has no export PlugCreate"},
        {"a missing plug-in and a port in use: the port is told",
         {"--sandbox", "--sandbox-nm", "--plugin", "VELKPlug_Nothing", "--listen", "127.0.0.1:" + port},
         "error: port " + port + " on 127.0.0.1 is in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRun r = RunHost(c.args);
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_FALSE(r.served) << r.out;
        EXPECT_NE(std::string::npos, r.err.find(c.line)) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("building the sandbox network")) << r.err;
        EXPECT_TRUE(r.run.empty()) << "a sandbox was built: /run holds " << r.run.size() << " entries\n" << r.err;
    }
    // The witness sees a sandbox: with a free port and the plug-in there,
    // the same run builds one and serves the page.
    HostRun ok = RunHost({"--sandbox", "--plugin", "VELKPlug_Test", "--listen", "127.0.0.1:0", "--app-dir", m_dir});
    EXPECT_TRUE(ok.served) << ok.err;
    EXPECT_EQ(0, ok.status) << ok.err;
    EXPECT_EQ(1u, ok.run.count("netns")) << ok.err;
}

TEST_F(StartupTest, AnApplicationFolderThatCannotBeWrittenIsNamedAtStartAndThePageIsServed) {
    const std::string readOnly = m_dir + "/read-only";
    const std::string notOurs = m_dir + "/not-ours";
    const std::string writable = m_dir + "/writable";
    const std::string made = m_dir + "/made-at-start";
    for (const std::string& d : {readOnly, notOurs, writable}) ASSERT_EQ(0, mkdir(d.c_str(), 0755)) << d;
    ASSERT_EQ(0, chmod(m_dir.c_str(), 0755));  // nobody may reach the folders, not write them
    const uid_t nobody = 65534;
    struct Case {
        std::string name;
        std::vector<std::string> appDir;  // --app-dir and its folder, or nothing: the default
        HostSetup setup;
        std::string folder;  // named in the warning; empty: no warning
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a read-only mount", {"--app-dir", readOnly}, {readOnly, 0}, readOnly, "Read-only file system"},
        {"a folder an ordinary user may not write", {"--app-dir", notOurs}, {"", nobody}, notOurs, "Permission denied"},
        {"the default beside the program, for an ordinary user",
         {},
         {"", nobody},
         base::ProgramDir(),
         "Permission denied"},
        {"a folder that can be written", {"--app-dir", writable}, {}, "", ""},
        {"a missing folder whose parent is there is made", {"--app-dir", made}, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--plugin", "VELKPlug_Test", "--listen", "127.0.0.1:0"};
        args.insert(args.end(), c.appDir.begin(), c.appDir.end());
        HostRun r = RunHost(args, c.setup);
        EXPECT_TRUE(r.served) << r.err;
        EXPECT_EQ(0, r.status) << r.err;
        if (c.folder.empty()) {
            EXPECT_EQ(std::string::npos, r.err.find("cannot be written")) << r.err;
        } else {
            const std::string line = "warning: the application folder " + c.folder + " cannot be written (";
            size_t at = r.err.find(line);
            ASSERT_NE(std::string::npos, at) << r.err;
            std::string rest = r.err.substr(at, r.err.find('\n', at) - at);
            EXPECT_NE(std::string::npos, rest.find(c.reason)) << rest;
            EXPECT_NE(std::string::npos, rest.find("--app-dir")) << rest;
        }
    }
    // The probe leaves nothing behind, and the missing folder was made.
    for (const std::string& d : {writable, made}) {
        struct stat st {};
        ASSERT_EQ(0, stat(d.c_str(), &st)) << d;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << d;
        std::vector<std::string> left;
        if (DIR* dir = opendir(d.c_str())) {
            while (dirent* e = readdir(dir))
                if (std::strncmp(e->d_name, ".velk-write-probe", 17) == 0) left.push_back(e->d_name);
            closedir(dir);
        }
        EXPECT_TRUE(left.empty()) << d << ": " << left.size() << " probe files left";
    }
}

}  // namespace
