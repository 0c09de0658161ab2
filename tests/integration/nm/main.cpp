#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "NmFixture.h"
#include "host/sandbox/SandboxNet.h"

unsigned long long nm_it::g_machineNetns = 0;

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    nm_it::g_machineNetns = nm_it::NetnsInode("/proc/thread-self/ns/net");
    if (nm_it::g_machineNetns == 0) {
        std::fprintf(stderr, "cannot read this program's network namespace\n");
        return 1;
    }
    // Sandboxes left by test runs that died take their namespaces (and their
    // NetworkManagers) with them here (only those whose owner process is gone).
    if (geteuid() == 0 && !::testing::GTEST_FLAG(list_tests)) {
        std::string error;
        if (!SandboxNet::Sweep(&error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
    return RUN_ALL_TESTS();
}
