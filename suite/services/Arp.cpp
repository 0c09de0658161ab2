// ARP on the wire: the backend behind the window layer's SendARP that asks
// which hardware address answers for an IPv4 address, and the adapter
// service's duplicate-address probe.
//
// The backend finds the link of the calling thread's network namespace
// that holds the source address, and sends ARP probes for the destination
// from an AF_PACKET socket bound to that link. The probes carry the sender
// address 0.0.0.0 (the duplicate-address probe of RFC 5227): the address in
// question has often just been given to our own adapter, and a request with
// it as sender would overwrite the neighbours' caches - the very machine
// that owns it would have its traffic taken away. Hosts answer such a probe
// for their own address all the same.
//
// An answer is an ARP reply, or a request or announcement, that comes in on
// the probed link, whose sender address is the destination and whose sender
// hardware address is none of our own: a Linux host answers for all its
// addresses on every link it has on a LAN, so our own second adapter is no
// conflict either. The socket sees the frames our own links send as well
// (every link of the namespace, ARP of the destinations only): a hardware
// address that one of our links sent such a frame from is ours - the frame
// is handed to the socket as it is sent, before it can come back in on the
// probed link. Our own outgoing frames are never taken.
//
// The adapter service probes an address the same way before it puts it into
// force (ProbeAddresses, by link index, as the address is not on any link
// yet). What it learned is remembered per network namespace and handed once
// to the next SendARP for that address, so the page's own probe right after
// the apply costs no second wait - and still learns of the other machine
// when the service has left the duplicate address out.
#include "suite/services/Arp.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "suite/Settings.h"

namespace suite {

namespace {

using Mac = std::array<uint8_t, 6>;

long ArpWaitMs() {
    std::string text = Setting("ARP_WAIT_MS", "");
    long value = 200;
    if (!text.empty() && text.size() < 8 && text.find_first_not_of("0123456789") == std::string::npos)
        value = std::strtol(text.c_str(), nullptr, 10);
    return std::clamp(value, 10L, 10000L);
}

long NowUs() {
    return long(base::MonotonicUs());
}

struct ProbeLink {
    int index = 0;
    Mac mac{};
    std::vector<Mac> ownMacs;  // seen sending during the probe: our own links
};

// rtnetlink questions of a probe, asked in the calling thread's network
// namespace: one link by its index (without its statistics), the IPv4
// addresses. Each costs one exchange on one socket.
class Rtnl {
public:
    Rtnl() : m_fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Rtnl() {
        if (m_fd >= 0) close(m_fd);
    }
    Rtnl(const Rtnl&) = delete;
    Rtnl& operator=(const Rtnl&) = delete;

    // What a link message says that a probe needs.
    struct Link {
        int index = 0;
        unsigned type = 0;  // ARPHRD_*
        unsigned flags = 0;  // IFF_*
        bool hasMac = false;  // a 6-byte hardware address
        Mac mac{};
    };

    // The link with ifindex: 1, 0 when there is none, -1 when it could not be asked.
    int LinkByIndex(int ifindex, Link& out) {
        int found = 0;
        int err = Ask(RTM_GETLINK, false, ifindex, [&](const nlmsghdr* h) {
            if (h->nlmsg_type == RTM_NEWLINK && TakeLink(h, out)) found = 1;
        });
        if (err == -ENODEV) return 0;
        return err < 0 ? -1 : found;
    }
    // Every IPv4 address, in the kernel's order: (ifindex, address, prefix),
    // addresses in network byte order. take returns false to stop looking.
    bool Addresses(const std::function<bool(int, uint32_t, int)>& take) {
        bool more = true;
        return Ask(RTM_GETADDR, true, 0, [&](const nlmsghdr* h) {
                   if (!more || h->nlmsg_type != RTM_NEWADDR || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
                       return;
                   auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
                   if (ifa->ifa_family != AF_INET) return;
                   uint32_t local = 0, address = 0;
                   bool haveLocal = false, haveAddress = false;
                   int len = int(IFA_PAYLOAD(h));
                   for (const rtattr* a = IFA_RTA(ifa); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
                       if (RTA_PAYLOAD(a) != 4) continue;
                       if (a->rta_type == IFA_LOCAL) {
                           std::memcpy(&local, RTA_DATA(a), 4);
                           haveLocal = true;
                       } else if (a->rta_type == IFA_ADDRESS) {
                           std::memcpy(&address, RTA_DATA(a), 4);
                           haveAddress = true;
                       }
                   }
                   if (!haveLocal && !haveAddress) return;
                   more = take(int(ifa->ifa_index), haveLocal ? local : address, ifa->ifa_prefixlen);
               }) == 0;
    }

private:
    int m_fd;
    uint32_t m_seq = 0;

    static bool TakeLink(const nlmsghdr* h, Link& out) {
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
        auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
        out.index = ifi->ifi_index;
        out.type = ifi->ifi_type;
        out.flags = ifi->ifi_flags;
        int len = int(h->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
        for (const rtattr* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
            if (a->rta_type != IFLA_ADDRESS) continue;
            out.hasMac = RTA_PAYLOAD(a) == 6;
            if (out.hasMac) std::memcpy(out.mac.data(), RTA_DATA(a), 6);
        }
        return true;
    }

    // One request (a dump, or one link by index); 0 when it was answered to
    // the end, else -errno.
    int Ask(uint16_t type, bool dump, int ifindex, const std::function<void(const nlmsghdr*)>& take) {
        if (m_fd < 0) return -EBADF;
        struct {
            nlmsghdr h;
            union {
                ifinfomsg ifi;
                ifaddrmsg ifa;
            };
            rtattr maskAttr;
            uint32_t mask;
        } req{};
        size_t body = type == RTM_GETLINK ? sizeof(ifinfomsg) : sizeof(ifaddrmsg);
        req.h.nlmsg_type = type;
        req.h.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : NLM_F_ACK);
        req.h.nlmsg_seq = ++m_seq;
        if (type == RTM_GETLINK) {
            req.ifi.ifi_family = AF_UNSPEC;
            req.ifi.ifi_index = ifindex;
            // The statistics are left out: the lists stay small.
            auto* attr = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_LENGTH(body));
            attr->rta_type = IFLA_EXT_MASK;
            attr->rta_len = RTA_LENGTH(sizeof(uint32_t));
            uint32_t mask = RTEXT_FILTER_SKIP_STATS;
            std::memcpy(RTA_DATA(attr), &mask, sizeof mask);
            req.h.nlmsg_len = NLMSG_LENGTH(body) + RTA_SPACE(sizeof(uint32_t));
        } else {
            req.ifa.ifa_family = AF_INET;
            req.h.nlmsg_len = NLMSG_LENGTH(body);
        }
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(m_fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            return -errno;
        // The kernel fills no more than the largest read it has seen (32 KiB
        // to begin with): a longer message is not to be had.
        // Not cleared first: only what is read is looked at.
    std::unique_ptr<char[]> buffer(new char[65536]);
        for (;;) {
            ssize_t n = recv(m_fd, buffer.get(), 65536, MSG_TRUNC);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -errno;
            if (n > 65536) return -EMSGSIZE;
            int left = int(n);
            for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer.get()); NLMSG_OK(h, left);
                 h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_seq != m_seq) continue;
                if (h->nlmsg_type == NLMSG_DONE) return 0;
                if (h->nlmsg_type == NLMSG_ERROR) {
                    int code = h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))
                                   ? static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error
                                   : -EPROTO;
                    return code;  // 0: the ack after the answer to one link
                }
                take(h);
            }
        }
    }
};

// Whether a link can be probed on: an Ethernet link that is up and does ARP.
bool Probeable(const Rtnl::Link& l) {
    return l.type == ARPHRD_ETHER && (l.flags & IFF_UP) && !(l.flags & IFF_NOARP) && !(l.flags & IFF_LOOPBACK);
}

// The link with ifindex into out; an error code of SendARP (found: a link
// with an address of 6 bytes is there).
DWORD TakeProbeLink(Rtnl& rtnl, int ifindex, ProbeLink& out) {
    Rtnl::Link l;
    int found = rtnl.LinkByIndex(ifindex, l);
    if (found < 0) return ERROR_GEN_FAILURE;
    if (found == 0 || !l.hasMac) return ERROR_NOT_FOUND;
    if (!Probeable(l)) return ERROR_GEN_FAILURE;
    out.index = ifindex;
    out.mac = l.mac;
    return NO_ERROR;
}

// Finds the link that holds src (network byte order), or, when src is 0, the
// link with a subnet holding dest. Returns an error code of SendARP.
DWORD FindLink(IPAddr dest, IPAddr src, ProbeLink& out) {
    Rtnl rtnl;
    int index = 0;
    bool listed = rtnl.Addresses([&](int ifindex, uint32_t a, int prefix) {
        uint32_t m = htonl(prefix <= 0 ? 0u : prefix >= 32 ? 0xffffffffu : ~((1u << (32 - prefix)) - 1));
        bool match = src != 0 ? a == src : (m != 0 && (a & m) == (dest & m));
        if (match) index = ifindex;
        return !match;
    });
    if (!listed) return ERROR_GEN_FAILURE;
    if (index == 0) return ERROR_NOT_FOUND;
    DWORD r = TakeProbeLink(rtnl, index, out);
    return r == ERROR_NOT_FOUND ? DWORD(ERROR_GEN_FAILURE) : r;  // it holds the address, but cannot be probed on
}

#pragma pack(push, 1)
struct ArpFrame {
    uint8_t dst[6];
    uint8_t src[6];
    uint16_t ethertype;
    uint16_t htype;
    uint16_t ptype;
    uint8_t hlen;
    uint8_t plen;
    uint16_t op;
    uint8_t sha[6];
    uint32_t spa;
    uint8_t tha[6];
    uint32_t tpa;
    uint8_t pad[18];  // to the 60-byte minimum frame
};
#pragma pack(pop)
static_assert(sizeof(ArpFrame) == 60);

// Accepts ARP for IPv4 over Ethernet, request or reply, whose sender
// address is one of dests (host byte order here, as the filter loads it),
// coming in or going out.
std::vector<sock_filter> ArpFilter(const std::vector<uint32_t>& destsHost) {
    const uint8_t n = uint8_t(destsHost.size());
    const uint8_t drop = uint8_t(9 + n), accept = uint8_t(10 + n);  // indexes of the two returns
    auto to = [](uint8_t target, uint8_t pc) { return uint8_t(target - pc - 1); };
    std::vector<sock_filter> code = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_ARP, 0, to(drop, 1)),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 14),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARPHRD_ETHER, 0, to(drop, 3)),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 16),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 0, to(drop, 5)),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 18),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x0604, 0, to(drop, 7)),  // hlen 6, plen 4
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 28),  // sender protocol address
    };
    for (uint8_t i = 0; i < n; ++i)
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, destsHost[i], to(accept, uint8_t(9 + i)), 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0xffff));
    return code;
}

// How many addresses one probe may ask for (the filter's jumps are 8 bits).
constexpr size_t kMaxProbeTargets = 64;

// Closing a packet socket waits for the kernel's network grace period
// (tens of milliseconds). The probe's answer is known by then, so sockets
// are closed by a helper thread instead of on the caller's.
class SocketCloser {
public:
    static void Close(int fd) {
        // Nothing more is queued on it meanwhile.
        sock_filter drop = BPF_STMT(BPF_RET | BPF_K, 0);
        sock_fprog prog{1, &drop};
        setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog);
        SocketCloser& self = Instance();
        {
            std::lock_guard<std::mutex> lock(self.m_mutex);
            if (!self.m_started) {
                try {
                    std::thread([&self] { self.Loop(); }).detach();
                    self.m_started = true;
                } catch (...) {}
            }
            if (self.m_started) {
                self.m_fds.push_back(fd);
                self.m_cv.notify_one();
                return;
            }
        }
        close(fd);  // no thread to be had: close here
    }

private:
    static SocketCloser& Instance() {
        static SocketCloser* closer = new SocketCloser;  // lives as long as the process
        return *closer;
    }
    void Loop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return !m_fds.empty(); });
            int fd = m_fds.front();
            m_fds.pop_front();
            lock.unlock();
            close(fd);
            lock.lock();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<int> m_fds;
    bool m_started = false;
};

// Identity of the calling thread's network namespace.
struct NetnsId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const NetnsId&) const = default;
    bool operator<(const NetnsId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

bool CurrentNetns(NetnsId& id) {
    struct stat st;
    if (stat("/proc/thread-self/ns/net", &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// What the adapter service's probes learned, per namespace and address,
// until it is taken or expires.
class ProbeMemory {
public:
    static ProbeMemory& Instance() {
        static ProbeMemory* memory = new ProbeMemory;  // lives as long as the process
        return *memory;
    }
    void Remember(const NetnsId& ns, const ArpProbe& probe) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry& e = m_entries[{ns, probe.address}];
        e.answered = probe.answered;
        std::memcpy(e.mac.data(), probe.mac, 6);
        e.expiresUs = NowUs() + (probe.answered ? kAnswerMemoryMs : kSilentProbeMemoryMs) * 1000L;
    }
    // True with the remembered result, which is forgotten then.
    bool Take(const NetnsId& ns, IPAddr address, bool& answered, Mac& mac) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find({ns, address});
        if (it == m_entries.end()) return false;
        Entry e = it->second;
        m_entries.erase(it);
        if (e.expiresUs < NowUs()) return false;
        answered = e.answered;
        mac = e.mac;
        return true;
    }
    bool Empty() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.empty();
    }
    void Forget(const NetnsId& ns) {
        std::lock_guard<std::mutex> lock(m_mutex);
        long now = NowUs();
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            it = it->first.first == ns || it->second.expiresUs < now ? m_entries.erase(it) : std::next(it);
        }
    }

private:
    struct Entry {
        bool answered = false;
        Mac mac{};
        long expiresUs = 0;
    };
    std::mutex m_mutex;
    std::map<std::pair<NetnsId, IPAddr>, Entry> m_entries;
};

// One address asked for by a probe.
struct Target {
    IPAddr dest = 0;  // network byte order
    bool answered = false;
    Mac answer{};
};

// The link with ifindex, as a probe needs it; an error code of SendARP.
DWORD LinkByIndex(int ifindex, ProbeLink& out) {
    Rtnl rtnl;
    return TakeProbeLink(rtnl, ifindex, out);
}

// Reads the queued frames; true when every target is answered.
bool Receive(int fd, ProbeLink& link, std::vector<Target>& targets) {
    for (;;) {
        ArpFrame frame{};
        sockaddr_ll from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(fd, &frame, sizeof frame, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) break;
        if (size_t(n) < offsetof(ArpFrame, pad)) continue;
        if (frame.ethertype != htons(ETH_P_ARP) || frame.htype != htons(ARPHRD_ETHER) ||
            frame.ptype != htons(ETH_P_IP) || frame.hlen != 6 || frame.plen != 4)
            continue;
        uint16_t op = ntohs(frame.op);
        if (op != ARPOP_REQUEST && op != ARPOP_REPLY) continue;
        auto t = std::find_if(targets.begin(), targets.end(),
                              [&](const Target& x) { return !x.answered && x.dest == frame.spa; });
        if (t == targets.end()) continue;
        Mac sha;
        std::memcpy(sha.data(), frame.sha, 6);
        if (from.sll_pkttype == PACKET_OUTGOING) {
            // Sent by one of our links: its hardware address is ours.
            if (std::find(link.ownMacs.begin(), link.ownMacs.end(), sha) == link.ownMacs.end())
                link.ownMacs.push_back(sha);
            continue;
        }
        if (from.sll_ifindex != link.index || sha == link.mac) continue;
        if (std::find(link.ownMacs.begin(), link.ownMacs.end(), sha) != link.ownMacs.end()) continue;
        static const Mac zero{}, broadcast{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        if (sha == zero || sha == broadcast || (sha[0] & 1)) continue;
        t->answered = true;
        t->answer = sha;
    }
    return std::all_of(targets.begin(), targets.end(), [](const Target& x) { return x.answered; });
}

// Probes every target on the link within one wait bound; NO_ERROR when the
// probe could be made (each target then says whether it was answered).
DWORD Probe(ProbeLink& link, std::vector<Target>& targets) {
    if (targets.empty()) return NO_ERROR;
    if (targets.size() > kMaxProbeTargets) return ERROR_INVALID_PARAMETER;
    // Protocol 0 until the filter is in place: no frame slips in unfiltered.
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) return ERROR_GEN_FAILURE;
    std::vector<uint32_t> dests;
    for (const Target& t : targets) dests.push_back(ntohl(t.dest));
    std::vector<sock_filter> code = ArpFilter(dests);
    sock_fprog prog{uint16_t(code.size()), code.data()};
    // Every link, and every frame (a socket of one protocol is not handed
    // the frames that go out): the filter keeps the ARP of the destinations.
    sockaddr_ll bindAddr{};
    bindAddr.sll_family = AF_PACKET;
    bindAddr.sll_protocol = htons(ETH_P_ALL);
    bindAddr.sll_ifindex = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&bindAddr), sizeof bindAddr) != 0) {
        SocketCloser::Close(fd);
        return ERROR_GEN_FAILURE;
    }

    ArpFrame probe{};
    std::memset(probe.dst, 0xff, 6);
    std::memcpy(probe.src, link.mac.data(), 6);
    probe.ethertype = htons(ETH_P_ARP);
    probe.htype = htons(ARPHRD_ETHER);
    probe.ptype = htons(ETH_P_IP);
    probe.hlen = 6;
    probe.plen = 4;
    probe.op = htons(ARPOP_REQUEST);
    std::memcpy(probe.sha, link.mac.data(), 6);
    probe.spa = 0;
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_ARP);
    to.sll_ifindex = link.index;
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xff, 6);

    // Three rounds of probes spread over the wait: at 0, 1/3 and 2/3 of it,
    // each asking for the targets not answered yet.
    const long waitUs = ArpWaitMs() * 1000L;
    const long start = NowUs();
    const long deadline = start + waitUs;
    int rounds = 0;
    DWORD result = NO_ERROR;
    for (;;) {
        long now = NowUs();
        if (rounds < 3 && now >= start + rounds * waitUs / 3) {
            for (const Target& t : targets) {
                if (t.answered) continue;
                probe.tpa = t.dest;
                if (sendto(fd, &probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 && rounds == 0)
                    result = ERROR_GEN_FAILURE;
            }
            if (result != NO_ERROR) break;
            ++rounds;
            continue;
        }
        if (now >= deadline) break;
        long next = rounds < 3 ? std::min(deadline, start + rounds * waitUs / 3) : deadline;
        int timeoutMs = int((next - now + 999) / 1000);
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, timeoutMs);
        if (n < 0 && errno != EINTR) {
            result = ERROR_GEN_FAILURE;
            break;
        }
        if (n <= 0) continue;
        if (Receive(fd, link, targets)) break;
    }
    SocketCloser::Close(fd);
    return result;
}

class RealArp final : public win::IArpBackend {
public:
    DWORD SendArp(IPAddr dest, IPAddr src, void* mac, ULONG* len) override {
        if (!len) return ERROR_INVALID_PARAMETER;
        if (!mac) {
            *len = 0;
            return ERROR_INVALID_PARAMETER;
        }
        if (*len < 6) {
            *len = 0;
            return ERROR_BUFFER_OVERFLOW;
        }
        uint32_t d = ntohl(dest);
        uint8_t first = uint8_t(d >> 24);
        if (d == 0 || first == 127 || first >= 224) {
            *len = 0;
            return ERROR_INVALID_PARAMETER;
        }
        // What the adapter service's probe has just learned about dest.
        NetnsId ns;
        bool answered = false;
        Mac known;
        if (CurrentNetns(ns) && ProbeMemory::Instance().Take(ns, dest, answered, known)) {
            if (!answered) {
                *len = 0;
                return ERROR_BAD_NET_NAME;
            }
            std::memcpy(mac, known.data(), 6);
            *len = 6;
            return NO_ERROR;
        }
        ProbeLink link;
        DWORD found = FindLink(dest, src, link);
        if (found != NO_ERROR) {
            *len = 0;
            return found;
        }
        std::vector<Target> targets{{dest, false, {}}};
        DWORD r = Probe(link, targets);
        if (r == NO_ERROR && !targets[0].answered) r = ERROR_BAD_NET_NAME;
        if (r != NO_ERROR) {
            *len = 0;
            return r;
        }
        std::memcpy(mac, targets[0].answer.data(), 6);
        *len = 6;
        return NO_ERROR;
    }
};

// SendARP asks the wire from the moment this library is loaded (before the
// program's main runs); until then, and in a program without the suite's
// services, the window layer has no way to the wire.
const struct Installer {
    Installer() { win::InstallArpBackend(&RealArpBackend()); }
} g_installer;

}  // namespace

win::IArpBackend& RealArpBackend() {
    static RealArp* real = new RealArp;  // lives as long as the process
    return *real;
}

DWORD ProbeAddresses(int ifindex, std::vector<ArpProbe>& probes) {
    for (ArpProbe& p : probes) p.answered = false;
    if (probes.empty()) return NO_ERROR;
    ProbeLink link;
    DWORD found = LinkByIndex(ifindex, link);
    if (found != NO_ERROR) return found;
    std::vector<Target> targets;
    for (const ArpProbe& p : probes) {
        uint32_t d = ntohl(p.address);
        uint8_t first = uint8_t(d >> 24);
        if (d == 0 || first == 127 || first >= 224) return ERROR_INVALID_PARAMETER;
        if (std::none_of(targets.begin(), targets.end(), [&](const Target& t) { return t.dest == p.address; }))
            targets.push_back({p.address, false, {}});
    }
    DWORD r = Probe(link, targets);
    if (r != NO_ERROR) return r;
    NetnsId ns;
    bool haveNs = CurrentNetns(ns);
    for (ArpProbe& p : probes) {
        for (const Target& t : targets) {
            if (t.dest != p.address) continue;
            p.answered = t.answered;
            std::memcpy(p.mac, t.answer.data(), 6);
        }
        if (haveNs) ProbeMemory::Instance().Remember(ns, p);
    }
    return NO_ERROR;
}

void ForgetProbeResults() {
    NetnsId ns;
    if (!ProbeMemory::Instance().Empty() && CurrentNetns(ns)) ProbeMemory::Instance().Forget(ns);
}

}  // namespace suite
