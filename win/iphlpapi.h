// IP helper calls the page makes: SendARP. (inet_addr is the C library's,
// which has the same contract: network byte order, INADDR_NONE for text
// that is not an address.)
#pragma once

#include <arpa/inet.h>

#include "win/wintypes.h"

typedef DWORD IPAddr;  // network byte order

#ifndef NO_ERROR
#define NO_ERROR 0
#endif
#define ERROR_BAD_NET_NAME 67
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_NOT_FOUND 1168
#define ERROR_GEN_FAILURE 31
#define ERROR_NOT_SUPPORTED 50

// Asks which hardware address answers for DestIP. On NO_ERROR the address is
// in pMacAddr and *PhyAddrLen holds its length; ERROR_BAD_NET_NAME with
// *PhyAddrLen = 0 when nobody answers within the backend's wait. With no
// backend, ERROR_NOT_SUPPORTED with *PhyAddrLen = 0.
DWORD SendARP(IPAddr DestIP, IPAddr SrcIP, void* pMacAddr, ULONG* PhyAddrLen);

namespace win {

// The backend behind SendARP. The window layer has none of its own: the
// program installs the one that asks the wire (the suite's services do
// when they load, suite/services/Arp.h), and returns the one installed
// before. Tests set a fake over it (SetArpBackend; nullptr goes back to
// the installed one).
class IArpBackend {
public:
    virtual ~IArpBackend() = default;
    virtual DWORD SendArp(IPAddr dest, IPAddr src, void* mac, ULONG* len) = 0;
};
IArpBackend* InstallArpBackend(IArpBackend* backend);
void SetArpBackend(IArpBackend* backend);
IArpBackend& ArpBackend();

}  // namespace win
