// The MFC-shaped layer: permanent and temporary window objects, message
// routing through message maps, dialogs, controls, data exchange, the
// pre-translation walk of the message pump and the resource chain.
#include "win/afx.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "win/Input.h"
#include "win/Internal.h"
#include "win/State.h"

namespace {

// Handles lead to objects in two ways. permanent holds pointers it does not own, entered by
// Attach; the temporary maps own the wrappers that the FromHandle functions make for handles
// without an object.
struct AfxState {
    // Looked up for every message a window gets; a long list has a window
    // per entry.
    std::unordered_map<HWND, CWnd*> permanent;
    std::map<HWND, std::unique_ptr<CWnd>> temporary;
    std::map<HDC, std::unique_ptr<CDC>> tempDcs;
    std::map<HFONT, std::unique_ptr<CFont>> tempFonts;
    // Searched front to back by AfxFindResourceHandle, after the current resource handle.
    std::vector<CDynLinkLibrary*> chain;
    HINSTANCE resourceHandle = nullptr;
    CWnd* mainWnd = nullptr;
    std::vector<MSG> current;  // messages being handled, innermost last
    bool idleHooked = false;
};

// The state is allocated once and not deleted, so an object with static lifetime, such as a CWnd
// or a CDynLinkLibrary, can still take itself out of it when its destructor runs at program exit.
AfxState& S() {
    static AfxState* s = new AfxState;
    return *s;
}

// Temporary objects live until the main loop is idle, never while a modal
// loop runs inside a handler that may still hold them.
void ClearTemporaries() {
    if (win::ModalDepth() > 0) return;
    auto& s = S();
    s.temporary.clear();
    s.tempDcs.clear();
    s.tempFonts.clear();
}

// The FromHandle functions call this before they make a wrapper; the flag keeps repeated calls
// from registering ClearTemporaries again.
void EnsureIdleHook() {
    if (!S().idleHooked) {
        S().idleHooked = true;
        win::AddIdleHook(ClearTemporaries);
    }
}

// Offers the message to the target window's object, then to its ancestors, and stops at the first
// that returns TRUE. A window without a permanent object is passed over, but the walk goes on to
// its parent. For an edit control in a dialog the order is edit, then dialog.
bool WalkPreTranslate(MSG* msg) {
    for (HWND h = msg->hwnd; h;) {
        if (CWnd* w = CWnd::FromHandlePermanent(h)) {
            if (w->PreTranslateMessage(msg)) return true;
        }
        // The first window without WS_CHILD is the last one asked. For a top-level window
        // GetParent can return the owner, which would then see input meant for a dialog it owns.
        if (!(GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) break;
        h = GetParent(h);
    }
    return false;
}

// Constructing the global at start-up hands the walk to the message pump, with no call needed from
// the program.
struct Installer {
    Installer() { win::detail::SetPreTranslateHook(&WalkPreTranslate); }
} g_installer;

// Keeps the message on S().current while its handler runs. A handler that sends another message
// puts a second entry on top, and the pop on leaving makes the outer message current again for
// Default().
struct CurrentMsg {
    CurrentMsg(HWND h, UINT m, WPARAM w, LPARAM l) {
        MSG msg;
        msg.hwnd = h;
        msg.message = m;
        msg.wParam = w;
        msg.lParam = l;
        S().current.push_back(msg);
    }
    ~CurrentMsg() { S().current.pop_back(); }
};

}  // namespace

// ---- CString, run-time classes ----------------------------------------------------

void CString::Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char buf[1024];
    // The first vsnprintf uses up ap, so the second pass for long text needs a copy of its own.
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    // n does not count the terminator: 1023 characters fit into buf, while 1024 take the branch
    // below, which allocates one byte more for the terminator and then cuts it off. A negative n,
    // a formatting error, leaves the string as it was.
    if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
        m_s.assign(buf, static_cast<size_t>(n));
    } else if (n >= 0) {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(big.data(), big.size(), fmt, ap2);
        big.resize(static_cast<size_t>(n));
        m_s = big;
    }
    va_end(ap2);
    va_end(ap);
}

// The walk starts at the class itself, so a class counts as derived from itself. It ends at
// CObject, which has no base getter.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr)
        if (c == base) return true;
    return false;
}

const CRuntimeClass* CObject::GetThisClass() {
    static const CRuntimeClass rc = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};
    return &rc;
}
const CRuntimeClass* CObject::GetRuntimeClass() const {
    return GetThisClass();
}

// Each line ties a class to its direct base, the link that IsDerivedFrom follows.
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CIPAddressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CDynLinkLibrary, CCmdTarget)

// ---- message maps ------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The root map holds just the end marker, and its null base getter ends the outer loop of
    // FindEntry.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

// The search runs from the object's own class towards CCmdTarget and takes the first match, so an
// entry in a derived class hides one for the same message in its base.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT nMessage, UINT nCode, UINT nID) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            if (e->nMessage != nMessage) continue;
            // Only commands compare the code and the id range, both ends included: an entry with
            // nID 10 and nLastID 12 takes 10, 11 and 12. For other messages the first entry with
            // that number wins, and nCode and nID play no part.
            if (nMessage == WM_COMMAND) {
                if (e->nCode == nCode && nID >= e->nID && nID <= e->nLastID) return e;
            } else {
                return e;
            }
        }
    }
    return nullptr;
}

// FALSE means that no entry matched, and lets the WM_COMMAND go on to DefWindowProc. The handler
// is called without arguments, so a command entry must hold a function that takes none.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (!e) return FALSE;
    (this->*(e->pfn))();
    return TRUE;
}

// ---- GDI wrappers ------------------------------------------------------------------

CGdiObject::~CGdiObject() {
    DeleteObject();
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    BOOL r = ::DeleteObject(m_hObject);
    // Cleared so that a later call, such as the one in the destructor, finds nothing to delete.
    m_hObject = nullptr;
    return r;
}

BOOL CGdiObject::Attach(HGDIOBJ h) {
    if (!h) return FALSE;
    m_hObject = h;
    return TRUE;
}

// Gives the handle up without deleting it, so the caller has to see to that from here on.
HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, LPCSTR face) {
    return Attach(::CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                outPrecision, clipPrecision, quality, pitchAndFamily, face));
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lf) {
    return Attach(::CreateFontIndirectA(lf));
}

int CFont::GetLogFont(LOGFONT* lf) {
    return ::GetObjectA(m_hObject, sizeof(LOGFONT), lf);
}

CFont* CFont::FromHandle(HFONT h) {
    if (!h) return nullptr;
    EnsureIdleHook();
    auto& slot = S().tempFonts[h];
    if (!slot) {
        slot = std::make_unique<CFont>();
        slot->m_hObject = h;
    }
    return slot.get();
}

CDC* CDC::FromHandle(HDC h) {
    if (!h) return nullptr;
    EnsureIdleHook();
    // The first call for a handle fills the slot; later calls return the same object until the
    // slot is erased by ReleaseDC or ClearTemporaries.
    auto& slot = S().tempDcs[h];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = h;
    }
    return slot.get();
}

CFont* CDC::SelectObject(CFont* font) {
    HGDIOBJ old = ::SelectObject(m_hDC, font ? font->m_hObject : nullptr);
    return CFont::FromHandle(reinterpret_cast<HFONT>(old));
}

// ---- CWnd ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // A temporary wrapper also has m_hWnd set, but it is not the object in permanent, so
    // destroying it leaves the window alone. count comes first because operator[] would add an
    // empty entry for an unknown handle.
    if (m_hWnd && S().permanent.count(m_hWnd) && S().permanent[m_hWnd] == this) {
        HWND h = m_hWnd;
        // The window outlives its object only as an ordinary window.
        Detach();
        if (::IsWindow(h) && m_pfnSuper) SetWindowLongPtrA(h, GWL_WNDPROC, reinterpret_cast<intptr_t>(m_pfnSuper));
    }
}

CWnd* CWnd::FromHandlePermanent(HWND h) {
    auto it = S().permanent.find(h);
    return it == S().permanent.end() ? nullptr : it->second;
}

// A permanent object takes precedence. Otherwise the result is a wrapper that lasts only until the
// main loop is idle or Attach claims the handle, so callers must not store it.
CWnd* CWnd::FromHandle(HWND h) {
    if (!h) return nullptr;
    if (CWnd* p = FromHandlePermanent(h)) return p;
    EnsureIdleHook();
    auto& slot = S().temporary[h];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = h;
    }
    return slot.get();
}

BOOL CWnd::Attach(HWND h) {
    // An object holds one window at a time; it must be detached before it can take another.
    if (!h || m_hWnd) return FALSE;
    m_hWnd = h;
    S().permanent[h] = this;
    // Destroys the wrapper that FromHandle may have made for this window, so pointers to it
    // obtained earlier end here.
    S().temporary.erase(h);
    return TRUE;
}

// Parts object and window but leaves the window and its procedure as they are. The entry is erased
// only if it names this object, so detaching a temporary wrapper does not unhook the permanent
// one.
HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) {
        auto it = S().permanent.find(h);
        if (it != S().permanent.end() && it->second == this) S().permanent.erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND h) {
    // A window that already has a permanent object is refused, since Attach would overwrite that
    // object's entry.
    if (!::IsWindow(h) || FromHandlePermanent(h)) return FALSE;
    if (!Attach(h)) return FALSE;
    // Runs after Attach, so m_hWnd can be used in an override, and before the procedure is
    // exchanged, so messages sent from there still go to the old procedure.
    PreSubclassWindow();
    WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWL_WNDPROC, reinterpret_cast<intptr_t>(&AfxWndProc)));
    // The old procedure becomes the target for messages the object does not handle. AfxWndProc
    // must not be stored here: DefWindowProc would call back into the same object without end.
    if (old != &AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND h = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return h ? SubclassWindow(h) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    // The procedure is put back first, because Detach clears m_hWnd.
    if (m_pfnSuper) SetWindowLongPtrA(m_hWnd, GWL_WNDPROC, reinterpret_cast<intptr_t>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

// Attaches the object while its window is still being created, with the object passed as context.
// Messages sent between this call and the return of the create function therefore already reach
// the object's handlers.
void AfxHookCreate(HWND h, void* context) {
    CWnd* w = static_cast<CWnd*>(context);
    w->Attach(h);
    w->PreSubclassWindow();
    WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWL_WNDPROC, reinterpret_cast<intptr_t>(&AfxWndProc)));
    if (old != &AfxWndProc) w->m_pfnSuper = old;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
    if (m_hWnd) return FALSE;
    // The hook is set for this one creation and cleared right after it, so that a window created
    // later is not attached to this object.
    win::detail::SetCreationHook(&AfxHookCreate, this);
    HWND h = ::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, parent, idOrMenu,
                               AfxGetInstanceHandle(), param);
    win::detail::SetCreationHook(nullptr, nullptr);
    if (!h) {
        // The hook may have attached a window whose creation then failed. Without this the object
        // would keep m_hWnd and refuse the next CreateEx.
        if (m_hWnd) Detach();
        return FALSE;
    }
    return TRUE;
}

// A RECT holds edges while CreateEx takes a size: {10, 20, 110, 45} becomes a window of 100 by 25
// at 10, 20. WS_CHILD is added whatever the style, and for a child window the menu argument
// carries the control id.
BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id, void*) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)));
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

void CWnd::GetWindowText(CString& text) const {
    text = GetWindowTextString();
}

std::string CWnd::GetWindowTextString() const {
    int n = GetWindowTextLength();
    // The length leaves out the terminator, hence the extra byte; the string is then cut to the
    // number of characters really copied.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    int got = ::GetWindowTextA(m_hWnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(got > 0 ? got : 0));
    return s;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    DWORD s = GetStyle();
    // add is applied last, so a bit given in both ends up set: style 5, remove 1 and add 2 gives
    // 6. If nothing changes, the window is not touched and the result is FALSE.
    DWORD n = (s & ~remove) | add;
    if (n == s) return FALSE;
    ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(n));
    return TRUE;
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::ScreenToClient(LPRECT r) const {
    // The two corners are converted one by one. With the client area's origin at 100, 50 on the
    // screen, {110, 60, 130, 70} becomes {10, 10, 30, 20}.
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ::ScreenToClient(m_hWnd, &a);
    ::ScreenToClient(m_hWnd, &b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ClientToScreen(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ::ClientToScreen(m_hWnd, &a);
    ::ClientToScreen(m_hWnd, &b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    HWND item = ::GetDlgItem(m_hWnd, id);
    // A missing control gives empty text and length 0, just as an empty one does.
    text = item ? FromHandle(item)->GetWindowTextString() : std::string();
    return text.GetLength();
}

// Both directions run through DoDataExchange, which learns from the flag whether to read the
// controls (TRUE) or to fill them (FALSE).
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

CDC* CWnd::GetDC() {
    return CDC::FromHandle(::GetDC(m_hWnd));
}

int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    // Copied first, because erasing the entry destroys the wrapper that GetDC returned and dc
    // points to.
    HDC h = dc->m_hDC;
    S().tempDcs.erase(h);
    return ::ReleaseDC(m_hWnd, h);
}

// Handles messages until EndModalLoop lowers the flag or the window is gone. In the second case
// the result is the value set beforehand, which DoModal presets to -1.
int CWnd::RunModalLoop() {
    m_bModalContinue = true;
    win::RunModalLoop([this] { return !m_bModalContinue || !::IsWindow(m_hWnd); });
    return m_nModalResult;
}

// Records the result and lowers the flag. The loop ends when it next tests its condition, so the
// handler that called this still runs to its end.
void CWnd::EndModalLoop(int result) {
    m_nModalResult = result;
    m_bModalContinue = false;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// A subclassed window's unhandled messages go to the procedure it had before; without one they go
// to the system's default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

// Sends the innermost current message on with its original parameters. The base handlers below
// rely on it, so changed arguments passed to, say, CWnd::OnSize have no effect. Outside any
// message it returns 0.
LRESULT CWnd::Default() {
    if (S().current.empty()) return 0;
    MSG m = S().current.back();
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}

// Returns TRUE when the message was handled, with the answer in *result, and FALSE to let
// WindowProc run the default. A handled command leaves *result at 0.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    if (message == WM_COMMAND) return OnCommand(wParam, lParam);
    UINT lookup = message;
    UINT ctlColor = 0;
    // The WM_CTLCOLOR* messages share one map entry, and the kind of control travels on as an
    // offset: WM_CTLCOLORMSGBOX gives 0, WM_CTLCOLORSTATIC gives 6.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        lookup = WM_CTLCOLOR;
        ctlColor = message - WM_CTLCOLORMSGBOX;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(lookup, 0, 0);
    if (!e) {
        // Notifications that the framework reflects to the control that sent them.
        if (message == WM_DRAWITEM && lParam) {
            auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
            if (CWnd* child = FromHandlePermanent(dis->hwndItem)) {
                if (child->OnChildNotify(message, wParam, lParam, result)) return TRUE;
            }
        }
        // Reached only when the parent's maps have no WM_CTLCOLOR entry. If there is one, the
        // reflection happens in CWnd::OnCtlColor, provided the handler calls it.
        if (lookup == WM_CTLCOLOR && lParam) {
            if (CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam))) {
                if (child->OnChildNotify(message, wParam, lParam, result)) return TRUE;
            }
        }
        return FALSE;
    }
    // pfn is stored as one general pointer type, and nSig tells which type to cast it back to
    // before the call, so the two must agree. A new signature needs a case here; without one its
    // message counts as unhandled.
    switch (e->nSig) {
    case AfxSig_vv:
        (this->*AfxFromPmsg<void (CWnd::*)()>(e->pfn))();
        return TRUE;
    case AfxSig_lwl:
        *result = (this->*AfxFromPmsg<LRESULT (CWnd::*)(WPARAM, LPARAM)>(e->pfn))(wParam, lParam);
        return TRUE;
    case AfxSig_hDWw:
        *result = reinterpret_cast<LRESULT>((this->*AfxFromPmsg<HBRUSH (CWnd::*)(CDC*, CWnd*, UINT)>(e->pfn))(
            CDC::FromHandle(reinterpret_cast<HDC>(wParam)), FromHandle(reinterpret_cast<HWND>(lParam)), ctlColor));
        return TRUE;
    case AfxSig_bD:
        *result = (this->*AfxFromPmsg<BOOL (CWnd::*)(CDC*)>(e->pfn))(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
        return TRUE;
    case AfxSig_vwp:
        (this->*AfxFromPmsg<void (CWnd::*)(UINT, CPoint)>(e->pfn))(static_cast<UINT>(wParam), CPoint(lParam));
        return TRUE;
    case AfxSig_bWww:
        *result = (this->*AfxFromPmsg<BOOL (CWnd::*)(CWnd*, UINT, UINT)>(e->pfn))(
            FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case AfxSig_vW:
        (this->*AfxFromPmsg<void (CWnd::*)(CWnd*)>(e->pfn))(FromHandle(reinterpret_cast<HWND>(wParam)));
        return TRUE;
    case AfxSig_is:
        *result = (this->*AfxFromPmsg<int (CWnd::*)(LPCREATESTRUCT)>(e->pfn))(reinterpret_cast<LPCREATESTRUCT>(lParam));
        return TRUE;
    // Both words go through short so that negative values survive: 0xFFFF arrives as -1, not as
    // 65535.
    case AfxSig_vwii:
        (this->*AfxFromPmsg<void (CWnd::*)(UINT, int, int)>(e->pfn))(
            static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return TRUE;
    default:
        return FALSE;
    }
}

void CWnd::DoDataExchange(CDataExchange*) {}
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

HBRUSH CWnd::OnCtlColor(CDC* dc, CWnd* wnd, UINT) {
    LRESULT r = 0;
    // The control's own object is asked first, and the default colours apply only if it declines.
    // The current message is used because the control needs the original WM_CTLCOLOR* number,
    // which the map lookup replaced with WM_CTLCOLOR.
    if (wnd && !S().current.empty()) {
        const MSG& m = S().current.back();
        if (CWnd* child = FromHandlePermanent(wnd->m_hWnd)) {
            if (child->OnChildNotify(m.message, m.wParam, m.lParam, &r)) return reinterpret_cast<HBRUSH>(r);
        }
    }
    (void)dc;
    return reinterpret_cast<HBRUSH>(Default());
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseLeave() {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
void CWnd::OnDestroy() {
    Default();
}
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = CWnd::FromHandlePermanent(hwnd);
    if (!w) return ::DefWindowProcA(hwnd, message, wParam, lParam);
    LRESULT r;
    {
        // The block takes the entry off the stack before the clean-up below, where the object may
        // go away.
        CurrentMsg cur(hwnd, message, wParam, lParam);
        r = w->WindowProc(message, wParam, lParam);
    }
    // This is the last message a window gets, so object and window part here. The object is looked
    // up again because the handler may have detached or deleted w. PostNcDestroy comes last, since
    // an override may delete the object in it.
    if (message == WM_NCDESTROY) {
        if (CWnd* still = CWnd::FromHandlePermanent(hwnd)) {
            if (still->m_pfnSuper) SetWindowLongPtrA(hwnd, GWL_WNDPROC, reinterpret_cast<intptr_t>(still->m_pfnSuper));
            still->m_pfnSuper = nullptr;
            still->Detach();
            still->PostNcDestroy();
        }
    }
    return r;
}

// ---- CDialog --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;
CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    // ~CWnd would only detach and leave the window standing. Messages sent during this call no
    // longer reach overrides in classes derived from CDialog, whose parts are already destroyed.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    // A zero id or a null parent keeps the value given to the constructor.
    if (templateId) m_nIDHelp = templateId;
    if (parent) m_pParentWnd = parent;
    HINSTANCE inst = AfxFindResourceHandle(MAKEINTRESOURCEA(m_nIDHelp), RT_DIALOG);
    const win::DialogTemplate* t = win::FindDialogTemplate(inst, m_nIDHelp);
    if (!t) return FALSE;
    // EndDialog reads this flag and leaves the modal loop's state alone for a modeless dialog.
    m_bModal = false;
    win::detail::SetCreationHook(&AfxHookCreate, this);
    HWND h = CreateDialogIndirectParamA(inst, t, parent ? parent->m_hWnd : nullptr, nullptr, 0);
    win::detail::SetCreationHook(nullptr, nullptr);
    if (!h) {
        if (m_hWnd && !::IsWindow(m_hWnd)) Detach();
        return FALSE;
    }
    return TRUE;
}

// Returns the value given to EndDialog, or -1 if the template was not found, the window could not
// be created, or it went away without EndDialog.
INT_PTR CDialog::DoModal() {
    HINSTANCE inst = AfxFindResourceHandle(MAKEINTRESOURCEA(m_nIDHelp), RT_DIALOG);
    const win::DialogTemplate* t = win::FindDialogTemplate(inst, m_nIDHelp);
    if (!t) return -1;
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // The owner is the top-level window that holds the parent: all of it
    // takes no input while the dialog runs.
    HWND owner = parent ? parent->m_hWnd : nullptr;
    while (owner && (::GetWindowLongA(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
    // Read before the owner is disabled and the dialog can take the focus.
    HWND focus = ::GetFocus();
    // Remembered so that an owner which was already disabled, for instance by an outer modal
    // dialog, stays disabled when this one closes.
    bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
    m_bModal = true;
    m_nModalResult = -1;
    win::detail::SetCreationHook(&AfxHookCreate, this);
    HWND h = CreateDialogIndirectParamA(inst, t, owner, nullptr, 0);
    win::detail::SetCreationHook(nullptr, nullptr);
    if (h) {
        ::ShowWindow(h, SW_SHOW);
        RunModalLoop();
    }
    // The owner is enabled before the dialog is destroyed: a disabled window cannot be activated,
    // so in the other order activation could pass to some other window.
    if (ownerWasEnabled) ::EnableWindow(owner, TRUE);
    if (m_hWnd) ::DestroyWindow(m_hWnd);
    // The owner is active again, with the focus where it was.
    if (focus && !::GetFocus() && win::input::AcceptsInput(focus)) ::SetFocus(focus);
    m_bModal = false;
    return m_nModalResult;
}

void CDialog::EndDialog(int result) {
    // The result has to be recorded here, because RunModalLoop returns m_nModalResult and not the
    // value given to the system call below.
    if (m_bModal) EndModalLoop(result);
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
    // This first exchange is where DDX_Control attaches control objects, so an override must call
    // the base version before it uses them.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // Keyboard messages get the dialog's treatment of keys such as Tab, Enter and Escape. A TRUE
    // result ends the pre-translation walk.
    if (msg->message >= WM_KEYDOWN && msg->message <= 0x0109 && m_hWnd) return ::IsDialogMessageA(m_hWnd, msg);
    return FALSE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Taken ahead of the message map, so a map entry for WM_INITDIALOG is not consulted; derived
    // dialogs override OnInitDialog instead.
    if (message == WM_INITDIALOG) return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- controls ------------------------------------------------------------------------

BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("BUTTON", caption, style, rect, parent, id);
}

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The parent's OnWndMsg reflects the message here. It counts as handled even when DrawItem is
    // not overridden and draws nothing.
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        if (result) *result = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("STATIC", text, style, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("EDIT", "", style, rect, parent, id);
}

void CEdit::GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    // The control writes the selection through the two pointers; equal values mean a caret without
    // a selection.
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("COMBOBOX", "", style, rect, parent, id);
}

void CComboBox::GetLBText(int index, CString& s) const {
    int n = GetLBTextLen(index);
    // A negative length reports an index without an item; the string is emptied, so no earlier
    // text is left in it.
    if (n < 0) {
        s.Empty();
        return;
    }
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    GetLBText(index, buf.data());
    buf.resize(static_cast<size_t>(n));
    s = buf;
}

BOOL CIPAddressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_IPADDRESSA, "", style, rect, parent, id);
}

int CIPAddressCtrl::GetAddress(BYTE& f0, BYTE& f1, BYTE& f2, BYTE& f3) const {
    DWORD a = 0;
    int n = GetAddress(a);
    f0 = static_cast<BYTE>(FIRST_IPADDRESS(a));
    f1 = static_cast<BYTE>(SECOND_IPADDRESS(a));
    f2 = static_cast<BYTE>(THIRD_IPADDRESS(a));
    f3 = static_cast<BYTE>(FOURTH_IPADDRESS(a));
    return n;
}

// ---- data exchange ------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
    return ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // DoDataExchange runs on each UpdateData, so only the first pass subclasses the control. If
    // the id is not found, the object stays without a window.
    if (control.m_hWnd) return;
    HWND h = dx->PrepareCtrl(id);
    if (h) control.SubclassWindow(h);
}

// ---- extension modules and resources ----------------------------------------------------

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state) : m_hModule(state.hModule), m_hResource(state.hResource) {
    // The handles were copied from state, so AfxInitExtensionModule must have filled it before.
    // The order of construction is the order of the resource search.
    S().chain.push_back(this);
}

CDynLinkLibrary::~CDynLinkLibrary() {
    auto& c = S().chain;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module) {
    if (!module) return FALSE;
    state.hModule = module;
    state.hResource = module;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL) {
    // The loop runs over a copy, because each deleted library removes itself from S().chain. The
    // delete also means that these objects must have been created with new.
    auto chain = S().chain;
    for (CDynLinkLibrary* lib : chain)
        if (lib->m_hModule == state.hModule) delete lib;
    state.bInitialized = FALSE;
}

// The id is a number carried in the pointer, as MAKEINTRESOURCEA makes it, and not text. Any type
// other than RT_DIALOG is looked up as an image. If no module holds the resource, the current
// handle comes back, so a caller still has to check its own lookup, as Create and DoModal do.
HINSTANCE AfxFindResourceHandle(LPCSTR id, LPCSTR type) {
    UINT nId = static_cast<UINT>(reinterpret_cast<uintptr_t>(id));
    bool dialog = type == RT_DIALOG;
    auto holds = [&](HINSTANCE m) {
        return m && (dialog ? win::FindDialogTemplate(m, nId) != nullptr : win::FindImage(m, nId) != nullptr);
    };
    if (holds(S().resourceHandle)) return S().resourceHandle;
    for (CDynLinkLibrary* lib : S().chain)
        if (holds(lib->m_hResource)) return lib->m_hResource;
    return S().resourceHandle;
}

HINSTANCE AfxGetResourceHandle() {
    return S().resourceHandle;
}
void AfxSetResourceHandle(HINSTANCE module) {
    S().resourceHandle = module;
}
HINSTANCE AfxGetInstanceHandle() {
    return S().resourceHandle;
}
CWnd* AfxGetMainWnd() {
    return S().mainWnd;
}
void AfxSetMainWnd(CWnd* wnd) {
    S().mainWnd = wnd;
}

BOOL AfxPumpMessage() {
    return win::detail::PumpOne(true) ? TRUE : FALSE;
}
