// Placeholder definitions until the saved-configurations code lands; the
// file is removed by that change.
#include "plugin/DlgTcpipConfig.h"
#include "plugin/Globals.h"

// Gives the name dialog and the page's configuration methods bodies, most of them empty, so
// nothing here stores a configuration or asks for a name. Only the button column does real work:
// ReloadSavedConfigs rebuilds it through AddConfigButton, then loads the live settings.
IMPLEMENT_DYNAMIC(CDlgName, CTitleDialog)
BEGIN_MESSAGE_MAP(CDlgName, CTitleDialog)
END_MESSAGE_MAP()
CDlgName::CDlgName() : CTitleDialog(IDD, nullptr) {}
CDlgName::~CDlgName() = default;
void CDlgName::DoDataExchange(CDataExchange* pDX) { CTitleDialog::DoDataExchange(pDX); }
BOOL CDlgName::OnInitDialog() { return CTitleDialog::OnInitDialog(); }
void CDlgName::OnBnClickedButtonCancel() {}
void CDlgName::OnLButtonDown(UINT, CPoint) {}
void CDlgName::OnBnClickedButtonOk() {}

std::string FormatSavedIpConfig(const SavedIpConfig&) { return ""; }
// The record is left untouched, so it keeps whatever the caller put in it.
void ParseSavedIpConfig(const std::string&, SavedIpConfig&) {}

void CDlgTcpipConfig::ReloadSavedConfigs() {
    // The vector owns its buttons: each window is destroyed while its object still exists, and
    // clearing afterwards drops the dangling pointers.
    for (CImageButtonX* b : m_vecConfigButtons) {
        b->DestroyWindow();
        delete b;
    }
    m_vecConfigButtons.clear();
    AddConfigButton("我的配置");
    m_vecConfigButtons[0]->SetCheck(true);
    LoadCurrentSettings();
}
void CDlgTcpipConfig::AddConfigButton(std::string caption) {
    auto* b = new CImageButtonX;
    // The rectangle is fixed (38 wide, 200 high), so a second button would cover the first.
    b->Create(caption.c_str(), WS_CHILD | WS_VISIBLE | WS_GROUP, CRect(10, 50, 48, 250), this, ID_CONFIG_BUTTON);
    // Stored even if Create fails, so index 0 exists for the caller.
    m_vecConfigButtons.push_back(b);
}
void CDlgTcpipConfig::SelectConfigButton(int) {}
void CDlgTcpipConfig::ShowSavedConfig(int) {}
void CDlgTcpipConfig::FillFormFromConfig(const SavedIpConfig&) {}
void CDlgTcpipConfig::CollectFormConfig(SavedIpConfig&) {}
void CDlgTcpipConfig::SaveNewConfig() {}
void CDlgTcpipConfig::SaveIntoSelectedConfig() {}
void CDlgTcpipConfig::AskForConfigName() {}
void CDlgTcpipConfig::HandleConfigButtonRelease(const MSG*) {}
LRESULT CDlgTcpipConfig::OnConfigNameEntered(WPARAM, LPARAM) { return 0; }
LRESULT CDlgTcpipConfig::OnConfigNameAccepted(WPARAM, LPARAM) { return 0; }
void CDlgTcpipConfig::OnBnClickedButtonSave() {}
void CDlgTcpipConfig::OnBnClickedButtonDelete() {}
