// The window model: handles, classes, the tree, text, focus, capture,
// geometry, the message queue and loop, dialogs and the paint-time messages.
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "win/Internal.h"
#include "win/Resources.h"
#include "win/State.h"

namespace win::detail {
namespace {

// Keeps a whole window system in process memory: windows are records found by handle, linked to
// parents and siblings by handle, and stamped with a rising sequence number when something a state
// reader can see changes. Messages posted to a locked queue are taken out by the loop, where raw
// input gets its target window, and then run the window's procedure as a direct call. Such a call
// may destroy windows or move the focus, so much of the code looks a handle up again after
// sending. A destroyed window leaves the map at once, but its record is parked until a later
// cleanup. Painting draws no pixels; it sends the paint-time messages and records the text colour
// the parent chose.
struct ClassInfo {
    std::string name;
    WNDPROC proc = nullptr;
    HCURSOR cursor = nullptr;
};

// The state of the window model, without a lock of its own. Work from another thread has to come
// in through the queue, which is locked separately, and then runs where the loop runs.
struct Globals {
    // Owns the live windows, keyed by handle value. The records sit behind unique_ptr, so a Window
    // pointer survives a rehash when more windows are created.
    std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
    // Destroyed windows wait here, so a Window pointer held further up the call stack still points
    // at memory until the next clear: after the idle hooks, at the end of PumpPending or in
    // ResetAll.
    std::vector<std::unique_ptr<Window>> graveyard;
    std::vector<HWND> topLevels;  // z-order, top first
    std::map<std::string, ClassInfo> classes;
    // The next handle to give out. It rises by 4 for each window, and ResetAll leaves it alone, so
    // a handle from before a reset cannot come to mean a new window.
    uintptr_t nextHandle = 0x1000;
    // The change counter. It is raised before use, so the first stamp is 2; a reader that
    // remembers CurrentSeq() finds later changes by looking for larger stamps.
    uint64_t seq = 1;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND desktop = nullptr;
    // Destroyed handles with the sequence number of their end, in rising order. A dead window has
    // no record left to stamp, so this log reports its going until ForgetDestroyed trims it.
    std::vector<std::pair<uint64_t, HWND>> destroyed;
    // A hook for one creation: CreateWindowExA clears it before calling it, so it has to be set
    // again for each window it should see.
    CreationHook creationHook = nullptr;
    void* creationContext = nullptr;
    PreTranslateHook preTranslate = nullptr;
    int dpi = 96;
    int screenW = 1920, screenH = 1080;
    std::thread::id uiThread;
    bool uiThreadSet = false;
    std::map<int, bool> keyDown;
    std::vector<std::pair<int, std::function<void()>>> idleHooks;
    int nextIdleHook = 1;
    DWORD lastError = 0;
};

Globals& G() {
    static Globals* g = new Globals;  // lives as long as the process
    return *g;
}

// The message queue and its lock. Quitting is a flag and not a queued message, so messages already
// waiting are delivered before WM_QUIT is reported. quitCode keeps its value after the flag is
// cleared, and RunModalLoop relies on that to pass the code on.
struct Queue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<MSG> q;
    bool quit = false;
    int quitCode = 0;
};

Queue& Q() {
    static Queue* q = new Queue;
    return *q;
}

// Class names are compared in this form, which makes "Button" and "BUTTON" one class. A null name
// becomes an empty string. The cast to unsigned char is needed because toupper is undefined for
// negative values, which a plain char above 127 can have.
std::string Upper(const char* s) {
    std::string r = s ? s : "";
    for (auto& c : r) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return r;
}

// Adds up the offsets along the parent chain, since a child's rect is relative to its parent. A
// child at (10,20) in a dialog at (100,50) gives (110,70). An owner is not a parent here: a
// pop-up's rect is already in screen coordinates.
POINT ScreenOrigin(Window& w) {
    POINT p{w.rect.left, w.rect.top};
    HWND parent = w.parent;
    while (parent) {
        Window* pw = Find(parent);
        if (!pw) break;
        p.x += pw->rect.left;
        p.y += pw->rect.top;
        parent = pw->parent;
    }
    return p;
}

// Returns the live list itself, top of the z-order first, so callers edit it in place. Copy it
// before sending messages while walking it, because a handler can add or remove windows.
std::vector<HWND>& SiblingList(Window& w) {
    if (w.parent) return Get(w.parent).children;
    return G().topLevels;
}

// A list of siblings was reordered: the windows whose place in it changed
// are changed for the state reader (their z-order), without a new paint.
void MarkReordered(const std::vector<HWND>& before, const std::vector<HWND>& after) {
    for (size_t i = 0; i < after.size(); ++i) {
        // Places are compared by index. Taking A out of [A,B,C] leaves [B,C], where both windows
        // now stand at a new index and are stamped; appending at the end stamps just the new
        // window.
        if (i < before.size() && before[i] == after[i]) continue;
        if (Window* w = Find(after[i])) w->changeSeq = ++G().seq;
    }
}

// Lists a window before its children, depth first, so a parent is handled before what lies in it.
// A handle that is no longer alive adds nothing.
void CollectTree(HWND h, std::vector<HWND>& out) {
    Window* w = Find(h);
    if (!w) return;
    out.push_back(h);
    for (HWND c : w->children) CollectTree(c, out);
}

// Climbs through parents and not owners, so a pop-up does not count as inside the window that owns
// it. A null h gives false.
bool IsAncestorOrSelf(HWND ancestor, HWND h) {
    while (h) {
        if (h == ancestor) return true;
        Window* w = Find(h);
        if (!w) return false;
        h = w->parent;
    }
    return false;
}

}  // namespace

// Gives null for a null, unknown or destroyed handle. The pointer is good for the work at hand;
// after anything that sends a message, look the handle up again, since the window may have left
// the map.
Window* Find(HWND hwnd) {
    auto it = G().windows.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == G().windows.end()) return nullptr;
    return it->second.get();
}

// For handles known to be alive, such as the parent of a live child: the result of Find is
// dereferenced without a test.
Window& Get(HWND hwnd) { return *Find(hwnd); }

// Marks a change that also needs painting. Places that change something without a visible redraw,
// such as a window property or the z-order, raise changeSeq alone.
void Touch(Window& w) {
    w.changeSeq = ++G().seq;
    w.needsPaint = true;
}

void Touch(HWND hwnd) {
    if (Window* w = Find(hwnd)) Touch(*w);
}

uint64_t CurrentSeq() { return G().seq; }

// Handles are handed out in steps of 4 from 0x1000 and never reused.
bool WasIssuedHandle(HWND hwnd) {
    // True for destroyed windows too, which tells a stale handle from one that never existed.
    // After two creations nextHandle is 0x1008: 0x1000 and 0x1004 pass, 0x1002 fails on the step
    // and 0x1008 on the upper bound.
    auto v = reinterpret_cast<uintptr_t>(hwnd);
    return v >= 0x1000 && v < G().nextHandle && (v - 0x1000) % 4 == 0;
}

void AssertUiThread() {
    auto& g = G();
    if (!g.uiThreadSet) {
        g.uiThread = std::this_thread::get_id();
        g.uiThreadSet = true;
    }
}

// Sends WM_COMMAND with the control's id in the low word and the code in the high word. The parent
// handles it before this returns and may destroy the control meanwhile, so the caller has to look
// its own window up again before using it.
void NotifyParent(HWND hwnd, WORD code) {
    Window* w = Find(hwnd);
    if (!w || !w->parent) return;
    SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(w->id, code), reinterpret_cast<LPARAM>(hwnd));
}

// Checks the whole parent chain, so a control in a disabled container counts as disabled although
// its own style says otherwise. IsWindowEnabled looks at the window's own style alone.
bool IsEffectivelyEnabled(HWND hwnd) {
    while (hwnd) {
        Window* w = Find(hwnd);
        if (!w) return false;
        if (w->style & WS_DISABLED) return false;
        hwnd = w->parent;
    }
    return true;
}

bool IsEffectivelyVisible(HWND hwnd) { return IsWindowVisible(hwnd) != FALSE; }

// Climbs to the window without a parent. If a handle on the way is no longer alive the result is
// null and not the last window reached.
HWND TopLevelOf(HWND hwnd) {
    Window* w = Find(hwnd);
    while (w && w->parent) {
        hwnd = w->parent;
        w = Find(hwnd);
    }
    return w ? hwnd : nullptr;
}

// A snapshot of handles: each top-level window from the top of the z-order down, followed by its
// subtree. The desktop window is absent because it is taken out of topLevels. Callers that send
// messages while walking the list must test each handle with Find.
std::vector<HWND> AllWindowsInOrder() {
    std::vector<HWND> out;
    for (HWND h : std::vector<HWND>(G().topLevels)) CollectTree(h, out);
    return out;
}

const std::vector<std::pair<uint64_t, HWND>>& DestroyedLog() { return G().destroyed; }

// The place among the siblings, 0 being the top. An unknown handle also gives 0, as does a window
// that is not in its list, so 0 alone does not prove that a window is topmost.
int ZOrderOf(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    auto& sib = SiblingList(*w);
    auto it = std::find(sib.begin(), sib.end(), hwnd);
    return it == sib.end() ? 0 : static_cast<int>(it - sib.begin());
}

// Drops the entries up to and including upTo, so a reader passes the last sequence number it has
// dealt with.
void ForgetDestroyed(uint64_t upTo) {
    auto& d = G().destroyed;
    d.erase(std::remove_if(d.begin(), d.end(), [&](auto& p) { return p.first <= upTo; }), d.end());
}

void SetCreationHook(CreationHook hook, void* context) {
    G().creationHook = hook;
    G().creationContext = context;
}

void SetPreTranslateHook(PreTranslateHook hook) { G().preTranslate = hook; }

// Handles at most one message. False means quit; with wait false, an empty queue gives true, so a
// caller that wants to stop on empty must peek first, as PumpPending does.
bool PumpOne(bool wait) {
    MSG msg;
    if (wait) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) return false;
    } else {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return true;
        if (msg.message == WM_QUIT) {
            // Taking WM_QUIT out cleared the quit flag. It is set again with the same code so that
            // the loop around this one sees it as well.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
    }
    // The hook gets messages that have a window, so posted tasks go past it. If it returns true
    // the message counts as handled and is not dispatched.
    if (G().preTranslate && msg.hwnd && G().preTranslate(&msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}

void GetPaintDc(HDC, COLORREF&) {}

}  // namespace win::detail

using namespace win::detail;

// ---- classes and creation -------------------------------------------------------

BOOL RegisterClassA(const WNDCLASSA* wc) {
    // The upper-case name is the key, while ClassInfo keeps the spelling given here for
    // GetClassNameA. A second registration of a name is refused and the first stays in force.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return FALSE;
    std::string key = Upper(wc->lpszClassName);
    if (G().classes.count(key)) return FALSE;
    G().classes[key] = ClassInfo{wc->lpszClassName, wc->lpfnWndProc, wc->hCursor};
    return TRUE;
}

// Builds the record, puts it in the map and the tree, and only then sends WM_NCCREATE and
// WM_CREATE, so the procedure can already use its own handle, parent and id. The result is null if
// the class or a child's parent is unknown, if the procedure refuses, or if the window is gone by
// the end.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     LPVOID param) {
    AssertUiThread();
    RegisterBuiltinClasses();
    auto& g = G();
    auto cls = g.classes.find(Upper(className));
    if (cls == g.classes.end()) {
        SetLastError(1407);  // class does not exist
        return nullptr;
    }
    // A child must have a live parent, because the code further down adds it to that parent's list
    // through Get, which does not test the handle.
    if ((style & WS_CHILD) && !Find(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto w = std::make_unique<Window>();
    HWND h = reinterpret_cast<HWND>(g.nextHandle);
    g.nextHandle += 4;
    w->handle = h;
    w->className = cls->second.name;
    w->proc = w->classProc = cls->second.proc;
    w->cursor = cls->second.cursor;
    w->style = style;
    w->exStyle = exStyle;
    w->instance = instance;
    w->text = windowName ? windowName : "";
    w->rect = RECT{x, y, x + width, y + height};
    // For a child the menu argument carries the control id. A window without WS_CHILD treats its
    // parent argument as a request for an owner, and the owner is the top-level window above it: a
    // pop-up created with a button as parent belongs to the button's dialog.
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = static_cast<int>(reinterpret_cast<intptr_t>(menuOrId));
    } else if (parent) {
        w->owner = TopLevelOf(parent);
    }
    // Moving the unique_ptr into the map does not move the Window, so this pointer stays good
    // after w has been emptied.
    Window* raw = w.get();
    g.windows[reinterpret_cast<uintptr_t>(h)] = std::move(w);
    if (raw->parent) {
        // A child goes to the end of the list, so creation order becomes tab and group order, and
        // the siblings keep their places. A top-level window goes to the front instead, which
        // shifts the others and needs MarkReordered.
        Get(raw->parent).children.push_back(h);
    } else {
        std::vector<HWND> before = g.topLevels;
        g.topLevels.insert(g.topLevels.begin(), h);
        MarkReordered(before, g.topLevels);
    }
    Touch(*raw);

    // The hook is cleared before it is called, so windows created from inside it, or later from
    // this window's creation messages, do not run it again. It runs before WM_NCCREATE, so it can
    // still replace the procedure that receives that message.
    if (g.creationHook) {
        CreationHook hook = g.creationHook;
        void* ctx = g.creationContext;
        g.creationHook = nullptr;
        g.creationContext = nullptr;
        hook(h, ctx);
    }
    CREATESTRUCTA cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menuOrId;
    cs.hwndParent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // Zero from WM_NCCREATE or -1 from WM_CREATE cancels the creation. The window is in the tree
    // by now, so it is taken down through DestroyWindow, and its procedure still gets WM_DESTROY
    // and WM_NCDESTROY.
    if (!SendMessageA(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageA(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // A procedure may destroy its window during creation and still report success, so the handle
    // is returned only if it is still alive.
    return Find(h) ? h : nullptr;
}

// Takes a window down in a fixed order: owned pop-ups, focus and capture, WM_DESTROY, the
// children, WM_NCDESTROY, and last the links and the record. The handle stays valid through all
// the messages, so handlers can still read the window.
BOOL DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w || w->destroying) return FALSE;
    auto& g = G();
    // Stops a second run: a handler that calls DestroyWindow on the same handle gets FALSE. It
    // also tells the children that their parent's list need not be edited.
    w->destroying = true;
    // Owned pop-ups go first.
    for (HWND top : std::vector<HWND>(g.topLevels)) {
        // The loop walks a copy of the list, as each nested DestroyWindow changes the real one.
        // Closing one pop-up can take others with it, so each handle is looked up before use.
        Window* t = Find(top);
        if (t && t->owner == hwnd) DestroyWindow(top);
    }
    // Focus and capture leave while the windows can still be found, so the one that loses them
    // gets WM_KILLFOCUS or WM_CAPTURECHANGED. This covers windows inside hwnd as well.
    if (g.focus && IsAncestorOrSelf(hwnd, g.focus)) SetFocus(nullptr);
    if (g.capture && IsAncestorOrSelf(hwnd, g.capture)) ReleaseCapture();
    if (Window* again = Find(hwnd)) {
        again->style &= ~WS_VISIBLE;
        Touch(*again);
    }
    // The window hears WM_DESTROY before its children go, so the handler can still read its
    // controls. WM_NCDESTROY follows when the children have been taken down and is its last
    // message from here.
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    if (Window* again = Find(hwnd)) {
        for (HWND c : std::vector<HWND>(again->children)) {
            // A handler may already have destroyed some of the copied children, or may be in the
            // middle of doing so; those are skipped.
            if (Window* cw = Find(c); cw && !cw->destroying) DestroyWindow(c);
        }
    }
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    // Looked up afresh, since the messages above ran foreign code. If the record has already left
    // the map there is nothing more to unlink.
    w = Find(hwnd);
    if (!w) return TRUE;
    if (w->parent) {
        // A parent that is being destroyed drops its whole list at once.
        if (Window* p = Find(w->parent); p && !p->destroying) {
            auto& ch = p->children;
            auto pos = std::find(ch.begin(), ch.end(), hwnd);
            if (pos != ch.end()) {
                // The siblings after it move up one place.
                for (auto later = pos + 1; later != ch.end(); ++later)
                    if (Window* lw = Find(*later)) lw->changeSeq = ++g.seq;
                ch.erase(pos);
            }
            Touch(*p);
        }
    } else {
        std::vector<HWND> before = g.topLevels;
        g.topLevels.erase(std::remove(g.topLevels.begin(), g.topLevels.end(), hwnd), g.topLevels.end());
        MarkReordered(before, g.topLevels);
    }
    // Logged with a sequence number of its own, so a reader that asks for changes since an earlier
    // number learns of the removal.
    g.destroyed.emplace_back(++g.seq, hwnd);
    auto it = g.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    // The record moves to the graveyard instead of being freed, because a procedure of this very
    // window may still be on the call stack. Its handle is cleared, so such a leftover can be told
    // from a live window.
    it->second->handle = nullptr;
    g.graveyard.push_back(std::move(it->second));
    g.windows.erase(it);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Calls the procedure directly on the caller's stack; nothing is queued. An unknown handle gives
// 0, which is why callers can pass on the result of GetDlgItem without a test and why a message to
// a window destroyed in the meantime does no harm.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    WNDPROC proc = w->proc;
    return proc(hwnd, msg, wParam, lParam);
}

// The default handling behind the window procedures. Text and font live in the Window record and
// are read and written here, so a control that passes these messages on shares one store with
// SetWindowTextA and GetWindowTextA.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT: {
        std::string t = lParam ? reinterpret_cast<const char*>(lParam) : "";
        // Setting the same text again changes nothing, so code that refreshes a label in a loop
        // causes neither a new stamp nor a repaint.
        if (t != w->text) {
            w->text = t;
            Touch(*w);
        }
        return TRUE;
    }
    case WM_GETTEXT: {
        // wParam is the buffer size with the terminator. "Hello" with a size of 4 is copied as
        // "Hel" and returns 3. Size 0 has to leave first, or wParam - 1 would wrap to a huge
        // count.
        if (wParam == 0 || !lParam) return 0;
        size_t n = std::min<size_t>(w->text.size(), wParam - 1);
        memcpy(reinterpret_cast<char*>(lParam), w->text.data(), n);
        reinterpret_cast<char*>(lParam)[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT:
        if (w->font != reinterpret_cast<HFONT>(wParam)) {
            w->font = reinterpret_cast<HFONT>(wParam);
            Touch(*w);
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(w->font);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // Sets black before answering, so a parent that leaves the colour message to this default
        // yields black when PaintPending reads the colour back from the device context.
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(msg == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_3DFACE));
    case WM_ERASEBKGND:
        return 1;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_MOUSEWHEEL:
        // A child that does not scroll passes the wheel on to its parent.
        if ((w->style & WS_CHILD) && w->parent) return SendMessageA(w->parent, msg, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

// ---- queue and loop ---------------------------------------------------------------

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The handle is not checked here. If the window is gone by the time the message is dispatched,
    // SendMessageA finds nothing and returns 0.
    auto& q = Q();
    {
        // The lock lives in a scope of its own and is released before notify_one, so the woken
        // loop can take it without waiting for this thread.
        std::lock_guard<std::mutex> lock(q.m);
        MSG m;
        m.hwnd = hwnd;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        q.q.push_back(m);
    }
    q.cv.notify_one();
    return TRUE;
}

namespace win::detail {
// Queues a message as given. Input that has no target yet carries VELK_HWND_INPUT as its window
// and is addressed later, in NextQueued.
void PostInput(const MSG& m) {
    auto& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.m);
        q.q.push_back(m);
    }
    q.cv.notify_one();
}
}  // namespace win::detail

// Sets the flag and wakes a waiting loop. Queued messages still come first, and a second call
// before the quit is reported replaces the exit code.
void PostQuitMessage(int exitCode) {
    auto& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.m);
        q.quit = true;
        q.quitCode = exitCode;
    }
    q.cv.notify_one();
}

namespace {
// Runs a copy of the list so that a hook can add or remove hooks. One removed during the round
// still runs in it, and one added waits for the next. Destroyed windows are freed after the hooks,
// so do not keep a Window pointer across an idle round.
void RunIdleHooks() {
    auto hooks = G().idleHooks;
    for (auto& h : hooks) h.second();
    G().graveyard.clear();
}

// Key state follows the messages as they are taken out, not the keyboard at this moment. With
// Shift down and Tab queued together, Shift therefore reads as held when the dialog code handles
// the Tab.
void TrackKeyState(const MSG& m) {
    if (m.message == WM_KEYDOWN) G().keyDown[static_cast<int>(m.wParam)] = true;
    if (m.message == WM_KEYUP) G().keyDown[static_cast<int>(m.wParam)] = false;
    if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP) G().keyDown[VK_LBUTTON] = m.message == WM_LBUTTONDOWN;
    if (m.message == WM_RBUTTONDOWN || m.message == WM_RBUTTONUP) G().keyDown[VK_RBUTTON] = m.message == WM_RBUTTONDOWN;
}


// Takes the first message of the queue (or, with remove false, looks at it).
// User input waits there with VELK_HWND_INPUT; the window that gets it is
// chosen only now, from the focus, the capture and the windows as they are
// when it is retrieved, and input that no window may take is dropped here.
// False when the queue holds nothing to deliver.
bool NextQueued(MSG& out, bool remove) {
    auto& q = Q();
    // Goes round again when input finds no taker, so dropped input is never reported as a message
    // and a deliverable one behind it is still found.
    for (;;) {
        MSG m;
        {
            std::lock_guard<std::mutex> lock(q.m);
            if (q.q.empty()) return false;
            m = q.q.front();
            // Raw input is taken out even for a mere look, because its target has to be worked out
            // before it can be shown. ResolveInput then runs without the lock, so other threads
            // can go on posting.
            if (remove || m.hwnd == VELK_HWND_INPUT) q.q.pop_front();
        }
        if (m.hwnd != VELK_HWND_INPUT) {
            if (remove) TrackKeyState(m);
            out = m;
            return true;
        }
        // The key state follows the keyboard even when nobody gets the key.
        TrackKeyState(m);
        if (!ResolveInput(m)) continue;
        if (!remove) {
            // A peeked input message goes back to the front with its real window filled in. The
            // next call finds an ordinary message and delivers it to the same window, so the
            // target is not chosen twice.
            std::lock_guard<std::mutex> lock(q.m);
            q.q.push_front(m);
        }
        out = m;
        return true;
    }
}
}  // namespace

// Blocks until there is a message or a quit; the filter arguments are ignored. When the queue runs
// empty the idle hooks run once, then the queue is tried again, since hooks may have posted
// something, and only then does it sleep. Waking resets idleRan, so the next empty queue runs the
// hooks again.
BOOL GetMessageA(MSG* msg, HWND, UINT, UINT) {
    auto& q = Q();
    bool idleRan = false;
    for (;;) {
        if (NextQueued(*msg, true)) return TRUE;
        {
            std::unique_lock<std::mutex> lock(q.m);
            // Another thread may have posted between NextQueued and taking this lock. Without this
            // second look a quit could overtake that message.
            if (!q.q.empty()) continue;
            if (q.quit) {
                // The flag is cleared so that one request stops one loop. A nested loop that has
                // to pass it on posts it again.
                q.quit = false;
                *msg = MSG{};
                msg->message = WM_QUIT;
                msg->wParam = static_cast<WPARAM>(q.quitCode);
                return FALSE;
            }
            if (idleRan) {
                // The condition is tested under the lock before sleeping and after each wake-up,
                // so a post that came just before the wait is not missed and a spurious wake-up
                // does no harm.
                q.cv.wait(lock, [&] { return !q.q.empty() || q.quit; });
                idleRan = false;
                continue;
            }
        }
        RunIdleHooks();
        idleRan = true;
    }
}

// Never waits and never runs the idle hooks. WM_QUIT is reported only when nothing else can be
// delivered, and without PM_REMOVE the flag stays set for the next call.
BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeMsg) {
    auto& q = Q();
    if (NextQueued(*msg, (removeMsg & PM_REMOVE) != 0)) return TRUE;
    std::lock_guard<std::mutex> lock(q.m);
    if (q.quit) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(q.quitCode);
        if (removeMsg & PM_REMOVE) q.quit = false;
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg->hwnd) {
        if (msg->message == WM_VELK_TASK) {
            // The message owns the function that PostTask put on the heap: it runs here once and
            // is then freed. A message without a window that is not a task is dropped.
            auto* fn = reinterpret_cast<std::function<void()>*>(msg->lParam);
            (*fn)();
            delete fn;
        }
        return 0;
    }
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Gives the high bit when the key is down, so test the result with & 0x8000 or for a negative
// value. There is no toggle bit, and a key not seen yet counts as up.
short GetKeyState(int vk) {
    auto it = G().keyDown.find(vk);
    return (it != G().keyDown.end() && it->second) ? static_cast<short>(0x8000) : 0;
}

// ---- tree --------------------------------------------------------------------------

HWND GetParent(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    // A child gives its parent and a pop-up its owner, so climbing with GetParent can leave a
    // pop-up. Code that must stay inside one window follows w->parent instead.
    return w->parent ? w->parent : w->owner;
}

// Moves a window that already has a parent; a top-level window is refused with null and left as it
// is. The rect is kept, so the child takes the same offset inside the new parent and goes to the
// end of its list. Old siblings that move up are stamped.
HWND SetParent(HWND child, HWND newParent) {
    Window* w = Find(child);
    if (!w || !w->parent || !Find(newParent)) return nullptr;
    HWND old = w->parent;
    auto& ch = Get(old).children;
    std::vector<HWND> before = ch;
    ch.erase(std::remove(ch.begin(), ch.end(), child), ch.end());
    MarkReordered(before, ch);
    Touch(old);
    w->parent = newParent;
    Get(newParent).children.push_back(child);
    Touch(newParent);
    Touch(*w);
    return old;
}

// The lists run from the top of the z-order down, so GW_CHILD gives the topmost child and
// GW_HWNDNEXT goes downwards. At either end the answer is null; it does not wrap.
HWND GetWindow(HWND hwnd, UINT cmd) {
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_OWNER) return w->owner;
    auto& sib = SiblingList(*w);
    auto it = std::find(sib.begin(), sib.end(), hwnd);
    switch (cmd) {
    case GW_HWNDFIRST: return sib.front();
    case GW_HWNDLAST: return sib.back();
    case GW_HWNDNEXT: return (it != sib.end() && it + 1 != sib.end()) ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return (it != sib.end() && it != sib.begin()) ? *(it - 1) : nullptr;
    default: return nullptr;
    }
}

// Made on first use, and made again if it has been destroyed. By then the class is already
// registered; the second registration is refused and the first one serves.
HWND GetDesktopWindow() {
    auto& g = G();
    if (!g.desktop || !Find(g.desktop)) {
        WNDCLASSA wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "#32769";
        RegisterClassA(&wc);
        g.desktop = CreateWindowExA(0, "#32769", "", WS_VISIBLE, 0, 0, g.screenW, g.screenH, nullptr,
                                    nullptr, nullptr, nullptr);
        // The desktop is not part of the drawable tree.
        g.topLevels.erase(std::remove(g.topLevels.begin(), g.topLevels.end(), g.desktop), g.topLevels.end());
    }
    return g.desktop;
}

// A window is not its own child, and an owned pop-up is not a child of its owner, because the test
// follows parents.
BOOL IsChild(HWND parent, HWND hwnd) { return hwnd != parent && IsAncestorOrSelf(parent, hwnd); }

intptr_t GetWindowLongPtrA(HWND hwnd, int index) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE: return static_cast<intptr_t>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<intptr_t>(w->exStyle);
    case GWL_ID: return w->id;
    case GWL_USERDATA: return w->userData;
    case GWL_WNDPROC: return reinterpret_cast<intptr_t>(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<intptr_t>(w->instance);
    default: return 0;
    }
}

// Returns the old value. Style changes here touch the window but send no WM_SHOWWINDOW or
// WM_ENABLE and do not move the focus; ShowWindow and EnableWindow do that. A new procedure takes
// effect with the next SendMessageA, while classProc keeps the one from the class.
intptr_t SetWindowLongPtrA(HWND hwnd, int index, intptr_t value) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    intptr_t old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
    case GWL_STYLE: w->style = static_cast<DWORD>(value); Touch(*w); break;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); Touch(*w); break;
    case GWL_ID: w->id = static_cast<int>(value); Touch(*w); break;
    case GWL_USERDATA: w->userData = value; break;
    case GWL_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    default: break;
    }
    return old;
}

LONG GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrA(hwnd, index)); }
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, index == GWL_STYLE ? static_cast<intptr_t>(static_cast<DWORD>(value)) : value));
}

// Gives the spelling the class was registered with, cut to fit: "BUTTON" with a size of 4 gives
// "BUT" and returns 3.
int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    Window* w = Find(hwnd);
    if (!w || size <= 0) return 0;
    int n = std::min<int>(static_cast<int>(w->className.size()), size - 1);
    memcpy(buffer, w->className.data(), n);
    buffer[n] = 0;
    return n;
}

// Goes through WM_SETTEXT instead of writing the record, so a control's own procedure gets the
// chance to react to the new text. Null is sent as an empty string.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!Find(hwnd)) return FALSE;
    return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!Find(hwnd) || size <= 0) return 0;
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

// Returns whether the window was disabled before, not whether the call worked. Asking for the
// state it already has returns early, without WM_ENABLE or a stamp.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable && wasDisabled) {
        w->style &= ~WS_DISABLED;
    } else if (!enable && !wasDisabled) {
        w->style |= WS_DISABLED;
        // A disabled window can have neither the focus nor the mouse.
        if (G().focus == hwnd) SetFocus(nullptr);
        if (G().capture && IsAncestorOrSelf(hwnd, G().capture)) ReleaseCapture();
        // Giving up focus and capture sends messages, and a handler may have destroyed this
        // window, so the pointer is fetched again before use.
        w = Find(hwnd);
        if (!w) return wasDisabled;
    } else {
        return wasDisabled;
    }
    Touch(*w);
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = Find(hwnd);
    return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

// Any command other than SW_HIDE shows the window. The result is the state before the call, and no
// message goes out when nothing changes.
BOOL ShowWindow(HWND hwnd, int cmd) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    bool show = cmd != SW_HIDE;
    if (show == static_cast<bool>(wasVisible)) return wasVisible;
    if (show) {
        w->style |= WS_VISIBLE;
    } else {
        w->style &= ~WS_VISIBLE;
        // Focus leaves the hidden window and anything inside it, so keys do not go on to a control
        // that can no longer be seen. That sends WM_KILLFOCUS, hence the fresh lookup below.
        if (G().focus && IsAncestorOrSelf(hwnd, G().focus)) SetFocus(nullptr);
    }
    if (Window* again = Find(hwnd)) {
        Touch(*again);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    return wasVisible;
}

// The window and each of its parents must have the visible style, so a control in a hidden dialog
// is not visible even though its own bit is set.
BOOL IsWindowVisible(HWND hwnd) {
    while (hwnd) {
        Window* w = Find(hwnd);
        if (!w || !(w->style & WS_VISIBLE)) return FALSE;
        hwnd = w->parent;
    }
    return TRUE;
}

// The new focus is stored before any message goes out, so GetFocus already gives the new window
// inside a WM_KILLFOCUS handler. The handles are not checked for being enabled or visible; callers
// such as the dialog code do that.
HWND SetFocus(HWND hwnd) {
    auto& g = G();
    if (hwnd && !Find(hwnd)) return nullptr;
    HWND old = g.focus;
    if (hwnd == old) return old;
    g.focus = hwnd;
    if (old && Find(old)) {
        Touch(old);
        SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    // The WM_KILLFOCUS handler may itself have moved the focus or destroyed the new window. Then
    // WM_SETFOCUS is held back, so a window is not told it has a focus that has gone elsewhere.
    if (hwnd && g.focus == hwnd && Find(hwnd)) {
        Touch(hwnd);
        SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

HWND GetFocus() { return Find(G().focus) ? G().focus : nullptr; }

HWND SetCapture(HWND hwnd) {
    HWND old = G().capture;
    G().capture = Find(hwnd) ? hwnd : nullptr;
    return old;
}

// The capture is cleared before WM_CAPTURECHANGED is sent, so a handler that calls ReleaseCapture
// again finds nothing to release and the message does not repeat.
BOOL ReleaseCapture() {
    HWND old = G().capture;
    G().capture = nullptr;
    if (old && Find(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return Find(G().capture) ? G().capture : nullptr; }

// ---- geometry ----------------------------------------------------------------------

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    RECT r = w->rect;
    // A move carries the size along: {10,10,110,60} moved to (20,30) becomes {20,30,120,80}. The
    // size step below starts from the new corner, so both can apply in one call, and a negative
    // size becomes 0.
    if (!(flags & SWP_NOMOVE)) {
        int width = r.right - r.left, height = r.bottom - r.top;
        r.left = x;
        r.top = y;
        r.right = x + width;
        r.bottom = y + height;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::max(0, cx);
        r.bottom = r.top + std::max(0, cy);
    }
    // Both tests need the old rect and so come before it is replaced. They decide whether WM_MOVE
    // and WM_SIZE are sent, and a call that changes nothing sends neither.
    bool sized = (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    bool moved = r.left != w->rect.left || r.top != w->rect.top;
    w->rect = r;
    if (!(flags & SWP_NOZORDER)) {
        auto& sib = SiblingList(*w);
        std::vector<HWND> before = sib;
        sib.erase(std::remove(sib.begin(), sib.end(), hwnd), sib.end());
        if (insertAfter == HWND_TOP) {
            sib.insert(sib.begin(), hwnd);
        } else if (insertAfter == HWND_BOTTOM) {
            sib.push_back(hwnd);
        } else {
            // The window has already been taken out, so the place is found in the list without it.
            // It goes directly below insertAfter, or to the top if that is no sibling.
            auto it = std::find(sib.begin(), sib.end(), insertAfter);
            sib.insert(it == sib.end() ? sib.begin() : it + 1, hwnd);
        }
        MarkReordered(before, sib);
        if (w->parent) Touch(w->parent);
    }
    Touch(*w);
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    // Sent after the new rect is stored, so handlers read the new geometry. The values come from
    // the local r, which stays usable even if WM_MOVE destroys the window.
    if (moved) SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (sized) SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(r.right - r.left, r.bottom - r.top));
    if (!(flags & SWP_NOREDRAW)) InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Window* w = Find(hwnd);
    if (!w || !rect) return FALSE;
    POINT o = ScreenOrigin(*w);
    *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

// Windows here have no frame, so the client area is the whole window rectangle moved to (0,0).
// That is why ClientToScreen needs nothing but the window's origin.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Window* w = Find(hwnd);
    if (!w || !rect) return FALSE;
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    Window* w = Find(hwnd);
    if (!w || !point) return FALSE;
    POINT o = ScreenOrigin(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    Window* w = Find(hwnd);
    if (!w || !point) return FALSE;
    POINT o = ScreenOrigin(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// A null window stands for the screen. With from at (100,50) and to at (30,10) the shift is
// (70,40), so the point (5,5) becomes (75,45). The shift is also returned, packed into two words.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT of{0, 0}, ot{0, 0};
    if (from) ClientToScreen(from, &of);
    if (to) ClientToScreen(to, &ot);
    for (UINT i = 0; i < count; ++i) {
        points[i].x += of.x - ot.x;
        points[i].y += of.y - ot.y;
    }
    return MAKELONG(of.x - ot.x, of.y - ot.y);
}

// The rectangle is ignored and the whole window with its subtree is marked. The erase mark goes to
// the named window alone. Nothing is stamped: repainting by itself is not a change for the state
// reader.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    std::vector<HWND> tree;
    CollectTree(hwnd, tree);
    for (HWND h : tree) {
        if (Window* t = Find(h)) {
            t->needsPaint = true;
            if (erase && h == hwnd) t->needsErase = true;
        }
    }
    return TRUE;
}

BOOL UpdateWindow(HWND) { return TRUE; }

// ---- scroll bars ------------------------------------------------------------------

namespace {
// The scroll bar a call names: the control itself for SB_CTL. Windows here
// have no standard scroll bars in a frame, so SB_HORZ and SB_VERT name none.
HWND ScrollBarOf(HWND hwnd, int bar) {
    Window* w = Find(hwnd);
    if (!w || bar != SB_CTL || Upper(w->className.c_str()) != "SCROLLBAR") return nullptr;
    return hwnd;
}
}  // namespace

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    HWND sb = ScrollBarOf(hwnd, bar);
    if (!sb || !info) return 0;
    return static_cast<int>(SendMessageA(sb, SBM_SETSCROLLINFO, static_cast<WPARAM>(redraw), reinterpret_cast<LPARAM>(info)));
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    HWND sb = ScrollBarOf(hwnd, bar);
    if (!sb || !info) return FALSE;
    return static_cast<BOOL>(SendMessageA(sb, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    HWND sb = ScrollBarOf(hwnd, bar);
    if (!sb) return 0;
    return static_cast<int>(SendMessageA(sb, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
}

int GetScrollPos(HWND hwnd, int bar) {
    HWND sb = ScrollBarOf(hwnd, bar);
    return sb ? static_cast<int>(SendMessageA(sb, SBM_GETPOS, 0, 0)) : 0;
}

namespace {
// The window at a screen point below `parent`, the way the mouse finds it:
// the deepest visible, enabled child that contains the point. A disabled
// child is passed over (with everything in it), so the message stays with
// what lies below it, normally its parent. A static that does not notify and
// a group box are transparent to the mouse, but windows inside them are not.
HWND ChildAt(HWND parent, POINT screen) {
    Window* w = Find(parent);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        RECT r;
        GetWindowRect(c, &r);
        // The left and top edges belong to the window, the right and bottom do not, so a point on
        // the border between two adjoining controls hits exactly one of them.
        if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
        if (cw->style & WS_DISABLED) continue;
        // Looks inside before testing whether c itself is transparent; that is how a control
        // inside a group box is found although the box is passed over.
        if (HWND deeper = ChildAt(c, screen)) return deeper;
        cw = Find(c);
        if (!cw) continue;
        std::string cls = Upper(cw->className.c_str());
        if (cls == "STATIC" && !(cw->style & SS_NOTIFY)) continue;
        if (cls == "BUTTON" && (cw->style & BS_TYPEMASK) == BS_GROUPBOX) continue;
        return c;
    }
    return nullptr;
}
}  // namespace

HWND WindowFromPoint(POINT screen) {
    // Takes the first visible top-level window that contains the point. It keeps the point even
    // when no child accepts it, so windows further down are not tried.
    for (HWND top : G().topLevels) {
        Window* w = Find(top);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        RECT r;
        GetWindowRect(top, &r);
        if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
        HWND c = ChildAt(top, screen);
        return c ? c : top;
    }
    return nullptr;
}

// ---- dialogs ------------------------------------------------------------------------

HWND GetDlgItem(HWND dialog, int id) {
    // Searches direct children only, so a control inside a container has to be asked for through
    // that container. If an id is used twice, the first in the list wins.
    Window* w = Find(dialog);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (cw && cw->id == id) return c;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->id : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) { return SetWindowTextA(GetDlgItem(dialog, id), text); }

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    // An id that is not found still leaves an empty string in the buffer, so a caller that ignores
    // the result does not read old contents.
    if (!item) {
        if (size > 0) buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits give different text: 0xFFFFFFFF is written as "-1" when signed and as
    // "4294967295" when not.
    std::string t = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, t.c_str());
}

// Reads blanks, a minus sign if signed, then digits, and ignores what follows: " 12ab" gives 12.
// Text without digits, or a number out of range, gives 0. A true 0 can be told from that only
// through translated, which is cleared first so that each early return reports failure.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    int len = GetWindowTextLengthA(item);
    std::string t(static_cast<size_t>(len) + 1, '\0');
    GetWindowTextA(item, t.data(), len + 1);
    t.resize(strlen(t.c_str()));
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool negative = false;
    if (isSigned && i < t.size() && t[i] == '-') {
        negative = true;
        ++i;
    }
    size_t start = i;
    unsigned long long v = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        v = v * 10 + static_cast<unsigned>(t[i] - '0');
        // Checked after each digit, so v stays far below the 64-bit limit however long the text
        // is.
        if (v > 0xFFFFFFFFull) return 0;
        ++i;
    }
    if (i == start) return 0;
    if (isSigned) {
        // The negative side reaches one further: "-2147483648" is accepted and "2147483648" is
        // refused. Working in long long lets the sign change without overflow.
        if (negative ? v > 2147483648ull : v > 2147483647ull) return 0;
        if (translated) *translated = TRUE;
        long long s = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
        return static_cast<UINT>(static_cast<int>(s));
    }
    if (translated) *translated = TRUE;
    return static_cast<UINT>(v);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(GetDlgItem(dialog, id), msg, wParam, lParam);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessageA(item, BM_SETCHECK, check, 0);
    return TRUE;
}

// For an id that is not found the send returns 0, so such a button reads as unchecked.
UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0));
}

// Both ends of the id range are included, and ids without a control are skipped. The range alone
// decides which buttons are cleared; group styles play no part.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id) {
        if (HWND item = GetDlgItem(dialog, id)) SendMessageA(item, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

namespace {
// A container with WS_EX_CONTROLPARENT is replaced in the list by its contents, at its own place.
// Tab order thus runs through nested controls as if they lay directly in the dialog.
void CollectDialogItems(HWND parent, std::vector<HWND>& out) {
    Window* w = Find(parent);
    if (!w) return;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw) continue;
        if (cw->exStyle & WS_EX_CONTROLPARENT)
            CollectDialogItems(c, out);
        else
            out.push_back(c);
    }
}

// A control the dialog keyboard can move to: it and the containers between
// it and the dialog have the visible style and not the disabled one. The
// dialog itself does not count, so this holds while a dialog is still
// hidden (it sets its first focus before it is shown).
bool UsableInDialog(HWND dialog, HWND h) {
    for (; h && h != dialog; h = GetParent(h)) {
        Window* w = Find(h);
        if (!w || (w->style & (WS_VISIBLE | WS_DISABLED)) != WS_VISIBLE) return false;
    }
    // If the climb ends at null instead of the dialog, the control does not belong to this dialog
    // and is refused.
    return h == dialog;
}

// Focus can sit in a window inside a control, such as a field of the IP address control. This
// finds the control that holds it, so Tab goes on from there.
HWND ItemContaining(const std::vector<HWND>& items, HWND h) {
    for (HWND it : items)
        if (IsAncestorOrSelf(it, h)) return it;
    return nullptr;
}
}  // namespace

// Finds the next or previous usable tab stop and wraps round at the ends. Without a control, or
// with one that is not in the dialog, it gives the first stop, or the last when going back. Null
// means there is no stop at all.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> items;
    CollectDialogItems(dialog, items);
    std::vector<HWND> stops;
    for (HWND h : items) {
        Window* w = Find(h);
        if (w && (w->style & WS_TABSTOP) && UsableInDialog(dialog, h)) stops.push_back(h);
    }
    if (stops.empty()) return nullptr;
    HWND cur = control ? ItemContaining(items, control) : nullptr;
    auto it = std::find(stops.begin(), stops.end(), cur);
    if (it == stops.end()) {
        if (!cur) return previous ? stops.back() : stops.front();
        // The current item is no tab stop: continue from its place.
        auto pos = std::find(items.begin(), items.end(), cur);
        if (!previous) {
            for (auto p = pos; p != items.end(); ++p)
                if (auto s = std::find(stops.begin(), stops.end(), *p); s != stops.end() && *p != cur) return *s;
            return stops.front();
        }
        // The reverse iterator made from pos begins with the item before it. With items [A,B,C],
        // stops [A,C] and B current, going on finds C and going back finds A.
        for (auto p = std::make_reverse_iterator(pos); p != items.rend(); ++p)
            if (auto s = std::find(stops.begin(), stops.end(), *p); s != stops.end()) return *s;
        return stops.back();
    }
    if (previous) return it == stops.begin() ? stops.back() : *(it - 1);
    return (it + 1 == stops.end()) ? stops.front() : *(it + 1);
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    // The group lies among the control's siblings: in the dialog, or in a
    // container of it.
    Window* c = Find(control);
    if (!c || !c->parent || !IsChild(dialog, control)) return nullptr;
    auto& sib = Get(c->parent).children;
    auto pos = std::find(sib.begin(), sib.end(), control);
    size_t i = static_cast<size_t>(pos - sib.begin());
    size_t first = i;
    while (first > 0 && !(Get(sib[first]).style & WS_GROUP)) --first;
    // A group runs from a control with WS_GROUP up to, but not including, the next one that has
    // it; the ends of the sibling list close it as well.
    size_t last = i + 1;
    while (last < sib.size() && !(Get(sib[last]).style & WS_GROUP)) ++last;
    size_t n = last - first;
    size_t k = i - first;
    for (size_t step = 1; step < n; ++step) {
        // Walks the group as a ring. With first 2, n 3 and k 0, one step back is 2 + (0 + 3 - 1) %
        // 3 = 4, the last member. Adding n first keeps the unsigned value from going below zero.
        size_t j = previous ? first + (k + n - step) % n : first + (k + step) % n;
        if (UsableInDialog(dialog, sib[j])) return sib[j];
    }
    // With no other usable member the control itself comes back, and callers take that as the sign
    // to stop.
    return control;
}

namespace {
// What a control keeps from the dialog keyboard, and what kind it is.
LRESULT DlgCode(HWND h, const MSG* msg = nullptr) {
    // With a message, the control can answer for that one key; without one it states its general
    // kind. A null or dead handle gives 0, which claims nothing.
    if (!h || !Find(h)) return 0;
    return SendMessageA(h, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

bool IsAutoRadio(HWND h) {
    Window* w = Find(h);
    return w && Upper(w->className.c_str()) == "BUTTON" && (w->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

// The members of h's group among its siblings, first and last.
void GroupBounds(HWND h, HWND& first, HWND& last) {
    first = last = h;
    Window* w = Find(h);
    if (!w || !w->parent) return;
    auto& sib = Get(w->parent).children;
    size_t i = static_cast<size_t>(std::find(sib.begin(), sib.end(), h) - sib.begin());
    if (i >= sib.size()) return;
    size_t a = i;
    while (a > 0 && !(Get(sib[a]).style & WS_GROUP)) --a;
    size_t b = i;
    while (b + 1 < sib.size() && !(Get(sib[b + 1]).style & WS_GROUP)) ++b;
    first = sib[a];
    last = sib[b];
}

// The Tab key reaches a group of radio buttons at its checked button.
HWND CheckedRadioOfGroup(HWND dialog, HWND radio) {
    // Anything but a radio button is returned unchanged. Otherwise the group is walked once for
    // the checked member, and if none is checked the button itself takes the focus.
    if (!(DlgCode(radio) & DLGC_RADIOBUTTON)) return radio;
    HWND h = radio;
    // The walk normally ends when it is back at radio. The limit ends it as well if radio has
    // become unusable meanwhile and the ring no longer leads back to it.
    for (int guard = 0; guard < 1024 && h; ++guard) {
        if ((DlgCode(h) & DLGC_RADIOBUTTON) && SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED) return h;
        h = GetNextDlgGroupItem(dialog, h, FALSE);
        if (h == radio) break;
    }
    return radio;
}
}  // namespace

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
    // FALSE means the message is not for this dialog and the caller still has to dispatch it. TRUE
    // means it is finished, as a dialog key or by the dispatch at the end, so it must not be
    // dispatched again.
    if (!msg || !Find(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        HWND focus = GetFocus();
        // The focused control is asked what it wants to keep. A key it claims breaks out of the
        // switch and reaches it by the normal dispatch.
        LRESULT code = (focus && IsChild(dialog, focus)) ? DlgCode(focus, msg) : 0;
        switch (msg->wParam) {
        case VK_TAB: {
            if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
            bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
            // A group of radio buttons is one stop: the search leaves it
            // from its first member going back, from its last going on.
            HWND from = focus;
            if (code & DLGC_RADIOBUTTON) {
                HWND first, last;
                GroupBounds(focus, first, last);
                from = back ? first : last;
            }
            HWND next = GetNextDlgTabItem(dialog, from, back);
            if (next) {
                next = CheckedRadioOfGroup(dialog, next);
                SetFocus(next);
                // A field reached by Tab gets its whole text selected, so typing replaces it.
                if (DlgCode(next) & DLGC_HASSETSEL) SendMessageA(next, EM_SETSEL, 0, -1);
            }
            return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (!focus || (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS))) break;
            // The arrows move through the focus's group, past statics;
            // an automatic radio button they reach is checked, as a click
            // would check it.
            bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            HWND next = focus;
            // Statics are passed over one at a time. The limit is for a group where the walk goes
            // round among statics without meeting the focus again.
            for (int guard = 0; guard < 1024; ++guard) {
                next = GetNextDlgGroupItem(dialog, next, back);
                if (!next || next == focus || !(DlgCode(next) & DLGC_STATIC)) break;
            }
            if (next && next != focus && !(DlgCode(next) & DLGC_STATIC)) {
                SetFocus(next);
                if (IsAutoRadio(next) && SendMessageA(next, BM_GETCHECK, 0, 0) != BST_CHECKED)
                    SendMessageA(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        case VK_RETURN: {
            if (code & DLGC_WANTALLKEYS) break;
            // A push button with the focus is the default for the while;
            // else the dialog's default button, else IDOK.
            int id = IDOK;
            Window* fw = Find(focus);
            // Applies to a push button that is a direct child of the dialog, because its id is
            // looked up again with GetDlgItem, which searches direct children.
            if (fw && fw->parent == dialog && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
                id = fw->id;
            } else {
                LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
                if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
            }
            HWND button = GetDlgItem(dialog, id);
            // A disabled default button swallows Enter: nothing is sent, but the key counts as
            // handled. If no control has the id, the command still goes out, with a null window
            // handle.
            if (button && !IsEffectivelyEnabled(button)) return TRUE;
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
            return TRUE;
        }
        case VK_ESCAPE: {
            if (code & DLGC_WANTALLKEYS) break;
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            // Escape follows the same rule: a disabled Cancel button blocks it, while a dialog
            // without one still receives IDCANCEL.
            if (cancel && !IsEffectivelyEnabled(cancel)) return TRUE;
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        default:
            break;
        }
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

// Records the result and hides the dialog but does not destroy it, so its controls can still be
// read. Whoever runs the dialog sees dlgEnded and has to destroy the window.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    Window* w = Find(dialog);
    if (!w) return FALSE;
    w->dlgResult = result;
    w->dlgEnded = true;
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

// The dialog's own procedure comes first, and a nonzero answer from it ends the matter. Zero leads
// on to the defaults here and then to DefWindowProcA.
LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    if (w->dlgProc) {
        INT_PTR r = w->dlgProc(hwnd, msg, wParam, lParam);
        if (r) return r;
    }
    switch (msg) {
    case DM_GETDEFID: {
        // An id set with DM_SETDEFID wins over the button styles. 0 counts as not set, so the
        // search for a default-style button runs instead.
        if (w->defId) return MAKELRESULT(w->defId, DC_HASDEFID);
        // Else the push button with the default style, else none (IDOK).
        for (HWND c : w->children) {
            Window* cw = Find(c);
            if (cw && Upper(cw->className.c_str()) == "BUTTON" && (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                return MAKELRESULT(cw->id, DC_HASDEFID);
        }
        return MAKELRESULT(IDOK, DC_HASDEFID);
    }
    case DM_SETDEFID:
        w->defId = static_cast<int>(wParam);
        return TRUE;
    case WM_CLOSE:
        // Closing becomes a Cancel command and destroys nothing by itself; the dialog procedure
        // decides what Cancel does. DefWindowProcA would destroy the window at once.
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_INITDIALOG:
        return TRUE;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// Four horizontal units make one base width and eight vertical units one base height, as in the
// dialog's creation. With a base width of 7, 50 units are 350 / 4 = 87.5, rounded to 88 pixels.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    Window* w = Find(dialog);
    if (!w || !rect) return FALSE;
    rect->left = MulDiv(rect->left, w->baseUnitX, 4);
    rect->right = MulDiv(rect->right, w->baseUnitX, 4);
    rect->top = MulDiv(rect->top, w->baseUnitY, 8);
    rect->bottom = MulDiv(rect->bottom, w->baseUnitY, 8);
    return TRUE;
}

LONG GetDialogBaseUnits() { return MAKELONG(8, 16); }

namespace win::detail {

// Creates the dialog hidden, adds the controls in template order, sends WM_INITDIALOG, sets the
// first focus and shows the dialog last. Handlers run at several of these steps and may destroy
// it, so the handle is tested again, and null is returned if it is gone.
HWND CreateDialogFromTemplate(HINSTANCE instance, const ::win::DialogTemplate* t, HWND parent,
                              DLGPROC proc, LPARAM param) {
    if (!t) return nullptr;
    RegisterBuiltinClasses();
    int fontHeight = 12;
    HFONT font = nullptr;
    if (t->style & DS_SETFONT) {
        // Points become pixels through the display dpi: 8 points at 96 dpi are 10.67, rounded to
        // 11. The negative height passed to CreateFontA means character height and not cell
        // height.
        fontHeight = MulDiv(t->pointSize, G().dpi, 72);
        font = CreateFontA(-fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, t->charSet, 0, 0, 0, 0, t->faceName);
    }
    // The base units come from the font height and not from measured text. A height of 11 gives 6
    // by 11, so a control of 50 by 14 units becomes 75 by 19 pixels.
    int bux = (fontHeight + 1) / 2, buy = fontHeight;
    auto px = [&](int v, bool horizontal) { return MulDiv(v, horizontal ? bux : buy, horizontal ? 4 : 8); };
    // The visible style is held back so that the dialog appears with its controls made and
    // WM_INITDIALOG handled.
    DWORD style = t->style & ~WS_VISIBLE;
    // A pop-up's rectangle is in screen coordinates, relative to its owner.
    int x = px(t->x, true), y = px(t->y, false);
    if (!(style & WS_CHILD) && parent) {
        POINT o{0, 0};
        ClientToScreen(parent, &o);
        x += o.x;
        y += o.y;
    }
    HWND dlg = CreateWindowExA(t->exStyle, "#32770", t->caption ? t->caption : "", style, x, y,
                               px(t->cx, true), px(t->cy, false), parent, nullptr, instance, nullptr);
    if (!dlg) return nullptr;
    {
        // Set after the creation call has returned, so the dialog procedure does not see
        // WM_NCCREATE or WM_CREATE. It is in place before the first control is made and so
        // receives what the controls send.
        Window& w = Get(dlg);
        w.isDialog = true;
        w.dlgProc = proc;
        w.baseUnitX = bux;
        w.baseUnitY = buy;
        w.dialogFont = font;
        w.font = font;
    }
    for (size_t i = 0; i < t->itemCount; ++i) {
        const auto& it = t->items[i];
        HWND c = CreateWindowExA(it.exStyle, it.className, it.text ? it.text : "", it.style | WS_CHILD,
                                 px(it.x, true), px(it.y, false), px(it.cx, true), px(it.cy, false), dlg,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(it.id)), instance, nullptr);
        if (c && font) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    if (!Find(dlg)) return nullptr;
    // Works although the dialog is still hidden, because UsableInDialog leaves the dialog's own
    // style out. The stop is searched again after WM_INITDIALOG, whose handler may have disabled
    // or hidden this one.
    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    if (SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && Find(dlg)) {
        HWND f = GetNextDlgTabItem(dlg, nullptr, FALSE);
        if (f) SetFocus(f);
    }
    if (!Find(dlg)) return nullptr;
    if (t->style & WS_VISIBLE) ShowWindow(dlg, SW_SHOW);
    return dlg;
}

}  // namespace win::detail

// ---- GDI -----------------------------------------------------------------------------

namespace {
// A device context is just remembered settings; nothing is drawn through it. Its use is the text
// colour that a parent sets and PaintPending reads back.
struct DcObj {
    HWND hwnd = nullptr;
    COLORREF text = 0;
    int bkMode = OPAQUE;
    HGDIOBJ font = nullptr;
};
// A deleted font stays on record with its description, so that FontInfo can report that a window
// still uses a font that is gone.
struct FontObj {
    LOGFONTA lf;
    bool deleted = false;
};
// One counter serves contexts, fonts and brushes, so a value never names two of them and
// DeleteObject can tell a font from a brush by looking in the maps. It starts well above the
// values used for stock objects and system brushes.
struct Gdi {
    std::unordered_map<uintptr_t, DcObj> dcs;
    std::unordered_map<uintptr_t, FontObj> fonts;
    std::unordered_map<uintptr_t, COLORREF> brushes;
    uintptr_t next = 0x100000;
};
Gdi& GDI() {
    static Gdi* g = new Gdi;
    return *g;
}
}  // namespace

// Rounds to nearest, halves away from zero: -7 * 1 / 2 gives -(7 + 1) / 2 = -4. The product is
// taken in 64 bits, so two large factors do not overflow. A zero divisor or a result outside int
// gives -1, which a real result can also be.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long p = static_cast<long long>(number) * numerator;
    long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    long long r = (p >= 0) == (denominator > 0) ? (std::llabs(p) + half) / std::llabs(static_cast<long long>(denominator))
                                                : -((std::llabs(p) + half) / std::llabs(static_cast<long long>(denominator)));
    if (r > INT_MAX || r < INT_MIN) return -1;
    return static_cast<int>(r);
}

// Each call adds a new context with default settings, and ReleaseDC must remove it again or the
// map keeps growing. A null window stands for the desktop.
HDC GetDC(HWND hwnd) {
    auto& g = GDI();
    uintptr_t h = g.next++;
    g.dcs[h] = DcObj{hwnd ? hwnd : GetDesktopWindow()};
    return reinterpret_cast<HDC>(h);
}

int ReleaseDC(HWND, HDC dc) { return GDI().dcs.erase(reinterpret_cast<uintptr_t>(dc)) ? 1 : 0; }

int GetDeviceCaps(HDC dc, int index) {
    if (!GDI().dcs.count(reinterpret_cast<uintptr_t>(dc))) return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return G().dpi;
    case HORZRES: return G().screenW;
    case VERTRES: return G().screenH;
    default: return 0;
    }
}

namespace {
DcObj* FindDc(HDC dc) {
    auto it = GDI().dcs.find(reinterpret_cast<uintptr_t>(dc));
    return it == GDI().dcs.end() ? nullptr : &it->second;
}
}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
    DcObj* d = FindDc(dc);
    if (!d) return 0xFFFFFFFF;
    return std::exchange(d->text, color);
}

COLORREF GetTextColor(HDC dc) {
    DcObj* d = FindDc(dc);
    return d ? d->text : 0;
}

int SetBkMode(HDC dc, int mode) {
    DcObj* d = FindDc(dc);
    return d ? std::exchange(d->bkMode, mode) : 0;
}

int GetBkMode(HDC dc) {
    DcObj* d = FindDc(dc);
    return d ? d->bkMode : 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DcObj* d = FindDc(dc);
    return d ? std::exchange(d->font, object) : nullptr;
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) return nullptr;
    auto& g = GDI();
    uintptr_t h = g.next++;
    FontObj f;
    f.lf = *font;
    // The caller's face name may fill the array without a terminator, so the last place is forced
    // to zero in the copy.
    f.lf.lfFaceName[LF_FACESIZE - 1] = 0;
    g.fonts[h] = f;
    return reinterpret_cast<HFONT>(h);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face) {
        strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        lf.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    return CreateFontIndirectA(&lf);
}

// A font is marked and kept, a brush is erased, and in both cases a second delete returns FALSE.
// Stock objects and system brushes are in neither map, so they are refused too.
BOOL DeleteObject(HGDIOBJ object) {
    auto& g = GDI();
    auto it = g.fonts.find(reinterpret_cast<uintptr_t>(object));
    if (it != g.fonts.end()) {
        if (it->second.deleted) return FALSE;
        it->second.deleted = true;
        // Windows that still use the font show that it is gone.
        for (HWND h : AllWindowsInOrder())
            if (Window* w = Find(h); w && w->font == reinterpret_cast<HFONT>(object)) Touch(*w);
        return TRUE;
    }
    return g.brushes.erase(reinterpret_cast<uintptr_t>(object)) ? TRUE : FALSE;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
    auto it = GDI().fonts.find(reinterpret_cast<uintptr_t>(object));
    if (it == GDI().fonts.end() || it->second.deleted) return 0;
    // Without a buffer the needed size is returned, so a caller can ask first. A buffer that is
    // too small gets nothing written, not a part.
    if (!buffer) return sizeof(LOGFONTA);
    if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
    memcpy(buffer, &it->second.lf, sizeof(LOGFONTA));
    return sizeof(LOGFONTA);
}

HGDIOBJ GetStockObject(int index) { return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x200 + index)); }
HBRUSH GetSysColorBrush(int index) { return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(0x300 + index)); }

HBRUSH CreateSolidBrush(COLORREF color) {
    auto& g = GDI();
    uintptr_t h = g.next++;
    g.brushes[h] = color;
    return reinterpret_cast<HBRUSH>(h);
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    // Accepts the predefined cursors, whose name is a small integer in pointer form, and uses that
    // value as the handle. A real string gives null.
    if (!IS_INTRESOURCE(name)) return nullptr;
    return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
}

HCURSOR SetCursor(HCURSOR cursor) { return cursor; }

DWORD GetLastError() { return G().lastError; }
void SetLastError(DWORD error) { G().lastError = error; }

namespace win::detail {
bool FontInfo(HFONT font, LOGFONTA& lf, bool& deleted) {
    auto it = GDI().fonts.find(reinterpret_cast<uintptr_t>(font));
    if (it == GDI().fonts.end()) return false;
    lf = it->second.lf;
    deleted = it->second.deleted;
    return true;
}
}  // namespace win::detail

// ---- state and paint --------------------------------------------------------------------

namespace win {

// Zero or less falls back to 96. A dialog reads the value while it is created and keeps its sizes
// afterwards, so set it before creating dialogs.
void SetDisplayDpi(int dpi) { G().dpi = dpi > 0 ? dpi : 96; }
int DisplayDpi() { return G().dpi; }
void SetScreenSize(int width, int height) {
    G().screenW = width;
    G().screenH = height;
}

// Stamps the window without asking for a paint, as properties are for the state reader. Storing
// the value it already has does nothing.
void SetWindowProp(HWND hwnd, const std::string& key, const std::string& value) {
    Window* w = Find(hwnd);
    if (!w) return;
    auto it = w->props.find(key);
    if (it != w->props.end() && it->second == value) return;
    w->props[key] = value;
    w->changeSeq = ++G().seq;
}

std::string GetWindowProp(HWND hwnd, const std::string& key) {
    Window* w = Find(hwnd);
    if (!w) return "";
    auto it = w->props.find(key);
    return it == w->props.end() ? "" : it->second;
}

void SetWindowCursor(HWND hwnd, HCURSOR cursor) {
    Window* w = Find(hwnd);
    if (!w || w->cursor == cursor) return;
    w->cursor = cursor;
    w->changeSeq = ++G().seq;
}

// The queue is all it touches, and that is locked, so another thread can use it to hand work to
// the loop. DispatchMessageA runs and frees the function; ResetAll frees those that never ran.
void PostTask(std::function<void()> fn) {
    auto* p = new std::function<void()>(std::move(fn));
    PostMessageA(nullptr, WM_VELK_TASK, 0, reinterpret_cast<LPARAM>(p));
}

// Works off what is waiting and returns without blocking. The look before each step is needed
// because PumpOne(false) also returns true on an empty queue. A quit is only seen and not taken,
// so the loop around this still gets it.
void PumpPending() {
    AssertUiThread();
    for (;;) {
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) break;
        if (msg.message == WM_QUIT) break;
        if (!PumpOne(false)) break;
    }
    G().graveyard.clear();
}

int AddIdleHook(std::function<void()> fn) {
    int id = G().nextIdleHook++;
    G().idleHooks.emplace_back(id, std::move(fn));
    return id;
}

void RemoveIdleHook(int id) {
    auto& h = G().idleHooks;
    h.erase(std::remove_if(h.begin(), h.end(), [&](auto& p) { return p.first == id; }), h.end());
}

namespace {
int g_modalDepth = 0;
}

int ModalDepth() { return g_modalDepth; }

// Pumps messages until cond holds and returns false if a quit ended it. The condition is tested
// before each message, so if it already holds nothing is pumped. Between tests the loop may sleep,
// so whatever makes cond true should come with a message or be followed by one.
bool RunModalLoop(const std::function<bool()>& cond) {
    ++g_modalDepth;
    bool ok = true;
    while (!cond()) {
        if (!PumpOne(true)) {
            // The loop that runs this one stops too, with the same code.
            int code;
            {
                // GetMessageA cleared the quit flag but left the code in place, so it can be read
                // here and posted again. The lock is released first, as PostQuitMessage takes it
                // itself.
                std::lock_guard<std::mutex> lock(Q().m);
                code = Q().quitCode;
            }
            PostQuitMessage(code);
            ok = false;
            break;
        }
    }
    --g_modalDepth;
    return ok;
}

// Returns to an empty state by destroying the windows first, with their usual messages, and then
// emptying the queue of what they posted. Classes, the handle counter and the sequence number are
// kept, so old handles stay distinct and stamps go on rising.
void ResetAll() {
    auto& g = G();
    for (HWND h : std::vector<HWND>(g.topLevels)) DestroyWindow(h);
    if (g.desktop) {
        DestroyWindow(g.desktop);
        g.desktop = nullptr;
    }
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        // A task still queued is freed without being run, since its dispatch, which would have
        // freed it, will not happen.
        if (m.message == WM_VELK_TASK) delete reinterpret_cast<std::function<void()>*>(m.lParam);
        if (m.message == WM_QUIT) break;
    }
    g.focus = nullptr;
    g.capture = nullptr;
    g.keyDown.clear();
    g.graveyard.clear();
    g.dpi = 96;
}

namespace {
// Picks the message that asks the parent about a control's looks. Check boxes, radio buttons and
// group boxes are asked about as statics, as is a read-only or disabled edit field. WM_DRAWITEM
// marks an owner-drawn button, and 0 means the parent is not asked.
UINT CtlColorMessageFor(Window& w) {
    std::string cls = Upper(w.className.c_str());
    if (cls == "STATIC") return WM_CTLCOLORSTATIC;
    if (cls == "BUTTON") {
        DWORD type = w.style & BS_TYPEMASK;
        if (type == BS_OWNERDRAW) return WM_DRAWITEM;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return WM_CTLCOLORBTN;
        return WM_CTLCOLORSTATIC;
    }
    if (cls == "EDIT") return (w.style & (ES_READONLY | WS_DISABLED)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    return 0;
}
}  // namespace

void PaintPending() {
    // Handlers may invalidate windows that were already passed, so the list is walked again until
    // a pass finds nothing. The limit of four keeps a window that invalidates itself while
    // painting from holding the loop for ever.
    for (int pass = 0; pass < 4; ++pass) {
        bool any = false;
        for (HWND h : AllWindowsInOrder()) {
            Window* w = Find(h);
            if (!w || !w->needsPaint) continue;
            // A hidden window keeps its paint mark, so it is painted once it becomes visible.
            if (!IsWindowVisible(h)) continue;
            any = true;
            // Cleared before any message goes out, so an invalidation made by a handler during
            // this paint is kept for the next pass.
            w->needsPaint = false;
            HDC dc = GetDC(h);
            if (w->needsErase) {
                w->needsErase = false;
                SendMessageA(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            }
            w = Find(h);
            if (!w) {
                ReleaseDC(h, dc);
                continue;
            }
            UINT msg = CtlColorMessageFor(*w);
            if (msg == WM_DRAWITEM && w->parent) {
                // An owner-drawn button is drawn by its parent, which gets the button's state and
                // rectangle here. No colour is read back in this case.
                DRAWITEMSTRUCT dis;
                dis.CtlType = ODT_BUTTON;
                dis.CtlID = static_cast<UINT>(w->id);
                dis.itemAction = ODA_DRAWENTIRE;
                dis.itemState = (ButtonPushed(h) ? ODS_SELECTED : 0) | (IsEffectivelyEnabled(h) ? 0 : ODS_DISABLED) |
                                (GetFocus() == h ? ODS_FOCUS : 0);
                dis.hwndItem = h;
                dis.hDC = dc;
                GetClientRect(h, &dis.rcItem);
                SendMessageA(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
            } else if (msg && w->parent) {
                SendMessageA(w->parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
                if (Window* again = Find(h)) {
                    COLORREF c = GetTextColor(dc);
                    // The first colour, or one that differs, is stored and stamped. No paint mark
                    // is set, because that would make the window paint again in the next pass for
                    // the same answer.
                    if (!again->hasDcTextColor || again->dcTextColor != c) {
                        again->hasDcTextColor = true;
                        again->dcTextColor = c;
                        again->changeSeq = ++G().seq;
                    }
                }
            }
            ReleaseDC(h, dc);
        }
        if (!any) break;
    }
}

}  // namespace win
