// ARP on the wire, the suite's side of the window layer's SendARP: the
// backend that asks the wire through an AF_PACKET socket (installed behind
// SendARP when this library loads), and the adapter service's
// duplicate-address probe.
#pragma once

#include <vector>

#include "win/iphlpapi.h"

namespace suite {

// The backend that asks the wire. SendARP reaches it unless a test has set
// a fake (win::SetArpBackend); the wait is the ARP_WAIT_MS setting (200 ms
// by default). When the adapter service has just probed the address in the
// calling thread's network namespace (ProbeAddresses), it returns what that
// probe learned at once, without a second wait.
win::IArpBackend& RealArpBackend();

// The adapter service's duplicate-address probe: asks, on the link with
// index ifindex in the calling thread's network namespace, whether another
// machine answers for any of the addresses, all within one wait bound
// (ARP_WAIT_MS), with the same frames and rules as SendARP (sender address
// 0.0.0.0, answers from our own links ignored). The addresses need not be
// on the link yet. The wait ends early once every address is answered.
// Each result is remembered for this network namespace and handed once to
// the next SendARP for that address (RealArpBackend's): for a short time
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

}  // namespace suite
