// The services behind the suite's static calls. The real Linux backends are
// the default; tests install recording fakes with the Set* functions (pass
// nullptr to go back to the real backend).
#pragma once

#include <string>
#include <vector>

#include "suite/SuiteTypes.h"

namespace suite {

class IAdapterBackend {
public:
    virtual ~IAdapterBackend() = default;
    virtual long GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& adapters) = 0;
    virtual long SetAdapterIPInfo(_ADAPTER_INFO& info) = 0;
    virtual int RetrieveAdapterIdList(std::vector<tag_ADAPTER>& adapters, std::string& error) = 0;
    virtual int IsEnabled(const std::string& adapterId, COMMON_eNicState& state) = 0;
    virtual int EnableAdapter(const std::string& adapterId, COMMON_eNicState state, unsigned int timeoutMs) = 0;
    // Why the last failing call on this thread failed (GBK text); empty
    // when the backend does not say.
    virtual std::string LastFailureReason() { return {}; }
};

class IProxyBackend {
public:
    virtual ~IProxyBackend() = default;
    virtual int GetProxy(COMMON_ServerAddress& server, bool& enabled, std::string& error) = 0;
    virtual int SetProxy(const COMMON_ServerAddress& server, bool enable, std::string& error) = 0;
};

struct EventRecord {
    std::string executable, timestamp, sourceFile, function;
    int line = 0;
    std::string message, category;
    std::string reason;  // why it failed, as the service said; may be empty
};

class IEventLogBackend {
public:
    virtual ~IEventLogBackend() = default;
    virtual void Write(const EventRecord& record) = 0;
};

IAdapterBackend& AdapterBackend();
void SetAdapterBackend(IAdapterBackend* backend);
IProxyBackend& ProxyBackend();
void SetProxyBackend(IProxyBackend* backend);
IEventLogBackend& EventLogBackend();
void SetEventLogBackend(IEventLogBackend* backend);

}  // namespace suite
