// User input, as the browser front end and the tests deliver it. Every call
// queues the messages the platform would generate; the UI thread's loop (or
// win::PumpPending) delivers them through the message pump, so the
// pre-translation hooks see them. Input for a disabled or hidden window, or
// for a window behind a modal window, is dropped; the call then returns false.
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
// Press and release at the centre of `window`.
bool Click(HWND window, Button button = Button::Left);
// Typed text (GBK) into the focus window, one character after the other.
bool TypeText(const std::string& gbk);
// A key pressed and released on the focus window (VK_TAB, VK_RETURN, ...).
bool KeyPress(UINT vk, bool shift = false);
// The user selects bytes [start, end) of the focus edit field.
bool Select(HWND edit, int start, int end);
// The user picks line `index` from the open list of a combo box.
bool ChooseItem(HWND combo, int index);
// True when input for hwnd would be delivered now.
bool AcceptsInput(HWND hwnd);

}  // namespace win::input
