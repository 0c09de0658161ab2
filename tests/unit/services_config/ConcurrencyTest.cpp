// The configuration file under several processes: a writer killed at random
// moments, and two writers at once; the temporary key files of killed
// first saves.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "suite/Settings.h"
#include "suite/SuiteConfigFile.h"
#include "tests/unit/services_config/TestFiles.h"

namespace {

// Forks processes that write one configuration file through CCryptConfigFile, then checks from the
// parent, with a new object, what the file and its directory hold. Spawn records each child, Reap
// waits for it and strikes it off, and TearDown kills those still listed before the directory
// goes. Pipes link the two sides: in the kill test a byte reports a finished write, while in the
// tests with several writers closing the gate releases them together. Children report failures as
// exit codes. Keys and values follow from round and index, so the parent can recompute what a
// killed child wrote.
class ConfigProcessesTest : public ::testing::Test {
protected:
    // The event log setting is made before any fork, so the children start with it as well.
    void SetUp() override {
        dir = testfiles::MakeTempDir("velk-config-procs");
        path = dir + "/UserConfig_Ip.dat";
        suite::SetSetting("EVENTLOG_FILE", dir + "/events.log");
    }
    // A failed ASSERT leaves the test body early, so children may still be running here. Each is
    // waited for after the kill; otherwise a live writer could create files while the directory is
    // being removed.
    void TearDown() override {
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        suite::ClearSetting("EVENTLOG_FILE");
        std::filesystem::remove_all(dir);
    }

    // The child leaves through _exit, so it never returns into the test, runs TearDown or flushes
    // output buffers copied from the parent. A failed fork returns -1 and records nothing, which
    // is why callers assert a positive pid.
    pid_t Spawn(const std::function<int()>& body) {
        pid_t pid = fork();
        if (pid == 0) _exit(body());
        if (pid > 0) children.push_back(pid);
        return pid;
    }

    // Exit status of a child (-1 when it did not exit normally).
    int Reap(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Once waited for, a pid may be given to another process, so it must leave the list before
        // TearDown sends its kills.
        children.erase(std::remove(children.begin(), children.end(), pid), children.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string dir, path;
    std::vector<pid_t> children;
};

// Round 3, index 7 gives "r3-7". The round number keeps keys unique across rounds, so every write
// adds a key and none replaces an earlier one.
std::string KeyOf(int round, int n) {
    return "r" + std::to_string(round) + "-" + std::to_string(n);
}
// The filler is 0 to 699 letters long, so file sizes vary from write to write: round 1, index 2
// gives (74 + 1) % 700 = 75 times 'c', then "r1-2". The key at the end keeps values distinct even
// when lengths repeat.
std::string ValueOf(int round, int n) {
    return std::string(static_cast<size_t>((n * 37 + round) % 700), static_cast<char>('a' + n % 26)) + KeyOf(round, n);
}

// All rounds share one file, so each kill also puts the entries of the earlier rounds at risk, and
// expected carries those forward.
TEST_F(ConfigProcessesTest, AKilledWriterLeavesAReadableFileHoldingAPrefixOfItsWrites) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<std::string> expected;  // keys of all earlier rounds, in order
    int totalCompleted = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        pid_t pid = Spawn([&] {
            close(fds[0]);
            CCryptConfigFile f;
            if (f.Open(path, "") != 0) return 2;
            for (int n = 0;; ++n) {
                if (f.WriteString("KILL", KeyOf(round, n), ValueOf(round, n)) != 0) return 3;
                char c = 'w';
                // The byte goes out only after WriteString has succeeded, so the parent never
                // counts an unfinished write. A kill between the two calls leaves one saved write
                // unreported.
                if (write(fds[1], &c, 1) != 1) return 4;  // this write is complete
            }
        });
        ASSERT_GT(pid, 0);
        // The parent has to give up its own write end, or draining the pipe after the kill would
        // wait forever for the end of the data.
        close(fds[1]);
        // Wait for some completed writes, then kill at a random moment.
        int completed = 0;
        // Between 0 and 24 writes are awaited; 0 allows a kill before the first write or even
        // before Open.
        const int waitFor = static_cast<int>(rng() % 25);
        char c;
        while (completed < waitFor && read(fds[0], &c, 1) == 1) ++completed;
        ASSERT_EQ(waitFor, completed) << "the writer stopped by itself";
        usleep(rng() % 4000);
        kill(pid, SIGKILL);
        // -1 shows that the signal ended the child and not one of its exit codes. With the child
        // gone, the loop below collects the bytes still in the pipe and then meets its end.
        EXPECT_EQ(-1, Reap(pid));
        while (read(fds[0], &c, 1) == 1) ++completed;
        close(fds[0]);
        totalCompleted += completed;

        CCryptConfigFile f;
        ASSERT_EQ(0, f.Open(path, ""));
        std::vector<std::string> keys;
        ASSERT_EQ(0, f.GetKeyNames("KILL", keys));
        // This check must come first, since std::equal reads as many elements from keys as
        // expected holds.
        ASSERT_GE(keys.size(), expected.size());
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), keys.begin())) << "earlier rounds are intact";
        const int held = static_cast<int>(keys.size() - expected.size());
        EXPECT_GE(held, completed) << "every completed write is kept";
        // With 7 bytes counted, the file may hold 7 or 8 new keys: the eighth was saved but its
        // byte was never sent.
        EXPECT_LE(held, completed + 1) << "at most the write in progress besides";
        for (int n = 0; n < held; ++n) {
            EXPECT_EQ(KeyOf(round, n), keys[expected.size() + n]);
            std::string value;
            f.ReadString("KILL", KeyOf(round, n), "", value);
            EXPECT_EQ(ValueOf(round, n), value);
        }
        // Taking the list as found also carries over a write that was saved but not reported.
        expected = keys;
        EXPECT_TRUE(testfiles::NamesStartingWith(dir, "UserConfig_Ip.dat.damaged").empty());
    }
    // A round may kill its writer before any write completes; this makes sure that not all twelve
    // did.
    EXPECT_GT(totalCompleted, 0);

    // Temporary files of a killed writer are cleared by the next write.
    testfiles::WriteBytes(path + ".tmp-AbC123", "left by a killed writer");
    CCryptConfigFile f;
    ASSERT_EQ(0, f.Open(path, ""));
    ASSERT_EQ(0, f.WriteString("KILL", "after", "x"));
    EXPECT_TRUE(testfiles::NamesStartingWith(dir, "UserConfig_Ip.dat.tmp-").empty());
}

// Each writer adds 150 keys of its own and reads each back at once. If a writer saved an outdated
// copy over the other's work, keys would be missing from the final 300.
TEST_F(ConfigProcessesTest, TwoWritersAtOnceLoseNothing) {
    constexpr int kPerWriter = 150;
    int gate[2];
    ASSERT_EQ(0, pipe(gate));
    std::vector<pid_t> pids;
    for (int w = 0; w < 2; ++w) {
        pids.push_back(Spawn([&, w] {
            // A pipe reports its end only when every copy of the write end is closed, so each
            // child must close the one it inherited.
            close(gate[1]);
            char c;
            if (read(gate[0], &c, 1) != 0) return 5;  // wait until the gate closes
            CCryptConfigFile f;
            if (f.Open(path, "") != 0) return 2;
            for (int i = 0; i < kPerWriter; ++i) {
                std::string key = "w" + std::to_string(w) + "-" + std::to_string(i);
                if (f.WriteString("MULTI", key, key + "=value") != 0) return 3;
                std::string back;
                if (f.ReadString("MULTI", key, "", back) != 0 || back != key + "=value") return 4;
            }
            return 0;
        }));
        ASSERT_GT(pids.back(), 0);
    }
    close(gate[0]);
    close(gate[1]);  // both start together
    for (pid_t pid : pids) EXPECT_EQ(0, Reap(pid));

    CCryptConfigFile f;
    ASSERT_EQ(0, f.Open(path, ""));
    std::vector<std::string> keys;
    ASSERT_EQ(0, f.GetKeyNames("MULTI", keys));
    EXPECT_EQ(static_cast<size_t>(2 * kPerWriter), keys.size());
    for (int w = 0; w < 2; ++w) {
        int next = 0;  // each writer's keys appear in its own order
        // The two writers' keys may interleave in any way, such as w0-0, w1-0, w0-1; the prefix
        // filter checks each sequence by itself.
        for (const auto& k : keys) {
            std::string prefix = "w" + std::to_string(w) + "-";
            if (k.compare(0, prefix.size(), prefix) != 0) continue;
            EXPECT_EQ(prefix + std::to_string(next), k);
            std::string value;
            f.ReadString("MULTI", k, "", value);
            EXPECT_EQ(k + "=value", value);
            ++next;
        }
        EXPECT_EQ(kPerWriter, next);
    }
}

// ---- temporary key files ---------------------------------------------------

const char* const kKeyTmp = ".velk-config.key.tmp-";

// Four names share the prefix, but only an unlocked regular file with a six-character ending may
// go. The locked file, the seven-character ending and the symbolic link stay, and so does the
// link's target.
TEST_F(ConfigProcessesTest, OpenRemovesOnlyTheTemporaryKeyFilesNoLivingCreatorHolds) {
    const std::string stale = dir + "/" + kKeyTmp + "AbC123";
    const std::string held = dir + "/" + kKeyTmp + "HeLd42";
    const std::string tooLong = dir + "/" + kKeyTmp + "toolong";
    const std::string link = dir + "/" + kKeyTmp + "SyMlNk";
    const std::string outside = dir + "/outside";
    testfiles::WriteBytes(stale, "left by a killed first save");
    testfiles::WriteBytes(held, "a creator at work");
    testfiles::WriteBytes(tooLong, "not a name of ours");
    testfiles::WriteBytes(outside, "must stay");
    ASSERT_EQ(0, symlink(outside.c_str(), link.c_str()));
    // A creator at work holds an flock on its file, as the store's own does.
    int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // An flock belongs to the open file description, so it blocks other opens of the file even
    // within this process. That lets one process play both the creator and the cleaner.
    ASSERT_EQ(0, flock(holder, LOCK_EX));

    CCryptConfigFile f;
    ASSERT_EQ(0, f.Open(path, ""));
    std::vector<std::string> left = testfiles::NamesStartingWith(dir, kKeyTmp);
    std::sort(left.begin(), left.end());
    // The order is by byte value, upper case before lower case, so "toolong" comes last.
    EXPECT_EQ(left, (std::vector<std::string>{std::string(kKeyTmp) + "HeLd42", std::string(kKeyTmp) + "SyMlNk",
                                              std::string(kKeyTmp) + "toolong"}));
    EXPECT_EQ("must stay", testfiles::ReadBytes(outside));

    // Let go, the creator's file is a dead one's at the next open.
    close(holder);
    CCryptConfigFile again;
    ASSERT_EQ(0, again.Open(path, ""));
    ASSERT_EQ(0, again.WriteString("S", "k", "v"));
    left = testfiles::NamesStartingWith(dir, kKeyTmp);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{std::string(kKeyTmp) + "SyMlNk", std::string(kKeyTmp) + "toolong"}));
}

// Every round gets a new directory, so each child starts without a key file or a configuration
// file.
TEST_F(ConfigProcessesTest, FirstSavesKilledAtRandomMomentsLeaveNoTemporaryKeyFileBehind) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string sub = dir + "/r" + std::to_string(round);
        ASSERT_TRUE(std::filesystem::create_directory(sub));
        const std::string file = sub + "/UserConfig_Ip.dat";
        pid_t pid = Spawn([&] {
            CCryptConfigFile f;
            f.Open(file, "");
            return f.WriteString("FIRST", "k", "v") == 0 ? 0 : 3;
        });
        ASSERT_GT(pid, 0);
        // The kill lands at a random moment of the first save: the moment
        // is what this test varies, not a wait for an answer.
        usleep(rng() % 3000);
        // The child may already have finished. Until Reap waits for it, its pid stays reserved, so
        // the signal cannot hit another process.
        kill(pid, SIGKILL);
        Reap(pid);

        CCryptConfigFile f;
        // The killed save may have left nothing, only a key, or a complete file. Open has to
        // succeed in each of these states and clear any leftover.
        ASSERT_EQ(0, f.Open(file, ""));
        EXPECT_TRUE(testfiles::NamesStartingWith(sub, kKeyTmp).empty());
        ASSERT_EQ(0, f.WriteString("FIRST", "after", "x"));
        std::string back;
        f.ReadString("FIRST", "after", "", back);
        EXPECT_EQ("x", back);
        EXPECT_TRUE(testfiles::NamesStartingWith(sub, kKeyTmp).empty());
    }
}

// Four processes find no key at the same moment. If they went on with different keys, one could
// not read what another had saved, and entries would be lost from the count of four.
TEST_F(ConfigProcessesTest, FirstSavesOfSeveralProcessesAtOnceAllSucceedWithOneKey) {
    constexpr int kRounds = 10, kWriters = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string sub = dir + "/s" + std::to_string(round);
        ASSERT_TRUE(std::filesystem::create_directory(sub));
        const std::string file = sub + "/UserConfig_Ip.dat";
        int gate[2];
        ASSERT_EQ(0, pipe(gate));
        std::vector<pid_t> pids;
        for (int w = 0; w < kWriters; ++w) {
            pids.push_back(Spawn([&, w] {
                close(gate[1]);
                char c;
                if (read(gate[0], &c, 1) != 0) return 5;
                CCryptConfigFile f;
                if (f.Open(file, "") != 0) return 2;
                return f.WriteString("FIRST", "w" + std::to_string(w), "v") == 0 ? 0 : 3;
            }));
            ASSERT_GT(pids.back(), 0);
        }
        close(gate[0]);
        close(gate[1]);
        for (pid_t pid : pids) EXPECT_EQ(0, Reap(pid));
        CCryptConfigFile f;
        ASSERT_EQ(0, f.Open(file, ""));
        std::vector<std::string> keys;
        ASSERT_EQ(0, f.GetKeyNames("FIRST", keys));
        EXPECT_EQ(static_cast<size_t>(kWriters), keys.size());
        EXPECT_TRUE(testfiles::NamesStartingWith(sub, kKeyTmp).empty());
    }
}

}  // namespace
