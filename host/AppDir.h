// The application folder, checked at start: the page keeps its saved
// configurations (and their key file) there, and learns only at the first
// save that it cannot write them. velk-client says so at once, naming the
// folder and the reason, and goes on (the page still shows and applies
// adapters; its save then fails with the page's own message).
#pragma once

#include <string>

namespace host {

// Checks that the folder dir can be written: makes it (mode 0700) when it
// is missing and its parent exists, then creates, writes and removes a probe
// file in it, as saving does. False with *why (what failed and the system's
// reason) when any step fails.
bool CheckFolderWritable(const std::string& dir, std::string* why);

// The application folder the page will use (the setting APP_DIR, else the
// suite's default), checked as above; empty when all is well, else the
// warning line to log.
std::string AppDirWarning();

}  // namespace host
