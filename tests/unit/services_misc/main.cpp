// GLib picks its settings backend once per process, so the keyfile backend
// in a temporary configuration home is chosen here, before any test runs.
// Started with PROXYTEST_CHILD set, the program is instead a child of the
// proxy tests (ProxyTest.cpp) that runs in an environment of their making.
#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

int RunProxyChild();  // ProxyTest.cpp

std::string g_configHome;  // XDG_CONFIG_HOME of this process

int main(int argc, char** argv) {
    if (getenv("PROXYTEST_CHILD")) return RunProxyChild();
    char tmpl[] = "/tmp/velk-gsettings-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    g_configHome = tmpl;
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", g_configHome.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(g_configHome);
    return result;
}
