// The application directory.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/Files.h"
#include "suite/Settings.h"
#include "suite/SuiteSystem.h"
#include "suite/services/AppPath.h"
#include "win/Resources.h"
#include "win/Text.h"

namespace {

// Checks how the application directory is found: from the APP_DIR setting when there is one,
// otherwise from the place of the running program. It also covers the per-user folder of an
// installed program, both how its path is chosen and how its directories are made. Each test gets
// a fresh temporary directory in dir. The setting is shared by the whole process, so TearDown
// clears it before the directory goes away.
class AppPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velk-appdir-XXXXXX";
        // mkdtemp writes the final name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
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
    // The variable goes as well as the setting, so that a value from the caller's environment
    // cannot decide the result.
    unsetenv("VELK_APP_DIR");
    // The old content shows that the call replaces the string and does not append to it.
    std::string path = "stale";
    ASSERT_EQ(0, CDirectoryEx::GetApplicationPath(path));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ('/', path.back());
    EXPECT_EQ('/', path.front());
    auto exe = std::filesystem::canonical("/proc/self/exe");
    // parent_path leaves no slash at the end, while the result must have one, so it is added here.
    // For /opt/x/test the expected text is "/opt/x/".
    EXPECT_EQ(exe.parent_path().string() + "/", win::ToUtf8(path));
    EXPECT_TRUE(std::filesystem::exists(win::ToUtf8(path) + exe.filename().string()));
}

TEST_F(AppPathTest, TheSettingNamesTheDirectory) {
    std::ofstream(dir + "/a-file") << "x";
    // The source literal is GBK, so it is converted before it names something on disk. The setting
    // is given in UTF-8 too, while the path that comes back is expected in GBK.
    std::filesystem::create_directory(dir + "/" + win::ToUtf8("中文目录"));  // UTF-8 on disk
    std::filesystem::create_directory(dir + "/emoji-\xF0\x9F\x98\x80");  // no GBK form
    struct Case {
        const char* name;
        std::string setting;
        // Only zero or not zero is compared below, so the 1 stands for any failure code.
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
        // Set afresh for each case: the failing ones expect an empty path, which proves that the
        // call clears it on failure too.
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
    // The working directory belongs to the whole process. It is put back before the checks, so
    // later tests and the removal of dir do not run from inside it.
    std::filesystem::current_path(old);
    EXPECT_EQ(0, r);
    EXPECT_EQ(dir + "/rel/", path);
}

TEST_F(AppPathTest, ATestProgramKeepsItsModulesBesideItself) {
    // The build's layout: the window layer's library sits in bin/ beside
    // the program, so the program's folder stays its application folder.
    EXPECT_EQ(base::ProgramDir(), win::ModuleDir());
    EXPECT_FALSE(win::Installed());
}

TEST_F(AppPathTest, TheUserFolderOfAnInstalledProgramFollowsTheDataDirectory) {
    // The account's home directory is the expected fallback when HOME is missing or relative, so
    // it is looked up here and not written into the table.
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(nullptr, pw);
    const std::string account = std::string(pw->pw_dir) + "/.local/share/velk-client";
    struct Case {
        const char* name;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"an absolute data directory", "/srv/data", "/home/u", "/srv/data/velk-client"},
        {"a relative data directory is ignored", "rel/data", "/home/u", "/home/u/.local/share/velk-client"},
        {"an empty data directory", "", "/home/u", "/home/u/.local/share/velk-client"},
        {"no data directory", nullptr, "/home/u", "/home/u/.local/share/velk-client"},
        {"a home with a trailing slash", nullptr, "/home/u/", "/home/u/.local/share/velk-client"},
        {"the root as home", nullptr, "/", "/.local/share/velk-client"},
        {"no home: the account's", nullptr, nullptr, account},
        {"a relative home: the account's", nullptr, "home/u", account},
    };
    // The two variables' values are passed in as arguments, with nullptr for an unset one, so the
    // cases need no change to the real environment.
    for (const auto& c : cases) EXPECT_EQ(c.expected, suite::UserAppDir(c.xdg, c.home)) << c.name;
}

TEST_F(AppPathTest, UserFoldersAreMadeForTheirOwnerOnly) {
    auto mode = [](const std::string& p) {
        struct stat st {};
        // Gives the permission bits with the set-id and sticky bits, or -1 when the path cannot be
        // examined, which matches no expected mode.
        return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    std::filesystem::create_directory(dir + "/open");
    // The mode is set explicitly because the one create_directory gives depends on the umask.
    chmod((dir + "/open").c_str(), 0755);
    std::ofstream(dir + "/a-file") << "x";
    std::string error;
    // Missing parents are made too, each 0700; an existing one keeps its mode.
    ASSERT_TRUE(suite::MakeUserDirs(dir + "/open/share/velk-client", &error)) << error;
    EXPECT_EQ(0755, mode(dir + "/open"));
    EXPECT_EQ(0700, mode(dir + "/open/share"));
    EXPECT_EQ(0700, mode(dir + "/open/share/velk-client"));
    // A folder that already exists counts as success, so a caller may ask for it at every start.
    EXPECT_TRUE(suite::MakeUserDirs(dir + "/open/share/velk-client", &error)) << "made twice: " << error;

    struct Case {
        const char* name;
        std::string path;
        std::string reason;  // part of the error
    };
    const std::vector<Case> refused = {
        {"a file in the way", dir + "/a-file", "is not a directory"},
        {"a file as a parent", dir + "/a-file/velk-client", "cannot make " + dir + "/a-file/velk-client"},
        {"a relative path", "rel/velk-client", "no home directory"},
        {"no path", "", "no home directory"},
    };
    for (const auto& c : refused) {
        // Emptied each time, so the reason found below must come from this call and not from the
        // case before.
        error.clear();
        EXPECT_FALSE(suite::MakeUserDirs(c.path, &error)) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << c.name << ": " << error;
    }
}

}  // namespace
