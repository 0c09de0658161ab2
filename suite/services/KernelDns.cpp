#include "suite/services/KernelDns.h"

#include <optional>

#include "base/Files.h"
#include "suite/services/AdapterCore.h"
#include "suite/services/AdapterService.h"
#include "suite/services/Dhcp.h"

namespace suite::adapters {

// The same reading as the service's adapter list: the fixed servers of the
// adapter's DNS state (<state>/<ifname>.dns), or with automatic DNS (also
// when no state was kept and dhcpcd runs) those of dhcpcd's lease.
KernelDns KernelDnsInForce(const std::string& ifname) {
    DhcpManager dhcpcd;
    const std::string stateDir = AdapterStateDir();
    KernelDns out;
    out.dhcp = dhcpcd.IsRunning(stateDir, ifname);
    std::string text;
    std::optional<DnsState> kept;
    if (base::ReadWholeFile(stateDir + "/" + ifname + ".dns", text)) kept = ParseDnsState(text);
    out.autoDns = kept ? kept->autoDns : out.dhcp;
    Lease lease;
    if (out.dhcp) lease = dhcpcd.ReadLease(stateDir, ifname);
    if (!out.autoDns) out.servers = kept ? kept->servers : std::vector<Ip4>{};
    else if (out.dhcp) out.servers = lease.dns;
    if (lease.bound) out.leaseAddress = lease.address;
    return out;
}

std::vector<std::string> KernelDnsFolders() {
    const std::string stateDir = AdapterStateDir();
    return {stateDir, stateDir + "/dhcpcd-run"};
}

}  // namespace suite::adapters
