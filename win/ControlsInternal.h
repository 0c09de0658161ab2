// Private to the window layer's built-in controls: the window procedures
// that Controls.cpp registers, the per-window state helper they share, and
// the edit field's parts, which the IP address control's four fields reuse.
// Each control family has a file of its own (Button.cpp, Static.cpp,
// Edit.cpp, ComboBox.cpp, IpAddress.cpp, ScrollBar.cpp).
#pragma once

#include <memory>
#include <string>

#include "win/Internal.h"

namespace win::detail {

// The control state of h, made on first use: a control keeps its own kind
// of ControlData on its window (nullptr for no window, or another kind).
template <class T>
T* DataOf(HWND h) {
    Window* w = Find(h);
    if (!w) return nullptr;
    if (!w->data) w->data = std::make_unique<T>();
    return dynamic_cast<T*>(w->data.get());
}

// The text fields keep the characters, the arrows and their selection from
// the dialog keyboard (WM_GETDLGCODE); everything else is theirs.
template <WNDPROC Proc>
LRESULT TextFieldClassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_GETDLGCODE) return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    return Proc(h, msg, wParam, lParam);
}

// ---- the window procedures -----------------------------------------------------------

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ComboProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT IpProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT IpFieldProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ScrollBarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

// The class of the IP address control's four field windows.
inline constexpr const char* kIpFieldClass = "SysIPAddressField";

// ---- the edit field (Edit.cpp), shared by the edit box and the IP fields ------------------

struct EditData : ControlData {
    int selStart = 0, selEnd = 0;
    bool caretAtStart = false;  // the caret is at selStart, the anchor at selEnd
    size_t limit = 30000;
};

void EditSetSel(HWND h, int start, int end);
void EditChanged(HWND h, bool notify);
// Replaces the selection with s; false when the limit refuses it.
bool EditReplaceSel(HWND h, const std::string& s);
void EditBackspace(HWND h);
void EditDelete(HWND h);
// The caret keys: Left, Right, Home and End move the caret; with Shift held
// they move the caret's end of the selection and keep its anchor. Ctrl+A
// selects the whole text.
bool EditCaretKey(HWND h, WPARAM vk);
// EM_SETSEL from code, or a selection the user made (dropped when the field
// no longer takes input by the time it arrives).
void EditSelectMessage(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace win::detail
