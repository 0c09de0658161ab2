// IP helper calls the page makes: SendARP. (inet_addr is the C library's,
// which has the same contract: network byte order, INADDR_NONE for text
// that is not an address.)
#pragma once

#include <arpa/inet.h>

#include <vector>

#include "win/wintypes.h"

typedef DWORD IPAddr;  // network byte order

#ifndef NO_ERROR
#define NO_ERROR 0
#endif
#define ERROR_BAD_NET_NAME 67
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_NOT_FOUND 1168
#define ERROR_GEN_FAILURE 31

// Asks which hardware address answers for DestIP. On NO_ERROR the address is
// in pMacAddr and *PhyAddrLen holds its length; ERROR_BAD_NET_NAME with
// *PhyAddrLen = 0 when nobody answers within the wait (the ARP_WAIT_MS
// setting, 200 ms by default). When the adapter service has just probed
// DestIP in the calling thread's network namespace (win::ProbeAddresses),
// the real backend returns what that probe learned at once, without a
// second wait.
DWORD SendARP(IPAddr DestIP, IPAddr SrcIP, void* pMacAddr, ULONG* PhyAddrLen);

namespace win {

// The backend behind SendARP; the real one probes the wire through an
// AF_PACKET socket. Tests install a fake (nullptr restores the real one).
class IArpBackend {
public:
    virtual ~IArpBackend() = default;
    virtual DWORD SendArp(IPAddr dest, IPAddr src, void* mac, ULONG* len) = 0;
};
void SetArpBackend(IArpBackend* backend);
IArpBackend& ArpBackend();

// The adapter service's duplicate-address probe: asks, on the link with
// index ifindex in the calling thread's network namespace, whether another
// machine answers for any of the addresses, all within one wait bound
// (ARP_WAIT_MS), with the same frames and rules as SendARP (sender address
// 0.0.0.0, answers from our own links ignored). The addresses need not be
// on the link yet. The wait ends early once every address is answered.
// Each result is remembered for this network namespace and handed once to
// the next SendARP for that address (a real backend's): for a short time
// when nobody answered (kSilentProbeMemoryMs), longer when someone did
// (kAnswerMemoryMs). Returns NO_ERROR, or the reason the probe could not be
// made (then nothing is remembered).
struct ArpProbe {
    IPAddr address = 0;  // network byte order
    bool answered = false;
    BYTE mac[6] = {};
};
constexpr long kSilentProbeMemoryMs = 5000;
constexpr long kAnswerMemoryMs = 60000;
DWORD ProbeAddresses(int ifindex, std::vector<ArpProbe>& probes);
// Forgets what the probes remembered for the calling thread's network
// namespace.
void ForgetProbeResults();

}  // namespace win
