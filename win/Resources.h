// Resources held by a module: dialog templates measured in dialog units and
// PNG images by numeric id. A shared object declares its table with
// DECLARE_MODULE_RESOURCES; LoadLibraryA finds it there.
#pragma once

#include <cstddef>
#include <string>

#include "win/windows.h"

namespace win {

struct DialogItemTemplate {
    const char* className;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "SysIPAddress32"
    const char* text;
    DWORD style;  // WS_CHILD is implied
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units
    int id;
};

struct DialogTemplate {
    UINT id;
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units
    const char* caption;
    WORD pointSize;  // with DS_SETFONT
    const char* faceName;
    BYTE charSet;
    const DialogItemTemplate* items;
    size_t itemCount;
};

struct ImageResource {
    UINT id;
    const unsigned char* data;  // PNG bytes
    size_t size;
};

struct ModuleResources {
    const DialogTemplate* const* dialogs;
    size_t dialogCount;
    const ImageResource* images;
    size_t imageCount;
};

const DialogTemplate* FindDialogTemplate(HMODULE module, UINT id);
const ImageResource* FindImage(HMODULE module, UINT id);
// Width and height of a PNG image resource; false when it is not a PNG.
bool ImageSize(const ImageResource& image, int& width, int& height);
// Registers a module that lives inside the calling program (no shared
// object): resources and an optional entry point, called with process attach.
HMODULE RegisterStaticModule(const char* name, const ModuleResources* resources, DLLMAINPROC entry);
// The name a module was loaded by ("VELKPlug_TcpipConfig.dll"), or "".
const char* ModuleName(HMODULE module);
HMODULE ModuleByName(const char* name);
// The folder of the program's private parts (its modules, the sandbox
// scripts), without a trailing "/": the folder that holds the window
// layer's own shared object. In a build that is the program's own folder
// (bin/); in an installation, PREFIX/lib/velk-client beside PREFIX/bin.
std::string ModuleDir();
// True when the program keeps its parts in a folder of their own (an
// installation), false when they sit beside it (a build or a copied folder).
bool Installed();
// Folders searched for "X.dll" (as X.so or libX.so); the program's own folder
// and the module folder are always searched first.
void AddModuleSearchDir(const char* dir);

}  // namespace win

#define VELK_MODULE_RESOURCES_SYMBOL "VelkModuleResources"
#define DECLARE_MODULE_RESOURCES(expr)                                                                    \
    extern "C" __attribute__((visibility("default"))) const win::ModuleResources* VelkModuleResources() { \
        return (expr);                                                                                    \
    }

// Creates a modeless dialog from a template; the dialog procedure may be null.
HWND CreateDialogIndirectParamA(HINSTANCE instance, const win::DialogTemplate* tmpl, HWND parent, DLGPROC proc,
                                LPARAM param);
// Creates a modeless dialog from template `name` (MAKEINTRESOURCE(id)) of a module.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
