// The export and import files of the command line (see Formats.h).
#include "host/cli/Formats.h"

#include <glib.h>

#include <cstdio>
#include <memory>
#include <set>

#include "suite/services/AdapterCore.h"
#include "win/Text.h"

namespace host::cli {
namespace {

using json = nlohmann::ordered_json;

// FormatVelkFile writes this text and ParseVelkFile compares it exactly, so changing it makes the
// reader refuse files exported before the change.
constexpr const char* kVelkFormat = "velk-client configurations";
// The reader accepts this number alone, not a range: raising it to 2 would refuse files that say
// 1.
constexpr int kVelkVersion = 1;

// The record's fields by their names in the file, in the order of the
// stored value.
struct TextField {
    const char* key;
    std::string SavedIpConfig::*member;
    // True sends an imported value through IsCanonicalAddressText; false leaves it to the other
    // checks, such as the port's.
    bool address;
};
// ConfigToJson and ParseVelkFile both walk this table, so a row added here is written and read
// without further code. The name has no row: it is mandatory on import and has its own problem
// flag.
const TextField kTextFields[] = {
    {"ip", &SavedIpConfig::strIp, true},
    {"mask", &SavedIpConfig::strMask, true},
    {"gateway", &SavedIpConfig::strGateway, true},
    {"dns1", &SavedIpConfig::strDns1, true},
    {"dns2", &SavedIpConfig::strDns2, true},
    {"ip2", &SavedIpConfig::strIp2, true},
    {"mask2", &SavedIpConfig::strMask2, true},
    {"gateway2", &SavedIpConfig::strGateway2, true},
    {"proxyAddress", &SavedIpConfig::strProxyAddress, true},
    {"proxyPort", &SavedIpConfig::strProxyPort, false},
    {"adapter", &SavedIpConfig::strAdapterName, false},
};
struct FlagField {
    const char* key;
    bool SavedIpConfig::*member;
};
const FlagField kFlagFields[] = {
    {"autoIp", &SavedIpConfig::bAutoIp},
    {"autoDns", &SavedIpConfig::bAutoDns},
    {"proxySetting", &SavedIpConfig::bProxySetting},
    {"useProxy", &SavedIpConfig::bUseProxy},
};

// A name or text of a GBK record, for the file: bytes that are not GBK
// (a damaged store) become "?", so the file is always UTF-8.
std::string Utf8Of(const std::string& gbk) {
    std::string out;
    if (win::GbkToUtf8(gbk, out)) return out;
    return win::ToUtf8(gbk);
}

// Looks at length and digits only, so "" and "00080" both pass. The empty text must pass for a
// record without a port to be read back.
bool IsPortText(const std::string& s) {
    if (s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A text for a comment line of a YAML or key file: one line.
std::string OneLine(const std::string& s) {
    std::string out;
    // Without the cast, where char is signed, the bytes of a UTF-8 character beyond ASCII would
    // count as below 0x20 and become blanks.
    for (char c : s) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c);
    return out;
}

// YAML's double-quoted scalar.
std::string YamlQuoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7f) {
            // Room for the backslash, the x, two hex digits and the closing zero: a line feed
            // becomes \x0A.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", u);
            out += esc;
        } else {
            // Bytes from 0x80 up go through as they are. YAML reads \xNN as a code point, not a
            // byte, so escaping the bytes of a UTF-8 character one by one would turn it into
            // several others.
            out.push_back(c);
        }
    }
    return out + "\"";
}

}  // namespace

json ConfigToJson(const SavedIpConfig& config) {
    json j = json::object();
    j["name"] = Utf8Of(config.strName);
    // The adapter is also a row of kTextFields, so the loop below assigns it again. An ordered
    // object keeps a key where it was first inserted; this line therefore only puts it second,
    // right after the name.
    j["adapter"] = Utf8Of(config.strAdapterName);
    for (const FlagField& f : kFlagFields) j[f.key] = config.*(f.member);
    for (const TextField& f : kTextFields) j[f.key] = Utf8Of(config.*(f.member));
    return j;
}

std::string FormatVelkFile(const std::vector<SavedIpConfig>& configs) {
    json file = json::object();
    file["format"] = kVelkFormat;
    file["version"] = kVelkVersion;
    file["configurations"] = json::array();
    for (const SavedIpConfig& c : configs) file["configurations"].push_back(ConfigToJson(c));
    // dump() throws on a string that is not UTF-8; the Utf8Of calls in ConfigToJson are what keep
    // a damaged record from stopping the export.
    return file.dump(2) + "\n";
}

// Works in two stages. A fault of the file itself is listed with entry -1 and ends the reading;
// after that, faults of entries are collected and the loop goes on, so one run reports them
// together. A refused entry may still leave a partly filled record, or none at all, so records
// match the entries one to one only when the result is true.
bool ParseVelkFile(const std::string& text, std::vector<SavedIpConfig>& records, std::vector<ImportProblem>& problems) {
    records.clear();
    problems.clear();
    json file;
    try {
        file = json::parse(text);
    } catch (const json::parse_error& e) {
        problems.push_back({-1, "", std::string("not a JSON file: ") + e.what()});
        return false;
    }
    if (!file.is_object() || file.value("format", std::string()) != kVelkFormat) {
        problems.push_back({-1, "", std::string("not a file of ") + kVelkFormat + " (\"format\")"});
        return false;
    }
    // contains() must come first: operator[] on a non-const object would insert the missing key as
    // null. A version written as 1.0 is not an integer to the parser and is refused.
    if (!file.contains("version") || !file["version"].is_number_integer() ||
        file["version"].get<int>() != kVelkVersion) {
        problems.push_back({-1, "", "version " + std::to_string(kVelkVersion) + " is the only one read (\"version\")"});
        return false;
    }
    if (!file.contains("configurations") || !file["configurations"].is_array()) {
        problems.push_back({-1, "", "no list \"configurations\""});
        return false;
    }

    std::set<std::string> seen;
    // Starts at -1 because it is raised at the top of the loop, before any continue; the first
    // entry is thus 0 and skipped entries still count.
    int index = -1;
    for (const json& entry : file["configurations"]) {
        ++index;
        SavedIpConfig record;
        std::string nameUtf8;
        // Captures nameUtf8 by reference: problems found before the name is read carry an empty
        // name, later ones the name as written.
        auto problem = [&](const std::string& what) { problems.push_back({index, nameUtf8, what}); };
        if (!entry.is_object()) {
            problem("not an object");
            continue;
        }
        if (!entry.contains("name") || !entry["name"].is_string()) {
            problem("no text \"name\"");
            continue;
        }
        nameUtf8 = entry["name"].get<std::string>();
        std::string why;
        // A name that cannot be stored does not end the entry: its fields are still checked, and
        // aboutName lets the caller tell this problem from a bad field.
        if (!win::Utf8ToGbk(nameUtf8, record.strName, &why))
            problems.push_back({index, nameUtf8, "the name cannot be stored: " + why, true});

        // Walks the fields the entry has, not the tables, so an absent field is no problem and
        // keeps the default of SavedIpConfig. An entry with nothing but a name can pass.
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            const std::string& key = it.key();
            bool known = key == "name";
            for (const FlagField& f : kFlagFields) {
                if (key != f.key) continue;
                known = true;
                if (!it->is_boolean()) problem("\"" + key + "\" is not true or false");
                else record.*(f.member) = it->get<bool>();
            }
            for (const TextField& f : kTextFields) {
                if (key != f.key) continue;
                // Set before the value is checked, so that a field of the wrong type is not
                // reported as unknown as well. The continues below only go to the next table row,
                // leaving the member at its default.
                known = true;
                if (!it->is_string()) {
                    problem("\"" + key + "\" is not a text");
                    continue;
                }
                const std::string value = it->get<std::string>();
                std::string gbk;
                if (!win::Utf8ToGbk(value, gbk, &why)) {
                    problem("\"" + key + "\" cannot be stored: " + why);
                    continue;
                }
                // A search by bytes is enough: the second byte of a GBK character is 0x40 or
                // higher, so 0x2C is always a real comma.
                if (gbk.find(',') != std::string::npos) {
                    problem("\"" + key + "\" holds a comma, which the stored record cannot keep");
                    continue;
                }
                if (f.address && !IsCanonicalAddressText(gbk)) {
                    problem("\"" + key + "\" is not an address as the page's fields hold it (\"" + value + "\")");
                    continue;
                }
                // The adapter's row has address false too, so the port is recognised by its
                // member, not by that flag.
                if (f.member == &SavedIpConfig::strProxyPort && !IsPortText(gbk)) {
                    problem("\"proxyPort\" is not a port of at most five digits (\"" + value + "\")");
                    continue;
                }
                record.*(f.member) = gbk;
            }
            // A misspelt key is reported rather than dropped, as the setting would otherwise
            // silently stay at its default.
            if (!known) problem("unknown field \"" + key + "\"");
        }
        // Compares the UTF-8 names as written. The first use passes and each repeat is reported: a
        // name given three times makes two problems.
        if (!seen.insert(nameUtf8).second)
            problems.push_back({index, nameUtf8, "the name is given twice in the file", true});
        records.push_back(std::move(record));
    }
    return problems.empty();
}

// Takes the steps of an apply without touching an adapter: saved record to form, form to adapter
// record, record to validated settings. Each step can refuse, and the first refusal is returned.
ApplyOutcome FleetSettingsOf(const SavedIpConfig& config, FleetSettings& out, std::string* why) {
    // Cleared first, so a refusal leaves empty settings and not those of an earlier call.
    out = FleetSettings{};
    ApplyForm form;
    std::string field;
    if (!FormFromSavedConfig(config, form, &field)) {
        if (why) *why = "the stored field \"" + field + "\" is not an address";
        return ApplyOutcome::kAdapterFailed;
    }
    _ADAPTER_INFO record;
    ApplyOutcome prepared = PrepareRecord(form, record);
    // A refusal by the page's rules is told by the outcome alone; *why is left as the caller had
    // it.
    if (prepared != ApplyOutcome::kSucceeded) return prepared;
    suite::adapters::DesiredConfig want;
    std::string error;
    if (!suite::adapters::ValidateRecord(record, want, &error)) {
        if (why) *why = Utf8Of(error);
        return ApplyOutcome::kAdapterFailed;
    }
    out.autoIp = want.autoIp;
    for (const suite::adapters::IfAddress& a : want.addresses)
        out.addresses.emplace_back(suite::adapters::FormatDottedQuad(a.address), a.prefix);
    for (suite::adapters::Ip4 g : want.gateways) out.gateways.push_back(suite::adapters::FormatDottedQuad(g));
    for (suite::adapters::Ip4 d : want.dns) out.dns.push_back(suite::adapters::FormatDottedQuad(d));
    // As the NetworkManager way sets it: fixed servers replace the automatic
    // ones, and a fixed address with fixed DNS takes none from elsewhere.
    out.ignoreAutoDns = (!want.autoDns && !want.dns.empty()) || (!want.autoIp && !want.autoDns);
    return ApplyOutcome::kSucceeded;
}

// The first gateway gets metric 100 and each further one the next, when
// there is more than one: the metrics the NetworkManager way gives them.
std::string FormatNmstate(const std::string& nameUtf8, const std::string& ifname, const FleetSettings& s) {
    const bool several = s.gateways.size() > 1;
    std::string y;
    // Quoting matters in this comment line too: a line end in the name becomes \x0A and cannot
    // start a line of YAML.
    y += "# nmstate state of the velk-client configuration " + YamlQuoted(nameUtf8) + "\n";
    y += "interfaces:\n";
    y += "- name: " + YamlQuoted(ifname) + "\n";
    y += "  type: ethernet\n";
    y += "  state: up\n";
    y += "  ipv4:\n";
    y += "    enabled: true\n";
    if (s.autoIp) {
        y += "    dhcp: true\n";
        // Written only beside DHCP; with a fixed address there are no DHCP servers to turn off.
        if (s.ignoreAutoDns) y += "    auto-dns: false\n";
    } else {
        y += "    dhcp: false\n";
        y += "    address:\n";
        for (const auto& [address, prefix] : s.addresses)
            y += "    - ip: " + address + "\n      prefix-length: " + std::to_string(prefix) + "\n";
    }
    if (!s.autoIp && !s.gateways.empty()) {
        y += "routes:\n  config:\n";
        for (size_t i = 0; i < s.gateways.size(); ++i) {
            y += "  - destination: 0.0.0.0/0\n";
            y += "    next-hop-address: " + s.gateways[i] + "\n";
            y += "    next-hop-interface: " + YamlQuoted(ifname) + "\n";
            // Two gateways get 100 and 101, and the lower metric is preferred. A single gateway
            // gets no metric line and is left to the default.
            if (several) y += "    metric: " + std::to_string(100 + i) + "\n";
        }
    }
    if (!s.dns.empty()) {
        y += "dns-resolver:\n  config:\n    server:\n";
        for (const std::string& d : s.dns) y += "    - " + d + "\n";
    }
    return y;
}

std::string ProfileUuid(const std::string& nameUtf8) {
    // A name-based UUID (version 5 layout) of the name in a namespace of
    // our own, so that one name always gives one profile.
    static const unsigned char kNamespace[16] = {0x6b, 0x1f, 0x3e, 0x52, 0x8a, 0x47, 0x4d, 0x0c,
                                                 0x9e, 0x25, 0x71, 0xd3, 0x40, 0x88, 0xb6, 0x19};
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA1), g_checksum_free);
    // The order counts: namespace first, then name. Swapping the two updates or changing a
    // namespace byte would give existing names new uuids, and a repeated export would then no
    // longer match the earlier profile.
    g_checksum_update(sum.get(), kNamespace, sizeof kNamespace);
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(nameUtf8.data()), gssize(nameUtf8.size()));
    guint8 digest[20];
    // In and out: the buffer's size before the call, the bytes written after it. SHA-1 gives 20,
    // of which the uuid uses the first 16.
    gsize length = sizeof digest;
    g_checksum_get_digest(sum.get(), digest, &length);
    // Replaces the high four bits with the version, 5: 0xa7 becomes 0x57.
    digest[6] = static_cast<guint8>((digest[6] & 0x0f) | 0x50);
    // Sets the top two bits to the variant, binary 10: 0xc3 becomes 0x83.
    digest[8] = static_cast<guint8>((digest[8] & 0x3f) | 0x80);
    // 32 hex digits, four hyphens and the closing zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                  digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return text;
}

std::string FormatKeyfile(const std::string& nameUtf8, const std::string& ifname, const FleetSettings& s) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> kf(g_key_file_new(), g_key_file_free);
    GKeyFile* k = kf.get();
    // GKeyFile escapes what a value needs (line ends, a leading blank,
    // backslashes).
    g_key_file_set_string(k, "connection", "id", nameUtf8.c_str());
    g_key_file_set_string(k, "connection", "uuid", ProfileUuid(nameUtf8).c_str());
    g_key_file_set_string(k, "connection", "type", "ethernet");
    g_key_file_set_string(k, "connection", "interface-name", ifname.c_str());
    if (s.autoIp) {
        g_key_file_set_string(k, "ipv4", "method", "auto");
    } else {
        g_key_file_set_string(k, "ipv4", "method", "manual");
        for (size_t i = 0; i < s.addresses.size(); ++i) {
            // Address A with prefix 24 and default gateway G gives address1=A/24,G; a second
            // address B gives address2=B/24 without a gateway.
            std::string value = s.addresses[i].first + "/" + std::to_string(s.addresses[i].second);
            // The default gateway goes with the first address.
            if (i == 0 && !s.gateways.empty()) value += "," + s.gateways[0];
            g_key_file_set_string(k, "ipv4", ("address" + std::to_string(i + 1)).c_str(), value.c_str());
        }
        // The first gateway already stands in address1, and route-metric gives it 100. The others
        // become default routes of their own, counted from 1: the second gateway is route1 with
        // metric 101.
        if (s.gateways.size() > 1) {
            g_key_file_set_string(k, "ipv4", "route-metric", "100");
            for (size_t i = 1; i < s.gateways.size(); ++i)
                g_key_file_set_string(k, "ipv4", ("route" + std::to_string(i)).c_str(),
                                      ("0.0.0.0/0," + s.gateways[i] + "," + std::to_string(100 + i)).c_str());
        }
    }
    if (!s.dns.empty()) {
        std::string list;
        // Key file lists end each item with a semicolon, the last one included.
        for (const std::string& d : s.dns) list += d + ";";
        g_key_file_set_string(k, "ipv4", "dns", list.c_str());
    }
    if (s.ignoreAutoDns) g_key_file_set_string(k, "ipv4", "ignore-auto-dns", "true");
    gsize length = 0;
    std::unique_ptr<gchar, decltype(&g_free)> data(g_key_file_to_data(k, &length, nullptr), g_free);
    // OneLine is needed because this line is put before GKeyFile's output and gets none of its
    // escaping: a line end in the name would make the rest of it a line of the profile.
    std::string out = "# NetworkManager profile of the velk-client configuration " + OneLine(nameUtf8) + "\n";
    out.append(data.get(), length);
    return out;
}

}  // namespace host::cli
