// The checks of a fixed-address form: rules on the address controls' values
// before anything is written, and the gateway's subnet on the record after
// apply has written the form into it.
#include "apply/ApplyPipeline.h"
#include "apply/PageMessages.h"
#include "plugin/DlgTcpipConfig.h"

namespace {

// The control's value: first field in the top byte, blank fields as 0.
DWORD ValueOf(const CIPAddressCtrl& control) {
    DWORD value = 0;
    control.GetAddress(value);
    return value;
}

// Tells the user why, then puts the focus on the field to correct.
void Refuse(CWnd* page, const char* text, CWnd& field) {
    applytext::Show(page, text, applytext::kStyleError);
    field.SetFocus();
}

}  // namespace

bool CDlgTcpipConfig::ValidateStaticAddresses() {
    switch (CheckStaticAddresses(ValueOf(m_ipAddress), ValueOf(m_ipMask), ValueOf(m_ipAddress2), ValueOf(m_ipMask2))) {
    case ApplyOutcome::kSucceeded: return true;
    case ApplyOutcome::kInvalidAddress: Refuse(this, applytext::kInvalidAddress, m_ipAddress); return false;
    case ApplyOutcome::kInvalidMask2: Refuse(this, applytext::kInvalidMask, m_ipMask2); return false;
    default: Refuse(this, applytext::kInvalidMask, m_ipMask); return false;
    }
}
