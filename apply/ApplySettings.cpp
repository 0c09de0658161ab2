// "启用配置": writes the form into the selected adapter's record, hands the
// proxy panel to the browser-proxy service and the record to the adapter
// service, probes the new address for a conflict and reports the outcome.
#include <string>

#include "apply/ConflictProbe.h"
#include "apply/PageMessages.h"
#include "plugin/DlgTcpipConfig.h"
#include "suite/SuiteEventLog.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteRadar.h"
#include "suite/SuiteSystem.h"

namespace {

// Each address text is read once into a buffer of this size; a dotted quad
// needs at most 16 bytes.
const int kTextBuffer = 20;

// Lines of the event-log records, one per failure.
const int kLineProxyFailedWithSetting = 698;
const int kLineProxyFailedWithoutSetting = 714;
const int kLineAdapterFailed = 750;

// The record's fields are fixed; the reason the service gave goes beside them.
void LogApplyFailure(int line, const char* message, const std::string& reason) {
    WriteSysEventLog("VELKClient.exe", "Wed Mar  1 21:59:35 2017", "DlgTcpipConfig",
                     "CDlgTcpipConfig::OnBnClickedButtonApply", line, message, "一般问题", reason);
}

_ADDRESS_ENTRY NewEntry(const char* address, const char* mask) {
    _ADDRESS_ENTRY entry;
    entry.strAddress = address;
    entry.strMask = mask;
    entry.dwOpaque = 0;
    return entry;
}

DWORD ValueOf(const CIPAddressCtrl& control) {
    DWORD value = 0;
    control.GetAddress(value);
    return value;
}

// Entry 2 of a list: written (address, and the mask when one is given) or
// added when the field holds an address, removed when the field is blank.
// The entries after it keep their order.
void SetSecondEntry(std::vector<_ADDRESS_ENTRY>& list, bool given, const char* address, const char* mask) {
    if (given) {
        if (list.size() > 1) {
            list[1].strAddress = address;
            if (mask) list[1].strMask = mask;
        } else {
            list.push_back(NewEntry(address, mask ? mask : ""));
        }
    } else if (list.size() > 1) {
        list.erase(list.begin() + 1);
    }
}

}  // namespace

void CDlgTcpipConfig::OnBnClickedButtonApply() {
    // 1. The record of the adapter chosen in the combo box.
    int sel = m_comboAdapter.GetCurSel();
    if (sel < 0) return;
    if (m_vecAdapterInfo.empty()) return;
    if (static_cast<size_t>(sel) >= m_vecAdapterIds.size()) return;
    _ADAPTER_INFO* found = FindAdapterInfo(m_vecAdapterIds[sel].strAdapterId);
    if (!found) return;

    // 2. The form's texts; a blank control reads "0.0.0.0".
    char address[kTextBuffer], mask[kTextBuffer], gateway[kTextBuffer], dns1[kTextBuffer], dns2[kTextBuffer],
        address2[kTextBuffer], mask2[kTextBuffer], gateway2[kTextBuffer];
    GetDlgItemText(IDC_IP_ADDRESS, address, kTextBuffer);
    GetDlgItemText(IDC_IP_MASK, mask, kTextBuffer);
    GetDlgItemText(IDC_IP_GATEWAY, gateway, kTextBuffer);
    GetDlgItemText(IDC_IP_DNS1, dns1, kTextBuffer);
    GetDlgItemText(IDC_IP_DNS2, dns2, kTextBuffer);
    GetDlgItemText(IDC_IP_ADDRESS2, address2, kTextBuffer);
    GetDlgItemText(IDC_IP_MASK2, mask2, kTextBuffer);
    GetDlgItemText(IDC_IP_GATEWAY2, gateway2, kTextBuffer);

    // 3. Fixed addresses must hold up before anything is written.
    if (!IsDlgButtonChecked(IDC_RADIO_AUTO_IP) && !ValidateStaticAddresses()) return;

    // 4.-5. From here on the record holds the form, whatever follows.
    _ADAPTER_INFO& record = *found;
    record.bAutoIp = IsDlgButtonChecked(IDC_RADIO_AUTO_IP) != 0;
    record.bAutoDns = IsDlgButtonChecked(IDC_RADIO_AUTO_DNS) != 0;
    if (!record.bAutoIp) {
        std::vector<_ADDRESS_ENTRY>& ips = record.vecIpAddress;
        if (!ips.empty()) {
            ips[0].strAddress = address;
            ips[0].strMask = mask;
        } else {
            ips.push_back(NewEntry(address, mask));
        }
        SetSecondEntry(ips, ValueOf(m_ipAddress2) != 0, address2, mask2);

        std::vector<_ADDRESS_ENTRY>& gateways = record.vecGateway;
        if (!gateways.empty()) gateways[0].strAddress = gateway;
        else gateways.push_back(NewEntry(gateway, ""));
        SetSecondEntry(gateways, ValueOf(m_ipGateway2) != 0, gateway2, nullptr);
    }

    // 6. The gateway's subnet, on what the record now holds.
    if (!CheckGatewaySubnet(record)) return;

    // 7. DNS servers, also when they are obtained automatically; a blank
    // alternate field goes in as "0.0.0.0", which the service reads as none.
    std::vector<_ADDRESS_ENTRY>& dns = record.vecDns;
    if (!dns.empty()) dns[0].strAddress = dns1;
    else dns.push_back(NewEntry(dns1, ""));
    if (dns.size() > 1) dns[1].strAddress = dns2;
    else dns.push_back(NewEntry(dns2, ""));

    // 8. The browser proxy, from the panel.
    bool proxySetting = IsDlgButtonChecked(IDC_CHECK_PROXY_SETTING) != 0;
    GetDlgItem(IDC_CHECK_USE_PROXY)->EnableWindow(proxySetting);
    COMMON_ServerAddress request;
    request.strHost = GetDlgItem(IDC_IP_PROXY_ADDRESS)->GetWindowTextString();
    request.nPort = static_cast<uint16_t>(GetDlgItemInt(IDC_EDIT_PROXY_PORT, nullptr, TRUE));
    bool enableProxy = proxySetting && IsDlgButtonChecked(IDC_CHECK_USE_PROXY) != 0;
    std::string proxyError;
    bool proxyFailed = CIEMgr::SetIEProxy(request, enableProxy, proxyError) != 0;
    if (proxyFailed)
        LogApplyFailure(proxySetting ? kLineProxyFailedWithSetting : kLineProxyFailedWithoutSetting,
                        applytext::kProxyFailed, proxyError);

    // 9.-13. The adapter, under the busy animation; it is closed exactly
    // once, before the one message of each way out.
    CRadar radar(m_hWnd);
    radar.Show();
    if (CAdapterInfo::SetAdapterIPInfo(record) != 0) {
        radar.Close();
        LogApplyFailure(kLineAdapterFailed, applytext::kAdapterFailed, CAdapterInfo::LastFailureReason());
        applytext::Show(this, applytext::kApplyFailed, applytext::kStyleError);
        return;
    }
    if (!record.bAutoIp && !record.strMacAddress.empty() && address[0] != '\0' &&
        IsAddressConflict(address, record.strMacAddress)) {
        radar.Close();
        applytext::Show(this, applytext::kAddressConflict, applytext::kStyleError);
        return;
    }
    radar.Close();
    // A proxy that could not be set is a failure the user hears of; the
    // adapter's settings are in force all the same.
    if (proxyFailed) applytext::Show(this, applytext::kProxyFailed, applytext::kStyleError);
    else applytext::Show(this, applytext::kApplySucceeded, applytext::kStylePlain);
}
