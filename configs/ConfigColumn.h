// The column of configuration buttons as a window of its own inside the
// page. The buttons are children of its sheet, a window as tall as all of
// them that the column cuts off; once they no longer fit, the column
// scrolls by moving the sheet alone (the mouse wheel, its scroll bar, which
// shows only then, and the keyboard focus moving to a button it hides), so
// a scroll costs the same however many buttons there are. The page's
// new-configuration button, a control of the page's template below the last
// button, moves along with them.
#pragma once

#include "win/afx.h"

// The sheet hands its buttons' notifications on to the column.
class CConfigSheet : public CWnd {
protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CConfigColumn : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    // A window that lets clicks through to the page (a static that does not
    // notify) and hands the dialog keyboard on to its buttons; its sheet
    // has the control id sheetId.
    BOOL CreateColumn(CWnd* page, const CRect& rect, int scrollBarWidth, UINT id, UINT sheetId);

    // The window the buttons are made in, in its own coordinates: (0, 0) is
    // the top of the content, whatever the column is scrolled to.
    CWnd* Sheet() { return &m_sheet; }
    // The new-configuration button: a window of the page that scrolls along.
    void SetFollower(HWND follower) { m_hFollower = follower; }
    // What is laid out in the column at position 0 is `height` pixels high;
    // one line of scrolling is `line` pixels. The scroll bar shows while the
    // content does not fit; the position stays where it can.
    void SetContent(int height, int line);
    int Position() const { return m_nPos; }
    void ScrollTo(int pos);
    // Scrolls a button of the sheet fully into view (the nearer edge).
    void EnsureVisible(HWND child);
    bool Scrolls() const { return m_nContent > ViewHeight(); }
    HWND ScrollBar() const { return m_hScrollBar; }

    afx_msg LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMouseWheel(WPARAM wParam, LPARAM lParam);

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    int ViewHeight() const;
    int MaxPos() const;
    void UpdateScrollBar();
    void PlaceSheet();

    CConfigSheet m_sheet;
    HWND m_hScrollBar = nullptr;
    HWND m_hFollower = nullptr;
    int m_nContent = 0;
    int m_nLine = 1;
    int m_nPos = 0;
    int m_nWheelRest = 0;  // wheel turns smaller than a notch, kept for the next
};
