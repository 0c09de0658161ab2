// Who answers for an address on the local network.
#pragma once

#include <string>

// The hardware address that answers an ARP request for the dotted-quad
// address, as upper-case hexadecimal pairs joined by "-" and ended by a line
// feed ("0A-1B-2C-3D-4E-5F\n"); empty when nobody answered or the request failed.
std::string GetMacAddressByIp(const std::string& address);

// True when someone else than the adapter (own hardware address text, same
// form without the line feed) answers for the address.
bool IsAddressConflict(const std::string& address, const std::string& ownMacAddress);
