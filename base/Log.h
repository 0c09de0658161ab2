// The program's lines on standard error, one form for every layer:
//
//     velk-client: 2026-12-24T08:01:02.123Z warning: <text>
//
// the program's name, the time in UTC (ISO 8601, milliseconds), the level
// (error, warning or info) and the text, on one line. A line goes out in one
// write, whole even when threads log at the same time; a line break inside
// the text becomes a space. Nothing that may hold the access token is ever
// logged.
#pragma once

#include <string>
#include <string_view>

namespace base::log {

enum class Level {
    kError,  // something failed: the program or the request cannot go on
    kWarning,  // it goes on, but the user should know
    kInfo,  // what the program is doing
};

// The line for text at level and a time (milliseconds since 1970 UTC),
// with its line break. (No <chrono> here: this header is also compiled with
// GBK as the execution character set, which <chrono> does not survive.)
std::string FormatLine(Level level, std::string_view text, long long msSinceEpoch);

// Writes the line for now to standard error.
void Write(Level level, std::string_view text);

inline void Error(std::string_view text) {
    Write(Level::kError, text);
}
inline void Warning(std::string_view text) {
    Write(Level::kWarning, text);
}
inline void Info(std::string_view text) {
    Write(Level::kInfo, text);
}

}  // namespace base::log
