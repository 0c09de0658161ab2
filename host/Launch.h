// Opening the desktop's browser at the host's address.
#pragma once

#include <string>

namespace host {

// The full path of `program` found on PATH, or "".
std::string FindOnPath(const std::string& program);
// Starts xdg-open with the URL as its one argument, or else a Chromium found
// on PATH, detached from the host (no shell, no zombie). False with a
// message when neither could be started.
bool OpenBrowser(const std::string& url, std::string* error);

}  // namespace host
