// The window table and tree: handles (handed out once, never reused), window
// classes, creation and destruction, parents, children and z-order, text,
// styles and window values, enable and show, focus and capture, and the
// default window procedure. Every other part of the layer reaches a window
// through Find/Get here, so this file alone owns what a window is.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "win/Internal.h"
#include "win/State.h"

namespace win::detail {
namespace {

struct ClassInfo {
    std::string name;
    WNDPROC proc = nullptr;
    HCURSOR cursor = nullptr;
};

// The windows by handle. Handles are handed out in steps of 4 from 0x1000
// and never reused, so a handle's slot is its number: one look-up without
// hashing (the state reader and message dispatch look windows up all the
// time, and with long lists a hash table's cache misses showed).
class WindowSlots {
public:
    Window* Find(uintptr_t h) const {
        if (h < kFirst || (h - kFirst) % kStep) return nullptr;
        size_t i = (h - kFirst) / kStep;
        return i < m_slots.size() ? m_slots[i].get() : nullptr;
    }
    void Put(uintptr_t h, std::unique_ptr<Window> w) {
        size_t i = (h - kFirst) / kStep;
        if (i >= m_slots.size()) m_slots.resize(std::max(i + 1, m_slots.size() + m_slots.size() / 2));
        if (!m_slots[i]) ++m_live;
        m_slots[i] = std::move(w);
    }
    std::unique_ptr<Window> Take(uintptr_t h) {
        size_t i = (h - kFirst) / kStep;
        if (i >= m_slots.size() || !m_slots[i]) return nullptr;
        --m_live;
        return std::move(m_slots[i]);
    }
    size_t size() const { return m_live; }

    static constexpr uintptr_t kFirst = 0x1000, kStep = 4;

private:
    std::vector<std::unique_ptr<Window>> m_slots;
    size_t m_live = 0;
};

struct Table {
    WindowSlots windows;
    std::vector<std::unique_ptr<Window>> graveyard;
    std::vector<HWND> topLevels;  // z-order, top first
    std::map<std::string, ClassInfo> classes;
    uintptr_t nextHandle = 0x1000;
    uint64_t seq = 1;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND desktop = nullptr;
    std::vector<std::pair<uint64_t, HWND>> destroyed;
    // Every change in the order of its sequence, (sequence, window), so that
    // a reader finds what changed since its last read without looking at
    // every window. Bounded: older changes are dropped, and a reader whose
    // last read lies before changeLogFrom looks at every window instead.
    // A deque: dropping the older half frees its room, where a vector would
    // keep the room of the longest log for good.
    std::deque<std::pair<uint64_t, HWND>> changeLog;
    uint64_t changeLogFrom = 1;
    // The windows asked to paint since the last paint pass (each once).
    std::vector<HWND> paintLog;
    CreationHook creationHook = nullptr;
    void* creationContext = nullptr;
    DWORD lastError = 0;
};

// Every use of the table is the UI thread's (checked in a checked build).
Table& G(const std::source_location& where = std::source_location::current()) {
    AssertUiThread(where);
    static Table* g = new Table;  // lives as long as the process
    return *g;
}

// The texts of the kit's properties, each held once with the number of
// properties that use it, and let go when none does: a long list's buttons
// share theirs, and a value that is replaced does not linger.
std::unordered_map<std::string, size_t>& PropTexts() {
    static auto* texts = new std::unordered_map<std::string, size_t>;  // lives as long as the process
    return *texts;
}

const std::string* Intern(const std::string& text) {
    auto [it, added] = PropTexts().try_emplace(text, 0);
    ++it->second;
    return &it->first;  // the key of a node: it keeps its place
}

void Release(const std::string* text) {
    auto it = PropTexts().find(*text);
    if (it != PropTexts().end() && --it->second == 0) PropTexts().erase(it);
}

// The property lists of the windows, each held once with the number of
// windows that have it: the buttons of a long list mostly have the same
// properties, and share one list. A list in the table holds one use of each
// of its texts (PropListHash, PropListSame: told apart by their addresses).
using PropListTable = std::unordered_map<PropList, size_t, win::PropListHash, win::PropListSame>;

PropListTable& PropLists() {
    static auto* lists = new PropListTable;  // lives as long as the process
    return *lists;
}

// The shared list equal to `list`, with one more use.
const PropList* ShareProps(PropList&& list) {
    if (list.empty()) return &kNoProps;
    list.shrink_to_fit();
    auto [it, added] = PropLists().try_emplace(std::move(list), 0);
    if (added)
        for (const PropRef& p : it->first) {
            Intern(*p.key);
            Intern(*p.value);
        }
    ++it->second;
    return &it->first;  // the key of a node: it keeps its place
}

// The shared list that holds exactly these texts, with one more use, or
// null when no window has it: nothing is interned or released.
const PropList* UseSharedProps(const PropList& list) {
    auto it = PropLists().find(list);
    if (it == PropLists().end()) return nullptr;
    ++it->second;
    return &it->first;
}

// The text as held for the windows' properties, or null when none has it.
const std::string* HeldText(const std::string& text) {
    auto it = PropTexts().find(text);
    return it == PropTexts().end() ? nullptr : &it->first;
}

void ReleasePropList(const PropList* list) {
    if (list == &kNoProps) return;
    auto it = PropLists().find(*list);
    if (it == PropLists().end() || --it->second != 0) return;
    PropList gone = std::move(const_cast<PropList&>(it->first));
    PropLists().erase(it);
    for (const PropRef& p : gone) {
        Release(p.key);
        Release(p.value);
    }
}

std::string Upper(const char* s) {
    return UpperCase(s ? s : "");
}

}  // namespace

Window* Find(HWND hwnd, const std::source_location& where) {
    return G(where).windows.Find(reinterpret_cast<uintptr_t>(hwnd));
}

Window& Get(HWND hwnd, const std::source_location& where) {
    Window* w = Find(hwnd, where);
#if VELK_CHECKS
    if (!w) BadHandle(hwnd, where);
#endif
    return *w;
}

void MarkChanged(Window& w) {
    auto& g = G();
    // Changed again before any other window was: its last entry moves up
    // (the log stays in order), as a window being made or restyled sets
    // one thing after another.
    if (!g.changeLog.empty() && g.changeLog.back().second == w.handle && g.changeLog.back().first == w.changeSeq) {
        w.changeSeq = ++g.seq;
        g.changeLog.back().first = w.changeSeq;
        return;
    }
    w.changeSeq = ++g.seq;
    g.changeLog.emplace_back(w.changeSeq, w.handle);
    if (g.changeLog.size() > g.windows.size() + 4096) {
        // The older half goes; readers that had not read since look at
        // every window once.
        auto half = g.changeLog.begin() + static_cast<std::ptrdiff_t>(g.changeLog.size() / 2);
        g.changeLogFrom = half->first;
        g.changeLog.erase(g.changeLog.begin(), half);
    }
}

void AskPaint(Window& w) {
    w.needsPaint = true;
    if (!w.inPaintLog) {
        w.inPaintLog = true;
        G().paintLog.push_back(w.handle);
    }
}

void RelogPending(HWND h) {
    std::vector<HWND> tree;
    CollectTree(h, tree);
    for (HWND t : tree)
        if (Window* w = Find(t); w && w->needsPaint && !w->inPaintLog) AskPaint(*w);
}

std::vector<HWND> TakePaintLog() {
    std::vector<HWND> out;
    out.swap(G().paintLog);
    size_t kept = 0;
    for (HWND h : out) {
        Window* w = Find(h);
        if (!w) continue;
        w->inPaintLog = false;
        if (w->needsPaint) out[kept++] = h;
    }
    out.resize(kept);
    return out;
}

void Touch(Window& w) {
    MarkChanged(w);
    AskPaint(w);
}

void Touch(HWND hwnd) {
    if (Window* w = Find(hwnd)) Touch(*w);
}


uint64_t CurrentSeq() {
    return G().seq;
}

// Handles are handed out in steps of 4 from 0x1000 and never reused.
bool WasIssuedHandle(HWND hwnd) {
    auto v = reinterpret_cast<uintptr_t>(hwnd);
    return v >= 0x1000 && v < G().nextHandle && (v - 0x1000) % 4 == 0;
}

void NotifyParent(HWND hwnd, WORD code) {
    Window* w = Find(hwnd);
    if (!w || !w->parent) return;
    SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(w->id, code), reinterpret_cast<LPARAM>(hwnd));
}

bool IsEffectivelyEnabled(HWND hwnd) {
    while (hwnd) {
        Window* w = Find(hwnd);
        if (!w) return false;
        if (w->style & WS_DISABLED) return false;
        hwnd = w->parent;
    }
    return true;
}

bool IsEffectivelyVisible(HWND hwnd) {
    return IsWindowVisible(hwnd) != FALSE;
}

HWND TopLevelOf(HWND hwnd) {
    Window* w = Find(hwnd);
    while (w && w->parent) {
        hwnd = w->parent;
        w = Find(hwnd);
    }
    return w ? hwnd : nullptr;
}

const std::vector<HWND>& TopLevels() {
    return G().topLevels;
}

std::vector<HWND>& SiblingList(Window& w) {
    if (w.parent) return Get(w.parent).children.own();
    return G().topLevels;
}

void MarkReordered(const std::vector<HWND>& before, const std::vector<HWND>& after) {
    for (size_t i = 0; i < after.size(); ++i) {
        if (i < before.size() && before[i] == after[i]) continue;
        if (Window* w = Find(after[i])) MarkChanged(*w);
    }
}

void CollectTree(HWND h, std::vector<HWND>& out) {
    Window* w = Find(h);
    if (!w) return;
    out.push_back(h);
    for (HWND c : w->children) CollectTree(c, out);
}

bool IsAncestorOrSelf(HWND ancestor, HWND h) {
    while (h) {
        if (h == ancestor) return true;
        Window* w = Find(h);
        if (!w) return false;
        h = w->parent;
    }
    return false;
}

std::vector<HWND> AllWindowsInOrder() {
    std::vector<HWND> out;
    for (HWND h : std::vector<HWND>(G().topLevels)) CollectTree(h, out);
    return out;
}

const std::vector<std::pair<uint64_t, HWND>>& DestroyedLog() {
    return G().destroyed;
}

namespace {

// The place of w in sib, or sib.size() when it is not there. The window's
// hint is checked first; when the list changed since, every window of the
// list gets its place anew, once, so that a walk over many siblings (the
// state reader, GW_HWNDNEXT) stays linear in all.
size_t PlaceIn(Window& w, const std::vector<HWND>& sib) {
    if (w.siblingHint < sib.size() && sib[w.siblingHint] == w.handle) return w.siblingHint;
    size_t place = sib.size();
    for (size_t i = 0; i < sib.size(); ++i) {
        if (sib[i] == w.handle) place = i;
        if (Window* s = Find(sib[i])) s->siblingHint = i;
    }
    return place;
}

}  // namespace

int ZOrderOf(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    auto& sib = SiblingList(*w);
    size_t place = PlaceIn(*w, sib);
    return place == sib.size() ? 0 : static_cast<int>(place);
}

namespace {

// The windows of `windows` in the order of one walk of the tree.
void TakeInWalkOrder(std::vector<HWND>& windows) {
    for (HWND h : windows)
        if (Window* w = Find(h)) w->picked = true;
    windows.clear();
    for (HWND h : AllWindowsInOrder()) {
        Window* w = Find(h);
        if (w && w->picked) {
            w->picked = false;
            windows.push_back(h);
        }
    }
}

}  // namespace

void SortInTreeOrder(std::vector<HWND>& windows) {
    // Many windows: one walk of the tree is cheaper than sorting them.
    auto& g = G();
    if (windows.size() > 64 && windows.size() > g.windows.size() / 8) {
        // Windows outside the tree keep their mark: cleared here.
        std::vector<HWND> asked = windows;
        TakeInWalkOrder(windows);
        for (HWND h : asked)
            if (Window* w = Find(h)) w->picked = false;
        return;
    }
    // Otherwise by the places from the top-level window down: the order of
    // AllWindowsInOrder. A window outside the tree (the desktop) is left
    // out, as it is there.
    constexpr size_t kDepth = 12;
    struct Keyed {
        std::array<uint32_t, kDepth> path{};
        HWND h;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(windows.size());
    bool deep = false;
    for (HWND h : windows) {
        Keyed k;
        k.h = h;
        uint32_t up[kDepth];
        size_t depth = 0;
        bool inTree = true;
        for (HWND at = h; at && inTree;) {
            Window* w = Find(at);
            if (!w || depth == kDepth) {
                inTree = false;
                deep = deep || (w && depth == kDepth);
                break;
            }
            auto& sib = SiblingList(*w);
            size_t place = PlaceIn(*w, sib);
            inTree = place < sib.size();
            up[depth++] = static_cast<uint32_t>(place) + 1;  // 0: no place (a shorter path comes first)
            at = w->parent;
        }
        if (!inTree) continue;
        for (size_t i = 0; i < depth; ++i) k.path[i] = up[depth - 1 - i];
        keyed.push_back(k);
    }
    if (deep) {
        // Deeper than the key holds: one walk of the tree.
        std::vector<HWND> asked = windows;
        TakeInWalkOrder(windows);
        for (HWND h : asked)
            if (Window* w = Find(h)) w->picked = false;
        return;
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.path < b.path; });
    windows.resize(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) windows[i] = keyed[i].h;
}

bool ChangedSince(uint64_t seen, std::vector<HWND>& out) {
    auto& g = G();
    out.clear();
    if (seen + 1 < g.changeLogFrom) return false;
    auto from = std::upper_bound(g.changeLog.begin(), g.changeLog.end(), seen,
                                 [](uint64_t s, const std::pair<uint64_t, HWND>& e) { return s < e.first; });
    // A window changed several times is taken at its last change only.
    for (auto it = from; it != g.changeLog.end(); ++it) {
        Window* w = Find(it->second);
        if (w && w->changeSeq == it->first) out.push_back(it->second);
    }
    SortInTreeOrder(out);
    return true;
}

void ForgetDestroyed(uint64_t upTo) {
    auto& d = G().destroyed;
    d.erase(std::remove_if(d.begin(), d.end(), [&](auto& p) { return p.first <= upTo; }), d.end());
}

// The windows whose own property list is to be shared (SettleProps).
std::vector<HWND>& UnsettledProps() {
    static auto* windows = new std::vector<HWND>;  // lives as long as the process
    return *windows;
}

void ReleaseProps(Window& w) {
    if (w.propsOwn) {
        std::unique_ptr<const PropList> own(w.props);
        for (const PropRef& p : *own) {
            Release(p.key);
            Release(p.value);
        }
        w.propsOwn = false;
    } else {
        ReleasePropList(w.props);
    }
    w.props = &kNoProps;
}

void SettleProps(Window& w) {
    if (!w.propsOwn) return;
    std::unique_ptr<PropList> own(const_cast<PropList*>(w.props));
    PropList texts = *own;
    w.props = ShareProps(std::move(*own));
    w.propsOwn = false;
    for (const PropRef& p : texts) {
        Release(p.key);
        Release(p.value);
    }
}

void SettleProps() {
    for (HWND h : UnsettledProps())
        if (Window* w = Find(h)) SettleProps(*w);
    UnsettledProps().clear();
}

void FreeDestroyedWindows() {
    G().graveyard.clear();
}

const std::string* SharedClassName(const std::string& name) {
    // Lives as long as the process: windows of a test's reset table may
    // still be read. Its size is the number of class names ever registered.
    static auto* names = new std::unordered_set<std::string>;
    return &*names->insert(name).first;
}

std::string UpperCase(const std::string& s) {
    std::string r = s;
    for (auto& c : r) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return r;
}

bool IsClass(HWND h, const char* name) {
    Window* w = Find(h);
    return w && strcasecmp(w->className->c_str(), name ? name : "") == 0;
}

void SetCreationHook(CreationHook hook, void* context) {
    G().creationHook = hook;
    G().creationContext = context;
}

}  // namespace win::detail

using namespace win::detail;

// ---- classes and creation -------------------------------------------------------

BOOL RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return FALSE;
    std::string key = Upper(wc->lpszClassName);
    if (G().classes.count(key)) return FALSE;
    G().classes[key] = ClassInfo{wc->lpszClassName, wc->lpfnWndProc, wc->hCursor};
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
    EnterUiThread();
    RegisterBuiltinClasses();
    auto& g = G();
    auto cls = g.classes.find(Upper(className));
    if (cls == g.classes.end()) {
        SetLastError(1407);  // class does not exist
        return nullptr;
    }
    if ((style & WS_CHILD) && !Find(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto w = std::make_unique<Window>();
    HWND h = reinterpret_cast<HWND>(g.nextHandle);
    g.nextHandle += 4;
    w->handle = h;
    w->className = SharedClassName(cls->second.name);
    w->proc = cls->second.proc;
    w->cursor = cls->second.cursor;
    w->style = style;
    w->exStyle = exStyle;
    w->instance = instance;
    w->text = windowName ? windowName : "";
    w->rect = RECT{x, y, x + width, y + height};
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = static_cast<int>(reinterpret_cast<intptr_t>(menuOrId));
    } else if (parent) {
        w->owner = TopLevelOf(parent);
    }
    Window* raw = w.get();
    g.windows.Put(reinterpret_cast<uintptr_t>(h), std::move(w));
    if (raw->parent) {
        Get(raw->parent).children.own().push_back(h);
    } else {
        std::vector<HWND> before = g.topLevels;
        g.topLevels.insert(g.topLevels.begin(), h);
        MarkReordered(before, g.topLevels);
    }
    Touch(*raw);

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
    if (!SendMessageA(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageA(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    return Find(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w || w->destroying) return FALSE;
    auto& g = G();
    w->destroying = true;
    // Owned pop-ups go first.
    for (HWND top : std::vector<HWND>(g.topLevels)) {
        Window* t = Find(top);
        if (t && t->owner == hwnd) DestroyWindow(top);
    }
    if (g.focus && IsAncestorOrSelf(hwnd, g.focus)) SetFocus(nullptr);
    if (g.capture && IsAncestorOrSelf(hwnd, g.capture)) ReleaseCapture();
    if (Window* again = Find(hwnd)) {
        again->style &= ~WS_VISIBLE;
        Touch(*again);
    }
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    if (Window* again = Find(hwnd)) {
        for (HWND c : std::vector<HWND>(again->children.list())) {
            if (Window* cw = Find(c); cw && !cw->destroying) DestroyWindow(c);
        }
    }
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    w = Find(hwnd);
    if (!w) return TRUE;
    if (w->parent) {
        // A parent that is being destroyed drops its whole list at once.
        if (Window* p = Find(w->parent); p && !p->destroying) {
            auto& ch = p->children.own();
            auto pos = std::find(ch.begin(), ch.end(), hwnd);
            if (pos != ch.end()) {
                // The siblings after it move up one place.
                for (auto later = pos + 1; later != ch.end(); ++later)
                    if (Window* lw = Find(*later)) MarkChanged(*lw);
                ch.erase(pos);
            }
            Touch(*p);
        }
    } else {
        std::vector<HWND> before = g.topLevels;
        g.topLevels.erase(std::remove(g.topLevels.begin(), g.topLevels.end(), hwnd), g.topLevels.end());
        MarkReordered(before, g.topLevels);
    }
    g.destroyed.emplace_back(++g.seq, hwnd);
    std::unique_ptr<Window> gone = g.windows.Take(reinterpret_cast<uintptr_t>(hwnd));
    gone->handle = nullptr;
    ReleaseProps(*gone);
    g.graveyard.push_back(std::move(gone));
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return Find(hwnd) != nullptr;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    WNDPROC proc = w->proc;
    return proc(hwnd, msg, wParam, lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT: {
        std::string t = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (t != w->text) {
            w->text = t;
            Touch(*w);
        }
        return TRUE;
    }
    case WM_GETTEXT: {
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

// ---- tree --------------------------------------------------------------------------

HWND GetParent(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    return w->parent ? w->parent : w->owner;
}

HWND SetParent(HWND child, HWND newParent) {
    Window* w = Find(child);
    if (!w || !w->parent || !Find(newParent)) return nullptr;
    HWND old = w->parent;
    auto& ch = Get(old).children.own();
    std::vector<HWND> before = ch;
    ch.erase(std::remove(ch.begin(), ch.end(), child), ch.end());
    MarkReordered(before, ch);
    Touch(old);
    w->parent = newParent;
    Get(newParent).children.own().push_back(child);
    Touch(newParent);
    Touch(*w);
    RelogPending(child);
    return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_OWNER) return w->owner;
    auto& sib = SiblingList(*w);
    auto it = sib.begin() + static_cast<std::ptrdiff_t>(PlaceIn(*w, sib));
    switch (cmd) {
    case GW_HWNDFIRST:
        return sib.front();
    case GW_HWNDLAST:
        return sib.back();
    case GW_HWNDNEXT:
        return (it != sib.end() && it + 1 != sib.end()) ? *(it + 1) : nullptr;
    case GW_HWNDPREV:
        return (it != sib.end() && it != sib.begin()) ? *(it - 1) : nullptr;
    default:
        return nullptr;
    }
}

HWND GetDesktopWindow() {
    auto& g = G();
    if (!g.desktop || !Find(g.desktop)) {
        WNDCLASSA wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "#32769";
        RegisterClassA(&wc);
        int width, height;
        ScreenSize(width, height);
        g.desktop =
            CreateWindowExA(0, "#32769", "", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
        // The desktop is not part of the drawable tree.
        g.topLevels.erase(std::remove(g.topLevels.begin(), g.topLevels.end(), g.desktop), g.topLevels.end());
    }
    return g.desktop;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    return hwnd != parent && IsAncestorOrSelf(parent, hwnd);
}

// ---- window values and text ---------------------------------------------------------

intptr_t GetWindowLongPtrA(HWND hwnd, int index) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE:
        return static_cast<intptr_t>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
        return static_cast<intptr_t>(w->exStyle);
    case GWL_ID:
        return w->id;
    case GWL_USERDATA:
        return w->userData;
    case GWL_WNDPROC:
        return reinterpret_cast<intptr_t>(w->proc);
    case GWL_HINSTANCE:
        return reinterpret_cast<intptr_t>(w->instance);
    default:
        return 0;
    }
}

intptr_t SetWindowLongPtrA(HWND hwnd, int index, intptr_t value) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    intptr_t old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
    case GWL_STYLE:
        w->style = static_cast<DWORD>(value);
        Touch(*w);
        RelogPending(hwnd);  // shown by its style: what waits to be painted below may be seen now
        break;
    case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(value);
        Touch(*w);
        break;
    case GWL_ID:
        w->id = static_cast<int>(value);
        Touch(*w);
        break;
    case GWL_USERDATA:
        w->userData = value;
        break;
    case GWL_WNDPROC:
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    default:
        break;
    }
    return old;
}

LONG GetWindowLongA(HWND hwnd, int index) {
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(
        SetWindowLongPtrA(hwnd, index, index == GWL_STYLE ? static_cast<intptr_t>(static_cast<DWORD>(value)) : value));
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    Window* w = Find(hwnd);
    if (!w || size <= 0) return 0;
    int n = std::min<int>(static_cast<int>(w->className->size()), size - 1);
    memcpy(buffer, w->className->data(), n);
    buffer[n] = 0;
    return n;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!Find(hwnd)) return FALSE;
    return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!Find(hwnd) || size <= 0) return 0;
    return static_cast<int>(
        SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---- enable, show, focus and capture ------------------------------------------------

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
        if (G().focus && IsAncestorOrSelf(hwnd, G().focus)) SetFocus(nullptr);
    }
    if (Window* again = Find(hwnd)) {
        Touch(*again);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
    while (hwnd) {
        Window* w = Find(hwnd);
        if (!w || !(w->style & WS_VISIBLE)) return FALSE;
        hwnd = w->parent;
    }
    return TRUE;
}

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
    if (hwnd && g.focus == hwnd && Find(hwnd)) {
        Touch(hwnd);
        SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

HWND GetFocus() {
    return Find(G().focus) ? G().focus : nullptr;
}

HWND SetCapture(HWND hwnd) {
    HWND old = G().capture;
    G().capture = Find(hwnd) ? hwnd : nullptr;
    return old;
}

BOOL ReleaseCapture() {
    HWND old = G().capture;
    G().capture = nullptr;
    if (old && Find(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    return Find(G().capture) ? G().capture : nullptr;
}

DWORD GetLastError() {
    return G().lastError;
}
void SetLastError(DWORD error) {
    G().lastError = error;
}

// ---- what the kit publishes, and the reset of tests --------------------------------------

namespace win {

void SetWindowProp(HWND hwnd, const std::string& key, const std::string& value) {
    Window* w = Find(hwnd);
    if (!w) return;
    {
        const PropList& props = *w->props;
        auto it = std::lower_bound(props.begin(), props.end(), key,
                                   [](const PropRef& p, const std::string& k) { return *p.key < k; });
        if (it != props.end() && *it->key == key && *it->value == value) return;
    }
    // Changed in a list of the window's own (which holds a use of each of
    // its texts), shared again by the next SettleProps: a window's kit sets
    // its properties one by one, and the lists on the way are no one's.
    if (!w->propsOwn) {
        auto own = std::make_unique<PropList>(*w->props);
        for (const PropRef& p : *own) {
            Intern(*p.key);
            Intern(*p.value);
        }
        ReleasePropList(w->props);
        w->props = own.release();
        w->propsOwn = true;
        // Without a paint pass for long, the own lists are shared here (none
        // of them was handed out: WindowProps settles what it hands out).
        if (UnsettledProps().size() >= 4096) SettleProps();
        UnsettledProps().push_back(hwnd);
    }
    auto& props = *const_cast<PropList*>(w->props);
    auto it = std::lower_bound(props.begin(), props.end(), key,
                               [](const PropRef& p, const std::string& k) { return *p.key < k; });
    if (it != props.end() && *it->key == key) {
        const std::string* old = it->value;
        it->value = Intern(value);
        Release(old);
    } else {
        props.insert(it, PropRef{Intern(key), Intern(value)});
    }
    MarkChanged(*w);
    w->propsSeq = w->changeSeq;
}

void SetWindowProps(HWND hwnd, PropItems given) {
    Window* w = Find(hwnd);
    if (!w || given.empty()) return;
    // By key, the last given of a key kept; the texts are not moved.
    std::vector<const std::pair<std::string, std::string>*> items;
    items.reserve(given.size());
    for (const auto& item : given) items.push_back(&item);
    if (!std::is_sorted(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; }))
        std::stable_sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (kept && items[kept - 1]->first == items[i]->first) items[kept - 1] = items[i];
        else items[kept++] = items[i];
    }
    items.resize(kept);
    // One walk of both, in key order: the list wanted, of the texts held
    // already (null for a text no window has yet), each entry beside the
    // item it comes from (null: kept as the window has it).
    const PropList& old = *w->props;
    PropList wanted;
    std::vector<const std::pair<std::string, std::string>*> from;
    wanted.reserve(old.size() + items.size());
    from.reserve(old.size() + items.size());
    bool changed = false, held = true;
    for (size_t i = 0, j = 0; i < old.size() || j < items.size();) {
        if (j == items.size() || (i < old.size() && *old[i].key < items[j]->first)) {
            wanted.push_back(old[i++]);
            from.push_back(nullptr);
            continue;
        }
        const auto* item = items[j++];
        const std::string* key = i < old.size() && *old[i].key == item->first ? old[i++].key : nullptr;
        if (key && *old[i - 1].value == item->second) {
            wanted.push_back(old[i - 1]);
            from.push_back(nullptr);
            continue;
        }
        changed = true;
        if (!key) key = HeldText(item->first);
        const std::string* value = HeldText(item->second);
        held = held && key && value;
        wanted.push_back(PropRef{key, value});
        from.push_back(item);
    }
    if (!changed) return;
    // Mostly the list wanted is one another window has (a long list's
    // buttons): taken as it is, before the old one goes (which may hold the
    // last use of a text of it).
    if (const PropList* shared = held ? UseSharedProps(wanted) : nullptr) {
        ReleaseProps(*w);
        w->props = shared;
        MarkChanged(*w);
        w->propsSeq = w->changeSeq;
        return;
    }
    // The new list, each text with a use of this call's.
    PropList merged;
    merged.reserve(wanted.size());
    for (size_t k = 0; k < wanted.size(); ++k)
        merged.push_back(from[k] ? PropRef{Intern(from[k]->first), Intern(from[k]->second)}
                                 : PropRef{Intern(*wanted[k].key), Intern(*wanted[k].value)});
    ReleaseProps(*w);
    w->props = ShareProps(PropList(merged));
    MarkChanged(*w);
    w->propsSeq = w->changeSeq;
    for (const PropRef& p : merged) {
        Release(p.key);
        Release(p.value);
    }
}

std::string GetWindowProp(HWND hwnd, const std::string& key) {
    Window* w = Find(hwnd);
    if (!w) return "";
    const auto& props = *w->props;
    auto it = std::lower_bound(props.begin(), props.end(), key,
                               [](const PropRef& p, const std::string& k) { return *p.key < k; });
    return it != props.end() && *it->key == key ? *it->value : std::string();
}

void SetWindowCursor(HWND hwnd, HCURSOR cursor) {
    Window* w = Find(hwnd);
    if (!w || w->cursor == cursor) return;
    w->cursor = cursor;
    MarkChanged(*w);
}

void ResetAll() {
    auto& g = G();
    for (HWND h : std::vector<HWND>(g.topLevels)) DestroyWindow(h);
    if (g.desktop) {
        DestroyWindow(g.desktop);
        g.desktop = nullptr;
    }
    DiscardQueue();
    g.focus = nullptr;
    g.capture = nullptr;
    g.graveyard.clear();
    SetDisplayDpi(96);
#if VELK_CHECKS
    ForgetUiThread();
#endif
}

}  // namespace win
