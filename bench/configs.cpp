// Cost of the saved-configuration list with 0 (the page alone), 10, 1,000
// and 10,000 stored configurations, each a median of several runs:
//   open      PlugCreate with no page window: the page is built and
//             ReloadSavedConfigs reads the file and makes one button per
//             configuration;
//   close     the host destroys the page window with all its buttons;
//   reopen    PlugCreate while the window exists (close, then open);
//   save-into a press on "保存配置" with a saved configuration selected;
//   save-new  the press on OK in the name dialog.
// Both saves write the file and rebuild the list. The page runs in the real
// module with its real encrypted configuration file; adapters, proxy and
// message box are fakes. Arguments: other counts of configurations.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchCommon.h"
#include "suite/KitHost.h"
#include "suite/ServiceBackends.h"
#include "suite/Settings.h"
#include "suite/SuiteConfigFile.h"
#include "win/Input.h"
#include "win/Resources.h"
#include "win/State.h"
#include "win/afx.h"

namespace {

using bench::NowMs;

class Adapters : public suite::IAdapterBackend {
public:
    long GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& out) override {
        _ADAPTER_INFO i;
        i.strAdapterId = "eth0";
        i.strMacAddress = "02-00-00-00-00-01";
        _ADDRESS_ENTRY a;
        a.strAddress = "10.0.0.2";
        a.strMask = "255.0.0.0";
        i.vecIpAddress.push_back(a);
        out.push_back(i);
        return 0;
    }
    long SetAdapterIPInfo(_ADAPTER_INFO&) override { return 0; }
    int RetrieveAdapterIdList(std::vector<tag_ADAPTER>& out, std::string&) override {
        out.push_back(tag_ADAPTER{"eth0", "有线网卡", ""});
        return 0;
    }
    int IsEnabled(const std::string&, COMMON_eNicState& state) override {
        state = COMMON_NIC_ENABLED;
        return 0;
    }
    int EnableAdapter(const std::string&, COMMON_eNicState, unsigned) override { return 0; }
};

class Proxy : public suite::IProxyBackend {
public:
    int GetProxy(COMMON_ServerAddress& s, bool& e, std::string&) override {
        s.strHost = "10.0.0.8";
        s.nPort = 8080;
        e = false;
        return 0;
    }
    int SetProxy(const COMMON_ServerAddress&, bool, std::string&) override { return 0; }
};

class EventLog : public suite::IEventLogBackend {
public:
    void Write(const suite::EventRecord&) override {}
};

class Radar : public suite::IRadarSink {
public:
    void RadarShow(HWND) override {}
    void RadarClose(HWND) override {}
};

double Median(const std::vector<double>& v) {
    return bench::Summarise(v).median;
}

const char* const kValue = "0,0,192.168.5.20,255.255.255.0,192.168.5.1,192.168.5.1,,,,,1,1,10.0.0.8,8080,有线网卡";

// Writes n configurations. The file is built on tmpfs, where its thousands
// of synchronised writes cost nothing, and then copied with its key into dir.
bool PreFill(const std::string& dir, int n) {
    if (n == 0) return true;
    char shm[] = "/dev/shm/velk-bench-configs-XXXXXX";
    if (!mkdtemp(shm)) return false;
    std::string build = std::string(shm) + "/";
    bool ok = true;
    {
        CCryptConfigFile file;
        ok = file.Open(build + "UserConfig_Ip.dat", "") == 0;
        for (int i = 0; ok && i < n; ++i) ok = file.WriteString("IPCONFIG", "配置" + std::to_string(i), kValue) == 0;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const char* name : {"UserConfig_Ip.dat", ".velk-config.key"}) {
        if (!ok) break;
        fs::copy_file(build + name, dir + name, fs::copy_options::overwrite_existing, ec);
        ok = !ec && chmod((dir + name).c_str(), 0600) == 0;
    }
    fs::remove_all(shm, ec);
    return ok;
}

HWND PageOf(const CWnd& frame) {
    for (HWND c = GetWindow(frame.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[32];
        GetClassNameA(c, cls, sizeof cls);
        if (std::string(cls) == "#32770") return c;
    }
    return nullptr;
}

HWND NameDialog(HWND anyTopLevel) {
    for (HWND w = GetWindow(anyTopLevel, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT))
        if (GetDlgItem(w, 13325) && GetDlgItem(w, 13318)) return w;
    return nullptr;
}

size_t CountButtons(HWND page) {
    size_t n = 0;
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == 14101) ++n;
    return n;
}

HWND FirstButton(HWND page) {
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == 14101) return c;
    return nullptr;
}

HWND FirstSavedButton(HWND page) {
    int seen = 0;
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == 14101 && seen++ == 1) return c;
    return nullptr;
}

struct Figures {
    double open = 0, close = 0, reopen = 0, saveInto = 0, saveNew = 0;
    size_t buttons = 0;
};

HWND PageAfterCreate(void (*create)(CWnd*), CWnd& frame, double& ms) {
    double t = NowMs();
    create(&frame);
    win::PumpPending();
    ms = NowMs() - t;
    return PageOf(frame);
}

bool Run(int n, int repeats, Figures& f) {
    char tmpl[] = "/tmp/velk-bench-configs-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    std::string dir = std::string(tmpl) + "/";
    bool ok = PreFill(dir, n);
    if (!ok) std::fprintf(stderr, "could not fill %s\n", dir.c_str());
    suite::SetSetting("APP_DIR", dir);

    // A fresh module, so that its one page object opens this directory's file.
    HMODULE module = ok ? LoadLibraryA("VELKPlug_TcpipConfig.dll") : nullptr;
    auto create = module ? reinterpret_cast<void (*)(CWnd*)>(GetProcAddress(module, "PlugCreate")) : nullptr;
    CWnd frame;
    if (ok && !create) std::fprintf(stderr, "the plug-in module was not found\n");
    ok = ok && create &&
         frame.CreateEx(0, "BenchFrame", "frame", WS_POPUP | WS_VISIBLE, 0, 0, 900, 480, nullptr, nullptr);
    std::vector<double> opens, closes, reopens, times;
    HWND page = nullptr;
    for (int i = 0; ok && i < repeats; ++i) {
        // Open: a new page window (OnInitDialog, ReloadSavedConfigs).
        double ms = 0;
        page = PageAfterCreate(create, frame, ms);
        opens.push_back(ms);
        f.buttons = page ? CountButtons(page) : 0;
        ok = page && f.buttons == static_cast<size_t>(n) + 1;
        if (!ok) std::fprintf(stderr, "%zu buttons for %d configurations\n", f.buttons, n);
        // Reopen: the host asks for the page while its window exists.
        page = ok ? PageAfterCreate(create, frame, ms) : nullptr;
        reopens.push_back(ms);
        // Close: the host destroys the page window.
        double t = NowMs();
        if (page) CWnd::FromHandlePermanent(page)->DestroyWindow();
        win::PumpPending();
        closes.push_back(NowMs() - t);
    }
    if (ok) {
        f.open = Median(opens);
        f.close = Median(closes);
        f.reopen = Median(reopens);
        double ms = 0;
        page = PageAfterCreate(create, frame, ms);
        ok = page != nullptr;
    }

    // Into the selected configuration: the confirmation, then the rebuild.
    for (int i = 0; ok && n > 0 && i < repeats; ++i) {
        win::input::Click(FirstSavedButton(page));
        win::PumpPending();
        double t = NowMs();
        win::input::Click(GetDlgItem(page, 13495));
        win::PumpPending();
        times.push_back(NowMs() - t);
    }
    if (ok && !times.empty()) f.saveInto = Median(times);

    // As new: the name typed, then the press on OK is timed.
    times.clear();
    for (int i = 0; ok && i < repeats; ++i) {
        win::input::Click(FirstButton(page));  // the live settings
        win::PumpPending();
        win::input::Click(GetDlgItem(page, 13495));
        win::PumpPending();
        HWND dialog = NameDialog(frame.m_hWnd);
        if (!dialog) {
            std::fprintf(stderr, "no name dialog\n");
            ok = false;
            break;
        }
        SetWindowTextA(GetDlgItem(dialog, 13325), ("新" + std::to_string(i)).c_str());
        double t = NowMs();
        win::input::Click(GetDlgItem(dialog, 13318));
        win::PumpPending();
        times.push_back(NowMs() - t);
        ok = IsWindowVisible(dialog) == FALSE;
        if (!ok) std::fprintf(stderr, "the name was not accepted\n");
    }
    if (ok) f.saveNew = Median(times);
    ok = ok && CountButtons(page) == static_cast<size_t>(n + repeats) + 1;

    if (frame.m_hWnd) ::DestroyWindow(frame.m_hWnd);
    win::PumpPending();
    if (module) FreeLibrary(module);
    suite::ClearSetting("APP_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // 0 gives the cost of the page without saved configurations.
    std::vector<int> counts = {0, 10, 1000, 10000};
    if (argc > 1) {
        counts.clear();
        for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    }
    win::AddModuleSearchDir((win::ProgramDir() + "/../bin").c_str());
    Adapters adapters;
    Proxy proxy;
    EventLog log;
    Radar radar;
    suite::SetAdapterBackend(&adapters);
    suite::SetProxyBackend(&proxy);
    suite::SetEventLogBackend(&log);
    suite::SetRadarSink(&radar);
    suite::SetMessageBoxHook([](const suite::MessageBoxCall&) { return IDOK; });
    WNDCLASSA wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "BenchFrame";
    RegisterClassA(&wc);

    // Medians of several runs. "us/config" is the open's cost above that of
    // the page without saved configurations, per configuration.
    std::printf("%8s %8s %9s %10s %9s %10s %12s %12s\n", "configs", "buttons", "open ms", "us/config", "close ms",
                "reopen ms", "save-into ms", "save-new ms");
    int status = 0;
    double base = -1;
    for (int n : counts) {
        Figures f;
        int repeats = n >= 10000 ? 3 : 15;
        if (!Run(n, repeats, f)) {
            std::printf("%8d  failed (page, buttons or dialog not as expected)\n", n);
            status = 1;
            continue;
        }
        if (n == 0) base = f.open;
        char perConfig[32] = "-", saveInto[32] = "-";
        if (n > 0 && base >= 0) std::snprintf(perConfig, sizeof perConfig, "%.2f", 1000.0 * (f.open - base) / n);
        if (n > 0) std::snprintf(saveInto, sizeof saveInto, "%.2f", f.saveInto);
        std::printf("%8d %8zu %9.2f %10s %9.2f %10.2f %12s %12.2f\n", n, f.buttons, f.open, perConfig, f.close,
                    f.reopen, saveInto, f.saveNew);
        std::fflush(stdout);
    }
    suite::SetMessageBoxHook(nullptr);
    suite::SetRadarSink(nullptr);
    suite::SetEventLogBackend(nullptr);
    suite::SetProxyBackend(nullptr);
    suite::SetAdapterBackend(nullptr);
    return status;
}
