// A throw-away network to run the adapter services in (velk-client
// --sandbox, the integration tests, the benchmarks).
//
// Create() builds it in-process, over rtnetlink (host/sandbox/Rtnl.h,
// Netns.h): namespace NAME-pc (the computer: eth0 fixed 192.168.77.10/24 via
// 192.168.77.1, eth1 served by DHCP on 192.168.88.0/24, eth2 switched off),
// NAME-lan (the two LANs with their gateways and dnsmasq) and NAME-peer
// (another machine owning 192.168.77.50). Every link is created inside these
// namespaces (a cable's two ends at once, each in its own namespace), never
// in the machine's. It points the suite's RESOLV_CONF and STATE_DIR settings
// into its state directory. The destructor takes everything down again.
// scripts/sandbox-net.sh builds the same network (by hand, for the tests
// and run-tests.sh) and knows the same marker, so each takes down what the
// other built.
//
// Each namespace's loopback link carries the marker
//   "velk-sandbox name=NAME owner=PID start=TICKS created=0|1 state=STATEDIR"
// as its alias, so that Sweep can tell our namespaces from anyone else's and
// remove those whose owner process is gone.
//
// Should the owner die without running the destructor (kill -9, a crash),
// a keeper process takes the sandbox down at once: it is forked by Create,
// runs velk-sandbox-keeper (host/sandbox/KeeperMain.cpp), and waits on a
// pipe whose only write end the owner holds; when that end closes without
// the word "done", the keeper ends the sandbox's processes, removes its
// namespaces and the state directory that Create made. (Inside a user namespace of the process's own
// the keeper of host/UserNamespace.h does it instead, and none is started.)
//
// Needs root: the real one, or the root of a user namespace of the
// process's own (velk-client --sandbox run by an ordinary user,
// host/UserNamespace.h). In the latter LeaveThread() fails with EPERM: the
// machine's network namespace belongs to the initial user namespace and
// cannot be entered again from inside (the namespaces are made on threads
// that end inside them).
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/UniqueFd.h"

class SandboxNet {
public:
    // Addresses and names inside the sandbox.
    static constexpr const char* kEth0 = "eth0";
    static constexpr const char* kEth1 = "eth1";
    static constexpr const char* kEth2 = "eth2";
    static constexpr const char* kEth0Address = "192.168.77.10";
    static constexpr const char* kEth0Mask = "255.255.255.0";
    static constexpr const char* kLan0Gateway = "192.168.77.1";
    static constexpr const char* kPeerAddress = "192.168.77.50";
    static constexpr const char* kPeerMac = "02-00-76-00-00-50";
    static constexpr const char* kEth0Mac = "02-00-76-00-00-10";
    static constexpr const char* kEth1Mac = "02-00-76-00-00-11";
    static constexpr const char* kEth2Mac = "02-00-76-00-00-12";
    static constexpr const char* kLan1Gateway = "192.168.88.1";
    static constexpr const char* kLan1Dns = "192.168.88.1";
    static constexpr const char* kDhcpFirst = "192.168.88.100";
    static constexpr const char* kDhcpLast = "192.168.88.150";

    // name: ^[a-z0-9-]{1,12}$. stateDir: absolute; created when missing (and
    // then removed again by the destructor). nullptr with *error on failure.
    static std::unique_ptr<SandboxNet> Create(std::string name, std::string stateDir, std::string* error);
    ~SandboxNet();
    SandboxNet(const SandboxNet&) = delete;
    SandboxNet& operator=(const SandboxNet&) = delete;

    // A name of at most 12 characters that no other live process uses:
    // prefix (cut to fit) + a random tag of this process + a counter.
    static std::string UniqueName(const std::string& prefix);
    // Removes sandboxes whose owner process is gone.
    static bool Sweep(std::string* error);
    static bool ValidName(const std::string& name);
    // The script that builds sandboxes by hand (setting
    // SANDBOX_SCRIPT, else sandbox-net.sh in the module folder: beside the
    // program in a build, PREFIX/lib/velk-client when installed).
    static std::string ScriptPath();
    // The keeper's program: velk-sandbox-keeper in the folder of the
    // program's parts (win::ModuleDir: bin/ of a build, lib/velk-client of
    // an installation).
    static std::string KeeperPath();

    // Moves the calling thread into NAME-pc; LeaveThread() brings it back to
    // where it was. Every thread enters and leaves by itself.
    bool EnterThread(std::string* error = nullptr);
    bool LeaveThread(std::string* error = nullptr);
    // True when the calling thread is in NAME-pc right now.
    bool ThreadInside() const;

    const std::string& Name() const { return m_name; }
    std::string PcNamespace() const { return m_name + "-pc"; }
    std::string LanNamespace() const { return m_name + "-lan"; }
    std::string PeerNamespace() const { return m_name + "-peer"; }
    const std::string& StateDir() const { return m_stateDir; }
    std::string ResolvConf() const { return m_stateDir + "/resolv.conf"; }
    std::string AppDir() const { return m_stateDir + "/app/"; }
    std::string GSettingsDir() const { return m_stateDir + "/gsettings"; }
    std::string ServiceStateDir() const { return m_stateDir + "/adapters"; }

    // Runs a program (argument vector, no shell) and collects its standard
    // output and error; returns its exit status, or -1 when it could not
    // run (base::Run).
    static int Run(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr);
    // Runs argv inside one of the sandbox's namespaces ("pc", "lan", "peer").
    int RunIn(const std::string& which, const std::vector<std::string>& argv, std::string* out = nullptr,
              std::string* err = nullptr) const;
    // Pids of the processes (this one left out) whose network namespace is
    // NAME-<which>.
    std::vector<pid_t> ProcessesIn(const std::string& which) const;

private:
    SandboxNet() = default;

    std::string m_name;
    std::string m_stateDir;
    bool m_createdDir = false;
    base::UniqueFd m_pcFd;
    unsigned long long m_pcInode = 0;
    unsigned long long m_inodes[3] = {0, 0, 0};  // NAME-lan, NAME-pc, NAME-peer as made
    pid_t m_keeperPid = -1;
    base::UniqueFd m_keeperFd;  // write end of the keeper's pipe

    bool Build(std::string* error);
    bool StartDnsmasq(int lanFd, pid_t& pid, base::UniqueFd& err, std::string* error) const;
    static int FinishChild(pid_t pid, base::UniqueFd& err, std::string& text);
    // Ends the processes inside and removes the namespaces this object made.
    void TakeDown();
    bool StartKeeper(std::string* error);
    void StopKeeper();
    mutable std::mutex m_mutex;
    std::map<pid_t, base::UniqueFd> m_savedNetns;  // thread id -> its namespace before EnterThread
};
