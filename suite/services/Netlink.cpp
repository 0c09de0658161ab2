/*
 * Lists and changes links, IPv4 addresses and default routes over one rtnetlink socket, partly
 * with libnl's objects and partly with messages built and parsed by hand. Open must succeed before
 * any other call. The hand-made requests take their numbers from OwnSeq, read into the one buffer
 * that Buffer keeps, and pick out their answers by number. Parsers turn dumped messages into
 * LinkRec, AddrRec and RouteRec, and BuildAddr and BuildRoute turn such records back into
 * requests, so what was listed or taken can be put back later. Nothing here locks, so the socket,
 * its strict mode and the buffer allow one call at a time.
 */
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
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "base/Clock.h"
#include "base/UniqueFd.h"

// <linux/if.h> has it but clashes with <net/if.h>.
#ifndef IFF_LOWER_UP
#define IFF_LOWER_UP 0x10000
#endif

namespace suite::adapters {

namespace {

// Sends bytes to the kernel on netlink socket fd, again when a signal cut
// in; the bytes sent, or -1 with errno.
ssize_t SendToKernel(int fd, const void* bytes, size_t size) {
    // The port id stays 0, which is the kernel's own address on netlink.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = sendto(fd, bytes, size, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

// Takes a libnl error code, not an errno: callers that hold an errno convert it with
// nl_syserr2nlerr first, negated to look like libnl's own returns. The result is false in every
// case, so a caller can report and leave in one statement. A null error just drops the text.
bool NlFail(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + nl_geterror(err);
    return false;
}

struct CacheFree {
    void operator()(nl_cache* c) const { nl_cache_free(c); }
};
using CachePtr = std::unique_ptr<nl_cache, CacheFree>;
// Gives back one reference. The libnl setters used below take a reference of their own, so a local
// NlAddrPtr may end right after the address was handed to an address, route or next hop.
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

// Copies everything out of the libnl object, so the record outlives the cache the link came from.
// Texts the link does not have leave their fields as LinkRec starts them.
LinkRec ToLinkRec(rtnl_link* link) {
    LinkRec rec;
    rec.index = rtnl_link_get_ifindex(link);
    if (const char* n = rtnl_link_get_name(link)) rec.name = n;
    rec.flags = rtnl_link_get_flags(link);
    rec.arptype = rtnl_link_get_arptype(link);
    if (nl_addr* hw = rtnl_link_get_addr(link)) {
        const uint8_t* b = static_cast<const uint8_t*>(nl_addr_get_binary_addr(hw));
        // The length is the link's own, 6 bytes for Ethernet, so a reader of mac must not assume a
        // fixed size.
        rec.mac.assign(b, b + nl_addr_get_len(hw));
    }
    if (const char* al = rtnl_link_get_ifalias(link)) rec.alias = al;
    if (const char* k = rtnl_link_get_type(link)) rec.kind = k;
    return rec;
}

// False when the kernel does not know the option. Open keeps that answer in m_strict, and the
// later switching back and forth depends on it.
bool SetStrict(nl_sock* sock, bool on) {
    int value = on ? 1 : 0;
    return setsockopt(nl_socket_get_fd(sock), SOL_NETLINK, NETLINK_GET_STRICT_CHK, &value, sizeof value) == 0;
}

// Flags of an address that a request may carry; the rest the kernel sets.
constexpr unsigned kSettableAddrFlags = IFA_F_NODAD | IFA_F_NOPREFIXROUTE | IFA_F_MCAUTOJOIN;

}  // namespace

Netlink::Netlink() = default;

Netlink::~Netlink() {
    // The socket is null when Open was never called or when it failed.
    if (m_sock) nl_socket_free(m_sock);
}

// To be called once per object, since m_sock is set without a look at an earlier socket. After a
// failure m_sock is null again, so the destructor has nothing to free.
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
    // Every answer read in one go (the kernel fills at most 32 KiB per read),
    // not peeked at first; and requests checked strictly, so that the
    // kernel filters dumps by what they name. libnl's own dump requests do
    // not pass the check: Links and the addresses of all links switch it
    // off for themselves.
    nl_socket_set_msg_buf_size(m_sock, 65536);
    nl_socket_disable_msg_peek(m_sock);
    // A refusal is no error: m_strict stays false, the kernel then may not filter dumps, and the
    // callers sort out foreign entries themselves.
    m_strict = SetStrict(m_sock, true);
    return true;
}

// libnl's dump requests of every link or address, which strict checking
// refuses: off while one is made.
class Netlink::Lenient {
public:
    explicit Lenient(Netlink& nl) : m_nl(nl) {
        if (m_nl.m_strict) SetStrict(m_nl.m_sock, false);
    }
    // Runs on each way out of the scope, also the early return of a failed listing. Otherwise
    // strict checking would stay off and later filtered dumps could bring back entries of every
    // link.
    ~Lenient() {
        if (m_nl.m_strict) SetStrict(m_nl.m_sock, true);
    }

private:
    Netlink& m_nl;
};

// Lists all links of the socket's namespace, ordered by index. The list is emptied first and stays
// empty on failure.
bool Netlink::Links(std::vector<LinkRec>& out, std::string* error) {
    out.clear();
    nl_cache* raw = nullptr;
    Lenient lenient(*this);
    // Link messages can be long (a card's virtual functions): peeked at.
    nl_socket_enable_msg_peek(m_sock);
    int err = rtnl_link_alloc_cache(m_sock, AF_UNSPEC, &raw);
    // Switched back before the error is looked at, so that a failed listing also leaves the socket
    // as Open set it up.
    nl_socket_disable_msg_peek(m_sock);
    if (err < 0) return NlFail(error, "cannot list links", err);
    CachePtr cache(raw);
    for (nl_object* o = nl_cache_get_first(raw); o; o = nl_cache_get_next(o))
        out.push_back(ToLinkRec(reinterpret_cast<rtnl_link*>(o)));
    // The order then depends on the indexes alone, not on how the kernel or libnl's cache happens
    // to hand the links out.
    std::stable_sort(out.begin(), out.end(), [](const LinkRec& a, const LinkRec& b) { return a.index < b.index; });
    return true;
}

namespace {

// Our own sequence numbers on a libnl socket, apart from the ones libnl
// counts for its requests (every answer to these is read here).
uint32_t OwnSeq() {
    static std::atomic<uint32_t> s_seq{0};
    // Bit 30 is set in every number, so none is ever 0, not even after the counter wraps. Run
    // depends on this: there a 0 means that no answer is awaited. The first numbers are 0x40000000
    // and 0x40000001.
    return s_seq.fetch_add(1) | 0x40000000u;
}

// A link message as LinkRec.
bool ParseLink(const nlmsghdr* h, LinkRec& rec) {
    // The type and the length are checked before anything is read or written, so rec is untouched
    // when the result is false.
    if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
    auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    rec = LinkRec{};
    rec.index = ifi->ifi_index;
    rec.flags = ifi->ifi_flags;
    rec.arptype = ifi->ifi_type;
    // The terminating zero may be missing, so the search for it stops at the end of the
    // attribute's payload.
    auto text = [](const rtattr* a) {
        const char* p = static_cast<const char*>(RTA_DATA(a));
        return std::string(p, strnlen(p, RTA_PAYLOAD(a)));
    };
    int len = int(h->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
    // RTA_OK checks that an attribute fits into what is left, and RTA_NEXT takes its size off len,
    // so a truncated message ends the walk. Attributes of other types are passed over.
    for (const rtattr* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        switch (a->rta_type) {
        case IFLA_IFNAME: rec.name = text(a); break;
        case IFLA_IFALIAS: rec.alias = text(a); break;
        case IFLA_ADDRESS: {
            const uint8_t* b = static_cast<const uint8_t*>(RTA_DATA(a));
            rec.mac.assign(b, b + RTA_PAYLOAD(a));
            break;
        }
        // The kind sits one level deeper, among attributes nested in this one. They are walked
        // with a length of their own, since the outer len must go on counting the outer
        // attributes.
        case IFLA_LINKINFO: {
            int inner = int(RTA_PAYLOAD(a));
            for (const rtattr* i = static_cast<const rtattr*>(RTA_DATA(a)); RTA_OK(i, inner); i = RTA_NEXT(i, inner))
                if (i->rta_type == IFLA_INFO_KIND) rec.kind = text(i);
            break;
        }
        default: break;
        }
    }
    return true;
}

}  // namespace

bool Netlink::LinkByName(const std::string& name, LinkRec& out, std::string* error) {
    // IFNAMSIZ is 16 and includes the terminating zero, so names of 1 to 15 bytes pass. The fixed
    // attrs array below relies on this limit.
    if (name.empty() || name.size() >= IFNAMSIZ) {
        if (error) *error = "no adapter named '" + name + "'";
        return false;
    }
    // One request, one answer: the link without its statistics.
    struct {
        nlmsghdr h;
        ifinfomsg ifi;
        char attrs[RTA_SPACE(IFNAMSIZ) + RTA_SPACE(sizeof(uint32_t))];
    } req{};
    req.h.nlmsg_type = RTM_GETLINK;
    req.h.nlmsg_flags = NLM_F_REQUEST;
    req.h.nlmsg_seq = OwnSeq();
    req.h.nlmsg_pid = nl_socket_get_local_port(m_sock);
    req.ifi.ifi_family = AF_UNSPEC;
    auto* a = reinterpret_cast<rtattr*>(req.attrs);
    a->rta_type = IFLA_IFNAME;
    a->rta_len = uint16_t(RTA_LENGTH(name.size() + 1));
    std::memcpy(RTA_DATA(a), name.c_str(), name.size() + 1);
    // The second attribute starts at the next multiple of 4 after the first. For "eth0" the first
    // is 4 + 5 = 9 bytes long, so this one starts at 12, and with its 8 bytes the whole message is
    // 32 + 12 + 8 = 52 bytes.
    auto* m = reinterpret_cast<rtattr*>(req.attrs + RTA_ALIGN(a->rta_len));
    m->rta_type = IFLA_EXT_MASK;
    m->rta_len = uint16_t(RTA_LENGTH(sizeof(uint32_t)));
    uint32_t mask = RTEXT_FILTER_SKIP_STATS;
    std::memcpy(RTA_DATA(m), &mask, sizeof mask);
    req.h.nlmsg_len = uint32_t(NLMSG_LENGTH(sizeof(ifinfomsg)) + RTA_ALIGN(a->rta_len) + RTA_ALIGN(m->rta_len));

    const int fd = nl_socket_get_fd(m_sock);
    const ssize_t sent = SendToKernel(fd, &req, req.h.nlmsg_len);
    if (sent < 0) return NlFail(error, "no adapter named '" + name + "'", -nl_syserr2nlerr(errno));
    char* buffer = Buffer();
    // Ends only with the answer to this request or with an error; there is no time limit here. A
    // read of 0 bytes counts as a broken connection (EPIPE).
    for (;;) {
        ssize_t n = recv(fd, buffer, kBufferSize, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return NlFail(error, "no adapter named '" + name + "'", -nl_syserr2nlerr(n < 0 ? errno : EPIPE));
        int left = int(n);
        for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            // Passes over what an earlier request may have left unread in the socket, for example
            // one that was broken off after a failed read.
            if (h->nlmsg_seq != req.h.nlmsg_seq) continue;
            if (h->nlmsg_type == NLMSG_ERROR) {
                int code = h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))
                               ? static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error
                               : -EPROTO;
                // No acknowledgement was asked for, so an error message with code 0 is no valid
                // answer. It is turned into a protocol error, as it names no link.
                return NlFail(error, "no adapter named '" + name + "'", -nl_syserr2nlerr(code ? code : -EPROTO));
            }
            if (ParseLink(h, out)) return true;
        }
    }
}

// One buffer for all requests of this object, made at the first use. Its content is good only
// until the next read, so a callback that gets a message from it must copy what it keeps and must
// not start another request here.
char* Netlink::Buffer() {
    // Not cleared: only what is read into it is looked at.
    if (!m_buffer) m_buffer.reset(new char[kBufferSize]);
    return m_buffer.get();
}

// Gets index, flags and hardware type with three device requests instead of a link message.
// Address, alias and kind are not asked for. The record is built aside, so out is unchanged on
// failure.
bool Netlink::LinkBasicsByName(const std::string& name, LinkRec& out, std::string* error) {
    ifreq ifr{};
    if (name.empty() || name.size() >= sizeof ifr.ifr_name) {
        if (error) *error = "no adapter named '" + name + "'";
        return false;
    }
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    const int fd = nl_socket_get_fd(m_sock);
    LinkRec rec;
    rec.name = name;
    // The chain stops at the first failure, which leaves that request's errno for the message
    // below. Each result is copied at once, because index, flags and hardware address share one
    // union in ifreq and the next request overwrites it.
    bool ok = ioctl(fd, SIOCGIFINDEX, &ifr) == 0;
    rec.index = ifr.ifr_ifindex;
    ok = ok && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    // Through unsigned short, as ifr_flags is a signed short: 0x8000 would otherwise widen to
    // 0xffff8000. Only the low 16 flags arrive this way, so IFF_LOWER_UP (0x10000) is never set
    // here.
    rec.flags = unsigned(static_cast<unsigned short>(ifr.ifr_flags));
    ok = ok && ioctl(fd, SIOCGIFHWADDR, &ifr) == 0;
    if (!ok) return NlFail(error, "no adapter named '" + name + "'", -nl_syserr2nlerr(errno));
    rec.arptype = ifr.ifr_hwaddr.sa_family;
    out = std::move(rec);
    return true;
}

// The quick variant for callers that need no error text. When the second request fails, index has
// already been written although the result is false, so both values count only after true.
bool Netlink::LinkStateByName(const std::string& name, int& index, unsigned& flags) {
    ifreq ifr{};
    if (name.empty() || name.size() >= sizeof ifr.ifr_name) return false;
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    // The socket's own namespace answers the device requests.
    const int fd = nl_socket_get_fd(m_sock);
    if (ioctl(fd, SIOCGIFINDEX, &ifr) != 0) return false;
    index = ifr.ifr_ifindex;
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) return false;
    flags = unsigned(static_cast<unsigned short>(ifr.ifr_flags));
    return true;
}

namespace {

struct MsgFree {
    void operator()(nl_msg* m) const { nlmsg_free(m); }
};
using MsgPtr = std::unique_ptr<nl_msg, MsgFree>;

// The messages of rtnetlink dumps, read here (not through libnl's objects,
// which cost an allocation per attribute). They are taken as libnl takes
// them: an address's flags from IFA_FLAGS when there is one, its local
// address 0.0.0.0 when the kernel sends none, its lifetimes from its cache
// information; a route's table from RTA_TABLE when there is one, its next
// hops from RTA_MULTIPATH or else from the attributes of the route itself.

Ip4 AttrIp4(const rtattr* a) {
    if (!a || RTA_PAYLOAD(a) != 4) return 0;
    uint32_t be;
    std::memcpy(&be, RTA_DATA(a), 4);
    return ntohl(be);
}

// For numbers in the machine's own byte order, unlike AttrIp4, which swaps. A missing or short
// attribute gives 0.
uint32_t AttrU32(const rtattr* a) {
    uint32_t v = 0;
    if (a && RTA_PAYLOAD(a) >= 4) std::memcpy(&v, RTA_DATA(a), 4);
    return v;
}

// An IPv4 address message as (ifindex, AddrRec); false for another family.
bool ParseAddr(const nlmsghdr* h, int& ifindex, AddrRec& rec) {
    if (h->nlmsg_type != RTM_NEWADDR || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return false;
    auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
    if (ifa->ifa_family != AF_INET) return false;
    // One slot per attribute type, null when the message lacks it; if a type comes twice the last
    // one counts. The pointers lead into the receive buffer, so everything is copied into rec
    // before returning.
    const rtattr* at[IFA_MAX + 1] = {};
    int len = int(h->nlmsg_len - NLMSG_LENGTH(sizeof(ifaddrmsg)));
    for (const rtattr* a = IFA_RTA(ifa); RTA_OK(a, len); a = RTA_NEXT(a, len))
        if (a->rta_type <= IFA_MAX) at[a->rta_type] = a;
    rec = AddrRec{};
    ifindex = int(ifa->ifa_index);
    // IFA_LOCAL rather than IFA_ADDRESS, because on a point-to-point link the latter is the
    // address of the other end.
    rec.a.address = AttrIp4(at[IFA_LOCAL]);
    rec.a.prefix = ifa->ifa_prefixlen;
    rec.broadcast = AttrIp4(at[IFA_BROADCAST]);
    if (const rtattr* l = at[IFA_LABEL]) {
        const char* p = static_cast<const char*>(RTA_DATA(l));
        rec.label.assign(p, strnlen(p, std::min<size_t>(RTA_PAYLOAD(l), IFNAMSIZ - 1)));
    }
    // The header field has only 8 bits. Flags such as IFA_F_NOPREFIXROUTE (0x200) fit only into
    // the attribute, and without it they would be lost when the address is put back.
    rec.flags = at[IFA_FLAGS] ? AttrU32(at[IFA_FLAGS]) : ifa->ifa_flags;
    rec.validLft = rec.preferredLft = 0;
    if (const rtattr* c = at[IFA_CACHEINFO]; c && RTA_PAYLOAD(c) >= sizeof(ifa_cacheinfo)) {
        ifa_cacheinfo ci;
        std::memcpy(&ci, RTA_DATA(c), sizeof ci);
        rec.validLft = ci.ifa_valid;
        rec.preferredLft = ci.ifa_prefered;
    }
    rec.scope = ifa->ifa_scope;
    return true;
}

// A default route of the main table with one next hop as (ifindex of the
// next hop, RouteRec), from a route as the kernel lists it or as it echoes
// a removal; false for any other route. (libnl's route cache keys routes by
// destination, table and metric only, and so folds default routes of
// different links with equal metrics into one: the dump is read here.)
bool ParseDefaultRoute(const nlmsghdr* h, int& ifindex, RouteRec& rec) {
    if ((h->nlmsg_type != RTM_NEWROUTE && h->nlmsg_type != RTM_DELROUTE) || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return false;
    auto* rtm = static_cast<const rtmsg*>(NLMSG_DATA(h));
    // A prefix length of 0 is what makes it a default route. Asking for a unicast route leaves out
    // default routes that only reject or drop packets.
    if (rtm->rtm_family != AF_INET || rtm->rtm_type != RTN_UNICAST || rtm->rtm_dst_len != 0) return false;
    const rtattr* at[RTA_MAX + 1] = {};
    int len = int(h->nlmsg_len - NLMSG_LENGTH(sizeof(rtmsg)));
    for (const rtattr* a = RTM_RTA(rtm); RTA_OK(a, len); a = RTA_NEXT(a, len))
        if (a->rta_type <= RTA_MAX) at[a->rta_type] = a;
    // The header field has 8 bits and cannot hold table numbers above 255, so the attribute goes
    // first.
    const uint32_t table = at[RTA_TABLE] ? AttrU32(at[RTA_TABLE]) : rtm->rtm_table;
    if (table != RT_TABLE_MAIN || AttrIp4(at[RTA_DST]) != 0) return false;
    rec = RouteRec{};
    if (const rtattr* mp = at[RTA_MULTIPATH]) {
        // Next hops of their own: exactly one wanted.
        auto* nh = static_cast<const rtnexthop*>(RTA_DATA(mp));
        int left = int(RTA_PAYLOAD(mp));
        if (left < int(sizeof(rtnexthop)) || nh->rtnh_len < sizeof(rtnexthop) || nh->rtnh_len > left) return false;
        // A next hop with a gateway takes 8 + 8 = 16 bytes. With one of them, 16 - 16 leaves 0 and
        // the route is taken; with two, 32 - 16 leaves 16, room for another header of 8, and the
        // route is refused.
        if (left - int(RTNH_ALIGN(nh->rtnh_len)) >= int(sizeof(rtnexthop))) return false;  // a second one
        ifindex = nh->rtnh_ifindex;
        rec.nhflags = nh->rtnh_flags;
        int inner = int(nh->rtnh_len - sizeof(rtnexthop));
        for (const rtattr* a = RTNH_DATA(nh); RTA_OK(a, inner); a = RTA_NEXT(a, inner))
            if (a->rta_type == RTA_GATEWAY) rec.r.gateway = AttrIp4(a);
    } else if (at[RTA_OIF] || at[RTA_GATEWAY] || at[RTA_FLOW] || at[RTA_NEWDST] || at[RTA_ENCAP] || at[RTA_VIA]) {
        ifindex = int(AttrU32(at[RTA_OIF]));
        rec.r.gateway = AttrIp4(at[RTA_GATEWAY]);
        // The low byte carries the next hop's flags, among them RTNH_F_ONLINK, which BuildRoute
        // needs later. The higher bits describe the route message itself and would be misread as
        // next-hop flags.
        rec.nhflags = rtm->rtm_flags & 0xff;
    } else {
        return false;  // no next hop
    }
    // The kernel leaves the attribute out for metric 0, which is just what AttrU32 returns for a
    // missing one.
    rec.r.metric = AttrU32(at[RTA_PRIORITY]);
    rec.protocol = rtm->rtm_protocol;
    rec.scope = rtm->rtm_scope;
    rec.type = rtm->rtm_type;
    rec.table = table;
    rec.prefsrc = AttrIp4(at[RTA_PREFSRC]);
    return true;
}

// One dump request (header and u32 attributes) and its answer, read to its
// end; every message of it goes to onMessage. 0 or a libnl error code: the
// kernel's refusal, or an interrupted dump (the tables changed while it
// was made), as libnl reports them.
int Dump(nl_sock* sock, char* buffer, size_t size, int type, const void* header, size_t length,
         const std::vector<std::pair<int, uint32_t>>& attrs, const std::function<void(const nlmsghdr*)>& onMessage) {
    // Room for the header, which is filled in last, when the total length is known. The type's own
    // header follows, padded to 4 bytes, then 8 bytes per attribute: a route request with one
    // attribute has 16 + 12 + 8 = 36 bytes.
    std::string req(NLMSG_HDRLEN, '\0');
    req.append(static_cast<const char*>(header), length);
    req.resize(NLMSG_ALIGN(req.size()), '\0');
    for (const auto& [attr, value] : attrs) {
        rtattr a{};
        a.rta_type = uint16_t(attr);
        a.rta_len = uint16_t(RTA_LENGTH(sizeof value));
        req.append(reinterpret_cast<const char*>(&a), sizeof a);
        req.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // Taken only after the last append, since a growing string may move its bytes and leave an
    // earlier pointer dangling.
    auto* h = reinterpret_cast<nlmsghdr*>(req.data());
    h->nlmsg_len = uint32_t(req.size());
    h->nlmsg_type = uint16_t(type);
    h->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    h->nlmsg_seq = OwnSeq();
    h->nlmsg_pid = nl_socket_get_local_port(sock);
    const uint32_t seq = h->nlmsg_seq;
    const int fd = nl_socket_get_fd(sock);
    const ssize_t sent = SendToKernel(fd, req.data(), req.size());
    if (sent < 0) return -nl_syserr2nlerr(errno);
    // Not cleared first: only what is read is looked at.
    bool interrupted = false;
    for (;;) {
        ssize_t n = recv(fd, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -nl_syserr2nlerr(n < 0 ? errno : EPIPE);
        int left = int(n);
        for (auto* m = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
            if (m->nlmsg_seq != seq) continue;
            // Only noted, and reading goes on to the end of the dump, so that its remaining
            // messages do not sit in the socket in front of the next answer.
            if (m->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
            if (m->nlmsg_type == NLMSG_DONE || m->nlmsg_type == NLMSG_ERROR) {
                int code = 0;
                if (m->nlmsg_len >= NLMSG_LENGTH(sizeof(int)))
                    std::memcpy(&code, NLMSG_DATA(m), sizeof code);  // the error comes first in both
                // Kernel codes are negative errno values; 0 in the closing message means the dump
                // was completed.
                if (code < 0) return -nl_syserr2nlerr(code);
                return interrupted ? -NLE_DUMP_INTR : 0;
            }
            if (m->nlmsg_type == NLMSG_NOOP || m->nlmsg_type == NLMSG_OVERRUN) continue;
            onMessage(m);
        }
    }
}

// Dumps with the kernel filtering by what the request names (strict
// checking is on for the socket). When the kernel refuses the filter (an
// older kernel, a link gone meanwhile), everything is dumped instead, with
// strict checking off for that request; the callers filter again.
int FilteredDump(nl_sock* sock, char* buffer, size_t size, bool strict, int type, const void* header, size_t length,
                 const std::vector<std::pair<int, uint32_t>>& attrs,
                 const std::function<void(const nlmsghdr*)>& onMessage, const std::function<void()>& restart) {
    int err = Dump(sock, buffer, size, type, header, length, attrs, onMessage);
    // Any failure of a strict request leads to the second try, not only a refused filter. Without
    // strict mode the first result stands.
    if (err >= 0 || !strict) return err;
    // Lets the caller throw away what the first try already delivered; entries would otherwise
    // appear twice.
    restart();
    SetStrict(sock, false);
    // The attributes are left out this time, while the header still goes along. Whatever it names
    // may now be ignored, so the answer can hold entries of all links and tables.
    err = Dump(sock, buffer, size, type, header, length, {}, onMessage);
    SetStrict(sock, true);
    return err;
}

}  // namespace

bool Netlink::Addresses(std::vector<std::pair<int, AddrRec>>& out, std::string* error) {
    out.clear();
    ifaddrmsg ifa{};
    ifa.ifa_family = AF_INET;
    // Only the family is set in a complete address header, so this dump needs no switching of
    // strict mode. Messages that are not IPv4 addresses are dropped by ParseAddr.
    int err = Dump(m_sock, Buffer(), kBufferSize, RTM_GETADDR, &ifa, sizeof ifa, {}, [&](const nlmsghdr* h) {
        int index = 0;
        AddrRec rec;
        if (ParseAddr(h, index, rec)) out.emplace_back(index, std::move(rec));
    });
    if (err < 0) {
        // A dump can fail after some entries came in; a partial list must not pass for the whole.
        out.clear();
        return NlFail(error, "cannot list addresses", err);
    }
    return true;
}

// Gathers into a list of its own and hands it over only at the end, so out keeps its old content
// on failure, unlike the variant for all links, which empties it.
bool Netlink::Addresses(int ifindex, std::vector<AddrRec>& out, std::string* error) {
    std::vector<AddrRec> mine;
    ifaddrmsg ifa{};
    ifa.ifa_family = AF_INET;
    ifa.ifa_index = uint32_t(ifindex);
    int err = FilteredDump(
        m_sock, Buffer(), kBufferSize, m_strict, RTM_GETADDR, &ifa, sizeof ifa, {},
        [&](const nlmsghdr* h) {
            int index = 0;
            AddrRec rec;
            // The index is compared even though the request names it, because the fallback of
            // FilteredDump returns the addresses of every link.
            if (ParseAddr(h, index, rec) && index == ifindex) mine.push_back(std::move(rec));
        },
        [&] { mine.clear(); });
    if (err < 0) return NlFail(error, "cannot list addresses", err);
    out = std::move(mine);
    return true;
}

bool Netlink::DefaultRoutes(std::vector<std::pair<int, RouteRec>>& out, std::string* error) {
    out.clear();
    rtmsg rtm{};
    rtm.rtm_family = AF_INET;
    int err = Dump(m_sock, Buffer(), kBufferSize, RTM_GETROUTE, &rtm, sizeof rtm, {}, [&](const nlmsghdr* h) {
        int index = 0;
        RouteRec rec;
        if (ParseDefaultRoute(h, index, rec)) out.emplace_back(index, rec);
    });
    if (err < 0) {
        out.clear();
        return NlFail(error, "cannot list routes", err);
    }
    // The lowest metric comes first, the route the kernel prefers. Routes of equal metric keep the
    // order of the dump.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second.r.metric < b.second.r.metric; });
    return true;
}

// As with the addresses of one link, out changes only on success, and table, type and link are
// checked again on each message because the fallback is unfiltered.
bool Netlink::DefaultRoutes(int ifindex, std::vector<RouteRec>& out, std::string* error) {
    std::vector<RouteRec> mine;
    rtmsg rtm{};
    rtm.rtm_family = AF_INET;
    rtm.rtm_table = RT_TABLE_MAIN;
    rtm.rtm_type = RTN_UNICAST;
    int err = FilteredDump(
        m_sock, Buffer(), kBufferSize, m_strict, RTM_GETROUTE, &rtm, sizeof rtm, {{RTA_OIF, uint32_t(ifindex)}},
        [&](const nlmsghdr* h) {
            int index = 0;
            RouteRec rec;
            if (ParseDefaultRoute(h, index, rec) && index == ifindex) mine.push_back(rec);
        },
        [&] { mine.clear(); });
    if (err < 0) return NlFail(error, "cannot list routes", err);
    std::stable_sort(mine.begin(), mine.end(), [](const RouteRec& a, const RouteRec& b) { return a.r.metric < b.r.metric; });
    out = std::move(mine);
    return true;
}

// Appends to taken and does not clear it. The routes of a round are added before its errors are
// looked at, so after a failure taken still names those known to be gone and the caller can put
// them back with AddRoute.
bool Netlink::TakeDefaultRoutes(int ifindex, std::vector<RouteRec>& taken, std::string* error) {
    // A removal whose next hops are given as exactly one, on the link, with
    // no gateway: the kernel matches a route whose only next hop is on the
    // link (a route of several next hops or of a next-hop object never
    // matches), and removes the one of the lowest metric. Protocol 0 and
    // scope "nowhere" match any. A few go at once; the first "no such
    // route" says that none is left.
    struct Removal {
        nlmsghdr h;
        rtmsg rtm;
        rtattr mp;
        rtnexthop nh;
    };
    // With five routes on the link, the first round removes four and a second follows. That one
    // removes the fifth and gets "no such route" three times, so gone is 1 and the work is
    // finished.
    constexpr int kAtOnce = 4;
    const int fd = nl_socket_get_fd(m_sock);
    const uint32_t port = nl_socket_get_local_port(m_sock);
    for (;;) {
        Removal req[kAtOnce]{};
        uint32_t seqs[kAtOnce];
        for (int i = 0; i < kAtOnce; ++i) {
            Removal& r = req[i];
            r.h.nlmsg_len = sizeof r;
            r.h.nlmsg_type = RTM_DELROUTE;
            // The acknowledgement carries the result code, the echo carries the removed route
            // itself. Both are needed: the request names no metric or gateway, so only the echo
            // tells what went.
            r.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_ECHO;
            r.h.nlmsg_pid = port;
            r.h.nlmsg_seq = seqs[i] = OwnSeq();
            r.rtm.rtm_family = AF_INET;
            r.rtm.rtm_table = RT_TABLE_MAIN;
            r.rtm.rtm_protocol = RTPROT_UNSPEC;
            r.rtm.rtm_scope = RT_SCOPE_NOWHERE;
            r.rtm.rtm_type = RTN_UNICAST;
            r.mp.rta_type = RTA_MULTIPATH;
            r.mp.rta_len = RTA_LENGTH(sizeof r.nh);
            r.nh.rtnh_len = sizeof r.nh;
            r.nh.rtnh_ifindex = ifindex;
        }
        static_assert(sizeof(Removal) == NLMSG_ALIGN(sizeof(Removal)), "removals are packed back to back");
        const ssize_t sent = SendToKernel(fd, req, sizeof req);
        if (sent != ssize_t(sizeof req))
            return NlFail(error, "cannot remove the default routes", -nl_syserr2nlerr(sent < 0 ? errno : EMSGSIZE));
        int answered = 0, gone = 0, refused = 0, told = 0;
        std::vector<RouteRec> round;
        char* buffer = Buffer();
        // Counts acknowledgements, not echoes: each request gets one acknowledgement, while a
        // request that found no route has no echo to wait for.
        while (answered < kAtOnce) {
            ssize_t n = recv(fd, buffer, kBufferSize, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                refused = -nl_syserr2nlerr(n < 0 ? errno : EPIPE);
                break;
            }
            int left = int(n);
            for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                if (std::find(std::begin(seqs), std::end(seqs), h->nlmsg_seq) == std::end(seqs)) continue;
                if (h->nlmsg_type == RTM_DELROUTE) {
                    // Counted before parsing, so that an echo that could not be turned into a
                    // record shows up as a difference between told and the size of round.
                    ++told;
                    int index = 0;
                    RouteRec rec;
                    if (ParseDefaultRoute(h, index, rec) && index == ifindex) round.push_back(rec);
                    continue;
                }
                if (h->nlmsg_type != NLMSG_ERROR || h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) continue;
                ++answered;
                int code = static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
                if (code == 0) ++gone;
                else if (code != -ESRCH && !refused) refused = -nl_syserr2nlerr(code);
            }
        }
        // In the order of the kernel's echoes: the lowest metric first.
        taken.insert(taken.end(), round.begin(), round.end());
        if (refused) return NlFail(error, "cannot remove the default routes", refused);
        // Each route that went is known, or putting the link back would miss it.
        if (told != gone || int(round.size()) != gone) {
            if (error) *error = "cannot remove the default routes: the kernel did not say which went";
            return false;
        }
        // Four removals out of four say nothing about a further route, so another round is made.
        // Fewer mean that one request already found none.
        if (gone < kAtOnce) return true;
    }
}

namespace {

// For a removal the link, the address and the prefix are enough to name the entry. The other
// properties go along only when adding, where they restore the address as it was listed. Null when
// memory runs out.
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
        // The listed flags also hold states the kernel sets by itself, such as "permanent"; the
        // mask keeps them out of the request.
        if (rec.flags & kSettableAddrFlags) rtnl_addr_set_flags(a.get(), rec.flags & kSettableAddrFlags);
        rtnl_addr_set_scope(a.get(), rec.scope);
        // 0xffffffff means forever. When both lifetimes are forever none is sent, which gives a
        // permanent address. Otherwise the preferred one is capped, as the kernel refuses one
        // longer than the valid one: valid 3600 with preferred forever is sent as 3600 and 3600.
        if (rec.validLft != 0xffffffffu || rec.preferredLft != 0xffffffffu) {
            rtnl_addr_set_valid_lifetime(a.get(), rec.validLft);
            rtnl_addr_set_preferred_lifetime(a.get(), std::min(rec.preferredLft, rec.validLft));
        }
    }
    return a;
}

// Builds a default route with one next hop on the link. Table, type, metric and gateway identify
// it both for adding and for removing; protocol, scope and source address are taken from the
// record only when adding.
std::unique_ptr<rtnl_route, RoutePut> BuildRoute(int ifindex, const RouteRec& rec, bool forAdd) {
    std::unique_ptr<rtnl_route, RoutePut> r(rtnl_route_alloc());
    if (!r) return r;
    rtnl_route_set_family(r.get(), AF_INET);
    // Address 0 with prefix length 0, the destination that matches everything.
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
    // Gateway 0 stands for a route straight onto the link, as on point-to-point links, and then no
    // gateway is named.
    if (rec.r.gateway) {
        NlAddrPtr gw = MakeIp4(rec.r.gateway);
        rtnl_route_nh_set_gateway(nh, gw.get());
    }
    // Without this flag the kernel refuses a gateway that no route on the link reaches directly.
    // Other next-hop flags describe a state, such as a lost carrier, and are not sent back.
    if (forAdd && (rec.nhflags & RTNH_F_ONLINK)) rtnl_route_nh_set_flags(nh, RTNH_F_ONLINK);
    rtnl_route_add_nexthop(r.get(), nh);  // the route owns nh from here
    return r;
}

}  // namespace

bool Netlink::AddAddress(int ifindex, const AddrRec& rec, std::string* error) {
    auto a = BuildAddr(ifindex, rec, true);
    if (!a) return NlFail(error, "cannot add address", -NLE_NOMEM);
    // NLM_F_EXCL makes an address that is already there an error, so that success means it was
    // added by this call.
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
    // NLM_F_APPEND lets a default route stand beside another of the same metric, as two adapters
    // may each have one. An exclusive request would be refused in that case.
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

// The first object only names the link and the second only the change, so flags other than IFF_UP
// stay as they are. Success means the kernel took the request; whether the link has a carrier is
// for WaitLinkState to find out.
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

// Sends all changes in one go and sorts the answers by their numbers. A change that fails does not
// stop the others: its text goes into results at its own position, and an empty text means
// success. The return value is false only when the message could not be sent, so callers must look
// at results too.
bool Netlink::Run(const ChangeBatch& batch, std::vector<std::string>& results, int routesOf,
                  std::vector<RouteRec>* routesAfter, std::string* routesError) {
    using Kind = ChangeBatch::Kind;
    const std::vector<ChangeBatch::Item>& items = batch.m_items;
    results.assign(items.size(), "");
    // Without a place to put the routes the dump is left out altogether, and routesOf 0 stands for
    // that from here on.
    if (!routesAfter) routesOf = 0;
    if (routesAfter) routesAfter->clear();
    // The words of a failed change, as the single calls put them.
    auto failure = [&](size_t i, int err) {
        const ChangeBatch::Item& it = items[i];
        std::string what;
        switch (it.kind) {
        case Kind::kAddAddress:
            what = "cannot add address " + FormatDottedQuad(it.addr.a.address) + "/" + std::to_string(it.addr.a.prefix);
            break;
        case Kind::kDeleteAddress: what = "cannot remove address " + FormatDottedQuad(it.addr.a.address); break;
        case Kind::kAddRoute: what = "cannot add default route via " + FormatDottedQuad(it.route.r.gateway); break;
        case Kind::kDeleteRoute: what = "cannot remove default route via " + FormatDottedQuad(it.route.r.gateway); break;
        }
        results[i] = what + ": " + nl_geterror(err);
    };
    auto nomem = [&](size_t i) {
        // Indexed by the item's kind, so the order of these texts must follow the order of the
        // enum.
        static const char* const kWhat[] = {"cannot add address", "cannot remove address", "cannot add route",
                                            "cannot remove route"};
        results[i] = std::string(kWhat[int(items[i].kind)]) + ": " + nl_geterror(-NLE_NOMEM);
    };

    const uint32_t port = nl_socket_get_local_port(m_sock);
    std::string wire;
    // A number other than 0 means that the change at this position still awaits its answer. It
    // stays 0 when the request could not be built and returns to 0 once answered, so after a
    // broken read exactly the unanswered ones are marked as failed.
    std::vector<uint32_t> seqs(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        const ChangeBatch::Item& it = items[i];
        nl_msg* raw = nullptr;
        int err = 0;
        if (it.kind == Kind::kAddAddress || it.kind == Kind::kDeleteAddress) {
            auto a = BuildAddr(it.ifindex, it.addr, it.kind == Kind::kAddAddress);
            if (!a) {
                nomem(i);
                continue;
            }
            err = it.kind == Kind::kAddAddress ? rtnl_addr_build_add_request(a.get(), NLM_F_EXCL, &raw)
                                               : rtnl_addr_build_delete_request(a.get(), 0, &raw);
        } else {
            auto r = BuildRoute(it.ifindex, it.route, it.kind == Kind::kAddRoute);
            if (!r) {
                nomem(i);
                continue;
            }
            err = it.kind == Kind::kAddRoute ? rtnl_route_build_add_request(r.get(), NLM_F_APPEND, &raw)
                                             : rtnl_route_build_del_request(r.get(), 0, &raw);
        }
        MsgPtr msg(raw);
        if (err < 0) {
            failure(i, err);
            continue;
        }
        nlmsghdr* h = nlmsg_hdr(msg.get());
        // These messages bypass libnl's sending, which would fill in port and number itself.
        // Without NLM_F_ACK a successful change would stay silent and the loop below would wait
        // for it forever.
        h->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
        h->nlmsg_pid = port;
        h->nlmsg_seq = seqs[i] = OwnSeq();
        // Padded to 4 bytes, because the kernel looks for the next request at the aligned end of
        // this one.
        wire.append(reinterpret_cast<const char*>(h), NLMSG_ALIGN(h->nlmsg_len));
    }
    // The routes afterwards: a dump at the end of the same message (the
    // kernel does it after the changes before it).
    uint32_t dumpSeq = 0;
    bool dumpDone = !routesOf;
    std::vector<std::pair<int, RouteRec>> routes;
    int dumpErr = 0;
    if (routesOf) {
        struct {
            nlmsghdr h;
            rtmsg rtm;
            nlattr oifAttr;
            uint32_t oif;
        } req{};
        req.h.nlmsg_len = sizeof req;
        req.h.nlmsg_type = RTM_GETROUTE;
        req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        req.h.nlmsg_pid = port;
        req.h.nlmsg_seq = dumpSeq = OwnSeq();
        req.rtm.rtm_family = AF_INET;
        req.rtm.rtm_table = RT_TABLE_MAIN;
        req.rtm.rtm_type = RTN_UNICAST;
        // Attribute header and value, 4 + 4 = 8 bytes; the whole request has 16 + 12 + 8 = 36.
        req.oifAttr.nla_len = sizeof req.oifAttr + sizeof req.oif;
        req.oifAttr.nla_type = RTA_OIF;
        req.oif = uint32_t(routesOf);
        wire.append(reinterpret_cast<const char*>(&req), sizeof req);
    }

    size_t pending = 0;
    for (uint32_t q : seqs) pending += q != 0;
    // Reached with an empty batch, or when no request could be built; those failures are already
    // in results.
    if (pending == 0 && dumpDone) return true;
    const int fd = nl_socket_get_fd(m_sock);
    const ssize_t sent = SendToKernel(fd, wire.data(), wire.size());
    int sendErrno = errno;
    if (sent != ssize_t(wire.size())) {
        // A short send has no errno of its own and is reported as a message too long. Positions
        // whose build failed keep their earlier text, since their number is 0.
        int err = -nl_syserr2nlerr(sent < 0 ? sendErrno : EMSGSIZE);
        for (size_t i = 0; i < items.size(); ++i)
            if (seqs[i]) failure(i, err);
        if (routesError) *routesError = std::string("cannot list routes: ") + nl_geterror(err);
        return false;
    }

    // Not cleared first: only what is read is looked at.
    char* buffer = Buffer();
    // Waits for both, as the dump may also be refused early; an error message then ends it just
    // like its regular end.
    while (pending > 0 || !dumpDone) {
        ssize_t n = recv(fd, buffer, kBufferSize, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = -nl_syserr2nlerr(n < 0 ? errno : EPIPE);
            for (size_t i = 0; i < items.size(); ++i)
                if (seqs[i]) failure(i, err);
            if (!dumpDone) dumpErr = err;
            break;
        }
        int left = int(n);
        for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (dumpSeq && h->nlmsg_seq == dumpSeq && !dumpDone) {
                if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                    int code = 0;
                    if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(int)))
                        std::memcpy(&code, NLMSG_DATA(h), sizeof code);  // the error comes first in both
                    if (code < 0) dumpErr = -nl_syserr2nlerr(code);
                    dumpDone = true;
                } else {
                    int index = 0;
                    RouteRec rec;
                    if (ParseDefaultRoute(h, index, rec)) routes.emplace_back(index, rec);
                }
                continue;
            }
            if (h->nlmsg_type != NLMSG_ERROR || h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) continue;
            auto i = size_t(std::find(seqs.begin(), seqs.end(), h->nlmsg_seq) - seqs.begin());
            // An answer with number 0 has to be passed over, since it would match the first
            // position already answered and bring pending down once too often.
            if (i >= seqs.size() || h->nlmsg_seq == 0) continue;
            seqs[i] = 0;
            --pending;
            int code = static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
            // The text at this position was set empty at the start and stays so.
            if (code == 0) continue;
            int err = -nl_syserr2nlerr(code);
            // Gone already: the wanted state (an address removed with its
            // primary one, a route with its address).
            if (items[i].kind == Kind::kDeleteAddress && (err == -NLE_NOADDR || err == -NLE_OBJ_NOTFOUND)) continue;
            if (items[i].kind == Kind::kDeleteRoute && err == -NLE_OBJ_NOTFOUND) continue;
            failure(i, err);
        }
    }

    if (routesOf) {
        if (dumpErr == 0) {
            std::stable_sort(routes.begin(), routes.end(),
                             [](const auto& a, const auto& b) { return a.second.r.metric < b.second.r.metric; });
            for (auto& [index, rec] : routes)
                if (index == routesOf) routesAfter->push_back(rec);
        } else {
            // Asked again on its own (the kernel may have refused the filter).
            DefaultRoutes(routesOf, *routesAfter, routesError);
        }
    }
    return true;
}

// Up means switched on and with a carrier (IFF_UP and IFF_LOWER_UP), down only that IFF_UP is
// gone. The second socket merely wakes the wait; the state itself is asked for on m_sock in each
// turn. With timeoutMs 0 the state is looked at once.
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
    // On the monotonic clock, so a change of the system time neither shortens nor stretches the
    // wait.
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
        // After a signal the loop goes round and works out the remaining time anew; any other
        // failure ends the wait as not reached.
        if (n < 0 && errno != EINTR) break;
        char buf[8192];
        // Empties the socket without blocking. The messages need no reading, as the next turn asks
        // for the state, but left there they would make poll return at once over and over.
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

// Marks the route as set by an administrator and valid for destinations anywhere. Table, type and
// the other fields keep what RouteRec starts them with, and AddRoute sends them on from there.
RouteRec FixedRoute(const DefaultRoute& r) {
    RouteRec rec;
    rec.r = r;
    rec.protocol = RTPROT_STATIC;
    rec.scope = RT_SCOPE_UNIVERSE;
    return rec;
}

}  // namespace suite::adapters
