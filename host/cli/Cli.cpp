// The command line (see Cli.h). Every step is the page's: the store through
// CCryptConfigFile with the record format of configs/SavedIpConfig.h, the
// adapters through the suite's services, applying through the apply
// pipeline (apply/ApplyPipeline.h) with the page's texts. Texts inside are
// GBK, as everywhere in the process; the terminal gets UTF-8.
#include "host/cli/Cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "apply/ApplyPipeline.h"
#include "configs/ConfigTexts.h"
#include "configs/SavedIpConfig.h"
#include "host/cli/Formats.h"
#include "host/Log.h"
#include "host/Options.h"
#include "host/SandboxSession.h"
#include "host/UserNamespace.h"
#include "suite/Settings.h"
#include "suite/SuiteConfigFile.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteSystem.h"
#include "win/Text.h"

#ifndef VELK_VERSION
// Used when the build sets no version. A replacement has to be a string literal too, because
// VersionText appends it to a std::string.
#define VELK_VERSION "0"
#endif

namespace host::cli {
namespace {

using json = nlohmann::ordered_json;
namespace log = host::log;

const char kStoreFile[] = "UserConfig_Ip.dat";

// ---- the command as given ---------------------------------------------------------------

struct Command {
    // The first word picks the command, the second the config subcommand, and the rest are its
    // operands, still in the terminal's UTF-8.
    std::vector<std::string> words;  // "config", "list", names...
    bool json = false;
    bool sandbox = false;
    // Parse sets sandbox together with this, so Main tests sandbox alone to decide whether a
    // sandbox is built.
    bool sandboxNm = false;
    bool help = false;
    bool version = false;
    // Empty means the option was not given. Parse refuses an empty value, so the two cases cannot
    // be confused.
    std::string appDir;
    // Optional rather than empty-means-absent: "--adapter=" arrives as a given but empty value and
    // is refused later, instead of quietly falling back to the configuration's own adapter.
    std::optional<std::string> adapter;
    std::optional<std::string> format;
    std::optional<std::string> output;
};

// The options that take a value, of the page's start and of the command line.
bool TakesValue(const std::string& flag) {
    // Both Parse and IsCommandLine depend on this list to know that the next argument is a value
    // and not a word. An option listed here without a branch of its own in Parse is answered as
    // belonging to serving the page.
    return flag == "--app-dir" || flag == "--adapter" || flag == "--format" || flag == "--output" ||
           flag == "--listen" || flag == "--allow-host" || flag == "--dpi" || flag == "--plugin" ||
           flag == "--url-file";
}

// Sorts the arguments into words and options in one pass; options may stand before, between or
// after the words. It returns false at the first bad argument with the reason in error, and cmd
// then holds just what came before it. When an option is repeated, the last value wins.
bool Parse(const std::vector<std::string>& args, Command& cmd, std::string& error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // A lone "-" counts as a word, which lets "config import -" name the standard input. After
        // "--" everything is a word, so a configuration whose name begins with a dash can still be
        // named.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            cmd.words.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        size_t eq = a.find('=');
        // Splits at the first "=", so "--output=/tmp/a=b" gives the option "--output" and the
        // value "/tmp/a=b". Short options are not split: "-h=1" stays whole and ends up as an
        // unknown argument.
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            inlineValue = true;
        }
        if (TakesValue(a)) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    error = a + " needs a value";
                    return false;
                }
                // The next argument is taken whatever it looks like: "--adapter --json" names an
                // adapter "--json" and does not turn JSON on. Advancing i keeps the loop from
                // reading the value again as a word.
                value = args[++i];
            }
            if (a == "--app-dir") {
                if (value.empty()) {
                    error = "--app-dir needs a directory";
                    return false;
                }
                cmd.appDir = value;
            } else if (a == "--adapter") {
                cmd.adapter = value;
            } else if (a == "--format") {
                cmd.format = value;
            } else if (a == "--output") {
                cmd.output = value;
            } else {
                error = a + " belongs to serving the page, not to the command line";
                return false;
            }
            continue;
        }
        // Reached just for options outside TakesValue, so "--json=1" is refused rather than
        // treated as "--json".
        if (inlineValue) {
            error = a + " takes no value";
            return false;
        }
        if (a == "--json") cmd.json = true;
        else if (a == "--sandbox") cmd.sandbox = true;
        else if (a == "--sandbox-nm") cmd.sandbox = cmd.sandboxNm = true;
        else if (a == "--help" || a == "-h") cmd.help = true;
        else if (a == "--version") cmd.version = true;
        else {
            error = "unknown argument \"" + a + "\" (see --help)";
            return false;
        }
    }
    return true;
}

// ---- what the user is told --------------------------------------------------------------

std::string Utf8(const std::string& gbk) {
    // Tries the strict conversion first, whose result reports failure, and falls back to ToUtf8 so
    // that a message can still be made from text that does not convert.
    std::string out;
    if (win::GbkToUtf8(gbk, out)) return out;
    return win::ToUtf8(gbk);
}

std::string Quoted(const std::string& utf8) {
    return "\"" + utf8 + "\"";
}

// The one way a command ends: its result on stdout (a line of text, or the
// JSON document with --json), a failure also on stderr.
class Reply {
public:
    explicit Reply(bool asJson) : m_json(asJson) {}

    // A failure: the text on stderr, and with --json the document
    // {"error": text, "status": status} (plus the fields given) on stdout.
    int Fail(Status status, const std::string& utf8, json extra = json::object()) {
        // The message goes to stderr with or without --json. The status is handed back so that
        // callers can write "return reply.Fail(...)" and have it travel up to Main's result.
        log::Error(utf8);
        if (m_json) {
            // The document keeps insertion order, so the caller's fields, such as "configuration",
            // are printed ahead of "error" and "status". A caller's own "error" or "status" would
            // be overwritten here.
            extra["error"] = utf8;
            extra["status"] = static_cast<int>(status);
            Print(extra);
        }
        return status;
    }
    void Print(const json& doc) {
        // dump throws on a string that is not valid UTF-8, so GBK text from the store or the
        // adapters has to go through Utf8 before it is put into a document.
        std::string text = doc.dump(2) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    void Line(const std::string& utf8) {
        std::string text = utf8 + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    bool Json() const { return m_json; }

private:
    bool m_json;
};

// ---- the store --------------------------------------------------------------------------

class Store {
public:
    // The page's file in the application directory (CDirectoryEx), as the
    // page opens it.
    int Open(Reply& reply) {
        // Must succeed before Records or Write is used. Like the other steps here it returns kOk
        // or a status already reported through Reply; callers test it with "if (int s = ...)
        // return s;", which relies on kOk being zero.
        std::string dir;
        if (CDirectoryEx::GetApplicationPath(dir) != 0)
            return reply.Fail(kFailed, "the application folder cannot be found (see --app-dir)");
        // The file name is appended with no separator, so the folder has to end in "/";
        // ResolveAppDir adds one to the folder it passes on.
        m_path = dir + kStoreFile;
        if (m_file.Open(m_path, "") != 0)
            return reply.Fail(kFailed, "the configuration file " + Utf8(m_path) + " cannot be opened");
        return kOk;
    }

    // Every record in the file's order of keys, as the page's list reads
    // them (ReloadSavedConfigs).
    int Records(Reply& reply, std::vector<SavedIpConfig>& out) {
        // Replaces whatever the caller had in out. The whole section is read each time; nothing is
        // cached between calls.
        out.clear();
        std::vector<std::string> keys;
        if (m_file.GetKeyNames(kSavedIpConfigSection, keys) != 0)
            return reply.Fail(kFailed, "the configuration file " + Utf8(m_path) + " cannot be read");
        for (const std::string& key : keys) {
            std::string value;
            m_file.ReadString(kSavedIpConfigSection, key, "", value);
            SavedIpConfig config;
            ParseSavedIpConfig(value, config);
            // Set after parsing, so the key under which the record is stored is its name, whatever
            // the parser left in the field. FindRecord and Write both depend on name and key being
            // the same.
            config.strName = key;
            out.push_back(std::move(config));
        }
        return kOk;
    }

    // Stores the record under its own name and returns the file's result, where anything but 0 is
    // a failure. It does not look for an existing record of that name; RunImport checks that
    // before it calls.
    int Write(const SavedIpConfig& config) {
        return m_file.WriteString(kSavedIpConfigSection, config.strName, FormatSavedIpConfig(config));
    }

private:
    std::string m_path;
    CCryptConfigFile m_file;
};

// A name from the terminal (UTF-8) as the store holds it (GBK); a name GBK
// cannot hold is refused, naming the character.
int StoredName(Reply& reply, const std::string& utf8, std::string& gbk) {
    // The conversion fills in why when it fails, and that explanation is passed on to the user.
    // The result is kNameRefused, not kNotFound, so even "config show" with such a name reports a
    // refused name.
    std::string why;
    if (!win::Utf8ToGbk(utf8, gbk, &why))
        return reply.Fail(kNameRefused, "the name " + Quoted(utf8) + " cannot be stored: " + why);
    return kOk;
}

// The record named by a word of the command line.
int FindRecord(Reply& reply, const std::vector<SavedIpConfig>& records, const std::string& nameUtf8,
               SavedIpConfig& out) {
    // Records carry GBK names, so the word is converted before the comparison. Messages quote the
    // word as it was typed, which needs no conversion back.
    std::string gbk;
    if (int s = StoredName(reply, nameUtf8, gbk)) return s;
    int i = FindSavedIpConfig(records, gbk);
    if (i < 0) return reply.Fail(kNotFound, "no saved configuration is named " + Quoted(nameUtf8));
    // Hands out a copy, so the result does not depend on the records vector staying alive or
    // unchanged. The cast is fine because a negative index has already returned.
    out = records[static_cast<size_t>(i)];
    return kOk;
}

// ---- the adapters -----------------------------------------------------------------------

struct Adapters {
    // Matched with infos by adapter id, not by position: an adapter can be in this list and have
    // no entry in infos.
    std::vector<tag_ADAPTER> ids;  // what the page's combo box lists
    std::vector<_ADAPTER_INFO> infos;  // the settings of switched-on adapters

    // The pointer leads into infos and is good until that vector changes or goes away. Null means
    // there are no settings for the id, which RunApplyCommand reports as a switched-off adapter
    // and RunAdapters shows by leaving the address fields out.
    _ADAPTER_INFO* InfoOf(const std::string& id) {
        for (_ADAPTER_INFO& i : infos)
            if (i.strAdapterId == id) return &i;
        return nullptr;
    }
};

// Read as the page reads them when it starts.
int ReadAdapters(Reply& reply, Adapters& out) {
    // A failure to list the ids ends the command. The settings have no such check: an adapter
    // without them is handled later, through a null from InfoOf.
    std::string error;
    CAdapterInfo::GetAdapterInfoEx(out.infos);
    if (CNetworkAdapter::RetrieveAdapterIdList(out.ids, error) != 0)
        return reply.Fail(kFailed, "the adapters cannot be listed: " + Utf8(error));
    return kOk;
}

// The adapter a configuration goes to: --adapter ID, else the one the page
// would select for it (the last whose name in the list equals the
// configuration's adapter).
int ChooseAdapter(Reply& reply, const Adapters& adapters, const SavedIpConfig& config,
                  const std::optional<std::string>& option, const tag_ADAPTER*& out) {
    // On success out points into adapters.ids, so the caller has to keep adapters alive and
    // unchanged while it uses the pointer.
    out = nullptr;
    if (option) {
        std::string id;
        if (!win::Utf8ToGbk(*option, id)) return reply.Fail(kNotFound, "no adapter " + Quoted(*option));
        // --adapter is compared with the id, not with the display name that the configuration
        // stores.
        for (const tag_ADAPTER& a : adapters.ids)
            if (a.strAdapterId == id) out = &a;
        if (!out) return reply.Fail(kNotFound, "no adapter " + Quoted(*option) + " (see velk-client adapters)");
        return kOk;
    }
    // There is no break, and that is what makes the last match win: if eth0 and eth1 both have the
    // display name "LAN", eth1 is chosen. Stopping at the first match would pick a different
    // adapter from the page.
    for (const tag_ADAPTER& a : adapters.ids)
        if (a.strDisplayName == config.strAdapterName) out = &a;
    if (!out)
        return reply.Fail(kNotFound, "the configuration's adapter " + Quoted(Utf8(config.strAdapterName)) +
                                         " is not on this machine; name one with --adapter ID");
    return kOk;
}

// With masks each element is an object with "address" and "mask"; without them it is a plain
// string. The text output in RunAdapters reads the two shapes accordingly. An empty list gives []
// rather than null.
json AddressList(const std::vector<_ADDRESS_ENTRY>& list, bool withMask) {
    json out = json::array();
    for (const _ADDRESS_ENTRY& e : list) {
        if (withMask) out.push_back({{"address", Utf8(e.strAddress)}, {"mask", Utf8(e.strMask)}});
        else out.push_back(Utf8(e.strAddress));
    }
    return out;
}

// These words are the JSON values, and RunAdapters compares against "on" and "off" when it prints
// text, so a change here has to be made there as well.
const char* StateName(COMMON_eNicState state) {
    switch (state) {
    case COMMON_NIC_ENABLED:
        return "on";
    case COMMON_NIC_DISABLED:
        return "off";
    default:
        return "unknown";
    }
}

// Builds the JSON list first and prints the text form from that same list, so both outputs show
// the same data and the conversion from GBK happens in one place.
int RunAdapters(Reply& reply) {
    Adapters adapters;
    if (int s = ReadAdapters(reply, adapters)) return s;
    json list = json::array();
    for (const tag_ADAPTER& a : adapters.ids) {
        CNetworkAdapter adapter(a.strAdapterId);
        // Starts as unknown, so an adapter whose state IsEnabled does not set is listed as
        // "unknown" instead of dropping out or ending the command.
        COMMON_eNicState state = COMMON_NIC_UNKNOWN;
        adapter.IsEnabled(state);
        json j = {{"id", Utf8(a.strAdapterId)}, {"name", Utf8(a.strDisplayName)}, {"state", StateName(state)}};
        // The fields below are added together or not at all. That lets the text output test
        // "autoIp" alone to learn whether the others exist.
        if (const _ADAPTER_INFO* info = adapters.InfoOf(a.strAdapterId)) {
            j["autoIp"] = info->bAutoIp;
            j["autoDns"] = info->bAutoDns;
            j["addresses"] = AddressList(info->vecIpAddress, true);
            j["gateways"] = AddressList(info->vecGateway, false);
            j["dns"] = AddressList(info->vecDns, false);
            j["mac"] = Utf8(info->strMacAddress);
        }
        list.push_back(j);
    }
    if (reply.Json()) {
        reply.Print({{"adapters", list}});
        return kOk;
    }
    for (const json& j : list) {
        reply.Line(j["name"].get<std::string>());
        reply.Line("  id:        " + j["id"].get<std::string>());
        reply.Line(std::string("  state:     ") + (j["state"] == "on"    ? "switched on"
                                                   : j["state"] == "off" ? "switched off"
                                                                         : "unknown"));
        // Without settings there is nothing more to print; reading the missing keys of this const
        // object below would be an error.
        if (!j.contains("autoIp")) continue;
        reply.Line(std::string("  address:   ") + (j["autoIp"].get<bool>() ? "automatic (DHCP)" : "fixed"));
        for (const json& a : j["addresses"])
            reply.Line("  ip:        " + a["address"].get<std::string>() + " mask " + a["mask"].get<std::string>());
        for (const json& g : j["gateways"]) reply.Line("  gateway:   " + g.get<std::string>());
        reply.Line(std::string("  dns:       ") + (j["autoDns"].get<bool>() ? "automatic" : "fixed"));
        for (const json& d : j["dns"]) reply.Line("  server:    " + d.get<std::string>());
        reply.Line("  mac:       " + j["mac"].get<std::string>());
    }
    return kOk;
}

// ---- config list, show ------------------------------------------------------------------

int RunList(Reply& reply, Store& store) {
    std::vector<SavedIpConfig> records;
    if (int s = store.Records(reply, records)) return s;
    // JSON gives each record in full, while the text form prints bare names, one to a line. An
    // empty store yields an empty list or no output, and is not a failure.
    if (reply.Json()) {
        json list = json::array();
        for (const SavedIpConfig& c : records) list.push_back(ConfigToJson(c));
        reply.Print({{"configurations", list}});
        return kOk;
    }
    for (const SavedIpConfig& c : records) reply.Line(Utf8(c.strName));
    return kOk;
}

void ShowRecord(Reply& reply, const SavedIpConfig& c) {
    // An empty field is printed as "-", so each label keeps its line and a missing value can be
    // told from a lost one.
    auto field = [&](const char* label, const std::string& gbk) {
        reply.Line(std::string(label) + (gbk.empty() ? "-" : Utf8(gbk)));
    };
    field("name:          ", c.strName);
    field("adapter:       ", c.strAdapterName);
    reply.Line(std::string("address:       ") + (c.bAutoIp ? "automatic (DHCP)" : "fixed"));
    field("ip:            ", c.strIp);
    field("mask:          ", c.strMask);
    field("gateway:       ", c.strGateway);
    field("ip2:           ", c.strIp2);
    field("mask2:         ", c.strMask2);
    field("gateway2:      ", c.strGateway2);
    reply.Line(std::string("dns:           ") + (c.bAutoDns ? "automatic" : "fixed"));
    field("dns1:          ", c.strDns1);
    field("dns2:          ", c.strDns2);
    reply.Line(std::string("proxy setting: ") + (c.bProxySetting ? "on" : "off"));
    reply.Line(std::string("use proxy:     ") + (c.bUseProxy ? "on" : "off"));
    field("proxy address: ", c.strProxyAddress);
    field("proxy port:    ", c.strProxyPort);
}

int RunShow(Reply& reply, Store& store, const std::string& nameUtf8) {
    std::vector<SavedIpConfig> records;
    if (int s = store.Records(reply, records)) return s;
    SavedIpConfig config;
    if (int s = FindRecord(reply, records, nameUtf8, config)) return s;
    if (reply.Json()) reply.Print(ConfigToJson(config));
    else ShowRecord(reply, config);
    return kOk;
}

// ---- config apply -----------------------------------------------------------------------

struct OutcomeInfo {
    const char* name;
    Status status;
};

// Gives each outcome its word for the JSON document and its exit status. RunExport uses the
// statuses too, so a configuration that breaks an address rule ends with the same status whether
// it is applied or exported.
OutcomeInfo InfoOf(ApplyOutcome outcome) {
    switch (outcome) {
    case ApplyOutcome::kInvalidAddress:
        return {"invalid-address", kRulesRefused};
    case ApplyOutcome::kInvalidMask:
        return {"invalid-mask", kRulesRefused};
    case ApplyOutcome::kInvalidMask2:
        return {"invalid-mask2", kRulesRefused};
    case ApplyOutcome::kGatewayOutsideSubnet:
        return {"gateway-outside-subnet", kRulesRefused};
    case ApplyOutcome::kAdapterFailed:
        return {"adapter-failed", kFailed};
    case ApplyOutcome::kAddressConflict:
        return {"address-conflict", kConflict};
    case ApplyOutcome::kProxyFailed:
        return {"proxy-failed", kProxyFailed};
    case ApplyOutcome::kSucceeded:
        return {"succeeded", kOk};
    }
    // Covers a value outside the enumerators. The switch has no default label, which lets a
    // compiler warn when a new outcome is added without a case.
    return {"adapter-failed", kFailed};
}

// Finds the record, the adapter and its current settings, and turns the record into a form, before
// RunApply is called. A failure in any of these steps returns with the adapter's settings
// untouched.
int RunApplyCommand(Reply& reply, Store& store, const std::string& nameUtf8,
                    const std::optional<std::string>& adapter) {
    std::vector<SavedIpConfig> records;
    if (int s = store.Records(reply, records)) return s;
    SavedIpConfig config;
    if (int s = FindRecord(reply, records, nameUtf8, config)) return s;
    Adapters adapters;
    if (int s = ReadAdapters(reply, adapters)) return s;
    const tag_ADAPTER* target = nullptr;
    if (int s = ChooseAdapter(reply, adapters, config, adapter, target)) return s;
    const std::string id = Utf8(target->strAdapterId);
    // RunApply needs the adapter's current settings, so an adapter without them is refused here
    // with a status of its own, before the pointer is dereferenced.
    _ADAPTER_INFO* record = adapters.InfoOf(target->strAdapterId);
    if (!record)
        return reply.Fail(kSwitchedOff, "the adapter " + Quoted(id) + " is switched off; switch it on first",
                          {{"configuration", nameUtf8}, {"adapter", id}});
    ApplyForm form;
    std::string field;
    // field receives the name of the field that could not be turned into the form's address, so
    // the message can point to it.
    if (!FormFromSavedConfig(config, form, &field))
        return reply.Fail(kFailed, "the configuration's field \"" + field + "\" holds no address the page can show",
                          {{"configuration", nameUtf8}, {"adapter", id}});

    ApplyOutcome outcome = RunApply(form, *record);
    OutcomeInfo info = InfoOf(outcome);
    std::string message = Utf8(ApplyOutcomeText(outcome));
    // Read straight after RunApply, since it is the last failure that is asked for, and just for
    // the outcome it explains. For other outcomes reason stays empty and is left out of the
    // output.
    std::string reason = outcome == ApplyOutcome::kAdapterFailed ? Utf8(CAdapterInfo::LastFailureReason()) : "";
    if (reply.Json()) {
        // Reply::Fail is not used here: the document has the same shape for success and failure,
        // with "outcome" and "message" in place of "error". A failure's text therefore goes to
        // stderr separately below.
        json doc = {{"configuration", nameUtf8},
                    {"adapter", id},
                    {"outcome", info.name},
                    {"message", message},
                    {"status", info.status}};
        if (!reason.empty()) doc["reason"] = reason;
        reply.Print(doc);
    } else if (outcome == ApplyOutcome::kSucceeded) {
        reply.Line(message);
    }
    if (outcome != ApplyOutcome::kSucceeded) log::Error(message + (reason.empty() ? "" : " (" + reason + ")"));
    return info.status;
}

// ---- config export ----------------------------------------------------------------------

// A file name for a configuration's name: the name with '/' and the
// control characters replaced (and never "." or "..").
std::string FileNameFor(const std::string& nameUtf8, const char* extension) {
    std::string out;
    // The cast matters: where char is signed, the bytes of a multi-byte UTF-8 character are
    // negative and would compare below 0x20, turning the character into underscores. With it "a/b"
    // becomes "a_b" and other scripts pass unchanged.
    for (char c : nameUtf8) out.push_back(c == '/' || static_cast<unsigned char>(c) < 0x20 ? '_' : c);
    if (out == "." || out == "..") out = "_" + out;
    return out + extension;
}

// Writes to a neighbouring ".tmp" file and renames it over path at the end, so an earlier file at
// path stays whole until the new one is complete. An existing file at path is replaced.
bool WriteFile(const std::string& path, const std::string& text, mode_t mode, std::string& error) {
    std::string tmp = path + ".tmp";
    // "x" makes the creation exclusive: if the ".tmp" name already exists, the open fails and the
    // function returns false without touching that file.
    FILE* f = std::fopen(tmp.c_str(), "wx");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // as well, because buffered data may reach the disk, and fail to, just at this point.
    ok = std::fclose(f) == 0 && ok;
    // The mode is set before the rename, so the file does not appear under its final name with
    // other permissions. A failed step skips the ones after it.
    ok = ok && chmod(tmp.c_str(), mode) == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        // The message is made before remove is called, since remove may change errno.
        error = path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
    }
    return ok;
}

bool PlainInterfaceName(const std::string& s) {
    // Linux allows 15 bytes in an interface name, the 16th being the terminating null, and refuses
    // "." and "..", which could not be entries in sysfs.
    if (s.empty() || s.size() > 15 || s == "." || s == "..") return false;
    // Beyond "/", ":" and white space, which the kernel refuses, this also turns away control and
    // non-ASCII bytes, so a localized display name does not pass for an interface name.
    for (char c : s)
        if (c == '/' || c == ':' || static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f)
            return false;
    return true;
}

// The interface a fleet profile names: --adapter, else the id of the
// adapter the page would select here, else the configuration's adapter
// name when it is an interface name.
int FleetInterface(Reply& reply, const SavedIpConfig& config, const std::optional<std::string>& option,
                   std::string& ifname) {
    // The option is checked for form alone and need not exist on this machine, as the profile may
    // be meant for another one. It applies to each configuration being exported.
    if (option) {
        if (!PlainInterfaceName(*option))
            return reply.Fail(kUsage, "--adapter: " + Quoted(*option) + " is no interface name");
        ifname = *option;
        return kOk;
    }
    Adapters adapters;
    std::string error;
    // A failed listing is not reported: with no ids to match, the search moves on to the
    // configuration's own adapter name, which may already be an interface name such as "eth0".
    CNetworkAdapter::RetrieveAdapterIdList(adapters.ids, error);
    for (const tag_ADAPTER& a : adapters.ids)
        if (a.strDisplayName == config.strAdapterName) ifname = Utf8(a.strAdapterId);
    // Relies on ifname being empty on entry; the caller passes a fresh string for each
    // configuration. A leftover value would be taken for a match.
    if (ifname.empty() && PlainInterfaceName(Utf8(config.strAdapterName))) ifname = Utf8(config.strAdapterName);
    if (ifname.empty())
        return reply.Fail(kNotFound, "the adapter " + Quoted(Utf8(config.strAdapterName)) + " of " +
                                         Quoted(Utf8(config.strName)) +
                                         " is not on this machine; name its interface with --adapter IFNAME");
    return kOk;
}

int RunExport(Reply& reply, Store& store, const Command& cmd, const std::vector<std::string>& names) {
    const std::string format = cmd.format.value_or("velk");
    if (format != "velk" && format != "nmstate" && format != "keyfile")
        return reply.Fail(kUsage, "--format wants velk, nmstate or keyfile");
    std::vector<SavedIpConfig> records;
    if (int s = store.Records(reply, records)) return s;
    std::vector<SavedIpConfig> chosen;
    if (names.empty()) {
        // No names means the whole store, in its own order. Otherwise the order is that of the
        // command line, and one unknown name ends the export before anything is written.
        chosen = records;
    } else {
        for (const std::string& n : names) {
            SavedIpConfig c;
            if (int s = FindRecord(reply, records, n, c)) return s;
            chosen.push_back(c);
        }
    }
    if (format == "velk") {
        if (cmd.output)
            return reply.Fail(kUsage, "--output is for the nmstate and keyfile formats (velk goes to stdout)");
        if (cmd.adapter) return reply.Fail(kUsage, "--adapter is for the nmstate and keyfile formats");
        // The result is the file itself, so it goes to stdout as it is, with or without --json,
        // and can be redirected and read back by config import.
        std::string text = FormatVelkFile(chosen);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return kOk;
    }

    // Without a directory there has to be exactly one configuration, since separate profiles run
    // together on stdout would not make one valid file. An empty store is refused here too.
    if (!cmd.output && chosen.size() != 1)
        return reply.Fail(kUsage,
                          "--format " + format + " writes one configuration to stdout; name one, or give --output DIR");
    if (cmd.output) {
        struct stat st;
        if (stat(cmd.output->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return reply.Fail(kUsage, "--output: " + *cmd.output + " is not a directory");
    }
    json written = json::array();
    // Works one configuration at a time and stops at the first failure. If the third of five is
    // refused, the two files already written stay in place.
    for (const SavedIpConfig& c : chosen) {
        const std::string nameUtf8 = Utf8(c.strName);
        FleetSettings settings;
        std::string why;
        // Applies the address rules without touching an adapter and answers in the outcomes of
        // config apply, so the text and status can come from the same tables.
        ApplyOutcome outcome = FleetSettingsOf(c, settings, &why);
        if (outcome != ApplyOutcome::kSucceeded) {
            std::string message = Quoted(nameUtf8) + ": " + Utf8(ApplyOutcomeText(outcome));
            if (!why.empty()) message += " (" + why + ")";
            return reply.Fail(InfoOf(outcome).status, message, {{"configuration", nameUtf8}});
        }
        std::string ifname;
        if (int s = FleetInterface(reply, c, cmd.adapter, ifname)) return s;
        const bool keyfile = format == "keyfile";
        std::string text =
            keyfile ? FormatKeyfile(nameUtf8, ifname, settings) : FormatNmstate(nameUtf8, ifname, settings);
        if (!cmd.output) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            return kOk;
        }
        // NetworkManager reads a keyfile only when no one else may read or
        // change it.
        std::string dir = *cmd.output;
        // back() needs a non-empty string. An empty --output cannot get here, because stat fails
        // on an empty path and the check above has returned.
        if (dir.back() != '/') dir += '/';
        std::string path = dir + FileNameFor(nameUtf8, keyfile ? ".nmconnection" : ".yml");
        std::string error;
        if (!WriteFile(path, text, keyfile ? 0600 : 0644, error)) return reply.Fail(kFailed, "cannot write " + error);
        written.push_back({{"configuration", nameUtf8}, {"file", path}});
        if (!reply.Json()) reply.Line(path);
    }
    if (reply.Json()) reply.Print({{"written", written}});
    return kOk;
}

// ---- config import ----------------------------------------------------------------------

int RunImport(Reply& reply, Store& store, const std::string& file) {
    std::string text;
    if (file == "-") {
        // The whole input is read at once, byte for byte, through the stream buffer; formatted
        // reading with >> would drop white space.
        text.assign(std::istreambuf_iterator<char>(std::cin.rdbuf()), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) return reply.Fail(kUsage, "cannot read " + file + ": " + std::strerror(errno));
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<SavedIpConfig> incoming;
    std::vector<ImportProblem> problems;
    ParseVelkFile(text, incoming, problems);
    bool onlyNames = true;
    // Stays true for an empty problem list. A single problem about anything but a name makes it
    // false, which skips the check against the store and turns the final status from kNameRefused
    // into kUsage.
    for (const ImportProblem& p : problems) onlyNames = onlyNames && p.aboutName;
    if (onlyNames) {
        // The name dialog's rule and the page's refusal of a taken name.
        std::vector<SavedIpConfig> records;
        if (int s = store.Records(reply, records)) return s;
        // Marks the entries the parser has already complained about, so that one entry is not
        // reported twice. The range check comes first because an entry of -1 stands for the file
        // as a whole.
        std::vector<bool> refused(incoming.size(), false);
        for (const ImportProblem& p : problems)
            if (p.entry >= 0 && static_cast<size_t>(p.entry) < refused.size()) refused[p.entry] = true;
        for (size_t i = 0; i < incoming.size(); ++i) {
            if (refused[i]) continue;
            const std::string& name = incoming[i].strName;
            // The tests run in order and the first that applies is the one reported. The length
            // counts bytes of the stored GBK name, not characters, so a Chinese character uses up
            // two.
            const char* refusal = nullptr;
            if (name.empty()) refusal = configtext::kNameMissing;
            else if (name.size() > configtext::kMaxNameBytes) refusal = configtext::kNameTooLong;
            else if (FindSavedIpConfig(records, name) >= 0) refusal = configtext::kNameTaken;
            if (refusal) problems.push_back({static_cast<int>(i), Utf8(name), Utf8(refusal), true});
        }
    }
    if (!problems.empty()) {
        json list = json::array();
        for (const ImportProblem& p : problems) {
            // Entries count from 0 inside and in the JSON, but from 1 in the message: entry 2 is
            // reported as "configuration 3". A negative entry names the file instead.
            std::string where = p.entry < 0 ? file : "configuration " + std::to_string(p.entry + 1);
            if (!p.name.empty()) where += " " + Quoted(p.name);
            log::Error(where + ": " + p.what);
            list.push_back({{"entry", p.entry}, {"name", p.name}, {"problem", p.what}});
        }
        Status status = onlyNames ? kNameRefused : kUsage;
        log::Error("nothing was imported");
        if (reply.Json()) reply.Print({{"error", "nothing was imported"}, {"problems", list}, {"status", status}});
        return status;
    }
    json imported = json::array();
    // Writes are separate, with no rollback: if the third fails, the first two remain in the
    // store. The failure document lists them under "imported", so a caller can tell what was
    // stored.
    for (const SavedIpConfig& c : incoming) {
        if (store.Write(c) != 0) {
            json extra = {{"imported", imported}};
            return reply.Fail(kFailed, Quoted(Utf8(c.strName)) + ": " + Utf8(configtext::kSaveFailed), extra);
        }
        imported.push_back(Utf8(c.strName));
        if (!reply.Json()) reply.Line("imported " + Utf8(c.strName));
    }
    if (reply.Json()) reply.Print({{"imported", imported}});
    return kOk;
}

// ---- the sandbox ------------------------------------------------------------------------

// --sandbox: a sandbox network built for this one command (and taken down
// after it) as the page's host builds and points at its own, quietly, the
// command's thread inside it; --sandbox-nm with NetworkManager managing its
// adapters. An ordinary user's enters a user namespace of its own first.
int BuildSandbox(Reply& reply, SandboxSession& sandbox, bool networkManager, std::string& appDir) {
    std::string error;
    // Checked before anything is built. Past this point a user who is not root can only have asked
    // for the plain sandbox.
    if (networkManager && geteuid() != 0)
        return reply.Fail(kFailed, "--sandbox-nm needs root: NetworkManager runs inside the sandbox (try sudo)");
    // Has to come before Build: creating network namespaces needs privileges that an ordinary user
    // has just inside a user namespace of their own. Root skips this step.
    if (geteuid() != 0 && !host::userns::EnterForSandbox(appDir, &error)) return reply.Fail(kFailed, error);
    SandboxSession::Setup setup;
    setup.namePrefix = "cli";
    setup.stateFolder = "velk-cli";
    setup.networkManager = networkManager;
    if (!sandbox.Build(setup, appDir, error)) return reply.Fail(kFailed, error);
    // Comes last because the network must exist before it can be entered. A network namespace is
    // entered per thread, so the command's work has to stay on this thread to see the sandbox's
    // adapters.
    if (!sandbox.Get()->EnterThread(&error))
        return reply.Fail(kFailed, "cannot enter the sandbox network: " + error);
    return kOk;
}

// The application directory of --app-dir: absolute, existing (made when
// only the folder itself is missing, as the page's start makes it), ending
// in "/".
int ResolveAppDir(Reply& reply, const std::string& dir, std::string& out) {
    char buf[PATH_MAX];
    struct stat st;
    // mkdir is tried just when the path does not exist, and it makes one level: with /srv present,
    // /srv/velk is created, but /srv/a/velk fails if "a" is missing. realpath then runs again,
    // because the failed first call left no usable path in buf.
    bool found = realpath(dir.c_str(), buf) ||
                 (errno == ENOENT && ::mkdir(dir.c_str(), 0700) == 0 && realpath(dir.c_str(), buf));
    // realpath also succeeds for a regular file, so the type is checked separately. When found is
    // false, stat is skipped and buf is not read.
    if (!found || stat(buf, &st) != 0 || !S_ISDIR(st.st_mode))
        return reply.Fail(kUsage, "--app-dir: " + dir + " is not a directory");
    out = buf;
    // The root directory already ends in "/", so the test keeps it from becoming "//".
    if (out.back() != '/') out += '/';
    return kOk;
}

// The words a command takes after its name: a range of counts.
bool Arity(const std::vector<std::string>& words, size_t first, size_t least, size_t most) {
    // words must hold at least first elements, or the unsigned subtraction wraps to a huge count.
    // Main meets this by passing 2 only after a second word has been matched. For "config show
    // Home" n is 1.
    size_t n = words.size() - first;
    return n >= least && n <= most;
}

}  // namespace

// Decides by the first word, skipping options and their values. With "--app-dir /srv config list"
// the "/srv" is passed over and "config" gives true; without that skip "/srv" would be taken for
// the first word and the answer would be false.
bool IsCommandLine(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--version") return true;
        // After "--" the next argument is a word whatever it looks like, so it settles the answer
        // at once.
        if (a == "--") return i + 1 < args.size() && (args[i + 1] == "config" || args[i + 1] == "adapters");
        if (!a.empty() && a[0] == '-') {
            // An inline form such as "--app-dir=/srv" does not match TakesValue, so nothing after
            // it is skipped, which is right because the value is part of the same argument.
            if (TakesValue(a)) ++i;
            continue;
        }
        return a == "config" || a == "adapters";
    }
    return false;
}

std::string VersionText() {
    return std::string("velk-client ") + VELK_VERSION +
           "\n"
           "The TCP/IP quick-configuration page, served to a web browser, and its\n"
           "command line.\n";
}

// Checks the whole command line before it touches the file system or the network, then sets up the
// folder and the sandbox, and runs one command whose status is the result.
int Main(const std::vector<std::string>& args) {
    Command cmd;
    std::string error;
    if (!Parse(args, cmd, error)) {
        // cmd is incomplete after a failed Parse, and --json may stand after the bad argument, as
        // in "--bogus --json". Looking through the raw arguments lets that error come out as JSON
        // too.
        bool asJson = false;
        for (const std::string& a : args) asJson = asJson || a == "--json";
        return Reply(asJson).Fail(kUsage, error);
    }
    // Answered ahead of the command check, so that --help and --version work with no command, or
    // with a wrong one.
    if (cmd.help) {
        std::fputs(host::UsageText().c_str(), stdout);
        return kOk;
    }
    if (cmd.version) {
        std::fputs(VersionText().c_str(), stdout);
        return kOk;
    }
    Reply reply(cmd.json);
    const std::vector<std::string>& w = cmd.words;
    // What each command takes.
    const bool isConfig = !w.empty() && w[0] == "config";
    // Stays empty for "adapters" and for a bare "config", so comparisons with sub further down
    // fail for both without looking at w again.
    const std::string sub = isConfig && w.size() > 1 ? w[1] : "";
    // Starts false, so no words, an unknown command and a wrong number of operands all end in the
    // same refusal. The indexing of w further down rests on this check: w[2] exists for show,
    // apply and import.
    bool fits = false;
    if (!w.empty() && w[0] == "adapters") fits = w.size() == 1;
    else if (sub == "list") fits = Arity(w, 2, 0, 0);
    else if (sub == "show" || sub == "apply") fits = Arity(w, 2, 1, 1);
    else if (sub == "import") fits = Arity(w, 2, 1, 1);
    else if (sub == "export") fits = true;
    if (!fits) return reply.Fail(kUsage, "unknown or incomplete command (see --help)");
    // sub is empty for the adapters command, so --adapter is refused there as well.
    if (cmd.adapter && sub != "apply" && sub != "export")
        return reply.Fail(kUsage, "--adapter is for config apply and config export");
    if ((cmd.format || cmd.output) && sub != "export")
        return reply.Fail(kUsage, "--format and --output are for config export");

    std::string appDir;
    if (!cmd.appDir.empty())
        if (int s = ResolveAppDir(reply, cmd.appDir, appDir)) return s;
    // Lives until Main returns, so the sandbox lasts for the whole command. The store is declared
    // after it and is therefore destroyed first.
    SandboxSession sandbox;
    if (cmd.sandbox)
        if (int s = BuildSandbox(reply, sandbox, cmd.sandboxNm, appDir)) return s;
    // Set after BuildSandbox, which takes appDir by reference, so the setting gets the value it
    // has at the end of that step. It must be in place before store.Open asks for the application
    // folder.
    if (!appDir.empty()) suite::SetSetting("APP_DIR", appDir);

    if (w[0] == "adapters") return RunAdapters(reply);
    Store store;
    if (int s = store.Open(reply)) return s;
    if (sub == "list") return RunList(reply, store);
    if (sub == "show") return RunShow(reply, store, w[2]);
    if (sub == "apply") return RunApplyCommand(reply, store, w[2], cmd.adapter);
    if (sub == "import") return RunImport(reply, store, w[2]);
    // Only export is left at this point. begin() + 2 is valid because sub matched the second word;
    // with no further words the list is empty, which RunExport takes as the whole store.
    return RunExport(reply, store, cmd, std::vector<std::string>(w.begin() + 2, w.end()));
}

}  // namespace host::cli
