// A small rtnetlink client for building the sandbox network: requests are
// put together as messages and sent to the kernel in one batch, which
// answers each one in order; the batch fails with the first refusal.
//
// A route netlink socket belongs to the network namespace of the thread
// that opened it, for as long as it lives: one opened in a sandbox
// namespace changes that namespace only, whichever thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/UniqueFd.h"

namespace sandbox {

// One request: a netlink header, the family header, attributes.
class RtMessage {
public:
    // type: RTM_*; flags beyond NLM_F_REQUEST | NLM_F_ACK (NLM_F_CREATE ...).
    // what: how the request is named in an error message.
    RtMessage(uint16_t type, uint16_t flags, std::string what);

    // The family header (ifinfomsg, ifaddrmsg, rtmsg), right after the
    // netlink header.
    template <class T>
    void Header(const T& h) {
        Append(&h, sizeof h);
    }
    void Attr(uint16_t type, const void* data, size_t len);
    void AttrU32(uint16_t type, uint32_t v) { Attr(type, &v, sizeof v); }
    void AttrStr(uint16_t type, const std::string& s) { Attr(type, s.c_str(), s.size() + 1); }
    // A nested attribute: attributes added until EndNest(at) go inside.
    size_t BeginNest(uint16_t type);
    void EndNest(size_t at);

    const std::string& What() const { return m_what; }
    // The bytes with this sequence number, padded to a multiple of four.
    const std::vector<char>& Finish(uint32_t seq);

private:
    void Append(const void* data, size_t len);
    std::vector<char> m_buf;
    std::string m_what;
};

// A route netlink socket.
class Rtnl {
public:
    // Opens one in the calling thread's network namespace.
    bool Open(std::string* error);
    // Opens one in the network namespace nsFd (a short-lived thread of its
    // own joins it; the calling thread stays where it is).
    bool OpenIn(int nsFd, std::string* error);
    bool IsOpen() const { return m_fd.Valid(); }
    void Close() { m_fd.Reset(); }

    // Sends every message in one go; Wait() then reads the kernel's answer
    // to each. Between the two, other sockets may send theirs.
    bool Send(std::vector<RtMessage>& batch, std::string* error);
    // True when every message of the last Send was done; otherwise false
    // with the first refusal ("what: reason"). replies (when given) gets
    // the answers that are not acknowledgements (RTM_NEWLINK of a get ...),
    // each a whole netlink message.
    bool Wait(std::string* error, std::vector<std::string>* replies = nullptr);
    // Send and Wait.
    bool Do(std::vector<RtMessage>& batch, std::string* error, std::vector<std::string>* replies = nullptr);

private:
    base::UniqueFd m_fd;
    uint32_t m_seq = 0;
    uint32_t m_firstSeq = 0;
    std::vector<std::string> m_what;  // of the messages sent last, by seq - m_firstSeq
};

// Runs each of jobs on a thread of its own, all at once, and returns when
// all have ended. A thread that joins another namespace ends there: the
// calling thread stays where it is. False (with errno) when a thread could
// not be started; the jobs started have ended then too.
bool RunOnThreads(const std::vector<std::function<void()>>& jobs);

// The alias (IFLA_IFALIAS) of the loopback link in network namespace nsFd:
// "" when it has none; false when the namespace cannot be reached.
bool LoopbackAlias(int nsFd, std::string& alias, std::string* error);

}  // namespace sandbox
