// Test fixture of the NetworkManager way: a sandbox network of its own per
// test with NetworkManager running inside it (SandboxNm), the test's thread
// inside the sandbox's computer namespace, and views of NetworkManager's
// state read with nmcli on the sandbox's bus (independently of the service
// under test).
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "host/sandbox/SandboxNm.h"
#include "tests/integration/adapters/SandboxFixture.h"

namespace nm_it {

using namespace adapters_it;

inline unsigned long long NetnsInode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// This machine's own network namespace: the one the test program started in
// (main.cpp reads it before any test moves a thread).
extern unsigned long long g_machineNetns;

// NetworkManager processes whose network namespace is this machine's own
// (ended ones, whose namespace can no longer be read, are left out).
inline std::vector<pid_t> MachineNetworkManagers() {
    std::vector<pid_t> out;
    unsigned long long machine = g_machineNetns;
    std::string pids;
    SandboxNet::Run({"/usr/bin/pgrep", "-x", "NetworkManager"}, &pids);
    for (const std::string& p : Lines(pids))
        if (NetnsInode("/proc/" + p + "/ns/net") == machine) out.push_back(pid_t(std::stoi(p)));
    return out;
}

class NmSandboxTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_machineNmBefore = MachineNetworkManagers();
        std::string error;
        m_nm = SandboxNm::Start(*m_sb, StartAuth(), &error);
        ASSERT_TRUE(m_nm) << error;
    }

    void TearDown() override {
        m_nm.reset();
        SandboxTest::TearDown();
        // Machine safety: no NetworkManager of ours in the machine's namespace.
        EXPECT_EQ(m_machineNmBefore, MachineNetworkManagers());
    }

    virtual SandboxNm::Auth StartAuth() const { return SandboxNm::Auth::Allow; }

    // nmcli on the sandbox's bus; as uid when uid >= 0.
    int Nmcli(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr, int uid = -1) {
        std::vector<std::string> argv = {"/usr/bin/env", "DBUS_SYSTEM_BUS_ADDRESS=" + m_nm->BusAddress()};
        if (uid >= 0) {
            std::string id = std::to_string(uid);
            argv.insert(argv.end(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        }
        argv.push_back("/usr/bin/nmcli");
        argv.insert(argv.end(), args.begin(), args.end());
        return SandboxNet::Run(argv, out, err);
    }
    // One field of "nmcli -g FIELD dev show DEV" / "con show ID".
    std::string DeviceField(const std::string& dev, const std::string& field) {
        std::string out;
        Nmcli({"-g", field, "dev", "show", dev}, &out);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    std::string ProfileField(const std::string& id, const std::string& field) {
        std::string out;
        Nmcli({"-g", field, "con", "show", id}, &out);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // Lets an ordinary user reach the sandbox's bus socket.
    void OpenBusToEveryone() {
        ASSERT_EQ(0, chmod(m_sb->StateDir().c_str(), 0711));
        ASSERT_EQ(0, chmod(m_nm->Folder().c_str(), 0711));
    }

    std::unique_ptr<SandboxNm> m_nm;
    std::vector<pid_t> m_machineNmBefore;
};

}  // namespace nm_it
