/*
 * Works out an adapter's DNS servers by layering sources. The kept state file decides between
 * fixed and automatic DNS, dhcpcd's lease supplies the automatic servers, and a list from resolved
 * replaces either. KernelDnsInForce runs these steps in that order, then adds the lease address
 * when dhcpcd runs.
 */
#include "suite/services/KernelDns.h"

#include <net/if.h>

#include <memory>
#include <optional>

#include "base/Files.h"
#include "suite/services/AdapterService.h"
#include "suite/services/Dhcp.h"
#include "suite/services/Resolved.h"

namespace suite::adapters {

std::string DnsStatePath(const std::string& stateDir, const std::string& ifname) {
    return stateDir + "/" + ifname + ".dns";
}

DnsState DnsOfState(DhcpManager& dhcpcd, const std::string& stateDir, const std::string& ifname, bool dhcp,
                    bool hasStateFile) {
    DnsState dns;
    std::string text;
    std::optional<DnsState> kept;
    if (hasStateFile && base::ReadWholeFile(DnsStatePath(stateDir, ifname), text)) kept = ParseDnsState(text);
    // Without a readable state file kept stays empty and autoDns follows dhcp; with dhcp false
    // too, the server list is then empty.
    dns.autoDns = kept ? kept->autoDns : dhcp;
    if (!dns.autoDns) dns.servers = kept ? kept->servers : std::vector<Ip4>{};
    else if (dhcp) dns.servers = dhcpcd.ReadLease(stateDir, ifname).dns;
    return dns;
}

KernelDns KernelDnsInForce(const std::string& ifname) {
    DhcpManager dhcpcd;
    const std::string stateDir = AdapterStateDir();
    KernelDns out;
    out.dhcp = dhcpcd.IsRunning(stateDir, ifname);
    DnsState dns = DnsOfState(dhcpcd, stateDir, ifname, out.dhcp);
    out.autoDns = dns.autoDns;
    out.servers = std::move(dns.servers);
    // Done after DnsOfState because resolved's answer wins, even an empty list; without one the
    // servers already found stay.
    if (std::unique_ptr<resolved::Resolved> resolved = resolved::Resolved::Open())
        if (unsigned index = if_nametoindex(ifname.c_str()))
            if (auto held = resolved->LinkDns(int(index), nullptr)) out.servers = std::move(*held);
    if (out.dhcp) {
        Lease lease = dhcpcd.ReadLease(stateDir, ifname);
        if (lease.bound) out.leaseAddress = lease.address;
    }
    return out;
}

std::vector<std::string> KernelDnsFolders() {
    const std::string stateDir = AdapterStateDir();
    return {stateDir, stateDir + "/dhcpcd-run"};
}

}  // namespace suite::adapters
