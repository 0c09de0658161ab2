// An application folder holding n saved configurations as the page's own
// store keeps them, for the benchmarks: the first one through the file's
// ordinary write (which makes the key file), then all of them at once as
// one sealed document. Named 配置0 ... 配置n-1, about 100 bytes each; dir
// must exist. The includer compiles with UTF-8 literals.
#pragma once

#include <fstream>
#include <string>

#include "suite/SuiteConfigFile.h"
#include "suite/services/ConfigFormat.h"
#include "suite/services/ConfigKeyFile.h"
#include "suite/services/ConfigStore.h"
#include "win/Text.h"

namespace bench {

inline bool FillConfigs(std::string dir, long n) {
    auto G = [](const char* utf8) { return win::ToGbk(utf8); };  // the page's texts are GBK
    if (dir.empty() || dir.back() != '/') dir += '/';
    const std::string path = dir + "UserConfig_Ip.dat";
    const std::string value =
        G("0,0,192.168.5.20,255.255.255.0,192.168.5.1,192.168.5.1,,,,,1,1,10.0.0.8,8080,有线网卡");
    {
        CCryptConfigFile file;
        if (file.Open(path, "") != 0 || file.WriteString("IPCONFIG", G("配置0"), value) != 0) return false;
    }
    suite::ConfigKeyFile key;
    if (!key.Prepare()) return false;
    key.Use(dir + ".velk-config.key");
    if (key.Load(nullptr) != suite::ConfigStore::kOk) return false;
    suite::ConfigDocument doc;
    for (long i = 0; i < n; ++i) doc.Set("IPCONFIG", G("配置") + std::to_string(i), value);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << suite::configformat::SealFile(doc, key.Key());
    return static_cast<bool>(out.flush());
}

}  // namespace bench
