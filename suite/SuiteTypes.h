// Records exchanged between the page and the suite's services.
// Texts are 8-bit GBK strings; addresses are dotted quads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One address of an adapter: IP address with its mask, a gateway or a DNS
// server (mask empty for the last two).
struct _ADDRESS_ENTRY {
    std::string strAddress;
    std::string strMask;
    uint32_t dwOpaque = 0;
};

// One adapter's TCP/IP settings.
struct _ADAPTER_INFO {
    uint32_t dwOpaque1 = 0;
    bool bAutoIp = false;  // address from DHCP
    bool bAutoDns = false;  // DNS servers from DHCP
    std::string strOpaque1;
    std::vector<_ADDRESS_ENTRY> vecIpAddress;
    std::vector<_ADDRESS_ENTRY> vecGateway;
    std::vector<_ADDRESS_ENTRY> vecDns;
    std::string strOpaque2;
    std::string strAdapterId;  // key shared with tag_ADAPTER
    std::string strMacAddress;  // "AA-BB-CC-DD-EE-FF"
    uint32_t dwOpaque2 = 0;
};

// One adapter's identity, switched-off adapters included.
struct tag_ADAPTER {
    std::string strAdapterId;
    std::string strDisplayName;
    std::string strOpaque;
};

enum COMMON_eNicState : int {
    COMMON_NIC_UNKNOWN = 0,
    COMMON_NIC_ENABLED = 1,  // switched on; passed to EnableAdapter
    COMMON_NIC_DISABLED = 2,  // switched off (administratively down)
};

// Proxy server: host text (dotted quad on this page) and 16-bit port.
struct COMMON_ServerAddress {
    std::string strHost;
    uint16_t nPort = 0;
};
