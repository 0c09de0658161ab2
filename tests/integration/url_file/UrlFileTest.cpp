// velk-client --url-file, seen from the outside (as root, in an empty
// network namespace of the test's own, where only the loopback is up, and a
// mount namespace whose /run is an empty tmpfs).
//
// The address with the access token goes into the file, mode 0600, owned by
// the user who runs velk-client; the token lets the page through, and
// neither standard output nor standard error ever holds it (a service's
// output is kept in the journal). The file goes when velk-client is
// stopped. So also for an ordinary user's --sandbox, which covers /run (where
// the user's runtime folder lies) once it has checked the file's folder. A file whose folder someone else owns or may write in is
// refused at start, with a line that says why and status 1.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "base/UniqueFd.h"
#include "tests/support/HostChild.h"

namespace {

using testsupport::ReadSome;

// velk-client with args, as uid (and its group) when not 0, its standard
// output and error read as they come.
class Host {
public:
    Host(const std::vector<std::string>& args, uid_t uid) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        const base::ExecArgs argv = testsupport::HostArgs(args);
        m_pid = fork();
        if (m_pid == 0) testsupport::ExecHost(argv, out[1], err[1], uid);
        close(out[1]);
        close(err[1]);
        m_out.Reset(out[0]);
        m_err.Reset(err[0]);
    }
    ~Host() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
    }

    // Reads until standard output holds `line` (true) or both streams end.
    bool WaitFor(const std::string& line) {
        while (out.find(line) == std::string::npos)
            if (!ReadOnce()) return false;
        return true;
    }
    // Both streams to their ends, then the exit status (128 + signal).
    int Wait() {
        while (ReadOnce()) {}
        int status = 0;
        while (m_pid > 0 && waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Stop() {
        if (m_pid > 0) kill(m_pid, SIGTERM);
    }

    std::string out, err;

private:
    bool ReadOnce() {
        if (!m_out && !m_err) return false;
        pollfd p[2] = {{m_out ? m_out.Get() : -1, POLLIN, 0}, {m_err ? m_err.Get() : -1, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) return errno == EINTR;
        if (p[0].revents && !ReadSome(m_out.Get(), out)) m_out.Reset();
        if (p[1].revents && !ReadSome(m_err.Get(), err)) m_err.Reset();
        return true;
    }

    pid_t m_pid = -1;
    base::UniqueFd m_out, m_err;
};

// The status code of GET target from 127.0.0.1:port (0: no answer).
int Get(int port, const std::string& target) {
    base::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
    const std::string req =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    if (!base::WriteAll(fd.Get(), req.data(), req.size())) return 0;
    std::string answer;
    while (answer.find("\r\n") == std::string::npos && ReadSome(fd.Get(), answer)) {}
    std::smatch m;
    static const std::regex status(R"(^HTTP/1\.1 (\d{3}) )");
    return std::regex_search(answer, m, status) ? std::stoi(m[1].str()) : 0;
}

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

constexpr uid_t kNobody = 65534;

// Whether the kernel lets an ordinary user (nobody) create a user namespace.
bool NobodyMayMakeUserNamespace() {
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class UrlFileRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (a network namespace of its own, another user)";
        // This process and velk-client in a network namespace of their own,
        // its loopback up, and a mount namespace whose /run is a tmpfs.
        ASSERT_EQ(0, unshare(CLONE_NEWNET | CLONE_NEWNS)) << std::strerror(errno);
        ASSERT_EQ(0, mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) << std::strerror(errno);
        ASSERT_EQ(0, mount("tmpfs", "/run", "tmpfs", 0, "mode=0755")) << std::strerror(errno);
        base::UniqueFd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        ASSERT_EQ(0, ioctl(s.Get(), SIOCGIFFLAGS, &ifr)) << std::strerror(errno);
        ifr.ifr_flags |= IFF_UP;
        ASSERT_EQ(0, ioctl(s.Get(), SIOCSIFFLAGS, &ifr)) << std::strerror(errno);
        char dir[] = "/tmp/velk-url-file-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
        ASSERT_EQ(0, chmod(m_dir.c_str(), 0755));  // another user reaches its folders
    }
    void TearDown() override {
        if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    // name under the test's folder, or an absolute path.
    std::string Folder(const std::string& name, mode_t mode, uid_t owner = 0) {
        std::string d = name[0] == '/' ? name : m_dir + "/" + name;
        EXPECT_EQ(0, mkdir(d.c_str(), 0700)) << d;
        EXPECT_EQ(0, chown(d.c_str(), owner, owner)) << d;
        EXPECT_EQ(0, chmod(d.c_str(), mode)) << d;
        return d;
    }
    std::string m_dir;
};

TEST_F(UrlFileRunTest, TheAddressWithItsTokenIsOnlyInThePrivateFileWhichGoesAtTheEnd) {
    struct Case {
        std::string name;
        uid_t uid;
        std::string run;  // the file's folder
        bool sandbox;
    };
    std::vector<Case> cases = {
        {"root", 0, "run-0", false},
        {"an ordinary user", kNobody, "run-65534", false},
    };
    if (NobodyMayMakeUserNamespace())
        cases.push_back(
            {"an ordinary user's --sandbox, the file under the /run it covers", kNobody, "/run/user-65534", true});
    else std::printf("the kernel lets no ordinary user make a user namespace: --sandbox left out\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string run = Folder(c.run, 0700, c.uid);
        const std::string app = Folder("app-" + std::to_string(c.uid) + (c.sandbox ? "-sandbox" : ""), 0700, c.uid);
        const std::string file = run + "/velk-client-9000.url";
        std::vector<std::string> args = {"--plugin", "VELKPlug_Test", "--listen", "127.0.0.1:0", "--app-dir",
                                         app,        "--url-file",    file};
        if (c.sandbox) args.push_back("--sandbox");
        Host host(args, c.uid);
        ASSERT_TRUE(host.WaitFor("\n")) << host.out << host.err;
        if (c.sandbox) {
            EXPECT_NE(std::string::npos, host.err.find("building the sandbox network")) << host.err;
        }
        // The printed line: the address without the token, and the file.
        std::smatch printed;
        const std::regex line(
            R"(^velk-client: serving on http://127\.0\.0\.1:(\d+)/ \(the address with the access token is in (.*)\)\n)");
        ASSERT_TRUE(std::regex_search(host.out, printed, line)) << host.out;
        EXPECT_EQ(file, printed[2].str());
        const int port = std::stoi(printed[1].str());

        struct stat st {};
        ASSERT_EQ(0, lstat(file.c_str(), &st)) << std::strerror(errno) << "\n" << host.err;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(0600u, st.st_mode & 07777);
        EXPECT_EQ(c.uid, st.st_uid);
        std::string text;
        ASSERT_TRUE(base::ReadWholeFile(file, text));
        std::smatch url;
        ASSERT_TRUE(std::regex_match(text, url, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n)")))
            << text;
        EXPECT_EQ(port, std::stoi(url[1].str()));
        const std::string token = url[2].str();
        // The file's token lets the page through; without it, it is refused.
        EXPECT_EQ(200, Get(port, "/?token=" + token));
        EXPECT_EQ(403, Get(port, "/"));
        EXPECT_EQ(403, Get(port, "/?token=" + std::string(64, '0')));
        EXPECT_EQ(std::vector<std::string>{"velk-client-9000.url"}, Listing(run)) << "a temporary file was left";

        host.Stop();
        EXPECT_EQ(0, host.Wait()) << host.err;
        EXPECT_TRUE(Listing(run).empty()) << "the address file outlived velk-client";
        EXPECT_EQ(std::string::npos, host.out.find(token)) << host.out;
        EXPECT_EQ(std::string::npos, host.err.find(token)) << host.err;
        EXPECT_NE(std::string::npos, host.err.find("stopping (signal 15)")) << host.err;
    }
}

TEST_F(UrlFileRunTest, AFolderSomeoneElseMayWriteOrOwnsIsRefusedAtStart) {
    struct Case {
        std::string name;
        std::string folder;
        std::string reason;  // after "error: --url-file PATH: "
    };
    const std::string others = Folder("others-writable", 0777);
    const std::string group = Folder("group-writable", 0770);
    const std::string sticky = Folder("sticky", 01777);
    const std::string nobodys = Folder("nobodys", 0700, kNobody);
    const std::vector<Case> cases = {
        {"a folder everyone may write", others, "others may write in its folder " + others + " (mode 0777)"},
        {"a folder its group may write", group, "others may write in its folder " + group + " (mode 0770)"},
        {"a sticky folder everyone may write, as /tmp", sticky, "others may write in its folder " + sticky},
        {"another user's folder", nobodys, "its folder " + nobodys + " belongs to another user (uid 65534)"},
        {"a folder that is not there", m_dir + "/missing", "cannot open its folder " + m_dir + "/missing"},
    };
    const std::string app = Folder("app", 0700);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.folder + "/velk-client-9000.url";
        Host host({"--plugin", "VELKPlug_Test", "--listen", "127.0.0.1:0", "--app-dir", app, "--url-file", file}, 0);
        if (host.WaitFor("serving on")) host.Stop();  // taken: a failure, but it must end
        EXPECT_EQ(1, host.Wait()) << host.err;
        EXPECT_EQ(std::string::npos, host.out.find("serving on")) << host.out;
        EXPECT_NE(std::string::npos, host.err.find("error: --url-file " + file + ": " + c.reason)) << host.err;
        EXPECT_TRUE(Listing(c.folder).empty()) << c.folder;
    }
}

}  // namespace
