// The command line on the page's store: help and version, every wrong
// command with its exit status, names with awkward bytes going from the
// page to the command line and back, import clashes and the name dialog's
// rule, and the fleet exports of stored configurations.
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "apply/PageMessages.h"
#include "configs/ConfigTexts.h"
#include "tests/integration/cli/CliFixture.h"
#include "tests/unit/page_configs/ConfigsFixture.h"

namespace {

using namespace cli_it;

// The program is run for real and its help text is searched for pieces, so rewording passes as
// long as the listed commands, options and status lines stay.
TEST(CliHelp, HelpAndVersionAreConventional) {
    Result help = Cli({"--help"});
    ASSERT_EQ(help.status, 0) << help;
    // rfind with position 0 can match only at the very start, so this is a starts-with check: any
    // text printed before the usage line makes it fail.
    EXPECT_EQ(help.out.rfind("Usage: velk-client [OPTION]...\n", 0), 0u) << help.out;
    for (const char* part : {"config list", "config show NAME", "config apply NAME", "--adapter ID", "config export",
                             "--format nmstate", "--format keyfile", "config import FILE", "adapters", "--json",
                             "--sandbox", "--app-dir DIR", "-h, --help", "--version", "Exit status"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    // Each status is looked for as its own table row, a line of two blanks, the number and two
    // blanks (status 3 is "\n  3  "), so a digit elsewhere in the help does not count. A new exit
    // status needs both a row in the help and a higher bound here.
    for (int status = 0; status <= 8; ++status)
        EXPECT_NE(help.out.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;
    EXPECT_TRUE(help.err.empty()) << help.err;
    // The same text for a command's --help and for the page's.
    EXPECT_EQ(Cli({"config", "list", "--help"}).out, help.out);

    // The pattern is anchored at the start and ends in a newline, so the first line must be
    // exactly the name and three dotted numbers; a suffix after the third number fails.
    Result version = Cli({"--version"});
    ASSERT_EQ(version.status, 0) << version;
    EXPECT_TRUE(std::regex_search(version.out, std::regex("^velk-client [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

// Ties two views of one store together: the page driven inside this process by ConfigsFixture, and
// velk-client started as a separate process on the same appDir. What one side writes, the other
// has to read from the files.
class CliStoreTest : public configstest::ConfigsFixture {
protected:
    void SetUp() override {
        ConfigsFixture::SetUp();
        // The page's one adapter, with a fixed address (fakes: no network).
        adapters.Add("eth0", "有线网卡", configstest::Fixed("10.0.0.2", "255.0.0.0", "10.0.0.1", {"10.0.0.1"}));
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/velk-cli-test-XXXXXX";
        other = mkdtemp(tmpl);
        // Paths are built by plain concatenation (other + name here, appDir + "UserConfig_Ip.dat"
        // in StoreAt), so the closing slash is part of the value.
        other += "/";
    }
    void TearDown() override {
        // The error_code overload reports through ec instead of throwing, so a folder that cannot
        // be removed does not keep the base TearDown from running.
        std::error_code ec;
        std::filesystem::remove_all(other, ec);
        ConfigsFixture::TearDown();
    }
    // Puts the folder option in front of the command, so ["config", "list"] runs as --app-dir DIR
    // config list. The arguments come by value because they are changed here.
    Result In(const std::string& dir, std::vector<std::string> args) {
        args.insert(args.begin(), {"--app-dir", dir});
        return Cli(args);
    }
    Result Here(std::vector<std::string> args) { return In(appDir, std::move(args)); }
    std::string File(const std::string& name, const std::string& text) {
        WriteText(other + name, text);
        return other + name;
    }

    std::string other;  // a second application folder, or a place for files
};

// One command line, the exit status it must give and a fragment of the message. The same fragment
// is looked for on standard error and, with --json, in the document's "error".
struct WrongCase {
    std::vector<std::string> args;
    int status;
    std::string said;
};

// Runs each case twice, plain and with --json, against one store that is compared only at the end,
// so a case that wrote something shows up in the last check.
TEST_F(CliStoreTest, EveryWrongCommandHasItsStatusAndSaysWhy) {
    // A and B really exist, so "config show A B" or "config export A B --format nmstate" can get
    // status 2 only for the shape of the command; a missing name would give 3.
    PreFill({{"A", "0,0,10.0.0.1,255.0.0.0,,,,,,,0,0,,,eth0"}, {"B", "1,1,,,,,,,,,0,0,,,eth1"}});
    const std::string bad = File("bad.json", "{");
    const std::vector<WrongCase> cases = {
        {{"config"}, 2, "unknown or incomplete command"},
        {{"config", "frobnicate"}, 2, "unknown or incomplete command"},
        {{"config", "show"}, 2, "unknown or incomplete command"},
        {{"config", "show", "A", "B"}, 2, "unknown or incomplete command"},
        {{"config", "list", "A"}, 2, "unknown or incomplete command"},
        {{"adapters", "eth0"}, 2, "unknown or incomplete command"},
        {{"config", "list", "--bogus"}, 2, "unknown argument \"--bogus\""},
        {{"config", "list", "--json=yes"}, 2, "--json takes no value"},
        {{"config", "list", "--adapter", "eth0"}, 2, "--adapter is for"},
        {{"config", "show", "A", "--format", "velk"}, 2, "--format and --output are for config export"},
        {{"config", "list", "--listen", "127.0.0.1:0"}, 2, "belongs to serving the page"},
        {{"config", "list", "--url-file", "page.url"}, 2, "--url-file belongs to serving the page"},
        {{"config", "list", "--app-dir="}, 2, "--app-dir needs a directory"},
        {{"config", "show", "nobody"}, 3, "no saved configuration is named \"nobody\""},
        {{"config", "apply", "nobody"}, 3, "no saved configuration is named \"nobody\""},
        {{"config", "export", "A", "nobody"}, 3, "no saved configuration is named \"nobody\""},
        {{"config", "show", U8(u8"a😀")}, 4, "U+1F600"},
        {{"config", "apply", U8(u8"网😀")}, 4, "U+1F600"},
        {{"config", "export", "--format", "xml"}, 2, "--format wants velk, nmstate or keyfile"},
        {{"config", "export", "A", "B", "--format", "nmstate"}, 2, "name one, or give --output DIR"},
        {{"config", "export", "--format", "keyfile"}, 2, "name one, or give --output DIR"},
        {{"config", "export", "A", "--format", "keyfile", "--output", "/nonexistent"}, 2, "is not a directory"},
        {{"config", "export", "A", "--output", other}, 2, "--output is for the nmstate and keyfile formats"},
        {{"config", "import", "/nonexistent/file.json"}, 2, "cannot read /nonexistent/file.json"},
        {{"config", "import", bad}, 2, "not a JSON file"},
    };
    // The status and message checks are EXPECTs, so one bad case does not hide the next; each
    // failure prints the joined command line to tell which case it was.
    for (const WrongCase& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        Result r = Here(c.args);
        EXPECT_EQ(r.status, c.status) << line << "\n" << r;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << line << "\n" << r;
        // Scripts get the same as one JSON document.
        std::vector<std::string> withJson = c.args;
        // The option goes last, after the faulty argument, so the program has to honour it
        // although the command line itself is refused.
        withJson.push_back("--json");
        Result j = Here(withJson);
        EXPECT_EQ(j.status, c.status) << line << "--json\n" << j;
        // The size test comes first because args[1] does not exist for the bare "config" case;
        // that case is checked for its status only.
        if (c.args.size() > 1 && c.args[1] != "import") {  // an import lists its problems
            nlohmann::json doc = j.Json();
            ASSERT_TRUE(doc.is_object()) << line << "--json\n" << j;
            // The default of -1 is a status no case expects, so a document without the field fails
            // here instead of passing by accident.
            EXPECT_EQ(doc.value("status", -1), c.status) << line;
            EXPECT_NE(doc.value("error", std::string()).find(c.said), std::string::npos) << line << "\n" << j;
        }
    }
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A", "B"})) << "a wrong command changes nothing";
}

// The path names a plain file and has no closing slash. It exists, so a mere existence check would
// accept it; the program has to look at what kind of thing it is.
TEST_F(CliStoreTest, AnAppFolderThatIsAFileIsRefused) {
    const std::string file = File("not-a-folder", "x");
    Result r = In(file, {"config", "list"});
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find("is not a directory"), std::string::npos) << r;
}

// Names as the page saves them through its name dialog (GBK): Chinese,
// blanks at either end, a comma (names are keys, not part of the value),
// quotes and backslashes, the 12 bytes the dialog allows at most, and the
// live button's caption.
const std::vector<std::string> kAwkwardNames = {"办公室", " 前后 ", "a,b", "x\"y\\z", "一二三四五六", "我的配置"};

// Follows each name all the way round: GBK in the page's store, UTF-8 at the terminal and in the
// exported file, then GBK again in another folder's store.
TEST_F(CliStoreTest, NamesSavedByThePageComeOutExactlyAndGoBackIn) {
    OpenPage();
    for (const std::string& name : kAwkwardNames) {
        // Entry 0 is the live button, so each name is saved from the adapter's current settings,
        // whatever the previous save left selected. That is why every configuration below has
        // 10.0.0.2.
        Select(0);
        SaveAsNew(name);
        // A refused name leaves the dialog open, and the following saves would then work on the
        // wrong window, so the test stops here.
        ASSERT_FALSE(NameDialogShown()) << name;
    }
    ASSERT_EQ(StoredKeys(), kAwkwardNames);

    // UTF-8 at the terminal, in the page's order.
    Result list = Here({"config", "list"});
    ASSERT_EQ(list.status, 0) << list;
    std::string expected;
    // Names are printed bare, one to a line, so the blanks of " 前后 " must come out untouched;
    // trimming or quoting in the list would break this comparison.
    for (const std::string& n : kAwkwardNames) expected += Utf8(n) + "\n";
    EXPECT_EQ(list.out, expected);

    Result json = Here({"config", "list", "--json"});
    ASSERT_EQ(json.status, 0) << json;
    nlohmann::json configs = json.Json()["configurations"];
    ASSERT_EQ(configs.size(), kAwkwardNames.size()) << json;
    for (size_t i = 0; i < kAwkwardNames.size(); ++i) {
        EXPECT_EQ(configs[i]["name"], Utf8(kAwkwardNames[i]));
        EXPECT_EQ(configs[i]["adapter"], Utf8("有线网卡"));
        EXPECT_EQ(configs[i]["ip"], "10.0.0.2");
        // Each one is found again by its UTF-8 name.
        Result show = Here({"config", "show", Utf8(kAwkwardNames[i]), "--json"});
        ASSERT_EQ(show.status, 0) << show;
        // A single show gives the very object the list holds for that name, so a field added to
        // one output has to be added to the other.
        EXPECT_EQ(show.Json(), configs[i]);
    }
    Result show = Here({"config", "show", Utf8(" 前后 ")});
    // One of the blanks before 前后 belongs to the name and the rest pad the column, so trimming the
    // name or changing the padding fails here.
    EXPECT_NE(show.out.find(U8(u8"name:           前后 \n")), std::string::npos) << show;
    EXPECT_NE(show.out.find("ip:            10.0.0.2\n"), std::string::npos) << show;

    // Exported and imported into another folder: the same keys, in the same
    // order, with the same stored values, byte for byte.
    Result exported = Here({"config", "export"});
    ASSERT_EQ(exported.status, 0) << exported;
    const std::string file = File("all.json", exported.out);
    Result imported = In(other, {"config", "import", file});
    ASSERT_EQ(imported.status, 0) << imported;
    // Reads the copy through CCryptConfigFile and not through velk-client, so an error that export
    // and import share cannot cancel itself out.
    StoreAt copy(other);
    EXPECT_EQ(copy.Keys(), kAwkwardNames);
    for (const std::string& n : kAwkwardNames) EXPECT_EQ(copy.Value(n), StoredValue(n)) << n;

    // From standard input, as a pipe gives it.
    std::string third = other + "third/";
    // The shell is there for the redirection. The program, the folder and the file go in as $0, $1
    // and $2, so the script text never contains the paths and they need no escaping. Nothing has
    // made third/ before this, so the import also has to create its folder.
    Result piped;
    piped.status = base::Run({"/bin/sh", "-c", "\"$0\" --app-dir \"$1\" config import - < \"$2\"",
                              base::ProgramDir() + "/velk-client", third, file},
                             &piped.out, &piped.err);
    ASSERT_EQ(piped.status, 0) << piped;
    EXPECT_EQ(StoreAt(third).Keys(), kAwkwardNames);

    // A second import of the same file clashes with every name.
    Result again = In(other, {"config", "import", file});
    EXPECT_EQ(again.status, 4) << again;
}

// The other direction: the store is filled by the command line first, and the page, opened
// afterwards, has to show the result.
TEST_F(CliStoreTest, ConfigurationsImportedAreThePagesButtons) {
    const std::string file = File("in.json", VelkFile(U8(u8R"(
        {"name":"办公室","adapter":"有线网卡","ip":"192.168.1.20","mask":"255.255.255.0","gateway":"192.168.1.1"},
        {"name":" 前后 ","adapter":"有线网卡","autoIp":true,"autoDns":true},
        {"name":"a,b","adapter":"有线网卡","ip":"10.9.8.7","mask":"255.0.0.0","proxySetting":true,"useProxy":true,
         "proxyAddress":"10.0.0.5","proxyPort":"3128"})")));
    Result r = Here({"config", "import", file, "--json"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.Json()["imported"], nlohmann::json::parse(U8(u8R"(["办公室"," 前后 ","a,b"])")));
    // The stored order is automatic address, automatic DNS, address, mask, gateway, two DNS
    // servers, second address, mask and gateway, proxy setting, use proxy, proxy address, port,
    // adapter. Fields the entry leaves out become 0 for the first two switches and empty for the
    // rest, hence the run of commas after 255.0.0.0. The comma in the name does no harm because
    // the name is the key.
    EXPECT_EQ(StoredValue("a,b"), "0,0,10.9.8.7,255.0.0.0,,,,,,,1,1,10.0.0.5,3128,有线网卡");

    OpenPage();
    // The live button comes first and the imported ones follow in file order, so Select(1) is 办公室
    // and Select(3) is "a,b".
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "办公室", " 前后 ", "a,b"}));
    Select(1);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "192.168.1.20");
    EXPECT_EQ(Text(IDC_IP_GATEWAY), "192.168.1.1");
    Select(3);
    EXPECT_EQ(Text(IDC_IP_PROXY_ADDRESS), "10.0.0.5");
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), "3128");
}

TEST_F(CliStoreTest, AClashIsReportedAndNothingIsOverwritten) {
    OpenPage();
    SaveAsNew("办公室");
    const std::string before = StoredValue("办公室");
    // The free name stands first on purpose: an import that wrote entries as it went would have
    // stored 新的 before meeting the clash. All entries have to be checked before the first write.
    const std::string file = File("clash.json", VelkFile(U8(u8R"(
        {"name":"新的","ip":"10.0.0.9","mask":"255.0.0.0"},
        {"name":"办公室","ip":"1.2.3.4","mask":"255.0.0.0"})")));
    Result r = Here({"config", "import", file});
    EXPECT_EQ(r.status, 4) << r;
    EXPECT_NE(r.err.find(U8(u8"configuration 2 \"办公室\": ") + Utf8(configtext::kNameTaken)), std::string::npos) << r;
    EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r;
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"办公室"}));
    EXPECT_EQ(StoredValue("办公室"), before);

    // The first run stored nothing, so the same file meets the same store and must give the same
    // answer as JSON.
    Result j = Here({"config", "import", file, "--json"});
    EXPECT_EQ(j.status, 4) << j;
    nlohmann::json doc = j.Json();
    ASSERT_EQ(doc["problems"].size(), 1u) << j;
    // The JSON counts entries from 0 while the message for people counts from 1: the clashing
    // second entry is 1 here and "configuration 2" above.
    EXPECT_EQ(doc["problems"][0]["entry"], 1);
    EXPECT_EQ(doc["problems"][0]["name"], U8(u8"办公室"));
}

struct NameRuleCase {
    std::string nameUtf8;
    int status;
    std::string said;  // UTF-8; empty: imported
};

// The limit is 12 bytes of GBK, not characters: six Chinese characters at two bytes each fit,
// seven make 14 and do not, and plain letters fit up to twelve. A character GBK cannot hold is
// refused and named by its code point.
TEST_F(CliStoreTest, TheNameDialogsRuleHoldsForImports) {
    const std::vector<NameRuleCase> cases = {
        {"", 4, Utf8(configtext::kNameMissing)},
        {U8(u8"一二三四五六七"), 4, Utf8(configtext::kNameTooLong)},  // 14 bytes of GBK
        {"abcdefghijklm", 4, Utf8(configtext::kNameTooLong)},
        {U8(u8"一二三四五六"), 0, ""},  // 12 bytes
        {"abcdefghijkl", 0, ""},
        {U8(u8"名😀"), 4, "U+1F600"},
    };
    // The cases share one store, so accepted names pile up; they have to differ from each other or
    // a later case would get status 4 for a clash.
    for (const NameRuleCase& c : cases) {
        // Automatic addressing spares the entry an address and mask, leaving the name as the one
        // thing that can be refused.
        nlohmann::json entry = {{"name", c.nameUtf8}, {"autoIp", true}};
        const std::string file = File("one.json", VelkFile(entry.dump()));
        Result r = Here({"config", "import", file});
        EXPECT_EQ(r.status, c.status) << c.nameUtf8 << "\n" << r;
        if (!c.said.empty()) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.nameUtf8 << "\n" << r;
        }
    }
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"一二三四五六", "abcdefghijkl"}));
}

TEST_F(CliStoreTest, FleetExportsOfStoredConfigurations) {
    PreFill({
        {"两个网关", "0,0,192.168.1.20,255.255.255.0,192.168.1.1,192.168.1.1,,10.1.2.3,255.0.0.0,10.0.0.1,0,0,,,eth0"},
        {"a/b", "1,0,,,,8.8.8.8,1.1.1.1,,,,0,0,,,eth1"},
        {"网卡名", "0,0,10.0.0.5,255.0.0.0,10.0.0.1,,,,,,0,0,,,有线网卡"},
        {"网关", "0,0,192.168.1.20,255.255.255.0,10.0.0.1,,,,,,0,0,,,eth0"},
        {"掩码", "0,0,192.168.1.20,255.0.255.0,,,,,,,0,0,,,eth0"},
    });
    Result key = Here({"config", "export", Utf8("两个网关"), "--format", "keyfile"});
    ASSERT_EQ(key.status, 0) << key;
    for (const char* line :
         {"[connection]\n", "type=ethernet\n", "interface-name=eth0\n", "[ipv4]\n", "method=manual\n",
          "address1=192.168.1.20/24,192.168.1.1\n", "address2=10.1.2.3/8\n", "dns=192.168.1.1;\n",
          "ignore-auto-dns=true\n", "route-metric=100\n", "route1=0.0.0.0/0,10.0.0.1,101\n"})
        EXPECT_NE(key.out.find(line), std::string::npos) << line << "\n" << key.out;
    EXPECT_NE(key.out.find(U8(u8"id=两个网关\n")), std::string::npos) << key.out;

    // The stored adapter is eth0; --adapter has to replace it everywhere, in the interface's name
    // and in the next hop of each route.
    Result yaml = Here({"config", "export", Utf8("两个网关"), "--format", "nmstate", "--adapter", "enp1s0"});
    ASSERT_EQ(yaml.status, 0) << yaml;
    for (const char* line :
         {"- name: \"enp1s0\"\n", "    dhcp: false\n", "    - ip: 10.1.2.3\n      prefix-length: 8\n",
          "    next-hop-address: 10.0.0.1\n    next-hop-interface: \"enp1s0\"\n    metric: 101\n"})
        EXPECT_NE(yaml.out.find(line), std::string::npos) << line << "\n" << yaml.out;

    // An adapter name that is no interface name needs --adapter.
    Result named = Here({"config", "export", Utf8("网卡名"), "--format", "keyfile"});
    // An adapter that cannot be resolved to an interface is status 3, while an --adapter value
    // that is itself malformed, as "a b" below, is a usage error with status 2.
    EXPECT_EQ(named.status, 3) << named;
    EXPECT_NE(named.err.find("--adapter IFNAME"), std::string::npos) << named;
    Result given = Here({"config", "export", Utf8("网卡名"), "--format", "keyfile", "--adapter", "eth7"});
    EXPECT_EQ(given.status, 0) << given;
    EXPECT_NE(given.out.find("interface-name=eth7\n"), std::string::npos) << given.out;
    Result badName = Here({"config", "export", Utf8("网卡名"), "--format", "keyfile", "--adapter", "a b"});
    EXPECT_EQ(badName.status, 2) << badName;

    // The page's rules refuse what applying would refuse, with its texts.
    Result gateway = Here({"config", "export", Utf8("网关"), "--format", "keyfile"});
    EXPECT_EQ(gateway.status, 5) << gateway;
    EXPECT_NE(gateway.err.find(Utf8(applytext::kGatewayOutsideSubnet)), std::string::npos) << gateway;
    Result mask = Here({"config", "export", Utf8("掩码"), "--format", "nmstate"});
    EXPECT_EQ(mask.status, 5) << mask;
    EXPECT_NE(mask.err.find(Utf8(applytext::kInvalidMask)), std::string::npos) << mask;

    // One file per configuration in a folder; keyfiles only for their owner.
    Result files =
        Here({"config", "export", Utf8("两个网关"), "a/b", "--format", "keyfile", "--output", other, "--json"});
    ASSERT_EQ(files.status, 0) << files;
    // A slash cannot stand in a file name, so "a/b" is written as a_b; the name inside the profile
    // is a separate matter.
    const std::string first = other + Utf8("两个网关") + ".nmconnection", second = other + "a_b.nmconnection";
    // The written list follows the order of the names on the command line, so index 1 is a/b.
    EXPECT_EQ(files.Json()["written"][1]["file"], second) << files;
    for (const std::string& path : {first, second}) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        // Only the permission bits are compared. NetworkManager ignores keyfiles that others can
        // read, so a looser mode would make the profile useless where it is dropped.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }
    // Its stored value starts 1,0: an automatic address with fixed DNS. That gives method=auto,
    // both servers, and ignore-auto-dns so the lease adds none.
    std::string dhcp = ReadFile(second);
    EXPECT_NE(dhcp.find("method=auto\n"), std::string::npos) << dhcp;
    EXPECT_NE(dhcp.find("dns=8.8.8.8;1.1.1.1;\n"), std::string::npos) << dhcp;
    EXPECT_NE(dhcp.find("ignore-auto-dns=true\n"), std::string::npos) << dhcp;
    // Written again, the files are replaced whole.
    Result again = Here({"config", "export", "a/b", "--format", "keyfile", "--output", other});
    EXPECT_EQ(again.status, 0) << again;
    // Equal text also means the export is repeatable: nothing in it, such as a random identifier
    // or a time, may differ between two runs.
    EXPECT_EQ(ReadFile(second), dhcp);
}

}  // namespace
