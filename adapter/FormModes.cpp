// The form's address and DNS modes, the blank new configuration, and the
// value ranges of the address controls.
#include "plugin/DlgTcpipConfig.h"
#include "plugin/Globals.h"

namespace {
const int kAddressFields[] = {IDC_IP_ADDRESS,  IDC_IP_MASK,  IDC_IP_GATEWAY,
                              IDC_IP_ADDRESS2, IDC_IP_MASK2, IDC_IP_GATEWAY2};
const int kDnsFields[] = {IDC_IP_DNS1, IDC_IP_DNS2};
}  // namespace

// The DNS fields keep their present state, because automatic addressing allows either DNS mode.
void CDlgTcpipConfig::OnBnClickedRadioAutoIp() {
    GetDlgItem(IDC_RADIO_AUTO_DNS)->EnableWindow(TRUE);
    for (int id : kAddressFields) GetDlgItem(id)->EnableWindow(FALSE);
}

void CDlgTcpipConfig::OnBnClickedRadioStaticIp() {
    GetDlgItem(IDC_RADIO_AUTO_DNS)->EnableWindow(FALSE);
    // CheckDlgButton neither clears the other radio button nor raises a click, so both are set by
    // hand and the DNS fields are enabled below without OnBnClickedRadioStaticDns.
    CheckDlgButton(IDC_RADIO_AUTO_DNS, 0);
    CheckDlgButton(IDC_RADIO_STATIC_DNS, 1);
    for (int id : kAddressFields) GetDlgItem(id)->EnableWindow(TRUE);
    for (int id : kDnsFields) GetDlgItem(id)->EnableWindow(TRUE);
}

void CDlgTcpipConfig::OnBnClickedRadioAutoDns() {
    for (int id : kDnsFields) GetDlgItem(id)->EnableWindow(FALSE);
}

void CDlgTcpipConfig::OnBnClickedRadioStaticDns() {
    for (int id : kDnsFields) GetDlgItem(id)->EnableWindow(TRUE);
}

// Sets enabled states only, never the radio checks. When isStatic is false the DNS fields are left
// alone, so the caller has to set them, as ShowSelectedAdapter does.
void CDlgTcpipConfig::EnableStaticIpFields(bool isStatic) {
    for (int id : kAddressFields) GetDlgItem(id)->EnableWindow(isStatic);
    GetDlgItem(IDC_RADIO_AUTO_DNS)->EnableWindow(!isStatic);
    if (isStatic)
        for (int id : kDnsFields) GetDlgItem(id)->EnableWindow(TRUE);
}

void CDlgTcpipConfig::SetDeleteButtonEnabled(bool enabled) {
    m_btnDelete.EnableWindow(enabled);
    // A disabled button uses one image for all three states, so hovering or pressing does not
    // change its look.
    UINT normal = enabled ? IDP_BUTTON_NORMAL : IDP_BUTTON_DISABLED;
    UINT over = enabled ? IDP_BUTTON_OVER : IDP_BUTTON_DISABLED;
    UINT select = enabled ? IDP_BUTTON_SELECT : IDP_BUTTON_DISABLED;
    m_btnDelete.SetNormalImage(normal, g_hInstance);
    m_btnDelete.SetOverImage(over, g_hInstance);
    m_btnDelete.SetSelectImage(select, g_hInstance);
}

// Runs on the button's click and also from ShowSelectedAdapter, which afterwards puts the stored
// proxy values back over the blanks written here.
void CDlgTcpipConfig::OnBnClickedButtonNewConfig() {
    SetDeleteButtonEnabled(false);
    CheckDlgButton(IDC_RADIO_AUTO_IP, 0);
    CheckDlgButton(IDC_RADIO_STATIC_IP, 1);
    CheckDlgButton(IDC_RADIO_AUTO_DNS, 0);
    CheckDlgButton(IDC_RADIO_STATIC_DNS, 1);
    CheckDlgButton(IDC_CHECK_PROXY_SETTING, 0);
    CheckDlgButton(IDC_CHECK_USE_PROXY, 0);
    GetDlgItem(IDC_EDIT_PROXY_PORT)->EnableWindow(TRUE);
    for (int id : {IDC_IP_ADDRESS, IDC_IP_MASK, IDC_IP_GATEWAY, IDC_IP_DNS1, IDC_IP_DNS2, IDC_IP_ADDRESS2, IDC_IP_MASK2,
                   IDC_IP_GATEWAY2, IDC_IP_PROXY_ADDRESS, IDC_EDIT_PROXY_PORT})
        SetDlgItemText(id, "");
    for (int id : kAddressFields) GetDlgItem(id)->EnableWindow(TRUE);
    for (int id : kDnsFields) GetDlgItem(id)->EnableWindow(TRUE);
    GetDlgItem(IDC_RADIO_AUTO_DNS)->EnableWindow(TRUE);
    // While this is set, ShowSelectedAdapter shows the blank form even for an adapter that has a
    // record.
    m_bNewConfig = 1;
}

void CDlgTcpipConfig::SetAddressRanges() {
    // The macro puts the upper limit in the high byte: 223 is 0xDF and 1 is 0x01. A first field of
    // 0 or of 224 and above is thus out of range.
    const LPARAM firstRange = MAKEIPRANGE(1, 223);  // 0xDF01
    const LPARAM lastRange = MAKEIPRANGE(1, 254);  // 0xFE01
    for (int id : {IDC_IP_ADDRESS, IDC_IP_ADDRESS2}) {
        SendDlgItemMessage(id, IPM_SETRANGE, 0, firstRange);
        SendDlgItemMessage(id, IPM_SETRANGE, 3, lastRange);
    }
    for (int id : {IDC_IP_GATEWAY, IDC_IP_GATEWAY2, IDC_IP_DNS1, IDC_IP_DNS2})
        SendDlgItemMessage(id, IPM_SETRANGE, 0, firstRange);
}
