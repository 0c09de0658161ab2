// The window layer's private header: the window model every source of the
// layer shares, and what each of its files offers the others. Nothing above
// the layer includes it. The sections follow the files:
//   Window.cpp        the window table and tree, text, styles, focus, capture
//   Geometry.cpp      places and sizes, coordinates, hit-testing
//   MessageQueue.cpp  the queue, the pump, idle hooks and modal loops
//   Dialog.cpp        dialogs from templates and the dialog keyboard
//   Gdi.cpp           device contexts, fonts, brushes, cursors, the display
//   Paint.cpp         invalidation and the paint pass
//   Controls.cpp      the built-in window classes (one file per family)
//   Input.cpp         user input; State.cpp the state reader
//   Checks.cpp        the checks of a checked build
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "win/Checks.h"
#include "win/State.h"
#include "win/windows.h"

namespace win {
struct DialogTemplate;
}

namespace win::detail {

// Per-control state kept by a built-in window class.
struct ControlData {
    virtual ~ControlData() = default;
};

// A dialog's own state; a window without it has the defaults.
struct DialogData {
    DLGPROC proc = nullptr;
    intptr_t result = 0;
    HFONT font = nullptr;
    int baseUnitX = 6, baseUnitY = 12;
    int defId = 0;
    bool ended = false;
};

inline const std::string kNoClassName{};
// A class name held for the life of the process, once for every window of
// that name.
const std::string* SharedClassName(const std::string& name);

// The property list of a window that has none.
inline const ::win::PropList kNoProps{};

// A window's children, z-order top first. Most windows are controls that
// have none, so the list is made when the first child comes.
class ChildList {
public:
    const std::vector<HWND>& list() const { return v_ ? *v_ : None(); }
    std::vector<HWND>& own() {
        if (!v_) v_ = std::make_unique<std::vector<HWND>>();
        return *v_;
    }
    auto begin() const { return list().begin(); }
    auto end() const { return list().end(); }
    bool empty() const { return !v_ || v_->empty(); }
    HWND front() const { return list().front(); }

private:
    static const std::vector<HWND>& None() {
        static const std::vector<HWND> none;
        return none;
    }
    std::unique_ptr<std::vector<HWND>> v_;
};

struct Window {
    HWND handle = nullptr;
    // As registered; held once for all windows of the class (ClassNameOf).
    const std::string* className = &kNoClassName;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    COLORREF dcTextColor = 0;  // when hasDcTextColor
    HWND parent = nullptr;  // child windows
    HWND owner = nullptr;  // pop-up windows
    ChildList children;  // z-order, top first (creation order)
    // Where the window last was in its list of siblings: a hint, checked at
    // each use and renewed for the whole list when it is out of date
    // (ZOrderOf), so that reading every window's place costs no search per
    // window.
    size_t siblingHint = 0;
    RECT rect;  // parent's client coordinates, or screen
    std::string text;
    HFONT font = nullptr;
    HINSTANCE instance = nullptr;
    intptr_t userData = 0;
    HCURSOR cursor = nullptr;
    // By name. Once settled, the list is held once for all windows with the
    // same properties, and so are its texts; while it is being changed
    // (propsOwn), the window's own (Window.cpp).
    const ::win::PropList* props = &kNoProps;
    uint64_t propsSeq = 0;  // the change sequence of the last change of props
    std::unique_ptr<ControlData> data;
    // What only dialogs use (Dialog.cpp), made on first use: most windows
    // are controls.
    std::unique_ptr<DialogData> dialog;
    uint64_t changeSeq = 0;
    bool destroying = false;
    bool needsPaint = true;
    bool inPaintLog = false;  // listed for the next paint pass (AskPaint)
    bool picked = false;  // SortInTreeOrder's mark, false between its calls
    bool propsOwn = false;  // props is the window's own list, not yet shared
    bool needsErase = true;
    bool hasDcTextColor = false;
};

// ---- the checks of a checked build (Checks.cpp, see Checks.h) ------------------------

// The window table, the GDI objects and the loop's own state belong to the
// UI thread: the thread that first creates a window or runs a message loop
// (ResetAll forgets it). In a checked build any of them touched from another
// thread ends the program, naming the call that did it (`where`, given by
// the call's default argument). Only posting (PostMessage, PostTask,
// PostQuitMessage) may come from any thread.
#if VELK_CHECKS
void CheckUiThread(const std::source_location& where);
void NoteUiThread(const std::source_location& where);
void ForgetUiThread();
[[noreturn]] void BadHandle(HWND hwnd, const std::source_location& where);
#endif
inline void AssertUiThread(const std::source_location& where = std::source_location::current()) {
#if VELK_CHECKS
    CheckUiThread(where);
#else
    (void)where;
#endif
}
// As AssertUiThread, and the calling thread becomes the UI thread when
// there is none yet (the first window, the first loop).
inline void EnterUiThread(const std::source_location& where = std::source_location::current()) {
#if VELK_CHECKS
    NoteUiThread(where);
#else
    (void)where;
#endif
}

// ---- the window table and tree (Window.cpp) ----------------------------------------

Window* Find(HWND hwnd, const std::source_location& where = std::source_location::current());
// hwnd must name a window (a checked build ends the program when it does not).
Window& Get(HWND hwnd, const std::source_location& where = std::source_location::current());
void Touch(Window& w);  // state changed: new change sequence, needs paint
void Touch(HWND hwnd);
void MarkChanged(Window& w);  // new change sequence only (nothing to paint again)
void NotifyParent(HWND hwnd, WORD code);  // WM_COMMAND to the parent
bool IsEffectivelyEnabled(HWND hwnd);
bool IsEffectivelyVisible(HWND hwnd);
HWND TopLevelOf(HWND hwnd);
uint64_t CurrentSeq();
// The windows that changed after sequence `seen`, in the order of
// AllWindowsInOrder; false (and nothing) when the changes kept do not reach
// back that far, and every window must be looked at.
bool ChangedSince(uint64_t seen, std::vector<HWND>& out);
// Puts windows in the order of AllWindowsInOrder, leaving out those that
// are not in the tree.
void SortInTreeOrder(std::vector<HWND>& windows);
// The paint pass looks only at the windows asked to paint since the last
// pass: AskPaint marks a window and lists it; TakePaintLog hands over the
// listed windows that still need painting and empties the list. A window
// the pass leaves unpainted (hidden, out of view) keeps its mark, off the
// list, until it is asked again: it moves, it or a parent is shown or
// invalidated; RelogPending lists again the marked windows of a tree whose
// place or visibility changed without that.
void AskPaint(Window& w);
void RelogPending(HWND h);
std::vector<HWND> TakePaintLog();
bool WasIssuedHandle(HWND hwnd);  // a handle this layer gave out, destroyed or not
std::vector<HWND> AllWindowsInOrder();
void ForgetDestroyed(uint64_t upTo);
const std::vector<std::pair<uint64_t, HWND>>& DestroyedLog();
int ZOrderOf(HWND hwnd);  // place among its siblings (top-level windows too), 0 = top
// The top-level windows, top first.
const std::vector<HWND>& TopLevels();
// The list w is one of: its parent's children, or the top-level windows.
std::vector<HWND>& SiblingList(Window& w);
// A list of siblings was reordered: the windows whose place in it changed
// are changed for the state reader (their z-order), without a new paint.
void MarkReordered(const std::vector<HWND>& before, const std::vector<HWND>& after);
// h and every window below it, parents before their children.
void CollectTree(HWND h, std::vector<HWND>& out);
bool IsAncestorOrSelf(HWND ancestor, HWND h);
// Lets go of a window's properties (it is destroyed).
void ReleaseProps(Window& w);
// The property lists changed since the last call are shared with the
// windows that have the same (the paint pass ends with it); with a window,
// that window's only.
void SettleProps();
void SettleProps(Window& w);
// Frees the objects of destroyed windows, once nothing on the stack can
// still point at them (the queue ran empty, a pump pass ended).
void FreeDestroyedWindows();
std::string UpperCase(const std::string& s);
// True when h is a window of the class `name` (class names ignore case).
bool IsClass(HWND h, const char* name);
// Called right after a window exists, before WM_NCCREATE (the MFC layer
// attaches the C++ object that is being created).
typedef void (*CreationHook)(HWND hwnd, void* context);
void SetCreationHook(CreationHook hook, void* context);

// ---- the message queue and the loops (MessageQueue.cpp) -------------------------------

// User input waits in the queue with this window handle (never one of a
// real window) until it is retrieved; ResolveInput (Input.cpp) then picks
// the window that gets it, or returns false when the input is dropped.
#define VELK_HWND_INPUT (reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10)))
bool ResolveInput(MSG& msg);
// Queues a message as it is (with its point), for user input.
void PostInput(const MSG& msg);
// Called for every message the pump retrieves, before dispatch; returns true
// when the message was consumed (the MFC pre-translation walk).
typedef bool (*PreTranslateHook)(MSG* msg);
void SetPreTranslateHook(PreTranslateHook hook);
// Retrieves and handles one message; false on WM_QUIT.
bool PumpOne(bool wait);
// Drops every queued message (running no task) and forgets which keys are
// down (tests start from an empty queue).
void DiscardQueue();

// ---- dialogs (Dialog.cpp) -------------------------------------------------------------

HWND CreateDialogFromTemplate(HINSTANCE instance, const ::win::DialogTemplate* tmpl, HWND parent, DLGPROC proc,
                              LPARAM param);

// ---- GDI objects and the display (Gdi.cpp) ----------------------------------------------

bool FontInfo(HFONT font, LOGFONTA& lf, bool& deleted);
void ScreenSize(int& width, int& height);

// ---- the built-in controls (Controls.cpp and one file per family) -----------------------

void RegisterBuiltinClasses();
// Control queries used by the state reader and the paint pass.
int ButtonCheck(HWND hwnd);
bool ButtonPushed(HWND hwnd);
void ComboItems(HWND hwnd, std::vector<std::string>& items, int& curSel);
bool EditSelection(HWND hwnd, int& start, int& end);
// Scroll bars: the range, page and position, and where the thumb is drawn
// along the bar (the tracked place while the user drags it).
bool ScrollBarState(HWND hwnd, int& min, int& max, int& page, int& pos, int& thumbStart, int& thumbEnd);

}  // namespace win::detail

// Private messages of the layer.
#define WM_VELK_TASK (WM_APP + 0x3F00)
#define WM_VELK_CHOOSEITEM (WM_APP + 0x3F01)  // combo: wParam = index
#define WM_VELK_USERSELECT (WM_APP + 0x3F02)  // edit: wParam = start, lParam = end
