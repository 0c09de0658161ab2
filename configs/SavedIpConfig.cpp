// The stored value of a named configuration: fifteen comma-separated fields,
// no quoting or escaping, the adapter name (the only free text) last.
#include "configs/SavedIpConfig.h"

namespace {

const char* Flag(bool b) {
    return b ? "1," : "0,";
}

}  // namespace

std::string FormatSavedIpConfig(const SavedIpConfig& config) {
    std::string value;
    value += Flag(config.bAutoIp);
    value += Flag(config.bAutoDns);
    for (const std::string* address : {&config.strIp, &config.strMask, &config.strGateway, &config.strDns1,
                                       &config.strDns2, &config.strIp2, &config.strMask2, &config.strGateway2}) {
        value += *address;
        value += ',';
    }
    value += Flag(config.bProxySetting);
    value += Flag(config.bUseProxy);
    value += config.strProxyAddress;
    value += ',';
    value += config.strProxyPort;
    value += ',';
    value += config.strAdapterName;
    return value;
}

// Splits at the first fourteen commas; whatever follows a fifteenth comma is
// dropped. A field is taken whole whatever its length: the fixed
// 99-character slot of the stored format is not enforced, because cutting a
// field would change it (an adapter name would no longer match its adapter,
// and a cut could fall inside a double-byte character).
void ParseSavedIpConfig(const std::string& value, SavedIpConfig& config) {
    std::string slots[kSavedIpConfigFields];
    size_t pos = 0;
    for (size_t i = 0; i < kSavedIpConfigFields; ++i) {
        size_t comma = value.find(',', pos);
        if (comma == std::string::npos) {
            slots[i] = value.substr(pos);
            break;
        }
        slots[i] = value.substr(pos, comma - pos);
        pos = comma + 1;
    }

    config.bAutoIp = slots[0] == "1";
    config.bAutoDns = slots[1] == "1";
    config.strIp = slots[2];
    config.strMask = slots[3];
    config.strGateway = slots[4];
    config.strDns1 = slots[5];
    config.strDns2 = slots[6];
    config.strIp2 = slots[7];
    config.strMask2 = slots[8];
    config.strGateway2 = slots[9];
    config.bProxySetting = slots[10] == "1";
    config.bUseProxy = slots[11] == "1";
    config.strProxyAddress = slots[12];
    config.strProxyPort = slots[13];
    config.strAdapterName = slots[14];
}

int FindSavedIpConfigEntry(const std::vector<SavedIpConfigEntry>& configs, const std::string& name) {
    for (size_t i = 0; i < configs.size(); ++i)
        if (configs[i].strName == name) return static_cast<int>(i);
    return -1;
}

int FindSavedIpConfig(const std::vector<SavedIpConfig>& configs, const std::string& name) {
    for (size_t i = 0; i < configs.size(); ++i)
        if (configs[i].strName == name) return static_cast<int>(i);
    return -1;
}
