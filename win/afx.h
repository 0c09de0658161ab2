// MFC-shaped classes over the window layer: run-time class information,
// message maps, CWnd and the dialog and control classes, data exchange, GDI
// wrappers and the extension-module calls. Written from the documented
// behaviour of the framework; only what the page, its dialog and the
// suite's window kit use.
#pragma once

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "win/Checks.h"
#include "win/Resources.h"
#include "win/windows.h"

#define afx_msg
#define PASCAL
// Default visibility keeps a class marked with this usable from outside its shared object even
// when the build hides symbols by default.
#define AFX_EXT_CLASS __attribute__((visibility("default")))
// The argument is discarded unevaluated, so a call written inside it does not run.
#define AFX_MANAGE_STATE(x)
// ASSERT checks its expression in a checked build (see Checks.h) and is
// nothing otherwise; VERIFY evaluates its expression in every build and
// checks it in a checked one.
#ifndef ASSERT
#if VELK_CHECKS
#define ASSERT(x) ((x) ? (void)0 : ::win::CheckFailed("ASSERT(" #x ") failed", __FILE__, __LINE__, __func__))
#else
// The expression is not evaluated here, so a call whose effect is needed must go in VERIFY
// instead.
#define ASSERT(x) ((void)0)
#endif
#endif
#if VELK_CHECKS
#define VERIFY(x) ((x) ? (void)0 : ::win::CheckFailed("VERIFY(" #x ") failed", __FILE__, __LINE__, __func__))
#else
#define VERIFY(x) ((void)(x))
#endif
#define TRACE(...) ((void)0)

// ---- basic value types ----------------------------------------------------------------

class CString {
public:
    CString() = default;
    // A null pointer becomes the empty string; std::string itself must not be built from null. The
    // constructor is implicit, so a literal can be passed wherever a CString is taken.
    CString(const char* s) : m_s(s ? s : "") {}
    CString(const std::string& s) : m_s(s) {}
    // Takes exactly n bytes, past any terminator, so s must have that many readable. n must not be
    // negative: the cast would turn it into a huge length.
    CString(const char* s, int n) : m_s(s ? std::string(s, static_cast<size_t>(n)) : std::string()) {}
    // The pointer belongs to this string and is good only until the string is changed or
    // destroyed.
    operator const char*() const { return m_s.c_str(); }
    const char* GetString() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }
    // Counts bytes, not characters, so a multi-byte character adds more than one.
    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    CString& operator=(const char* s) {
        m_s = s ? s : "";
        return *this;
    }
    CString& operator=(const std::string& s) {
        m_s = s;
        return *this;
    }
    CString& operator+=(const char* s) {
        m_s += s ? s : "";
        return *this;
    }
    CString& operator+=(const CString& s) {
        m_s += s.m_s;
        return *this;
    }
    CString& operator+=(char c) {
        m_s += c;
        return *this;
    }
    // A friend rather than a member, so the left operand may also be a literal that converts to
    // CString.
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    // Null is treated as "", so an empty string compares equal to a null pointer.
    bool operator==(const char* s) const { return m_s == (s ? s : ""); }
    bool operator==(const CString& s) const { return m_s == s.m_s; }
    bool operator!=(const char* s) const { return !(*this == s); }
    bool operator!=(const CString& s) const { return !(*this == s); }
    // Negative, zero or positive like strcmp, case-sensitive, with null again ranking as the empty
    // string.
    int Compare(const char* s) const { return m_s.compare(s ? s : ""); }
    // The attribute counts the hidden this as argument 1, which puts the format at 2 and the
    // values at 3. Nothing converts a CString passed through the ellipsis, so pass GetString() for
    // %s.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

private:
    std::string m_s;
};

// Adds no data members to POINT, so the window layer can read and fill one of these through a
// plain POINT pointer.
class CPoint : public POINT {
public:
    CPoint() {
        x = 0;
        y = 0;
    }
    CPoint(int ix, int iy) {
        x = ix;
        y = iy;
    }
    CPoint(POINT p) {
        x = p.x;
        y = p.y;
    }
    // Unpacks a mouse message position: x in the low word, y in the high word. The casts to short
    // keep the sign, since positions can be negative during capture: 0xFFF6000A gives x 10 and y
    // -10, where plain words would give y 65526. Explicit, so that a number is not taken for a
    // point by accident.
    explicit CPoint(LPARAM lParam) {
        x = static_cast<short>(LOWORD(lParam));
        y = static_cast<short>(HIWORD(lParam));
    }
    bool operator==(const POINT& p) const { return x == p.x && y == p.y; }
    operator LPPOINT() { return this; }
};

class CSize : public SIZE {
public:
    CSize() {
        cx = 0;
        cy = 0;
    }
    CSize(int x, int y) {
        cx = x;
        cy = y;
    }
};

// Holds edges, not a size, and treats right and bottom as lying just outside the area. Nothing
// here reorders the edges, so a rectangle whose right is less than its left stays that way and has
// a negative width.
class CRect : public RECT {
public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r) {
        left = r.left;
        top = r.top;
        right = r.right;
        bottom = r.bottom;
    }
    // Converts position and size to edges: point (10, 20) with size (30, 40) gives right 40 and
    // bottom 60.
    CRect(POINT p, SIZE s) {
        left = p.x;
        top = p.y;
        right = p.x + s.cx;
        bottom = p.y + s.cy;
    }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division drops the half: edges 0 and 5 give 2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Inverted edges count as empty too, not only a zero width or height.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Left and top are inside, right and bottom are not, so a point on the border of two adjoining
    // rectangles belongs to one of them. With edges 0 and 10, x 9 is in and x 10 is out.
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    // Both edges on an axis move by the same amount, so the size is kept.
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Each side has its own margin and nothing is clamped. Edges 0 and 10 deflated by 6 on both
    // sides become 6 and 4, a width of -2 that IsRectEmpty reports as empty.
    void DeflateRect(int l, int t, int r, int b) {
        left += l;
        top += t;
        right -= r;
        bottom -= b;
    }
    // The fields of r serve as four margins here, not as positions.
    void DeflateRect(const RECT& r) { DeflateRect(r.left, r.top, r.right, r.bottom); }
    // Each amount is applied to both opposite sides, so the width grows by twice dx and the height
    // by twice dy.
    void InflateRect(int dx, int dy) {
        left -= dx;
        top -= dy;
        right += dx;
        bottom += dy;
    }
    bool operator==(const RECT& r) const {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    // Lets a CRect be passed straight to calls that fill a RECT; the const form below serves calls
    // that only read one.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// ---- run-time classes --------------------------------------------------------------

class CObject;

// One static record per class. The records form a chain from a class towards its root.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    // Null for classes defined with IMPLEMENT_DYNAMIC, which gives them type information but no
    // way to be created from it.
    CObject* (*m_pfnCreateObject)();
    // A function rather than a pointer to the base's record, so a record can be set up without the
    // base's record existing yet, whatever the order of initialization across source files.
    const CRuntimeClass* (*m_pfnGetBaseClass)();
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

// Leaves the class in a public section, so members that follow without a label of their own are
// public.
#define DECLARE_DYNAMIC(class_name)             \
public:                                         \
    static const CRuntimeClass* GetThisClass(); \
    const CRuntimeClass* GetRuntimeClass() const override;

// Belongs in one source file per class. base_class_name must be the real direct base, as the chain
// follows what is written here and a skipped level would vanish from it. The address of the base's
// GetThisClass is stored, not called.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                       \
    const CRuntimeClass* class_name::GetThisClass() {                                                        \
        static const CRuntimeClass rc = {#class_name, static_cast<int>(sizeof(class_name)), 0xFFFF, nullptr, \
                                         &base_class_name::GetThisClass};                                    \
        return &rc;                                                                                          \
    }                                                                                                        \
    const CRuntimeClass* class_name::GetRuntimeClass() const {                                               \
        return GetThisClass();                                                                               \
    }

class CObject {
public:
    virtual ~CObject() = default;
    static const CRuntimeClass* GetThisClass();
    // Answers for the object's actual class, while the static GetThisClass answers for the class
    // it is named through. A class that omits DECLARE_DYNAMIC reports its nearest base that has
    // it.
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // Works through a base pointer as well, because GetRuntimeClass is virtual.
    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

protected:
    CObject() = default;
};

// ---- message maps ---------------------------------------------------------------------

class CCmdTarget;
// Common storage type for handlers. A pointer of another signature must not be called through it;
// the entry's nSig tells what it really is.
typedef void (CCmdTarget::*AFX_PMSG)();

// Letters give the result first and then the arguments. The value is the only record of a
// handler's type once it is stored, so an entry with the wrong one would be called with the wrong
// arguments. A new signature needs a value here and a matching call where entries are dispatched.
enum AfxSig : UINT_PTR {
    AfxSig_end = 0,
    AfxSig_vv,  // void ()
    AfxSig_lwl,  // LRESULT (WPARAM, LPARAM)
    AfxSig_hDWw,  // HBRUSH (CDC*, CWnd*, UINT)
    AfxSig_bD,  // BOOL (CDC*)
    AfxSig_vwp,  // void (UINT, CPoint)
    AfxSig_bWww,  // BOOL (CWnd*, UINT, UINT)
    AfxSig_vW,  // void (CWnd*)
    AfxSig_is,  // int (LPCREATESTRUCT)
    AfxSig_vwii,  // void (UINT, int, int)
    AfxSig_vw,  // void (UINT_PTR)
};

// Handlers of every signature travel as AFX_PMSG and are turned back into
// their own type before the call.
template <class F>
AFX_PMSG AfxToPmsg(F f) {
    // Member pointers can differ in size between classes; this stops the build rather than letting
    // the copy below truncate one or read past it.
    static_assert(sizeof(F) == sizeof(AFX_PMSG));
    AFX_PMSG p;
    std::memcpy(static_cast<void*>(&p), static_cast<const void*>(&f), sizeof p);
    return p;
}
template <class F>
F AfxFromPmsg(AFX_PMSG p) {
    // F must be the very type given to AfxToPmsg, which this function cannot check.
    F f;
    std::memcpy(static_cast<void*>(&f), static_cast<const void*>(&p), sizeof f);
    return f;
}

// One row of a message map. nCode and nID matter for WM_COMMAND rows; the macros for other
// messages leave them 0. nID and nLastID bound a range of control ids, and the macros here set
// both to the same id.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT_PTR nSig;
    AFX_PMSG pfn;
};

// Joins a class's rows to its base's map, so a lookup can go on to the base class when the derived
// one has no row. The rows carry no count and end at AfxSig_end.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Leaves the class in a protected section, which is why the classes below write public: again
// after it. The static function supplies the link for derived maps; the virtual one finds the map
// of the object's actual class.
#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens a function and an array that END_MESSAGE_MAP closes, so only ON_ rows may stand between
// them. ThisClass is used by the rows and TheBaseClass by the end macro. The base named here must
// be the direct one, or the rows of the level skipped are lost.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;    \
        typedef baseClass TheBaseClass;                 \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Adds the closing row that stops a search and then builds the map. Both tables are static because
// callers keep using the returned pointer after the function ends.
#define END_MESSAGE_MAP()                                                                         \
    { 0, 0, 0, 0, AfxSig_end, nullptr }                                                           \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                           \
    }

// The inner cast compiles only for a void function without arguments, so a wrong handler signature
// is caught at build time. It is expanded inside a member function, so protected handlers can be
// named.
#define VELK_PMSG_V(fn) static_cast<AFX_PMSG>(static_cast<void (CCmdTarget::*)()>(&ThisClass::fn))
// The cast to type checks the signature and picks the right overload before AfxToPmsg erases the
// type. The type given must agree with the AfxSig value in the same row, which the compiler does
// not compare.
#define VELK_PMSG(type, fn) AfxToPmsg(static_cast<type>(&ThisClass::fn))

// ON_COMMAND(5, F) gives the row {WM_COMMAND, 0, 5, 5, AfxSig_vv, F}. Code 0 is also BN_CLICKED,
// so this row suits a button click as well as a menu command.
#define ON_COMMAND(id, memberFxn) {WM_COMMAND, 0, (UINT)(id), (UINT)(id), AfxSig_vv, VELK_PMSG_V(memberFxn)},
#define ON_CONTROL(code, id, memberFxn) \
    {WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(id), AfxSig_vv, VELK_PMSG_V(memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
// For messages without a macro of their own: the handler gets wParam and lParam undecoded and its
// result is the message's result.
#define ON_MESSAGE(message, memberFxn) \
    {(UINT)(message), 0, 0, 0, AfxSig_lwl, VELK_PMSG(LRESULT(CWnd::*)(WPARAM, LPARAM), memberFxn)},
// The ON_WM_ macros fix the handler's name and signature. These handlers are not virtual, so
// declaring one in a derived class has no effect until its macro is in that class's map.
#define ON_WM_CTLCOLOR() {WM_CTLCOLOR, 0, 0, 0, AfxSig_hDWw, VELK_PMSG(HBRUSH(CWnd::*)(CDC*, CWnd*, UINT), OnCtlColor)},
#define ON_WM_ERASEBKGND() {WM_ERASEBKGND, 0, 0, 0, AfxSig_bD, VELK_PMSG(BOOL(CWnd::*)(CDC*), OnEraseBkgnd)},
#define ON_WM_LBUTTONDOWN() \
    {WM_LBUTTONDOWN, 0, 0, 0, AfxSig_vwp, VELK_PMSG(void(CWnd::*)(UINT, CPoint), OnLButtonDown)},
#define ON_WM_LBUTTONUP() {WM_LBUTTONUP, 0, 0, 0, AfxSig_vwp, VELK_PMSG(void(CWnd::*)(UINT, CPoint), OnLButtonUp)},
#define ON_WM_MOUSEMOVE() {WM_MOUSEMOVE, 0, 0, 0, AfxSig_vwp, VELK_PMSG(void(CWnd::*)(UINT, CPoint), OnMouseMove)},
#define ON_WM_MOUSELEAVE() {WM_MOUSELEAVE, 0, 0, 0, AfxSig_vv, VELK_PMSG(void(CWnd::*)(), OnMouseLeave)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AfxSig_vv, VELK_PMSG(void(CWnd::*)(), OnPaint)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AfxSig_vv, VELK_PMSG(void(CWnd::*)(), OnDestroy)},
#define ON_WM_SETCURSOR() \
    {WM_SETCURSOR, 0, 0, 0, AfxSig_bWww, VELK_PMSG(BOOL(CWnd::*)(CWnd*, UINT, UINT), OnSetCursor)},
#define ON_WM_KILLFOCUS() {WM_KILLFOCUS, 0, 0, 0, AfxSig_vW, VELK_PMSG(void(CWnd::*)(CWnd*), OnKillFocus)},
#define ON_WM_SETFOCUS() {WM_SETFOCUS, 0, 0, 0, AfxSig_vW, VELK_PMSG(void(CWnd::*)(CWnd*), OnSetFocus)},
#define ON_WM_CREATE() {WM_CREATE, 0, 0, 0, AfxSig_is, VELK_PMSG(int(CWnd::*)(LPCREATESTRUCT), OnCreate)},
#define ON_WM_SIZE() {WM_SIZE, 0, 0, 0, AfxSig_vwii, VELK_PMSG(void(CWnd::*)(UINT, int, int), OnSize)},

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    // Written out rather than through DECLARE_MESSAGE_MAP, because that macro marks GetMessageMap
    // as override and this class is where the virtual is first declared.
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    const AFX_MSGMAP_ENTRY* FindEntry(UINT nMessage, UINT nCode, UINT nID) const;
    // Protected access alone would let CWnd use these members only on CWnd objects, not on other
    // command targets.
    friend class CWnd;
};

// ---- GDI ----------------------------------------------------------------------------

class CGdiObject : public CObject {
public:
    // Null means that no object is held.
    HGDIOBJ m_hObject = nullptr;
    ~CGdiObject() override;
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // As in MFC, attaching hands the handle to this object, whose destructor deletes it; Detach
    // gives it back to the caller, who then has to delete it.
    BOOL Attach(HGDIOBJ h);
    HGDIOBJ Detach();
};

class CFont : public CGdiObject {
public:
    // By the GDI convention a negative height asks for character height and a positive one for
    // cell height, which includes internal leading, so -16 yields larger letters than 16.
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, LPCSTR face);
    BOOL CreateFontIndirect(const LOGFONT* lf);
    int GetLogFont(LOGFONT* lf);
    // Only changes the handle's type; it does not check that the handle is a font.
    operator HFONT() const { return reinterpret_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT h);
};

class CDC : public CObject {
public:
    HDC m_hDC = nullptr;
    CDC() = default;
    // Does not release m_hDC, so whoever obtained the context must release it.
    ~CDC() override = default;
    static CDC* FromHandle(HDC h);
    // Replaces the held handle without releasing it. A null handle is stored too, and reported as
    // failure.
    BOOL Attach(HDC h) {
        m_hDC = h;
        return h != nullptr;
    }
    HDC Detach() {
        HDC h = m_hDC;
        m_hDC = nullptr;
        return h;
    }
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    // The leading :: is needed here and in the wrappers below: an unqualified name would find the
    // member itself. The previous colour is returned, so a caller can restore it.
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
    // Returns the font selected before. Select that one back before the new font is deleted, since
    // a font must not be deleted while in a context.
    CFont* SelectObject(CFont* font);
};

// ---- windows ------------------------------------------------------------------------

class CDataExchange;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
    DECLARE_MESSAGE_MAP()
public:
    // Null until a window is created or attached; the wrappers below pass it on without testing
    // it.
    HWND m_hWnd = nullptr;

    CWnd();
    ~CWnd() override;
    // Copying is barred because two objects would then claim one window handle.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // By the framework's contract the result may be a temporary wrapper, so use it at once and do
    // not store it. FromHandlePermanent yields only objects that were attached to the handle, and
    // null otherwise.
    static CWnd* FromHandle(HWND h);
    static CWnd* FromHandlePermanent(HWND h);
    BOOL Attach(HWND h);
    HWND Detach();
    // Unlike Attach, this also routes the window's messages through this object, so its message
    // map takes effect.
    BOOL SubclassWindow(HWND h);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        void* context = nullptr);
    // Takes a width and height where Create takes edges. For a child window the menu argument
    // carries the control id.
    virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    // state
    void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
    // size includes the terminator, and longer text is cut to fit.
    int GetWindowText(LPSTR buf, int size) const { return ::GetWindowTextA(m_hWnd, buf, size); }
    void GetWindowText(CString& text) const;
    std::string GetWindowTextString() const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    // The window long is signed, so a style with the top bit set, such as WS_POPUP (0x80000000),
    // comes back negative; the cast restores the bit pattern.
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    // Gives the raw handle without a CWnd around it, null if there is no such control.
    void GetDlgItem(int id, HWND* out) const { *out = ::GetDlgItem(m_hWnd, id); }
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }

    // geometry
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    // Converts edges to a size: {10, 20, 110, 50} moves to (10, 20) with width 100 and height 30.
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
        MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
    }
    // Screen coordinates. Pass the result through the parent's ScreenToClient before using it to
    // move a child window.
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    // Client coordinates, so left and top are 0 and right and bottom are the size.
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const;
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(LPRECT r) const;
    // The null rectangle marks the whole client area. Painting follows later through WM_PAINT;
    // UpdateWindow forces it at once.
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }

    // messages
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
        // Returns only after the window has handled the message, so lParam may point to the
        // caller's local data.
        return ::SendMessageA(m_hWnd, msg, wParam, lParam);
    }
    // Queues the message and returns at once, so lParam must not point to data that may be gone
    // when it is handled.
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessageA(m_hWnd, msg, wParam, lParam);
    }
    LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendDlgItemMessageA(m_hWnd, id, msg, wParam, lParam);
    }

    // dialog items
    void SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemTextA(m_hWnd, id, text); }
    int GetDlgItemText(int id, LPSTR buf, int size) const {
        return static_cast<int>(::GetDlgItemTextA(m_hWnd, id, buf, size));
    }
    int GetDlgItemText(int id, CString& text) const;
    // A result of 0 may be a real zero or a failure; translated tells them apart. A negative
    // number comes back as unsigned, -5 as 4294967291, and needs a cast to int.
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
        return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
    }
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    // Checks one button and clears the others from first to last, so a group's ids must be
    // consecutive.
    void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }

    // TRUE carries control contents into members, FALSE the other way. The work is done by the
    // class's DoDataExchange, with a CDataExchange holding the direction.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // Pair each successful call with ReleaseDC, since destroying a CDC releases nothing.
    CDC* GetDC();
    int ReleaseDC(CDC* dc);

    // Blocks while handling messages and returns the value given to EndModalLoop.
    int RunModalLoop();
    void EndModalLoop(int result);

    // Sees a queued message before it is dispatched; returning TRUE means it was dealt with and
    // goes no further.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // In the framework's scheme a message arrives here from AfxWndProc, goes to OnWndMsg for the
    // message map, and falls to DefWindowProc if that reports it unhandled.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The return value says whether the message was handled; the message's own result goes through
    // result.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // wParam holds the control id in its low word and the notification code in its high word;
    // lParam is the control's handle, null for a menu.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // Gives a control the chance to handle a notification that was sent to its parent.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void DoDataExchange(CDataExchange* dx);
    virtual void PreSubclassWindow();
    // The last call for a window, and so the place where an object made with new may delete
    // itself.
    virtual void PostNcDestroy();
    // Continues with the message now being handled and its original parameters, so changing a
    // handler's arguments does not alter what is passed on.
    LRESULT Default();

    // default handlers
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    // TRUE says that the background has been painted.
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    // The argument is the window gaining focus; in OnSetFocus it is the one losing it. Either may
    // be absent.
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);

protected:
    WNDPROC m_pfnSuper = nullptr;
    bool m_bModalContinue = false;
    int m_nModalResult = 0;
    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend void AfxHookCreate(HWND, void*);
};

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
    DECLARE_MESSAGE_MAP()
public:
    CDialog();
    CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Hides CWnd::Create, as the different parameter list makes it a new function, not an
    // override. The control classes below do the same, so reaching the base form takes the CWnd::
    // prefix.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Returns the value passed to EndDialog once the dialog has closed.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    // Return TRUE to let the dialog set the initial focus, or FALSE after setting it yourself.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The template id is what m_nIDHelp holds.
    UINT GetTemplateId() const { return m_nIDHelp; }

protected:
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;
    bool m_bModal = false;
};

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    virtual BOOL Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, pushed); }
    // Button styles sit in the low 16 bits and general window styles above them: 0x5001000B
    // becomes 0xB, BS_OWNERDRAW.
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    virtual BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetSel(int start, int end, BOOL noScroll = FALSE) {
        (void)noScroll;
        // end is the position after the last selected character. 0 and -1 select all the text, and
        // a start of -1 removes the selection.
        SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    }
    void GetSel(int& start, int& end) const;
    void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
    // TRUE lets the user undo the change. Without a selection the text goes in at the caret.
    void ReplaceSel(LPCSTR text) { SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text)); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
};

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCSTR s) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    // Index -1 appends. Unlike AddString, this does not sort the list.
    int InsertString(int index, LPCSTR s) {
        return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s)));
    }
    // Later items move down by one, so delete several from the highest index to the lowest.
    int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    // -1 when nothing is selected; passing -1 to SetCurSel clears the selection.
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
    // The message carries no buffer size, so buf must hold GetLBTextLen(index) + 1 bytes.
    int GetLBText(int index, LPSTR buf) const {
        return static_cast<int>(SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf)));
    }
    void GetLBText(int index, CString& s) const;
    int GetLBTextLen(int index) const {
        return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
    }
    // The search begins after start and wraps round; -1 covers the list from its first item. Case
    // is ignored.
    int FindStringExact(int start, LPCSTR s) const {
        return static_cast<int>(
            SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
    }
};

class CIPAddressCtrl : public CWnd {
    DECLARE_DYNAMIC(CIPAddressCtrl)
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL IsBlank() const { return static_cast<BOOL>(SendMessage(IPM_ISBLANK)); }
    void ClearAddress() { SendMessage(IPM_CLEARADDRESS); }
    int GetAddress(BYTE& f0, BYTE& f1, BYTE& f2, BYTE& f3) const;
    int GetAddress(DWORD& address) const {
        return static_cast<int>(SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)));
    }
    void SetAddress(BYTE f0, BYTE f1, BYTE f2, BYTE f3) {
        SendMessage(IPM_SETADDRESS, 0, MAKEIPADDRESS(f0, f1, f2, f3));
    }
    void SetAddress(DWORD address) { SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(address)); }
    void SetFieldFocus(WORD field) { SendMessage(IPM_SETFOCUS, field); }
    void SetFieldRange(int field, BYTE lo, BYTE hi) {
        // The lower limit goes in the low byte and the upper in the next: 1 to 254 is 0xFE01.
        SendMessage(IPM_SETRANGE, static_cast<WPARAM>(field), MAKEIPRANGE(lo, hi));
    }
};

// ---- data exchange ------------------------------------------------------------------

class CDataExchange {
public:
    // Keeps only a pointer to the dialog, so it must not outlive that window.
    CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_pDlgWnd(dlg), m_bSaveAndValidate(saveAndValidate) {}
    HWND PrepareCtrl(int id);
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Ties a member object to the dialog's control by subclassing it on the first exchange, so the
// control must already exist.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// ---- extension modules and resources --------------------------------------------------

struct AFX_EXTENSION_MODULE {
    BOOL bInitialized = FALSE;
    HMODULE hModule = nullptr;
    HMODULE hResource = nullptr;
};

class CDynLinkLibrary : public CCmdTarget {
    DECLARE_DYNAMIC(CDynLinkLibrary)
public:
    // Reads the handles from state, so call AfxInitExtensionModule first. While it exists, the
    // module takes part in the resource search.
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state);
    ~CDynLinkLibrary() override;
    HMODULE m_hModule;
    HMODULE m_hResource;
};

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module);
void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);
// The module of the chain (application first, then each extension module)
// that holds resource `id` of `type` (a dialog template or "PNG").
HINSTANCE AfxFindResourceHandle(LPCSTR id, LPCSTR type);
HINSTANCE AfxGetResourceHandle();
// Changes a setting shared by the program; save AfxGetResourceHandle first and restore it
// afterwards.
void AfxSetResourceHandle(HINSTANCE module);
HINSTANCE AfxGetInstanceHandle();
CWnd* AfxGetMainWnd();
void AfxSetMainWnd(CWnd* wnd);
// One turn of the application's message pump; false on WM_QUIT.
BOOL AfxPumpMessage();

// An integer carried in a pointer, not a string, so it must not be dereferenced. RT_PNG is a real
// string and has to be compared by its text.
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_PNG "PNG"
