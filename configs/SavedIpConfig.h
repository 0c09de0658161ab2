// One named configuration and its stored value: fifteen fields joined by
// commas, the adapter name last.
#pragma once

#include <string>

struct SavedIpConfig {
    std::string strAdapterName;
    bool bAutoIp = false;
    bool bAutoDns = false;
    std::string strName;  // the key in the file and the button's caption
    std::string strIp;
    std::string strMask;
    std::string strGateway;
    std::string strDns1;
    std::string strDns2;
    std::string strIp2;
    std::string strMask2;
    std::string strGateway2;
    bool bProxySetting = false;
    bool bUseProxy = false;
    std::string strProxyAddress;
    std::string strProxyPort;
};

// The stored value of a record (strName is not part of it).
std::string FormatSavedIpConfig(const SavedIpConfig& config);
// Fills every field but strName from a stored value.
void ParseSavedIpConfig(const std::string& value, SavedIpConfig& config);
