// What the frame's status line says about the adapter the page has chosen:
// the state the kernel holds right now (link, the IPv4 addresses on it, also
// those of a lease, the default gateways, the hardware address) and the DNS
// servers in force. The page's form shows the settings an adapter is given
// (a DHCP adapter's fields are empty); this shows what it has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "suite/services/Netlink.h"

namespace host {

struct LiveAddress {
    uint32_t address = 0;  // host byte order
    int prefix = 0;
    bool leased = false;  // from DHCP: a limited lifetime, or the address of the lease
    bool operator==(const LiveAddress&) const = default;
};

struct LiveAdapter {
    std::string id;  // the adapter's name (UTF-8)
    enum class Link { Gone, Off, NoCarrier, Up };
    Link link = Link::Gone;  // Gone: the kernel has no such link
    std::vector<LiveAddress> addresses;  // the kernel's order
    std::vector<uint32_t> gateways;  // default routes' gateways, metric order
    std::vector<uint32_t> dns;
    std::string mac;  // "02-00-76-00-00-11", empty when the link has none
    bool networkManager = false;  // NetworkManager runs the adapter
    bool operator==(const LiveAdapter&) const = default;
};

// The live state from the kernel's records of one link (null: no such
// link), its addresses and default routes, and the DNS servers in force.
// leaseAddress (0: none) is the address of a DHCP lease the adapter holds.
LiveAdapter ComposeLiveAdapter(const std::string& id, const suite::adapters::LinkRec* link,
                               const std::vector<suite::adapters::AddrRec>& addresses,
                               const std::vector<suite::adapters::RouteRec>& routes, std::vector<uint32_t> dns,
                               uint32_t leaseAddress);

// Reads adapter id's kernel state in the calling thread's network namespace
// (the DNS servers are the caller's to fill in). False with a message when
// rtnetlink cannot be asked; a missing link is not a failure (Link::Gone).
bool ReadKernelState(const std::string& id, LiveAdapter& out, uint32_t leaseAddress, std::string* error);

// The link's state as the protocol names it: "up", "nocarrier", "off", "gone".
const char* LinkName(LiveAdapter::Link link);

// {"t":"status","clients":n,"adapter":{...}} (docs/PROTOCOL.md); adapter
// null when the page shows none. clients: the browser tabs connected now.
std::string StatusMessage(const LiveAdapter* adapter, size_t clients);

// The adapter's id in a line of the page's adapter list (GBK): the list
// shows the id, then its alias in brackets after a space; an interface name
// holds no space. As UTF-8; empty for a line that names none.
std::string AdapterIdOfListLine(const std::string& line);

}  // namespace host
