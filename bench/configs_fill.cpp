// Writes an application folder holding N saved configurations, as the page's
// own store keeps them (the key file and the sealed configuration file), for
// the benchmarks that start velk-client on it:
//   configs_fill DIR N
// The configurations are named 配置0 ... 配置N-1, about 100 bytes each; DIR
// must exist. Not a benchmark itself (it prints nothing on success).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "suite/SuiteConfigFile.h"
#include "suite/services/ConfigFormat.h"
#include "suite/services/ConfigKeyFile.h"
#include "suite/services/ConfigStore.h"
#include "win/Text.h"

namespace {

// This source is UTF-8; the page's texts are GBK.
std::string G(const char* utf8) {
    return win::ToGbk(utf8);
}

// The first configuration through the file's ordinary write (which makes the
// key file), then all of them at once as one sealed document.
bool Fill(std::string dir, long n) {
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

}  // namespace

int main(int argc, char** argv) {
    const long n = argc == 3 ? std::atol(argv[2]) : -1;
    if (n < 1) {
        std::fprintf(stderr, "usage: configs_fill DIR N   (N >= 1 saved configurations into the folder DIR)\n");
        return 2;
    }
    if (!Fill(argv[1], n)) {
        std::fprintf(stderr, "configs_fill: could not write the configurations into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
