// Rules for fixed addresses: an address is given, a mask is one run of
// leading one-bits, and a gateway lies in the address's subnet. Pure
// functions: no window, no page, so that they can be built and tested alone.
#pragma once

#include <cstdint>
#include <string>

// True when the address value (first field in the top byte; blank = 0) is not 0.
bool IsValidIpAddress(uint32_t address);

// True when the mask is not 0 and its bits, from the top, are ones then zeros.
bool IsValidSubnetMask(uint32_t mask);

// True when (address AND mask) equals (gateway AND mask), the texts read
// with inet_addr.
//
// Only dotted quads of four decimal numbers 0 to 255 take part (the texts
// of the IP address controls and of the adapter service always are). Any
// other text - an empty one, "10.1", "010.0.0.1", a host name - proves
// nothing about the subnet, so the answer is false: inet_addr alone would
// read "" and "x" as 255.255.255.255 and let three unreadable texts
// "match".
bool IsSameSubnet(const std::string& address, const std::string& mask, const std::string& gateway);
