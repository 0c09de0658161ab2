// The subset of the Win32 user interface and GDI that the page, its dialog
// and the suite's window kit call, implemented headless on top of our own
// window model. Window state lives here; the browser front end only draws
// it (see win/Input.h).
#pragma once

#include <functional>
#include <string>

#include "win/wintypes.h"

// A window procedure is a plain function pointer, so a lambda with captures cannot serve as one.
// State for a window travels through lpCreateParams at creation and through the GWLP_USERDATA slot
// afterwards.
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Same arguments as WNDPROC, but another return type and another meaning: by the Win32 contract a
// dialog procedure answers nonzero for a message it handled and zero to leave it to the default
// dialog handling. It must not be passed where a WNDPROC is wanted.
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Packs a number into a string pointer. The WORD cast keeps the low 16 bits, so 0x12345 comes out
// as 0x2345; ids must stay below 65536. The result points at nothing and must not be read as text.
#define MAKEINTRESOURCEA(i) ((LPCSTR)((uintptr_t)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
// Tells a packed id from a real string, and has to be asked before the pointer is read. IDC_HAND,
// 32649, shifts down to 0 and counts as an id; a null pointer does too.
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

// ---- window styles -------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
// Two bits, not one: WS_BORDER 0x00800000 plus WS_DLGFRAME 0x00400000. A plain & is also nonzero
// for a window with just a border, so a test for a caption must compare (style & WS_CAPTION) with
// WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_APPWINDOW 0x00040000L

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L

// ---- control styles ------------------------------------------------------
#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_CHECKBOX 0x2L
#define BS_AUTOCHECKBOX 0x3L
#define BS_RADIOBUTTON 0x4L
#define BS_3STATE 0x5L
#define BS_AUTO3STATE 0x6L
#define BS_GROUPBOX 0x7L
#define BS_AUTORADIOBUTTON 0x9L
#define BS_OWNERDRAW 0xBL
// The button types above are numbers, not flags: BS_AUTOCHECKBOX, 3, contains the bit of
// BS_CHECKBOX, 2. Mask first, then compare: a style of 0x50010003 gives 3. BS_NOTIFY lies outside
// the mask and can be or-ed onto any type.
#define BS_TYPEMASK 0xFL
#define BS_NOTIFY 0x4000L

#define SS_LEFT 0x0L
#define SS_CENTER 0x1L
#define SS_RIGHT 0x2L
#define SS_ICON 0x3L
#define SS_BITMAP 0xEL
// Static types are numbers as well, so mask before comparing: 0x30E is SS_BITMAP (0xE) with
// SS_NOTIFY and SS_CENTERIMAGE, which sit above the mask.
#define SS_TYPEMASK 0x1FL
#define SS_NOTIFY 0x100L
#define SS_CENTERIMAGE 0x200L

#define ES_LEFT 0x0L
#define ES_CENTER 0x1L
#define ES_RIGHT 0x2L
#define ES_MULTILINE 0x4L
#define ES_PASSWORD 0x20L
#define ES_AUTOHSCROLL 0x80L
#define ES_READONLY 0x800L
#define ES_NUMBER 0x2000L

#define CBS_SIMPLE 0x1L
#define CBS_DROPDOWN 0x2L
// 3 is also CBS_SIMPLE | CBS_DROPDOWN, so testing the CBS_DROPDOWN bit matches a drop-down list
// too. Compare style & 3 as a whole to tell the three kinds apart.
#define CBS_DROPDOWNLIST 0x3L
#define CBS_SORT 0x100L
#define CBS_HASSTRINGS 0x200L

#define SBS_HORZ 0x0L
#define SBS_VERT 0x1L

// ---- messages ------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_CTLCOLOR 0x0019
#define WM_SETCURSOR 0x0020
#define WM_DRAWITEM 0x002B
#define WM_NEXTDLGCTL 0x0028
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSEWHEEL 0x020A
#define WM_CAPTURECHANGED 0x0215
#define WM_IME_CHAR 0x0286
#define WM_MOUSELEAVE 0x02A3
// From here numbers belong to the window class that receives them. DM_GETDEFID is WM_USER + 0 and
// IPM_CLEARADDRESS is WM_USER + 100, and another class may give the same values other meanings, so
// send them just to a window of the right class.
#define WM_USER 0x0400
#define WM_APP 0x8000

// These run in the same order as the WM_CTLCOLORxxx messages, so a code is the message minus
// WM_CTLCOLORMSGBOX: 0x0138 - 0x0132 = 6, CTLCOLOR_STATIC. Keep both lists in step if either
// changes.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002

// WM_MOUSEWHEEL: wParam = MAKEWPARAM(keys, delta), lParam = the pointer in
// screen coordinates. A notch of the wheel is WHEEL_DELTA; positive turns
// away from the user.
#define WHEEL_DELTA 120
// The cast to short restores the sign. A notch toward the user arrives as 0xFF88 in the high word,
// which is -120 as a short but 65416 without the cast.
#define GET_WHEEL_DELTA_WPARAM(w) ((short)HIWORD(w))
#define GET_KEYSTATE_WPARAM(w) (LOWORD(w))

// Button
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
// From here up the values are flags beside the check state, which fills the low two bits. A
// checked button held down reads 0x0005, so mask with 3 before comparing a BM_GETSTATE result with
// BST_CHECKED.
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
// Same value as BN_CLICKED. Notification codes are numbered per control class, so a WM_COMMAND
// handler needs the control id as well as the code to know what happened.
#define STN_CLICKED 0

// Edit
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_SETREADONLY 0x00CF
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

// Scroll bar. The layer has no standard scroll bars in a window's frame:
// SB_HORZ and SB_VERT find nothing; SB_CTL works on a scroll bar control.
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_LINEUP 0
// The horizontal names share their numbers with the vertical ones, so one handler can serve both
// directions; whether WM_HSCROLL or WM_VSCROLL came tells which way to move.
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
// Comes to 0x17. SIF_DISABLENOSCROLL is left out because it asks for a behaviour and names no
// field of SCROLLINFO.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
#define SBM_SETPOS 0x00E0
#define SBM_GETPOS 0x00E1
#define SBM_SETRANGE 0x00E2
#define SBM_GETRANGE 0x00E3
#define SBM_SETSCROLLINFO 0x00E9
#define SBM_GETSCROLLINFO 0x00EA

// fMask says which of the other fields count in a call, and it starts at 0, which picks none, so
// set it before both reading and writing.
struct SCROLLINFO {
    // Filled in by default, unlike in the platform's own struct. SCROLLINFO si{} keeps the size,
    // but si = {0} or a memset puts 0 here, and the caller must then set it again.
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    // By the Win32 rules the page shortens the reach of nPos to nMax - (nPage - 1): with a range
    // of 0 to 99 and a page of 10, the last position is 90. nMax is inclusive, so 100 lines need
    // nMax = 99.
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};
typedef SCROLLINFO* LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;

// Combo box
#define CB_GETEDITSEL 0x0140
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
// Negative, while valid indexes start at 0. Keep combo box results in a signed type, and check for
// this before using one as an index.
#define CB_ERR (-1)
#define CBN_SELCHANGE 1
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9

// IP address control
#define IPM_CLEARADDRESS (WM_USER + 100)
#define IPM_SETADDRESS (WM_USER + 101)
#define IPM_GETADDRESS (WM_USER + 102)
#define IPM_SETRANGE (WM_USER + 103)
#define IPM_SETFOCUS (WM_USER + 104)
#define IPM_ISBLANK (WM_USER + 105)
// Unsigned on purpose of type: it wraps to 4294966436 with a 32-bit UINT, matching NMHDR::code,
// which is a UINT too. Compare it as unsigned.
#define IPN_FIRST (0U - 860U)
#define IPN_FIELDCHANGED (IPN_FIRST - 0)
// Low bound in the low byte, high bound in the next: MAKEIPRANGE(1, 254) is 254 * 256 + 1 = 65025,
// or 0xFE01. The BYTE casts cut larger bounds down, so 256 becomes 0.
#define MAKEIPRANGE(low, high) ((LPARAM)(WORD)(((BYTE)(high) << 8) + (BYTE)(low)))
#define MAKEIPADDRESS(b1, b2, b3, b4) \
    ((LPARAM)(((DWORD)(b1) << 24) + ((DWORD)(b2) << 16) + ((DWORD)(b3) << 8) + ((DWORD)(b4))))
// Undoes MAKEIPADDRESS: 0xC0A80001 >> 24 is 0xC0, 192. The mask matters when x is wider than 32
// bits or sign-extended, as the shift alone would then leave higher bits in place.
#define FIRST_IPADDRESS(x) (((x) >> 24) & 0xff)
#define SECOND_IPADDRESS(x) (((x) >> 16) & 0xff)
#define THIRD_IPADDRESS(x) (((x) >> 8) & 0xff)
#define FOURTH_IPADDRESS(x) ((x)&0xff)
#define WC_IPADDRESSA "SysIPAddress32"
#define WC_IPADDRESS WC_IPADDRESSA

struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};
// hdr must stay first. WM_NOTIFY hands over a pointer in lParam that is read as NMHDR, and is
// treated as this larger struct once the code turns out to be IPN_FIELDCHANGED.
struct NMIPADDRESS {
    NMHDR hdr;
    int iField = 0;
    int iValue = 0;
};

// Dialog
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// Marks a real answer to DM_GETDEFID: it stands in the high word and the id in the low one, so
// IDOK as the default comes back as 0x534B0001. Check the high word before taking the low one as
// an id.
#define DC_HASDEFID 0x534B

// WM_GETDLGCODE: the keys a control keeps from the dialog keyboard, and
// what kind of control it is for it.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Keys (and the mouse buttons, for GetKeyState)
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E

// ShowWindow
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8

// SetWindowPos
#define SWP_NOSIZE 0x0001
// The SWP_NO flags switch parts of the call off. With flags of 0 the position, size and z-order
// arguments all apply, so a call meant just to resize needs SWP_NOMOVE | SWP_NOZORDER, or its
// zeros are taken as values.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200
// The same value as a null handle, so passing nullptr as insertAfter asks for the top and does not
// mean "leave the order alone"; SWP_NOZORDER says that. HWND_BOTTOM is likewise a marker, not a
// window.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)

// GetWindowLong
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
// The GWLP names equal the GWL ones; the width comes from the function called. Procedures and
// user-data pointers need the LongPtr calls, which carry intptr_t, since a 32-bit LONG would lose
// the upper half of a 64-bit pointer.
#define GWLP_WNDPROC GWL_WNDPROC
#define GWLP_ID GWL_ID
#define GWLP_USERDATA GWL_USERDATA

// GetWindow
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// PeekMessage
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Cursors
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_HAND MAKEINTRESOURCEA(32649)

// GDI
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define HORZRES 8
#define VERTRES 10
#define TRANSPARENT 1
#define OPAQUE 2
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define GB2312_CHARSET 134
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FF_DONTCARE (0 << 4)
#define FF_ROMAN (1 << 4)
#define FF_SWISS (2 << 4)
#define NULL_BRUSH 5
#define WHITE_BRUSH 0
#define COLOR_WINDOW 5
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE

struct LOGFONTA {
    // Win32 reads a negative height as character height and a positive one as the whole cell,
    // leading included. For 9 points at 96 dpi, -MulDiv(9, 96, 72) gives -12.
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    // The default of 0 is ANSI_CHARSET, not DEFAULT_CHARSET, which is 1. Set it explicitly when
    // the face has to cover other text, such as GB2312_CHARSET for Chinese.
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    // The array includes the terminating zero, so a face name has at most 31 characters. Copy with
    // a limit that leaves the last byte 0.
    CHAR lfFaceName[LF_FACESIZE] = {};
};
typedef LOGFONTA LOGFONT;
typedef LOGFONTA* LPLOGFONT;

// Owner draw
#define ODT_BUTTON 4
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_HOTLIGHT 0x0040
// itemAction holds ODA_ bits, why the drawing is asked for; itemState holds ODS_ bits, how the
// item should look. The sets are numbered differently: 0x0004 is ODA_FOCUS in one and ODS_DISABLED
// in the other, so do not test one with the other's names.
struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;
    RECT rcItem;
    uintptr_t itemData = 0;
};
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};
typedef MSG* LPMSG;

struct CREATESTRUCTA {
    LPVOID lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    // Size comes before position and y before x, the reverse of CreateWindowExA's arguments. Use
    // the names; filling the struct by position in call order would swap them.
    int cy = 0, cx = 0, y = 0, x = 0;
    LONG style = 0;
    LPCSTR lpszName = nullptr;
    LPCSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};
typedef CREATESTRUCTA CREATESTRUCT;
typedef CREATESTRUCTA* LPCREATESTRUCT;

struct WNDCLASSA {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCSTR lpszMenuName = nullptr;
    LPCSTR lpszClassName = nullptr;
};

// ---- windows ---------------------------------------------------------------
BOOL RegisterClassA(const WNDCLASSA* wc);
// menuOrId has two uses: for a WS_CHILD window it carries the control id cast to HMENU, the id
// GetDlgItem looks for. Under Win32 the window procedure already runs during this call, so it
// cannot rely on a variable that is to receive the returned handle.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Unlike SendMessageA, this returns before the message is handled, so whatever a pointer in wParam
// or lParam refers to must outlive the caller's frame.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// BOOL here has three outcomes by the Win32 contract: positive for a message, 0 for WM_QUIT, -1
// for an error. Loop while the result is > 0, as a bare truth test would keep going on -1.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetDesktopWindow();
BOOL IsChild(HWND parent, HWND hwnd);
LONG GetWindowLongA(HWND hwnd, int index);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
intptr_t GetWindowLongPtrA(HWND hwnd, int index);
intptr_t SetWindowLongPtrA(HWND hwnd, int index, intptr_t value);
int GetClassNameA(HWND hwnd, LPSTR buffer, int size);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// Takes an array of points; a RECT is passed as two, its corners, with a count of 2. A null window
// on either side stands for the screen.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL UpdateWindow(HWND hwnd);
HWND WindowFromPoint(POINT screenPoint);
short GetKeyState(int vk);
HBRUSH CreateSolidBrush(COLORREF color);

// ---- dialogs -----------------------------------------------------------------
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// 0 is both a valid value and the answer for text that is no number, so pass translated when the
// two must be told apart.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Belongs in the message loop ahead of TranslateMessage and DispatchMessageA. When it returns
// nonzero the message has been dealt with, and passing it on would handle the key twice.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL MapDialogRect(HWND dialog, LPRECT rect);
LONG GetDialogBaseUnits();

// ---- GDI ---------------------------------------------------------------------
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
int GetDeviceCaps(HDC dc, int index);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
// Returns the object that was selected before. Keep it and select it back before deleting your own
// font or brush, so the DC is not left holding a deleted object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face);
HFONT CreateFontIndirectA(const LOGFONTA* font);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
HGDIOBJ GetStockObject(int index);
HBRUSH GetSysColorBrush(int index);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
// Multiplies in a wider type and rounds to nearest, where plain int arithmetic could overflow and
// would truncate: MulDiv(11, 96, 72) is 14.67, so 15. Win32 gives -1 for a zero denominator.
int MulDiv(int number, int numerator, int denominator);

// ---- modules and resources -------------------------------------------------------
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
typedef BOOL (*DLLMAINPROC)(HINSTANCE, DWORD, LPVOID);
typedef void (*FARPROC)();
HMODULE LoadLibraryA(LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// The result has the placeholder type void(), so cast it to the function's true signature before
// calling, and test for null first.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
HMODULE GetModuleHandleA(LPCSTR name);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetLastError();
void SetLastError(DWORD error);
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_RESOURCE_NOT_FOUND 1814L
#define ERROR_INVALID_WINDOW_HANDLE 1400L

// These are plain token replacements, so they also rename members and functions of other code that
// share a name, such as a method called GetObject. Declaration and use must both see this header,
// or neither, for such names to match.
#define LoadLibrary LoadLibraryA
#define SendMessage SendMessageA
#define PostMessage PostMessageA
#define GetMessage GetMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA
#define DefWindowProc DefWindowProcA
#define CallWindowProc CallWindowProcA
#define CreateWindowEx CreateWindowExA
#define RegisterClass RegisterClassA
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define GetWindowTextLength GetWindowTextLengthA
#define SetDlgItemText SetDlgItemTextA
#define GetDlgItemText GetDlgItemTextA
#define SendDlgItemMessage SendDlgItemMessageA
#define IsDialogMessage IsDialogMessageA
#define GetWindowLong GetWindowLongA
#define SetWindowLong SetWindowLongA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA
#define GetClassName GetClassNameA
#define CreateFont CreateFontA
#define CreateFontIndirect CreateFontIndirectA
#define GetObject GetObjectA
#define LoadCursor LoadCursorA
#define GetModuleHandle GetModuleHandleA
#define GetModuleFileName GetModuleFileNameA
#define DefDlgProc DefDlgProcA
