// The column of configuration buttons: "我的配置" (the live settings), one
// button per saved configuration in the file's key order, and the
// new-configuration button below them; the selection made by a left-button
// release; and the mapping between a record and the form.
#include <algorithm>
#include <cstring>

#include "plugin/DlgTcpipConfig.h"
#include "plugin/Globals.h"
#include "suite/SuiteNetwork.h"

namespace {

// Places in pixels for the page's font at 96 dots per inch (the page scales
// them with its dialog units); the sizes are those of the buttons' images,
// which are drawn as they are at any density.
const int kFirstButtonTop = 50;
const int kButtonGap = 5;
const int kNewConfigBelowTop = 50;
const int kButtonLeft = 10;
const int kNewConfigWidth = 200;
const int kNewConfigHeight = 38;
const int kConfigButtonHeight = 38;  // the configuration buttons' images
// The column window: from the page's left edge to just inside its left
// panel, from a gap above the first button to the page's bottom; its scroll
// bar at its right edge, beside the buttons.
const int kColumnWidth = 222;
const int kScrollBarWidth = 10;
const COLORREF kCaptionColor = 0x00747271;

// An address control's text as stored: a blank control reports "0.0.0.0".
std::string AddressText(const CWnd* page, int id) {
    CWnd* control = page->GetDlgItem(id);
    std::string text = control ? control->GetWindowTextString() : std::string();
    return text == "0.0.0.0" ? std::string() : text;
}

}  // namespace

void CDlgTcpipConfig::EnsureConfigColumn() {
    if (m_wndConfigColumn.m_hWnd && ::IsWindow(m_wndConfigColumn.m_hWnd)) return;
    CRect client;
    GetClientRect(&client);
    const int top = PageY(kFirstButtonTop - kButtonGap);
    m_wndConfigColumn.CreateColumn(this, CRect(0, top, PageX(kColumnWidth), std::max(top, client.bottom)),
                                   PageX(kScrollBarWidth), IDC_CONFIG_COLUMN, IDC_CONFIG_SHEET);
    m_wndConfigColumn.SetFollower(m_btnNewConfig.m_hWnd);
}

// Once the buttons are laid out: the column scrolls when they and the
// new-configuration button below them (with a gap under it) do not fit.
void CDlgTcpipConfig::UpdateConfigColumn() {
    if (!m_wndConfigColumn.m_hWnd) return;
    CRect column, newConfig;
    m_wndConfigColumn.GetWindowRect(&column);
    m_btnNewConfig.GetWindowRect(&newConfig);
    int content = newConfig.bottom + PageY(kButtonGap) - column.top + m_wndConfigColumn.Position();
    m_wndConfigColumn.SetContent(content, kConfigButtonHeight + PageY(kButtonGap));
}

LRESULT CDlgTcpipConfig::OnMouseWheel(WPARAM wParam, LPARAM lParam) {
    // The column lets the mouse through to the page where it has no button.
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    CRect column;
    if (m_wndConfigColumn.m_hWnd) {
        m_wndConfigColumn.GetWindowRect(&column);
        if (column.PtInRect(at)) return m_wndConfigColumn.SendMessage(WM_MOUSEWHEEL, wParam, lParam);
    }
    return Default();
}

void CDlgTcpipConfig::ReloadSavedConfigs() {
    m_vecSavedConfigs.clear();
    // Last first: the window layer marks every sibling after a destroyed
    // window as moved, so going from the front would touch the whole rest of
    // the column for each button.
    for (auto it = m_vecConfigButtons.rbegin(); it != m_vecConfigButtons.rend(); ++it) {
        (*it)->DestroyWindow();
        delete *it;
    }
    m_vecConfigButtons.clear();
    // The buttons are laid out from the column's top; the place the user
    // had scrolled to is taken up again afterwards, as far as it goes.
    EnsureConfigColumn();
    const int scrolled = m_wndConfigColumn.Position();
    m_wndConfigColumn.ScrollTo(0);

    // The new-configuration button is placed once, below the last one.
    AddConfigButton(kMyConfigCaption, false);
    m_vecConfigButtons[0]->SetCheck(true);
    LoadCurrentSettings();

    // The keys in the file's order; their values are read when used.
    std::vector<std::string> keys;
    m_configFile.GetKeyNames(kSavedIpConfigSection, keys);
    m_vecSavedConfigs.reserve(keys.size());
    m_vecConfigButtons.reserve(keys.size() + 1);
    for (std::string& key : keys) {
        AddConfigButton(key, false);
        m_vecSavedConfigs.push_back(SavedIpConfigEntry{std::move(key)});
    }
    PlaceNewConfigButton();
    UpdateConfigColumn();
    m_wndConfigColumn.ScrollTo(scrolled);
    m_nListChangeCount = m_configFile.ChangeCount();
}

// A save or delete changes one entry of a long list: the list follows that
// one change, and ends as a rebuild from the file would leave it (the same
// records and buttons in the file's order, the same places, the scrolled
// place kept as far as it goes, only "我的配置" checked, the live settings
// loaded). When anything else changed the file meanwhile, the caller
// rebuilds instead.
bool CDlgTcpipConfig::ListFollowsOwnChange(const std::string& key) {
    // A read looks at the file again: a change by another program since the
    // last look counts now.
    std::string value;
    m_configFile.ReadString(kSavedIpConfigSection, key, "", value);
    const uint64_t now = m_configFile.ChangeCount();
    const bool follows = now == m_nListChangeCount + 1;
    m_nListChangeCount = now;
    return follows && !m_vecConfigButtons.empty() && m_vecConfigButtons.size() == m_vecSavedConfigs.size() + 1;
}

bool CDlgTcpipConfig::NewKeyIsLast(const std::string& name) {
    std::vector<std::string> keys;
    if (m_configFile.GetKeyNames(kSavedIpConfigSection, keys) != 0) return false;
    return keys.size() == m_vecSavedConfigs.size() + 1 && keys.back() == name &&
           FindSavedIpConfigEntry(m_vecSavedConfigs, name) < 0;
}

void CDlgTcpipConfig::ResetConfigList() {
    // New buttons would not have the focus: a button that has it loses it.
    HWND focus = ::GetFocus();
    if (focus && ::GetParent(focus) == m_wndConfigColumn.Sheet()->m_hWnd && ::GetDlgCtrlID(focus) == ID_CONFIG_BUTTON)
        ::SetFocus(nullptr);
    for (size_t i = 1; i < m_vecConfigButtons.size(); ++i) m_vecConfigButtons[i]->SetCheck(false);
    m_vecConfigButtons[0]->SetCheck(true);
    LoadCurrentSettings();
}

void CDlgTcpipConfig::AppendSavedConfig(const std::string& name) {
    m_vecSavedConfigs.push_back(SavedIpConfigEntry{name});
    ResetConfigList();
    AddConfigButton(name);
    UpdateConfigColumn();
}

// Record `index` of the list as the file has it now. A value that cannot be
// read gives "" and so a fresh record, with the name.
SavedIpConfig CDlgTcpipConfig::SavedRecord(size_t index) {
    SavedIpConfig config;
    if (index >= m_vecSavedConfigs.size()) return config;
    std::string value;
    m_configFile.ReadString(kSavedIpConfigSection, m_vecSavedConfigs[index].strName, "", value);
    ParseSavedIpConfig(value, config);
    config.strName = m_vecSavedConfigs[index].strName;
    return config;
}

void CDlgTcpipConfig::RemoveSavedConfig(size_t record) {
    // From the removed one on, each button takes the caption of the one
    // below it and the last button goes: every other button keeps its place,
    // so nothing moves, and button i + 1 still shows record i.
    // (A record's name is its button's caption.)
    m_vecSavedConfigs.erase(m_vecSavedConfigs.begin() + static_cast<std::ptrdiff_t>(record));
    for (size_t i = record; i < m_vecSavedConfigs.size(); ++i)
        m_vecConfigButtons[i + 1]->SetWindowText(m_vecSavedConfigs[i].strName.c_str());
    CImageButtonX* last = m_vecConfigButtons.back();
    last->DestroyWindow();
    delete last;
    m_vecConfigButtons.pop_back();
    PlaceNewConfigButton();
    ResetConfigList();
    UpdateConfigColumn();
}

// The new-configuration button below the last configuration button.
void CDlgTcpipConfig::PlaceNewConfigButton() {
    CRect last;
    m_vecConfigButtons.back()->GetWindowRect(&last);
    ScreenToClient(&last);
    m_btnNewConfig.MoveWindow(PageX(kButtonLeft), last.top + PageY(kNewConfigBelowTop), kNewConfigWidth,
                              kNewConfigHeight, TRUE);
}

void CDlgTcpipConfig::AddConfigButton(std::string caption, bool placeNewConfig) {
    const int left = PageX(kButtonLeft);
    int top = PageY(kFirstButtonTop);
    if (!m_vecConfigButtons.empty()) {
        CRect last;
        m_vecConfigButtons.back()->GetWindowRect(&last);
        ScreenToClient(&last);
        top = last.bottom + PageY(kButtonGap);
    }
    if (placeNewConfig)
        m_btnNewConfig.MoveWindow(left, top + PageY(kNewConfigBelowTop), kNewConfigWidth, kNewConfigHeight, TRUE);

    // The button is styled before its window exists: once the window is
    // there, the kit republishes every property of the button on each
    // setter, which made the styling most of the cost of a long list. The
    // looks come out the same; only auto-size needs the window.
    auto* button = new CImageButtonX;
    button->SetNormalImage(IDP_CONFIG_NORMAL, g_hInstance);
    button->SetOverImage(IDP_CONFIG_OVER, g_hInstance);
    button->SetSelectImage(IDP_CONFIG_SELECT, g_hInstance);
    button->SetShowText(true);

    LOGFONT font;  // every member not set here is 0
    font.lfHeight = 20;
    font.lfWeight = 700;
    font.lfPitchAndFamily = FF_SWISS;
    std::strncpy(font.lfFaceName, "微软雅黑", LF_FACESIZE - 1);
    button->SetTextFont(ImageButtonX_Normal, &font);
    button->SetTextFont(ImageButtonX_Active, &font);
    button->SetTextColor(ImageButtonX_Normal, kCaptionColor);
    button->SetTextColor(ImageButtonX_Active, kCaptionColor);
    button->SetTextAligns(5);
    button->SetTextDeflateRect(CRect(20, 0, 0, 0));
    button->SetShowText(true);

    // The button keeps the records' indexes even if its window could not be
    // made: button i + 1 always shows record i. It lives in the column's
    // sheet, in the sheet's coordinates.
    EnsureConfigColumn();
    CWnd* sheet = m_wndConfigColumn.Sheet();
    CRect origin;
    sheet->GetWindowRect(&origin);
    ScreenToClient(&origin);
    // Each button is a group and a tab stop of its own, so the keyboard
    // reaches every one; it tells the column when it gets the focus.
    button->Create(caption.c_str(), WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_NOTIFY,
                   CRect(left - origin.left, top - origin.top, 48 - origin.left, 250 - origin.top), sheet,
                   ID_CONFIG_BUTTON);
    button->SetAuotSize(true);  // the size of its images, 200 x 38
    m_vecConfigButtons.push_back(button);
}

// A configuration button is recognised by the window the release is
// addressed to, not by its click notification. A release on any other window
// of the page clears every check mark and keeps the selection.
void CDlgTcpipConfig::HandleConfigButtonRelease(const MSG* pMsg) {
    if (pMsg->hwnd == m_hWnd) return;
    for (size_t i = 0; i < m_vecConfigButtons.size(); ++i) {
        if (pMsg->hwnd == m_vecConfigButtons[i]->m_hWnd) SelectConfigButton(static_cast<int>(i));
        else m_vecConfigButtons[i]->SetCheck(false);
    }
}

// Space on a configuration button with the focus presses it; its release
// selects the button as the release of the mouse button does.
void CDlgTcpipConfig::HandleConfigButtonKey(const MSG* pMsg) {
    if (pMsg->wParam != VK_SPACE) return;
    for (CImageButtonX* button : m_vecConfigButtons) {
        if (pMsg->hwnd != button->m_hWnd) continue;
        if (button->GetState() & BST_PUSHED) HandleConfigButtonRelease(pMsg);
        return;
    }
}

void CDlgTcpipConfig::SelectConfigButton(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_vecConfigButtons.size()) return;
    CImageButtonX* button = m_vecConfigButtons[index];
    m_nSelectedConfig = index;
    button->SetCheck(true);
    m_bNewConfig = 0;
    if (button->GetWindowTextString() == kMyConfigCaption) {
        m_bMyConfigSelected = 1;
        SetDeleteButtonEnabled(false);
        LoadCurrentSettings();
    } else {
        m_bMyConfigSelected = 0;
        ShowSavedConfig(index - 1);
        SetDeleteButtonEnabled(true);
    }
}

void CDlgTcpipConfig::ShowSavedConfig(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_vecSavedConfigs.size()) return;
    // A copy: the proxy handlers run while the form is filled.
    const SavedIpConfig config = SavedRecord(static_cast<size_t>(index));
    FillFormFromConfig(config);
    // The configuration's button comes into view (after a save it may be
    // below the column's end).
    if (static_cast<size_t>(index) + 1 < m_vecConfigButtons.size())
        m_wndConfigColumn.EnsureVisible(m_vecConfigButtons[index + 1]->m_hWnd);

    // The adapter the configuration names: its switch-on button and its line
    // in the combo box. Selecting the line from here raises no notification,
    // so the adapter's live settings are not loaded over the form.
    for (const tag_ADAPTER& adapter : m_vecAdapterIds) {
        if (adapter.strDisplayName != config.strAdapterName) continue;
        CNetworkAdapter control(adapter.strAdapterId);
        COMMON_eNicState state = COMMON_NIC_UNKNOWN;
        control.IsEnabled(state);
        m_btnEnableNic.ShowWindow(state == COMMON_NIC_DISABLED ? SW_SHOW : SW_HIDE);
    }
    const int lines = m_comboAdapter.GetCount();
    for (int line = 0; line < lines; ++line) {
        CString text;
        m_comboAdapter.GetLBText(line, text);
        if (text.str() == config.strAdapterName) m_comboAdapter.SetCurSel(line);
    }
    Invalidate(TRUE);
}

void CDlgTcpipConfig::FillFormFromConfig(const SavedIpConfig& config) {
    CheckDlgButton(IDC_RADIO_AUTO_IP, config.bAutoIp ? 1 : 0);
    CheckDlgButton(IDC_RADIO_STATIC_IP, config.bAutoIp ? 0 : 1);
    CheckDlgButton(IDC_RADIO_AUTO_DNS, config.bAutoDns ? 1 : 0);
    CheckDlgButton(IDC_RADIO_STATIC_DNS, config.bAutoDns ? 0 : 1);

    SetDlgItemText(IDC_IP_ADDRESS, config.strIp.c_str());
    SetDlgItemText(IDC_IP_MASK, config.strMask.c_str());
    SetDlgItemText(IDC_IP_GATEWAY, config.strGateway.c_str());
    SetDlgItemText(IDC_IP_DNS1, config.strDns1.c_str());
    SetDlgItemText(IDC_IP_DNS2, config.strDns2.c_str());

    EnableStaticIpFields(!config.bAutoIp);
    GetDlgItem(IDC_IP_DNS1)->EnableWindow(!config.bAutoDns);
    GetDlgItem(IDC_IP_DNS2)->EnableWindow(!config.bAutoDns);

    SetDlgItemText(IDC_IP_ADDRESS2, config.strIp2.c_str());
    SetDlgItemText(IDC_IP_MASK2, config.strMask2.c_str());
    SetDlgItemText(IDC_IP_GATEWAY2, config.strGateway2.c_str());

    CheckDlgButton(IDC_CHECK_PROXY_SETTING, config.bProxySetting ? 1 : 0);
    OnBnClickedCheckProxySetting();
    CheckDlgButton(IDC_CHECK_USE_PROXY, config.bUseProxy ? 1 : 0);
    OnBnClickedCheckUseProxy();

    SetDlgItemText(IDC_IP_PROXY_ADDRESS, config.strProxyAddress.c_str());
    SetDlgItemText(IDC_EDIT_PROXY_PORT, config.strProxyPort.c_str());
}

void CDlgTcpipConfig::CollectFormConfig(SavedIpConfig& config) {
    config.strAdapterName.clear();
    int sel = m_comboAdapter.GetCurSel();
    if (sel >= 0) {
        CString text;
        m_comboAdapter.GetLBText(sel, text);
        config.strAdapterName = text.str();
    }
    config.strIp = AddressText(this, IDC_IP_ADDRESS);
    config.strMask = AddressText(this, IDC_IP_MASK);
    config.strGateway = AddressText(this, IDC_IP_GATEWAY);
    config.strDns1 = AddressText(this, IDC_IP_DNS1);
    config.strDns2 = AddressText(this, IDC_IP_DNS2);
    config.strIp2 = AddressText(this, IDC_IP_ADDRESS2);
    config.strMask2 = AddressText(this, IDC_IP_MASK2);
    config.strGateway2 = AddressText(this, IDC_IP_GATEWAY2);
    config.strProxyAddress = AddressText(this, IDC_IP_PROXY_ADDRESS);
    config.bAutoIp = IsDlgButtonChecked(IDC_RADIO_AUTO_IP) == BST_CHECKED;
    config.bAutoDns = IsDlgButtonChecked(IDC_RADIO_AUTO_DNS) == BST_CHECKED;
    config.bProxySetting = IsDlgButtonChecked(IDC_CHECK_PROXY_SETTING) == BST_CHECKED;
    config.bUseProxy = IsDlgButtonChecked(IDC_CHECK_USE_PROXY) == BST_CHECKED;
    CWnd* port = GetDlgItem(IDC_EDIT_PROXY_PORT);
    config.strProxyPort = port ? port->GetWindowTextString() : std::string();
}
