// Image button, styled static text and PNG picture. The kit draws nothing
// itself: it publishes what each window looks like as window properties,
// which the front end renders.
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "suite/KitHost.h"
#include "suite/SuiteVisual.h"
#include "win/State.h"

namespace {

std::string Hex(COLORREF c) {
    // Room for "#", six digits and the terminator. COLORREF holds red in its lowest byte, so the
    // channels are taken out one by one: RGB(255, 128, 0) becomes "#ff8000".
    char buf[8];
    snprintf(buf, sizeof buf, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

std::string Bool(bool b) {
    return b ? "1" : "0";
}

// An image reference, held once: the references name the images of the
// loaded modules, a small set, so the table only ever grows to that.
const std::string* SharedRef(const std::string& ref) {
    static auto* refs = new std::unordered_set<std::string>;  // lives as long as the process
    // Elements of an unordered_set keep their address when the table grows, so buttons may hold
    // the pointer for good. A text already present yields the existing element.
    return &*refs->insert(ref).first;
}

// A font face, held once: the page uses a few.
const std::string* SharedFace(const char* face) {
    static auto* faces = new std::unordered_set<std::string>;  // lives as long as the process
    // A face name may fill the whole LOGFONT array without a terminator, so the length is bounded
    // by LF_FACESIZE.
    return &*faces->insert(std::string(face, strnlen(face, LF_FACESIZE))).first;
}

// A null pointer, meaning nothing was set, reads as an empty text. The static keeps the returned
// reference valid.
const std::string& RefText(const std::string* ref) {
    static const std::string none;
    return ref ? *ref : none;
}

}  // namespace

// ---- CImageButtonX -------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CImageButtonX, CButton)

BEGIN_MESSAGE_MAP(CImageButtonX, CButton)
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

CImageButtonX::CImageButtonX() {
    m_nAlign = 5;
}
CImageButtonX::~CImageButtonX() = default;

// Runs when a window is attached to the object. Setters called earlier could only store their
// values, and the Publish here brings the window up to date. BS_OWNERDRAW is one value of the
// button type field rather than a separate flag, so the old type is masked out first; owner
// drawing is what leads to DrawItem.
void CImageButtonX::PreSubclassWindow() {
    CButton::PreSubclassWindow();
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    Publish();
}

BOOL CImageButtonX::DestroyWindow() {
    return CButton::DestroyWindow();
}

// The size is cleared first, so an image that is not found counts as 0 by 0 and cannot resize the
// button. Its reference is stored and published all the same; only the result of 1 tells the
// caller.
int CImageButtonX::SetImage(Image& slot, UINT id, HINSTANCE module) {
    slot.width = slot.height = 0;
    slot.ref = SharedRef(suite::ImageRef(module, id));
    const win::ImageResource* img = win::FindImage(module, id);
    if (img) win::ImageSize(*img, slot.width, slot.height);
    ApplyAutoSize();
    Publish();
    return img ? 0 : 1;
}

int CImageButtonX::SetNormalImage(UINT id, HINSTANCE module) {
    return SetImage(m_normal, id, module);
}
int CImageButtonX::SetOverImage(UINT id, HINSTANCE module) {
    return SetImage(m_over, id, module);
}
int CImageButtonX::SetSelectImage(UINT id, HINSTANCE module) {
    return SetImage(m_select, id, module);
}

void CImageButtonX::SetShowText(bool show) {
    m_bShowText = show;
    Publish();
}

// The name goes straight to the window and is not kept in the object, so the call needs an
// existing window. Null sets an empty name.
void CImageButtonX::SetAccessibleName(const char* name) {
    if (m_hWnd) win::SetWindowProp(m_hWnd, "label", name ? name : "");
}

void CImageButtonX::SetAuotSize(bool autoSize) {
    // The size is the window's own; nothing published changes.
    m_bAutoSize = autoSize;
    ApplyAutoSize();
}

void CImageButtonX::ApplyAutoSize() {
    // Only the normal image decides the size; the hover and selected images never do. Both
    // SetImage and SetAuotSize come here, so with a window present the image and the option may be
    // set in either order.
    if (!m_bAutoSize || !m_hWnd || m_normal.width <= 0) return;
    SetWindowPos(nullptr, 0, 0, m_normal.width, m_normal.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CImageButtonX::SetCheck(bool check) {
    // A list can set the same state repeatedly at no cost: nothing is published or redrawn unless
    // it changes.
    if (m_bChecked == check) return;
    m_bChecked = check;
    Publish();
    Invalidate(FALSE);
}

// Copies what it needs, so the caller's LOGFONT need not outlive the call; null changes nothing. A
// weight of 700 (FW_BOLD) or more counts as bold, 600 does not. The height keeps its sign, which
// Publish removes.
void CImageButtonX::SetTextFont(_ImageButtonXState_ state, const LOGFONT* font) {
    if (!font) return;
    CaptionStyle& s = m_style[state == ImageButtonX_Active ? 1 : 0];
    s.set = true;
    s.fontHeight = font->lfHeight;
    s.fontBold = font->lfWeight >= FW_BOLD;
    s.fontItalic = font->lfItalic != 0;
    s.face = SharedFace(font->lfFaceName);
    s.fontSet = true;
    Publish();
}

// A size other than 0 outranks the height of the font, whichever was set first; 0 hands the choice
// back to the font.
void CImageButtonX::SetTextFontSize(_ImageButtonXState_ state, long size) {
    CaptionStyle& s = m_style[state == ImageButtonX_Active ? 1 : 0];
    s.set = true;
    s.size = size;
    Publish();
}

void CImageButtonX::SetTextColor(_ImageButtonXState_ state, COLORREF color) {
    CaptionStyle& s = m_style[state == ImageButtonX_Active ? 1 : 0];
    s.set = true;
    s.color = color;
    // Kept apart from the colour value because black is 0 and could not be told from a colour
    // never given.
    s.colorSet = true;
    Publish();
}

void CImageButtonX::SetTextFontBold(_ImageButtonXState_ state, bool bold) {
    CaptionStyle& s = m_style[state == ImageButtonX_Active ? 1 : 0];
    s.set = true;
    // From now on this value outranks the font's weight, even if SetTextFont is called later:
    // false with a 700 font gives normal text. The field starts at -1, which leaves the choice to
    // the font; italic works the same way.
    s.bold = bold ? 1 : 0;
    Publish();
}

void CImageButtonX::SetTextFontItalic(_ImageButtonXState_ state, int italic) {
    CaptionStyle& s = m_style[state == ImageButtonX_Active ? 1 : 0];
    s.set = true;
    s.italic = italic ? 1 : 0;
    Publish();
}

void CImageButtonX::SetTextAligns(UINT align) {
    m_nAlign = align;
    Publish();
}

void CImageButtonX::SetTextDeflateRect(CRect rect) {
    m_rcTextDeflate = rect;
    Publish();
}

void CImageButtonX::SetImageDeflatePoint(CPoint point) {
    m_ptImageDeflate = point;
    Publish();
}

void CImageButtonX::SetCursor(HICON cursor) {
    m_hCursor = cursor;
    if (m_hWnd) win::SetWindowCursor(m_hWnd, cursor);
}

// Has the parent repaint the area under the button, background included. The rectangle has to be
// turned from screen to parent client coordinates, as InvalidateRect expects.
void CImageButtonX::InvalidateParentRect() {
    if (!m_hWnd) return;
    CWnd* parent = GetParent();
    if (!parent) return;
    CRect r;
    GetWindowRect(&r);
    parent->ScreenToClient(&r);
    parent->InvalidateRect(&r, TRUE);
}

void CImageButtonX::OnMouseMove(UINT flags, CPoint point) {
    // Moves arrive in a stream, but only the first one after entering changes the look, so only
    // that one publishes.
    if (!m_bHover) {
        m_bHover = true;
        Publish();
    }
    CButton::OnMouseMove(flags, point);
}

void CImageButtonX::OnMouseLeave() {
    if (m_bHover) {
        m_bHover = false;
        Publish();
    }
    CButton::OnMouseLeave();
}

// Calls the overridable drawing steps, then publishes. The final Publish matters because pressing
// the button changes no member here: a redraw is when the pushed state gets read again. A null
// argument leads to a null dc and an empty rectangle.
void CImageButtonX::DrawItem(LPDRAWITEMSTRUCT dis) {
    CDC* dc = dis ? CDC::FromHandle(dis->hDC) : nullptr;
    CRect rect = dis ? CRect(dis->rcItem) : CRect();
    DrawImageX(dc, rect);
    if (m_bShowText) {
        CString caption;
        GetWindowText(caption);
        DrawCaption(dc, rect, caption);
    }
    Publish();
}

// Empty because the front end renders the image from the published references; a derived class can
// override it.
void CImageButtonX::DrawImageX(CDC*, CRect) {}

// Draws no text; it only sets the colour of state 1 on the device context, and leaves the context
// alone when none was given.
void CImageButtonX::DrawCaption(CDC* dc, CRect, CString&) {
    if (dc && m_style[0].colorSet) dc->SetTextColor(m_style[0].color);
}

// Sends the complete look each time, so a setter need not know which properties its value affects.
// Without a window it does nothing, and PreSubclassWindow catches up later.
void CImageButtonX::Publish() {
    if (!m_hWnd) return;
    bool pushed = (GetState() & BST_PUSHED) != 0;
    // Pressed or checked wins over hover: a checked button under the pointer stays "select".
    const char* look = (pushed || m_bChecked) ? "select" : m_bHover ? "over" : "normal";
    // State 1 styles every look; state 2, once given, the hover and selected looks.
    const CaptionStyle& s = (look[0] != 'n' && m_style[1].set) ? m_style[1] : m_style[0];
    // The chosen style is used as a whole, and state 1 fills no gaps in state 2. An explicit bold
    // or italic setting comes first, then the font's, and without either the text is plain.
    const bool bold = s.bold >= 0 ? s.bold == 1 : (s.fontSet && s.fontBold);
    const bool italic = s.italic >= 0 ? s.italic == 1 : (s.fontSet && s.fontItalic);
    long size = s.size;
    // LOGFONT heights may be negative (character height) or positive (cell height); the front end
    // gets the magnitude, so -12 becomes 12.
    if (!size && s.fontSet) size = s.fontHeight < 0 ? -s.fontHeight : s.fontHeight;
    // The whole look in one go (a long list makes a button per entry), in
    // the keys' order, which spares the window layer a sort.
    win::PropItems items;
    // One slot per property below. A new one belongs at its alphabetical place, with this number
    // raised to match.
    items.reserve(15);
    items.emplace_back("caption.align", std::to_string(m_nAlign));
    items.emplace_back("caption.bold", Bool(bold));
    items.emplace_back("caption.color", Hex(s.colorSet ? s.color : RGB(0, 0, 0)));
    items.emplace_back("caption.face", RefText(s.fontSet ? s.face : nullptr));
    items.emplace_back("caption.inset", std::to_string(m_rcTextDeflate.left) + "," + std::to_string(m_rcTextDeflate.top) +
                                            "," + std::to_string(m_rcTextDeflate.right) + "," +
                                            std::to_string(m_rcTextDeflate.bottom));
    items.emplace_back("caption.italic", Bool(italic));
    items.emplace_back("caption.size", std::to_string(size));
    items.emplace_back("checked", Bool(m_bChecked));
    items.emplace_back("image.offset", std::to_string(m_ptImageDeflate.x) + "," + std::to_string(m_ptImageDeflate.y));
    items.emplace_back("img.normal", RefText(m_normal.ref));
    items.emplace_back("img.over", RefText(m_over.ref));
    items.emplace_back("img.select", RefText(m_select.ref));
    items.emplace_back("kind", "imagebutton");
    items.emplace_back("look", look);
    items.emplace_back("showText", Bool(m_bShowText));
    win::SetWindowProps(m_hWnd, std::move(items));
}

// ---- CStaticText ---------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CStaticText, CStatic)

CStaticText::CStaticText() = default;

// Publishes what was set before the window existed, as the image button does.
void CStaticText::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    Publish();
}

void CStaticText::SetTextColor(COLORREF color) {
    m_color = color;
    m_bColorSet = true;
    Publish();
}

void CStaticText::SetBold(bool bold) {
    m_bBold = bold;
    Publish();
}

void CStaticText::SetCursor(HCURSOR cursor) {
    m_hCursor = cursor;
    if (m_hWnd) win::SetWindowCursor(m_hWnd, cursor);
}

void CStaticText::Publish() {
    if (!m_hWnd) return;
    win::SetWindowProp(m_hWnd, "kind", "statictext");
    // An empty text means no colour was given, which keeps that case apart from a chosen black,
    // "#000000".
    win::SetWindowProp(m_hWnd, "textColor", m_bColorSet ? Hex(m_color) : std::string());
    win::SetWindowProp(m_hWnd, "bold", Bool(m_bBold));
    // SetCursor only stores the handle while there is no window, so it is applied here once there
    // is one.
    if (m_hCursor) win::SetWindowCursor(m_hWnd, m_hCursor);
}

// ---- CPNGPicture -----------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CPNGPicture, CStatic)

CPNGPicture::CPNGPicture() = default;

// The result tells whether the image exists, with or without a window, but the picture is
// published only if there is one. Unlike the image button, an image that is not found publishes an
// empty reference, which replaces the earlier picture.
int CPNGPicture::SetPicture(UINT id, HINSTANCE module) {
    m_id = id;
    const win::ImageResource* img = win::FindImage(module, id);
    if (m_hWnd) {
        win::SetWindowProp(m_hWnd, "kind", "picture");
        win::SetWindowProp(m_hWnd, "picture", img ? suite::ImageRef(module, id) : std::string());
    }
    return img ? 0 : 1;
}
