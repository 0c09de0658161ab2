// The checks of a fixed-address form: rules on the address controls' values
// before anything is written, and the gateway's subnet on the record after
// apply has written the form into it.
#include "apply/AddressRules.h"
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
    DWORD address = ValueOf(m_ipAddress);
    DWORD mask = ValueOf(m_ipMask);
    if (!IsValidIpAddress(address)) {
        Refuse(this, applytext::kInvalidAddress, m_ipAddress);
        return false;
    }
    if (!IsValidSubnetMask(mask)) {
        Refuse(this, applytext::kInvalidMask, m_ipMask);
        return false;
    }
    // The second pair is optional: without a second address its mask is
    // not looked at.
    DWORD address2 = ValueOf(m_ipAddress2);
    DWORD mask2 = ValueOf(m_ipMask2);
    if (address2 == 0) return true;
    if (!IsValidSubnetMask(mask2)) {
        Refuse(this, applytext::kInvalidMask, m_ipMask2);
        return false;
    }
    return true;
}

bool CDlgTcpipConfig::CheckGatewaySubnet(const _ADAPTER_INFO& info) {
    // Only the first address and the first gateway are compared.
    if (info.vecIpAddress.empty() || info.vecGateway.empty()) return true;
    const _ADDRESS_ENTRY& first = info.vecIpAddress[0];
    if (IsSameSubnet(first.strAddress, first.strMask, info.vecGateway[0].strAddress)) return true;
    Refuse(this, applytext::kGatewayOutsideSubnet, m_ipAddress);
    return false;
}
