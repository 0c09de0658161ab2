// The page shell: construction, controls, message routing, initialisation,
// appearance and tear-down.
#include "plugin/DlgTcpipConfig.h"

#include <cstring>

#include "plugin/Globals.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteSystem.h"

namespace {

const COLORREF kTitleColor = 0x474747;
// A COLORREF is 0x00BBGGRR, so this one is red 0x09, green 0x65, blue 0x8C.
const COLORREF kBackLinkColor = 0x8C6509;
const COLORREF kLabelColor = 0x5F5F5F;
const COLORREF kHeadingColor = 0x646464;
const COLORREF kCaptionColor = 0xFFFFFF;

// The page's size, in pixels for its font at 96 dots per inch.
const int kPageWidth = 870;
const int kPageHeight = 433;
// Base units of the page's font (9-point 宋体) at 96 dots per inch.
const int kBaseUnitX96 = 6;
const int kBaseUnitY96 = 12;

// The controls that ApplyFonts() gives m_fontEntry at every display density.
const int kEntryFontControls[] = {
    IDC_IP_ADDRESS2,         IDC_IP_DNS1,        IDC_IP_DNS2,         IDC_IP_MASK,          IDC_IP_MASK2,
    IDC_IP_GATEWAY,          IDC_IP_GATEWAY2,    IDC_IP_ADDRESS,      IDC_IP_PROXY_ADDRESS, IDC_COMBO_ADAPTER,
    IDC_EDIT_PROXY_PORT,     IDC_RADIO_AUTO_IP,  IDC_RADIO_STATIC_IP, IDC_RADIO_AUTO_DNS,   IDC_RADIO_STATIC_DNS,
    IDC_CHECK_PROXY_SETTING, IDC_CHECK_USE_PROXY};
// The address fields among them, which ApplyFonts() moves on to m_fontDensity when the display is
// not at 96 dots per inch.
const int kDensityFontControls[] = {IDC_IP_ADDRESS2, IDC_IP_DNS1,     IDC_IP_DNS2,    IDC_IP_MASK,         IDC_IP_MASK2,
                                    IDC_IP_GATEWAY,  IDC_IP_GATEWAY2, IDC_IP_ADDRESS, IDC_IP_PROXY_ADDRESS};

}  // namespace

IMPLEMENT_DYNAMIC(CDlgTcpipConfig, CDlgSubPage)

BEGIN_MESSAGE_MAP(CDlgTcpipConfig, CDlgSubPage)
ON_CBN_SELCHANGE(IDC_COMBO_ADAPTER, OnCbnSelchangeComboAdapter)
ON_BN_CLICKED(IDC_RADIO_AUTO_IP, OnBnClickedRadioAutoIp)
ON_BN_CLICKED(IDC_RADIO_STATIC_IP, OnBnClickedRadioStaticIp)
ON_BN_CLICKED(IDC_RADIO_AUTO_DNS, OnBnClickedRadioAutoDns)
ON_BN_CLICKED(IDC_RADIO_STATIC_DNS, OnBnClickedRadioStaticDns)
ON_BN_CLICKED(IDC_BUTTON_APPLY, OnBnClickedButtonApply)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_BN_CLICKED(IDC_BUTTON_ENABLE_NIC, OnBnClickedButtonEnableNic)
ON_BN_CLICKED(IDC_CHECK_PROXY_SETTING, OnBnClickedCheckProxySetting)
ON_BN_CLICKED(IDC_CHECK_USE_PROXY, OnBnClickedCheckUseProxy)
ON_EN_KILLFOCUS(IDC_EDIT_PROXY_PORT, OnEnKillfocusEditProxyPort)
ON_MESSAGE(WM_CONFIG_NAME_ENTERED, OnConfigNameEntered)
ON_MESSAGE(WM_CONFIG_NAME_ACCEPTED, OnConfigNameAccepted)
ON_BN_CLICKED(IDC_STATIC_BACK, OnBnClickedStaticBack)
ON_BN_CLICKED(IDC_BUTTON_NEW_CONFIG, OnBnClickedButtonNewConfig)
ON_BN_CLICKED(IDC_BUTTON_SAVE, OnBnClickedButtonSave)
ON_BN_CLICKED(IDC_BUTTON_DELETE, OnBnClickedButtonDelete)
ON_BN_CLICKED(IDC_LINK_AUTO_IP, OnBnClickedLinkAutoIp)
ON_BN_CLICKED(IDC_LINK_AUTO_DNS, OnBnClickedLinkAutoDns)
ON_BN_CLICKED(IDC_BUTTON_CLOSE, OnBnClickedButtonClose)
ON_MESSAGE(WM_PAGE_PRIVATE_1625, OnPagePrivateMessage)
ON_MESSAGE(WM_MOUSEWHEEL, OnMouseWheel)
END_MESSAGE_MAP()

CDlgTcpipConfig::CDlgTcpipConfig(CWnd* pParent) : CDlgSubPage(IDD, pParent) {
    m_hResModule = LoadLibraryA("VELKResource_V9.dll");
    std::string path;
    CDirectoryEx::GetApplicationPath(path);
    // The name is appended without a separator, so the path has to end in one already.
    path += "UserConfig_Ip.dat";
    m_configFile.Open(path, "");
    m_bNewConfig = 0;
    m_bProxySetting = false;
    m_bUseProxy = false;
}

CDlgTcpipConfig::~CDlgTcpipConfig() {
    m_vecSavedConfigs.clear();
    m_vecAdapterInfo.clear();
    m_vecAdapterIds.clear();
    // The vector holds plain pointers that the page owns. A button's window may have gone with an
    // earlier page window, hence the handle check; the window is destroyed before the object that
    // wraps it.
    for (CImageButtonX* button : m_vecConfigButtons) {
        if (button->m_hWnd) button->DestroyWindow();
        delete button;
    }
    m_vecConfigButtons.clear();
}

void CDlgTcpipConfig::DoDataExchange(CDataExchange* pDX) {
    // Ties each member to the template's control with that id. Code that works on a control
    // through its member needs this to have run for the current window.
    CDlgSubPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_COMBO_ADAPTER, m_comboAdapter);
    DDX_Control(pDX, IDC_BUTTON_APPLY, m_btnApply);
    DDX_Control(pDX, IDC_STATIC_IP, m_stcIpLabel);
    DDX_Control(pDX, IDC_STATIC_MASK, m_stcMaskLabel);
    DDX_Control(pDX, IDC_STATIC_GATEWAY, m_stcGatewayLabel);
    DDX_Control(pDX, IDC_STATIC_DNS1, m_stcDns1Label);
    DDX_Control(pDX, IDC_STATIC_DNS2, m_stcDns2Label);
    DDX_Control(pDX, IDC_IP_ADDRESS, m_ipAddress);
    DDX_Control(pDX, IDC_IP_MASK, m_ipMask);
    DDX_Control(pDX, IDC_IP_GATEWAY, m_ipGateway);
    DDX_Control(pDX, IDC_IP_DNS1, m_ipDns1);
    DDX_Control(pDX, IDC_IP_DNS2, m_ipDns2);
    DDX_Control(pDX, IDC_BUTTON_ENABLE_NIC, m_btnEnableNic);
    DDX_Control(pDX, IDC_IP_ADDRESS2, m_ipAddress2);
    DDX_Control(pDX, IDC_IP_MASK2, m_ipMask2);
    DDX_Control(pDX, IDC_IP_GATEWAY2, m_ipGateway2);
    DDX_Control(pDX, IDC_STATIC_ADAPTER, m_stcAdapterLabel);
    DDX_Control(pDX, IDC_STATIC_IP2, m_stcIp2Label);
    DDX_Control(pDX, IDC_STATIC_MULTI_IP, m_stcMultiIpHeading);
    DDX_Control(pDX, IDC_STATIC_MASK2, m_stcMask2Label);
    DDX_Control(pDX, IDC_STATIC_PROXY_HEADING, m_stcProxyHeading);
    DDX_Control(pDX, IDC_STATIC_PROXY_ADDRESS, m_stcProxyAddrLabel);
    DDX_Control(pDX, IDC_STATIC_PROXY_PORT, m_stcProxyPortLabel);
    DDX_Control(pDX, IDC_STATIC_GATEWAY2, m_stcGateway2Label);
    DDX_Control(pDX, IDC_STATIC_TITLE, m_stcTitle);
    DDX_Control(pDX, IDC_STATIC_BACK, m_stcBack);
    DDX_Control(pDX, IDC_BUTTON_NEW_CONFIG, m_btnNewConfig);
    DDX_Control(pDX, IDC_STATIC_ADVANCED_HEADING, m_stcAdvancedHeading);
    DDX_Control(pDX, IDC_STATIC_TCPIP_HEADING, m_stcTcpipHeading);
    DDX_Control(pDX, IDC_STATIC_DNS_HEADING, m_stcDnsHeading);
    DDX_Control(pDX, IDC_BUTTON_DELETE, m_btnDelete);
    DDX_Control(pDX, IDC_BUTTON_SAVE, m_btnSave);
    DDX_Control(pDX, IDC_STATIC_ICON, m_picIcon);
}

BOOL CDlgTcpipConfig::OnInitDialog() {
    CDlgSubPage::OnInitDialog();
    // The page object is reused for each new window, so this handle and the flags below are set
    // afresh here; otherwise they would still describe the previous window.
    g_hPageWnd = m_hWnd;
    // SWP_NOMOVE makes the two zeros count for nothing. This size replaces the template's own, and
    // PageX() and PageY() can only be asked now that the window exists.
    SetWindowPos(nullptr, 0, 0, PageX(kPageWidth), PageY(kPageHeight), SWP_NOMOVE | SWP_NOOWNERZORDER);
    m_bNewConfig = 0;
    m_bMyConfigSelected = 1;
    SetWindowText("电脑网络配置");
    SetBackPicture(ImageDialog_Stretch, IDP_PAGE_BACKGROUND, g_hInstance, true);

    // Emptied first, as an earlier window of this page object may have left its adapters here.
    m_vecAdapterInfo.clear();
    m_vecAdapterIds.clear();
    CAdapterInfo::GetAdapterInfoEx(m_vecAdapterInfo);
    std::string error;
    CNetworkAdapter::RetrieveAdapterIdList(m_vecAdapterIds, error);

    m_btnNewConfig.SetNormalImage(IDP_NEW_CONFIG_NORMAL, g_hInstance);
    // The template gives this button an empty caption, so its name for assistive tools has to be
    // set separately.
    m_btnNewConfig.SetAccessibleName("新建配置");
    FillAdapterCombo();
    ApplyAppearance();
    SetAddressRanges();
    ApplyFonts();
    ReloadSavedConfigs();
    return TRUE;
}

void CDlgTcpipConfig::ApplyAppearance() {
    m_stcTitle.SetBold(true);
    m_stcTitle.SetTextColor(kTitleColor);
    // The template creates the title, the back link and the icon visible; they are styled here all
    // the same and then hidden.
    m_stcTitle.ShowWindow(SW_HIDE);

    m_stcBack.SetCursor(LoadCursorA(nullptr, IDC_HAND));
    m_stcBack.SetTextColor(kBackLinkColor);
    m_stcBack.SetBold(true);
    m_stcBack.ShowWindow(SW_HIDE);

    // m_stcMultiIpHeading gets the label colour only for a start: OnCtlColor() gives it
    // kHeadingColor along with the other headings.
    for (CStaticText* label : {&m_stcMask2Label, &m_stcGateway2Label, &m_stcProxyAddrLabel, &m_stcProxyPortLabel,
                               &m_stcIp2Label, &m_stcProxyHeading, &m_stcMultiIpHeading, &m_stcIpLabel, &m_stcMaskLabel,
                               &m_stcGatewayLabel, &m_stcDns1Label, &m_stcDns2Label})
        label->SetTextColor(kLabelColor);

    m_btnDelete.EnableWindow(FALSE);
    m_btnApply.SetNormalImage(IDP_BUTTON_NORMAL, g_hInstance);
    m_btnApply.SetOverImage(IDP_BUTTON_OVER, g_hInstance);
    m_btnApply.SetSelectImage(IDP_BUTTON_SELECT, g_hInstance);
    m_btnSave.SetNormalImage(IDP_BUTTON_NORMAL, g_hInstance);
    m_btnSave.SetOverImage(IDP_BUTTON_OVER, g_hInstance);
    m_btnSave.SetSelectImage(IDP_BUTTON_SELECT, g_hInstance);
    // Delete starts disabled, and one image serves all three states so that hovering or pressing
    // does not change its look.
    m_btnDelete.SetNormalImage(IDP_BUTTON_DISABLED, g_hInstance);
    m_btnDelete.SetOverImage(IDP_BUTTON_DISABLED, g_hInstance);
    m_btnDelete.SetSelectImage(IDP_BUTTON_DISABLED, g_hInstance);
    for (CImageButtonX* button : {&m_btnApply, &m_btnSave, &m_btnDelete}) {
        button->SetShowText(true);
        button->SetTextColor(ImageButtonX_Normal, kCaptionColor);
        button->SetTextFontSize(ImageButtonX_Normal, 18);
        button->SetTextFontBold(ImageButtonX_Normal, true);
    }

    // Styled like the buttons above, although its template entry lacks WS_VISIBLE and it therefore
    // starts hidden.
    m_btnEnableNic.SetNormalImage(IDP_BUTTON_NORMAL, g_hInstance);
    m_btnEnableNic.SetOverImage(IDP_BUTTON_OVER, g_hInstance);
    m_btnEnableNic.SetSelectImage(IDP_BUTTON_SELECT, g_hInstance);
    m_btnEnableNic.SetTextColor(ImageButtonX_Normal, kCaptionColor);
    m_btnEnableNic.SetShowText(true);
    m_btnEnableNic.SetTextFontSize(ImageButtonX_Normal, 18);
    m_btnEnableNic.SetTextFontBold(ImageButtonX_Normal, true);

    m_picIcon.SetPicture(IDP_ICON, g_hInstance);
    m_picIcon.ShowWindow(SW_HIDE);
}

void CDlgTcpipConfig::ApplyFonts() {
    // A new window of the same page gets fresh fonts; the old window's
    // controls, the only users of the old ones, are gone.
    m_fontEntry.DeleteObject();
    m_fontDensity.DeleteObject();
    // A positive height means the height of the character cell, not of the letters alone; the
    // weight of 500 lies between normal (400) and bold (700).
    m_fontEntry.CreateFont(18, 0, 0, 0, 500, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, FF_SWISS, "微软雅黑");
    for (int id : kEntryFontControls)
        SendDlgItemMessage(id, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_fontEntry)), TRUE);

    HDC dc = ::GetDC(::GetDesktopWindow());
    // At 96 the address fields keep the entry font they were just given; at any other density they
    // are sent a second font below, so this has to follow the loop above.
    int dpi = ::GetDeviceCaps(dc, LOGPIXELSX);
    ::ReleaseDC(::GetDesktopWindow(), dc);
    if (dpi != 96) {
        LOGFONT lf;
        lf.lfHeight = 18;
        lf.lfWeight = 400;
        lf.lfPitchAndFamily = FF_SWISS;
        strncpy(lf.lfFaceName, "微软雅黑", LF_FACESIZE - 1);
        m_fontDensity.CreateFontIndirect(&lf);
        for (int id : kDensityFontControls)
            SendDlgItemMessage(id, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_fontDensity)), TRUE);
    }
}

// Scales a width laid out at 96 dots per inch to the page's present font. MapDialogRect() turns 4
// horizontal dialog units into one base unit in pixels, which is compared with the 6 of the
// original layout. Needs a live page window.
int CDlgTcpipConfig::PageX(int px) const {
    RECT units{0, 0, 4, 8};  // one base unit each way
    ::MapDialogRect(m_hWnd, &units);
    // With a base unit of 6 the page width of 870 stays 870; with 9 it becomes 870 * 9 / 6 = 1305.
    return MulDiv(px, units.right, kBaseUnitX96);
}

// The vertical counterpart: 8 dialog units make one base unit, compared with 12.
int CDlgTcpipConfig::PageY(int py) const {
    RECT units{0, 0, 4, 8};
    ::MapDialogRect(m_hWnd, &units);
    // MulDiv() rounds to the nearest whole number: with a base unit of 18 the page height of 433
    // gives 649.5 and so 650.
    return MulDiv(py, units.bottom, kBaseUnitY96);
}

// Runs whenever a control asks for its colours, not just once per window. The base class supplies
// the brush, and the text colour is set after its call so that kLabelColor replaces whatever
// colour the base chose for static controls.
HBRUSH CDlgTcpipConfig::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDlgSubPage::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_STATIC) pDC->SetTextColor(kLabelColor);
    // The headings are styled here rather than in ApplyAppearance(), on every request and
    // whichever control made it; a colour set for them elsewhere lasts only until the next one.
    m_stcAdapterLabel.SetBold(true);
    m_stcAdapterLabel.SetTextColor(kHeadingColor);
    for (CStaticText* heading : {&m_stcTcpipHeading, &m_stcDnsHeading, &m_stcAdvancedHeading, &m_stcMultiIpHeading}) {
        heading->SetTextColor(kHeadingColor);
        heading->SetBold(true);
    }
    return hbr;
}

BOOL CDlgTcpipConfig::DestroyWindow() {
    // Read before the base call, while the check box still exists. Any state other than unchecked
    // is stored as 1.
    int enableProxy = IsDlgButtonChecked(IDC_CHECK_PROXY_SETTING) ? 1 : 0;
    m_configFile.WriteInt("TCPIPCONFIG", "Enableproxy", enableProxy);
    // A name asked for this window has nowhere to go once it is gone.
    if (m_dlgName.m_hWnd) m_dlgName.ShowWindow(SW_HIDE);
    return CDlgSubPage::DestroyWindow();
}

// Sees input before it is dispatched to the control it is meant for. The configuration buttons
// have no entries in the message map, so their mouse and key releases are picked up here. The
// helpers only look at the message: it goes on to the base class in every case, so the control
// still receives it.
BOOL CDlgTcpipConfig::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_LBUTTONUP) HandleConfigButtonRelease(pMsg);
    if (pMsg->message == WM_KEYUP) HandleConfigButtonKey(pMsg);
    if (pMsg->message == WM_LBUTTONDOWN) HandleMaskFieldPress(pMsg);
    return CDlgSubPage::PreTranslateMessage(pMsg);
}

// The back link is a static control with SS_NOTIFY. Its STN_CLICKED has the same code as
// BN_CLICKED, namely 0, which is why a button entry in the message map serves it.
void CDlgTcpipConfig::OnBnClickedStaticBack() {
    CloseDialog(1);
}

void CDlgTcpipConfig::OnBnClickedLinkAutoIp() {
    // BM_CLICK makes the radio button behave as if the user had clicked it: it checks itself,
    // unchecks its partner and sends BN_CLICKED, so OnBnClickedRadioAutoIp() runs as usual.
    // Setting the check mark alone would not call the handler.
    SendDlgItemMessage(IDC_RADIO_AUTO_IP, BM_CLICK);
}

void CDlgTcpipConfig::OnBnClickedLinkAutoDns() {
    // Goes through the real button for the same reason as the link for the IP address.
    SendDlgItemMessage(IDC_RADIO_AUTO_DNS, BM_CLICK);
}

void CDlgTcpipConfig::OnBnClickedButtonClose() {
    CloseDialog(2);
}

// Answers the message with 0 and ignores both parameters.
LRESULT CDlgTcpipConfig::OnPagePrivateMessage(WPARAM, LPARAM) {
    return 0;
}
