// The host's own window: the suite's simple window around the plug-in's
// page. The front end draws its title band (product name and the page's
// title); the page sits at a fixed place below it, and below the page the
// status band, where the front end draws the status line (the chosen
// adapter's live state, host/StatusLine.h); the band grows with the
// display's density.
//
// Leaving the page (its back link, or the kit's home or previous) destroys
// the page window and shows a small home state in the frame with a button
// that opens the page again through the plug-in's PlugCreate.
#pragma once

#include <string>

#include "win/afx.h"

namespace host {

class CVelkFrame : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr const char* kClassName = "VelkFrame";
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 480;
    static constexpr int kTitleHeight = 40;
    static constexpr int kPageX = 15;
    static constexpr int kPageY = kTitleHeight;
    static constexpr int kBottomMargin = 7;  // below the page
    // The status band at the frame's foot, and the height of its text, in
    // pixels at 96 dpi.
    static constexpr int kStatusHeight = 24;
    static constexpr int kStatusFont = 12;
    static constexpr int kReopenId = 101;
    static constexpr int kHomeTextId = 102;

    using PlugCreateFn = void (*)(CWnd* parent);

    CVelkFrame() = default;
    ~CVelkFrame() override;

    bool CreateFrame(std::string* error);
    void SetPlugCreate(PlugCreateFn fn) { m_plugCreate = fn; }
    // Calls PlugCreate under the frame and puts the page in its place.
    void OpenPage();
    // Destroys the page through its own DestroyWindow (the page stores its
    // settings there) and shows the home state.
    void LeavePage(HWND page);
    // Destroys every page under the frame, then the frame.
    void Close();
    HWND PageWindow() const;

    afx_msg void OnReopen();
    afx_msg void OnDestroy();

    // The status band's height and text height at the display's density.
    static int StatusHeight();
    static int StatusFont();

private:
    void ShowHome(bool show);
    // The frame grows to hold the page (which grows with the display's
    // density), never below its own size.
    void FitToPage(HWND page);

    PlugCreateFn m_plugCreate = nullptr;
    CFont m_font;
    CStatic m_homeText;
    CButton m_homeButton;
};

}  // namespace host
