#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/sandbox/SandboxNet.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Sandboxes left by test runs that died take their namespaces with them
    // here (only those whose owner process is gone).
    if (geteuid() == 0 && !::testing::GTEST_FLAG(list_tests)) {
        std::string error;
        if (!SandboxNet::Sweep(&error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
    return RUN_ALL_TESTS();
}
