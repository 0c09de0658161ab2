// Address rules (see AddressRules.h).
#include "apply/AddressRules.h"

#include <arpa/inet.h>

namespace {

// The network-order value of a dotted quad; false for any other text.
bool DottedQuadValue(const std::string& text, uint32_t& value) {
    if (text.find('\0') != std::string::npos) return false;
    in_addr parsed;
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
    value = inet_addr(text.c_str());
    return true;
}

}  // namespace

bool IsValidIpAddress(uint32_t address) {
    return address != 0;
}

bool IsValidSubnetMask(uint32_t mask) {
    if (mask == 0) return false;
    for (int i = 0; i < 32; ++i) {
        if ((mask & 0x80000000u) == 0 && mask != 0) return false;  // a one-bit after a zero-bit
        mask <<= 1;
    }
    return true;
}

bool IsSameSubnet(const std::string& address, const std::string& mask, const std::string& gateway) {
    uint32_t a = 0, m = 0, g = 0;
    if (!DottedQuadValue(address, a) || !DottedQuadValue(mask, m) || !DottedQuadValue(gateway, g)) return false;
    return (a & m) == (g & m);
}
