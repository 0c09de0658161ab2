// Chooses the backend behind each of the suite's services: a fake that a test
// installed, otherwise the real Linux backend.
#include "suite/ServiceBackends.h"

#include <atomic>

#include "suite/services/NmAdapters.h"
#include "suite/services/Real.h"

namespace suite {
namespace {

std::atomic<IAdapterBackend*> g_adapterBackend{nullptr};
std::atomic<IProxyBackend*> g_proxyBackend{nullptr};
std::atomic<IEventLogBackend*> g_eventLogBackend{nullptr};

}  // namespace

IAdapterBackend& AdapterBackend() {
    IAdapterBackend* b = g_adapterBackend.load(std::memory_order_acquire);
    // NetworkManager's way for the devices it manages, else the kernel's.
    return b ? *b : nm::ChoosingAdapterBackend();
}

void SetAdapterBackend(IAdapterBackend* backend) {
    g_adapterBackend.store(backend, std::memory_order_release);
}

IProxyBackend& ProxyBackend() {
    IProxyBackend* b = g_proxyBackend.load(std::memory_order_acquire);
    return b ? *b : RealProxyBackend();
}

void SetProxyBackend(IProxyBackend* backend) {
    g_proxyBackend.store(backend, std::memory_order_release);
}

IEventLogBackend& EventLogBackend() {
    IEventLogBackend* b = g_eventLogBackend.load(std::memory_order_acquire);
    return b ? *b : RealEventLogBackend();
}

void SetEventLogBackend(IEventLogBackend* backend) {
    g_eventLogBackend.store(backend, std::memory_order_release);
}

}  // namespace suite
