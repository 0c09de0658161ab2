#include "host/Launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Files.h"
#include "base/Process.h"
#include "base/UniqueFd.h"

namespace host {

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string p = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t colon = p.find(':', start);
        std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && dir[0] == '/') {
            std::string file = dir + "/" + program;
            struct stat st;
            if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return file;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return "";
}

namespace {

// Runs argv detached: the child forks the program and exits at once, so the
// program is adopted by init and never stays a zombie of ours. Returns
// false when the program could not be started.
bool SpawnDetached(const std::vector<std::string>& argv) {
    const base::ExecArgs args(argv);
    base::Pipe failure;  // carries errno of a failed exec; closed by a good one
    if (!failure.Open()) return false;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Only async-signal-safe calls from here on. The browser gets the
        // standard streams and nothing else of the host's (its listening
        // socket, the tabs' connections): a browser that outlives the host
        // must not keep its port open.
        base::CloseOnExecFrom(3);
        close(failure.read.Get());
        pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        setsid();
        base::UnblockAllSignals();
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            if (devnull > 2) close(devnull);
        }
        execv(args.Path(), args.Argv());
        int e = errno;
        ssize_t ignored = write(failure.write.Get(), &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    failure.write.Reset();
    int status = base::WaitForExit(child);
    // The exec failure, if any, arrives through the pipe (closed on exec).
    int e = 0;
    ssize_t n;
    do {
        n = read(failure.read.Get(), &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace

bool OpenBrowser(const std::string& target, std::string* error) {
    std::string xdg = FindOnPath("xdg-open");
    if (!xdg.empty() && SpawnDetached({xdg, target})) return true;
    for (const char* name : {"chromium", "chromium-browser"}) {
        std::string c = FindOnPath(name);
        if (!c.empty() && SpawnDetached({c, "--new-window", target})) return true;
    }
    if (error) *error = "found neither xdg-open nor chromium on PATH to open the browser";
    return false;
}

namespace {

bool IsDir(const char* path, struct stat& st) {
    return path && *path == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the launch file's folder goes: the user's runtime folder when it is
// private to this user, else the temporary folder (the new folder itself
// is private either way).
std::string LaunchBase() {
    struct stat st;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (IsDir(run, st) && st.st_uid == geteuid() && (st.st_mode & 077) == 0) return run;
    const char* tmp = std::getenv("TMPDIR");
    if (IsDir(tmp, st)) return tmp;
    return "/tmp";
}

std::string HtmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

LaunchFile::~LaunchFile() {
    Remove();
}

bool LaunchFile::Create(const std::string& url, std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string tmpl = LaunchBase();
    if (tmpl.back() != '/') tmpl += '/';
    tmpl += "velk-open-XXXXXX";
    if (!mkdtemp(tmpl.data())) {  // mode 0700
        if (error)
            *error =
                "cannot create a private folder for the launch file in " + LaunchBase() + ": " + std::strerror(errno);
        return false;
    }
    std::string path = tmpl + "/open.html";
    base::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        if (error) *error = "cannot create the launch file " + path + ": " + std::strerror(errno);
        rmdir(tmpl.c_str());
        return false;
    }
    std::string u = HtmlEscaped(url);
    std::string html =
        "<!doctype html>\n<html><head><meta charset=\"utf-8\">"
        "<meta name=\"referrer\" content=\"no-referrer\">"
        "<meta http-equiv=\"refresh\" content=\"0; url=" +
        u +
        "\">"
        "<title>velk-client</title></head>\n"
        "<body><p><a href=\"" +
        u + "\">velk-client</a></p></body></html>\n";
    bool ok = base::WriteAll(fd.Get(), html.data(), html.size()) && fchmod(fd.Get(), 0600) == 0;
    int e = errno;
    if (fd.Close() != 0) ok = false;
    if (!ok) {
        if (error) *error = "cannot write the launch file " + path + ": " + std::strerror(e);
        unlink(path.c_str());
        rmdir(tmpl.c_str());
        return false;
    }
    m_dir = tmpl;
    m_path = path;
    return true;
}

std::string LaunchFile::Path() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

std::string LaunchFile::FileUrl() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : m_path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void LaunchFile::Remove() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_path.empty()) unlink(m_path.c_str());
    if (!m_dir.empty()) rmdir(m_dir.c_str());
    m_path.clear();
    m_dir.clear();
}

}  // namespace host
