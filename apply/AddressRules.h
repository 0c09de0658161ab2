// Rules for fixed addresses: an address is given, a mask is one run of
// leading one-bits, and a gateway lies in the address's subnet.
#pragma once

#include <cstdint>
#include <string>

// True when the address value (first field in the top byte; blank = 0) is not 0.
bool IsValidIpAddress(uint32_t address);
// True when the mask is not 0 and its bits, from the top, are ones then zeros.
bool IsValidSubnetMask(uint32_t mask);
// True when (address AND mask) equals (gateway AND mask), the texts read
// with inet_addr.
bool IsSameSubnet(const std::string& address, const std::string& mask, const std::string& gateway);
