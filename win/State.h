// What the browser front end draws: the drawable state of every window, read
// on the UI thread as a whole (on connect) or as the changes since the last
// read (after each batch of messages).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "win/windows.h"

namespace win {

struct FontState {
    std::string face;  // GBK
    int height = 0;
    int weight = 0;
    bool italic = false;
    bool underline = false;
    bool deleted = false;  // the window still refers to a font that was deleted
};

struct WindowState {
    uintptr_t id = 0;
    uintptr_t parent = 0;  // 0 for a top-level window
    uintptr_t owner = 0;
    std::string className;
    DWORD style = 0;
    DWORD exStyle = 0;
    int ctrlId = 0;
    RECT rect;  // in the parent's client area; screen coordinates for top-level windows
    int zOrder = 0;  // position among its siblings (or among the top-level windows), 0 = top
    std::string text;  // GBK
    bool visible = false;  // its own visible style
    bool enabled = true;
    bool focused = false;
    int check = 0;  // buttons
    bool pushed = false;  // buttons
    bool hasFont = false;
    FontState font;
    bool hasDcTextColor = false;  // text colour the parent set while the window was drawn
    COLORREF dcTextColor = 0;
    HCURSOR cursor = nullptr;  // the cursor over it (LoadCursor's; the protocol names it)
    std::vector<std::string> items;  // combo box lines
    int curSel = -1;
    int selStart = 0, selEnd = 0;  // edit fields, in bytes
    // Scroll bars: range, page and position, and the thumb's place along
    // the bar in client pixels (start == end: no thumb, nothing to scroll).
    // The arrow boxes at the ends are as long as the bar is thick.
    bool hasScroll = false;
    int scrollMin = 0, scrollMax = 0, scrollPage = 0, scrollPos = 0;
    int thumbStart = 0, thumbEnd = 0;
    std::map<std::string, std::string> props;  // set by the window kit
    // Changes whenever props change (the change sequence of their last
    // change): equal values, equal props. 0: not known.
    uint64_t propsSeq = 0;
};

struct StateChanges {
    std::vector<WindowState> changed;
    std::vector<uintptr_t> destroyed;
};

// A property of the window kit as a window holds it: name and value, each
// text held once for all windows that have it (the buttons of a long list
// share theirs). Sorted by name.
struct PropRef {
    const std::string* key;
    const std::string* value;
};
using PropList = std::vector<PropRef>;
// Lists told apart by their texts' addresses: each text being held once,
// two lists with the same texts hold the same addresses.
struct PropListHash {
    size_t operator()(const PropList& l) const {
        size_t h = l.size();
        for (const PropRef& p : l) {
            h = h * 1000003u ^ std::hash<const void*>()(p.key);
            h = h * 1000003u ^ std::hash<const void*>()(p.value);
        }
        return h;
    }
};
struct PropListSame {
    bool operator()(const PropList& a, const PropList& b) const {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
        return true;
    }
};

// How a state is read: with the kit's properties copied into it, or
// without (a reader that is handed them by WindowProps instead, which costs
// no copy).
enum class Props { kCopied, kLeftOut };

// Reads window state. Each reader remembers what it has read.
class StateReader {
public:
    StateReader();
    // every window; later Changes() start from here
    std::vector<WindowState> Snapshot(Props props = Props::kCopied);
    StateChanges Changes(Props props = Props::kCopied);
    // As Changes, for a reader that has nobody to tell: the paint pass runs,
    // nothing is read, and later changes start from here.
    void Skip();
    bool HasChanges() const;

private:
    uint64_t m_seen = 0;
};

WindowState ReadWindowState(HWND hwnd, Props props = Props::kCopied);
// The properties of a window as they are now, or null when there is no
// such window. Valid until the window's properties change or it is
// destroyed (the UI thread, between two messages).
const PropList* WindowProps(HWND hwnd);

// True for a handle that named a window once, whether or not it still
// exists: input aimed at a window that closed meanwhile is dropped quietly.
bool WasWindow(HWND hwnd);

// Sends the paint-time messages (WM_ERASEBKGND, WM_CTLCOLOR*, WM_DRAWITEM) for
// every window that was invalidated since the last pass.
void PaintPending();

// Drawable properties owned by the window kit (image ids, caption styles).
void SetWindowProp(HWND hwnd, const std::string& key, const std::string& value);
// Several at once, as SetWindowProp one after the other would set them (the
// last of a key given twice counts), for a kit that publishes a control's
// whole look: its list is made once and shared at once.
using PropItems = std::vector<std::pair<std::string, std::string>>;
void SetWindowProps(HWND hwnd, PropItems items);
std::string GetWindowProp(HWND hwnd, const std::string& key);
void SetWindowCursor(HWND hwnd, HCURSOR cursor);

// Display settings.
void SetDisplayDpi(int dpi);
int DisplayDpi();
void SetScreenSize(int width, int height);

// The message queue of the UI thread.
// Runs fn on the UI thread from its message loop; callable from any thread.
void PostTask(std::function<void()> fn);
// Processes every message already queued (and those they post), then returns.
void PumpPending();
// Called whenever the UI thread's queue runs empty, before it waits.
int AddIdleHook(std::function<void()> fn);
void RemoveIdleHook(int id);
// Runs messages until cond() is true or WM_QUIT arrives (re-posted). Returns
// false on WM_QUIT. This is the modal loop of message boxes and dialogs.
bool RunModalLoop(const std::function<bool()>& cond);
// How many modal loops are running (0 in the main loop).
int ModalDepth();
// Destroys every window and clears the queue (tests).
void ResetAll();

}  // namespace win
