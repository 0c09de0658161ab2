// rtnetlink access for the adapter service: a libnl-route-3 socket, the
// link list and the change requests built with libnl; the dumps of
// addresses and routes, the link lookups and the answers to batches read
// directly from the socket (libnl's objects cost an allocation per
// attribute).
//
// A Netlink object opens its socket in the network namespace of the thread
// that creates it (a thread of the host may have joined a sandbox namespace
// with setns), so one is made per service call and never cached; a call
// makes all its requests on that one socket.
//
// The lists of one link are asked for with a dump the kernel filters by the
// link (strict checking of the request), so that reading one adapter does
// not cost more with every other adapter of the machine. Changes can be sent
// as a batch: one message to the kernel, which does them in order and
// answers each on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "suite/services/AdapterCore.h"

struct nl_sock;

namespace suite::adapters {

struct LinkRec {
    int index = 0;
    std::string name;  // as the kernel has it (UTF-8 / bytes)
    unsigned flags = 0;  // IFF_*
    unsigned arptype = 0;  // ARPHRD_*
    std::vector<uint8_t> mac;
    std::string alias;  // IFLA_IFALIAS, may be empty
    std::string kind;  // IFLA_INFO_KIND ("veth", "bridge", ...), may be empty
};

// One IPv4 address with everything needed to put it back as it was.
struct AddrRec {
    IfAddress a;
    Ip4 broadcast = 0;  // 0: none
    std::string label;
    unsigned flags = 0;  // IFA_F_*
    uint32_t validLft = 0xffffffffu;
    uint32_t preferredLft = 0xffffffffu;
    uint8_t scope = 0;
};

// One default route (0.0.0.0/0 in the main table, single next hop).
struct RouteRec {
    DefaultRoute r;
    uint8_t protocol = 0;  // RTPROT_*
    uint8_t scope = 0;
    uint8_t type = 1;  // RTN_UNICAST
    uint32_t table = 254;  // RT_TABLE_MAIN
    Ip4 prefsrc = 0;
    unsigned nhflags = 0;  // RTNH_F_*
};

// Changes of a link's addresses and default routes, to be sent together
// (Netlink::Run).
class ChangeBatch {
public:
    void AddAddress(int ifindex, const AddrRec& addr) { m_items.push_back({Kind::kAddAddress, ifindex, addr, {}}); }
    void DeleteAddress(int ifindex, const AddrRec& addr) {
        m_items.push_back({Kind::kDeleteAddress, ifindex, addr, {}});
    }
    void AddRoute(int ifindex, const RouteRec& route) { m_items.push_back({Kind::kAddRoute, ifindex, {}, route}); }
    void DeleteRoute(int ifindex, const RouteRec& route) {
        m_items.push_back({Kind::kDeleteRoute, ifindex, {}, route});
    }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }

private:
    friend class Netlink;
    enum class Kind { kAddAddress, kDeleteAddress, kAddRoute, kDeleteRoute };
    struct Item {
        Kind kind;
        int ifindex;
        AddrRec addr;
        RouteRec route;
    };
    std::vector<Item> m_items;
};

class Netlink {
public:
    Netlink();
    ~Netlink();
    Netlink(const Netlink&) = delete;
    Netlink& operator=(const Netlink&) = delete;

    // Connects; false with a message when rtnetlink cannot be reached.
    bool Open(std::string* error);

    // Every link, in ifindex order.
    bool Links(std::vector<LinkRec>& out, std::string* error);
    bool LinkByName(const std::string& name, LinkRec& out, std::string* error);
    // Just the index and the flags (IFF_*, the low 16 bits) of the link of
    // that name, asked without a link message; false when there is none.
    bool LinkStateByName(const std::string& name, int& index, unsigned& flags);
    // The link of that name as an apply needs it, asked with device
    // requests instead of a whole link message: its name, index, flags (the
    // low 16 bits: IFF_UP, IFF_LOOPBACK, IFF_NOARP...) and hardware type;
    // mac, alias and kind are left empty. Fails as LinkByName does.
    bool LinkBasicsByName(const std::string& name, LinkRec& out, std::string* error);
    // IPv4 addresses of every link (kernel order), or of one link.
    bool Addresses(std::vector<std::pair<int, AddrRec>>& out, std::string* error);
    bool Addresses(int ifindex, std::vector<AddrRec>& out, std::string* error);
    // Default routes of every link in the main table, or of one link; each
    // list in metric order (kernel order among equal metrics).
    bool DefaultRoutes(std::vector<std::pair<int, RouteRec>>& out, std::string* error);
    bool DefaultRoutes(int ifindex, std::vector<RouteRec>& out, std::string* error);
    // Removes the default routes that DefaultRoutes(ifindex) lists (main
    // table, their one next hop on the link, any gateway, metric or
    // protocol) and appends each one that went to taken, in metric order.
    // Each removal names the link and not the route, and the kernel echoes
    // what it removed: nothing walks the routing table, whatever its size.
    // False with a message when the kernel refused one; taken then says
    // what went before it.
    bool TakeDefaultRoutes(int ifindex, std::vector<RouteRec>& taken, std::string* error);

    bool AddAddress(int ifindex, const AddrRec& addr, std::string* error);
    bool DeleteAddress(int ifindex, const AddrRec& addr, std::string* error);
    bool AddRoute(int ifindex, const RouteRec& route, std::string* error);
    bool DeleteRoute(int ifindex, const RouteRec& route, std::string* error);
    bool SetLinkUp(int ifindex, bool up, std::string* error);

    // Sends every change of batch in one message; results[i] is "" when
    // change i was made (a removal also when it was done already), else
    // why not, in the words of the single calls above. With routesOf, the
    // default routes of that link as they are after the changes are read
    // into *routesAfter in the same exchange; when that reading fails,
    // *routesError says why (it is left alone otherwise). False only when
    // the batch could not be sent at all (every result then says so).
    bool Run(const ChangeBatch& batch, std::vector<std::string>& results, int routesOf = 0,
             std::vector<RouteRec>* routesAfter = nullptr, std::string* routesError = nullptr);

    // Waits, bounded by timeoutMs, until the link is administratively up and
    // has its carrier (or, for down, until it is down). Uses link
    // notifications; no polling loop.
    bool WaitLinkState(int ifindex, bool up, unsigned timeoutMs, std::string* error);

private:
    class Lenient;
    // Where answers are read, made on first use (one per call of the
    // service, not one per request).
    char* Buffer();
    static constexpr size_t kBufferSize = 65536;
    nl_sock* m_sock = nullptr;
    std::unique_ptr<char[]> m_buffer;
    bool m_strict = false;  // strict checking of requests is on
};

// A fixed address as the service adds it: broadcast address of its subnet
// for prefixes up to 30, no label, permanent.
AddrRec FixedAddress(const IfAddress& a);
// A fixed default route as the service adds it (protocol static, main table).
RouteRec FixedRoute(const DefaultRoute& r);

}  // namespace suite::adapters
