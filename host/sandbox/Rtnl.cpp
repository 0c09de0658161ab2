/*
 * Builds route netlink requests, sends them to the kernel as one batch and matches the answers to
 * them by sequence number. A caller fills RtMessage objects with a header and attributes; Send
 * numbers each one and keeps its description, and Wait reads until each has been acknowledged,
 * turning the first refusal into the error text. Wait relies on what Send recorded, so it has to
 * follow it, as in Do. To reach another namespace, the socket is opened on a thread that has
 * entered it; LoopbackAlias uses that whole path for a single query.
 */
#include "host/sandbox/Rtnl.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sandbox {
namespace {

bool SetErr(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

size_t Align4(size_t n) {
    // Rounds up to a multiple of 4, as netlink lays out its parts: 5 becomes 8, 8 stays 8.
    return (n + 3) & ~size_t(3);
}

}  // namespace

RtMessage::RtMessage(uint16_t type, uint16_t flags, std::string what) : m_what(std::move(what)) {
    nlmsghdr h{};
    h.nlmsg_type = type;
    // Wait counts one acknowledgement per message, so NLM_F_ACK is set whatever the caller passes.
    h.nlmsg_flags = uint16_t(NLM_F_REQUEST | NLM_F_ACK | flags);
    Append(&h, sizeof h);
}

void RtMessage::Append(const void* data, size_t len) {
    size_t at = m_buf.size();
    m_buf.resize(Align4(at + len), 0);
    if (len) std::memcpy(m_buf.data() + at, data, len);
}

void RtMessage::Attr(uint16_t type, const void* data, size_t len) {
    rtattr a{};
    a.rta_type = type;
    // The length leaves out the padding: 5 bytes of data give 9 here, while the buffer grows by
    // 12. It has to fit in 16 bits.
    a.rta_len = uint16_t(RTA_LENGTH(len));
    size_t at = m_buf.size();
    m_buf.resize(Align4(at + RTA_LENGTH(len)), 0);
    std::memcpy(m_buf.data() + at, &a, sizeof a);
    if (len) std::memcpy(m_buf.data() + at + RTA_LENGTH(0), data, len);
}

// Hands back an offset, not a pointer, because later attributes may move the buffer.
size_t RtMessage::BeginNest(uint16_t type) {
    size_t at = m_buf.size();
    Attr(type, nullptr, 0);
    return at;
}

void RtMessage::EndNest(size_t at) {
    rtattr a;
    std::memcpy(&a, m_buf.data() + at, sizeof a);
    // Everything appended since BeginNest becomes part of the nest, so it must be closed before a
    // sibling is added, inner nests first.
    a.rta_len = uint16_t(m_buf.size() - at);
    std::memcpy(m_buf.data() + at, &a, sizeof a);
}

const std::vector<char>& RtMessage::Finish(uint32_t seq) {
    nlmsghdr h;
    std::memcpy(&h, m_buf.data(), sizeof h);
    // The total is known only once all attributes are in, which is why it is filled in here and
    // not in the constructor.
    h.nlmsg_len = uint32_t(m_buf.size());
    h.nlmsg_seq = seq;
    std::memcpy(m_buf.data(), &h, sizeof h);
    return m_buf;
}

bool Rtnl::Open(std::string* error) {
    base::UniqueFd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd) return SetErr(error, std::string("cannot open a route netlink socket: ") + std::strerror(errno));
    int one = 1;
    // Short acknowledgements, with the kernel's reason on a refusal.
    setsockopt(fd.Get(), SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
    setsockopt(fd.Get(), SOL_NETLINK, NETLINK_EXT_ACK, &one, sizeof one);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // The port id is left 0, so the kernel picks a free one and several sockets can coexist in the
    // process.
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return SetErr(error, std::string("cannot bind a route netlink socket: ") + std::strerror(errno));
    m_fd = std::move(fd);
    return true;
}

bool Rtnl::OpenIn(int nsFd, std::string* error) {
    bool ok = false;
    std::string why;
    // The thread ends in the other namespace: it never needs to come back
    // (which a user namespace of the process's own would not allow).
    bool started = RunOnThreads({[&] {
        if (setns(nsFd, CLONE_NEWNET) != 0) {
            why = std::string("cannot enter the namespace: ") + std::strerror(errno);
            return;
        }
        // A socket stays in the namespace it was created in, so it remains usable from other
        // threads after this one has ended.
        ok = Open(&why);
    }});
    if (!started) return SetErr(error, std::string("cannot start a thread: ") + std::strerror(errno));
    if (!ok) return SetErr(error, why);
    return true;
}

bool Rtnl::Send(std::vector<RtMessage>& batch, std::string* error) {
    if (!m_fd) return SetErr(error, "the route netlink socket is not open");
    m_what.clear();
    // Start of the range Wait accepts: with m_seq at 4, three messages get 5, 6 and 7.
    m_firstSeq = m_seq + 1;
    std::vector<char> all;
    for (RtMessage& m : batch) {
        const std::vector<char>& bytes = m.Finish(++m_seq);
        // Each message is padded to 4 bytes, so the next header starts aligned.
        all.insert(all.end(), bytes.begin(), bytes.end());
        m_what.push_back(m.What());
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t n;
    do {
        n = sendto(m_fd.Get(), all.data(), all.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (n < 0 && errno == EINTR);
    if (n != ssize_t(all.size()))
        return SetErr(error, std::string("cannot send to the kernel: ") + std::strerror(n < 0 ? errno : EIO));
    return true;
}

bool Rtnl::Wait(std::string* error, std::vector<std::string>* replies) {
    size_t pending = m_what.size();
    std::string first;
    // Aligned because the headers are read in place through a cast.
    alignas(nlmsghdr) char buf[32768];
    while (pending > 0) {
        ssize_t n = recv(m_fd.Get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return SetErr(error, std::string("no answer from the kernel: ") + std::strerror(n < 0 ? errno : EIO));
        size_t len = size_t(n);
        for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            // Skips answers to an earlier batch, which can still be queued when its Wait gave up
            // early.
            if (h->nlmsg_seq < m_firstSeq || h->nlmsg_seq >= m_firstSeq + m_what.size()) continue;
            // Data answers are handed over but do not lower the count; the acknowledgement that
            // follows them does.
            if (h->nlmsg_type != NLMSG_ERROR) {
                if (replies) replies->emplace_back(reinterpret_cast<char*>(h), h->nlmsg_len);
                continue;
            }
            // Success arrives as NLMSG_ERROR with error 0, so both outcomes count. Reading goes on
            // after a refusal, to leave no answers of this batch behind.
            --pending;
            auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(h));
            if (e->error == 0 || !first.empty()) continue;
            // The sequence number leads back to the description: 6 with m_firstSeq 5 is the second
            // message. The kernel sends the errno negated.
            first = m_what[h->nlmsg_seq - m_firstSeq] + ": " + std::strerror(-e->error);
            // The kernel's own words, when it gave some.
            if (h->nlmsg_flags & NLM_F_ACK_TLVS) {
                size_t off = NLMSG_HDRLEN + sizeof(nlmsgerr);
                // An uncapped answer repeats the whole request, whose header nlmsgerr already
                // contains: for a request of 60 bytes, 44 more are skipped.
                if (!(h->nlmsg_flags & NLM_F_CAPPED)) off += e->msg.nlmsg_len - NLMSG_HDRLEN;
                while (off + sizeof(nlattr) <= h->nlmsg_len) {
                    auto* a = reinterpret_cast<nlattr*>(reinterpret_cast<char*>(h) + off);
                    // A length below the header's own size could keep the loop from advancing, and
                    // one past the message would read beyond it.
                    if (a->nla_len < sizeof(nlattr) || off + a->nla_len > h->nlmsg_len) break;
                    if (a->nla_type == NLMSGERR_ATTR_MSG)
                        first += std::string(" (") + (reinterpret_cast<char*>(a) + NLA_HDRLEN) + ")";
                    off += NLA_ALIGN(a->nla_len);
                }
            }
        }
    }
    if (!first.empty()) return SetErr(error, first);
    return true;
}

bool Rtnl::Do(std::vector<RtMessage>& batch, std::string* error, std::vector<std::string>* replies) {
    return Send(batch, error) && Wait(error, replies);
}

namespace {

void* RunJob(void* job) {
    (*static_cast<const std::function<void()>*>(job))();
    return nullptr;
}

}  // namespace

bool RunOnThreads(const std::vector<std::function<void()>>& jobs) {
    std::vector<pthread_t> threads;
    int failed = 0;
    for (const std::function<void()>& job : jobs) {
        pthread_t t;
        // The thread gets the address of the element in jobs, which stays valid because all
        // started threads are joined before returning.
        int e = pthread_create(&t, nullptr, RunJob, const_cast<std::function<void()>*>(&job));
        if (e != 0) {
            failed = e;
            break;
        }
        threads.push_back(t);
    }
    // Joined even when a later start failed, as the jobs may refer to the caller's locals. Some
    // jobs may thus have run although the result is false.
    for (pthread_t t : threads) pthread_join(t, nullptr);
    // pthread_create returns its error instead of setting errno, where callers look for it.
    if (failed) errno = failed;
    return failed == 0;
}

bool LoopbackAlias(int nsFd, std::string& alias, std::string* error) {
    Rtnl rt;
    if (!rt.OpenIn(nsFd, error)) return false;
    std::vector<RtMessage> batch;
    batch.emplace_back(RTM_GETLINK, 0, "reading the loopback link");
    ifinfomsg ifi{};
    ifi.ifi_family = AF_UNSPEC;
    ifi.ifi_index = 1;  // lo: the first link of every network namespace
    batch.back().Header(ifi);
    std::vector<std::string> replies;
    if (!rt.Do(batch, error, &replies)) return false;
    // Cleared only after the query succeeded: true with an empty alias means the link has none,
    // and on failure the caller's string is untouched.
    alias.clear();
    for (const std::string& r : replies) {
        auto* h = reinterpret_cast<const nlmsghdr*>(r.data());
        if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
        // The attributes follow two 16-byte headers, so the walk starts at offset 32.
        size_t off = NLMSG_LENGTH(sizeof(ifinfomsg));
        off = NLMSG_ALIGN(off);
        while (off + sizeof(rtattr) <= h->nlmsg_len) {
            rtattr a;
            std::memcpy(&a, r.data() + off, sizeof a);
            if (a.rta_len < sizeof(rtattr) || off + a.rta_len > h->nlmsg_len) break;
            if (a.rta_type == IFLA_IFALIAS) {
                // The length includes the attribute header and a closing NUL: 12 characters come
                // as 17, leaving 13 bytes here before the NUL is dropped.
                alias.assign(r.data() + off + RTA_LENGTH(0), a.rta_len - RTA_LENGTH(0));
                while (!alias.empty() && alias.back() == '\0') alias.pop_back();
            }
            // Steps over the padding as well: a length of 17 moves on by 20.
            off += RTA_ALIGN(a.rta_len);
        }
    }
    return true;
}

}  // namespace sandbox
