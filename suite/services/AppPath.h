// Where the application directory is when neither the host nor the
// environment names one: a program that keeps its modules beside itself
// (a build, a copied folder) uses its own folder; an installed program
// uses a folder of the user's own, under the user's data directory.
#pragma once

#include <string>

namespace suite {

// The application directory of an installed program for this user, in
// operating-system text, without a trailing "/": DATA/velk-client, where
// DATA is xdgDataHome when it is an absolute path, else HOME/.local/share
// (home: the given one when absolute, else the account's home directory).
// Empty when no home directory is known.
std::string UserAppDir(const char* xdgDataHome, const char* home);

// Makes the directory and any missing parent, each only its owner may
// enter (mode 0700; existing ones are left as they are). False, with the
// reason, when one cannot be made or is not a directory.
bool MakeUserDirs(const std::string& dir, std::string* error);

}  // namespace suite
