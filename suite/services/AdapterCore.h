// Pure parts of the adapter service: address texts, masks, hardware-address
// texts, the resolver file, the lease record and the plan of an address
// change. Nothing here talks to the kernel, so all of it is unit-tested.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "suite/SuiteTypes.h"

namespace suite::adapters {

// IPv4 addresses are kept in host byte order (a.b.c.d == a<<24 | b<<16 | c<<8 | d).
using Ip4 = uint32_t;

// Strict dotted quad: four decimal numbers 0-255 joined by dots, no blanks,
// no signs, no leading zeros (so "010" can never be read as octal).
std::optional<Ip4> ParseDottedQuad(const std::string& text);
std::string FormatDottedQuad(Ip4 address);

// A mask in dotted-quad form -> its prefix length, when its ones are
// contiguous; nullopt otherwise.
std::optional<int> MaskToPrefix(Ip4 mask);
// Prefix length 0-32 -> mask.
Ip4 PrefixToMask(int prefix);

// "0A-1B-2C-3D-4E-5F": two upper-case hex digits per byte joined by "-".
std::string FormatMac(const uint8_t* bytes, size_t length);

// True for texts the page uses for "no address": empty and "0.0.0.0".
bool IsBlankAddress(const std::string& text);

// One IPv4 address of a link with its prefix.
struct IfAddress {
    Ip4 address = 0;
    int prefix = 0;
    bool operator==(const IfAddress&) const = default;
};

// One default route of a link: its gateway and metric.
struct DefaultRoute {
    Ip4 gateway = 0;
    uint32_t metric = 0;
    bool operator==(const DefaultRoute&) const = default;
};

// What a record asks for, after validation.
struct DesiredConfig {
    bool autoIp = false;
    bool autoDns = false;
    std::vector<IfAddress> addresses;  // fixed addresses, record order
    std::vector<Ip4> gateways;  // record order, duplicates dropped
    std::vector<Ip4> dns;  // record order, duplicates dropped
};

// Checks every text of the record and turns it into a DesiredConfig.
// Blank entries ("" or "0.0.0.0") are skipped. Returns false with a reason in
// *error for: text that is not a dotted quad, a mask that is not contiguous or
// missing for an address, an address that cannot be a host's (loopback,
// multicast, broadcast, network or broadcast address of its subnet), a
// duplicate address, a gateway outside every fixed subnet or equal to one of
// the addresses, more gateways than kMaxGateways.
constexpr size_t kMaxGateways = 16;
bool ValidateRecord(const _ADAPTER_INFO& info, DesiredConfig& out, std::string* error);

// Metric of the i-th fixed gateway: the first gateway is preferred.
uint32_t GatewayMetric(size_t index);

// The change that turns the current addresses into the wanted ones. The
// longest leading run of current addresses that equals the start of the
// wanted list is kept (so that the kernel's order ends as the wanted order);
// every other current address is removed, last first (secondary addresses
// come after their primary in the kernel's list, and removing a primary
// first would take its secondaries with it); the rest of the wanted list is
// added in order.
struct AddressPlan {
    std::vector<IfAddress> remove;  // in removal order
    std::vector<IfAddress> add;  // in adding order
};
AddressPlan PlanAddresses(const std::vector<IfAddress>& current, const std::vector<IfAddress>& wanted);

// Default routes: keep those equal (gateway and metric) to a wanted one,
// remove the others, add the missing ones in order.
struct RoutePlan {
    std::vector<DefaultRoute> remove;
    std::vector<DefaultRoute> add;
};
RoutePlan PlanRoutes(const std::vector<DefaultRoute>& current, const std::vector<DefaultRoute>& wanted);

// The resolver file: the lines of the existing file that are not
// "nameserver" lines (search, options, comments; our own header dropped) are
// kept in their order, then one "nameserver" line per server, in order, each
// server once.
std::string ComposeResolvConf(const std::string& existing, const std::vector<Ip4>& servers);
// The servers named by the "nameserver" lines of a resolver file (IPv4 only).
std::vector<Ip4> ParseResolvConfServers(const std::string& text);

// A lease as our dhcpcd hook records it (lines KEY=VALUE).
struct Lease {
    std::string reason;
    bool bound = false;  // reason is one that holds an address
    Ip4 address = 0;
    int prefix = 0;
    std::vector<Ip4> routers;
    std::vector<Ip4> dns;
};
// Parses the hook's record; values that are not well-formed addresses are
// dropped. bound is true only for BOUND/RENEW/REBIND/REBOOT with an address.
Lease ParseLease(const std::string& text);

// The adapter's DNS state as the service keeps it in its state directory:
// first line "auto" or "fixed", then one server per line.
struct DnsState {
    bool autoDns = false;
    std::vector<Ip4> servers;
};
std::string FormatDnsState(const DnsState& state);
std::optional<DnsState> ParseDnsState(const std::string& text);

}  // namespace suite::adapters
