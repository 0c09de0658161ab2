// The files of the command line's `config export` and `config import`:
//
//   velk     JSON, UTF-8: every configuration with its name and its fields,
//            read back by `config import` (the only format it reads);
//   nmstate  an nmstate state file (YAML) for one interface;
//   keyfile  a NetworkManager keyfile profile (.nmconnection).
//
// The records are the page's own (SavedIpConfig, GBK texts); the fleet
// formats take the settings the apply pipeline would hand the adapter
// service (PrepareRecord), so that a fleet gets what this program applies.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apply/ApplyPipeline.h"
#include "configs/SavedIpConfig.h"

namespace host::cli {

// ---- velk ------------------------------------------------------------------------------

// One configuration as a JSON object, UTF-8 (also `show --json`).
nlohmann::ordered_json ConfigToJson(const SavedIpConfig& config);
// The velk file of the configurations, in the order given.
std::string FormatVelkFile(const std::vector<SavedIpConfig>& configs);

// One problem found in an import file: the entry (0-based, -1 for the file
// itself) and what is wrong (UTF-8, naming the field or the character).
struct ImportProblem {
    int entry = -1;
    std::string name;  // the entry's name as written in the file (UTF-8)
    std::string what;
    bool aboutName = false;  // the name itself is refused (not the file or a field)
};

// Reads a velk file into records (GBK). Every entry is checked - a name and
// every text that GBK can hold, addresses as the page's address fields hold
// them, a port of at most five digits, no comma in a field (the stored
// value would cut it there), no name twice - and every problem is listed;
// false when there is any (records are then not to be used). The name rule
// of the name dialog and clashes with a store are the caller's.
bool ParseVelkFile(const std::string& text, std::vector<SavedIpConfig>& records, std::vector<ImportProblem>& problems);

// ---- fleet formats -----------------------------------------------------------------------

// The IPv4 settings of a configuration, as the adapter service would get
// them, in UTF-8 dotted quads.
struct FleetSettings {
    bool autoIp = false;
    std::vector<std::pair<std::string, int>> addresses;  // address, prefix length
    std::vector<std::string> gateways;  // first the default gateway, then further ones
    std::vector<std::string> dns;
    bool ignoreAutoDns = false;  // fixed servers replace the automatic ones
};

// The settings, or the outcome that refuses them (kSucceeded when they
// hold): one of the page's rules, or kAdapterFailed with the adapter
// service's reason in *why, which also names a stored address that the
// page's fields cannot hold.
ApplyOutcome FleetSettingsOf(const SavedIpConfig& config, FleetSettings& out, std::string* why);

// The nmstate state file and the keyfile profile for the interface ifname
// (UTF-8). The keyfile's id is the configuration's name and its uuid is
// derived from the name, so that exporting again gives the same profile.
std::string FormatNmstate(const std::string& nameUtf8, const std::string& ifname, const FleetSettings& s);
std::string FormatKeyfile(const std::string& nameUtf8, const std::string& ifname, const FleetSettings& s);
std::string ProfileUuid(const std::string& nameUtf8);

}  // namespace host::cli
