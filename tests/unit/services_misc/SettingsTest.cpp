// Settings: host values override the environment, which overrides the default.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "suite/Settings.h"

namespace {

// Checks how a setting named TEST_NAME is looked up, both as text and as an integer, when a host
// value, the environment variable VELK_TEST_NAME, both or neither are present. Host values and the
// environment are shared by the whole process, so the fixture removes both after each test, and a
// test that runs through several combinations resets them itself.
class SettingsTest : public ::testing::Test {
protected:
    void TearDown() override {
        suite::ClearSetting("TEST_NAME");
        unsetenv("VELK_TEST_NAME");
    }
};

TEST_F(SettingsTest, HostValueThenEnvironmentThenFallback) {
    struct Case {
        const char* name;
        const char* env;  // nullptr: not in the environment
        const char* set;  // nullptr: not set by the host
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"neither", nullptr, nullptr, "fallback"},        {"environment only", "from-env", nullptr, "from-env"},
        {"host only", nullptr, "from-host", "from-host"}, {"both", "from-env", "from-host", "from-host"},
        {"host sets empty text", "from-env", "", ""},     {"environment holds empty text", "", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown runs once per test, not once per row, so without this reset the "environment
        // only" value would still be there for "host only".
        suite::ClearSetting("TEST_NAME");
        unsetenv("VELK_TEST_NAME");
        // The pointer is tested, not the text, so an empty string counts as a value: "host sets
        // empty text" must give "" and not "from-env".
        if (c.env) setenv("VELK_TEST_NAME", c.env, 1);
        if (c.set) suite::SetSetting("TEST_NAME", c.set);
        EXPECT_EQ(c.expected, suite::Setting("TEST_NAME", "fallback"));
    }
}

TEST_F(SettingsTest, ClearingAHostValueUncoversTheEnvironment) {
    setenv("VELK_TEST_NAME", "env", 1);
    suite::SetSetting("TEST_NAME", "host");
    suite::SetSetting("TEST_NAME", "host2");
    EXPECT_EQ("host2", suite::Setting("TEST_NAME"));
    suite::ClearSetting("TEST_NAME");
    EXPECT_EQ("env", suite::Setting("TEST_NAME"));
    EXPECT_EQ("", suite::Setting("OTHER_NAME_NOT_SET"));
    EXPECT_EQ("", suite::Setting("test_name")) << "names are case sensitive";
}

TEST_F(SettingsTest, SettingIntParsesStrictly) {
    struct Case {
        const char* text;
        long expected;
    };
    // The fallback is -1, so a row expecting -1 means the text was refused. The largest 64-bit
    // value is accepted, while the 20-digit number is refused rather than clamped to it.
    const std::vector<Case> cases = {
        {"200", 200},
        {"-5", -5},
        {"0", 0},
        {"9223372036854775807", 9223372036854775807L},
        {"", -1},
        {"abc", -1},
        {"10ms", -1},
        {" 10", -1},
        {"10 ", -1},
        {"+10", -1},
        {"0x10", -1},
        {"1e3", -1},
        {"99999999999999999999", -1},
    };
    for (const auto& c : cases) {
        suite::SetSetting("TEST_NAME", c.text);
        EXPECT_EQ(c.expected, suite::SettingInt("TEST_NAME", -1)) << "\"" << c.text << "\"";
    }
    suite::ClearSetting("TEST_NAME");
    EXPECT_EQ(77, suite::SettingInt("TEST_NAME", 77));
    setenv("VELK_TEST_NAME", "300", 1);
    EXPECT_EQ(300, suite::SettingInt("TEST_NAME", 77));
    suite::SetSetting("TEST_NAME", "bad");
    EXPECT_EQ(77, suite::SettingInt("TEST_NAME", 77)) << "a bad host value is not replaced by the environment";
}

}  // namespace
