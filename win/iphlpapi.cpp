// SendARP and its backend seam. The window layer does not reach the wire
// itself: the program installs the backend that does (the suite's services
// install theirs when they load), and a test may set a fake over it. With
// neither, SendARP says it is not supported, as the platform's does where
// it has no way to ask.
#include "win/iphlpapi.h"

#include <atomic>

namespace win {
namespace {

class NoArp final : public IArpBackend {
public:
    DWORD SendArp(IPAddr, IPAddr, void*, ULONG* len) override {
        if (len) *len = 0;
        return ERROR_NOT_SUPPORTED;
    }
};

std::atomic<IArpBackend*> g_installed{nullptr};  // the program's
std::atomic<IArpBackend*> g_fake{nullptr};  // a test's

}  // namespace

IArpBackend* InstallArpBackend(IArpBackend* backend) {
    return g_installed.exchange(backend, std::memory_order_acq_rel);
}

void SetArpBackend(IArpBackend* backend) {
    g_fake.store(backend, std::memory_order_release);
}

IArpBackend& ArpBackend() {
    if (IArpBackend* b = g_fake.load(std::memory_order_acquire)) return *b;
    if (IArpBackend* b = g_installed.load(std::memory_order_acquire)) return *b;
    static NoArp none;
    return none;
}

}  // namespace win

DWORD SendARP(IPAddr DestIP, IPAddr SrcIP, void* pMacAddr, ULONG* PhyAddrLen) {
    return win::ArpBackend().SendArp(DestIP, SrcIP, pMacAddr, PhyAddrLen);
}
