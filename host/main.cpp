// velk-client: loads the plug-in, runs the UI thread and serves the window
// to the browser.
//
// Threads: the main thread is the UI thread (it owns every window and runs
// the message loop); the io thread runs the web server; a small thread
// hears of SIGINT, SIGTERM and SIGHUP and asks the UI thread to stop.
//
// main() is a few steps over three owners: host::UrlFile (the address file
// of --url-file), StopSignals (the signal pipe and the thread that reads it)
// and host::SandboxSession (the sandbox network of --sandbox), each of which
// puts back what it set up, however main ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/UniqueFd.h"
#include "host/AppDir.h"
#include "host/Assets.h"
#include "host/Frame.h"
#include "host/Launch.h"
#include "host/Log.h"
#include "host/Options.h"
#include "host/SandboxSession.h"
#include "host/Security.h"
#include "host/StatusLine.h"
#include "host/UiBridge.h"
#include "host/UrlFile.h"
#include "host/UserNamespace.h"
#include "host/cli/Cli.h"
#include "host/WebServer.h"
#include "suite/Settings.h"
#include "suite/services/NmAdapters.h"
#include "win/Resources.h"
#include "win/State.h"
#include "win/afx.h"

namespace {

namespace log = host::log;

// ---- the signal pipe --------------------------------------------------------------------

// Write end of the signal pipe, for the handler (-1: none).
std::atomic<int> g_signalWriteFd{-1};

extern "C" void OnStopSignal(int sig) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    int fd = g_signalWriteFd.load();
    if (fd >= 0) {
        ssize_t n = write(fd, &b, 1);
        (void)n;
    }
    errno = saved;
}

// SIGINT, SIGTERM and SIGHUP only write their number into a pipe; a thread
// of our own reads it: the first asks the UI thread to stop, a second (the
// UI thread is stuck in a long call) stops the process at once. A handler,
// not a blocked mask: programs started from here get the default actions.
// The owner goes last of main's: the signals are heard until the end,
// also while the sandbox is taken down.
class StopSignals {
public:
    StopSignals() = default;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    ~StopSignals() {
        // From here on a stop signal changes nothing: main is returning.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (int sig : kSignals) sigaction(sig, &ignore, nullptr);
        g_signalWriteFd = -1;
        if (m_reader.joinable()) {
            const unsigned char quit = 0;
            ssize_t n;
            do {
                n = write(m_pipe.write.Get(), &quit, 1);
            } while (n < 0 && errno == EINTR);
            m_reader.join();
        }
    }

    // The pipe and the handlers (SIGPIPE ignored); false when the pipe
    // could not be made.
    bool Install() {
        if (!m_pipe.Open()) return false;
        g_signalWriteFd = m_pipe.write.Get();
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : kSignals) sigaction(sig, &sa, nullptr);
        signal(SIGPIPE, SIG_IGN);
        return true;
    }

    // Starts the thread that hears the signals (those that came before wait
    // in the pipe). beforeExit runs before a second signal ends the process.
    void Listen(std::function<void()> beforeExit) {
        m_reader = std::thread([fd = m_pipe.read.Get(), beforeExit = std::move(beforeExit)] {
            int stopRequests = 0;
            for (;;) {
                unsigned char b = 0;
                ssize_t n = read(fd, &b, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n != 1 || b == 0) return;
                int sig = b;
                if (stopRequests++ == 0) {
                    log::Info("stopping (signal " + std::to_string(sig) + ")");
                    PostQuitMessage(0);
                } else {
                    log::Info("stopping at once");
                    if (beforeExit) beforeExit();
                    std::_Exit(128 + sig);
                }
            }
        });
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    base::Pipe m_pipe;
    std::thread m_reader;
};

// ---- the rest of the host ---------------------------------------------------------------

// The application directory of --app-dir: absolute, existing (made when
// only the folder itself is missing), ending in "/".
bool ResolveAppDir(const std::string& dir, std::string& out, std::string& error) {
    char buf[PATH_MAX];
    bool found = realpath(dir.c_str(), buf) != nullptr;
    const int e = errno;
    // Only the folder itself missing: it is made (its parent must be there).
    if (!found && e == ENOENT && ::mkdir(dir.c_str(), 0700) == 0) found = realpath(dir.c_str(), buf) != nullptr;
    if (!found) {
        error =
            "--app-dir: " + dir + (e == ENOENT ? std::string(" does not exist") : ": " + std::string(std::strerror(e)));
        return false;
    }
    struct stat st;
    if (stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "--app-dir: " + dir + " is not a directory";
        return false;
    }
    out = buf;
    if (out.empty() || out.back() != '/') out += '/';
    return true;
}

// PNG images of the modules, copied once: the io thread never reads a
// module's memory while it answers.
class ImageCache {
public:
    std::shared_ptr<const std::string> Get(const std::string& module, unsigned id) {
        std::string key = module + "/" + std::to_string(id);
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_images.find(key);
        if (it != m_images.end()) return it->second;
        HMODULE m = win::ModuleByName(module.c_str());
        if (!m) return nullptr;
        const win::ImageResource* img = win::FindImage(m, id);
        if (!img || !img->data) return nullptr;
        auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(img->data), img->size);
        m_images.emplace(key, bytes);
        return bytes;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const std::string>> m_images;
};

std::string LoadError(const std::string& plugin) {
    DWORD e = GetLastError();
    if (e == ERROR_DLL_INIT_FAILED) return "the plug-in " + plugin + " failed to initialise";
    std::string base = plugin;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
    std::string dir = win::ModuleDir();
    if (access((dir + "/" + base + ".so").c_str(), R_OK) != 0 &&
        access((dir + "/lib" + base + ".so").c_str(), R_OK) != 0)
        return "the plug-in " + plugin + " was not found (looked for " + base + ".so in " + dir + ")";
    const char* why = dlerror();
    return "the plug-in " + plugin + " could not be loaded" + (why ? std::string(": ") + why : std::string());
}

// The options, checked, and what must happen while the process has one
// thread (an ordinary user's --sandbox enters its user namespace). A value
// when the program ends here with that status.
std::optional<int> Prepare(int argc, char** argv, host::Options& opt, std::string& appDir, host::UrlFile& urlFile) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    if (!host::ParseOptions(args, opt, error)) {
        log::Error(error);
        return 2;
    }
    if (opt.help) {
        std::fputs(host::UsageText().c_str(), stdout);
        return 0;
    }
    if (!opt.listenLoopback)
        log::Warning("listening on " + opt.listenAddress +
                     ", which other machines may reach; only the token keeps them out");
    if (!opt.appDir.empty() && !ResolveAppDir(opt.appDir, appDir, error)) {
        log::Error(error);
        return 2;
    }
    if (opt.sandboxNm && geteuid() != 0) {
        log::Error("--sandbox-nm needs root: NetworkManager runs inside the sandbox (try sudo)");
        return 1;
    }
    // The address file's folder is checked now and held open: an ordinary
    // user's --sandbox covers /run, where $XDG_RUNTIME_DIR lies.
    if (!opt.urlFile.empty() && !urlFile.Open(opt.urlFile, &error)) {
        log::Error(error);
        return 1;
    }
    // An ordinary user builds the sandbox inside a user namespace of its
    // own, entered while this process still has a single thread.
    if (opt.sandbox && geteuid() != 0) {
        if (!host::userns::EnterForSandbox(appDir, &error)) {
            log::Error(error);
            return 1;
        }
        if (opt.open) {
            log::Warning(
                "--open: no browser can be started from inside the user namespace; "
                "open the address " +
                (urlFile.IsOpen() ? "in " + urlFile.Path() : std::string("below")) + " yourself");
            opt.open = false;
        }
    }
    return std::nullopt;
}

// Loads the plug-in and finds its entry; null (said on stderr) when it
// cannot.
host::CVelkFrame::PlugCreateFn LoadPlugin(const std::string& name) {
    HMODULE plugin = LoadLibraryA(name.c_str());
    if (!plugin) {
        log::Error(LoadError(name));
        return nullptr;
    }
    auto plugCreate = reinterpret_cast<host::CVelkFrame::PlugCreateFn>(GetProcAddress(plugin, "PlugCreate"));
    if (!plugCreate) log::Error("the plug-in " + name + " has no export PlugCreate");
    return plugCreate;
}

// What is built after the listener and the plug-in, which fail fast: the
// sandbox network of --sandbox, the warning about the rights to change
// adapters and the application folder, checked. False when the program
// ends (said on stderr).
bool BuildSurroundings(const host::Options& opt, host::SandboxSession& sandbox, std::string& appDir) {
    if (opt.sandbox) {
        host::SandboxSession::Setup setup;
        setup.namePrefix = "velk";
        setup.stateFolder = "velk-sandbox";
        setup.networkManager = opt.sandboxNm;
        setup.progress = true;
        std::string error;
        if (!sandbox.Build(setup, appDir, error)) {
            log::Error(error);
            return false;
        }
    }
    // Without the right to change some adapters, said now, not at the
    // first apply (the page still shows every adapter).
    if (!opt.sandbox) {
        std::string rights = suite::nm::AdapterRightsWarning();
        if (!rights.empty()) log::Warning(rights);
    }
    if (!appDir.empty()) {
        ::mkdir(appDir.c_str(), 0700);  // the sandbox's, on first use
        suite::SetSetting("APP_DIR", appDir);
    }
    // A folder that cannot be written is said now, with its path; the page
    // still runs (it shows and applies adapters) and fails only to save.
    std::string unwritable = host::AppDirWarning();
    if (!unwritable.empty()) log::Warning(unwritable);
    return true;
}

// Creates the frame, opens the plug-in's page and runs the message loop
// until the host is asked to stop. The exit status.
int RunPage(const host::Options& opt, host::CVelkFrame::PlugCreateFn plugCreate, host::WebServer& server,
            host::UiBridge& bridge, host::CVelkFrame& frame, host::LaunchFile& launchFile, host::UrlFile& urlFile) {
    std::string error;
    if (!frame.CreateFrame(&error)) {
        log::Error(error);
        return 1;
    }
    AfxSetMainWnd(&frame);
    frame.SetPlugCreate(plugCreate);
    bridge.SetPageLeftHandler([&frame](HWND page) { frame.LeavePage(page); });
    frame.OpenPage();
    std::string url = server.Url();
    if (urlFile.IsOpen()) {
        // The token goes into the file only: what is printed may be kept
        // (a service's journal).
        if (!urlFile.Write(url, &error)) {
            log::Error(error);
            return 1;
        }
        std::printf("velk-client: serving on %s (the address with the access token is in %s)\n",
                    url.substr(0, url.find("?token=")).c_str(), urlFile.Path().c_str());
    } else {
        std::printf("velk-client: serving on %s\n", url.c_str());
    }
    std::fflush(stdout);
    if (opt.open) {
        // The browser is sent to a launch file that only this user can
        // read; neither its command line nor its environment holds the
        // token. The launch code in the file is good for one use within
        // a minute; the file goes as soon as it is used or out of time.
        std::string why = "the kernel gave no random bytes for the launch code";
        std::string code = server.NewLaunchCode(60, [&launchFile] { launchFile.Remove(); });
        bool opened = !code.empty() && launchFile.Create(server.LaunchUrl(code), &why) &&
                      host::OpenBrowser(launchFile.FileUrl(), &why);
        if (!opened) {
            launchFile.Remove();
            log::Error(why + "; open the address " + (urlFile.IsOpen() ? "in " + urlFile.Path() : "above") +
                       " yourself");
        }
    }
    while (AfxPumpMessage()) {}
    return 0;
}

// Serves the page until the host is asked to stop; the exit status. The
// order of the start: the listener is bound and the plug-in loaded first,
// so that a port in use or a missing plug-in ends the program at once,
// before any sandbox is built.
int Serve(const host::Options& opt, StopSignals& signals, host::SandboxSession& sandbox, std::string& appDir,
          host::UrlFile& urlFile) {
    std::string token = host::security::NewToken();
    if (token.empty()) {
        log::Error("the kernel gave no random bytes for the access token");
        return 1;
    }
    ImageCache images;
    // Outlives the server, whose io thread may remove it.
    host::LaunchFile launchFile;
    host::UiBridge* bridgePtr = nullptr;
    std::atomic<host::StatusLine*> statusPtr{nullptr};
    host::WebServer::Config config;
    config.address = opt.listenAddress;
    config.port = opt.listenPort;
    config.token = token;
    config.allowHosts = opt.allowHosts;
    config.assets = host::FrontEndAssets();
    host::WebServer::Handlers handlers;
    handlers.clientOpened = [&](uint64_t c) {
        bridgePtr->ClientOpened(c);
        if (host::StatusLine* s = statusPtr.load()) s->ClientOpened(c);
    };
    handlers.clientClosed = [&](uint64_t c) {
        bridgePtr->ClientClosed(c);
        if (host::StatusLine* s = statusPtr.load()) s->ClientClosed(c);
    };
    handlers.input = [&](uint64_t c, host::InputCommand&& cmd) { bridgePtr->Input(c, std::move(cmd)); };
    handlers.image = [&](const std::string& module, unsigned id) { return images.Get(module, id); };
    host::WebServer server(config, handlers);  // stops in its destructor
    std::string error;
    if (!server.Listen(&error)) {
        log::Error(error);
        return 1;
    }
    host::CVelkFrame::PlugCreateFn plugCreate = LoadPlugin(opt.plugin);
    if (!plugCreate) return 1;
    if (!BuildSurroundings(opt, sandbox, appDir)) return 1;
    host::UiBridge bridge(server);
    bridgePtr = &bridge;
    // The server's socket and thread stay in the machine's own network
    // namespace, where the browser is.
    server.Start();
    signals.Listen([&urlFile, tearDown = sandbox.TearDownFromAnyThread()] {
        urlFile.Remove();
        tearDown();
    });

    SandboxNet* sb = sandbox.Get();
    if (sb && !sb->EnterThread(&error)) {
        log::Error("cannot enter the sandbox network: " + error);
        return 1;
    }
    bridge.Install();
    host::CVelkFrame frame;
    // The frame's status line hears the kernel of the adapters' namespace.
    host::StatusLine status(server, frame);
    if (!status.Start(&error)) log::Warning("the status line will not follow the adapters: " + error);
    statusPtr = &status;
    int rc = RunPage(opt, plugCreate, server, bridge, frame, launchFile, urlFile);

    // Orderly stop: the page saves its settings in its DestroyWindow.
    statusPtr = nullptr;
    status.Stop();
    frame.Close();
    AfxSetMainWnd(nullptr);
    bridge.Uninstall();
    server.Stop();
    if (sb) sb->LeaveThread();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    // The command line (config ..., adapters, --version) runs and ends
    // without the page's server.
    if (std::vector<std::string> args(argv + 1, argv + argc); host::cli::IsCommandLine(args))
        return host::cli::Main(args);
    host::Options opt;
    std::string appDir;
    host::UrlFile urlFile;  // removes the address file of --url-file, however main ends
    if (std::optional<int> status = Prepare(argc, argv, opt, appDir, urlFile)) return *status;

    StopSignals signals;  // first made, last gone: heard while the sandbox goes down
    if (!signals.Install()) {
        log::Error("cannot create the signal pipe");
        return 1;
    }
    host::SandboxSession sandbox;
    if (opt.dpi) win::SetDisplayDpi(opt.dpi);
    return Serve(opt, signals, sandbox, appDir, urlFile);
}
