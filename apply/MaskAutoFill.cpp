// A left click into an empty subnet-mask field fills in the default mask of
// the class of the address beside it. The click itself goes on as usual.
#include "plugin/DlgTcpipConfig.h"

void CDlgTcpipConfig::HandleMaskFieldPress(const MSG* pMsg) {
    if (!pMsg || pMsg->message != WM_LBUTTONDOWN || !pMsg->hwnd) return;
    struct Pair {
        CIPAddressCtrl& address;
        CIPAddressCtrl& mask;
        int maskId;
    };
    Pair pairs[] = {{m_ipAddress, m_ipMask, IDC_IP_MASK}, {m_ipAddress2, m_ipMask2, IDC_IP_MASK2}};
    // The click lands on one of the mask control's four field windows.
    HWND clickedControl = ::GetParent(pMsg->hwnd);
    for (Pair& pair : pairs) {
        if (!pair.mask.m_hWnd || clickedControl != pair.mask.m_hWnd) continue;
        if (!pair.mask.IsBlank()) continue;  // the user has typed a mask
        if (pair.address.IsBlank()) continue;  // nothing to derive it from
        BYTE first = 0, second = 0, third = 0, fourth = 0;
        pair.address.GetAddress(first, second, third, fourth);  // blank fields read 0
        const char* text = first < 128 ? "255.0.0.0" : first < 192 ? "255.255.0.0" : "255.255.255.0";
        SetDlgItemText(pair.maskId, text);
    }
}
