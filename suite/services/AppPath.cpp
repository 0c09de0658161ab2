// The application directory: the setting APP_DIR when it is set, otherwise
// the directory of the running program, or for an installed program the
// user's own (suite/services/AppPath.h). The result is GBK text (the
// process's own text) and always ends with "/".
#include "suite/services/AppPath.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "suite/Settings.h"
#include "suite/SuiteSystem.h"
#include "win/Resources.h"
#include "win/Text.h"

namespace suite {

std::string UserAppDir(const char* xdgDataHome, const char* home) {
    if (xdgDataHome && xdgDataHome[0] == '/') return std::string(xdgDataHome) + "/velk-client";
    std::string h;
    if (home && home[0] == '/') {
        h = home;
    } else {
        std::vector<char> buf(16384);
        struct passwd pw {};
        struct passwd* found = nullptr;
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            h = found->pw_dir;
    }
    if (h.empty()) return {};
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (h == "/") h.clear();
    return h + "/.local/share/velk-client";
}

bool MakeUserDirs(const std::string& dir, std::string* error) {
    if (dir.empty() || dir[0] != '/') {
        if (error) *error = "no home directory is known for the application directory";
        return false;
    }
    size_t pos = 0;
    for (;;) {
        pos = dir.find('/', pos + 1);
        std::string part = dir.substr(0, pos);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
        if (pos == std::string::npos) break;
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = dir + " is not a directory";
        return false;
    }
    return true;
}

}  // namespace suite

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
    } else if (win::Installed()) {
        // The program's own folder belongs to the system: the user's
        // configurations go to a folder of the user's own, made on first use.
        dir = suite::UserAppDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        if (!suite::MakeUserDirs(dir, nullptr)) return 1;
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
