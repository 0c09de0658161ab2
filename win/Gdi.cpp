// GDI objects and the display: device contexts (each with a text colour,
// which the paint pass reads back, a background mode and a selected font),
// fonts with their LOGFONT and whether they were deleted, brushes, stock
// objects, cursors, and the display's DPI and size. Nothing is drawn here:
// the browser draws from the state these objects leave on the windows.
#include <cstring>
#include <unordered_map>
#include <utility>

#include "win/Internal.h"
#include "win/State.h"

using namespace win::detail;

namespace {
// What GetDC hands out a handle for. The setters below change it in place and return the value
// they replaced, so a caller can put the old one back.
struct DcObj {
    HWND hwnd = nullptr;
    COLORREF text = 0;
    int bkMode = OPAQUE;
    HGDIOBJ font = nullptr;
};
struct FontObj {
    LOGFONTA lf;
    // Set by DeleteObject while the entry stays in the map, so FontInfo can still describe a font
    // that a window refers to after its deletion.
    bool deleted = false;
};
struct Gdi {
    std::unordered_map<uintptr_t, DcObj> dcs;
    std::unordered_map<uintptr_t, FontObj> fonts;
    std::unordered_map<uintptr_t, COLORREF> brushes;
    // One counter numbers DCs, fonts and brushes and never goes back, so a handle value belongs to
    // one kind of object and is not reused. DeleteObject relies on this when it looks in one map
    // and then the other.
    uintptr_t next = 0x100000;
};
// GDI objects are the UI thread's (checked in a checked build).
Gdi& GDI(const std::source_location& where = std::source_location::current()) {
    // The default argument is evaluated at the call, so the check receives the place that called
    // GDI() and not this line.
    AssertUiThread(where);
    static Gdi* g = new Gdi;  // lives as long as the process
    return *g;
}
// The display the windows are drawn on.
struct Display {
    int dpi = 96;
    int screenW = 1920, screenH = 1080;
};
Display& D() {
    static Display* d = new Display;
    return *d;
}
}  // namespace

HDC GetDC(HWND hwnd) {
    auto& g = GDI();
    uintptr_t h = g.next++;
    // Each call adds a new entry, even for the same window, and it stays until ReleaseDC gets that
    // handle. A null window stands for the desktop.
    g.dcs[h] = DcObj{hwnd ? hwnd : GetDesktopWindow()};
    return reinterpret_cast<HDC>(h);
}

int ReleaseDC(HWND, HDC dc) {
    // The DC handle alone decides; the window is ignored. Releasing the same DC twice gives 1,
    // then 0.
    return GDI().dcs.erase(reinterpret_cast<uintptr_t>(dc)) ? 1 : 0;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!GDI().dcs.count(reinterpret_cast<uintptr_t>(dc))) return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return D().dpi;
    case HORZRES:
        return D().screenW;
    case VERTRES:
        return D().screenH;
    default:
        return 0;
    }
}

namespace {
DcObj* FindDc(HDC dc) {
    auto it = GDI().dcs.find(reinterpret_cast<uintptr_t>(dc));
    // The pointer stays good when other DCs are added, since unordered_map does not move its
    // elements, but not after ReleaseDC erases this one.
    return it == GDI().dcs.end() ? nullptr : &it->second;
}
}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
    DcObj* d = FindDc(dc);
    // The failure value is CLR_INVALID, because 0 would read as a previous colour of black.
    if (!d) return 0xFFFFFFFF;
    return std::exchange(d->text, color);
}

COLORREF GetTextColor(HDC dc) {
    DcObj* d = FindDc(dc);
    return d ? d->text : 0;
}

int SetBkMode(HDC dc, int mode) {
    DcObj* d = FindDc(dc);
    return d ? std::exchange(d->bkMode, mode) : 0;
}

int GetBkMode(HDC dc) {
    DcObj* d = FindDc(dc);
    return d ? d->bkMode : 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DcObj* d = FindDc(dc);
    // A new DC has no default font, so the first selection returns null even when it succeeds.
    return d ? std::exchange(d->font, object) : nullptr;
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) return nullptr;
    auto& g = GDI();
    uintptr_t h = g.next++;
    FontObj f;
    f.lf = *font;
    // Terminates the caller's name in the stored copy, so later readers can treat it as a C
    // string. A name that fills the whole array loses its last byte.
    f.lf.lfFaceName[LF_FACESIZE - 1] = 0;
    g.fonts[h] = f;
    return reinterpret_cast<HFONT>(h);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face) {
        strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        // strncpy writes no terminator when the name has LF_FACESIZE - 1 bytes or more.
        lf.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    return CreateFontIndirectA(&lf);
}

BOOL DeleteObject(HGDIOBJ object) {
    auto& g = GDI();
    auto it = g.fonts.find(reinterpret_cast<uintptr_t>(object));
    if (it != g.fonts.end()) {
        // A second delete of the same font fails here, although its entry is still found.
        if (it->second.deleted) return FALSE;
        it->second.deleted = true;
        // Windows that still use the font show that it is gone.
        for (HWND h : AllWindowsInOrder())
            if (Window* w = Find(h); w && w->font == reinterpret_cast<HFONT>(object)) Touch(*w);
        return TRUE;
    }
    // Brushes are really erased. Stock and system colour handles are in neither map, so they end
    // here with FALSE and remain usable.
    return g.brushes.erase(reinterpret_cast<uintptr_t>(object)) ? TRUE : FALSE;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
    auto it = GDI().fonts.find(reinterpret_cast<uintptr_t>(object));
    if (it == GDI().fonts.end() || it->second.deleted) return 0;
    // A null buffer asks for the size needed, whatever size was passed.
    if (!buffer) return sizeof(LOGFONTA);
    if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
    memcpy(buffer, &it->second.lf, sizeof(LOGFONTA));
    return sizeof(LOGFONTA);
}

HGDIOBJ GetStockObject(int index) {
    // The handle is computed from the index and has no map entry: index 17 gives 0x211. For
    // ordinary small indexes these values and those of GetSysColorBrush stay far below the
    // counter's start at 0x100000.
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x200 + index));
}
HBRUSH GetSysColorBrush(int index) {
    return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(0x300 + index));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto& g = GDI();
    uintptr_t h = g.next++;
    g.brushes[h] = color;
    return reinterpret_cast<HBRUSH>(h);
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    // Only integer resource ids are accepted, and the id itself becomes the handle: 32512 comes
    // back as handle 32512. A name given as a string yields null.
    if (!IS_INTRESOURCE(name)) return nullptr;
    return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
    return cursor;
}

namespace win::detail {
// Unlike GetObjectA, this succeeds for a deleted font and reports the deletion through the flag.
// For an unknown handle it returns false and leaves both outputs untouched.
bool FontInfo(HFONT font, LOGFONTA& lf, bool& deleted) {
    auto it = GDI().fonts.find(reinterpret_cast<uintptr_t>(font));
    if (it == GDI().fonts.end()) return false;
    lf = it->second.lf;
    deleted = it->second.deleted;
    return true;
}

void ScreenSize(int& width, int& height) {
    width = D().screenW;
    height = D().screenH;
}
}  // namespace win::detail

namespace win {

void SetDisplayDpi(int dpi) {
    // Zero or a negative value falls back to 96, so DisplayDpi and GetDeviceCaps always report a
    // positive DPI.
    D().dpi = dpi > 0 ? dpi : 96;
}
int DisplayDpi() {
    return D().dpi;
}
void SetScreenSize(int width, int height) {
    D().screenW = width;
    D().screenH = height;
}

}  // namespace win
