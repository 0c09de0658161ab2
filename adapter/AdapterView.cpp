// The adapter list and showing the selected adapter's settings in the form.
#include "plugin/DlgTcpipConfig.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteRadar.h"
#include "suite/SuiteSystem.h"

namespace {

// Text of entry i of a list, or "" when the list is shorter.
const std::string& AddressAt(const std::vector<_ADDRESS_ENTRY>& list, size_t i) {
    // The result is a reference, so the empty string must be static; a reference to a local would
    // dangle once the function returns.
    static const std::string empty;
    return i < list.size() ? list[i].strAddress : empty;
}

const std::string& MaskAt(const std::vector<_ADDRESS_ENTRY>& list, size_t i) {
    static const std::string empty;
    return i < list.size() ? list[i].strMask : empty;
}

}  // namespace

// The other methods use the combo's selection as an index into m_vecAdapterIds, so the entries
// must keep that list's order. Nothing is cleared first: a second call would append the names
// again.
void CDlgTcpipConfig::FillAdapterCombo() {
    for (const tag_ADAPTER& adapter : m_vecAdapterIds) m_comboAdapter.AddString(adapter.strDisplayName.c_str());
}

// The pointer leads into m_vecAdapterInfo itself, so clearing or refilling that list invalidates
// it. The first match wins.
_ADAPTER_INFO* CDlgTcpipConfig::FindAdapterInfo(const std::string& adapterId) {
    for (_ADAPTER_INFO& info : m_vecAdapterInfo)
        if (info.strAdapterId == adapterId) return &info;
    return nullptr;
}

void CDlgTcpipConfig::OnCbnSelchangeComboAdapter() {
    ShowSelectedAdapter();
}

void CDlgTcpipConfig::ShowSelectedAdapter() {
    int sel = m_comboAdapter.GetCurSel();
    // GetCurSel gives -1 when nothing is selected, so the sign is tested before the cast turns the
    // value into a huge index.
    if (sel < 0 || static_cast<size_t>(sel) >= m_vecAdapterIds.size()) return;

    const std::string& id = m_vecAdapterIds[sel].strAdapterId;
    const _ADAPTER_INFO* record = FindAdapterInfo(id);

    CNetworkAdapter adapter(id);
    // Starting from unknown keeps the enable button hidden if the query leaves the state
    // unwritten.
    COMMON_eNicState state = COMMON_NIC_UNKNOWN;
    adapter.IsEnabled(state);
    m_btnEnableNic.ShowWindow(state == COMMON_NIC_DISABLED ? SW_SHOW : SW_HIDE);

    const int radios[] = {IDC_RADIO_AUTO_IP, IDC_RADIO_STATIC_IP, IDC_RADIO_AUTO_DNS, IDC_RADIO_STATIC_DNS};
    // An adapter without a record gets the blank form. That handler also sets m_bNewConfig, so
    // later selections come here too while the flag stays set.
    if (m_bNewConfig || !record) {
        m_btnApply.ShowWindow(SW_SHOW);
        for (int r : radios) GetDlgItem(r)->EnableWindow(TRUE);
        OnBnClickedButtonNewConfig();
    } else {
        // The record is copied: the handlers below may refill the list.
        const _ADAPTER_INFO info = *record;
        m_btnApply.ShowWindow(SW_SHOW);
        // This overrides the state test above: the enable button can stay visible only in the
        // branch for a blank form.
        m_btnEnableNic.ShowWindow(SW_HIDE);
        for (int r : radios) GetDlgItem(r)->EnableWindow(TRUE);
        CheckDlgButton(IDC_RADIO_AUTO_IP, info.bAutoIp ? 1 : 0);
        CheckDlgButton(IDC_RADIO_STATIC_IP, info.bAutoIp ? 0 : 1);
        CheckDlgButton(IDC_RADIO_AUTO_DNS, info.bAutoDns ? 1 : 0);
        CheckDlgButton(IDC_RADIO_STATIC_DNS, info.bAutoDns ? 0 : 1);
        if (info.bAutoIp) {
            for (int f : {IDC_IP_ADDRESS, IDC_IP_MASK, IDC_IP_GATEWAY, IDC_IP_ADDRESS2, IDC_IP_MASK2, IDC_IP_GATEWAY2})
                SetDlgItemText(f, "");
        } else {
            // Entries 0 and 1 fill the two rows. With one stored address, index 1 is not below
            // size 1, so the second row is blanked.
            SetDlgItemText(IDC_IP_ADDRESS, AddressAt(info.vecIpAddress, 0).c_str());
            SetDlgItemText(IDC_IP_MASK, MaskAt(info.vecIpAddress, 0).c_str());
            SetDlgItemText(IDC_IP_ADDRESS2, AddressAt(info.vecIpAddress, 1).c_str());
            SetDlgItemText(IDC_IP_MASK2, MaskAt(info.vecIpAddress, 1).c_str());
            SetDlgItemText(IDC_IP_GATEWAY, AddressAt(info.vecGateway, 0).c_str());
            SetDlgItemText(IDC_IP_GATEWAY2, AddressAt(info.vecGateway, 1).c_str());
        }
        SetDlgItemText(IDC_IP_DNS1, AddressAt(info.vecDns, 0).c_str());
        SetDlgItemText(IDC_IP_DNS2, AddressAt(info.vecDns, 1).c_str());
        // This must precede the two DNS lines: for a fixed address it enables both DNS fields,
        // which bAutoDns may then disable again.
        EnableStaticIpFields(!info.bAutoIp);
        GetDlgItem(IDC_IP_DNS1)->EnableWindow(!info.bAutoDns);
        GetDlgItem(IDC_IP_DNS2)->EnableWindow(!info.bAutoDns);
    }

    // Both branches reach this point. The blank form has just cleared the proxy boxes and texts,
    // and they are filled again from the members here.
    CheckDlgButton(IDC_CHECK_PROXY_SETTING, m_bProxySetting ? 1 : 0);
    CheckDlgButton(IDC_CHECK_USE_PROXY, m_bUseProxy ? 1 : 0);
    GetDlgItem(IDC_IP_PROXY_ADDRESS)->EnableWindow(m_bUseProxy);
    GetDlgItem(IDC_EDIT_PROXY_PORT)->EnableWindow(m_bUseProxy);
    SetDlgItemText(IDC_IP_PROXY_ADDRESS, m_proxyServer.strHost.c_str());
    SetDlgItemInt(IDC_EDIT_PROXY_PORT, m_proxyServer.nPort, FALSE);
    if (!m_vecConfigButtons.empty()) m_vecConfigButtons[0]->SetCheck(true);
    Invalidate(TRUE);
}

void CDlgTcpipConfig::OnBnClickedButtonEnableNic() {
    int sel = m_comboAdapter.GetCurSel();
    if (sel < 0 || static_cast<size_t>(sel) >= m_vecAdapterIds.size()) return;
    CNetworkAdapter adapter(m_vecAdapterIds[sel].strAdapterId);
    CRadar radar(m_hWnd);
    radar.Show();
    adapter.EnableAdapter(COMMON_NIC_ENABLED, 10000);
    radar.Close();
    // Pointers from FindAdapterInfo die here. The list is reread and the form redrawn whether or
    // not enabling worked; m_vecAdapterIds is untouched, so the selection still fits it.
    m_vecAdapterInfo.clear();
    CAdapterInfo::GetAdapterInfoEx(m_vecAdapterInfo);
    ShowSelectedAdapter();
}
