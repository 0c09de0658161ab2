// A file staged (written and flushed beside its place) and then committed
// or dropped.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Files.h"
#include "suite/services/StagedFile.h"

namespace {

using suite::adapters::StagedFile;

class StagedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/velk-staged-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
        m_path = m_dir + "/resolv.conf";
        std::string error;
        ASSERT_TRUE(base::WriteFileAtomic(m_path, "old\n", 0600, &error)) << error;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(m_dir)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Content() {
        std::string text;
        EXPECT_TRUE(base::ReadWholeFile(m_path, text));
        return text;
    }

    // Descriptors of this process on files of the folder that are gone.
    int HeldGoneFiles() {
        int held = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            std::string target = std::filesystem::read_symlink(e.path(), ec);
            if (!ec && target.rfind(m_dir + "/", 0) == 0 && target.find(" (deleted)") != std::string::npos) ++held;
        }
        return held;
    }

    std::string m_dir, m_path;
};

TEST_F(StagedFileTest, CommitPutsItInPlaceAndUntilThenTheFileIsAsItWas) {
    StagedFile f = StagedFile::Stage(m_path, "new\n", 0644);
    ASSERT_TRUE(f.staged());
    EXPECT_EQ("old\n", Content());
    EXPECT_EQ(2u, Names().size()) << "the file and its temporary beside it";
    std::string error;
    ASSERT_TRUE(f.Commit(&error)) << error;
    EXPECT_EQ("new\n", Content());
    struct stat st;
    ASSERT_EQ(0, stat(m_path.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"resolv.conf"}, Names());
    EXPECT_FALSE(f.Commit(&error)) << "committed once";
}

TEST_F(StagedFileTest, DroppedOrReplacedStagesLeaveNothingBehind) {
    {
        StagedFile f = StagedFile::Stage(m_path, "dropped\n", 0644);
        ASSERT_TRUE(f.staged());
    }
    EXPECT_EQ("old\n", Content());
    EXPECT_EQ(std::vector<std::string>{"resolv.conf"}, Names());

    StagedFile f = StagedFile::Stage(m_path, "first\n", 0644);
    f = StagedFile::Stage(m_path, "second\n", 0644);
    EXPECT_EQ(2u, Names().size()) << "the first temporary went with it";
    StagedFile moved = std::move(f);
    std::string error;
    ASSERT_TRUE(moved.Commit(&error)) << error;
    EXPECT_EQ("second\n", Content());
    EXPECT_EQ(std::vector<std::string>{"resolv.conf"}, Names());
}

TEST_F(StagedFileTest, FailuresSayWhyAndLeaveNoTemporary) {
    // No folder to stage in: not staged, and a commit says so.
    StagedFile none = StagedFile::Stage(m_dir + "/missing/resolv.conf", "x\n", 0644);
    EXPECT_FALSE(none.staged());
    std::string error;
    EXPECT_FALSE(none.Commit(&error));
    EXPECT_FALSE(error.empty());

    // The place is a folder with something in it: the rename is refused.
    const std::string busy = m_dir + "/busy";
    ASSERT_EQ(0, mkdir(busy.c_str(), 0755));
    ASSERT_EQ(0, mkdir((busy + "/inside").c_str(), 0755));
    StagedFile f = StagedFile::Stage(busy, "x\n", 0644);
    ASSERT_TRUE(f.staged());
    EXPECT_FALSE(f.Commit(&error));
    EXPECT_EQ(0u, error.rfind("cannot write " + busy + ": ", 0)) << error;
    EXPECT_EQ((std::vector<std::string>{"busy", "resolv.conf"}), Names());
}

// The replaced file is held until the thread lets it go, and then it is
// gone: jobs run in order, so a later commit's flush comes after the
// release of every file replaced before it.
TEST_F(StagedFileTest, TheFilesItReplacesAreLetGo) {
    std::string error;
    for (int i = 0; i < 20; ++i) {
        StagedFile f = StagedFile::Stage(m_path, "round " + std::to_string(i) + "\n", 0644);
        ASSERT_TRUE(f.staged());
        ASSERT_TRUE(f.Commit(&error)) << error;
    }
    StagedFile last = StagedFile::Stage(m_path, "last\n", 0644);
    ASSERT_TRUE(last.Commit(&error)) << error;
    EXPECT_LE(HeldGoneFiles(), 1) << "only the file the last commit replaced may be held still";
    EXPECT_EQ("last\n", Content());
}

// A child forked once the flushing thread runs has no such thread: it
// flushes in place instead of waiting for one that is not there.
TEST_F(StagedFileTest, AForkedChildStagesAndCommitsWithoutTheThread) {
    {
        StagedFile first = StagedFile::Stage(m_path, "parent\n", 0644);
        std::string error;
        ASSERT_TRUE(first.Commit(&error)) << error;  // the thread is running now
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);  // a hang ends the child (and fails the test) instead of the run
        // The parent's file may still be held for its thread to let go: the
        // child has a copy of that descriptor, which is not its own to close.
        const int inherited = HeldGoneFiles();
        StagedFile f = StagedFile::Stage(m_path, "child\n", 0644);
        std::string error;
        if (!f.staged() || !f.Commit(&error)) _exit(1);
        _exit(HeldGoneFiles() == inherited ? 0 : 2);  // let go in place: no thread to do it
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ("child\n", Content());
    EXPECT_EQ(std::vector<std::string>{"resolv.conf"}, Names());
}

}  // namespace
