#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/sandbox/SandboxNet.h"
#include "suite/ServiceBackends.h"
#include "suite/SuiteSystem.h"
#include "suite/services/AdapterService.h"

namespace {

// "--hold-sandbox plain|dhcp": builds a sandbox (with dhcpcd on eth1 for
// "dhcp"), prints "ready NAME STATEDIR" and waits to be killed. The keeper
// test kills such a holder and watches the sandbox go.
int HoldSandbox(const std::string& mode) {
    std::string name = SandboxNet::UniqueName("hold"), error;
    std::unique_ptr<SandboxNet> sb = SandboxNet::Create(name, "/tmp/velk-it-" + name, &error);
    if (!sb || !sb->EnterThread(&error)) {
        std::printf("failed %s\n", error.c_str());
        return 1;
    }
    if (mode == "dhcp") {
        std::vector<_ADAPTER_INFO> infos;
        CAdapterInfo::GetAdapterInfoEx(infos);
        for (_ADAPTER_INFO& info : infos) {
            if (info.strAdapterId != SandboxNet::kEth1) continue;
            info.bAutoIp = info.bAutoDns = true;
            if (CAdapterInfo::SetAdapterIPInfo(info) != 0) {
                std::printf("failed %s\n", suite::adapters::LastAdapterError().c_str());
                return 1;
            }
        }
    }
    std::printf("ready %s %s\n", sb->Name().c_str(), sb->StateDir().c_str());
    std::fflush(stdout);
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold-sandbox") == 0) return HoldSandbox(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    // Sandboxes left by test runs that died take their namespaces with them
    // here (only those whose owner process is gone).
    if (geteuid() == 0 && !::testing::GTEST_FLAG(list_tests)) {
        std::string error;
        if (!SandboxNet::Sweep(&error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
    return RUN_ALL_TESTS();
}
