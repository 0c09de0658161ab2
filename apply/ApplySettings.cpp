// "启用配置": reads the form, runs the apply pipeline (ApplyPipeline.h: the
// rules, the record written, the browser proxy, the adapter service, the
// conflict probe) on the selected adapter's record and reports its outcome.
#include <string>

#include "apply/ApplyPipeline.h"
#include "apply/PageMessages.h"
#include "plugin/DlgTcpipConfig.h"
#include "suite/SuiteRadar.h"

namespace {

// Each address text is read once into a buffer of this size; a dotted quad
// needs at most 16 bytes.
const int kTextBuffer = 20;

// The control's text (blank: "0.0.0.0") and its value (blank fields as 0).
ApplyAddress ReadAddress(CWnd* page, int id, const CIPAddressCtrl& control) {
    char text[kTextBuffer];
    page->GetDlgItemText(id, text, kTextBuffer);
    ApplyAddress a;
    a.text = text;
    DWORD value = 0;
    control.GetAddress(value);
    a.value = value;
    return a;
}

}  // namespace

void CDlgTcpipConfig::OnBnClickedButtonApply() {
    // The record of the adapter chosen in the combo box.
    int sel = m_comboAdapter.GetCurSel();
    if (sel < 0) return;
    if (m_vecAdapterInfo.empty()) return;
    if (static_cast<size_t>(sel) >= m_vecAdapterIds.size()) return;
    _ADAPTER_INFO* found = FindAdapterInfo(m_vecAdapterIds[sel].strAdapterId);
    if (!found) return;

    // The form as it stands at the click.
    ApplyForm form;
    form.autoIp = IsDlgButtonChecked(IDC_RADIO_AUTO_IP) != 0;
    form.autoDns = IsDlgButtonChecked(IDC_RADIO_AUTO_DNS) != 0;
    form.address = ReadAddress(this, IDC_IP_ADDRESS, m_ipAddress);
    form.mask = ReadAddress(this, IDC_IP_MASK, m_ipMask);
    form.gateway = ReadAddress(this, IDC_IP_GATEWAY, m_ipGateway);
    form.dns1 = ReadAddress(this, IDC_IP_DNS1, m_ipDns1);
    form.dns2 = ReadAddress(this, IDC_IP_DNS2, m_ipDns2);
    form.address2 = ReadAddress(this, IDC_IP_ADDRESS2, m_ipAddress2);
    form.mask2 = ReadAddress(this, IDC_IP_MASK2, m_ipMask2);
    form.gateway2 = ReadAddress(this, IDC_IP_GATEWAY2, m_ipGateway2);
    form.proxySetting = IsDlgButtonChecked(IDC_CHECK_PROXY_SETTING) != 0;
    form.useProxy = IsDlgButtonChecked(IDC_CHECK_USE_PROXY) != 0;
    form.proxyAddress = GetDlgItem(IDC_IP_PROXY_ADDRESS)->GetWindowTextString();
    form.proxyPort = static_cast<int>(GetDlgItemInt(IDC_EDIT_PROXY_PORT, nullptr, TRUE));

    // The adapter step and the probe run under the busy animation, closed
    // exactly once before the one message of each way out.
    CRadar radar(m_hWnd);
    ApplyHooks hooks;
    hooks.beforeProxy = [this](bool proxySetting) { GetDlgItem(IDC_CHECK_USE_PROXY)->EnableWindow(proxySetting); };
    hooks.busyStart = [&radar] { radar.Show(); };
    hooks.busyEnd = [&radar] { radar.Close(); };
    ApplyOutcome outcome = RunApply(form, *found, hooks);

    // A refused field gets the focus after its message.
    CWnd* focus = nullptr;
    switch (outcome) {
    case ApplyOutcome::kInvalidAddress:
    case ApplyOutcome::kGatewayOutsideSubnet: focus = &m_ipAddress; break;
    case ApplyOutcome::kInvalidMask: focus = &m_ipMask; break;
    case ApplyOutcome::kInvalidMask2: focus = &m_ipMask2; break;
    default: break;
    }
    applytext::Show(this, ApplyOutcomeText(outcome),
                    ApplyOutcomeIsError(outcome) ? applytext::kStyleError : applytext::kStylePlain);
    if (focus) focus->SetFocus();
}
