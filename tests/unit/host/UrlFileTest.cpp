// The address file of --url-file: which folders it may go into, and the
// file it writes and removes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/Files.h"
#include "host/UrlFile.h"

namespace {

// Gives each test a new folder of its own under /tmp, so that tests neither meet one another's
// files nor depend on what an earlier run left.
class UrlFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, as mkdtemp writes the name it chose over the X
        // characters.
        char dir[] = "/tmp/velk-urlfile-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));  // mode 0700, ours
        m_dir = dir;
    }
    void TearDown() override {
        // An empty m_dir means that SetUp failed and there is nothing to remove. The "-moved" name
        // is where one test renames the folder to; rm -f does not mind that it is absent in the
        // others.
        if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "' '" + m_dir + "-moved'").c_str());
    }
    std::string Folder(const std::string& name, mode_t mode) {
        std::string d = m_dir + "/" + name;
        EXPECT_EQ(0, mkdir(d.c_str(), 0700)) << d;
        // mkdir's mode is cut down by the umask and chmod's is not, so a folder meant to be 0777
        // really is.
        EXPECT_EQ(0, chmod(d.c_str(), mode)) << d;
        return d;
    }
    // Names starting with a dot are listed too, except "." and "..", so a hidden temporary file
    // would show. A folder that cannot be opened gives an empty list, just like an empty one.
    std::vector<std::string> Listing(const std::string& dir) {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    std::string m_dir;
};

TEST_F(UrlFileTest, OnlyAFolderOfOneOwnThatNoOneElseMayWriteIsTaken) {
    struct Case {
        std::string name;
        std::string path;
        std::string error;  // a part of the refusal; empty: taken
    };
    const std::string own = Folder("own", 0700);
    const std::string readable = Folder("readable", 0755);
    const std::string group = Folder("group-writable", 0770);
    const std::string others = Folder("others-writable", 0777);
    const std::string sticky = Folder("sticky", 01777);
    const std::string readOnly = Folder("read-only", 0500);
    // Made so that one case reaches the private folder by way of a symbolic link: the folder it
    // leads to decides, not the link.
    ASSERT_EQ(0, symlink(own.c_str(), (m_dir + "/link").c_str()));
    ASSERT_EQ(0, mkdir((own + "/sub").c_str(), 0700));
    std::vector<Case> cases = {
        {"a private folder", own + "/page.url", ""},
        {"a folder others may only read", readable + "/page.url", ""},
        {"through a link to a private folder", m_dir + "/link/page.url", ""},
        {"a folder its group may write", group + "/page.url",
         "others may write in its folder " + group + " (mode 0770)"},
        {"a folder everyone may write", others + "/page.url", "others may write in its folder " + others},
        {"a sticky folder everyone may write (/tmp)", sticky + "/page.url", "(mode 1777)"},
        {"a missing folder", m_dir + "/missing/page.url", "cannot open its folder " + m_dir + "/missing"},
        {"a file as the folder", own + "/page.url/x", "cannot open its folder"},
        {"a name that is a folder", own + "/sub", "is a folder"},
        {"a name that is the parent", own + "/..", "names a folder"},
    };
    // Root may write a folder of mode 0500 anyway.
    if (geteuid() != 0)
        cases.push_back({"a folder of one's own without write", readOnly + "/page.url", "cannot be written"});
    // Giving a folder away takes root, so this case exists for root alone. The mode is 0700, so
    // the owner is the one thing to refuse.
    if (geteuid() == 0) {
        const std::string nobodys = Folder("nobodys", 0700);
        ASSERT_EQ(0, chown(nobodys.c_str(), 65534, 65534));
        cases.push_back({"another user's folder", nobodys + "/page.url", "belongs to another user (uid 65534)"});
    }
    {
        // Must exist before the cases run: it is the plain file that "a file as the folder" uses
        // as one. The block closes it at its end.
        base::UniqueFd f(open((own + "/page.url").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::UrlFile file;
        std::string why;
        bool taken = file.Open(c.path, &why);
        if (c.error.empty()) {
            EXPECT_TRUE(taken) << why;
            EXPECT_TRUE(file.IsOpen());
        } else {
            EXPECT_FALSE(taken);
            EXPECT_FALSE(file.IsOpen());
            // Position 0: each refusal begins with the option and the path as it was given, then
            // comes the reason.
            EXPECT_EQ(0u, why.find("--url-file " + c.path + ": ")) << why;
            EXPECT_NE(std::string::npos, why.find(c.error)) << why;
        }
    }
}

TEST_F(UrlFileTest, TheFileIsPrivateReplacesALeftOneAndGoesOnlyWhileItIsItsOwn) {
    const std::string path = m_dir + "/page.url";
    // A file left by a killed run, readable by everyone: replaced.
    {
        base::UniqueFd f(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(f);
        // 12 is the length of the text with its newline. The content and the mode 0644 both differ
        // from what is expected later, so a file left in place would be noticed.
        ASSERT_TRUE(base::WriteAll(f.Get(), "http://old/\n", 12));
    }
    ::umask(0);  // the mode is the file's own, whatever the umask
    host::UrlFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path, &why)) << why;
    EXPECT_EQ(path, file.Path());
    // The file's path changes after the check (the folder is covered, as an
    // ordinary user's --sandbox covers /run): written where it was checked.
    const std::string moved = m_dir + "-moved";
    ASSERT_EQ(0, rename(m_dir.c_str(), moved.c_str()));
    // A new, empty folder now stands at the old path. A write that looked the path up again would
    // land in it, and the check further down that it is empty would fail.
    ASSERT_EQ(0, mkdir(m_dir.c_str(), 0700));
    ASSERT_TRUE(file.Write("http://127.0.0.1:1/?token=abc", &why)) << why;
    ::umask(022);
    std::string text;
    ASSERT_TRUE(base::ReadWholeFile(moved + "/page.url", text));
    // Write adds the newline; the address was passed without one.
    EXPECT_EQ("http://127.0.0.1:1/?token=abc\n", text);
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the file's place would fail the check for
    // a regular file.
    ASSERT_EQ(0, lstat((moved + "/page.url").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // With the umask at 0 nothing was masked out, so 0600 is the mode the file was given. The mask
    // 07777 takes in the setuid, setgid and sticky bits as well.
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(geteuid(), st.st_uid);
    EXPECT_EQ(std::vector<std::string>{"page.url"}, Listing(moved)) << "a temporary file was left";
    EXPECT_TRUE(Listing(m_dir).empty());

    file.Remove();
    EXPECT_TRUE(Listing(moved).empty());
    file.Remove();  // again: nothing

    // Another run's file in its place since: left alone.
    ASSERT_TRUE(file.Write("http://127.0.0.1:1/?token=abc", &why)) << why;
    // Made beside the address file and then renamed over it, so the name stays page.url while the
    // file behind it is another one. A removal that went by the name alone would delete it.
    const std::string other = moved + "/other";
    {
        base::UniqueFd f(open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(f);
    }
    ASSERT_EQ(0, rename(other.c_str(), (moved + "/page.url").c_str()));
    file.Remove();
    EXPECT_EQ(std::vector<std::string>{"page.url"}, Listing(moved));
}

}  // namespace
