// The suite's system library: adapter settings and the application path.
#pragma once

#include <string>
#include <vector>

#include "suite/SuiteTypes.h"

class CAdapterInfo {
public:
    // One record per adapter that has TCP/IP settings (switched-on adapters).
    static long GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& adapters);
    // Applies the record to the adapter named by strAdapterId. 0 = success.
    static long SetAdapterIPInfo(_ADAPTER_INFO& info);
    // Why the last failing adapter call of this thread failed; empty when
    // the service does not say.
    static std::string LastFailureReason();
};

class CDirectoryEx {
public:
    // The application directory, always ending with "/". 0 = success.
    static long GetApplicationPath(std::string& path);
};
