/*
 * Starts GoogleTest and runs the tests only once the machine guard has succeeded.
 */
#include <gtest/gtest.h>

#include "tests/integration/nm/MachineSafety.h"

namespace nm_it {
unsigned long long g_machineNetns = 0;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!nm_it::GuardMachine()) return 1;
    return RUN_ALL_TESTS();
}
