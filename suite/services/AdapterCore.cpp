/*
 * Turns the texts around an adapter into host-order numbers and back, and works out what an apply
 * must change. A record passes through ValidateRecord, whose lists, paired with prefixes and
 * metrics, are the wanted side that PlanAddresses and PlanRoutes compare with what the link holds
 * now. The resolver file, lease record and DNS state are split into lines by one shared helper,
 * and every address in them goes through the same strict parser. Nothing is kept between calls, so
 * results depend on the arguments alone.
 */
#include "suite/services/AdapterCore.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace suite::adapters {

std::optional<Ip4> ParseDottedQuad(const std::string& text) {
    Ip4 value = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        size_t start = pos;
        unsigned number = 0;
        // Stopping after three digits keeps number at 999 or less, so a long run of digits cannot
        // overflow it before the range check.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
            number = number * 10 + unsigned(text[pos] - '0');
            ++pos;
        }
        size_t digits = pos - start;
        if (digits == 0 || number > 255) return std::nullopt;
        // A lone "0" passes because it has only one digit; "00" and "010" do not.
        if (digits > 1 && text[start] == '0') return std::nullopt;
        if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') return std::nullopt;
        value = (value << 8) | number;
    }
    // Refuses anything after the fourth number, such as a trailing blank or a fifth part.
    if (pos != text.size()) return std::nullopt;
    return value;
}

std::string FormatDottedQuad(Ip4 a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned(a >> 24), unsigned((a >> 16) & 0xff),
                  unsigned((a >> 8) & 0xff), unsigned(a & 0xff));
    return buf;
}

std::optional<int> MaskToPrefix(Ip4 mask) {
    Ip4 inverted = ~mask;
    // Contiguous ones from the top: the inverted mask is of the form 0..01..1.
    if ((inverted & (inverted + 1)) != 0) return std::nullopt;
    int prefix = 0;
    while (prefix < 32 && (mask & (0x80000000u >> prefix))) ++prefix;
    return prefix;
}

Ip4 PrefixToMask(int prefix) {
    // Prefix 0 needs its own answer, since shifting a 32-bit value by 32 is undefined. For 24 the
    // last line computes ~(0x100 - 1), that is 0xFFFFFF00.
    if (prefix <= 0) return 0;
    if (prefix >= 32) return 0xffffffffu;
    return ~((1u << (32 - prefix)) - 1);
}

std::string FormatMac(const uint8_t* bytes, size_t length) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        if (i) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0xf];
    }
    return out;
}

bool IsBlankAddress(const std::string& text) {
    return text.empty() || text == "0.0.0.0";
}

namespace {

// Always returns false, so a check can store its reason and leave in one statement; error may be
// null.
bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

bool IsUnicastHost(Ip4 a) {
    uint8_t first = uint8_t(a >> 24);
    if (first == 0 || first == 127) return false;  // "this network", loopback
    if (first >= 224) return false;  // multicast, reserved, broadcast
    return true;
}

template <typename T>
void PushUnique(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

// Addresses are handled before gateways because each gateway is checked against the addresses
// already accepted. Results gather in a local config, so out is untouched when any check fails.
bool ValidateRecord(const _ADAPTER_INFO& info, DesiredConfig& out, std::string* error) {
    DesiredConfig config;
    config.autoIp = info.bAutoIp;
    config.autoDns = info.bAutoDns;

    for (const _ADDRESS_ENTRY& entry : info.vecIpAddress) {
        if (IsBlankAddress(entry.strAddress)) continue;
        auto address = ParseDottedQuad(entry.strAddress);
        if (!address) return Fail(error, "address '" + entry.strAddress + "' is not a dotted quad");
        if (IsBlankAddress(entry.strMask)) return Fail(error, "address " + entry.strAddress + " has no mask");
        auto mask = ParseDottedQuad(entry.strMask);
        if (!mask) return Fail(error, "mask '" + entry.strMask + "' is not a dotted quad");
        auto prefix = MaskToPrefix(*mask);
        if (!prefix || *prefix == 0) return Fail(error, "mask " + entry.strMask + " is not a valid subnet mask");
        if (config.autoIp) continue;  // texts checked; addresses come from DHCP
        if (!IsUnicastHost(*address)) return Fail(error, "address " + entry.strAddress + " cannot be a host address");
        if (*prefix < 31) {
            Ip4 hostPart = *address & ~*mask;
            if (hostPart == 0 || hostPart == (~*mask))
                return Fail(error,
                            "address " + entry.strAddress + " is the network or broadcast address of its subnet");
        }
        // Compares the address alone, so the same address under two different masks is refused
        // too.
        for (const IfAddress& existing : config.addresses)
            if (existing.address == *address) return Fail(error, "address " + entry.strAddress + " is given twice");
        config.addresses.push_back({*address, *prefix});
    }

    for (const _ADDRESS_ENTRY& entry : info.vecGateway) {
        if (IsBlankAddress(entry.strAddress)) continue;
        auto gateway = ParseDottedQuad(entry.strAddress);
        if (!gateway) return Fail(error, "gateway '" + entry.strAddress + "' is not a dotted quad");
        if (config.autoIp) continue;
        if (!IsUnicastHost(*gateway)) return Fail(error, "gateway " + entry.strAddress + " cannot be a host address");
        // The loop does not stop at the first matching subnet, because later addresses must still
        // be compared with the gateway itself.
        bool onLink = false;
        for (const IfAddress& a : config.addresses) {
            if (a.address == *gateway)
                return Fail(error, "gateway " + entry.strAddress + " is one of the adapter's own addresses");
            Ip4 mask = PrefixToMask(a.prefix);
            if ((a.address & mask) == (*gateway & mask)) onLink = true;
        }
        if (!onLink) return Fail(error, "gateway " + entry.strAddress + " is in none of the adapter's subnets");
        PushUnique(config.gateways, *gateway);
    }
    // Counted after repeats are dropped, so only distinct gateways use up the limit.
    if (config.gateways.size() > kMaxGateways) return Fail(error, "too many gateways");

    for (const _ADDRESS_ENTRY& entry : info.vecDns) {
        if (IsBlankAddress(entry.strAddress)) continue;
        auto server = ParseDottedQuad(entry.strAddress);
        if (!server) return Fail(error, "DNS server '" + entry.strAddress + "' is not a dotted quad");
        if (config.autoDns) continue;
        // Unlike IsUnicastHost, this lets 127.x.x.x through, so a resolver running on the machine
        // itself can be named.
        uint8_t first = uint8_t(*server >> 24);
        if (first == 0 || first >= 224)
            return Fail(error, "DNS server " + entry.strAddress + " is not a unicast address");
        PushUnique(config.dns, *server);
    }

    out = std::move(config);
    return true;
}

// The kernel prefers the lowest metric, so record order becomes order of preference: 0, 1, 2 and
// so on.
uint32_t GatewayMetric(size_t index) {
    return uint32_t(index);
}

// With current A, B, C and wanted A, C, only A is kept: C and B are removed, then C is added
// again. Equal lists give an empty plan.
AddressPlan PlanAddresses(const std::vector<IfAddress>& current, const std::vector<IfAddress>& wanted) {
    AddressPlan plan;
    size_t kept = 0;
    while (kept < current.size() && kept < wanted.size() && current[kept] == wanted[kept]) ++kept;
    // Counting down with i - 1 as the index keeps the unsigned counter from wrapping when kept is
    // 0.
    for (size_t i = current.size(); i > kept; --i) plan.remove.push_back(current[i - 1]);
    for (size_t i = kept; i < wanted.size(); ++i) plan.add.push_back(wanted[i]);
    return plan;
}

// The metric is part of the comparison, so a gateway that moves from metric 0 to 1 is both removed
// and added.
RoutePlan PlanRoutes(const std::vector<DefaultRoute>& current, const std::vector<DefaultRoute>& wanted) {
    RoutePlan plan;
    for (const DefaultRoute& r : current)
        if (std::find(wanted.begin(), wanted.end(), r) == wanted.end()) plan.remove.push_back(r);
    for (const DefaultRoute& r : wanted)
        if (std::find(current.begin(), current.end(), r) == current.end()) PushUnique(plan.add, r);
    return plan;
}

namespace {

// ComposeResolvConf recognises its own header by this exact line; if the wording changes, headers
// already written stay in the file as ordinary comments.
const char kResolvHeader[] = "# Written by the velk TCP/IP adapter service.";

// Dropping the carriage return lets whole-line comparisons work on CRLF text. Empty text gives no
// lines, and a final newline adds no empty one.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The first word of a line and the rest, blanks trimmed.
std::pair<std::string, std::string> Words(const std::string& line) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = line.find_first_of(" \t", b);
    std::string first = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    std::string rest;
    if (e != std::string::npos) {
        size_t r = line.find_first_not_of(" \t", e);
        if (r != std::string::npos) {
            rest = line.substr(r);
            size_t t = rest.find_last_not_of(" \t");
            // rest starts with a non-blank character, so the search always finds a position.
            rest.erase(t + 1);
        }
    }
    return {first, rest};
}

}  // namespace

// Composing again from its own output with the same servers gives identical text, which lets the
// caller compare and skip the write.
std::string ComposeResolvConf(const std::string& existing, const std::vector<Ip4>& servers) {
    std::string out = std::string(kResolvHeader) + "\n";
    for (const std::string& line : SplitLines(existing)) {
        if (line == kResolvHeader) continue;
        if (Words(line).first == "nameserver") continue;
        out += line + "\n";
    }
    std::vector<Ip4> written;
    for (Ip4 s : servers) {
        if (std::find(written.begin(), written.end(), s) != written.end()) continue;
        written.push_back(s);
        out += "nameserver " + FormatDottedQuad(s) + "\n";
    }
    return out;
}

std::vector<Ip4> ParseResolvConfServers(const std::string& text) {
    std::vector<Ip4> servers;
    for (const std::string& line : SplitLines(text)) {
        auto [first, rest] = Words(line);
        if (first != "nameserver") continue;
        if (auto a = ParseDottedQuad(rest)) servers.push_back(*a);
    }
    return servers;
}

namespace {

std::vector<Ip4> ParseAddressList(const std::string& value) {
    std::vector<Ip4> list;
    std::istringstream in(value);
    std::string word;
    while (in >> word)
        if (auto a = ParseDottedQuad(word)) PushUnique(list, *a);
    return list;
}

}  // namespace

// When a key occurs twice, the later line wins, even if its value does not parse.
Lease ParseLease(const std::string& text) {
    Lease lease;
    std::optional<Ip4> address, mask;
    int cidr = -1;
    for (const std::string& line : SplitLines(text)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "reason") lease.reason = value;
        else if (key == "ip_address") address = ParseDottedQuad(value);
        else if (key == "subnet_mask") mask = ParseDottedQuad(value);
        else if (key == "subnet_cidr") {
            // At most two digits reach stoi, so it can neither throw nor overflow.
            if (!value.empty() && value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos)
                cidr = std::stoi(value);
        } else if (key == "routers") lease.routers = ParseAddressList(value);
        else if (key == "domain_name_servers") lease.dns = ParseAddressList(value);
    }
    // A usable subnet_cidr wins over subnet_mask; one that is absent or outside 1 to 32, such as
    // 64, falls back to the mask.
    if (cidr >= 1 && cidr <= 32) lease.prefix = cidr;
    else if (mask) {
        if (auto p = MaskToPrefix(*mask)) lease.prefix = *p;
    }
    static const char* const kBound[] = {"BOUND", "RENEW", "REBIND", "REBOOT"};
    bool boundReason = std::find(std::begin(kBound), std::end(kBound), lease.reason) != std::end(kBound);
    // An address without a usable prefix is not taken, so the record then counts as unbound.
    if (address && *address != 0 && lease.prefix > 0) lease.address = *address;
    lease.bound = boundReason && lease.address != 0;
    // Clears leftovers so that no caller acts on addresses from a lease no longer held; reason
    // stays for the caller to see.
    if (!lease.bound) {
        lease.address = 0;
        lease.prefix = 0;
        lease.routers.clear();
        lease.dns.clear();
    }
    return lease;
}

std::string FormatDnsState(const DnsState& state) {
    std::string out = state.autoDns ? "auto\n" : "fixed\n";
    for (Ip4 s : state.servers) out += FormatDottedQuad(s) + "\n";
    return out;
}

// All or nothing: an unknown first line or one malformed server rejects the whole state, while
// "fixed" with no servers is valid.
std::optional<DnsState> ParseDnsState(const std::string& text) {
    std::vector<std::string> lines = SplitLines(text);
    if (lines.empty()) return std::nullopt;
    DnsState state;
    if (lines[0] == "auto") state.autoDns = true;
    else if (lines[0] != "fixed") return std::nullopt;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        auto a = ParseDottedQuad(lines[i]);
        if (!a) return std::nullopt;
        PushUnique(state.servers, *a);
    }
    return state;
}

}  // namespace suite::adapters
