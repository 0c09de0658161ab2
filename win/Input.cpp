// User input as the platform queues it: mouse presses, moves and the wheel,
// typed text and keys go into the UI thread's queue with no window yet; the
// window that gets each is chosen when it is retrieved (ResolveInput, called
// by the queue), the way the platform's input queue does, and input for a
// window that may not take it then is dropped.
#include "win/Input.h"

#include <algorithm>

#include "win/Internal.h"

using namespace win::detail;

namespace win::detail {

bool ResolveInput(MSG& m) {
    if (m.message == WM_MOUSEWHEEL) {
        HWND top = reinterpret_cast<HWND>(m.lParam);
        HWND target = WindowFromPoint(m.pt);
        if (!target || TopLevelOf(target) != top || !win::input::AcceptsInput(target)) return false;
        m.hwnd = target;
        m.lParam = MAKELPARAM(m.pt.x, m.pt.y);  // screen coordinates, as the wheel gives them
        return true;
    }
    if (m.message >= WM_MOUSEMOVE && m.message <= WM_RBUTTONUP) {
        HWND top = reinterpret_cast<HWND>(m.lParam);
        HWND target = GetCapture();
        if (!target) {
            target = WindowFromPoint(m.pt);
            if (!target || TopLevelOf(target) != top || !win::input::AcceptsInput(target)) return false;
        }
        POINT cp = m.pt;
        ScreenToClient(target, &cp);
        m.hwnd = target;
        m.lParam = MAKELPARAM(cp.x, cp.y);
        return true;
    }
    HWND f = GetFocus();
    if (!f || !win::input::AcceptsInput(f)) return false;
    m.hwnd = f;
    return true;
}

}  // namespace win::detail

namespace win::input {
namespace {

// The window that would get a mouse message at `pt` (client coordinates of
// `window`) now: the capture, or the window under the point when it belongs
// to the same top-level window and takes input.
HWND Target(HWND top, POINT screen) {
    if (HWND capture = GetCapture()) return capture;
    HWND target = WindowFromPoint(screen);
    if (!target || TopLevelOf(target) != top || !AcceptsInput(target)) return nullptr;
    return target;
}

// Queues a mouse message; its window is chosen when it is retrieved.
bool PostMouse(HWND window, POINT pt, UINT msg, WPARAM keys) {
    if (!IsWindow(window)) return false;
    POINT screen = pt;
    ClientToScreen(window, &screen);
    HWND top = TopLevelOf(window);
    MSG m;
    m.hwnd = VELK_HWND_INPUT;
    m.message = msg;
    m.wParam = keys;
    m.lParam = reinterpret_cast<LPARAM>(top);
    m.pt = screen;
    PostInput(m);
    return Target(top, screen) != nullptr;
}

bool PostKey(UINT msg, WPARAM wParam) {
    MSG m;
    m.hwnd = VELK_HWND_INPUT;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = 1;
    PostInput(m);
    return true;
}

bool FocusTakesInput() {
    HWND f = GetFocus();
    return f && AcceptsInput(f);
}

HWND g_lastUnderMouse = nullptr;

}  // namespace

bool AcceptsInput(HWND hwnd) {
    return IsWindow(hwnd) && IsWindowVisible(hwnd) && IsEffectivelyEnabled(hwnd) &&
           IsEffectivelyEnabled(TopLevelOf(hwnd));
}

bool MouseDown(HWND window, POINT point, Button button) {
    return PostMouse(window, point, button == Button::Left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN,
                     button == Button::Left ? MK_LBUTTON : MK_RBUTTON);
}

bool MouseUp(HWND window, POINT point, Button button) {
    return PostMouse(window, point, button == Button::Left ? WM_LBUTTONUP : WM_RBUTTONUP, 0);
}

bool MouseMove(HWND window, POINT point) {
    HWND target = nullptr;
    if (IsWindow(window)) {
        POINT screen = point;
        ClientToScreen(window, &screen);
        target = Target(TopLevelOf(window), screen);
    }
    // The window the mouse left hears of it, as with mouse tracking.
    if (g_lastUnderMouse && g_lastUnderMouse != target && IsWindow(g_lastUnderMouse))
        PostMessageA(g_lastUnderMouse, WM_MOUSELEAVE, 0, 0);
    g_lastUnderMouse = target;
    return PostMouse(window, point, WM_MOUSEMOVE, 0);
}

bool MouseWheel(HWND window, POINT point, int delta) {
    if (!IsWindow(window)) return false;
    POINT screen = point;
    ClientToScreen(window, &screen);
    HWND top = TopLevelOf(window);
    MSG m;
    m.hwnd = VELK_HWND_INPUT;
    m.message = WM_MOUSEWHEEL;
    m.wParam = MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(std::clamp(delta, -32768, 32767))));
    m.lParam = reinterpret_cast<LPARAM>(top);
    m.pt = screen;
    PostInput(m);
    HWND target = WindowFromPoint(screen);
    return target && TopLevelOf(target) == top && AcceptsInput(target);
}

bool Click(HWND window, Button button) {
    RECT r;
    if (!GetClientRect(window, &r)) return false;
    POINT c{(r.right - r.left) / 2, (r.bottom - r.top) / 2};
    bool down = MouseDown(window, c, button);
    bool up = MouseUp(window, c, button);
    return down && up;
}

bool TypeText(const std::string& gbk) {
    bool ok = FocusTakesInput();
    for (size_t i = 0; i < gbk.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(gbk[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) {
            WPARAM dbcs = (static_cast<WPARAM>(c) << 8) | static_cast<unsigned char>(gbk[i + 1]);
            PostKey(WM_IME_CHAR, dbcs);
            ++i;
        } else {
            PostKey(WM_CHAR, c);
        }
    }
    return ok;
}

bool KeyPress(UINT vk, bool shift, bool ctrl) {
    bool ok = FocusTakesInput();
    if (ctrl) PostKey(WM_KEYDOWN, VK_CONTROL);
    if (shift) PostKey(WM_KEYDOWN, VK_SHIFT);
    PostKey(WM_KEYDOWN, vk);
    if (vk == VK_BACK && !ctrl) PostKey(WM_CHAR, VK_BACK);
    PostKey(WM_KEYUP, vk);
    if (shift) PostKey(WM_KEYUP, VK_SHIFT);
    if (ctrl) PostKey(WM_KEYUP, VK_CONTROL);
    return ok;
}

bool Select(HWND edit, int start, int end) {
    if (!AcceptsInput(edit)) return false;
    PostMessageA(edit, WM_VELK_USERSELECT, static_cast<WPARAM>(start), end);
    return true;
}

bool ChooseItem(HWND combo, int index) {
    if (!AcceptsInput(combo)) return false;
    PostMessageA(combo, WM_VELK_CHOOSEITEM, static_cast<WPARAM>(index), 0);
    return true;
}

}  // namespace win::input
