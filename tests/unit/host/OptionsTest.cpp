// velk-client's flags.
#include <gtest/gtest.h>

#include "host/Options.h"

namespace {

// Checks how ParseListen splits an address from its port and how ParseOptions turns an argument
// list into host::Options. Both return false on refusal and leave a reason in error, which the
// tests search for a telling phrase and do not compare in full. The argument lists start at the
// first flag, without a program name. The help text is searched for several flags as well, so
// those cannot drop out of it unnoticed.
TEST(OptionsListen, AddressesAndPorts) {
    struct Case {
        const char* value;
        bool ok;
        const char* address;
        uint16_t port;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
        {"127.1.2.3:1", true, "127.1.2.3", 1, true},
        {"localhost:0", true, "127.0.0.1", 0, true},
        {"0.0.0.0:80", true, "0.0.0.0", 80, false},
        {"192.0.2.1:65535", true, "192.0.2.1", 65535, false},
        {"[::1]:9000", true, "::1", 9000, true},
        {"[fe80::1]:1", true, "fe80::1", 1, false},
        {"1.2.3:80", false, "", 0, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:-1", false, "", 0, false},
        {"127.0.0.1:80x", false, "", 0, false},
        {"[::1]9000", false, "", 0, false},
        {"[::1:9000", false, "", 0, false},
        {"::1:9000", false, "", 0, false},
        {"example.com:80", false, "", 0, false},
        {":80", false, "", 0, false},
        {"", false, "", 0, false},
    };
    for (auto& c : cases) {
        // Fresh outputs for each case, so a value left by the case before cannot satisfy a check.
        std::string address, error;
        uint16_t port = 0;
        bool loopback = false;
        EXPECT_EQ(host::ParseListen(c.value, address, port, loopback, error), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.value;
            EXPECT_EQ(port, c.port) << c.value;
            EXPECT_EQ(loopback, c.loopback) << c.value;
        } else {
            // After a refusal only the message is looked at; the other outputs carry no promise.
            EXPECT_FALSE(error.empty()) << c.value;
        }
    }
}

TEST(OptionsFlags, DefaultsAreLoopbackAndTheTcpipPlugin) {
    host::Options o;
    std::string error;
    // An empty argument list is a success, and what it leaves in o are the defaults.
    ASSERT_TRUE(host::ParseOptions({}, o, error));
    EXPECT_EQ(o.listenAddress, "127.0.0.1");
    EXPECT_EQ(o.listenPort, 0);
    EXPECT_TRUE(o.listenLoopback);
    EXPECT_EQ(o.plugin, "VELKPlug_TcpipConfig.dll");
    EXPECT_FALSE(o.open);
    EXPECT_TRUE(o.urlFile.empty());
    EXPECT_FALSE(o.sandbox);
    EXPECT_FALSE(o.sandboxNm);
    // Without --dpi the value stays 0, which the flag's own value of 120 further down replaces.
    EXPECT_EQ(o.dpi, 0);
}

TEST(OptionsFlags, SandboxNmIsTheSandboxWithNetworkManager) {
    host::Options o;
    std::string error;
    // One flag sets both members, so code that asks only for sandbox also covers this mode. The
    // reverse does not hold: --sandbox leaves sandboxNm false.
    ASSERT_TRUE(host::ParseOptions({"--sandbox-nm"}, o, error)) << error;
    EXPECT_TRUE(o.sandbox);
    EXPECT_TRUE(o.sandboxNm);
    host::Options plain;
    ASSERT_TRUE(host::ParseOptions({"--sandbox"}, plain, error)) << error;
    EXPECT_FALSE(plain.sandboxNm);
    EXPECT_NE(host::UsageText().find("--sandbox-nm"), std::string::npos);
}

TEST(OptionsFlags, EveryFlag) {
    host::Options o;
    std::string error;
    // Values come in both forms here, as the next argument and after an equals sign (--dpi=120).
    ASSERT_TRUE(host::ParseOptions({"--listen", "0.0.0.0:8080", "--app-dir", "/tmp/x", "--open", "--sandbox",
                                    "--dpi=120", "--plugin", "VELKPlug_Test", "--url-file", "run/page.url"},
                                   o, error))
        << error;
    EXPECT_EQ(o.listenAddress, "0.0.0.0");
    EXPECT_EQ(o.listenPort, 8080);
    EXPECT_FALSE(o.listenLoopback);
    EXPECT_EQ(o.appDir, "/tmp/x");
    EXPECT_TRUE(o.open);
    EXPECT_TRUE(o.sandbox);
    EXPECT_EQ(o.dpi, 120);
    EXPECT_EQ(o.plugin, "VELKPlug_Test");
    EXPECT_EQ(o.urlFile, "run/page.url");

    ASSERT_TRUE(host::ParseOptions({"--help"}, o, error));
    EXPECT_TRUE(o.help);
    EXPECT_NE(host::UsageText().find("--sandbox"), std::string::npos);
}

TEST(OptionsFlags, AllowHostIsRepeatable) {
    host::Options o;
    std::string error;
    // The flag adds an entry each time it appears. Host names are stored in lower case, so
    // Proxy.Example becomes proxy.example, and a missing port is stored as -1, which no real port
    // can be.
    ASSERT_TRUE(host::ParseOptions({"--allow-host", "localhost:9000", "--allow-host=Proxy.Example"}, o, error))
        << error;
    ASSERT_EQ(o.allowHosts.size(), 2u);
    EXPECT_EQ(o.allowHosts[0].name, "localhost");
    EXPECT_EQ(o.allowHosts[0].port, 9000);
    EXPECT_EQ(o.allowHosts[1].name, "proxy.example");
    EXPECT_EQ(o.allowHosts[1].port, -1);
    // The same Options object is parsed into again: the list must start empty on each call and not
    // grow from one call to the next.
    ASSERT_TRUE(host::ParseOptions({}, o, error));
    EXPECT_TRUE(o.allowHosts.empty());
    EXPECT_NE(host::UsageText().find("--allow-host HOST[:PORT]"), std::string::npos);
}

TEST(OptionsFlags, BadFlagsAreRefusedWithAMessage) {
    // Each case is refused for one reason. Numbers must be whole (12a) and in range (500, -96), a
    // switch takes no value, and --plugin wants a bare file name, so anything with a path in it is
    // refused. A --url-file value ending in a slash names a directory and leaves no file name.
    struct Case {
        std::vector<std::string> args;
        const char* errorPart;
    } cases[] = {
        {{"--bogus"}, "unknown argument"},
        {{"extra"}, "unknown argument"},
        {{"--listen"}, "needs a value"},
        {{"--listen", "nowhere"}, "--listen"},
        {{"--dpi", "500"}, "--dpi"},
        {{"--dpi", "12a"}, "--dpi"},
        {{"--dpi", "-96"}, "--dpi"},
        {{"--open=yes"}, "takes no value"},
        {{"--sandbox=1"}, "takes no value"},
        {{"--sandbox-nm=1"}, "takes no value"},
        {{"--plugin", "../evil"}, "--plugin"},
        {{"--plugin", "/abs/path.so"}, "--plugin"},
        {{"--plugin", ""}, "--plugin"},
        {{"--app-dir="}, "--app-dir"},
        {{"--allow-host"}, "needs a value"},
        {{"--allow-host", "http://example.org"}, "--allow-host"},
        {{"--allow-host", "*.example.org"}, "--allow-host"},
        {{"--url-file"}, "needs a value"},
        {{"--url-file="}, "--url-file needs a file name"},
        {{"--url-file", "/run/user/1000/"}, "--url-file needs a file name"},
    };
    for (auto& c : cases) {
        host::Options o;
        std::string error;
        // The first argument labels a failure, so each case needs at least one.
        EXPECT_FALSE(host::ParseOptions(c.args, o, error)) << c.args[0];
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.args[0] << ": " << error;
    }
}

}  // namespace
