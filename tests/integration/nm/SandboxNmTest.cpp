// The sandbox's NetworkManager: where it runs, what it manages, whom it lets
// change the network, and that it goes with the sandbox.
#include <sys/stat.h>

#include "NmFixture.h"

namespace nm_it {
namespace {

// Checks the NetworkManager that the fixture starts anew for each test: its namespaces and mounts,
// the state of the adapters, which callers may modify a profile, and what remains once it is
// stopped. Named picks processes out of a pid list by the name in /proc/PID/comm, and the tests
// use it to find the daemon and its bus in the "pc" namespace. The adapter states come through
// nmcli and are backed by the kernel's addresses and the files in the state folder.
std::vector<pid_t> Named(const std::vector<pid_t>& pids, const std::string& comm) {
    std::vector<pid_t> out;
    for (pid_t p : pids)
        if (ReadFile("/proc/" + std::to_string(p) + "/comm") == comm + "\n") out.push_back(p);
    return out;
}

class SandboxNmTest : public NmSandboxTest {};

TEST_F(SandboxNmTest, RunsOnlyInsideTheSandboxWithItsOwnMountsAndBus) {
    std::vector<pid_t> inside = m_sb->ProcessesIn("pc");
    std::vector<pid_t> nms = Named(inside, "NetworkManager");
    std::vector<pid_t> buses = Named(inside, "dbus-daemon");
    ASSERT_EQ(1u, nms.size());
    ASSERT_EQ(1u, buses.size());
    // NetnsInode serves for any namespace file and gives 0 when stat fails. A 0 on this side would
    // differ from every real inode, and the comparisons below would pass without proving anything.
    ASSERT_NE(0u, NetnsInode("/proc/thread-self/ns/mnt"));
    for (pid_t p : {nms[0], buses[0]}) {
        std::string proc = "/proc/" + std::to_string(p);
        EXPECT_NE(NetnsInode("/proc/thread-self/ns/mnt"), NetnsInode(proc + "/ns/mnt")) << "private mounts";
        EXPECT_NE(NetnsInode("/proc/thread-self/ns/uts"), NetnsInode(proc + "/ns/uts")) << "private host name";
        // /sys is read-only for it, /run is a tmpfs of its own.
        std::string mounts = ReadFile(proc + "/mounts");
        bool sysRo = false, runTmpfs = false;
        for (const std::string& line : Lines(mounts)) {
            std::istringstream in(line);
            std::string dev, dir, type, opts;
            in >> dev >> dir >> type >> opts;
            // The options are a comma separated list, so "ro,nosuid" and a bare "ro" count, but a
            // longer word that merely begins with "ro" does not. If /sys is listed more than once,
            // the last line decides.
            if (dir == "/sys" && type == "sysfs") sysRo = opts.rfind("ro,", 0) == 0 || opts == "ro";
            if (dir == "/run" && type == "tmpfs") runTmpfs = true;
        }
        EXPECT_TRUE(sysRo) << mounts;
        EXPECT_TRUE(runTmpfs) << mounts;
    }
    EXPECT_TRUE(MachineNetworkManagers().empty() || MachineNetworkManagers() == m_machineNmBefore);
    struct stat st;
    EXPECT_EQ(0, stat((m_nm->Folder() + "/bus/system_bus_socket").c_str(), &st));
}

TEST_F(SandboxNmTest, ManagesTheSandboxAdaptersWithProfilesInTheStateFolder) {
    EXPECT_EQ("100 (connected)", DeviceField("eth0", "GENERAL.STATE"));
    EXPECT_EQ("sb-eth0", DeviceField("eth0", "GENERAL.CONNECTION"));
    EXPECT_EQ("100 (connected)", DeviceField("eth1", "GENERAL.STATE"));
    EXPECT_EQ("sb-eth1", DeviceField("eth1", "GENERAL.CONNECTION"));
    EXPECT_EQ("30 (disconnected)", DeviceField("eth2", "GENERAL.STATE"));
    // eth1's lease came from the sandbox's DHCP server; its DNS server went
    // to the sandbox's resolver file only.
    std::string eth1 = DeviceField("eth1", "IP4.ADDRESS");
    EXPECT_EQ(0u, eth1.rfind("192.168.88.", 0)) << eth1;
    EXPECT_NE(std::string::npos, ReadFile(m_nm->ResolvConf()).find("nameserver 192.168.88.1"));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.10/24"}), KernelAddresses("eth0"));
    for (const char* p : {"sb-eth0", "sb-eth1", "sb-eth2"}) {
        struct stat st;
        EXPECT_EQ(0, stat((m_nm->ConnectionsDir() + "/" + p + ".nmconnection").c_str(), &st)) << p;
    }
}

TEST_F(SandboxNmTest, AllowedAndRefusedOrdinaryCallers) {
    OpenBusToEveryone();
    struct Case {
        SandboxNm::Auth auth;
        bool allowed;
    } cases[] = {{SandboxNm::Auth::Allow, true}, {SandboxNm::Auth::RootOnly, false}};
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(m_nm->Restart(c.auth, &error)) << error;
        // The modes are set again after each restart, so the result does not depend on whether
        // Restart keeps the folder's permissions.
        OpenBusToEveryone();
        std::string out, err;
        int status = Nmcli({"con", "mod", "sb-eth2", "connection.autoconnect-priority", "7"}, &out, &err, 65534);
        EXPECT_EQ(c.allowed, status == 0) << err;
        // Read back as root. The refused round expects 0 because the root call that ends the
        // allowed round has put the 7 back to 0.
        EXPECT_EQ(c.allowed ? "7" : "0", ProfileField("sb-eth2", "connection.autoconnect-priority")) << err;
        if (!c.allowed) {
            EXPECT_NE(std::string::npos, err.find("Insufficient privileges")) << err;
        }
        // Root is always let through.
        EXPECT_EQ(0, Nmcli({"con", "mod", "sb-eth2", "connection.autoconnect-priority", "0"}));
    }
}

TEST_F(SandboxNmTest, StopsWithItsOwnerAndLeavesTheMachineAlone) {
    std::string resolvBefore = ReadFile("/etc/resolv.conf");
    // Only NetworkManager is stopped here; the sandbox stays, as its process list is needed next.
    // The reset in TearDown then finds an empty pointer and does nothing.
    m_nm.reset();
    std::vector<pid_t> inside = m_sb->ProcessesIn("pc");
    EXPECT_TRUE(Named(inside, "NetworkManager").empty());
    EXPECT_TRUE(Named(inside, "dbus-daemon").empty());
    EXPECT_EQ("", suite::Setting("NM_BUS"));
    EXPECT_EQ(resolvBefore, ReadFile("/etc/resolv.conf"));
}

}  // namespace
}  // namespace nm_it
