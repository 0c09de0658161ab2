// One named configuration and its stored value: fifteen fields joined by
// commas, the adapter name last.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Fields of a stored value.
inline constexpr size_t kSavedIpConfigFields = 15;
// The section of the configuration file that holds one key per configuration.
inline constexpr char kSavedIpConfigSection[] = "IPCONFIG";
// Caption of the first configuration button, the live settings; any button
// with exactly this caption stands for them.
inline constexpr char kMyConfigCaption[] = "我的配置";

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
// Fills every field but strName from a stored value. Missing trailing fields
// come out empty or false, text after the fifteenth comma is ignored, a flag
// is true only for exactly "1", and a field of any length is kept whole.
void ParseSavedIpConfig(const std::string& value, SavedIpConfig& config);
// Index of the record named `name` (same bytes, same length), or -1.
int FindSavedIpConfig(const std::vector<SavedIpConfig>& configs, const std::string& name);

// A saved configuration as the page's list keeps it: its name alone. Its
// value is read from the file (whose store keeps it in memory) when it is
// used; a long list holds only the names.
struct SavedIpConfigEntry {
    std::string strName;
};
int FindSavedIpConfigEntry(const std::vector<SavedIpConfigEntry>& configs, const std::string& name);
