// The host's lines on standard error: one helper, so that every line has
// the same form, "velk-client: <text>", warnings "velk-client: warning:
// <text>". Each line goes out in one write, whole even when threads log at
// the same time. Nothing that may hold the access token is ever logged.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace host::log {

enum class Level {
    kError,  // something failed: the program or the request cannot go on
    kWarning,  // it goes on, but the user should know
    kInfo,  // what the host is doing
};

inline void Write(Level level, std::string_view text) {
    std::string line = "velk-client: ";
    if (level == Level::kWarning) line += "warning: ";
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

inline void Error(std::string_view text) {
    Write(Level::kError, text);
}
inline void Warning(std::string_view text) {
    Write(Level::kWarning, text);
}
inline void Info(std::string_view text) {
    Write(Level::kInfo, text);
}

}  // namespace host::log
