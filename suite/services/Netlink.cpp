#include "suite/services/Netlink.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/errno.h>
#include <netlink/handlers.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/nexthop.h>
#include <netlink/route/route.h>
#include <netlink/socket.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/Clock.h"
#include "base/UniqueFd.h"

// <linux/if.h> has it but clashes with <net/if.h>.
#ifndef IFF_LOWER_UP
#define IFF_LOWER_UP 0x10000
#endif

namespace suite::adapters {

namespace {

bool NlFail(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + nl_geterror(err);
    return false;
}

struct CacheFree {
    void operator()(nl_cache* c) const { nl_cache_free(c); }
};
using CachePtr = std::unique_ptr<nl_cache, CacheFree>;
struct AddrPut {
    void operator()(nl_addr* a) const { nl_addr_put(a); }
};
using NlAddrPtr = std::unique_ptr<nl_addr, AddrPut>;
struct RtAddrPut {
    void operator()(rtnl_addr* a) const { rtnl_addr_put(a); }
};
struct RoutePut {
    void operator()(rtnl_route* r) const { rtnl_route_put(r); }
};
struct LinkPut {
    void operator()(rtnl_link* l) const { rtnl_link_put(l); }
};

NlAddrPtr MakeIp4(Ip4 a, int prefix = 32) {
    uint32_t be = htonl(a);
    NlAddrPtr addr(nl_addr_build(AF_INET, &be, sizeof be));
    if (addr) nl_addr_set_prefixlen(addr.get(), prefix);
    return addr;
}

Ip4 ReadIp4(nl_addr* a) {
    if (!a || nl_addr_get_family(a) != AF_INET || nl_addr_get_len(a) != 4) return 0;
    uint32_t be;
    std::memcpy(&be, nl_addr_get_binary_addr(a), 4);
    return ntohl(be);
}

LinkRec ToLinkRec(rtnl_link* link) {
    LinkRec rec;
    rec.index = rtnl_link_get_ifindex(link);
    if (const char* n = rtnl_link_get_name(link)) rec.name = n;
    rec.flags = rtnl_link_get_flags(link);
    rec.arptype = rtnl_link_get_arptype(link);
    if (nl_addr* hw = rtnl_link_get_addr(link)) {
        const uint8_t* b = static_cast<const uint8_t*>(nl_addr_get_binary_addr(hw));
        rec.mac.assign(b, b + nl_addr_get_len(hw));
    }
    if (const char* al = rtnl_link_get_ifalias(link)) rec.alias = al;
    if (const char* k = rtnl_link_get_type(link)) rec.kind = k;
    return rec;
}

// Flags of an address that a request may carry; the rest the kernel sets.
constexpr unsigned kSettableAddrFlags = IFA_F_NODAD | IFA_F_NOPREFIXROUTE | IFA_F_MCAUTOJOIN;

}  // namespace

Netlink::Netlink() = default;

Netlink::~Netlink() {
    if (m_sock) nl_socket_free(m_sock);
}

bool Netlink::Open(std::string* error) {
    m_sock = nl_socket_alloc();
    if (!m_sock) {
        if (error) *error = "out of memory for a netlink socket";
        return false;
    }
    int err = nl_connect(m_sock, NETLINK_ROUTE);
    if (err < 0) {
        nl_socket_free(m_sock);
        m_sock = nullptr;
        return NlFail(error, "cannot open rtnetlink", err);
    }
    return true;
}

bool Netlink::Links(std::vector<LinkRec>& out, std::string* error) {
    out.clear();
    nl_cache* raw = nullptr;
    int err = rtnl_link_alloc_cache(m_sock, AF_UNSPEC, &raw);
    if (err < 0) return NlFail(error, "cannot list links", err);
    CachePtr cache(raw);
    for (nl_object* o = nl_cache_get_first(raw); o; o = nl_cache_get_next(o))
        out.push_back(ToLinkRec(reinterpret_cast<rtnl_link*>(o)));
    std::stable_sort(out.begin(), out.end(), [](const LinkRec& a, const LinkRec& b) { return a.index < b.index; });
    return true;
}

bool Netlink::LinkByName(const std::string& name, LinkRec& out, std::string* error) {
    if (name.empty() || name.size() >= IFNAMSIZ) {
        if (error) *error = "no adapter named '" + name + "'";
        return false;
    }
    rtnl_link* raw = nullptr;
    int err = rtnl_link_get_kernel(m_sock, 0, name.c_str(), &raw);
    if (err < 0) return NlFail(error, "no adapter named '" + name + "'", err);
    std::unique_ptr<rtnl_link, LinkPut> link(raw);
    out = ToLinkRec(raw);
    return true;
}

bool Netlink::Addresses(std::vector<std::pair<int, AddrRec>>& out, std::string* error) {
    out.clear();
    nl_cache* raw = nullptr;
    int err = rtnl_addr_alloc_cache(m_sock, &raw);
    if (err < 0) return NlFail(error, "cannot list addresses", err);
    CachePtr cache(raw);
    for (nl_object* o = nl_cache_get_first(raw); o; o = nl_cache_get_next(o)) {
        rtnl_addr* a = reinterpret_cast<rtnl_addr*>(o);
        if (rtnl_addr_get_family(a) != AF_INET) continue;
        AddrRec rec;
        rec.a.address = ReadIp4(rtnl_addr_get_local(a));
        rec.a.prefix = rtnl_addr_get_prefixlen(a);
        rec.broadcast = ReadIp4(rtnl_addr_get_broadcast(a));
        if (const char* l = rtnl_addr_get_label(a)) rec.label = l;
        rec.flags = rtnl_addr_get_flags(a);
        rec.validLft = rtnl_addr_get_valid_lifetime(a);
        rec.preferredLft = rtnl_addr_get_preferred_lifetime(a);
        rec.scope = uint8_t(rtnl_addr_get_scope(a));
        out.emplace_back(rtnl_addr_get_ifindex(a), rec);
    }
    return true;
}

bool Netlink::Addresses(int ifindex, std::vector<AddrRec>& out, std::string* error) {
    std::vector<std::pair<int, AddrRec>> all;
    if (!Addresses(all, error)) return false;
    out.clear();
    for (auto& [index, rec] : all)
        if (index == ifindex) out.push_back(rec);
    return true;
}

namespace {

// Route objects as the kernel dumps them. (libnl's route cache keys routes
// by destination, table and metric only, and so folds default routes of
// different links with equal metrics into one: the dump is read directly.)
void TakeRoute(nl_object* obj, void* arg) {
    auto* out = static_cast<std::vector<std::pair<int, RouteRec>>*>(arg);
    rtnl_route* r = reinterpret_cast<rtnl_route*>(obj);
    if (rtnl_route_get_family(r) != AF_INET || rtnl_route_get_table(r) != RT_TABLE_MAIN) return;
    if (rtnl_route_get_type(r) != RTN_UNICAST) return;
    nl_addr* dst = rtnl_route_get_dst(r);
    if (dst && (nl_addr_get_prefixlen(dst) != 0 || ReadIp4(dst) != 0)) return;
    if (rtnl_route_get_nnexthops(r) != 1) return;
    rtnl_nexthop* nh = rtnl_route_nexthop_n(r, 0);
    RouteRec rec;
    rec.r.gateway = ReadIp4(rtnl_route_nh_get_gateway(nh));
    rec.r.metric = rtnl_route_get_priority(r);
    rec.protocol = rtnl_route_get_protocol(r);
    rec.scope = rtnl_route_get_scope(r);
    rec.type = rtnl_route_get_type(r);
    rec.table = rtnl_route_get_table(r);
    rec.prefsrc = ReadIp4(rtnl_route_get_pref_src(r));
    rec.nhflags = rtnl_route_nh_get_flags(nh);
    out->emplace_back(rtnl_route_nh_get_ifindex(nh), rec);
}

int OnRouteMessage(nl_msg* msg, void* arg) {
    nl_msg_parse(msg, TakeRoute, arg);
    return NL_OK;
}

}  // namespace

bool Netlink::DefaultRoutes(std::vector<std::pair<int, RouteRec>>& out, std::string* error) {
    out.clear();
    rtmsg rtm{};
    rtm.rtm_family = AF_INET;
    int err = nl_send_simple(m_sock, RTM_GETROUTE, NLM_F_DUMP, &rtm, sizeof rtm);
    if (err < 0) return NlFail(error, "cannot list routes", err);
    nl_cb* cb = nl_cb_alloc(NL_CB_DEFAULT);
    if (!cb) return NlFail(error, "cannot list routes", -NLE_NOMEM);
    nl_cb_set(cb, NL_CB_VALID, NL_CB_CUSTOM, OnRouteMessage, &out);
    err = nl_recvmsgs(m_sock, cb);
    nl_cb_put(cb);
    if (err < 0) return NlFail(error, "cannot list routes", err);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second.r.metric < b.second.r.metric; });
    return true;
}

bool Netlink::DefaultRoutes(int ifindex, std::vector<RouteRec>& out, std::string* error) {
    std::vector<std::pair<int, RouteRec>> all;
    if (!DefaultRoutes(all, error)) return false;
    out.clear();
    for (auto& [index, rec] : all)
        if (index == ifindex) out.push_back(rec);
    return true;
}

namespace {

std::unique_ptr<rtnl_addr, RtAddrPut> BuildAddr(int ifindex, const AddrRec& rec, bool forAdd) {
    std::unique_ptr<rtnl_addr, RtAddrPut> a(rtnl_addr_alloc());
    if (!a) return a;
    rtnl_addr_set_ifindex(a.get(), ifindex);
    rtnl_addr_set_family(a.get(), AF_INET);
    NlAddrPtr local = MakeIp4(rec.a.address, rec.a.prefix);
    rtnl_addr_set_local(a.get(), local.get());
    rtnl_addr_set_prefixlen(a.get(), rec.a.prefix);
    if (forAdd) {
        if (rec.broadcast) {
            NlAddrPtr brd = MakeIp4(rec.broadcast);
            rtnl_addr_set_broadcast(a.get(), brd.get());
        }
        if (!rec.label.empty()) rtnl_addr_set_label(a.get(), rec.label.c_str());
        if (rec.flags & kSettableAddrFlags) rtnl_addr_set_flags(a.get(), rec.flags & kSettableAddrFlags);
        rtnl_addr_set_scope(a.get(), rec.scope);
        if (rec.validLft != 0xffffffffu || rec.preferredLft != 0xffffffffu) {
            rtnl_addr_set_valid_lifetime(a.get(), rec.validLft);
            rtnl_addr_set_preferred_lifetime(a.get(), std::min(rec.preferredLft, rec.validLft));
        }
    }
    return a;
}

std::unique_ptr<rtnl_route, RoutePut> BuildRoute(int ifindex, const RouteRec& rec, bool forAdd) {
    std::unique_ptr<rtnl_route, RoutePut> r(rtnl_route_alloc());
    if (!r) return r;
    rtnl_route_set_family(r.get(), AF_INET);
    NlAddrPtr dst = MakeIp4(0, 0);
    rtnl_route_set_dst(r.get(), dst.get());
    rtnl_route_set_table(r.get(), rec.table);
    rtnl_route_set_type(r.get(), rec.type);
    rtnl_route_set_priority(r.get(), rec.r.metric);
    if (forAdd) {
        rtnl_route_set_protocol(r.get(), rec.protocol);
        rtnl_route_set_scope(r.get(), rec.scope);
        if (rec.prefsrc) {
            NlAddrPtr src = MakeIp4(rec.prefsrc);
            rtnl_route_set_pref_src(r.get(), src.get());
        }
    } else {
        rtnl_route_set_scope(r.get(), RT_SCOPE_NOWHERE);  // any scope
    }
    rtnl_nexthop* nh = rtnl_route_nh_alloc();
    rtnl_route_nh_set_ifindex(nh, ifindex);
    if (rec.r.gateway) {
        NlAddrPtr gw = MakeIp4(rec.r.gateway);
        rtnl_route_nh_set_gateway(nh, gw.get());
    }
    if (forAdd && (rec.nhflags & RTNH_F_ONLINK)) rtnl_route_nh_set_flags(nh, RTNH_F_ONLINK);
    rtnl_route_add_nexthop(r.get(), nh);  // the route owns nh from here
    return r;
}

}  // namespace

bool Netlink::AddAddress(int ifindex, const AddrRec& rec, std::string* error) {
    auto a = BuildAddr(ifindex, rec, true);
    if (!a) return NlFail(error, "cannot add address", -NLE_NOMEM);
    int err = rtnl_addr_add(m_sock, a.get(), NLM_F_EXCL);
    if (err < 0)
        return NlFail(
            error, "cannot add address " + FormatDottedQuad(rec.a.address) + "/" + std::to_string(rec.a.prefix), err);
    return true;
}

bool Netlink::DeleteAddress(int ifindex, const AddrRec& rec, std::string* error) {
    auto a = BuildAddr(ifindex, rec, false);
    if (!a) return NlFail(error, "cannot remove address", -NLE_NOMEM);
    int err = rtnl_addr_delete(m_sock, a.get(), 0);
    // Gone already (removed with its primary address): the wanted state.
    if (err == -NLE_NOADDR || err == -NLE_OBJ_NOTFOUND) return true;
    if (err < 0) return NlFail(error, "cannot remove address " + FormatDottedQuad(rec.a.address), err);
    return true;
}

bool Netlink::AddRoute(int ifindex, const RouteRec& rec, std::string* error) {
    auto r = BuildRoute(ifindex, rec, true);
    if (!r) return NlFail(error, "cannot add route", -NLE_NOMEM);
    int err = rtnl_route_add(m_sock, r.get(), NLM_F_APPEND);
    if (err < 0) return NlFail(error, "cannot add default route via " + FormatDottedQuad(rec.r.gateway), err);
    return true;
}

bool Netlink::DeleteRoute(int ifindex, const RouteRec& rec, std::string* error) {
    auto r = BuildRoute(ifindex, rec, false);
    if (!r) return NlFail(error, "cannot remove route", -NLE_NOMEM);
    int err = rtnl_route_delete(m_sock, r.get(), 0);
    if (err == -NLE_OBJ_NOTFOUND) return true;  // gone with its address
    if (err < 0) return NlFail(error, "cannot remove default route via " + FormatDottedQuad(rec.r.gateway), err);
    return true;
}

bool Netlink::SetLinkUp(int ifindex, bool up, std::string* error) {
    std::unique_ptr<rtnl_link, LinkPut> orig(rtnl_link_alloc()), change(rtnl_link_alloc());
    if (!orig || !change) return NlFail(error, "cannot change link", -NLE_NOMEM);
    rtnl_link_set_ifindex(orig.get(), ifindex);
    if (up) rtnl_link_set_flags(change.get(), IFF_UP);
    else rtnl_link_unset_flags(change.get(), IFF_UP);
    int err = rtnl_link_change(m_sock, orig.get(), change.get(), 0);
    if (err < 0) return NlFail(error, up ? "cannot switch the adapter on" : "cannot switch the adapter off", err);
    return true;
}

bool Netlink::WaitLinkState(int ifindex, bool up, unsigned timeoutMs, std::string* error) {
    // Subscribe first, then look: a change between the two is not lost.
    base::UniqueFd watch(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    const int fd = watch.Get();
    if (!watch) {
        if (error) *error = std::string("cannot watch links: ") + std::strerror(errno);
        return false;
    }
    sockaddr_nl sa{};
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = RTMGRP_LINK;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        if (error) *error = std::string("cannot watch links: ") + std::strerror(errno);
        return false;
    }
    long deadline = base::MonotonicMs() + long(timeoutMs);
    bool reached = false;
    for (;;) {
        rtnl_link* raw = nullptr;
        int err = rtnl_link_get_kernel(m_sock, ifindex, nullptr, &raw);
        if (err < 0) {
            return NlFail(error, "the adapter disappeared", err);
        }
        unsigned flags = rtnl_link_get_flags(raw);
        rtnl_link_put(raw);
        reached = up ? ((flags & IFF_UP) && (flags & IFF_LOWER_UP)) : !(flags & IFF_UP);
        if (reached) break;
        long left = deadline - base::MonotonicMs();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, int(left));
        if (n < 0 && errno != EINTR) break;
        char buf[8192];
        while (recv(fd, buf, sizeof buf, 0) > 0) {}
    }
    watch.Reset();
    if (!reached && error) *error = up ? "the adapter did not come up in time" : "the adapter did not go down in time";
    return reached;
}

AddrRec FixedAddress(const IfAddress& a) {
    AddrRec rec;
    rec.a = a;
    if (a.prefix <= 30) rec.broadcast = a.address | ~PrefixToMask(a.prefix);
    return rec;
}

RouteRec FixedRoute(const DefaultRoute& r) {
    RouteRec rec;
    rec.r = r;
    rec.protocol = RTPROT_STATIC;
    rec.scope = RT_SCOPE_UNIVERSE;
    return rec;
}

}  // namespace suite::adapters
