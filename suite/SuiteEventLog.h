// The suite's event log.
#pragma once

#include <string>

void WriteSysEventLog(const std::string& executable, const std::string& timestamp, const std::string& sourceFile,
                      const std::string& function, const int& line, const std::string& message,
                      const std::string& category);

// The same record with the reason the failing service gave, kept beside the
// record's own fields (an empty reason is no reason).
void WriteSysEventLog(const std::string& executable, const std::string& timestamp, const std::string& sourceFile,
                      const std::string& function, const int& line, const std::string& message,
                      const std::string& category, const std::string& reason);
