// Module entry and the plug-in's one export.
#include "plugin/DlgTcpipConfig.h"
#include "plugin/Globals.h"

AFX_EXTENSION_MODULE g_extModule;
HINSTANCE g_hInstance = nullptr;
HWND g_hPageWnd = nullptr;

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
    g_hInstance = hInstance;
    if (dwReason == DLL_PROCESS_ATTACH) {
        if (!AfxInitExtensionModule(g_extModule, hInstance)) return FALSE;
        // Joins the chain of resource modules, where the host finds this
        // module's dialog templates and images.
        new CDynLinkLibrary(g_extModule);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        AfxTermExtensionModule(g_extModule);
    }
    return TRUE;
}

extern "C" __attribute__((visibility("default"))) void PlugCreate(CWnd* parent) {
    // One page object for the life of the module; each call creates a window for it.
    static CDlgTcpipConfig page;
    page.CreateSubWindow(IDD_TCPIP_CONFIG, parent);
}
