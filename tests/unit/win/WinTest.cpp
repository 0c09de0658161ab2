/*
 * Records what the window layer delivers to a dialog, and resets that layer's global state before
 * and after a test. The message map routes clicks, focus changes, notifications, colour requests
 * and mouse presses to handlers that append to the dialog's vectors, which a test then reads. Open
 * points the resource handle at the template's module before it creates the dialog, because
 * creation finds the template through that handle.
 */
#include "tests/unit/win/WinTest.h"

#include <map>

namespace wintest {

BEGIN_MESSAGE_MAP(RecordingDialog, CDialog)
ON_BN_CLICKED(IDC_RADIO_A1, OnRadioA1)
ON_BN_CLICKED(IDC_RADIO_B1, OnRadioB1)
ON_BN_CLICKED(IDC_CHECK, OnCheck)
ON_BN_CLICKED(IDC_PUSH, OnPush)
ON_CBN_SELCHANGE(IDC_COMBO, OnComboSelChange)
ON_EN_KILLFOCUS(IDC_EDIT, OnEditKillFocus)
ON_EN_KILLFOCUS(IDC_IP, OnIpKillFocus)
ON_EN_SETFOCUS(IDC_IP, OnIpSetFocus)
ON_MESSAGE(WM_NOTIFY, OnNotify)
ON_WM_CTLCOLOR()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

LRESULT RecordingDialog::OnNotify(WPARAM, LPARAM lParam) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->code == IPN_FIELDCHANGED) {
        auto* nm = reinterpret_cast<NMIPADDRESS*>(lParam);
        fieldChanges.push_back(
            {hdr->hwndFrom, static_cast<int>(hdr->idFrom), nm->iField, nm->iValue, TextOf(hdr->hwndFrom)});
    }
    return 0;
}

HBRUSH RecordingDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    ctlColors.push_back({wnd ? wnd->m_hWnd : nullptr, ctlColor});
    HBRUSH brush = CDialog::OnCtlColor(dc, wnd, ctlColor);
    // Set after the base call, so that a colour chosen by the default handling does not replace
    // this one.
    dc->SetTextColor(textColor);
    return brush;
}

void RecordingDialog::OnLButtonDown(UINT flags, CPoint point) {
    mouseDowns.emplace_back(m_hWnd, point);
    CDialog::OnLButtonDown(flags, point);
}

HMODULE ModuleFor(const win::DialogTemplate& tmpl) {
    struct Holder {
        const win::DialogTemplate* list[1];
        win::ModuleResources res;
        HMODULE module;
    };
    // Keyed by the template's address, not its id. The map is static, so the resources whose
    // address goes to RegisterStaticModule stay in place until the program exits.
    static std::map<const win::DialogTemplate*, std::unique_ptr<Holder>> modules;
    auto& slot = modules[&tmpl];
    if (!slot) {
        slot = std::make_unique<Holder>();
        slot->list[0] = &tmpl;
        slot->res = win::ModuleResources{slot->list, 1, nullptr, 0};
        std::string name = "wintest_" + std::to_string(tmpl.id) + ".dll";
        slot->module = win::RegisterStaticModule(name.c_str(), &slot->res, nullptr);
    }
    return slot->module;
}

std::string TextOf(HWND h) {
    char buf[512] = {};
    ::GetWindowTextA(h, buf, sizeof buf);
    return buf;
}

void WinTest::SetUp() {
    win::ResetAll();
    AfxSetMainWnd(nullptr);
}

void WinTest::TearDown() {
    win::ResetAll();
    AfxSetResourceHandle(nullptr);
    AfxSetMainWnd(nullptr);
}

RecordingDialog& WinTest::Open(const win::DialogTemplate& tmpl, CWnd* parent) {
    AfxSetResourceHandle(ModuleFor(tmpl));
    dlg = std::make_unique<RecordingDialog>(tmpl.id, parent);
    EXPECT_TRUE(dlg->Create(tmpl.id, parent));
    ::ShowWindow(dlg->m_hWnd, SW_SHOW);
    win::PumpPending();
    return *dlg;
}

}  // namespace wintest
