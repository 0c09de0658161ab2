// The application directory: the setting APP_DIR when it is set, otherwise
// the directory of the running program. The result is GBK text (the
// process's own text) and always ends with "/".
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "suite/Settings.h"
#include "suite/SuiteSystem.h"
#include "win/Text.h"

namespace {

// Directory of /proc/self/exe in operating-system text, or empty.
std::string ExecutableDirectory() {
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size()) {
            std::string exe(buf.data(), static_cast<size_t>(n));
            const std::string deleted = " (deleted)";
            if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
                exe.resize(exe.size() - deleted.size());
            size_t slash = exe.rfind('/');
            if (slash == std::string::npos) return {};
            return exe.substr(0, slash + 1);
        }
        if (buf.size() >= 65536) return {};
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

long CDirectoryEx::GetApplicationPath(std::string& path) {
    path.clear();
    std::string dir = suite::Setting("APP_DIR");
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::path abs = std::filesystem::absolute(dir, ec);
        if (ec) return 1;
        dir = abs.string();
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 1;
    } else {
        dir = ExecutableDirectory();
        if (dir.empty()) return 1;
    }
    if (dir.back() != '/') dir.push_back('/');
    std::string gbk;
    if (!win::Utf8ToGbk(dir, gbk)) return 1;  // a name with no GBK form
    path = gbk;
    return 0;
}
