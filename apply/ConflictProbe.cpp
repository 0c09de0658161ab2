// The ARP conflict probe (see ConflictProbe.h).
#include "apply/ConflictProbe.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "win/iphlpapi.h"

std::string GetMacAddressByIp(const std::string& address) {
    in_addr parsed;
    // c_str() ends at the first NUL, so text hidden behind one would slip past inet_pton without
    // the separate search.
    if (address.find('\0') != std::string::npos || inet_pton(AF_INET, address.c_str(), &parsed) != 1) return "";
    IPAddr destination = inet_addr(address.c_str());

    unsigned char mac[8];
    std::memset(mac, 0xFF, sizeof mac);
    // In and out: the room offered to SendARP, then the number of bytes it reports.
    ULONG length = 6;
    if (SendARP(destination, destination, mac, &length) != NO_ERROR || length == 0) return "";
    // The buffer holds 8 bytes; a length beyond it is not believed.
    if (length > sizeof mac) length = sizeof mac;

    std::string text;
    for (ULONG i = 0; i < length; ++i) {
        char pair[4];
        // Two digits, a separator and the terminator fill the 4 bytes exactly.
        std::snprintf(pair, sizeof pair, i + 1 < length ? "%.2X-" : "%.2X\n", static_cast<unsigned>(mac[i]));
        text += pair;
    }
    return text;
}

bool IsAddressConflict(const std::string& address, const std::string& ownMacAddress) {
    std::string answer = GetMacAddressByIp(address);
    if (answer.empty()) return false;
    // A search, not a comparison, because the answer ends in a line feed. An empty ownMacAddress
    // is found in any answer and so yields no conflict.
    if (answer.find(ownMacAddress) != std::string::npos) return false;
    return true;
}
