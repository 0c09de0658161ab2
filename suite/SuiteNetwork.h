// The suite's network library: adapter control and the browser proxy.
#pragma once

#include <string>
#include <vector>

#include "suite/SuiteTypes.h"

class CNetworkAdapter {
public:
    explicit CNetworkAdapter(std::string adapterId);
    ~CNetworkAdapter();

    // Every adapter, switched-off ones included, in a stable order.
    static int RetrieveAdapterIdList(std::vector<tag_ADAPTER>& adapters, std::string& error);

    // state = COMMON_NIC_DISABLED for an adapter that is switched off.
    int IsEnabled(COMMON_eNicState& state);
    // Switches the adapter on (state 1) and waits up to timeoutMs for it.
    int EnableAdapter(COMMON_eNicState state, unsigned int timeoutMs);

    const std::string& AdapterId() const { return m_strAdapterId; }

private:
    std::string m_strAdapterId;
};

class CIEMgr {
public:
    // 0 = success: server and enabled hold the desktop's proxy.
    static int GetIEProxy(COMMON_ServerAddress& server, bool& enabled, std::string& error);
    // 0 = success: the desktop uses server when enable is true, no proxy otherwise.
    static int SetIEProxy(COMMON_ServerAddress& server, bool enable, std::string& error);
};
