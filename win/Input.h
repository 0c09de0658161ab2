// User input, as the browser front end and the tests deliver it. Every call
// queues the messages the platform would generate; the UI thread's loop (or
// win::PumpPending) delivers them through the message pump, so the
// pre-translation hooks see them. As with the platform's input queue, the
// window that gets a mouse or keyboard message is chosen when the message is
// retrieved: the capture or the window under the pointer, the focus window
// for keys and text. So text typed right behind a click goes to the window
// that the click focused, and a release queued behind a press goes to the
// button that the press captured. Input for a disabled or hidden window, or
// for a window behind a modal window, is dropped then. The calls return
// whether the input would be delivered if it were handled now (false: it is
// going to be dropped unless input queued before it changes the focus or
// the capture).
#pragma once

#include <string>

#include "win/windows.h"

namespace win::input {

enum class Button { Left, Right };

// A point in the client area of `window`; the window that receives the
// message is found by hit testing from the top-level window that holds it.
bool MouseDown(HWND window, POINT point, Button button = Button::Left);
bool MouseUp(HWND window, POINT point, Button button = Button::Left);
bool MouseMove(HWND window, POINT point);
// The wheel turned by `delta` (WHEEL_DELTA a notch, positive away from the
// user) with the pointer at `point`; WM_MOUSEWHEEL goes to the window under
// the pointer, which passes it on to its parent unless it scrolls.
bool MouseWheel(HWND window, POINT point, int delta);
// Press and release at the centre of `window`.
bool Click(HWND window, Button button = Button::Left);
// Typed text (GBK) into the focus window, one character after the other
// (each goes to the window that has the focus when it is retrieved).
bool TypeText(const std::string& gbk);
// A key pressed and released on the focus window (VK_TAB, VK_RETURN, ...),
// with Shift and Ctrl held down around it when asked.
bool KeyPress(UINT vk, bool shift = false, bool ctrl = false);
// The user selects bytes [start, end) of the focus edit field.
bool Select(HWND edit, int start, int end);
// The user picks line `index` from the open list of a combo box.
bool ChooseItem(HWND combo, int index);
// True when input for hwnd would be delivered now.
bool AcceptsInput(HWND hwnd);

}  // namespace win::input
