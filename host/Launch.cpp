#include "host/Launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "suite/services/ChildFds.h"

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
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
    pid_t child = fork();
    if (child < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on. The browser gets the
        // standard streams and nothing else of the host's (its listening
        // socket, the tabs' connections): a browser that outlives the host
        // must not keep its port open.
        suite::CloseOnExecFrom(3);
        close(pipefd[0]);
        pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        setsid();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            if (devnull > 2) close(devnull);
        }
        execv(args[0], args.data());
        int e = errno;
        ssize_t ignored = write(pipefd[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    close(pipefd[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The exec failure, if any, arrives through the pipe (closed on exec).
    int e = 0;
    ssize_t n;
    do {
        n = read(pipefd[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    close(pipefd[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace

bool OpenBrowser(const std::string& url, std::string* error) {
    std::string xdg = FindOnPath("xdg-open");
    if (!xdg.empty() && SpawnDetached({xdg, url})) return true;
    for (const char* name : {"chromium", "chromium-browser"}) {
        std::string c = FindOnPath(name);
        if (!c.empty() && SpawnDetached({c, "--new-window", url})) return true;
    }
    if (error) *error = "found neither xdg-open nor chromium on PATH to open the browser";
    return false;
}

}  // namespace host
