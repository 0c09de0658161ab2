// What the adapter service's kernel way keeps of an adapter's DNS, read
// only (for the host's status line): the servers in force, as the service
// lists them, and the lease of its dhcpcd.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace suite::adapters {

struct KernelDns {
    bool dhcp = false;  // a dhcpcd of the service runs for the adapter
    uint32_t leaseAddress = 0;  // its lease's address, host byte order (0: none)
    bool autoDns = false;
    std::vector<uint32_t> servers;  // in force, host byte order
};
// ifname: UTF-8, in the calling thread's network namespace.
KernelDns KernelDnsInForce(const std::string& ifname);
// The folders whose files hold that (the DNS state, dhcpcd's lease
// records), for a watcher; they need not exist yet.
std::vector<std::string> KernelDnsFolders();

}  // namespace suite::adapters
