// The suite's adapter calls as the page makes them, handed to the adapter
// backend in use (the real one, or a fake that a test installed).
#include "suite/ServiceBackends.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteSystem.h"

long CAdapterInfo::GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& adapters) {
    return suite::AdapterBackend().GetAdapterInfoEx(adapters);
}

long CAdapterInfo::SetAdapterIPInfo(_ADAPTER_INFO& info) {
    return suite::AdapterBackend().SetAdapterIPInfo(info);
}

std::string CAdapterInfo::LastFailureReason() {
    return suite::AdapterBackend().LastFailureReason();
}

CNetworkAdapter::CNetworkAdapter(std::string adapterId) : m_strAdapterId(std::move(adapterId)) {}

CNetworkAdapter::~CNetworkAdapter() = default;

int CNetworkAdapter::RetrieveAdapterIdList(std::vector<tag_ADAPTER>& adapters, std::string& error) {
    return suite::AdapterBackend().RetrieveAdapterIdList(adapters, error);
}

int CNetworkAdapter::IsEnabled(COMMON_eNicState& state) {
    return suite::AdapterBackend().IsEnabled(m_strAdapterId, state);
}

int CNetworkAdapter::EnableAdapter(COMMON_eNicState state, unsigned int timeoutMs) {
    return suite::AdapterBackend().EnableAdapter(m_strAdapterId, state, timeoutMs);
}
