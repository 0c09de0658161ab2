// The application directory.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "suite/Settings.h"
#include "suite/SuiteSystem.h"
#include "win/Text.h"

namespace {

class AppPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velk-appdir-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override {
        suite::ClearSetting("APP_DIR");
        std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(AppPathTest, WithoutASettingItIsTheProgramsDirectory) {
    suite::ClearSetting("APP_DIR");
    unsetenv("VELK_APP_DIR");
    std::string path = "stale";
    ASSERT_EQ(0, CDirectoryEx::GetApplicationPath(path));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ('/', path.back());
    EXPECT_EQ('/', path.front());
    auto exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(exe.parent_path().string() + "/", win::ToUtf8(path));
    EXPECT_TRUE(std::filesystem::exists(win::ToUtf8(path) + exe.filename().string()));
}

TEST_F(AppPathTest, TheSettingNamesTheDirectory) {
    std::ofstream(dir + "/a-file") << "x";
    std::filesystem::create_directory(dir + "/" + win::ToUtf8("中文目录"));  // UTF-8 on disk
    std::filesystem::create_directory(dir + "/emoji-\xF0\x9F\x98\x80");  // no GBK form
    struct Case {
        const char* name;
        std::string setting;
        long result;
        std::string expected;  // GBK
    };
    const std::vector<Case> cases = {
        {"without a slash", dir, 0, dir + "/"},
        {"with a slash", dir + "/", 0, dir + "/"},
        {"a Chinese name", dir + "/" + win::ToUtf8("中文目录"), 0, dir + "/中文目录/"},
        {"a name with no GBK form", dir + "/emoji-\xF0\x9F\x98\x80", 1, ""},
        {"missing", dir + "/missing", 1, ""},
        {"a file", dir + "/a-file", 1, ""},
    };
    for (const auto& c : cases) {
        suite::SetSetting("APP_DIR", c.setting);
        std::string path = "stale";
        long r = CDirectoryEx::GetApplicationPath(path);
        EXPECT_EQ(c.result == 0, r == 0) << c.name;
        EXPECT_EQ(c.expected, path) << c.name;
    }
}

TEST_F(AppPathTest, ARelativeSettingIsMadeAbsolute) {
    std::filesystem::create_directory(dir + "/rel");
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    suite::SetSetting("APP_DIR", "rel");
    std::string path;
    long r = CDirectoryEx::GetApplicationPath(path);
    std::filesystem::current_path(old);
    EXPECT_EQ(0, r);
    EXPECT_EQ(dir + "/rel/", path);
}

}  // namespace
