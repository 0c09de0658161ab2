// Shared fixture of the window layer's tests: dialogs built from templates of
// a static module, a dialog class whose message map records what reaches it,
// and input helpers that deliver the queued messages.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/Input.h"
#include "win/Resources.h"
#include "win/State.h"
#include "win/afx.h"
#include "win/windows.h"

namespace wintest {

// Control ids used by the templates of the tests.
enum : int {
    IDC_RADIO_A1 = 1001,
    IDC_RADIO_A2,
    IDC_RADIO_A3,
    IDC_RADIO_B1,
    IDC_RADIO_B2,
    IDC_CHECK,
    IDC_PUSH,
    IDC_EDIT,
    IDC_EDIT2,
    IDC_COMBO,
    IDC_IP,
    IDC_MASK,
    IDC_STATIC,
    IDC_STATIC_NOTIFY,
    IDC_GROUPBOX,
    IDC_DEFPUSH,
};

// One WM_COMMAND as it reached the dialog.
struct Command {
    int id;
    int code;
    HWND from;
};

// One IPN_FIELDCHANGED, with the control's text at the time it arrived.
struct FieldChange {
    HWND from;
    int ctrlId;
    int field;
    int value;
    std::string textThen;
};

// One WM_CTLCOLOR* as seen through ON_WM_CTLCOLOR.
struct CtlColorCall {
    HWND child;
    UINT ctlColor;
};

class RecordingDialog : public CDialog {
public:
    explicit RecordingDialog(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

    std::vector<Command> commands;  // every WM_COMMAND, raw
    std::vector<std::string> mapped;  // what the message map routed
    std::vector<FieldChange> fieldChanges;
    std::vector<CtlColorCall> ctlColors;
    std::vector<std::pair<HWND, CPoint>> mouseDowns;
    std::vector<MSG> preTranslated;  // messages seen by PreTranslateMessage
    std::vector<std::string>* order = nullptr;  // shared log of the pre-translation walk
    COLORREF textColor = RGB(0, 0, 0);
    bool endOnOk = false;  // OnOK / OnCancel end the dialog
    std::function<void()> onInit;

    int CountCommands(int id, int code) const {
        int n = 0;
        for (auto& c : commands)
            if (c.id == id && c.code == code) ++n;
        return n;
    }
    int CountMapped(const std::string& what) const {
        int n = 0;
        for (auto& m : mapped)
            if (m == what) ++n;
        return n;
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (onInit) onInit();
        return TRUE;
    }
    void OnOK() override {
        mapped.push_back("OnOK");
        if (endOnOk) EndDialog(IDOK);
    }
    void OnCancel() override {
        mapped.push_back("OnCancel");
        if (endOnOk) EndDialog(IDCANCEL);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back({LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
        return CDialog::OnCommand(wParam, lParam);
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        preTranslated.push_back(*msg);
        if (order && msg->message == WM_CHAR) order->push_back("dialog");
        return CDialog::PreTranslateMessage(msg);
    }

protected:
    afx_msg void OnRadioA1() { mapped.push_back("clicked A1"); }
    afx_msg void OnRadioB1() { mapped.push_back("clicked B1"); }
    afx_msg void OnCheck() { mapped.push_back("clicked check"); }
    afx_msg void OnPush() { mapped.push_back("clicked push"); }
    afx_msg void OnComboSelChange() { mapped.push_back("selchange combo"); }
    afx_msg void OnEditKillFocus() { mapped.push_back("killfocus edit"); }
    afx_msg void OnIpKillFocus() { mapped.push_back("killfocus ip"); }
    afx_msg void OnIpSetFocus() { mapped.push_back("setfocus ip"); }
    afx_msg LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()
};

// A child window object whose pre-translation hook is logged and may consume
// WM_CHAR.
class HookedWnd : public CWnd {
public:
    std::vector<std::string>* order = nullptr;
    std::string name;
    bool consume = false;
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message != WM_CHAR) return FALSE;
        if (order) order->push_back(name);
        return consume ? TRUE : FALSE;
    }
};

// The static module that holds `tmpl` (registered once per template).
HMODULE ModuleFor(const win::DialogTemplate& tmpl);

// Text of a window through WM_GETTEXT.
std::string TextOf(HWND h);

class WinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the dialog of `tmpl` modeless and shows it.
    RecordingDialog& Open(const win::DialogTemplate& tmpl, CWnd* parent = nullptr);
    HWND Item(int id) const { return ::GetDlgItem(dlg->m_hWnd, id); }
    HWND Dlg() const { return dlg->m_hWnd; }

    // Input, then everything it causes.
    static void Click(HWND h) {
        ASSERT_TRUE(win::input::Click(h));
        win::PumpPending();
    }
    static void Type(const std::string& text) {
        ASSERT_TRUE(win::input::TypeText(text));
        win::PumpPending();
    }
    static void Key(UINT vk, bool shift = false) {
        ASSERT_TRUE(win::input::KeyPress(vk, shift));
        win::PumpPending();
    }

    std::unique_ptr<RecordingDialog> dlg;
};

}  // namespace wintest
