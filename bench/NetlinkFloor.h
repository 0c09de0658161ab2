// Raw rtnetlink for the apply benchmark: the links it builds in network
// namespaces of its own, and the floor of an apply - the fewest requests
// that make the change (the adapter found by its name, one reading of its
// addresses, the removals, the new addresses and default routes in one
// message), checked by their acknowledgements only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// One rtnetlink socket of the namespace of the thread that opens it.
class Rtnl {
public:
    Rtnl() : m_fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Rtnl() {
        if (m_fd >= 0) close(m_fd);
    }
    Rtnl(const Rtnl&) = delete;
    Rtnl& operator=(const Rtnl&) = delete;
    bool ok() const { return m_fd >= 0; }
    // The index of the link of that name (0: none), as ip finds a "dev".
    int IndexOf(const std::string& name) const {
        ifreq ifr{};
        if (name.size() >= sizeof ifr.ifr_name) return 0;
        std::memcpy(ifr.ifr_name, name.c_str(), name.size());
        return ioctl(m_fd, SIOCGIFINDEX, &ifr) == 0 ? ifr.ifr_ifindex : 0;
    }

    // A request being put together; messages are appended to one buffer.
    class Msg {
    public:
        Msg(uint16_t type, uint16_t flags, const void* header, size_t length) {
            nlmsghdr h{};
            h.nlmsg_type = type;
            h.nlmsg_flags = uint16_t(NLM_F_REQUEST | NLM_F_ACK | flags);
            Put(&h, sizeof h);
            Put(header, length);
        }
        Msg& Attr(uint16_t type, const void* data, size_t length) {
            rtattr a{};
            a.rta_type = type;
            a.rta_len = uint16_t(RTA_LENGTH(length));
            Put(&a, sizeof a);
            Put(data, length);
            return *this;
        }
        Msg& U32(uint16_t type, uint32_t v) { return Attr(type, &v, sizeof v); }
        Msg& Str(uint16_t type, const std::string& s) { return Attr(type, s.c_str(), s.size() + 1); }
        // A nested attribute: Begin, the inner ones, End.
        size_t Begin(uint16_t type) {
            size_t at = m_buf.size();
            Attr(type, nullptr, 0);
            return at;
        }
        void End(size_t at) {
            auto* a = reinterpret_cast<rtattr*>(m_buf.data() + at);
            a->rta_len = uint16_t(m_buf.size() - at);
        }
        // Bytes of a header placed inside (the peer of a veth pair).
        Msg& Raw(const void* data, size_t length) {
            Put(data, length);
            return *this;
        }
        std::string Finish(uint32_t seq) {
            auto* h = reinterpret_cast<nlmsghdr*>(m_buf.data());
            h->nlmsg_len = uint32_t(m_buf.size());
            h->nlmsg_seq = seq;
            return m_buf;
        }

    private:
        void Put(const void* data, size_t length) {
            if (length) m_buf.append(static_cast<const char*>(data), length);
            m_buf.resize(NLMSG_ALIGN(m_buf.size()), '\0');
        }
        std::string m_buf;
    };

    // Sends the messages in one go and reads every acknowledgement; 0, or
    // the first error (-errno).
    int Send(std::vector<Msg>& msgs) {
        std::string wire;
        uint32_t first = m_seq + 1;
        for (Msg& m : msgs) wire += m.Finish(++m_seq);
        if (sendto(m_fd, wire.data(), wire.size(), 0, Kernel(), sizeof(sockaddr_nl)) < 0) return -errno;
        size_t pending = msgs.size();
        int result = 0;
        while (pending > 0) {
            ssize_t n = recv(m_fd, m_in, sizeof m_in, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -errno;
            int left = int(n);
            for (auto* h = reinterpret_cast<nlmsghdr*>(m_in); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_type != NLMSG_ERROR || h->nlmsg_seq < first || h->nlmsg_seq > m_seq) continue;
                int e = static_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
                if (e && !result) result = e;
                --pending;
            }
        }
        return result;
    }
    int Send(Msg m) {
        std::vector<Msg> one{std::move(m)};
        return Send(one);
    }

    // The IPv4 addresses of a link (kernel filtered): (address, prefix).
    bool Addresses(int ifindex, std::vector<std::pair<uint32_t, int>>& out) {
        out.clear();
        int on = 1;
        setsockopt(m_fd, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on, sizeof on);
        struct {
            nlmsghdr h;
            ifaddrmsg ifa;
        } req{};
        req.h.nlmsg_len = sizeof req;
        req.h.nlmsg_type = RTM_GETADDR;
        req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        req.h.nlmsg_seq = ++m_seq;
        req.ifa.ifa_family = AF_INET;
        req.ifa.ifa_index = uint32_t(ifindex);
        if (sendto(m_fd, &req, sizeof req, 0, Kernel(), sizeof(sockaddr_nl)) < 0) return false;
        for (;;) {
            ssize_t n = recv(m_fd, m_in, sizeof m_in, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            int left = int(n);
            for (auto* h = reinterpret_cast<nlmsghdr*>(m_in); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_seq != m_seq) continue;
                if (h->nlmsg_type == NLMSG_DONE) return true;
                if (h->nlmsg_type == NLMSG_ERROR) return false;
                auto* ifa = static_cast<ifaddrmsg*>(NLMSG_DATA(h));
                if (int(ifa->ifa_index) != ifindex) continue;
                int len = int(IFA_PAYLOAD(h));
                for (rtattr* a = IFA_RTA(ifa); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
                    if (a->rta_type != IFA_LOCAL) continue;
                    uint32_t v;
                    std::memcpy(&v, RTA_DATA(a), 4);
                    out.emplace_back(v, ifa->ifa_prefixlen);
                }
            }
        }
    }

    // ---- the links of the benchmark's namespaces

    static Msg NewLink(const std::string& name, const char* kind) {
        ifinfomsg ifi{};
        Msg m(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL, &ifi, sizeof ifi);
        m.Str(IFLA_IFNAME, name);
        size_t info = m.Begin(IFLA_LINKINFO);
        m.Str(IFLA_INFO_KIND, kind);
        m.End(info);
        return m;
    }
    // A veth pair: name here, peer in the namespace of nsFd.
    static Msg NewVeth(const std::string& name, const std::string& peer, int nsFd) {
        ifinfomsg ifi{};
        Msg m(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL, &ifi, sizeof ifi);
        m.Str(IFLA_IFNAME, name);
        size_t info = m.Begin(IFLA_LINKINFO);
        m.Str(IFLA_INFO_KIND, "veth");
        size_t data = m.Begin(IFLA_INFO_DATA);
        size_t p = m.Begin(VETH_INFO_PEER);
        m.Raw(&ifi, sizeof ifi);
        m.Str(IFLA_IFNAME, peer);
        m.U32(IFLA_NET_NS_FD, uint32_t(nsFd));
        m.End(p);
        m.End(data);
        m.End(info);
        return m;
    }
    static Msg SetLink(int ifindex, unsigned flags, unsigned change) {
        ifinfomsg ifi{};
        ifi.ifi_index = ifindex;
        ifi.ifi_flags = flags;
        ifi.ifi_change = change;
        return Msg(RTM_NEWLINK, 0, &ifi, sizeof ifi);
    }
    static Msg Address(bool add, int ifindex, const char* dotted, int prefix) {
        ifaddrmsg ifa{};
        ifa.ifa_family = AF_INET;
        ifa.ifa_prefixlen = uint8_t(prefix);
        ifa.ifa_index = uint32_t(ifindex);
        Msg m(add ? RTM_NEWADDR : RTM_DELADDR, add ? NLM_F_CREATE | NLM_F_EXCL : 0, &ifa, sizeof ifa);
        in_addr a{};
        inet_pton(AF_INET, dotted, &a);
        m.Attr(IFA_LOCAL, &a, 4).Attr(IFA_ADDRESS, &a, 4);
        if (add && prefix < 31) {
            in_addr brd{};
            brd.s_addr = a.s_addr | htonl(prefix ? (1u << (32 - prefix)) - 1 : 0xffffffffu);
            m.Attr(IFA_BROADCAST, &brd, 4);
        }
        return m;
    }
    static Msg DeleteAddress(int ifindex, uint32_t address, int prefix) {
        ifaddrmsg ifa{};
        ifa.ifa_family = AF_INET;
        ifa.ifa_prefixlen = uint8_t(prefix);
        ifa.ifa_index = uint32_t(ifindex);
        Msg m(RTM_DELADDR, 0, &ifa, sizeof ifa);
        m.Attr(IFA_LOCAL, &address, 4);
        return m;
    }
    static Msg DefaultRoute(int ifindex, const char* gateway, uint32_t metric) {
        rtmsg rtm{};
        rtm.rtm_family = AF_INET;
        rtm.rtm_table = RT_TABLE_MAIN;
        rtm.rtm_protocol = RTPROT_STATIC;
        rtm.rtm_scope = RT_SCOPE_UNIVERSE;
        rtm.rtm_type = RTN_UNICAST;
        Msg m(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_APPEND, &rtm, sizeof rtm);
        in_addr gw{};
        inet_pton(AF_INET, gateway, &gw);
        m.Attr(RTA_GATEWAY, &gw, 4).U32(RTA_OIF, uint32_t(ifindex)).U32(RTA_PRIORITY, metric);
        return m;
    }

private:
    static const sockaddr* Kernel() {
        static sockaddr_nl kernel{AF_NETLINK, 0, 0, 0};
        return reinterpret_cast<const sockaddr*>(&kernel);
    }
    int m_fd;
    uint32_t m_seq = 0;
    alignas(nlmsghdr) char m_in[65536];
};

// The resolver file written durably, as the service writes it: a temporary
// file flushed, renamed over the file, and its folder flushed.
inline bool DurableWrite(const std::string& path, const std::string& text) {
    std::string tmp = path + ".bench-tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    close(fd);
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    std::string dir = path.substr(0, path.rfind('/'));
    int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dfd >= 0 && fsync(dfd) == 0;
    if (dfd >= 0) close(dfd);
    return ok;
}

// The resolver file with these DNS servers in force, the same change as the
// service makes to it: the file as it is now with its nameserver lines
// replaced by the new ones (its other lines, such as search or options,
// kept), written durably.
inline bool WriteResolver(const std::string& path, const std::vector<std::string>& servers) {
    std::string now, text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) now.append(buf, size_t(n));
        close(fd);
    }
    for (size_t at = 0; at < now.size();) {
        size_t end = now.find('\n', at);
        if (end == std::string::npos) end = now.size();
        size_t word = now.find_first_not_of(" \t", at);
        bool server = word < end && now.compare(word, 10, "nameserver") == 0 && word + 10 < end &&
                      (now[word + 10] == ' ' || now[word + 10] == '\t');
        if (!server) text.append(now, at, end - at).append("\n");
        at = end + 1;
    }
    for (const std::string& s : servers) text += "nameserver " + s + "\n";
    return DurableWrite(path, text);
}

// The floor of one apply: the adapter found by its name, its addresses
// read, the old ones removed (their default routes go with the last of
// them), the new addresses and routes added - all in one message, answered
// by acknowledgements - and the resolver file changed.
struct FloorChange {
    const char* a1;
    int p1;
    const char* a2;
    int p2;
    const char* g1;
    const char* g2;
    std::vector<std::string> dns;
};
inline bool FloorApply(const std::string& adapter, const FloorChange& c, const std::string& resolvPath) {
    Rtnl rtnl;
    std::vector<std::pair<uint32_t, int>> current;
    const int ifindex = rtnl.ok() ? rtnl.IndexOf(adapter) : 0;
    if (!ifindex || !rtnl.Addresses(ifindex, current)) return false;
    std::vector<Rtnl::Msg> batch;
    for (const auto& [address, prefix] : current) batch.push_back(Rtnl::DeleteAddress(ifindex, address, prefix));
    batch.push_back(Rtnl::Address(true, ifindex, c.a1, c.p1));
    batch.push_back(Rtnl::Address(true, ifindex, c.a2, c.p2));
    batch.push_back(Rtnl::DefaultRoute(ifindex, c.g1, 0));
    batch.push_back(Rtnl::DefaultRoute(ifindex, c.g2, 1));
    return rtnl.Send(batch) == 0 && WriteResolver(resolvPath, c.dns);
}

}  // namespace bench
