// Programs started by the services get none of the host's descriptors: the
// sandbox's script and what it starts, and dhcpcd with the helpers it
// forks, hold no socket of this process, even one opened without
// close-on-exec.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "SandboxFixture.h"

namespace adapters_it {
namespace {

// Inodes of the sockets process `pid` holds, each with its descriptor.
std::map<unsigned long, std::string> SocketsOf(const std::string& pid) {
    std::map<unsigned long, std::string> out;
    std::string dir = "/proc/" + pid + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;  // ended meanwhile
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char link[64] = {};
        if (readlink((dir + "/" + e->d_name).c_str(), link, sizeof link - 1) <= 0) continue;
        unsigned long inode = 0;
        if (sscanf(link, "socket:[%lu]", &inode) == 1) out[inode] = e->d_name;
    }
    closedir(d);
    return out;
}

std::vector<std::string> AllPids() {
    std::vector<std::string> out;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] >= '1' && e->d_name[0] <= '9') out.push_back(e->d_name);
    if (d) closedir(d);
    return out;
}

class ChildDescriptorTest : public SandboxTest {
protected:
    // The host's sockets exist before the sandbox is built, so that the
    // script run then could inherit them too. They are opened without
    // close-on-exec on purpose: a library may open its descriptors that
    // way, and only the spawn sites can keep them from the children.
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: the test builds network namespaces";
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(m_listen, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a));
        ASSERT_EQ(0, listen(m_listen, 4));
        socklen_t len = sizeof a;
        ASSERT_EQ(0, getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len));
        m_client = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(0, connect(m_client, reinterpret_cast<sockaddr*>(&a), sizeof a));
        m_server = accept(m_listen, nullptr, nullptr);
        ASSERT_GE(m_server, 0);
        SandboxTest::SetUp();
    }
    void TearDown() override {
        SandboxTest::TearDown();
        for (int fd : {m_server, m_client, m_listen})
            if (fd >= 0) close(fd);
    }

    // "pid (comm) fd N" for every other process that holds one of this
    // process's sockets.
    std::vector<std::string> Holders() {
        std::string self = std::to_string(getpid());
        std::map<unsigned long, std::string> own = SocketsOf(self);
        std::vector<std::string> out;
        for (const std::string& pid : AllPids()) {
            if (pid == self) continue;
            for (const auto& [inode, fd] : SocketsOf(pid))
                if (own.count(inode)) {
                    std::string comm = ReadFile("/proc/" + pid + "/comm");
                    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
                    out.push_back(pid + " (" + comm + ") fd " + fd + " = this process's fd " + own[inode]);
                }
        }
        return out;
    }

    int m_listen = -1, m_client = -1, m_server = -1;
};

TEST_F(ChildDescriptorTest, NoChildHoldsAnySocketOfTheHost) {
    ASSERT_GE(SocketsOf(std::to_string(getpid())).size(), 3u);
    // The sandbox's script started dnsmasq; dhcpcd runs after the apply.
    _ADAPTER_INFO info = Info("eth1");
    info.bAutoIp = true;
    info.bAutoDns = true;
    info.vecIpAddress = {Entry("0.0.0.0", "0.0.0.0")};
    info.vecGateway = {Entry("0.0.0.0")};
    info.vecDns = {Entry("0.0.0.0")};
    ASSERT_EQ(0, Apply(info)) << last_error_;
    ASSERT_FALSE(DhcpcdProcesses().empty());
    bool dnsmasq = false;
    for (pid_t p : m_sb->ProcessesIn("lan"))
        if (ReadFile("/proc/" + std::to_string(p) + "/comm") == "dnsmasq\n") dnsmasq = true;
    ASSERT_TRUE(dnsmasq);
    // Every process of the machine is looked at: whatever a child forked
    // on, wherever it went.
    EXPECT_EQ(std::vector<std::string>{}, Holders());

    // What a program run by the sandbox holds: its three streams only.
    // (The shell lists its own descriptors; ":" keeps it from becoming ls.)
    std::string out, err;
    ASSERT_EQ(0, SandboxNet::Run({"/bin/sh", "-c", "ls -l /proc/$$/fd; :"}, &out, &err)) << err;
    std::vector<std::string> fds;
    for (const std::string& line : Lines(out)) {
        size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        size_t name = line.rfind(' ', arrow - 1) + 1;
        fds.push_back(line.substr(name, arrow - name) + " " + line.substr(arrow + 4, 5));
    }
    EXPECT_EQ((std::vector<std::string>{"0 /dev/", "1 pipe:", "2 pipe:"}), fds) << out;
}

}  // namespace
}  // namespace adapters_it
