// velk-client: loads the plug-in, runs the UI thread and serves the window
// to the browser.
//
// Threads: the main thread is the UI thread (it owns every window and runs
// the message loop); the io thread runs the web server; a small thread
// hears of SIGINT, SIGTERM and SIGHUP and asks the UI thread to stop.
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
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/Assets.h"
#include "host/Frame.h"
#include "host/Launch.h"
#include "host/Options.h"
#include "host/Security.h"
#include "host/UiBridge.h"
#include "host/UserNamespace.h"
#include "host/WebServer.h"
#include "suite/Settings.h"
#include "win/Resources.h"
#include "win/State.h"
#include "win/afx.h"

#if defined(VELK_HAVE_SANDBOX) && __has_include("host/sandbox/SandboxNet.h")
#include "host/sandbox/SandboxNet.h"
#include "host/sandbox/SandboxNm.h"
#define VELK_SANDBOX 1
#else
#define VELK_SANDBOX 0
#endif

namespace {

void Fail(const std::string& message) { std::fprintf(stderr, "velk-client: %s\n", message.c_str()); }

int g_signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int sig) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    ssize_t n = write(g_signalPipe[1], &b, 1);
    (void)n;
    errno = saved;
}

// The application directory of --app-dir: absolute, existing, ending in "/".
bool ResolveAppDir(const std::string& dir, std::string& out, std::string& error) {
    char buf[PATH_MAX];
    if (!realpath(dir.c_str(), buf)) {
        error = "--app-dir: " + dir + " does not exist";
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

#if VELK_SANDBOX
std::atomic<SandboxNet*> g_sandbox{nullptr};
std::atomic<SandboxNm*> g_sandboxNm{nullptr};

std::string SandboxStateDir() {
    std::string base = "/run";
    if (const char* x = std::getenv("XDG_RUNTIME_DIR")) {
        struct stat st;
        if (*x == '/' && stat(x, &st) == 0 && S_ISDIR(st.st_mode)) base = x;
    }
    return base + "/velk-sandbox-" + std::to_string(getpid());
}
#endif

void TearDownSandbox() {
    if (SandboxNm* nm = g_sandboxNm.exchange(nullptr)) {
        std::fprintf(stderr, "velk-client: stopping the sandbox's NetworkManager\n");
        delete nm;
    }
#if VELK_SANDBOX
    if (SandboxNet* sb = g_sandbox.exchange(nullptr)) {
        std::fprintf(stderr, "velk-client: taking the sandbox network down\n");
        delete sb;
    }
#endif
}

std::string LoadError(const std::string& plugin) {
    DWORD e = GetLastError();
    if (e == ERROR_DLL_INIT_FAILED) return "the plug-in " + plugin + " failed to initialise";
    std::string base = plugin;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
    std::string dir = win::ProgramDir();
    if (access((dir + "/" + base + ".so").c_str(), R_OK) != 0 &&
        access((dir + "/lib" + base + ".so").c_str(), R_OK) != 0)
        return "the plug-in " + plugin + " was not found (looked for " + base + ".so beside velk-client in " + dir + ")";
    const char* why = dlerror();
    return "the plug-in " + plugin + " could not be loaded" + (why ? std::string(": ") + why : std::string());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    host::Options opt;
    std::string error;
    if (!host::ParseOptions(args, opt, error)) {
        Fail(error);
        return 2;
    }
    if (opt.help) {
        std::fputs(host::UsageText().c_str(), stdout);
        return 0;
    }
    if (!opt.listenLoopback) {
        Fail("warning: listening on " + opt.listenAddress +
             ", which other machines may reach; only the token keeps them out");
    }
    std::string appDir;
    if (!opt.appDir.empty()) {
        if (!ResolveAppDir(opt.appDir, appDir, error)) {
            Fail(error);
            return 2;
        }
    }
#if !VELK_SANDBOX
    if (opt.sandbox) {
        Fail("--sandbox is not available: this velk-client was built without the sandbox network");
        return 2;
    }
#endif
#if VELK_SANDBOX
    if (opt.sandboxNm && geteuid() != 0) {
        Fail("--sandbox-nm needs root: NetworkManager runs inside the sandbox (try sudo)");
        return 1;
    }
    // An ordinary user builds the sandbox inside a user namespace of its
    // own, entered while this process still has a single thread.
    if (opt.sandbox && geteuid() != 0) {
        if (!host::userns::EnterForSandbox(appDir, &error)) {
            Fail(error);
            return 1;
        }
        if (opt.open) {
            Fail("warning: --open: no browser can be started from inside the user namespace; "
                 "open the address below yourself");
            opt.open = false;
        }
    }
#endif

    // SIGINT, SIGTERM and SIGHUP only write a byte into a pipe; a thread of
    // our own reads it and asks the UI thread to stop. (A handler, not a
    // blocked mask: programs started from here get the default actions.)
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0) {
        Fail("cannot create the signal pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

#if VELK_SANDBOX
    std::unique_ptr<SandboxNet> sandboxOwner;
    if (opt.sandbox) {
        if (geteuid() != 0) {
            Fail("--sandbox needs root: it builds network namespaces (try sudo)");
            return 1;
        }
        std::string sweepError;
        if (!SandboxNet::Sweep(&sweepError)) Fail("warning: old sandboxes could not be removed: " + sweepError);
        std::string stateDir = SandboxStateDir();
        std::fprintf(stderr, "velk-client: building the sandbox network in %s ...\n", stateDir.c_str());
        sandboxOwner = SandboxNet::Create(SandboxNet::UniqueName("velk"), stateDir, &error);
        if (!sandboxOwner) {
            Fail("the sandbox network could not be built: " + error);
            return 1;
        }
        // Before anything in this process uses GLib (the proxy service):
        // the sandbox's own desktop settings, not the user's.
        setenv("GSETTINGS_BACKEND", "keyfile", 1);
        setenv("XDG_CONFIG_HOME", sandboxOwner->GSettingsDir().c_str(), 1);
        if (appDir.empty()) appDir = sandboxOwner->AppDir();
        suite::SetSetting("RESOLV_CONF", sandboxOwner->ResolvConf());
        suite::SetSetting("STATE_DIR", sandboxOwner->ServiceStateDir());
        suite::SetSetting("EVENTLOG_FILE", sandboxOwner->StateDir() + "/eventlog.txt");
        g_sandbox = sandboxOwner.release();
        if (opt.sandboxNm) {
            std::fprintf(stderr, "velk-client: starting NetworkManager inside the sandbox ...\n");
            std::unique_ptr<SandboxNm> nm = SandboxNm::Start(*g_sandbox.load(), SandboxNm::Auth::Allow, &error);
            if (!nm) {
                Fail("NetworkManager could not be started in the sandbox: " + error);
                TearDownSandbox();
                return 1;
            }
            g_sandboxNm = nm.release();
        }
    }
#endif
    if (!appDir.empty()) {
        ::mkdir(appDir.c_str(), 0700);
        suite::SetSetting("APP_DIR", appDir);
    }
    if (opt.dpi) win::SetDisplayDpi(opt.dpi);

    std::string token = host::security::NewToken();
    if (token.empty()) {
        Fail("the kernel gave no random bytes for the access token");
        TearDownSandbox();
        return 1;
    }

    ImageCache images;
    // Outlives the server, whose io thread may remove it.
    host::LaunchFile launchFile;
    host::UiBridge* bridgePtr = nullptr;
    host::WebServer::Config config;
    config.address = opt.listenAddress;
    config.port = opt.listenPort;
    config.token = token;
    config.allowHosts = opt.allowHosts;
    config.assets = host::FrontEndAssets();
    host::WebServer::Handlers handlers;
    handlers.clientOpened = [&](uint64_t c) { bridgePtr->ClientOpened(c); };
    handlers.clientClosed = [&](uint64_t c) { bridgePtr->ClientClosed(c); };
    handlers.input = [&](uint64_t c, host::InputCommand&& cmd) { bridgePtr->Input(c, std::move(cmd)); };
    handlers.image = [&](const std::string& module, unsigned id) { return images.Get(module, id); };
    host::WebServer server(config, handlers);
    if (!server.Listen(&error)) {
        Fail(error);
        TearDownSandbox();
        return 1;
    }
    host::UiBridge bridge(server);
    bridgePtr = &bridge;
    // The server's socket and thread stay in the machine's own network
    // namespace, where the browser is.
    server.Start();

    std::thread([] {
        int stopRequests = 0;
        for (;;) {
            unsigned char b = 0;
            ssize_t n = read(g_signalPipe[0], &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1) return;
            int sig = b;
            if (stopRequests++ == 0) {
                std::fprintf(stderr, "velk-client: stopping (signal %d)\n", sig);
                PostQuitMessage(0);
            } else {
                // The UI thread is stuck in a long call: stop at once.
                std::fprintf(stderr, "velk-client: stopping at once\n");
                TearDownSandbox();
                std::_Exit(128 + sig);
            }
        }
    }).detach();

#if VELK_SANDBOX
    if (SandboxNet* sb = g_sandbox.load()) {
        if (!sb->EnterThread(&error)) {
            Fail("cannot enter the sandbox network: " + error);
            server.Stop();
            TearDownSandbox();
            return 1;
        }
    }
#endif

    bridge.Install();
    host::CVelkFrame frame;
    int rc = 0;
    if (!frame.CreateFrame(&error)) {
        Fail(error);
        rc = 1;
    }
    HMODULE plugin = nullptr;
    host::CVelkFrame::PlugCreateFn plugCreate = nullptr;
    if (rc == 0) {
        AfxSetMainWnd(&frame);
        plugin = LoadLibraryA(opt.plugin.c_str());
        if (!plugin) {
            Fail(LoadError(opt.plugin));
            rc = 1;
        } else {
            plugCreate = reinterpret_cast<host::CVelkFrame::PlugCreateFn>(GetProcAddress(plugin, "PlugCreate"));
            if (!plugCreate) {
                Fail("the plug-in " + opt.plugin + " has no export PlugCreate");
                rc = 1;
            }
        }
    }
    if (rc == 0) {
        frame.SetPlugCreate(plugCreate);
        bridge.SetPageLeftHandler([&frame](HWND page) { frame.LeavePage(page); });
        frame.OpenPage();
        std::string url = server.Url();
        std::printf("velk-client: serving on %s\n", url.c_str());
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
                Fail(why + "; open the address above yourself");
            }
        }
        while (AfxPumpMessage()) {
        }
    }

    // Orderly stop: the page saves its settings in its DestroyWindow.
    frame.Close();
    AfxSetMainWnd(nullptr);
    bridge.Uninstall();
    server.Stop();
#if VELK_SANDBOX
    if (SandboxNet* sb = g_sandbox.load()) sb->LeaveThread();
#endif
    TearDownSandbox();
    return rc;
}
