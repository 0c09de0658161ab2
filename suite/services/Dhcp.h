// dhcpcd, started, watched and stopped per adapter by the adapter service.
//
// Each dhcpcd runs in the network namespace of the calling thread and in a
// private mount namespace of its own, in which /run/dhcpcd (pid file,
// control socket, our hook, the lease record) is <state>/dhcpcd-run and
// /var/lib/dhcpcd (lease database, DUID) is <state>/dhcpcd-db. It can thus
// never meet a dhcpcd of the machine, and no system hook ever runs: its only
// script is our hook, which writes <state>/dhcpcd-run/<ifname>.lease.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>

#include "suite/services/AdapterCore.h"

namespace suite::adapters {

class DhcpManager {
public:
    // True when a dhcpcd started by this service manages ifname in the
    // calling thread's network namespace (also one started by an earlier
    // run of the service with the same state directory).
    bool IsRunning(const std::string& stateDir, const std::string& ifname);

    // Starts dhcpcd for ifname (IPv4 only). Returns at once.
    bool Start(const std::string& stateDir, const std::string& ifname, std::string* error);

    // Waits, bounded by timeoutMs, until dhcpcd has a lease and the kernel
    // holds its address on the link. False on timeout or when dhcpcd ends.
    bool WaitLease(const std::string& stateDir, const std::string& ifname, int ifindex, unsigned timeoutMs,
                   Lease& lease, std::string* error);

    // SIGTERM (dhcpcd then takes back its address and routes), SIGKILL
    // after a bound; waits for the process to end. No-op when none runs.
    void Stop(const std::string& stateDir, const std::string& ifname);

    // The last lease recorded by the hook (bound == false when none).
    Lease ReadLease(const std::string& stateDir, const std::string& ifname);

    // Text of the hook script the service installs.
    static const char* HookScript();

private:
    struct Record {
        pid_t pid = 0;
        unsigned long long start = 0;
        unsigned long long netns = 0;
    };
    bool ReadRecord(const std::string& stateDir, const std::string& ifname, Record& rec);
    bool Alive(const Record& rec);
    void ReapExited();

    std::mutex m_mutex;
    std::set<pid_t> m_children;  // dhcpcd processes this process forked
};

// Inode of the calling thread's network namespace (0 when unknown).
unsigned long long CurrentNetns();
// True when the calling thread is in the machine's own network namespace.
bool InInitialNetns();

}  // namespace suite::adapters
