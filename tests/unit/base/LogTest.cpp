// The form of the program's lines on standard error.
#include <gtest/gtest.h>

#include <time.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"

namespace {

using base::log::Level;

// The time now in ms since 1970 (tests are compiled with GBK as the
// execution character set, which <chrono> does not survive).
long long NowMs() {
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    // The nanosecond part is 0 to 999999999, so the division gives 0 to 999 whole milliseconds.
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

TEST(LogLine, NameTimeInUtcLevelAndTextOnOneLine) {
    struct Case {
        Level level;
        long long ms;
        std::string text;
        std::string line;
    };
    // 1798099262123 ms: 2026-12-24 08:01:02.123 UTC.
    const std::vector<Case> cases = {
        {Level::kError, 1798099262123, "the plug-in X was not found",
         "velk-client: 2026-12-24T08:01:02.123Z error: the plug-in X was not found\n"},
        {Level::kWarning, 1798099262000, "w", "velk-client: 2026-12-24T08:01:02.000Z warning: w\n"},
        {Level::kInfo, 0, "building", "velk-client: 1970-01-01T00:00:00.000Z info: building\n"},
        {Level::kInfo, 951782400999, "leap day", "velk-client: 2000-02-29T00:00:00.999Z info: leap day\n"},
        {Level::kWarning, -1, "before 1970", "velk-client: 1969-12-31T23:59:59.999Z warning: before 1970\n"},
        {Level::kWarning, 1798099262123, "two\nlines\r\nhere",
         "velk-client: 2026-12-24T08:01:02.123Z warning: two lines  here\n"},
        {Level::kError, 1798099262123, "", "velk-client: 2026-12-24T08:01:02.123Z error: \n"},
    };
    // The awkward rows: -1 ms must round down to second -1 with 999 ms, not to second 0 with a
    // negative part; 2000 is a leap year although it divides by 100; and each line-break character
    // becomes one blank, so "\r\n" leaves two.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.line, base::log::FormatLine(c.level, c.text, c.ms));
    }
}

// Eight threads write 50 lines each while standard error is captured. Each captured line must
// match the whole pattern, so two lines mixed together or one torn apart fail the test, and the
// times must lie between the clock readings taken before and after.
TEST(LogLine, WriteGivesTheCurrentTimeAndWholeLinesFromManyThreads) {
    ::testing::internal::CaptureStderr();
    const long long before = NowMs();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // The 200 x's make the line long, which gives a write done in pieces more room to be
            // interrupted.
            for (int i = 0; i < 50; ++i) base::log::Warning("thread " + std::to_string(t) + std::string(200, 'x'));
        });
    for (auto& th : threads) th.join();
    const long long after = NowMs();
    const std::string err = ::testing::internal::GetCapturedStderr();
    static const std::regex line(
        R"(velk-client: (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) warning: thread [0-7]x{200})");
    // "velk-client: " is 13 characters and the time after it 24, so this cuts out just the time.
    // The upper bound below gets one millisecond of slack.
    const std::string low = base::log::FormatLine(Level::kInfo, "", before).substr(13, 24);
    const std::string high = base::log::FormatLine(Level::kInfo, "", after + 1).substr(13, 24);
    size_t lines = 0;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        ASSERT_NE(std::string::npos, end) << "the last line ends";
        std::string one = err.substr(start, end - start);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(one, m, line)) << one;
        // ISO 8601 in UTC with a fixed width sorts as text.
        EXPECT_LE(low, m[1].str());
        EXPECT_GE(high, m[1].str());
        // Lines are counted as well as matched, since a line lost as a whole would break no
        // pattern.
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(8u * 50u, lines);
}

}  // namespace
