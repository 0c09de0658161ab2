// The name dialog: asks for the name of a configuration being saved as new.
// It checks only the name's form (not empty, at most 12 bytes of GBK text)
// and hands every name it is given to the page, which decides whether the
// name is free and hides the dialog once it has stored the configuration.
#include "configs/DlgName.h"

#include <string>

#include "plugin/Globals.h"
#include "suite/SuiteMessageBox.h"

namespace {

const COLORREF kWhite = 0x00FFFFFF;
const COLORREF kGrey = 0x00747271;

}  // namespace

IMPLEMENT_DYNAMIC(CDlgName, CTitleDialog)

BEGIN_MESSAGE_MAP(CDlgName, CTitleDialog)
ON_BN_CLICKED(IDC_NAME_CANCEL_COMMAND, OnBnClickedButtonCancel)
ON_WM_LBUTTONDOWN()
ON_BN_CLICKED(IDC_BUTTON_NAME_OK, OnBnClickedButtonOk)
ON_BN_CLICKED(IDC_BUTTON_NAME_CANCEL, OnBnClickedButtonCancel)
ON_BN_CLICKED(IDC_BUTTON_NAME_CLOSE, OnBnClickedButtonCancel)
END_MESSAGE_MAP()

CDlgName::CDlgName() : CTitleDialog(IDD, nullptr) {
    // Never unloaded: the images of the buttons come from it.
    m_hResModule = LoadLibraryA("VELKResource_V9.dll");
}

CDlgName::~CDlgName() = default;

void CDlgName::DoDataExchange(CDataExchange* pDX) {
    CTitleDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATIC_NAME_LABEL, m_stcNameLabel);
    DDX_Control(pDX, IDC_STATIC_NAME_CAPTION, m_stcCaption);
    DDX_Control(pDX, IDC_BUTTON_NAME_OK, m_btnOk);
    DDX_Control(pDX, IDC_BUTTON_NAME_CANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_STATIC_NAME_HINT, m_stcHint);
    DDX_Control(pDX, IDC_BUTTON_NAME_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_EDIT_CONFIG_NAME, m_editName);
}

BOOL CDlgName::OnInitDialog() {
    CTitleDialog::OnInitDialog();

    m_btnClose.SetNormalImage(IDP_RES_CLOSE_NORMAL, m_hResModule);
    m_btnClose.SetOverImage(IDP_RES_CLOSE_OVER, m_hResModule);
    m_btnClose.SetSelectImage(IDP_RES_CLOSE_SELECT, m_hResModule);
    m_btnClose.SetAccessibleName("关闭");

    for (CImageButtonX* button : {&m_btnOk, &m_btnCancel}) {
        button->SetNormalImage(IDP_RES_OK_NORMAL, m_hResModule);
        button->SetOverImage(IDP_RES_OK_OVER, m_hResModule);
        button->SetSelectImage(IDP_RES_OK_SELECT, m_hResModule);
        button->SetShowText(true);
        button->SetTextColor(ImageButtonX_Normal, kWhite);
    }

    m_stcCaption.SetTextColor(kWhite);
    m_stcCaption.SetBold(true);
    m_stcCaption.SetWindowText("请输入配置名称");
    m_stcNameLabel.SetTextColor(kGrey);
    m_stcNameLabel.SetWindowText("网络配置名称：");
    m_stcHint.SetTextColor(kGrey);

    // A window created again (after the last one was destroyed) gets a fresh
    // font; the old window, its only user, is gone.
    m_fontName.DeleteObject();
    m_fontName.CreateFont(18, 0, 0, 0, 500, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, FF_SWISS, "微软雅黑");
    m_editName.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_fontName)), TRUE);
    return TRUE;
}

void CDlgName::OnBnClickedButtonCancel() {
    EndDialog(-1);
}

void CDlgName::OnLButtonDown(UINT nFlags, CPoint point) {
    CTitleDialog::OnLButtonDown(nFlags, point);
}

void CDlgName::OnBnClickedButtonOk() {
    // The name is taken as typed: blanks belong to it, nothing is refused.
    const std::string name = m_editName.GetWindowTextString();
    if (name.empty()) {
        VELKMessageBox(configtext::kNameMissing, 0x30, 0, this, "", "", "");
        m_editName.SetFocus();
    } else if (name.size() > kMaxNameBytes) {
        VELKMessageBox(configtext::kNameTooLong, 0x30, 0, this, "", "", "");
        m_editName.SetFocus();
    }
    // The page ignores a name outside 1 to 12 bytes, so after a message
    // nothing is stored and the dialog stays shown.
    ::SendMessageA(g_hPageWnd, WM_CONFIG_NAME_ENTERED, reinterpret_cast<WPARAM>(name.c_str()), 0);
}
