// NetworkManager inside a sandbox network (velk-client --sandbox-nm, the
// integration tests of the adapter services' NetworkManager way).
//
// Start() runs scripts/sandbox-nm.sh: NetworkManager and a private system
// bus, both in the sandbox's computer namespace (NAME-pc) and in private
// mount and UTS namespaces, with their files under <state>/nm; the
// sandbox's eth0, eth1 and eth2 are then managed by it. It points the suite's
// NM_BUS setting at the sandbox's bus and sets NM=on, so that the adapter
// services go through this NetworkManager (and never reach one of the
// machine's). The destructor stops it and clears those settings; the
// sandbox network's own teardown (and its keeper) ends whatever is left in
// NAME-pc, should this process die first.
//
// Needs real root (NetworkManager needs the initial user namespace's
// rights over its mounts).
#pragma once

#include <memory>
#include <string>

class SandboxNet;

class SandboxNm {
public:
    // Who NetworkManager lets change the network.
    enum class Auth {
        Allow,  // every caller (auth-polkit=false)
        RootOnly,  // root only; any other caller is refused (auth-polkit=root-only)
    };

    static std::unique_ptr<SandboxNm> Start(const SandboxNet& net, Auth auth, std::string* error);
    ~SandboxNm();
    SandboxNm(const SandboxNm&) = delete;
    SandboxNm& operator=(const SandboxNm&) = delete;

    // Stops NetworkManager and starts it again (same files, same profiles).
    bool Restart(std::string* error);
    // Stops it and starts it again with another authorisation rule.
    bool Restart(Auth auth, std::string* error);

    // The D-Bus address of the sandbox's system bus.
    std::string BusAddress() const;
    std::string Folder() const { return m_stateDir + "/nm"; }
    std::string ResolvConf() const { return Folder() + "/run/resolv.conf"; }
    std::string ConnectionsDir() const { return Folder() + "/connections"; }
    std::string LogFile() const { return Folder() + "/NetworkManager.log"; }
    Auth CurrentAuth() const { return m_auth; }

    // The script (setting SANDBOX_NM_SCRIPT, else sandbox-nm.sh beside the
    // sandbox network's script).
    static std::string ScriptPath();

private:
    SandboxNm() = default;
    bool RunStart(std::string* error);
    void RunStop();

    std::string m_name;
    std::string m_stateDir;
    Auth m_auth = Auth::Allow;
    bool m_running = false;
};
