// Internal window model shared by the layer's own sources.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "win/windows.h"

namespace win { struct DialogTemplate; }

namespace win::detail {

// Per-control state kept by a built-in window class.
struct ControlData {
    virtual ~ControlData() = default;
};

struct Window {
    HWND handle = nullptr;
    std::string className;  // as registered
    WNDPROC proc = nullptr;
    WNDPROC classProc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HWND parent = nullptr;  // child windows
    HWND owner = nullptr;   // pop-up windows
    std::vector<HWND> children;  // z-order, top first (creation order)
    RECT rect;                   // parent's client coordinates, or screen
    std::string text;
    HFONT font = nullptr;
    HINSTANCE instance = nullptr;
    intptr_t userData = 0;
    HCURSOR cursor = nullptr;
    std::map<std::string, std::string> props;
    std::unique_ptr<ControlData> data;
    bool destroying = false;
    uint64_t changeSeq = 0;
    bool needsPaint = true;
    bool needsErase = true;
    bool hasDcTextColor = false;
    COLORREF dcTextColor = 0;
    // dialogs
    bool isDialog = false;
    DLGPROC dlgProc = nullptr;
    intptr_t dlgResult = 0;
    bool dlgEnded = false;
    int baseUnitX = 6, baseUnitY = 12;
    intptr_t msgResult = 0;
    int defId = 0;
    HFONT dialogFont = nullptr;
};

Window* Find(HWND hwnd);
Window& Get(HWND hwnd);  // hwnd must be valid
void Touch(Window& w);   // state changed: new change sequence, needs paint
void Touch(HWND hwnd);
void NotifyParent(HWND hwnd, WORD code);  // WM_COMMAND to the parent
bool IsEffectivelyEnabled(HWND hwnd);
bool IsEffectivelyVisible(HWND hwnd);
HWND TopLevelOf(HWND hwnd);
uint64_t CurrentSeq();
bool WasIssuedHandle(HWND hwnd);  // a handle this layer gave out, destroyed or not
void RegisterBuiltinClasses();
void AssertUiThread();
std::vector<HWND> AllWindowsInOrder();
void ForgetDestroyed(uint64_t upTo);
const std::vector<std::pair<uint64_t, HWND>>& DestroyedLog();
int ZOrderOf(HWND hwnd);  // place among its siblings (top-level windows too), 0 = top

// Control queries used by the state reader.
int ButtonCheck(HWND hwnd);
bool ButtonPushed(HWND hwnd);
void ComboItems(HWND hwnd, std::vector<std::string>& items, int& curSel);
bool EditSelection(HWND hwnd, int& start, int& end);
// Scroll bars: the range, page and position, and where the thumb is drawn
// along the bar (the tracked place while the user drags it).
bool ScrollBarState(HWND hwnd, int& min, int& max, int& page, int& pos, int& thumbStart, int& thumbEnd);
bool FontInfo(HFONT font, LOGFONTA& lf, bool& deleted);

}  // namespace win::detail

// Private messages of the layer.
#define WM_VELK_TASK (WM_APP + 0x3F00)
#define WM_VELK_CHOOSEITEM (WM_APP + 0x3F01)   // combo: wParam = index
#define WM_VELK_USERSELECT (WM_APP + 0x3F02)   // edit: wParam = start, lParam = end

namespace win::detail {
// User input waits in the queue with this window handle (never one of a
// real window) until it is retrieved; ResolveInput (Input.cpp) then picks
// the window that gets it, or returns false when the input is dropped.
#define VELK_HWND_INPUT (reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10)))
bool ResolveInput(MSG& msg);
// Queues a message as it is (with its point), for user input.
void PostInput(const MSG& msg);
// Called right after a window exists, before WM_NCCREATE (the MFC layer
// attaches the C++ object that is being created).
typedef void (*CreationHook)(HWND hwnd, void* context);
void SetCreationHook(CreationHook hook, void* context);
// Called for every message the pump retrieves, before dispatch; returns true
// when the message was consumed (the MFC pre-translation walk).
typedef bool (*PreTranslateHook)(MSG* msg);
void SetPreTranslateHook(PreTranslateHook hook);
// Retrieves and handles one message; false on WM_QUIT.
bool PumpOne(bool wait);
HWND CreateDialogFromTemplate(HINSTANCE instance, const ::win::DialogTemplate* tmpl,
                              HWND parent, DLGPROC proc, LPARAM param);
void GetPaintDc(HDC dc, COLORREF& textColor);
}  // namespace win::detail
