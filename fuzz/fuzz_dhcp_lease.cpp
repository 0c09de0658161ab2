// The lease record that our dhcpcd hook writes, the resolver file and the
// adapter's DNS state file, parsed from arbitrary text. A lease is bound
// only with an address and a prefix; what the service writes, it reads back
// the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "suite/services/AdapterCore.h"

using namespace suite::adapters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    Lease lease = ParseLease(text);
    if (lease.bound) {
        FUZZ_CHECK(lease.address != 0);
        FUZZ_CHECK(lease.prefix >= 1 && lease.prefix <= 32);
        FUZZ_CHECK(lease.reason == "BOUND" || lease.reason == "RENEW" || lease.reason == "REBIND" ||
                   lease.reason == "REBOOT");
    } else {
        FUZZ_CHECK(lease.address == 0 && lease.prefix == 0 && lease.routers.empty() && lease.dns.empty());
    }
    for (const auto* list : {&lease.routers, &lease.dns})
        for (size_t i = 0; i < list->size(); ++i) FUZZ_CHECK(std::count(list->begin(), list->end(), (*list)[i]) == 1);

    // The resolver file: composing over any existing file and reading it back
    // gives the servers, in order, each once.
    std::vector<Ip4> servers = ParseResolvConfServers(text);
    servers.insert(servers.end(), lease.dns.begin(), lease.dns.end());
    std::vector<Ip4> unique;
    for (Ip4 s : servers)
        if (std::find(unique.begin(), unique.end(), s) == unique.end()) unique.push_back(s);
    const std::string composed = ComposeResolvConf(text, servers);
    FUZZ_CHECK(ParseResolvConfServers(composed) == unique);

    // The DNS state file.
    if (auto state = ParseDnsState(text)) {
        auto again = ParseDnsState(FormatDnsState(*state));
        FUZZ_CHECK(again && again->autoDns == state->autoDns && again->servers == state->servers);
    }

    // Dotted quads: what parses formats back to the same text.
    if (auto a = ParseDottedQuad(text)) FUZZ_CHECK(FormatDottedQuad(*a) == text);
    return 0;
}
