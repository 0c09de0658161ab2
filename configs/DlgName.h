// The dialog that asks for a configuration's name.
#pragma once

#include "configs/ConfigTexts.h"
#include "plugin/resource.h"
#include "suite/SuitePageBase.h"

class CDlgName : public CTitleDialog {
    DECLARE_DYNAMIC(CDlgName)
public:
    CDlgName();
    ~CDlgName() override;
    enum { IDD = IDD_CONFIG_NAME };

    // Longest name, in bytes of GBK text.
    static const size_t kMaxNameBytes = configtext::kMaxNameBytes;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()

    afx_msg void OnBnClickedButtonCancel();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnBnClickedButtonOk();

public:
    CStaticText m_stcNameLabel;
    CStaticText m_stcCaption;
    CImageButtonX m_btnOk;
    CImageButtonX m_btnCancel;
    HMODULE m_hResModule = nullptr;
    CStaticText m_stcHint;
    CImageButtonX m_btnClose;
    CEdit m_editName;
    CFont m_fontName;  // the edit box's font, kept while its window lives
};
