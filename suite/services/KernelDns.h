// What the adapter service's kernel way keeps of an adapter's DNS, read
// only (for the host's status line): the servers in force, as the service
// lists them, and the lease of its dhcpcd.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "suite/services/AdapterCore.h"

namespace suite::adapters {

class DhcpManager;

// Where the kernel way keeps an adapter's DNS state.
std::string DnsStatePath(const std::string& stateDir, const std::string& ifname);

// The DNS servers the kernel way has in force for an adapter, as its adapter
// list shows them: the fixed servers of its DNS state (<state>/<ifname>.dns),
// or with automatic DNS (also when no state was kept and dhcpcd runs) those
// of dhcpcd's lease. hasStateFile false: the caller knows there is no state
// file. systemd-resolved's word, when it keeps the link's servers, is the
// caller's to add.
DnsState DnsOfState(DhcpManager& dhcpcd, const std::string& stateDir, const std::string& ifname, bool dhcp,
                    bool hasStateFile = true);

struct KernelDns {
    bool dhcp = false;  // a dhcpcd of the service runs for the adapter
    uint32_t leaseAddress = 0;  // its lease's address, host byte order (0: none)
    bool autoDns = false;
    std::vector<uint32_t> servers;  // in force, host byte order
};
// ifname: UTF-8, in the calling thread's network namespace. The servers are
// resolved's for the link when it keeps them, as in the adapter list.
KernelDns KernelDnsInForce(const std::string& ifname);
// The folders whose files hold that (the DNS state, dhcpcd's lease
// records), for a watcher; they need not exist yet.
std::vector<std::string> KernelDnsFolders();

}  // namespace suite::adapters
