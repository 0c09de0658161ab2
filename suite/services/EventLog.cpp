// The suite's event log: every record goes to syslog (journald keeps it) and,
// when the setting EVENTLOG_FILE names a file, is appended to that file as
// one line.
//
// File sink format, UTF-8, one record per line, seven tab-separated fields:
//   executable, timestamp, source file, function, line, message, category
// and, when the failing service gave a reason, an eighth field with it (so
// a reader of the seven fields reads every record the same way).
// A backslash, tab, line feed or carriage return inside a field is written
// as "\\", "\t", "\n" or "\r", so that a record always stays one line.
//
// Every record is also written to standard error, one line with its reason,
// for whoever runs the host.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/Log.h"
#include "base/UniqueFd.h"
#include "suite/ServiceBackends.h"
#include "suite/Settings.h"
#include "suite/SuiteEventLog.h"
#include "suite/services/EventLog.h"
#include "suite/services/Real.h"
#include "win/Text.h"

namespace suite {
namespace {

std::string EscapeField(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// A text as one line: line breaks become blanks.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    return out;
}

std::mutex g_syslogMutex;
bool g_syslogOpened = false;

void OpenSyslogLocked() {
    if (g_syslogOpened) return;
    openlog("velk-client", LOG_PID, LOG_USER);
    g_syslogOpened = true;
}

class SyslogEventLogBackend : public IEventLogBackend {
public:
    void Write(const EventRecord& r) override {
        const std::string message = win::ToUtf8(r.message);
        const std::string category = win::ToUtf8(r.category);
        const std::string source = win::ToUtf8(r.sourceFile);
        const std::string function = win::ToUtf8(r.function);
        const std::string executable = win::ToUtf8(r.executable);
        const std::string timestamp = win::ToUtf8(r.timestamp);
        const std::string reason = win::ToUtf8(r.reason);

        std::lock_guard<std::mutex> lock(g_syslogMutex);
        OpenSyslogLocked();
        const std::string because = reason.empty() ? "" : ": " + OneLine(reason);
        syslog(LOG_WARNING, "[%s] %s:%d %s: %s (%s, %s)%s", category.c_str(), source.c_str(), r.line, function.c_str(),
               message.c_str(), executable.c_str(), timestamp.c_str(), because.c_str());
        base::log::Warning(message + " (" + source + ":" + std::to_string(r.line) + ")" + because);

        const std::string file = Setting("EVENTLOG_FILE");
        if (file.empty()) return;
        std::string line = EscapeField(executable) + '\t' + EscapeField(timestamp) + '\t' + EscapeField(source) + '\t' +
                           EscapeField(function) + '\t' + std::to_string(r.line) + '\t' + EscapeField(message) + '\t' +
                           EscapeField(category) + (reason.empty() ? "" : '\t' + EscapeField(reason)) + '\n';
        base::UniqueFd out(open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
        if (!out) {
            int e = errno;
            syslog(LOG_ERR, "event log file %s cannot be opened: %s", file.c_str(), strerror(e));
            return;
        }
        // One write() per record: with O_APPEND the line lands whole at the
        // end even when several processes share the file.
        ssize_t n;
        do {
            n = ::write(out.Get(), line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(line.size()))
            syslog(LOG_ERR, "event log file %s: record not written completely", file.c_str());
    }
};

}  // namespace

void ReportServiceNote(const std::string& utf8) {
    const std::string line = OneLine(utf8);
    std::lock_guard<std::mutex> lock(g_syslogMutex);
    OpenSyslogLocked();
    syslog(LOG_NOTICE, "%s", line.c_str());
    base::log::Warning(line);
}

IEventLogBackend& RealEventLogBackend() {
    static SyslogEventLogBackend backend;
    return backend;
}

}  // namespace suite

void WriteSysEventLog(const std::string& executable, const std::string& timestamp, const std::string& sourceFile,
                      const std::string& function, const int& line, const std::string& message,
                      const std::string& category) {
    WriteSysEventLog(executable, timestamp, sourceFile, function, line, message, category, std::string());
}

void WriteSysEventLog(const std::string& executable, const std::string& timestamp, const std::string& sourceFile,
                      const std::string& function, const int& line, const std::string& message,
                      const std::string& category, const std::string& reason) {
    suite::EventRecord record;
    record.executable = executable;
    record.timestamp = timestamp;
    record.sourceFile = sourceFile;
    record.function = function;
    record.line = line;
    record.message = message;
    record.category = category;
    record.reason = reason;
    suite::EventLogBackend().Write(record);
}
