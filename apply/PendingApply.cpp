// Placeholder definitions until the applying-settings code lands; the file
// is removed by that change.
#include "apply/AddressRules.h"
#include "apply/ConflictProbe.h"
#include "plugin/DlgTcpipConfig.h"

bool CDlgTcpipConfig::ValidateStaticAddresses() { return true; }
bool CDlgTcpipConfig::CheckGatewaySubnet(const _ADAPTER_INFO&) { return true; }
void CDlgTcpipConfig::LoadCurrentSettings() {
    if (m_comboAdapter.GetCount() > 0) {
        m_comboAdapter.SetCurSel(0);
        ShowSelectedAdapter();
    }
}
void CDlgTcpipConfig::HandleMaskFieldPress(const MSG*) {}
void CDlgTcpipConfig::OnBnClickedButtonApply() {}
void CDlgTcpipConfig::OnBnClickedCheckProxySetting() {}
void CDlgTcpipConfig::OnBnClickedCheckUseProxy() {}
void CDlgTcpipConfig::OnEnKillfocusEditProxyPort() {}
