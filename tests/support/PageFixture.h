// A fixture that loads the TCP/IP configuration module into a test frame
// window, with recording fakes in place of the suite's services, the
// message box, the busy animation and the ARP probe. Tests drive the page
// through the window layer's input calls, as a user would. Controls, images
// and private messages are named as in plugin/resource.h.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plugin/resource.h"
#include "suite/KitHost.h"
#include "suite/ServiceBackends.h"
#include "suite/Settings.h"
#include "win/Input.h"
#include "win/State.h"
#include "win/afx.h"
#include "win/iphlpapi.h"

namespace pagetest {

// Everything the fakes see, in order: "radar.show", "radar.close",
// "msgbox:<text>", "SetAdapterIPInfo", "SetIEProxy", "EnableAdapter",
// "eventlog:<line>", "arp:<dotted address>".
using EventList = std::vector<std::string>;

// How the window layer names an image in a window's properties:
// "<module>/<resource id>".
inline std::string ImageName(const std::string& module, int id) {
    return module + "/" + std::to_string(id);
}
inline std::string PageImage(int id) {
    return ImageName("VELKPlug_TcpipConfig.dll", id);
}
inline std::string SuiteImage(int id) {
    return ImageName("VELKResource_V9.dll", id);
}
// How that text ends, whatever the module: "/<resource id>".
inline std::string ImageSuffix(int id) {
    return ImageName("", id);
}

inline _ADDRESS_ENTRY Entry(const std::string& address, const std::string& mask = "") {
    _ADDRESS_ENTRY e;
    e.strAddress = address;
    e.strMask = mask;
    return e;
}

// A fixed-address record: one address with its mask, the gateway when
// given, and the DNS servers.
inline _ADAPTER_INFO Fixed(const std::string& ip, const std::string& mask, const std::string& gw = "",
                           const std::vector<std::string>& dns = {}) {
    _ADAPTER_INFO i;
    i.vecIpAddress.push_back(Entry(ip, mask));
    if (!gw.empty()) i.vecGateway.push_back(Entry(gw));
    for (const auto& d : dns) i.vecDns.push_back(Entry(d));
    return i;
}

// The entries of a list as "address" or "address/mask".
inline std::vector<std::string> Texts(const std::vector<_ADDRESS_ENTRY>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.strMask.empty() ? e.strAddress : e.strAddress + "/" + e.strMask);
    return out;
}

class FakeAdapters : public suite::IAdapterBackend {
public:
    explicit FakeAdapters(EventList& events) : m_events(events) {}
    std::vector<_ADAPTER_INFO> infos;
    std::vector<tag_ADAPTER> ids;
    std::map<std::string, COMMON_eNicState> states;  // missing = enabled
    long setResult = 0;
    std::vector<_ADAPTER_INFO> applied;  // records handed to SetAdapterIPInfo
    // EnableAdapter: when true the adapter comes on and gets this record.
    bool enableTurnsOn = true;
    std::map<std::string, _ADAPTER_INFO> recordAfterEnable;
    std::vector<std::pair<std::string, unsigned>> enableCalls;
    int getInfoCalls = 0, getIdsCalls = 0;

    long GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& out) override {
        ++getInfoCalls;
        for (auto& i : infos) out.push_back(i);
        return 0;
    }
    long SetAdapterIPInfo(_ADAPTER_INFO& info) override {
        m_events.push_back("SetAdapterIPInfo");
        applied.push_back(info);
        return setResult;
    }
    int RetrieveAdapterIdList(std::vector<tag_ADAPTER>& out, std::string&) override {
        ++getIdsCalls;
        for (auto& i : ids) out.push_back(i);
        return 0;
    }
    int IsEnabled(const std::string& id, COMMON_eNicState& state) override {
        auto it = states.find(id);
        state = it == states.end() ? COMMON_NIC_ENABLED : it->second;
        return 0;
    }
    int EnableAdapter(const std::string& id, COMMON_eNicState, unsigned timeoutMs) override {
        m_events.push_back("EnableAdapter");
        enableCalls.emplace_back(id, timeoutMs);
        if (enableTurnsOn) {
            states[id] = COMMON_NIC_ENABLED;
            auto it = recordAfterEnable.find(id);
            if (it != recordAfterEnable.end()) infos.push_back(it->second);
        }
        return 0;
    }

    // An adapter with a settings record.
    void Add(const std::string& id, const std::string& name, _ADAPTER_INFO info) {
        info.strAdapterId = id;
        if (info.strMacAddress.empty()) info.strMacAddress = "02-00-00-00-00-01";
        infos.push_back(info);
        ids.push_back(tag_ADAPTER{id, name, ""});
    }
    // A switched-off adapter: listed, no record, state 2.
    void AddSwitchedOff(const std::string& id, const std::string& name) {
        ids.push_back(tag_ADAPTER{id, name, ""});
        states[id] = COMMON_NIC_DISABLED;
    }

private:
    EventList& m_events;
};

class FakeProxy : public suite::IProxyBackend {
public:
    explicit FakeProxy(EventList& events) : m_events(events) {}
    COMMON_ServerAddress server;
    bool enabled = false;
    int getResult = 0, setResult = 0;
    std::vector<std::pair<COMMON_ServerAddress, bool>> sets;

    int GetProxy(COMMON_ServerAddress& s, bool& e, std::string&) override {
        if (getResult) return getResult;
        s = server;
        e = enabled;
        return 0;
    }
    int SetProxy(const COMMON_ServerAddress& s, bool e, std::string&) override {
        m_events.push_back("SetIEProxy");
        sets.emplace_back(s, e);
        if (setResult) return setResult;
        server = s;
        enabled = e;
        return 0;
    }

private:
    EventList& m_events;
};

class FakeEventLog : public suite::IEventLogBackend {
public:
    explicit FakeEventLog(EventList& events) : m_events(events) {}
    std::vector<suite::EventRecord> records;
    void Write(const suite::EventRecord& r) override {
        m_events.push_back("eventlog:" + std::to_string(r.line));
        records.push_back(r);
    }

private:
    EventList& m_events;
};

class FakeArp : public win::IArpBackend {
public:
    explicit FakeArp(EventList& events) : m_events(events) {}
    std::map<std::string, std::vector<BYTE>> answers;  // dotted address -> hardware address
    DWORD result = NO_ERROR;
    DWORD SendArp(IPAddr dest, IPAddr, void* mac, ULONG* len) override {
        in_addr a;
        a.s_addr = dest;
        std::string text = inet_ntoa(a);
        m_events.push_back("arp:" + text);
        auto it = answers.find(text);
        if (result != NO_ERROR || it == answers.end()) {
            *len = 0;
            return result != NO_ERROR ? result : static_cast<DWORD>(ERROR_BAD_NET_NAME);
        }
        size_t n = std::min<size_t>(it->second.size(), *len);
        memcpy(mac, it->second.data(), n);
        *len = static_cast<ULONG>(n);
        return NO_ERROR;
    }

private:
    EventList& m_events;
};

class FakeRadar : public suite::IRadarSink {
public:
    explicit FakeRadar(EventList& events) : m_events(events) {}
    void RadarShow(HWND) override { m_events.push_back("radar.show"); }
    void RadarClose(HWND) override { m_events.push_back("radar.close"); }

private:
    EventList& m_events;
};

class PageFixture : public ::testing::Test {
protected:
    EventList events;
    FakeAdapters adapters{events};
    FakeProxy proxy{events};
    FakeEventLog eventLog{events};
    FakeArp arp{events};
    FakeRadar radar{events};
    std::vector<suite::MessageBoxCall> boxes;
    std::string appDir;
    HMODULE module = nullptr;
    CWnd frame;
    HWND page = nullptr;
    int dpi = 96;

    void SetUp() override {
        win::ResetAll();
        char tmpl[] = "/tmp/velk-page-test-XXXXXX";
        appDir = mkdtemp(tmpl);
        appDir += "/";
        suite::SetSetting("APP_DIR", appDir);
        suite::SetAdapterBackend(&adapters);
        suite::SetProxyBackend(&proxy);
        suite::SetEventLogBackend(&eventLog);
        win::SetArpBackend(&arp);
        suite::SetRadarSink(&radar);
        suite::SetMessageBoxHook([this](const suite::MessageBoxCall& c) {
            events.push_back("msgbox:" + c.text);
            boxes.push_back(c);
            return IDOK;
        });
    }

    void TearDown() override {
        if (frame.m_hWnd) ::DestroyWindow(frame.m_hWnd);
        win::PumpPending();
        if (module) FreeLibrary(module);
        module = nullptr;
        win::ResetAll();
        suite::SetMessageBoxHook(nullptr);
        suite::SetRadarSink(nullptr);
        win::SetArpBackend(nullptr);
        suite::SetEventLogBackend(nullptr);
        suite::SetProxyBackend(nullptr);
        suite::SetAdapterBackend(nullptr);
        suite::ClearSetting("APP_DIR");
        std::error_code ec;
        std::filesystem::remove_all(appDir, ec);
    }

    // Loads the module (once) and opens the page in a new frame window.
    void OpenPage() {
        win::SetDisplayDpi(dpi);
        if (!module) {
            module = LoadLibraryA("VELKPlug_TcpipConfig.dll");
            ASSERT_NE(module, nullptr) << "the plug-in module was not found beside the test";
        }
        if (!frame.m_hWnd) {
            static bool registered = false;
            if (!registered) {
                WNDCLASSA wc;
                wc.lpfnWndProc = DefWindowProcA;
                wc.lpszClassName = "PageTestFrame";
                RegisterClassA(&wc);
                registered = true;
            }
            ASSERT_TRUE(frame.CreateEx(0, "PageTestFrame", "frame", WS_POPUP | WS_VISIBLE, 100, 100, 900, 480, nullptr,
                                       nullptr));
        }
        auto create = reinterpret_cast<void (*)(CWnd*)>(GetProcAddress(module, "PlugCreate"));
        ASSERT_NE(create, nullptr);
        create(&frame);
        win::PumpPending();
        page = nullptr;
        for (HWND c = GetWindow(frame.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char cls[32];
            GetClassNameA(c, cls, sizeof cls);
            if (std::string(cls) == "#32770") page = c;
        }
        ASSERT_NE(page, nullptr) << "PlugCreate made no page window";
    }

    HWND Item(int id) const { return GetDlgItem(page, id); }
    HWND Field(int id, int i) const {
        HWND f = GetWindow(Item(id), GW_CHILD);
        for (int k = 0; k < i && f; ++k) f = GetWindow(f, GW_HWNDNEXT);
        return f;
    }
    std::string Text(int id) const { return Text(Item(id)); }
    static std::string Text(HWND h) {
        char buf[512] = {};
        GetWindowTextA(h, buf, sizeof buf);
        return buf;
    }
    bool Checked(int id) const { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    bool Visible(int id) const { return IsWindowVisible(Item(id)) != FALSE; }
    void Pump() { win::PumpPending(); }
    // A user's click; false when the input was dropped.
    bool Click(HWND h) {
        bool ok = win::input::Click(h);
        Pump();
        return ok;
    }
    bool Click(int id) { return Click(Item(id)); }
    // Clicks into field 0 of an IP address control (or an edit box), clears
    // it and types the text as the user would ("." moves to the next field).
    void Type(int id, const std::string& text) {
        HWND target = Item(id);
        char cls[32];
        GetClassNameA(target, cls, sizeof cls);
        if (std::string(cls) == "SysIPAddress32") {
            SendMessageA(target, IPM_CLEARADDRESS, 0, 0);
            target = Field(id, 0);
        } else {
            SetWindowTextA(target, "");
        }
        Click(target);
        win::input::TypeText(text);
        Pump();
    }
    // Types into an IP address control reached with the keyboard (no click,
    // so that no mask is filled in on the way); "" leaves it blank.
    void Enter(int id, const std::string& text) {
        SendMessageA(Item(id), IPM_CLEARADDRESS, 0, 0);
        SetFocus(Field(id, 0));
        if (!text.empty()) win::input::TypeText(text);
        Pump();
    }
    void SetText(int id, const std::string& text) { SetWindowTextA(Item(id), text.c_str()); }
    void Key(UINT vk, bool shift = false) {
        win::input::KeyPress(vk, shift);
        Pump();
    }
    // The control that has the focus: for a field of an IP address
    // control, that control; 0 when nothing has it.
    int FocusId() const {
        HWND f = GetFocus();
        if (!f) return 0;
        char cls[32] = {};
        GetClassNameA(f, cls, sizeof cls);
        if (std::string(cls) == "SysIPAddressField") f = GetParent(f);
        return GetDlgCtrlID(f);
    }
    // The user chooses a line of the adapter list.
    void Choose(int line) {
        win::input::Click(Item(IDC_COMBO_ADAPTER));
        win::input::ChooseItem(Item(IDC_COMBO_ADAPTER), line);
        Pump();
    }
    void Apply() { ASSERT_TRUE(Click(IDC_BUTTON_APPLY)) << "the apply button takes no input"; }
    // The host closes the page window through the page's own DestroyWindow;
    // the page object stays.
    void ClosePage() {
        CWnd::FromHandlePermanent(page)->DestroyWindow();
        Pump();
    }
    // The run-time configuration buttons, top first. They live in the
    // sheet of the page's column window.
    std::vector<HWND> ConfigButtons() const {
        std::vector<HWND> out;
        HWND sheet = GetDlgItem(Item(IDC_CONFIG_COLUMN), IDC_CONFIG_SHEET);
        for (HWND c = GetWindow(sheet, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (GetDlgCtrlID(c) == ID_CONFIG_BUTTON) out.push_back(c);
        return out;
    }
    RECT ClientRectInPage(HWND h) const {
        RECT r;
        GetWindowRect(h, &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ScreenToClient(page, &a);
        ScreenToClient(page, &b);
        return RECT{a.x, a.y, b.x, b.y};
    }
    // ---- the name dialog: a top-level dialog window with the name edit box ----
    HWND NameDialog() const {
        if (!frame.m_hWnd) return nullptr;
        for (HWND w = GetWindow(frame.m_hWnd, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT)) {
            char cls[32];
            GetClassNameA(w, cls, sizeof cls);
            if (std::string(cls) == "#32770" && GetDlgItem(w, IDC_EDIT_CONFIG_NAME) &&
                GetDlgItem(w, IDC_BUTTON_NAME_OK))
                return w;
        }
        return nullptr;
    }
    bool NameDialogShown() const {
        HWND d = NameDialog();
        return d && IsWindowVisible(d);
    }
    HWND NameItem(int id) const { return GetDlgItem(NameDialog(), id); }
    std::string Prop(HWND h, const std::string& key) const { return win::GetWindowProp(h, key); }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (auto& b : boxes) out.push_back(b.text);
        return out;
    }
};

}  // namespace pagetest
