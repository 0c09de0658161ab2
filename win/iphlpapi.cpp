// SendARP: asks the wire which hardware address answers for an IPv4 address.
//
// The real backend finds the link of the calling thread's network namespace
// that holds the source address, and sends ARP probes for the destination
// from an AF_PACKET socket bound to that link. The probes carry the sender
// address 0.0.0.0 (the duplicate-address probe of RFC 5227): the address in
// question has often just been given to our own adapter, and a request with
// it as sender would overwrite the neighbours' caches - the very machine
// that owns it would have its traffic taken away. Hosts answer such a probe
// for their own address all the same.
//
// An answer is an ARP reply, or a request or announcement, whose sender
// address is the destination and whose sender hardware address belongs to
// none of our own links (a Linux host answers for all its addresses on every
// link it has on a LAN, so our own second adapter is no conflict either).
// Our own outgoing frames are never taken.
#include "win/iphlpapi.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The suite's settings live in the suite's service library, which loads
// above this one; when it is there, its ARP_WAIT_MS is used.
namespace suite {
std::string Setting(const std::string& name, const std::string& fallback) __attribute__((weak));
}

namespace win {

namespace {

using Mac = std::array<uint8_t, 6>;

long ArpWaitMs() {
    std::string text;
    if (suite::Setting) text = suite::Setting("ARP_WAIT_MS", "");
    else if (const char* env = std::getenv("VELK_ARP_WAIT_MS")) text = env;
    long value = 200;
    if (!text.empty() && text.size() < 8 && text.find_first_not_of("0123456789") == std::string::npos)
        value = std::strtol(text.c_str(), nullptr, 10);
    return std::clamp(value, 10L, 10000L);
}

long NowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000L + ts.tv_nsec / 1000L;
}

struct ProbeLink {
    int index = 0;
    Mac mac{};
    std::vector<Mac> ownMacs;  // every link of this namespace
};

// Finds the link that holds src (network byte order), or, when src is 0, the
// link with a subnet holding dest. Returns an error code of SendARP.
DWORD FindLink(IPAddr dest, IPAddr src, ProbeLink& out) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return ERROR_GEN_FAILURE;
    std::string name;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        uint32_t a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        uint32_t m = i->ifa_netmask ? reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr : 0xffffffffu;
        bool match = src != 0 ? a == src : (m != 0 && (a & m) == (dest & m));
        if (!match) continue;
        name = i->ifa_name;
        if (size_t colon = name.find(':'); colon != std::string::npos) name.erase(colon);  // label "eth0:1"
        break;
    }
    DWORD result = name.empty() ? DWORD(ERROR_NOT_FOUND) : DWORD(ERROR_GEN_FAILURE);
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET) continue;
        auto* ll = reinterpret_cast<sockaddr_ll*>(i->ifa_addr);
        if (ll->sll_halen != 6) continue;
        Mac mac;
        std::memcpy(mac.data(), ll->sll_addr, 6);
        out.ownMacs.push_back(mac);
        if (!name.empty() && name == i->ifa_name) {
            // An Ethernet link that is up and does ARP.
            if (ll->sll_hatype == ARPHRD_ETHER && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_NOARP) &&
                !(i->ifa_flags & IFF_LOOPBACK)) {
                out.index = ll->sll_ifindex;
                out.mac = mac;
                result = NO_ERROR;
            }
        }
    }
    freeifaddrs(list);
    return result;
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
// address is dest (host byte order here, as the filter loads it), and that
// is not one of our outgoing frames.
std::vector<sock_filter> ArpFilter(uint32_t destHost) {
    return {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, uint32_t(SKF_AD_OFF + SKF_AD_PKTTYPE)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 11, 0),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_ARP, 0, 9),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 14),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARPHRD_ETHER, 0, 7),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 16),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 0, 5),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 18),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x0604, 0, 3),  // hlen 6, plen 4
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 28),             // sender protocol address
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, destHost, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffff),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
}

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
                } catch (...) {
                }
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

class RealArp final : public IArpBackend {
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
        ProbeLink link;
        DWORD found = FindLink(dest, src, link);
        if (found != NO_ERROR) {
            *len = 0;
            return found;
        }
        Mac answer;
        DWORD r = Probe(link, dest, answer);
        if (r != NO_ERROR) {
            *len = 0;
            return r;
        }
        std::memcpy(mac, answer.data(), 6);
        *len = 6;
        return NO_ERROR;
    }

private:
    static DWORD Probe(const ProbeLink& link, IPAddr dest, Mac& answer) {
        // Protocol 0 until the filter is in place: no frame slips in unfiltered.
        int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        if (fd < 0) return ERROR_GEN_FAILURE;
        std::vector<sock_filter> code = ArpFilter(ntohl(dest));
        sock_fprog prog{uint16_t(code.size()), code.data()};
        sockaddr_ll bindAddr{};
        bindAddr.sll_family = AF_PACKET;
        bindAddr.sll_protocol = htons(ETH_P_ARP);
        bindAddr.sll_ifindex = link.index;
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
        probe.tpa = dest;
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(ETH_P_ARP);
        to.sll_ifindex = link.index;
        to.sll_halen = 6;
        std::memset(to.sll_addr, 0xff, 6);

        // Three probes spread over the wait: at 0, 1/3 and 2/3 of it.
        const long waitUs = ArpWaitMs() * 1000L;
        const long start = NowUs();
        const long deadline = start + waitUs;
        int sent = 0;
        DWORD result = ERROR_BAD_NET_NAME;
        for (;;) {
            long now = NowUs();
            if (sent < 3 && now >= start + sent * waitUs / 3) {
                if (sendto(fd, &probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 && sent == 0) {
                    result = ERROR_GEN_FAILURE;
                    break;
                }
                ++sent;
                continue;
            }
            if (now >= deadline) break;
            long next = sent < 3 ? std::min(deadline, start + sent * waitUs / 3) : deadline;
            int timeoutMs = int((next - now + 999) / 1000);
            pollfd p{fd, POLLIN, 0};
            int n = poll(&p, 1, timeoutMs);
            if (n < 0 && errno != EINTR) {
                result = ERROR_GEN_FAILURE;
                break;
            }
            if (n <= 0) continue;
            if (Receive(fd, link, dest, answer)) {
                result = NO_ERROR;
                break;
            }
        }
        SocketCloser::Close(fd);
        return result;
    }

    // Reads the queued frames; true when one of them is an answer.
    static bool Receive(int fd, const ProbeLink& link, IPAddr dest, Mac& answer) {
        for (;;) {
            ArpFrame frame{};
            sockaddr_ll from{};
            socklen_t fromLen = sizeof from;
            ssize_t n = recvfrom(fd, &frame, sizeof frame, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 0) return false;
            if (size_t(n) < offsetof(ArpFrame, pad)) continue;
            if (from.sll_pkttype == PACKET_OUTGOING) continue;
            if (frame.ethertype != htons(ETH_P_ARP) || frame.htype != htons(ARPHRD_ETHER) ||
                frame.ptype != htons(ETH_P_IP) || frame.hlen != 6 || frame.plen != 4)
                continue;
            uint16_t op = ntohs(frame.op);
            if (op != ARPOP_REQUEST && op != ARPOP_REPLY) continue;
            if (frame.spa != dest) continue;
            Mac sha;
            std::memcpy(sha.data(), frame.sha, 6);
            if (std::find(link.ownMacs.begin(), link.ownMacs.end(), sha) != link.ownMacs.end()) continue;
            static const Mac zero{}, broadcast{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
            if (sha == zero || sha == broadcast || (sha[0] & 1)) continue;
            answer = sha;
            return true;
        }
    }
};

std::atomic<IArpBackend*> g_arpBackend{nullptr};

}  // namespace

void SetArpBackend(IArpBackend* backend) { g_arpBackend.store(backend, std::memory_order_release); }

IArpBackend& ArpBackend() {
    static RealArp real;
    IArpBackend* b = g_arpBackend.load(std::memory_order_acquire);
    return b ? *b : real;
}

}  // namespace win

DWORD SendARP(IPAddr DestIP, IPAddr SrcIP, void* pMacAddr, ULONG* PhyAddrLen) {
    return win::ArpBackend().SendArp(DestIP, SrcIP, pMacAddr, PhyAddrLen);
}
