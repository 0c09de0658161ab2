// The suite's message box: a modal dialog of the kit, centred over the top-
// level window of its parent; the owner takes no input until it is closed.
#include "suite/KitHost.h"
#include "suite/SuiteMessageBox.h"
#include "win/State.h"

namespace suite {
// Defined in KitHost.cpp but not declared in KitHost.h, so a change of its signature has to be
// made in both places.
MessageBoxHook& MessageBoxHookSlot();
}

namespace {

const UINT IDD_MESSAGEBOX = 30001;
const int IDC_MSG_ICON = 101;
const int IDC_MSG_TEXT = 102;
const int IDC_MSG_TITLE = 103;

// Positions and sizes are in dialog units. Cancel starts without WS_VISIBLE, and OnInitDialog
// shows it only when it has a caption. The title is a static text because the pop-up style brings
// no caption bar.
const win::DialogItemTemplate kItems[] = {
    {"STATIC", "", WS_VISIBLE | SS_LEFT, 0, 6, 4, 200, 12, IDC_MSG_TITLE},
    {"STATIC", "", WS_VISIBLE | SS_LEFT, 0, 14, 30, 22, 22, IDC_MSG_ICON},
    {"STATIC", "", WS_VISIBLE | SS_LEFT, 0, 44, 28, 176, 40, IDC_MSG_TEXT},
    {"BUTTON", "", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 88, 78, 56, 16, IDOK},
    {"BUTTON", "", WS_TABSTOP | BS_PUSHBUTTON, 0, 150, 78, 56, 16, IDCANCEL},
};

const win::DialogTemplate kTemplate = {
    IDD_MESSAGEBOX, WS_POPUP | DS_SETFONT | DS_MODALFRAME, 0, 0, 0, 232, 100, "", 9, "宋体", GB2312_CHARSET,
    kItems,         sizeof kItems / sizeof kItems[0]};

const win::DialogTemplate* const kDialogs[] = {&kTemplate};
const win::ModuleResources kResources = {kDialogs, 1, nullptr, 0};

// The kit's own templates join the resource chain once.
void EnsureKitResources() {
    // The flag keeps later boxes from registering the module and linking it into the chain again.
    static bool done = false;
    if (done) return;
    done = true;
    static AFX_EXTENSION_MODULE ext;
    HMODULE module = win::RegisterStaticModule("SuiteMessageBox", &kResources, nullptr);
    AfxInitExtensionModule(ext, module);
    // The constructor links the object into the module chain. It is never deleted, so the template
    // can be found for as long as the process runs.
    new CDynLinkLibrary(ext);
}

// Fills the fixed template from its own copy of the call. It derives from CDialog rather than
// CImageDialog, so Enter and Escape still work here.
class CMessageBoxDlg : public CDialog {
public:
    CMessageBoxDlg(const suite::MessageBoxCall& call, CWnd* owner) : CDialog(IDD_MESSAGEBOX, owner), m_call(call) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Only the icon bits of the style count: 0x30 and 0x31 both give the warning look, while
        // 0x40 gives the plain one.
        bool warning = (m_call.style & 0xF0) == 0x30;
        win::SetWindowProp(m_hWnd, "kind", "msgbox");
        win::SetWindowProp(m_hWnd, "msgbox", warning ? "warning" : "info");
        // An empty title falls back to a default that depends on the look. The window text and the
        // visible title label get the same words.
        SetWindowText(m_call.title.empty() ? (warning ? "警告" : "提示") : m_call.title.c_str());
        SetDlgItemText(IDC_MSG_TITLE, m_call.title.empty() ? (warning ? "警告" : "提示") : m_call.title.c_str());
        SetDlgItemText(IDC_MSG_TEXT, m_call.text.c_str());
        HWND icon = ::GetDlgItem(m_hWnd, IDC_MSG_ICON);
        win::SetWindowProp(icon, "kind", "picture");
        win::SetWindowProp(icon, "picture",
                           suite::ImageRef(suite::SuiteResourceModule(),
                                           warning ? suite::IDP_MSGBOX_WARNING : suite::IDP_MSGBOX_INFO));
        SetDlgItemText(IDOK, m_call.okText.empty() ? "确定" : m_call.okText.c_str());
        // The caption alone decides whether there is a second button; the style bits are not
        // consulted for it.
        if (!m_call.cancelText.empty()) {
            SetDlgItemText(IDCANCEL, m_call.cancelText.c_str());
            ::ShowWindow(::GetDlgItem(m_hWnd, IDCANCEL), SW_SHOW);
        } else {
            // A single button: centre it.
            CRect r;
            ::GetWindowRect(::GetDlgItem(m_hWnd, IDOK), &r);
            // GetWindowRect gives screen coordinates, but MoveWindow places a child in its
            // parent's client coordinates. In a client area 348 wide, a button 84 wide then lands
            // at (348 - 84) / 2 = 132.
            ScreenToClient(&r);
            CRect client;
            GetClientRect(&client);
            ::MoveWindow(::GetDlgItem(m_hWnd, IDOK), (client.Width() - r.Width()) / 2, r.top, r.Width(), r.Height(),
                         TRUE);
        }
        // Centre over the owner.
        if (m_pParentWnd && m_pParentWnd->m_hWnd) {
            CRect owner, me;
            ::GetWindowRect(m_pParentWnd->m_hWnd, &owner);
            GetWindowRect(&me);
            // For an owner at left 100 and 800 wide, a box 348 wide goes to 100 + (800 - 348) / 2
            // = 326.
            SetWindowPos(nullptr, owner.left + (owner.Width() - me.Width()) / 2,
                         owner.top + (owner.Height() - me.Height()) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        ::SetFocus(::GetDlgItem(m_hWnd, IDOK));
        // FALSE keeps the focus just set on OK; TRUE would let the dialog manager choose the
        // control.
        return FALSE;
    }

    // With a single button, dismissing the box counts as OK, so a caller that offered no Cancel
    // does not get IDCANCEL from here.
    void OnCancel() override { EndDialog(m_call.cancelText.empty() ? IDOK : IDCANCEL); }

private:
    suite::MessageBoxCall m_call;
};

}  // namespace

int VELKMessageBox(std::string text, unsigned int style, unsigned int defaultButton, CWnd* parent, std::string title,
                   std::string okText, std::string cancelText) {
    suite::MessageBoxCall call;
    call.text = std::move(text);
    call.style = style;
    call.arg3 = defaultButton;
    call.parent = parent ? parent->m_hWnd : nullptr;
    call.title = std::move(title);
    call.okText = std::move(okText);
    call.cancelText = std::move(cancelText);
    // The hook is asked before any resource is registered or window made, so with a hook set no
    // box appears and its result is returned unchanged.
    if (auto& hook = suite::MessageBoxHookSlot()) return hook(call);

    EnsureKitResources();
    // A modal dialog disables its owner. Climbing from a child page to its top-level window blocks
    // the whole window, not just the page.
    HWND top = call.parent;
    while (top && (GetWindowLongA(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
    HWND focus = GetFocus();
    CMessageBoxDlg box(call, top ? CWnd::FromHandle(top) : AfxGetMainWnd());
    INT_PTR r = box.DoModal();
    // The focus, noted before the box opened, goes back only if that window still exists and is
    // visible, and nothing else has taken the focus meanwhile.
    if (focus && IsWindow(focus) && IsWindowVisible(focus) && !GetFocus()) SetFocus(focus);
    return static_cast<int>(r);
}
