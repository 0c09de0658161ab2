// The built-in window classes: the registry of the standard controls and
// the dialog class, made once before the first window is created. Each
// control family lives in a file of its own (see ControlsInternal.h); this
// file only names their window procedures and cursors.
#include "win/ControlsInternal.h"

using namespace win::detail;

namespace {

LRESULT DialogClassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcA(h, msg, wParam, lParam);
}

}  // namespace

namespace win::detail {

void RegisterBuiltinClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    struct {
        const char* name;
        WNDPROC proc;
        HCURSOR cursor;
    } classes[] = {
        {"BUTTON", ButtonProc, nullptr},
        {"STATIC", StaticProc, nullptr},
        {"EDIT", TextFieldClassProc<EditProc>, LoadCursorA(nullptr, IDC_IBEAM)},
        {"COMBOBOX", ComboProc, nullptr},
        {"SysIPAddress32", IpProc, LoadCursorA(nullptr, IDC_IBEAM)},
        {kIpFieldClass, TextFieldClassProc<IpFieldProc>, LoadCursorA(nullptr, IDC_IBEAM)},
        {"SCROLLBAR", ScrollBarProc, nullptr},
        {"#32770", DialogClassProc, nullptr},
    };
    for (auto& c : classes) {
        WNDCLASSA wc;
        wc.lpfnWndProc = c.proc;
        wc.lpszClassName = c.name;
        wc.hCursor = c.cursor;
        RegisterClassA(&wc);
    }
}

}  // namespace win::detail
