// The static control: text or a picture that takes no input. With
// SS_NOTIFY a press on it tells the parent (STN_CLICKED); without it the
// mouse passes through it to the window below (see Geometry.cpp).
#include "win/ControlsInternal.h"

namespace win::detail {

LRESULT StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (Get(h).style & SS_NOTIFY) NotifyParent(h, STN_CLICKED);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default:
        return DefWindowProcA(h, msg, wParam, lParam);
    }
}

}  // namespace win::detail
