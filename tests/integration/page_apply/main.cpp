// GLib picks its settings backend once per process: the proxy service of
// these tests keeps its settings in a key file of a temporary configuration
// home, never in the desktop's. Sandboxes left by runs that died are swept.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/sandbox/SandboxNet.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    char tmpl[] = "/tmp/velk-page-it-gsettings-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    std::string configHome = tmpl;
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    if (geteuid() == 0 && !::testing::GTEST_FLAG(list_tests)) {
        std::string error;
        if (!SandboxNet::Sweep(&error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
    int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(configHome, ec);
    return result;
}
