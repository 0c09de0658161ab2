/*
 * Checks the atomic write, the reading helpers, the complete write to a descriptor and the
 * directory helpers against real files and pipes. The fixture gives each of its tests a folder of
 * its own, and comparing the names in it before and after a write shows whether a temporary file
 * was left. Failing writes come from a table and go through both forms of the call: the one whose
 * result tells the step and the errno, and the one that fills in an error text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "base/Files.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to the literal, because mkdtemp writes the chosen name over
        // the X's.
        char tmpl[] = "/tmp/velk-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override {
        // With an error code remove_all reports a failure there instead of throwing out of the
        // clean-up.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // Returns a set because a directory is listed in no particular order; two listings can then be
    // compared directly.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir)) names.insert(e.path().filename().string());
        return names;
    }
    // Reads independently of the code under test. A file that cannot be opened gives an empty
    // string.
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string m_dir;
};

// Every byte value and more than one read's worth.
std::string Awkward() {
    std::string s;
    // 7 and 256 share no factor, so each run of 256 steps (0, 7, 14 and so on) meets each byte
    // value once, NUL and newline included.
    for (int i = 0; i < 20000; ++i) s.push_back(char(i * 7 % 256));
    return s;
}

TEST_F(FilesTest, WritesReplacesAndLeavesNoTemporaryFile) {
    const std::string path = m_dir + "/state";
    // The first round creates the file and the next two replace it, each time with another mode.
    // The mode is also appended to the content as a decimal number (0600 gives 384), so a round
    // that left the old file in place would show. The flag after the error is set for 0644 alone,
    // which covers both of its values.
    for (unsigned mode : {0600u, 0644u, 0700u}) {
        std::string content = Awkward() + std::to_string(mode);
        std::string error;
        ASSERT_TRUE(base::WriteFileAtomic(path, content, mode, &error, mode == 0644u)) << error;
        EXPECT_EQ(Slurp(path), content);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << "whatever the umask";
        EXPECT_EQ(Names(), std::set<std::string>{"state"});
    }
}

TEST_F(FilesTest, TheResultHoldsTheNewFileOpen) {
    const std::string path = m_dir + "/config";
    base::AtomicWrite how;
    how.durable = true;
    how.tempSuffix = ".tmp-XXXXXX";
    base::AtomicWriteResult r = base::WriteFileAtomic(path, "abc", how);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.file.Valid());
    struct stat open {
    }, named{};
    ASSERT_EQ(fstat(r.file.Get(), &open), 0);
    ASSERT_EQ(stat(path.c_str(), &named), 0);
    // The same inode shows that the descriptor is on the file now standing at the path, not on the
    // one it replaced or on a copy.
    EXPECT_EQ(open.st_ino, named.st_ino);
    EXPECT_EQ(open.st_size, 3);
}

// One write that must fail, with the step and the errno it has to report.
struct FailureCase {
    const char* name;
    const char* target;  // below the folder
    bool targetIsFolder;  // an existing folder stands where the file goes
    base::AtomicWriteStep step;
    int error;
};

// Found by googletest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class AtomicWriteFailures : public FilesTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AtomicWriteFailures, TellTheStepAndKeepWhatWasThere) {
    const FailureCase& c = GetParam();
    const std::string path = m_dir + "/" + c.target;
    if (c.targetIsFolder) {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        // Something inside the folder lets the test see that the failed write left its contents
        // alone.
        std::ofstream(path + "/inside") << "kept";
    }
    // Taken after the obstacle is made, so the folder in the way is part of what must still be
    // there.
    const std::set<std::string> before = Names();
    base::AtomicWrite how;
    how.durable = true;
    base::AtomicWriteResult r = base::WriteFileAtomic(path, "new", how);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failed, c.step);
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(r.file.Valid());
    EXPECT_EQ(Names(), before) << "no temporary file stays behind";
    if (c.targetIsFolder) {
        EXPECT_EQ(Slurp(path + "/inside"), "kept");
    }

    // The short form meets the same obstacle again, and its text must end with the message of the
    // same errno.
    std::string error;
    EXPECT_FALSE(base::WriteFileAtomic(path, "new", 0600, &error));
    EXPECT_EQ(error, "cannot write " + path + ": " + std::strerror(c.error));
}

// With "missing/file" the temporary file cannot even be created, since its folder is absent
// (ENOENT). With "taken" it can, and the failure comes when a file is renamed onto a folder
// (EISDIR).
INSTANTIATE_TEST_SUITE_P(
    Table, AtomicWriteFailures,
    ::testing::Values(FailureCase{"FolderMissing", "missing/file", false, base::AtomicWriteStep::kCreate, ENOENT},
                      FailureCase{"FolderInTheWay", "taken", true, base::AtomicWriteStep::kRename, EISDIR}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(FilesTest, ReadWholeFile) {
    const std::string path = m_dir + "/data";
    std::string content = Awkward();
    std::ofstream(path, std::ios::binary) << content;
    // Old content in the output shows whether the read replaces it or appends to it.
    std::string out = "old";
    ASSERT_TRUE(base::ReadWholeFile(path, out));
    EXPECT_EQ(out, content);

    // Empties the file while the output still holds the long content, so an empty file must clear
    // it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
    ASSERT_TRUE(base::ReadWholeFile(path, out));
    EXPECT_EQ(out, "");

    EXPECT_FALSE(base::ReadWholeFile(m_dir + "/missing", out));
    EXPECT_FALSE(base::ReadWholeFile(m_dir, out)) << "a folder is no file";
}

TEST_F(FilesTest, ReadUpToStopsAtTheLimitOrTheEnd) {
    const std::string path = m_dir + "/data";
    std::ofstream(path, std::ios::binary) << "0123456789";
    // Nothing, less than the file, exactly its 10 bytes, and more than it has. The file is opened
    // anew each round because reading moves the offset.
    for (size_t limit : {size_t(0), size_t(4), size_t(10), size_t(64)}) {
        base::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        std::string out;
        ASSERT_TRUE(base::ReadUpTo(fd.Get(), out, limit));
        EXPECT_EQ(out, std::string("0123456789").substr(0, limit)) << limit;
    }
}

TEST_F(FilesTest, WriteAllWritesEverythingThroughPartialWrites) {
    base::Pipe p;
    ASSERT_TRUE(p.Open());
    // 1048576 bytes; the write blocks until the other thread drains the pipe, so the reader has to
    // run at the same time.
    const std::string content(1 << 20, 'x');  // far more than a pipe holds
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        ssize_t n;
        while ((n = read(p.read.Get(), buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    });
    bool ok = base::WriteAll(p.write.Get(), content.data(), content.size());
    // Must come before the join: the reader's loop ends at end of file, which it gets once no
    // write end is open.
    p.write.Reset();
    reader.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(got.size(), content.size());

    base::Pipe closed;
    ASSERT_TRUE(closed.Open());
    closed.read.Reset();
    // By default SIGPIPE would end the whole test process at the next write; ignored, it lets the
    // write fail with EPIPE.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(base::WriteAll(closed.write.Get(), "x", 1));
    EXPECT_EQ(errno, EPIPE);
}

TEST(Files, DirectoryOf) {
    // The text is cut at the last slash, so "/a/b/" gives "/a/b", where dirname would give "/a". A
    // bare name gives "." and a file in the root gives "/", so the answer can be opened as a
    // folder.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c", "/a/b"}, {"/top", "/"}, {"bare", "."}, {"rel/x", "rel"}, {"/a/b/", "/a/b"},
    };
    for (auto [path, dir] : cases) EXPECT_EQ(base::DirectoryOf(path), dir) << path;
}

TEST_F(FilesTest, SyncDirectory) {
    EXPECT_TRUE(base::SyncDirectory(m_dir));
    EXPECT_FALSE(base::SyncDirectory(m_dir + "/missing"));
}

}  // namespace
