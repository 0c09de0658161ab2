// The real Linux backends, chosen by ServiceBackends.cpp unless a test has
// installed a fake.
#pragma once

#include "suite/ServiceBackends.h"

namespace suite {

IAdapterBackend& RealAdapterBackend();  // rtnetlink + dhcpcd (AdapterService.cpp)
IProxyBackend& RealProxyBackend();  // GSettings (ProxyService.cpp)
IEventLogBackend& RealEventLogBackend();  // syslog + file sink (EventLog.cpp)

}  // namespace suite
