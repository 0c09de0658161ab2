// The suite's visual classes: an image-backed dialog, the image button, the
// styled static text and the PNG picture.
#pragma once

#include <string>

#include "win/afx.h"

enum _ImageDialog_ImageType {
    ImageDialog_Tile = 1,
    ImageDialog_Stretch = 2,  // the picture fills the client area
    ImageDialog_Center = 3,
};

// Image button looks, each with its own caption style. State 1 styles the
// caption of every look; state 2, once given, styles the hover and the
// selected looks.
enum _ImageButtonXState_ {
    ImageButtonX_Normal = 1,
    ImageButtonX_Active = 2,
};

class CImageDialog : public CDialog {
    DECLARE_DYNAMIC(CImageDialog)
    DECLARE_MESSAGE_MAP()
public:
    CImageDialog(UINT templateId, CWnd* parent = nullptr);
    ~CImageDialog() override;

    virtual void SetBackGroupWindow(HWND hwnd);
    BOOL PreTranslateMessage(MSG* msg) override;

    // 0 when the picture was found in the module.
    int SetBackPicture(_ImageDialog_ImageType type, UINT id, HINSTANCE module, bool redraw);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

protected:
    HWND m_hBackGroupWnd = nullptr;
    std::string m_backPicture;
    int m_backType = 0;
};

class CImageButtonX : public CButton {
    DECLARE_DYNAMIC(CImageButtonX)
    DECLARE_MESSAGE_MAP()
public:
    CImageButtonX();
    ~CImageButtonX() override;

    virtual void DrawItem(LPDRAWITEMSTRUCT dis) override;
    virtual void DrawImageX(CDC* dc, CRect rect);
    virtual void DrawCaption(CDC* dc, CRect rect, CString& caption);
    virtual void SetTextFont(_ImageButtonXState_ state, const LOGFONT* font);
    virtual void SetTextFontSize(_ImageButtonXState_ state, long size);
    virtual void SetTextColor(_ImageButtonXState_ state, COLORREF color);
    virtual void SetTextAligns(UINT align);
    virtual void SetTextDeflateRect(CRect rect);
    virtual void SetImageDeflatePoint(CPoint point);
    virtual void SetCursor(HICON cursor);
    virtual void SetTextFontBold(_ImageButtonXState_ state, bool bold);
    virtual void SetTextFontItalic(_ImageButtonXState_ state, int italic);
    virtual void InvalidateParentRect();
    BOOL DestroyWindow() override;

    // 0 when the image was found in the module.
    int SetNormalImage(UINT id, HINSTANCE module);
    int SetOverImage(UINT id, HINSTANCE module);
    int SetSelectImage(UINT id, HINSTANCE module);
    void SetShowText(bool show);
    // What a screen reader calls a button that shows only an image.
    void SetAccessibleName(const char* name);
    void SetAuotSize(bool autoSize);
    void SetCheck(bool check);
    bool GetCheck() const { return m_bChecked; }
    bool IsHover() const { return m_bHover; }

    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();

protected:
    void PreSubclassWindow() override;

private:
    // Of a font given, only what the caption shows of it is kept: its
    // height, weight, slant and face (the face held once for all buttons
    // that use it). A long list has a button per configuration.
    struct CaptionStyle {
        long size = 0;
        COLORREF color = RGB(0, 0, 0);
        LONG fontHeight = 0;
        signed char bold = -1;
        signed char italic = -1;
        bool set = false;
        bool colorSet = false;
        bool fontSet = false;
        bool fontBold = false;
        bool fontItalic = false;
        const std::string* face = nullptr;
    };
    struct Image {
        int width = 0, height = 0;
        // "<module>/<id>" for the front end, held once for all buttons
        // that show the image (a long list's buttons share theirs).
        const std::string* ref = nullptr;
    };
    int SetImage(Image& slot, UINT id, HINSTANCE module);
    void ApplyAutoSize();
    void Publish();

    Image m_normal, m_over, m_select;
    CaptionStyle m_style[2];
    bool m_bShowText = false;
    bool m_bAutoSize = false;
    bool m_bChecked = false;
    bool m_bHover = false;
    UINT m_nAlign = 0;
    CRect m_rcTextDeflate;
    CPoint m_ptImageDeflate;
    HICON m_hCursor = nullptr;
};

class CStaticText : public CStatic {
    DECLARE_DYNAMIC(CStaticText)
public:
    CStaticText();
    virtual void SetTextColor(COLORREF color);
    virtual void SetBold(bool bold);
    virtual void SetCursor(HCURSOR cursor);
    COLORREF GetTextColor() const { return m_color; }
    bool IsBold() const { return m_bBold; }

protected:
    void PreSubclassWindow() override;

private:
    void Publish();
    COLORREF m_color = 0;
    bool m_bColorSet = false;
    bool m_bBold = false;
    HCURSOR m_hCursor = nullptr;
};

class CPNGPicture : public CStatic {
    DECLARE_DYNAMIC(CPNGPicture)
public:
    CPNGPicture();
    // 0 when the picture was found in the module.
    int SetPicture(UINT id, HINSTANCE module);

private:
    UINT m_id = 0;
};
