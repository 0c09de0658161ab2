// Who answers for an address on the local network. Free functions: they
// touch no window, so that they can be built and tested alone.
#pragma once

#include <string>

// The hardware address that answers an ARP request for the dotted-quad
// address, as upper-case hexadecimal pairs joined by "-" and ended by a line
// feed ("0A-1B-2C-3D-4E-5F\n"), one pair per byte that SendARP reports;
// empty when nobody answered or the request failed. A text that is not an
// IPv4 address gives the empty text without a request.
std::string GetMacAddressByIp(const std::string& address);

// True when someone else than the adapter answers for the address: the
// answer is not empty and does not contain the adapter's own hardware
// address text (same form without the line feed, compared byte for byte).
bool IsAddressConflict(const std::string& address, const std::string& ownMacAddress);
