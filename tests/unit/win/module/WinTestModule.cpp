// A plug-in module for the window layer's tests: an extension module with a
// dialog template of its own, an entry point that reports to the test
// program, and one export.
#include <dlfcn.h>

#include "win/Resources.h"
#include "win/afx.h"

namespace {

const win::DialogItemTemplate kItems[] = {
    {"STATIC", "来自模块", WS_VISIBLE, 0, 10, 10, 80, 10, 501},
};
const win::DialogTemplate kDialog = {7001,   WS_POPUP | DS_SETFONT, 0,      0, 0, 120, 40, "module", 9,
                                     "宋体", GB2312_CHARSET,        kItems, 1};
const win::DialogTemplate* const kDialogs[] = {&kDialog};
const win::ModuleResources kResources = {kDialogs, 1, nullptr, 0};

AFX_EXTENSION_MODULE g_ext;

// The test program's recorder, when it has one.
void Report(HINSTANCE instance, DWORD reason) {
    using Fn = void (*)(HINSTANCE, DWORD);
    if (auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "WinTestModuleEvent"))) fn(instance, reason);
}

}  // namespace

DECLARE_MODULE_RESOURCES(&kResources)

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (!AfxInitExtensionModule(g_ext, instance)) return FALSE;
        new CDynLinkLibrary(g_ext);
    } else if (reason == DLL_PROCESS_DETACH) {
        AfxTermExtensionModule(g_ext);
    }
    Report(instance, reason);
    return TRUE;
}

extern "C" __attribute__((visibility("default"))) int WinTestModuleAnswer() {
    return 42;
}
