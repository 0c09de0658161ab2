// The suite's page classes: the base of a page inside the host's window and
// the titled pop-up dialog.
#pragma once

#include "suite/SuiteVisual.h"

class CDlgSubPage : public CImageDialog {
    DECLARE_DYNAMIC(CDlgSubPage)
    DECLARE_MESSAGE_MAP()
public:
    CDlgSubPage(UINT templateId, CWnd* parent = nullptr);
    ~CDlgSubPage() override;

    virtual void Backhome();
    virtual void Previous();
    virtual void CloseDialog(int code);
    // Creates the page window from the template of the module chain under
    // parent (a window that exists is destroyed first) and shows it.
    virtual BOOL CreateSubWindow(UINT templateId, CWnd* parent);
    virtual void OnBnClickedBtnClose();
    virtual void OnBnClickedBtnMinisized();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL DestroyWindow() override;
};

class CTitleDialog : public CImageDialog {
    DECLARE_DYNAMIC(CTitleDialog)
    DECLARE_MESSAGE_MAP()
public:
    CTitleDialog(UINT templateId, CWnd* parent = nullptr);
    ~CTitleDialog() override;

    virtual void CloseDialog(int code);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL DestroyWindow() override;

    // A press on the title band starts dragging the window.
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);

    static const int kTitleHeight = 38;

private:
    bool m_bDragging = false;
    CPoint m_ptDragStart;
};
