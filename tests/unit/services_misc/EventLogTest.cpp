// The event log's file sink (the syslog side has no reader in a test).
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "suite/ServiceBackends.h"
#include "suite/Settings.h"
#include "suite/SuiteEventLog.h"
#include "win/Text.h"

namespace {

// Writes records through WriteSysEventLog and reads them back from the file named by the
// EVENTLOG_FILE setting, from captured standard error or from an installed backend. Text goes in
// as GBK and is expected as UTF-8, one line per record with tabs between the fields. The checks
// first split the raw line with SplitOn, which keeps empty pieces, and only then undo the escapes
// of each field with Unescape. The last test has several processes append to the same file at
// once.
std::vector<std::string> SplitOn(const std::string& s, char sep) {
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == sep) parts.emplace_back();
        else parts.back().push_back(c);
    }
    return parts;
}

// Undoes the field escapes from left to right, taking a backslash and the character after it as
// one unit. An escaped backslash followed by n therefore gives a backslash and the letter n, not a
// line feed. An unknown escape yields its second character, and a lone backslash at the end is
// kept.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out.push_back(s[i]);
            continue;
        }
        char n = s[++i];
        out.push_back(n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n);
    }
    return out;
}

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velk-eventlog-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        file = dir + "/events.log";
        // Only the path is set here. The file does not exist until a test or the first record
        // creates it.
        suite::SetSetting("EVENTLOG_FILE", file);
    }
    void TearDown() override {
        suite::ClearSetting("EVENTLOG_FILE");
        std::filesystem::remove_all(dir);
    }
    std::vector<std::string> Lines() {
        std::ifstream in(file, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file and an empty one both give no lines, where splitting the empty text would
        // give one empty line.
        if (all.empty()) return {};
        EXPECT_EQ('\n', all.back()) << "every record ends its line";
        // The final line feed is dropped before splitting, otherwise an extra empty record would
        // appear at the end.
        all.pop_back();
        return SplitOn(all, '\n');
    }
    std::string dir, file;
};

TEST_F(EventLogTest, EachRecordIsOneUtf8LineOfSevenFields) {
    struct Case {
        std::string executable, timestamp, source, function;
        int line;
        std::string message, category;
    };
    // The second case puts tabs, line feeds, carriage returns and backslashes into the text
    // fields. If one were written raw, the line count or the field count below would be wrong. The
    // third shows that empty fields keep their places.
    const std::vector<Case> cases = {
        {"VELKClient.exe", "Wed Mar  1 21:59:35 2017", "DlgTcpipConfig", "CDlgTcpipConfig::OnBnClickedButtonApply",
         1234, "设置IP地址失败！", "一般问题"},
        {"a\tb", "t\\s", "line\nbreak", "cr\r\nlf", -1, "tab\there\\n is not a newline", ""},
        {"", "", "", "", 0, "", "一般问题"},
    };
    for (const auto& c : cases)
        WriteSysEventLog(c.executable, c.timestamp, c.source, c.function, c.line, c.message, c.category);
    auto lines = Lines();
    ASSERT_EQ(cases.size(), lines.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        // Splitting comes before unescaping: a tab inside a field is stored as a backslash and a
        // t, so only real separators cut the line.
        auto f = SplitOn(lines[i], '\t');
        ASSERT_EQ(7u, f.size());
        const Case& c = cases[i];
        EXPECT_EQ(win::ToUtf8(c.executable), Unescape(f[0]));
        EXPECT_EQ(win::ToUtf8(c.timestamp), Unescape(f[1]));
        EXPECT_EQ(win::ToUtf8(c.source), Unescape(f[2]));
        EXPECT_EQ(win::ToUtf8(c.function), Unescape(f[3]));
        EXPECT_EQ(std::to_string(c.line), f[4]);
        EXPECT_EQ(win::ToUtf8(c.message), Unescape(f[5]));
        EXPECT_EQ(win::ToUtf8(c.category), Unescape(f[6]));
    }
    std::string utf8;
    EXPECT_TRUE(win::GbkToUtf8(cases[0].message, utf8));
    EXPECT_NE(std::string::npos, lines[0].find(utf8)) << "the file holds UTF-8, not GBK";
}

TEST_F(EventLogTest, AReasonIsAnEighthFieldAndGoesToStandardErrorWithTheRecord) {
    struct Case {
        std::string reason;  // GBK, as the page passes it
        // An empty reason adds no field and no trailing tab, so that record keeps the seven-field
        // form.
        size_t fields;
    };
    const std::vector<Case> cases = {
        {"cannot add default route via 192.168.77.255: Invalid input data or parameter", 8},
        {"two\tparts\nand a line \\ break", 8},
        {"网卡 eth0 已关闭", 8},
        {"", 7},
    };
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases)
        WriteSysEventLog("VELKClient.exe", "ts", "DlgTcpipConfig", "fn", 750, "修改IP配置失败！", "一般问题", c.reason);
    // This also ends the capture, so failure messages from the checks below reach the real
    // standard error.
    const std::string err = ::testing::internal::GetCapturedStderr();
    auto lines = Lines();
    ASSERT_EQ(cases.size(), lines.size());
    auto errLines = SplitOn(err, '\n');
    // The text ends with a line feed, so SplitOn adds one empty piece: four records give five
    // pieces.
    ASSERT_EQ(cases.size() + 1, errLines.size()) << "one line per record:\n" << err;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        auto f = SplitOn(lines[i], '\t');
        ASSERT_EQ(cases[i].fields, f.size());
        EXPECT_EQ("750", f[4]);
        EXPECT_EQ(win::ToUtf8("修改IP配置失败！"), Unescape(f[5]));
        EXPECT_EQ(win::ToUtf8("一般问题"), Unescape(f[6]));
        if (f.size() == 8) {
            EXPECT_EQ(win::ToUtf8(cases[i].reason), Unescape(f[7]));
        }
        EXPECT_NE(std::string::npos, errLines[i].find(win::ToUtf8("修改IP配置失败！"))) << errLines[i];
        std::string shown = win::ToUtf8(cases[i].reason);
        // On standard error a line feed in the reason is expected as a space, which keeps each
        // record on one line. Tabs and backslashes are expected unchanged there, unlike in the
        // file.
        for (char& ch : shown)
            if (ch == '\n') ch = ' ';
        EXPECT_NE(std::string::npos, errLines[i].find(shown)) << errLines[i];
    }
}

TEST_F(EventLogTest, TheReasonReachesAnInstalledBackend) {
    struct Recorder : suite::IEventLogBackend {
        std::vector<suite::EventRecord> records;
        void Write(const suite::EventRecord& r) override { records.push_back(r); }
    } recorder;
    suite::SetEventLogBackend(&recorder);
    WriteSysEventLog("x", "t", "s", "f", 1, "m", "c", "why");
    WriteSysEventLog("x", "t", "s", "f", 2, "m", "c");
    // The recorder is a local object, so it is uninstalled before the first ASSERT, which could
    // leave the function and end the recorder's life while it is still installed.
    suite::SetEventLogBackend(nullptr);
    ASSERT_EQ(2u, recorder.records.size());
    EXPECT_EQ("why", recorder.records[0].reason);
    // A call without the last argument reaches the backend as an empty reason.
    EXPECT_EQ("", recorder.records[1].reason);
}

TEST_F(EventLogTest, RecordsAreAppendedToWhatIsThere) {
    // The temporary stream closes at the end of this statement, so the line is on disk before the
    // first record is written.
    std::ofstream(file) << "earlier line\n";
    WriteSysEventLog("x", "t", "s", "f", 1, "first", "c");
    WriteSysEventLog("x", "t", "s", "f", 2, "second", "c");
    auto lines = Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("earlier line", lines[0]);
    EXPECT_NE(std::string::npos, lines[1].find("first"));
    EXPECT_NE(std::string::npos, lines[2].find("second"));
}

TEST_F(EventLogTest, WithoutTheSettingOrWithABadPathNoFileIsWritten) {
    suite::ClearSetting("EVENTLOG_FILE");
    unsetenv("VELK_EVENTLOG_FILE");
    WriteSysEventLog("x", "t", "s", "f", 1, "to syslog only", "c");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    // The parent directory does not exist. The writer must neither create it nor fail the caller,
    // so dir stays empty.
    suite::SetSetting("EVENTLOG_FILE", dir + "/missing/events.log");
    WriteSysEventLog("x", "t", "s", "f", 1, "nowhere to go", "c");
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(EventLogTest, RecordsOfSeveralProcessesStayWholeLines) {
    constexpr int kProcesses = 3, kRecords = 200;
    // Long records make it likelier that lines would mix if one record were written in several
    // parts.
    const std::string longText(3000, 'L');
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < kRecords; ++i)
                WriteSysEventLog("VELKClient.exe", "t", "src", "fn", i, "p" + std::to_string(p) + " " + longText, "c");
            // Ends the child at once, without returning into the test framework or running
            // TearDown, which would delete the shared directory. It flushes no stdio buffers
            // either, so every record must have reached the file during its own call.
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto lines = Lines();
    ASSERT_EQ(static_cast<size_t>(kProcesses * kRecords), lines.size());
    // Holds the next record number expected from each process. Lines of different processes may
    // alternate freely, but those of one process must count up from 0 to 199.
    std::vector<int> next(kProcesses, 0);
    for (const auto& l : lines) {
        auto f = SplitOn(l, '\t');
        ASSERT_EQ(7u, f.size());
        // The message starts with "p" and the process number, so the second character is the
        // digit. This holds for at most ten processes.
        int p = f[5][1] - '0';
        ASSERT_TRUE(p >= 0 && p < kProcesses) << f[5].substr(0, 10);
        EXPECT_EQ("p" + std::to_string(p) + " " + longText, f[5]);
        EXPECT_EQ(std::to_string(next[p]++), f[4]) << "each process's records in order";
    }
}

}  // namespace
