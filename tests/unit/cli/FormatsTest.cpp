// The command line's files: the velk file read back as it was written
// (awkward names included), what an import refuses, and the fleet formats
// built from the settings the apply pipeline hands the adapter service.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/cli/Formats.h"

namespace {

using host::cli::FleetSettings;
using host::cli::ImportProblem;

// UTF-8 text whatever the execution character set (the tests' own is GBK).
std::string U8(const char8_t* s) {
    // Only the pointer type changes, the bytes stay the same; char may be used to read objects of
    // any type.
    return reinterpret_cast<const char*>(s);
}

// A record with one fixed address, its gateway in the same /24, two DNS servers and a proxy. The
// second address is left blank. Tests change single fields of it, so it has to keep passing the
// rules.
SavedIpConfig Fixed(const std::string& name) {
    SavedIpConfig c;
    c.strName = name;
    c.strAdapterName = "eth0";
    c.strIp = "192.168.1.20";
    c.strMask = "255.255.255.0";
    c.strGateway = "192.168.1.1";
    c.strDns1 = "192.168.1.1";
    c.strDns2 = "8.8.8.8";
    c.bProxySetting = true;
    c.bUseProxy = true;
    c.strProxyAddress = "192.168.1.5";
    c.strProxyPort = "8080";
    return c;
}

// Puts the entries into a header the parser accepts, so that a refusal comes from the entry and
// not from the file around it. Several entries are passed with commas between them.
std::string VelkFile(const std::string& entries) {
    return R"({"format":"velk-client configurations","version":1,"configurations":[)" + entries + "]}";
}

// ---- the velk file -------------------------------------------------------------------------

TEST(VelkFile, RecordsComeBackByteForByteWithTheirNames) {
    // Names as the page stores them (GBK): Chinese, blanks at either end, a
    // comma (names are keys, not part of the value), quotes, backslashes,
    // a tab, the 12 bytes the name dialog allows at most.
    const std::vector<std::string> names = {"办公室",      " 空格 ", "a,b",          "say \"hi\"",
                                            "back\\slash", "t\tab",  "一二三四五六", "我的配置"};
    std::vector<SavedIpConfig> records;
    for (const std::string& n : names) records.push_back(Fixed(n));
    // From here each changed record covers another part: the automatic flags, an adapter name
    // outside ASCII, the second address group, and an empty port.
    records[1].bAutoIp = records[1].bAutoDns = true;
    records[2].strAdapterName = "有线网卡 (LAN)";
    records[3].strIp2 = "10.0.0.2";
    records[3].strMask2 = "255.0.0.0";
    records[3].strGateway2 = "10.0.0.1";
    records[4].strProxyPort = "";

    std::vector<SavedIpConfig> back;
    std::vector<ImportProblem> problems;
    // The writer's output goes straight into the parser, so a field that one of them drops or
    // alters shows up as a difference.
    ASSERT_TRUE(host::cli::ParseVelkFile(host::cli::FormatVelkFile(records), back, problems))
        << (problems.empty() ? "" : problems[0].what);
    ASSERT_EQ(back.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // Compared separately because the formatted value does not contain the name.
        EXPECT_EQ(back[i].strName, records[i].strName) << i;
        EXPECT_EQ(FormatSavedIpConfig(back[i]), FormatSavedIpConfig(records[i])) << i;
    }
}

TEST(VelkFile, TheFileIsUtf8) {
    // The name goes in as GBK and is looked for as UTF-8, so text copied without conversion is not
    // found.
    std::string text = host::cli::FormatVelkFile({Fixed("办公室")});
    EXPECT_NE(text.find(U8(u8"\"name\": \"办公室\"")), std::string::npos) << text;
}

TEST(VelkFile, MissingFieldsAreThoseOfAFreshRecord) {
    std::vector<SavedIpConfig> back;
    std::vector<ImportProblem> problems;
    ASSERT_TRUE(host::cli::ParseVelkFile(VelkFile(R"({"name":"n"})"), back, problems));
    ASSERT_EQ(back.size(), 1u);
    SavedIpConfig fresh;
    // The name "n" makes no difference here, as the formatted value leaves it out.
    EXPECT_EQ(FormatSavedIpConfig(back[0]), FormatSavedIpConfig(fresh));
}

// A file that must be refused, with the place and part of the wording of its first problem.
struct RefusalCase {
    const char* name;
    std::string file;
    int entry;  // the entry the problem names (-1: the file)
    std::string said;  // part of what the problem says
};

TEST(VelkFile, WhatAnImportRefusesIsNamed) {
    // Entries count from 0, and a repeated name is blamed on the later entry, hence 1 for "a name
    // twice". Characters without a GBK form are reported by code point, since the message could
    // not show them in that encoding.
    const std::vector<RefusalCase> cases = {
        {"not JSON", "{", -1, "not a JSON file"},
        {"another format", R"({"format":"x","version":1,"configurations":[]})", -1, "format"},
        {"another version", R"({"format":"velk-client configurations","version":2,"configurations":[]})", -1,
         "version"},
        {"no list", R"({"format":"velk-client configurations","version":1})", -1, "configurations"},
        {"no name", VelkFile(R"({"ip":"1.2.3.4"})"), 0, "no text \"name\""},
        {"a character GBK lacks", VelkFile(U8(u8R"({"name":"a😀"})")), 0, "U+1F600"},
        {"a character GBK lacks in the adapter", VelkFile(U8(u8R"({"name":"n","adapter":"𝔸"})")), 0, "U+1D538"},
        {"a leading zero", VelkFile(R"({"name":"n","ip":"010.0.0.1"})"), 0, "\"ip\""},
        {"three fields", VelkFile(R"({"name":"n","mask":"255.255.0"})"), 0, "\"mask\""},
        {"a field above 255", VelkFile(R"({"name":"n","gateway":"1.2.3.256"})"), 0, "\"gateway\""},
        {"a host name", VelkFile(R"({"name":"n","proxyAddress":"proxy.example"})"), 0, "\"proxyAddress\""},
        {"six digits of port", VelkFile(R"({"name":"n","proxyPort":"123456"})"), 0, "proxyPort"},
        {"a port with a sign", VelkFile(R"({"name":"n","proxyPort":"+80"})"), 0, "proxyPort"},
        {"a comma in the adapter", VelkFile(R"({"name":"n","adapter":"a,b"})"), 0, "comma"},
        {"a flag as text", VelkFile(R"({"name":"n","autoIp":"1"})"), 0, "\"autoIp\""},
        {"an unknown field", VelkFile(R"({"name":"n","ipp":"1.2.3.4"})"), 0, "unknown field \"ipp\""},
        {"a name twice", VelkFile(R"({"name":"n"},{"name":"n"})"), 1, "twice"},
        {"the second entry", VelkFile(R"({"name":"a"},{"name":"b","dns1":"x"})"), 1, "\"dns1\""},
    };
    // Looks at the first problem alone; more may follow it.
    for (const RefusalCase& c : cases) {
        std::vector<SavedIpConfig> back;
        std::vector<ImportProblem> problems;
        EXPECT_FALSE(host::cli::ParseVelkFile(c.file, back, problems)) << c.name;
        ASSERT_FALSE(problems.empty()) << c.name;
        EXPECT_EQ(problems[0].entry, c.entry) << c.name;
        EXPECT_NE(problems[0].what.find(c.said), std::string::npos) << c.name << ": " << problems[0].what;
    }
}

// ---- the settings a fleet gets ---------------------------------------------------------

TEST(FleetSettings, AreWhatTheAdapterServiceWouldGet) {
    SavedIpConfig c = Fixed("n");
    c.strIp2 = "10.1.2.3";
    c.strMask2 = "255.0.0.0";
    c.strGateway2 = "10.0.0.1";
    FleetSettings s;
    std::string why;
    ASSERT_EQ(host::cli::FleetSettingsOf(c, s, &why), ApplyOutcome::kSucceeded) << why;
    EXPECT_FALSE(s.autoIp);
    ASSERT_EQ(s.addresses.size(), 2u);
    EXPECT_EQ(s.addresses[0], (std::pair<std::string, int>{"192.168.1.20", 24}));
    EXPECT_EQ(s.addresses[1], (std::pair<std::string, int>{"10.1.2.3", 8}));
    EXPECT_EQ(s.gateways, (std::vector<std::string>{"192.168.1.1", "10.0.0.1"}));
    EXPECT_EQ(s.dns, (std::vector<std::string>{"192.168.1.1", "8.8.8.8"}));
    // Tied to the DNS being fixed, not to the address: the next test gets the same value with an
    // automatic address.
    EXPECT_TRUE(s.ignoreAutoDns);
}

TEST(FleetSettings, AnAutomaticAddressWithFixedDns) {
    SavedIpConfig c = Fixed("n");
    c.bAutoIp = true;
    c.strIp.clear();  // the rules skip an automatic address
    // A mask with a hole would be refused for a fixed address, which proves that it is not looked
    // at here.
    c.strMask = "255.0.255.0";
    c.strDns2.clear();
    FleetSettings s;
    ASSERT_EQ(host::cli::FleetSettingsOf(c, s, nullptr), ApplyOutcome::kSucceeded);
    EXPECT_TRUE(s.autoIp);
    EXPECT_TRUE(s.addresses.empty());
    EXPECT_EQ(s.dns, (std::vector<std::string>{"192.168.1.1"}));
    EXPECT_TRUE(s.ignoreAutoDns);

    c.bAutoDns = true;
    // The settings are used again and still hold the server and the flag of the first call, so the
    // call has to clear what the new record does not set.
    ASSERT_EQ(host::cli::FleetSettingsOf(c, s, nullptr), ApplyOutcome::kSucceeded);
    EXPECT_TRUE(s.dns.empty());
    EXPECT_FALSE(s.ignoreAutoDns);
}

// One change to a valid record and the outcome it must lead to.
struct RuleCase {
    const char* name;
    void (*change)(SavedIpConfig&);
    ApplyOutcome outcome;
};

TEST(FleetSettings, ThePagesRulesRefuseWhatApplyingWouldRefuse) {
    const RuleCase cases[] = {
        {"no address", [](SavedIpConfig& c) { c.strIp.clear(); }, ApplyOutcome::kInvalidAddress},
        {"a mask with a hole", [](SavedIpConfig& c) { c.strMask = "255.0.255.0"; }, ApplyOutcome::kInvalidMask},
        {"no mask", [](SavedIpConfig& c) { c.strMask.clear(); }, ApplyOutcome::kInvalidMask},
        {"a second address without mask", [](SavedIpConfig& c) { c.strIp2 = "10.0.0.2"; }, ApplyOutcome::kInvalidMask2},
        {"a gateway elsewhere", [](SavedIpConfig& c) { c.strGateway = "10.0.0.1"; },
         ApplyOutcome::kGatewayOutsideSubnet},
        {"the service refuses a broadcast address", [](SavedIpConfig& c) { c.strIp = "192.168.1.255"; },
         ApplyOutcome::kAdapterFailed},
    };
    for (const RuleCase& rc : cases) {
        // A fresh record per case, so each refusal comes from a single change.
        SavedIpConfig c = Fixed("n");
        rc.change(c);
        FleetSettings s;
        std::string why;
        EXPECT_EQ(host::cli::FleetSettingsOf(c, s, &why), rc.outcome) << rc.name;
    }
}

// ---- nmstate and keyfile -----------------------------------------------------------------

TEST(Nmstate, AFixedConfigurationWithTwoGateways) {
    FleetSettings s;
    s.addresses = {{"192.168.1.20", 24}, {"10.1.2.3", 8}};
    s.gateways = {"192.168.1.1", "10.0.0.1"};
    s.dns = {"192.168.1.1"};
    s.ignoreAutoDns = true;
    // Compared as a whole because in YAML the indentation carries meaning. Both gateways become
    // default routes with the same destination, told apart by metrics 100 and 101; the lower one
    // is preferred, so the first gateway wins.
    EXPECT_EQ(host::cli::FormatNmstate(U8(u8"办公室"), "eth0", s),
              U8(u8"# nmstate state of the velk-client configuration \"办公室\"\n"
                 "interfaces:\n"
                 "- name: \"eth0\"\n"
                 "  type: ethernet\n"
                 "  state: up\n"
                 "  ipv4:\n"
                 "    enabled: true\n"
                 "    dhcp: false\n"
                 "    address:\n"
                 "    - ip: 192.168.1.20\n"
                 "      prefix-length: 24\n"
                 "    - ip: 10.1.2.3\n"
                 "      prefix-length: 8\n"
                 "routes:\n"
                 "  config:\n"
                 "  - destination: 0.0.0.0/0\n"
                 "    next-hop-address: 192.168.1.1\n"
                 "    next-hop-interface: \"eth0\"\n"
                 "    metric: 100\n"
                 "  - destination: 0.0.0.0/0\n"
                 "    next-hop-address: 10.0.0.1\n"
                 "    next-hop-interface: \"eth0\"\n"
                 "    metric: 101\n"
                 "dns-resolver:\n"
                 "  config:\n"
                 "    server:\n"
                 "    - 192.168.1.1\n"));
}

TEST(Nmstate, AnAutomaticAddressKeepsOrDropsTheLeasesDns) {
    FleetSettings s;
    s.autoIp = true;
    // With the server list empty and the flag unset, nothing is said about the lease's DNS or
    // about routes.
    std::string y = host::cli::FormatNmstate("n", "eth1", s);
    EXPECT_NE(y.find("    dhcp: true\n"), std::string::npos);
    EXPECT_EQ(y.find("auto-dns"), std::string::npos);
    EXPECT_EQ(y.find("routes:"), std::string::npos);
    s.dns = {"1.1.1.1"};
    s.ignoreAutoDns = true;
    // The name holds a line break and quotes. Written raw, the break would end the "#" comment and
    // the rest of the name would be read as YAML.
    y = host::cli::FormatNmstate("line\nbreak \"q\"", "eth1", s);
    EXPECT_NE(y.find("    auto-dns: false\n"), std::string::npos);
    EXPECT_NE(y.find("    - 1.1.1.1\n"), std::string::npos);
    // A name cannot break out of its comment line.
    EXPECT_NE(y.find("\"line\\x0Abreak \\\"q\\\"\"\ninterfaces:"), std::string::npos) << y;
}

// The keyfile as NetworkManager's keyfile reader sees it.
struct Keyfile {
    // Loads the text with GLib's own parser, so the tests check values as a reader gets them, with
    // escapes undone, and not the exact spelling of the file. A text that does not parse leaves ok
    // false, which the tests check before they read any key.
    explicit Keyfile(const std::string& text) : kf(g_key_file_new(), g_key_file_free) {
        ok = g_key_file_load_from_data(kf.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr);
    }
    std::string Get(const char* group, const char* key) const {
        gchar* v = g_key_file_get_string(kf.get(), group, key, nullptr);
        std::string out = v ? v : "<none>";
        g_free(v);
        return out;
    }
    // Freed by GLib's own function through the deleter, as a GKeyFile must not go through delete.
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> kf;
    bool ok = false;
};

TEST(Keyfile, AFixedConfiguration) {
    FleetSettings s;
    s.addresses = {{"192.168.1.20", 24}, {"10.1.2.3", 8}};
    s.gateways = {"192.168.1.1", "10.0.0.1"};
    s.dns = {"192.168.1.1", "8.8.8.8"};
    s.ignoreAutoDns = true;
    // The name begins with a blank and contains a tab. The parser drops blanks at the start of a
    // value, so the name comes back whole only if the writer escapes them.
    Keyfile k(host::cli::FormatKeyfile(U8(u8" 办公室\t1"), "eth0", s));
    ASSERT_TRUE(k.ok);
    EXPECT_EQ(k.Get("connection", "id"), U8(u8" 办公室\t1"));
    EXPECT_EQ(k.Get("connection", "uuid"), host::cli::ProfileUuid(U8(u8" 办公室\t1")));
    EXPECT_EQ(k.Get("connection", "type"), "ethernet");
    EXPECT_EQ(k.Get("connection", "interface-name"), "eth0");
    EXPECT_EQ(k.Get("ipv4", "method"), "manual");
    // The first address carries the first gateway. The second gateway is written as a route of its
    // own with metric 101, one above the route-metric 100 that applies to the first, so it comes
    // second here as well.
    EXPECT_EQ(k.Get("ipv4", "address1"), "192.168.1.20/24,192.168.1.1");
    EXPECT_EQ(k.Get("ipv4", "address2"), "10.1.2.3/8");
    // A list in this format has a separator after its last item too.
    EXPECT_EQ(k.Get("ipv4", "dns"), "192.168.1.1;8.8.8.8;");
    EXPECT_EQ(k.Get("ipv4", "ignore-auto-dns"), "true");
    EXPECT_EQ(k.Get("ipv4", "route-metric"), "100");
    EXPECT_EQ(k.Get("ipv4", "route1"), "0.0.0.0/0,10.0.0.1,101");
}

TEST(Keyfile, AnAutomaticAddress) {
    FleetSettings s;
    s.autoIp = true;
    Keyfile k(host::cli::FormatKeyfile("n", "eth1", s));
    ASSERT_TRUE(k.ok);
    EXPECT_EQ(k.Get("ipv4", "method"), "auto");
    // The keys must be absent altogether, not present with an empty value.
    EXPECT_EQ(k.Get("ipv4", "address1"), "<none>");
    EXPECT_EQ(k.Get("ipv4", "dns"), "<none>");
    EXPECT_EQ(k.Get("ipv4", "ignore-auto-dns"), "<none>");
}

// The identifier depends on the name alone, so the same configuration gets the same one on each
// export.
TEST(Keyfile, OneNameOneUuid) {
    const std::string a = host::cli::ProfileUuid("a"), b = host::cli::ProfileUuid("b");
    EXPECT_EQ(a, host::cli::ProfileUuid("a"));
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    // The groups are 8-4-4-4-12 digits with hyphens between them, 36 characters in all. Index 14
    // is the first digit of the third group and holds the version; index 19 starts the fourth,
    // where the top bits 10 allow 8, 9, a or b.
    EXPECT_EQ(a[14], '5');  // version 5 layout
    EXPECT_TRUE(a[19] == '8' || a[19] == '9' || a[19] == 'a' || a[19] == 'b') << a;
}

}  // namespace

// ---- the form a saved configuration gives the apply pipeline ------------------------------

namespace {

TEST(SavedForm, IsWhatThePagesControlsGiveAtTheClick) {
    SavedIpConfig c = Fixed("n");
    c.strDns2.clear();
    ApplyForm form;
    ASSERT_TRUE(FormFromSavedConfig(c, form));
    EXPECT_EQ(form.address.text, "192.168.1.20");
    // The first field is the top byte: C0.A8.01.14 is 192.168.1.20.
    EXPECT_EQ(form.address.value, 0xC0A80114u);
    EXPECT_EQ(form.mask.value, 0xFFFFFF00u);
    // A blank control reads "0.0.0.0" with the value 0.
    EXPECT_EQ(form.dns2.text, "0.0.0.0");
    EXPECT_EQ(form.dns2.value, 0u);
    EXPECT_EQ(form.address2.text, "0.0.0.0");
    EXPECT_TRUE(form.proxySetting && form.useProxy);
    EXPECT_EQ(form.proxyAddress, "192.168.1.5");
    EXPECT_EQ(form.proxyPort, 8080);

    // An empty port reads as 0, the same as "0", and 65535 is the highest port there is. The form
    // is filled again each time, so a port left over from the round before would be noticed.
    const std::pair<std::string, int> ports[] = {{"", 0}, {"0", 0}, {"65535", 65535}, {"80", 80}};
    for (const auto& [text, value] : ports) {
        c.strProxyPort = text;
        ASSERT_TRUE(FormFromSavedConfig(c, form));
        EXPECT_EQ(form.proxyPort, value) << text;
    }
    c.strProxyAddress.clear();
    ASSERT_TRUE(FormFromSavedConfig(c, form));
    // A cleared proxy address reads like any other blank address control.
    EXPECT_EQ(form.proxyAddress, "0.0.0.0");
}

TEST(SavedForm, AStoredTextNoAddressControlHoldsIsNamed) {
    // Pointers to members let one loop spoil a different field each time. The name reported is the
    // member's without its "str" and with a small first letter: strMask2 is "mask2".
    const std::pair<std::string SavedIpConfig::*, const char*> fields[] = {
        {&SavedIpConfig::strIp, "ip"},
        {&SavedIpConfig::strMask2, "mask2"},
        {&SavedIpConfig::strGateway2, "gateway2"},
        {&SavedIpConfig::strProxyAddress, "proxyAddress"}};
    for (const auto& [member, name] : fields) {
        // Starts from a good record, so the spoiled field is the only one that can be named.
        SavedIpConfig c = Fixed("n");
        c.*member = "1.2.3";
        ApplyForm form;
        std::string field;
        EXPECT_FALSE(FormFromSavedConfig(c, form, &field)) << name;
        EXPECT_EQ(field, name);
    }
}

TEST(SavedForm, CanonicalAddressTexts) {
    // An empty text passes, since a field may be left blank.
    for (const char* ok : {"", "0.0.0.0", "1.2.3.4", "255.255.255.255", "10.0.0.1"})
        EXPECT_TRUE(IsCanonicalAddressText(ok)) << ok;
    // Besides a wrong number of fields, texts that some parsers would let through are refused: a
    // leading zero, blanks around the address, a sign, and a dot at the end.
    for (const char* bad : {"1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.256", "1..3.4", " 1.2.3.4", "1.2.3.4 ", "a.b.c.d",
                            "1.2.3.-4", "1.2.3.4."})
        EXPECT_FALSE(IsCanonicalAddressText(bad)) << bad;
}

}  // namespace
