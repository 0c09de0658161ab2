// Deleting the selected saved configuration: at once, without a question
// and without a message afterwards (a failure is reported).
#include "configs/ConfigTexts.h"
#include "plugin/DlgTcpipConfig.h"
#include "suite/SuiteMessageBox.h"

namespace {
using configtext::kDeleteFailed;
}  // namespace

void CDlgTcpipConfig::OnBnClickedButtonDelete() {
    const int index = m_nSelectedConfig;
    if (index < 1 || static_cast<size_t>(index) >= m_vecConfigButtons.size()) return;
    const std::string name = m_vecConfigButtons[index]->GetWindowTextString();
    if (m_configFile.DeleteKey(kSavedIpConfigSection, name) != 0) {
        // The configuration is still stored: the list and selection stay.
        VELKMessageBox(kDeleteFailed, 0x30, 0, this, "", "", "");
        return;
    }

    // The one button goes and the ones below move up, unless another
    // program changed the file meanwhile: then the list is read again whole.
    const size_t record = static_cast<size_t>(index - 1);
    if (ListFollowsOwnChange(name) && record < m_vecSavedConfigs.size() && m_vecSavedConfigs[record].strName == name)
        RemoveSavedConfig(record);
    else ReloadSavedConfigs();
    // The form shows the first remaining configuration's fields, while the
    // adapter combo box and the check mark stay on the live settings.
    if (!m_vecSavedConfigs.empty()) {
        const SavedIpConfig first = SavedRecord(0);
        FillFormFromConfig(first);
    }
    SetDeleteButtonEnabled(false);
    // The form now counts as new: the next save asks for a name.
    m_bNewConfig = 1;
}
