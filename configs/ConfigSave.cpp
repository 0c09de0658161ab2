// Saving the form as a configuration: as a new one under a name asked for
// with the name dialog, or into the selected saved configuration. The name
// dialog and the page talk through two private messages sent (not posted)
// to the page window, so every step has finished when its sender goes on.
#include "configs/ConfigTexts.h"
#include "plugin/DlgTcpipConfig.h"
#include "plugin/Globals.h"
#include "suite/SuiteMessageBox.h"

namespace {

// Pixels for the page's font at 96 dots per inch; the page converts them
// through its dialog units, as the dialog's template controls grow with
// theirs.
const int kNameDialogLeft = 250;  // from the page window's left edge
const int kNameDialogTop = 150;  // from its top edge
const int kNameDialogWidth = 353;
const int kNameDialogHeight = 186;

using configtext::kNameTaken;
using configtext::kSavedInto;
using configtext::kSaveFailed;

}  // namespace

void CDlgTcpipConfig::OnBnClickedButtonSave() {
    // Only a fixed address is checked, and only with the address rules;
    // saving makes none of applying's other checks.
    if (IsDlgButtonChecked(IDC_RADIO_AUTO_IP) != BST_CHECKED && !ValidateStaticAddresses()) return;
    if (m_bNewConfig || m_bMyConfigSelected) {
        AskForConfigName();
        return;
    }
    SaveIntoSelectedConfig();
}

// Shows the name dialog and returns at once: the form is read only when a
// name is accepted, so changes made meanwhile are what gets stored.
void CDlgTcpipConfig::AskForConfigName() {
    if (!m_dlgName.m_hWnd || !::IsWindow(m_dlgName.m_hWnd)) {
        m_dlgName.Create(IDD_CONFIG_NAME, nullptr);
        CRect page;
        GetWindowRect(&page);
        m_dlgName.MoveWindow(page.left + PageX(kNameDialogLeft), page.top + PageY(kNameDialogTop),
                             PageX(kNameDialogWidth), PageY(kNameDialogHeight), TRUE);
    }
    m_dlgName.m_editName.SetWindowText("");
    m_dlgName.ShowWindow(SW_SHOW);
}

// wParam: the name's NUL-terminated text, valid only during the call.
LRESULT CDlgTcpipConfig::OnConfigNameEntered(WPARAM wParam, LPARAM) {
    const char* text = reinterpret_cast<const char*>(wParam);
    const std::string name = text ? text : "";
    if (FindSavedIpConfigEntry(m_vecSavedConfigs, name) >= 0) {
        VELKMessageBox(kNameTaken, 0x30, 0, this, "", "", "");
        return 0;
    }
    m_strNewConfigName = name;
    // The dialog has already told the user about an empty or too long name.
    if (!name.empty() && name.size() <= CDlgName::kMaxNameBytes) {
        // The dialog closes only once the configuration is really stored;
        // after a failure it stays shown with the name, for another try.
        if (::SendMessageA(g_hPageWnd, WM_CONFIG_NAME_ACCEPTED, 0, 0) == 0) m_dlgName.EndDialog(-1);
    }
    return 0;
}

// Stores the form under m_strNewConfigName and makes it the selection, as a
// saved configuration whatever its name. Returns 0 when it was stored,
// 1 when it was not (the user has been told).
LRESULT CDlgTcpipConfig::OnConfigNameAccepted(WPARAM, LPARAM) {
    // Only a name that OnConfigNameEntered let through is stored: the
    // message must not write over a saved configuration or store a name the
    // dialog would refuse.
    const std::string& name = m_strNewConfigName;
    if (name.empty() || name.size() > CDlgName::kMaxNameBytes || FindSavedIpConfigEntry(m_vecSavedConfigs, name) >= 0)
        return 1;
    SaveNewConfig();
    // The new key comes last in the file's order; looking it up by name also
    // holds when another program changed the section meanwhile.
    int record = FindSavedIpConfigEntry(m_vecSavedConfigs, m_strNewConfigName);
    if (record < 0) return 1;
    int button = record + 1;
    m_vecConfigButtons[button]->SetCheck(true);
    m_vecConfigButtons[0]->SetCheck(false);
    m_nSelectedConfig = button;
    m_bMyConfigSelected = 0;
    ShowSavedConfig(record);
    SetDeleteButtonEnabled(true);
    m_bNewConfig = 0;
    return 0;
}

void CDlgTcpipConfig::SaveNewConfig() {
    SavedIpConfig config;
    CollectFormConfig(config);
    config.strName = m_strNewConfigName;
    if (m_configFile.WriteString(kSavedIpConfigSection, config.strName, FormatSavedIpConfig(config)) != 0) {
        // Nothing was stored: the form stays as the user left it.
        VELKMessageBox(kSaveFailed, 0x30, 0, this, "", "", "");
        return;
    }
    // A new key comes last in the file: the list grows by one button. It is
    // read again whole when another program changed the file meanwhile, or
    // when the file put the key elsewhere (a name deleted just before
    // returns to its old place).
    if (ListFollowsOwnChange(config.strName) && NewKeyIsLast(config.strName)) AppendSavedConfig(config.strName);
    else ReloadSavedConfigs();
}

void CDlgTcpipConfig::SaveIntoSelectedConfig() {
    const int index = m_nSelectedConfig;
    if (index < 1 || static_cast<size_t>(index) >= m_vecConfigButtons.size()) return;
    const std::string name = m_vecConfigButtons[index]->GetWindowTextString();
    SavedIpConfig config;
    CollectFormConfig(config);

    // Writing over the existing key replaces its value in one step and keeps
    // its place among the keys; the old value stays whole if the write fails.
    if (m_configFile.WriteString(kSavedIpConfigSection, name, FormatSavedIpConfig(config)) != 0) {
        VELKMessageBox(kSaveFailed, 0x30, 0, this, "", "", "");
        return;
    }
    VELKMessageBox(kSavedInto, 0, 0, this, "", "", "");
    const size_t stored = static_cast<size_t>(index - 1);
    if (ListFollowsOwnChange(name) && stored < m_vecSavedConfigs.size() && m_vecSavedConfigs[stored].strName == name)
        ResetConfigList();  // the record's new value is read when it is shown
    else ReloadSavedConfigs();

    int record = FindSavedIpConfigEntry(m_vecSavedConfigs, name);
    if (record < 0) return;
    int button = record + 1;
    m_vecConfigButtons[button]->SetCheck(true);
    m_vecConfigButtons[0]->SetCheck(false);
    m_nSelectedConfig = button;
    ShowSavedConfig(record);
}
