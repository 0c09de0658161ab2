// velk-client's command line: the saved configurations and the adapters
// from a shell, on the page's own services, store and rules
//
//   velk-client config list | show NAME | apply NAME [--adapter ID]
//   velk-client config export [NAME...] [--format velk|nmstate|keyfile]
//   velk-client config import FILE
//   velk-client adapters
//
// with --json, --app-dir DIR, --sandbox and --sandbox-nm. The help text
// (host::UsageText) describes them and the exit statuses below.
#pragma once

#include <string>
#include <vector>

namespace host::cli {

// The exit statuses, one per outcome.
enum Status : int {
    kOk = 0,  // done; an apply whose settings are in force
    kFailed = 1,  // a service or the configuration file failed
    kUsage = 2,  // a wrong command line or import file
    kNotFound = 3,  // no configuration or adapter of that name
    kNameRefused = 4,  // a name GBK cannot hold, empty, too long, or taken
    kRulesRefused = 5,  // the page's address rules refuse the configuration
    kConflict = 6,  // applied, but another machine answers for the address
    kProxyFailed = 7,  // applied, but the browser proxy could not be set
    kSwitchedOff = 8,  // the adapter is switched off
};

// True when the arguments (argv[1..]) ask for the command line rather than
// the page: their first word is "config" or "adapters", or --version is
// among them.
bool IsCommandLine(const std::vector<std::string>& args);

// Runs the command line; the exit status.
int Main(const std::vector<std::string>& args);

// "velk-client VERSION" and the lines a --version answer conventionally
// has.
std::string VersionText();

}  // namespace host::cli
