// The proxy panel: its enabling rules, the port rule, and loading the live
// settings (the browser's proxy, then the first adapter) into the page.
#include "plugin/DlgTcpipConfig.h"
#include "suite/SuiteNetwork.h"

namespace {
const char* const kProxySection = "TCPIPCONFIG";
const char* const kProxyKey = "Enableproxy";
const char* const kDefaultPort = "80";
}  // namespace

void CDlgTcpipConfig::OnBnClickedCheckProxySetting() {
    bool setting = IsDlgButtonChecked(IDC_CHECK_PROXY_SETTING) != 0;
    GetDlgItem(IDC_CHECK_USE_PROXY)->EnableWindow(setting);
    bool fields = setting && IsDlgButtonChecked(IDC_CHECK_USE_PROXY) != 0;
    GetDlgItem(IDC_IP_PROXY_ADDRESS)->EnableWindow(fields);
    GetDlgItem(IDC_EDIT_PROXY_PORT)->EnableWindow(fields);
}

void CDlgTcpipConfig::OnBnClickedCheckUseProxy() {
    bool fields = IsDlgButtonChecked(IDC_CHECK_USE_PROXY) != 0 && IsDlgButtonChecked(IDC_CHECK_PROXY_SETTING) != 0;
    GetDlgItem(IDC_IP_PROXY_ADDRESS)->EnableWindow(fields);
    GetDlgItem(IDC_EDIT_PROXY_PORT)->EnableWindow(fields);
}

void CDlgTcpipConfig::OnEnKillfocusEditProxyPort() {
    if (!IsDlgButtonChecked(IDC_CHECK_USE_PROXY)) return;
    // Empty or unreadable text reads as 0.
    int port = static_cast<int>(GetDlgItemInt(IDC_EDIT_PROXY_PORT, nullptr, TRUE));
    if (port < 1 || port > 65535) SetDlgItemText(IDC_EDIT_PROXY_PORT, kDefaultPort);
}

void CDlgTcpipConfig::LoadCurrentSettings() {
    // The switch stored when the last page window closed.
    if (m_configFile.ReadInt(kProxySection, kProxyKey, 0) != 0) {
        CheckDlgButton(IDC_CHECK_PROXY_SETTING, BST_CHECKED);
        OnBnClickedCheckProxySetting();
    }

    // The browser's own proxy setting wins whenever it can be read.
    COMMON_ServerAddress server;
    bool enabled = false;
    std::string error;
    if (CIEMgr::GetIEProxy(server, enabled, error) == 0) {
        CheckDlgButton(IDC_CHECK_PROXY_SETTING, enabled ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_CHECK_USE_PROXY, enabled ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemText(IDC_IP_PROXY_ADDRESS, server.strHost.c_str());
        SetDlgItemInt(IDC_EDIT_PROXY_PORT, server.nPort, FALSE);
        m_proxyServer = server;
        m_bProxySetting = enabled;
        m_bUseProxy = enabled;
        OnBnClickedCheckUseProxy();
    }

    if (m_comboAdapter.GetCount() > 0) {
        m_comboAdapter.SetCurSel(0);
        ShowSelectedAdapter();
    }
}
