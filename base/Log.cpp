#include "base/Log.h"

#include <cstdio>
#include <ctime>

namespace base::log {

namespace {

const char* LevelName(Level level) {
    switch (level) {
    case Level::kError:
        return "error";
    case Level::kWarning:
        return "warning";
    case Level::kInfo:
        break;
    }
    return "info";
}

}  // namespace

std::string FormatLine(Level level, std::string_view text, long long ms) {
    // Whole seconds rounded down, also before 1970, and the rest in ms.
    long long seconds = ms / 1000;
    long long rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(rest));
    std::string line = "velk-client: ";
    line += stamp;
    line += ' ';
    line += LevelName(level);
    line += ": ";
    for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');
    return line;
}

void Write(Level level, std::string_view text) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::string line = FormatLine(level, text, static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    // stderr is unbuffered and locked per call: the line goes out in one
    // write, never mixed with another thread's.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace base::log
