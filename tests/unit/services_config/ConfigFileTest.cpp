// The encrypted configuration file: round trips, key order, bad input,
// damaged files, the key file and the integer reads.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "suite/Settings.h"
#include "suite/SuiteConfigFile.h"
#include "tests/unit/services_config/TestFiles.h"
#include "win/Text.h"

using testfiles::ReadBytes;
using testfiles::WriteBytes;

namespace {

// Exercises CCryptConfigFile on real files in a temporary directory that each test gets for
// itself. Fresh opens a new object on the same path, which stands for a program restart, and Keys
// and Read query it while also checking the return codes. Tests alter the configuration or key
// file between two such objects and then compare returned values, file bytes, set-aside copies and
// event log lines. A file that cannot be decrypted is moved aside and replaced by later writes,
// whereas a newer format or an unacceptable key file makes Open fail and leaves the data in place.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testfiles::MakeTempDir("velk-config");
        path = dir + "/UserConfig_Ip.dat";
        keyPath = dir + "/.velk-config.key";
        eventLog = dir + "/events.log";
        suite::SetSetting("EVENTLOG_FILE", eventLog);
        // With this setting cleared, the key file is made beside the configuration file, where
        // keyPath points. A value left from elsewhere would send it to another place.
        suite::ClearSetting("CONFIG_KEY_FILE");
    }
    // Settings outlive the fixture object, so both are cleared here or the next test would inherit
    // paths into a removed directory.
    void TearDown() override {
        suite::ClearSetting("EVENTLOG_FILE");
        suite::ClearSetting("CONFIG_KEY_FILE");
        std::filesystem::remove_all(dir);
    }

    // EXPECT is used because ASSERT cannot appear in a function that returns a value. The object
    // is therefore returned even when Open failed, and the test goes on with an unopened one.
    std::unique_ptr<CCryptConfigFile> Fresh() {
        auto f = std::make_unique<CCryptConfigFile>();
        EXPECT_EQ(0, f->Open(path, ""));
        return f;
    }

    // The list starts with an entry that does not belong, which shows that GetKeyNames replaces
    // the contents and does not append to them.
    std::vector<std::string> Keys(CCryptConfigFile& f, const std::string& section) {
        std::vector<std::string> keys{"stale"};
        EXPECT_EQ(0, f.GetKeyNames(section, keys));
        return keys;
    }

    // Three outcomes stay distinct: "stale" means the output was never set, "<default>" means the
    // key is absent, and an empty text is a stored empty value. All of them must come with return
    // code 0.
    std::string Read(CCryptConfigFile& f, const std::string& section, const std::string& key) {
        std::string value = "stale";
        EXPECT_EQ(0, f.ReadString(section, key, "<default>", value));
        return value;
    }

    std::vector<std::string> DamagedCopies() { return testfiles::NamesStartingWith(dir, "UserConfig_Ip.dat.damaged-"); }

    std::string dir, path, keyPath, eventLog;
};

struct Entry {
    std::string section, key, value;
};

// Separators, brackets, line breaks, NULs and bytes that are no valid text must all pass through
// unchanged. The strings with NULs carry explicit lengths, 10 for "nul\0inside", because a plain
// literal would end at the first NUL. No key repeats within a section, so the order of the rows is
// also the expected key order.
std::vector<Entry> AwkwardEntries() {
    std::string ff(3, '\xFF');
    return {
        {"IPCONFIG", "plain", "value"},
        {"IPCONFIG", "a,b,c", "1,2,3,,"},
        {"IPCONFIG", "k=v", "=x=y="},
        {"IPCONFIG", "[x]", "[IPCONFIG]"},
        {"IPCONFIG", "line\nbreak", "one\ntwo\n"},
        {"IPCONFIG", "crlf\r\n", "\r\nthree\r\n"},
        {"IPCONFIG", "", "empty key"},
        {"IPCONFIG", "empty value", ""},
        {"IPCONFIG", "我的配置", "中文值，带逗号"},
        {"IPCONFIG", ff, ff + "\xFE\x80"},
        {"IPCONFIG", std::string("nul\0inside", 10), std::string("\0\0\0", 3)},
        {"IPCONFIG", "big", std::string(10 * 1024, 'Z') + "end"},
        {"[odd]\nsection=", "k", "v"},
        {"", "key in empty section", "v"},
        {"TCPIPCONFIG", "Enableproxy", "1"},
    };
}

TEST_F(ConfigFileTest, AwkwardKeysAndValuesSurviveARestart) {
    const auto entries = AwkwardEntries();
    {
        auto f = Fresh();
        for (const auto& e : entries) ASSERT_EQ(0, f->WriteString(e.section, e.key, e.value)) << e.key;
        for (const auto& e : entries) EXPECT_EQ(e.value, Read(*f, e.section, e.key)) << e.key;
    }
    // The first object is gone by now, so everything read here has to come from disk.
    auto g = Fresh();
    std::map<std::string, std::vector<std::string>> order;
    for (const auto& e : entries) {
        EXPECT_EQ(e.value, Read(*g, e.section, e.key)) << "key " << e.key;
        order[e.section].push_back(e.key);
    }
    for (const auto& [section, keys] : order) EXPECT_EQ(keys, Keys(*g, section)) << section;

    // The file holds no clear text of what was stored.
    const std::string file = ReadBytes(path);
    // One search is for a key name and the other for a slice of the 10 KB value, so names have to
    // be hidden as well as values.
    EXPECT_EQ(std::string::npos, file.find("Enableproxy"));
    EXPECT_EQ(std::string::npos, file.find("ZZZZZZZZ"));
}

// Absence is not an error: reads return 0 with the default, an unknown section gives an empty
// list, and deleting an absent key succeeds without touching its neighbours.
TEST_F(ConfigFileTest, AbsentKeysAndSectionsGiveDefaultsAndEmptyLists) {
    auto f = Fresh();
    ASSERT_EQ(0, f->WriteString("S", "k", "v"));
    EXPECT_EQ("<default>", Read(*f, "S", "other"));
    EXPECT_EQ("<default>", Read(*f, "T", "k"));
    EXPECT_EQ("<default>", Read(*f, "s", "k")) << "names are compared byte for byte";
    EXPECT_TRUE(Keys(*f, "T").empty());
    EXPECT_EQ(0, f->DeleteKey("S", "not there"));
    EXPECT_EQ(std::vector<std::string>{"k"}, Keys(*f, "S"));
}

TEST_F(ConfigFileTest, DeletedKeysAreGoneForLaterReadsAndRuns) {
    auto f = Fresh();
    ASSERT_EQ(0, f->WriteString("S", "a", "1"));
    ASSERT_EQ(0, f->WriteString("S", "b", "2"));
    ASSERT_EQ(0, f->DeleteKey("S", "a"));
    EXPECT_EQ("<default>", Read(*f, "S", "a"));
    auto g = Fresh();
    EXPECT_EQ("<default>", Read(*g, "S", "a"));
    EXPECT_EQ(std::vector<std::string>{"b"}, Keys(*g, "S"));
}

// One step of an order case: "W key" writes key (value = step number),
// "D key" deletes it, "R" restarts (a fresh object on the same file);
// "X key" writes key in another section.
struct OrderCase {
    const char* name;
    std::vector<std::string> steps;
    // The complete key list of section "S" after the last step, in file order.
    std::vector<std::string> expected;
};

// A deleted key gets its old place back only if nothing else in its section changed in between.
// After W a, W b, W c, D b, W d the place of b is forgotten, so writing b again gives a, c, d, b.
// Only the latest deletion counts: after D a, D b, the key b returns to its place but a goes last.
// Other sections, restarts and deletions of absent keys leave the place reserved.
TEST_F(ConfigFileTest, KeyOrderRules) {
    const std::vector<OrderCase> cases = {
        {"new keys go last", {"W a", "W b", "W c"}, {"a", "b", "c"}},
        {"rewrite keeps place", {"W a", "W b", "W c", "W a"}, {"a", "b", "c"}},
        {"delete and rewrite keeps place", {"W a", "W b", "W c", "D b", "W b"}, {"a", "b", "c"}},
        {"delete and rewrite the first", {"W a", "W b", "W c", "D a", "W a"}, {"a", "b", "c"}},
        {"delete and rewrite the last", {"W a", "W b", "W c", "D c", "W c"}, {"a", "b", "c"}},
        {"another key written in between", {"W a", "W b", "W c", "D b", "W d", "W b"}, {"a", "c", "d", "b"}},
        {"an existing key rewritten in between", {"W a", "W b", "W c", "D b", "W a", "W b"}, {"a", "c", "b"}},
        {"another key deleted in between", {"W a", "W b", "W c", "D a", "D b", "W b", "W a"}, {"b", "c", "a"}},
        {"another section changed in between", {"W a", "W b", "W c", "D b", "X z", "W b"}, {"a", "b", "c"}},
        {"a restart in between", {"W a", "W b", "W c", "D b", "R", "W b"}, {"a", "b", "c"}},
        {"deleting an absent key changes nothing", {"W a", "W b", "W c", "D b", "D q", "W b"}, {"a", "b", "c"}},
        {"keys after a deleted one keep their values", {"W a", "W b", "W c", "W d", "D b", "W c", "W e", "D d"},
         {"a", "c", "e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the configuration file is removed, so each case starts empty under the same key
        // file.
        std::filesystem::remove(path);
        auto f = Fresh();
        std::map<std::string, std::string> values;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const std::string& s = c.steps[i];
            // The step "R" is one character long, and substr(2) on it would throw.
            std::string key = s.size() > 2 ? s.substr(2) : "";
            if (s[0] == 'W') {
                ASSERT_EQ(0, f->WriteString("S", key, std::to_string(i)));
                // The step number is the value, so a rewrite differs from the first write and an
                // outdated value shows up.
                values[key] = std::to_string(i);
            } else if (s[0] == 'D') {
                ASSERT_EQ(0, f->DeleteKey("S", key));
                values.erase(key);
            } else if (s[0] == 'X') {
                ASSERT_EQ(0, f->WriteString("OTHER", key, "x"));
            } else {
                // The new object is opened before the assignment destroys the old one, so for a
                // moment both are open on the same file.
                f = Fresh();
            }
        }
        EXPECT_EQ(c.expected, Keys(*f, "S"));
        for (const auto& [k, v] : values) EXPECT_EQ(v, Read(*f, "S", k)) << k << ", before a restart";
        auto g = Fresh();
        EXPECT_EQ(c.expected, Keys(*g, "S")) << "after a restart";
        for (const auto& [k, v] : values) EXPECT_EQ(v, Read(*g, "S", k)) << k;
    }
}

// The whole text must be an optional minus sign and digits. Blanks, a plus sign, a hex prefix or
// trailing letters give the default, and so does 2147483648, one more than an int can hold.
TEST_F(ConfigFileTest, ReadIntParsesStoredTextStrictly) {
    struct Case {
        std::string stored;
        int expected;
    };
    const std::vector<Case> cases = {
        {"42", 42},  {"-7", -7},  {"0", 0},    {"2147483647", INT_MAX}, {"abc", -99},        {"12abc", -99}, {"", -99},
        {" 5", -99}, {"5 ", -99}, {"+5", -99}, {"0x10", -99},           {"2147483648", -99}, {"1.5", -99},
    };
    auto f = Fresh();
    for (const auto& c : cases) {
        ASSERT_EQ(0, f->WriteString("N", "k", c.stored));
        EXPECT_EQ(c.expected, f->ReadInt("N", "k", -99)) << "stored \"" << c.stored << "\"";
    }
    EXPECT_EQ(-99, f->ReadInt("N", "absent", -99));
    // The default of -99 is not among these values, so a failed read cannot pass for a correct
    // one. The limits of int are included because INT_MIN has no positive counterpart.
    for (int v : {INT_MIN, -1, 0, 1, 80, 65535, INT_MAX}) {
        ASSERT_EQ(0, f->WriteInt("N", "i", v));
        std::string text;
        f->ReadString("N", "i", "", text);
        EXPECT_EQ(std::to_string(v), text);
        EXPECT_EQ(v, Fresh()->ReadInt("N", "i", -99));
    }
}

// A failing read still sets its output: the text becomes the default and the key list is emptied,
// so callers never go on with old contents. ReadInt has no return code to spare, and the default
// is all it can give.
TEST_F(ConfigFileTest, OperationsBeforeOpenFailAndTouchNothing) {
    CCryptConfigFile f;
    std::string value = "x";
    EXPECT_NE(0, f.ReadString("S", "k", "def", value));
    EXPECT_EQ("def", value);
    EXPECT_EQ(7, f.ReadInt("S", "k", 7));
    EXPECT_NE(0, f.WriteString("S", "k", "v"));
    EXPECT_NE(0, f.WriteInt("S", "k", 1));
    EXPECT_NE(0, f.DeleteKey("S", "k"));
    std::vector<std::string> keys{"stale"};
    EXPECT_NE(0, f.GetKeyNames("S", keys));
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(ConfigFileTest, OpenRefusesBadArguments) {
    struct Case {
        const char* name;
        std::string path, options;
    };
    // 0x81 is a GBK lead byte with no second byte after it, so the name cannot be converted.
    const std::vector<Case> cases = {
        {"empty path", "", ""},
        {"a directory", dir + "/", ""},
        {"options given", dir + "/f.dat", "x"},
        {"not GBK text", dir + "/\x81", ""},
    };
    for (const auto& c : cases) {
        CCryptConfigFile f;
        EXPECT_NE(0, f.Open(c.path, c.options)) << c.name;
        // A refused Open must not leave the object half opened with the path stored, so a later
        // write has to fail too.
        EXPECT_NE(0, f.WriteString("S", "k", "v")) << c.name << ": still not opened";
    }
    CCryptConfigFile f;
    EXPECT_NE(0, f.Open(dir + "/missing/dir/f.dat", "")) << "directory does not exist";
    // The failed calls created neither a file nor the absent directories nor a key file.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(ConfigFileTest, AChineseFileNameIsUsedAsUtf8OnDisk) {
    const std::string gbkName = dir + "/配置.dat";  // GBK in the process
    CCryptConfigFile f;
    ASSERT_EQ(0, f.Open(gbkName, ""));
    ASSERT_EQ(0, f.WriteString("S", "k", "v"));
    // On POSIX systems std::filesystem passes the bytes of a name on unchanged, so this finds the
    // file only if its name on disk is UTF-8.
    EXPECT_TRUE(std::filesystem::exists(win::ToUtf8(gbkName)));
}

// Both objects stay open throughout. Each has to pick up the other's changes before it reads or
// writes: if a saved from the contents it knew at first, "from-b" would vanish with its second
// write.
TEST_F(ConfigFileTest, AnotherObjectsWritesAreSeenAndNotLost) {
    auto a = Fresh();
    auto b = Fresh();
    ASSERT_EQ(0, a->WriteString("S", "from-a", "1"));
    EXPECT_EQ("1", Read(*b, "S", "from-a"));
    ASSERT_EQ(0, b->WriteString("S", "from-b", "2"));
    ASSERT_EQ(0, a->WriteString("S", "from-a-again", "3"));
    EXPECT_EQ((std::vector<std::string>{"from-a", "from-b", "from-a-again"}), Keys(*b, "S"));
    EXPECT_EQ((std::vector<std::string>{"from-a", "from-b", "from-a-again"}), Keys(*a, "S"));
    ASSERT_EQ(0, b->DeleteKey("S", "from-a"));
    EXPECT_EQ("<default>", Read(*a, "S", "from-a"));
}

TEST_F(ConfigFileTest, AFileReplacedBehindTheCacheIsReadAgain) {
    auto a = Fresh();
    ASSERT_EQ(0, a->WriteString("S", "k", "first"));
    // These bytes remain readable later because the key file does not change in between.
    const std::string first = ReadBytes(path);
    ASSERT_EQ(0, a->WriteString("S", "k", "second"));
    EXPECT_EQ("second", Read(*a, "S", "k"));
    // Put the older file back the way a backup tool would (a new inode).
    WriteBytes(path + ".restore", first);
    // The rename puts a different file under the same path while the object stays open. Its cached
    // "second" must not be served any more.
    std::filesystem::rename(path + ".restore", path);
    EXPECT_EQ("first", Read(*a, "S", "k"));
}

// ------------------------------------------------------------ damaged files

struct DamageCase {
    const char* name;
    // Takes the bytes of a good file and returns what is to be written in its place; the last two
    // cases ignore the input altogether.
    std::function<std::string(const std::string&)> corrupt;
};

// Each case damages a good file and follows it through a read, a report, a new write and another
// restart. The damaged bytes must survive all of this in the copy, since the program cannot tell
// whether they are still of use to someone.
TEST_F(ConfigFileTest, ADamagedFileIsSetAsideReportedAndNeverOverwritten) {
    const std::vector<DamageCase> cases = {
        {"one ciphertext byte flipped",
         [](std::string b) {
             // The 200-character value makes the file long enough for this index to lie inside the
             // encrypted part. A single changed bit there must be noticed, not decrypted into
             // altered text.
             b[b.size() / 2 + 20] ^= 0x01;
             return b;
         }},
        {"last byte (tag) flipped",
         [](std::string b) {
             b.back() ^= 0x80;
             return b;
         }},
        {"header byte flipped",
         [](std::string b) {
             b[0] ^= 0x20;
             return b;
         }},
        {"nonce byte flipped",
         [](std::string b) {
             // Index 14 lies just past the 12 bytes that the "truncated to the header" case keeps.
             b[14] ^= 0x01;
             return b;
         }},
        {"truncated by half", [](std::string b) { return b.substr(0, b.size() / 2); }},
        {"truncated to the header", [](std::string b) { return b.substr(0, 12); }},
        {"foreign plain text", [](std::string) { return std::string("[IPCONFIG]\nhome=1,0\n"); }},
        {"empty", [](std::string) { return std::string(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        // The checks below count exactly one copy and one log line, so leftovers of the previous
        // case would spoil them.
        for (const auto& n : DamagedCopies()) std::filesystem::remove(dir + "/" + n);
        std::filesystem::remove(eventLog);
        {
            auto f = Fresh();
            ASSERT_EQ(0, f->WriteString("IPCONFIG", "home", std::string(200, 'h')));
        }
        const std::string damaged = c.corrupt(ReadBytes(path));
        WriteBytes(path, damaged);

        auto g = Fresh();
        EXPECT_EQ("<default>", Read(*g, "IPCONFIG", "home"));
        EXPECT_TRUE(Keys(*g, "IPCONFIG").empty());
        auto copies = DamagedCopies();
        // Reading and listing both meet the damaged file, yet there must be only one copy.
        ASSERT_EQ(1u, copies.size());
        EXPECT_EQ(damaged, ReadBytes(dir + "/" + copies[0])) << "set aside unchanged";
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing written in its place yet";

        auto lines = testfiles::Lines(eventLog);
        ASSERT_EQ(1u, lines.size());
        auto fields = testfiles::Split(lines[0], '\t');
        // A report is one line of seven fields separated by tabs, so a tab inside any field would
        // raise this count.
        ASSERT_EQ(7u, fields.size()) << lines[0];
        EXPECT_EQ("VELKClient.exe", fields[0]);
        // The time has the layout of ctime: weekday, month, a day padded with a blank, clock and
        // year.
        EXPECT_TRUE(
            std::regex_match(fields[1], std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4})")))
            << fields[1];
        EXPECT_EQ("CCryptConfigFile", fields[2]);
        EXPECT_FALSE(fields[3].empty());
        // std::stoi throws on text that is no number, which fails the test as well.
        EXPECT_GT(std::stoi(fields[4]), 0);
        EXPECT_NE(std::string::npos, fields[5].find(copies[0])) << "names where it went";
        // The literal is GBK in the process while the log is written in UTF-8, hence the
        // conversion.
        EXPECT_EQ(win::ToUtf8("一般问题"), fields[6]);

        // Writing afterwards starts a new file and leaves the copy alone.
        ASSERT_EQ(0, g->WriteString("IPCONFIG", "new", "n"));
        EXPECT_EQ(damaged, ReadBytes(dir + "/" + copies[0]));
        auto h = Fresh();
        // The new file starts empty: "home" from the damaged one is not carried over.
        EXPECT_EQ((std::vector<std::string>{"new"}), Keys(*h, "IPCONFIG"));
        EXPECT_EQ(1u, DamagedCopies().size());
        EXPECT_EQ(1u, testfiles::Lines(eventLog).size()) << "reported once";
    }
}

// Without its key file the data cannot be decrypted, so it takes the same path as a damaged file:
// a new key is made, and the old bytes are kept unchanged in the copy.
TEST_F(ConfigFileTest, AFileOfALostKeyIsSetAsideUnderTheNewKey) {
    {
        auto f = Fresh();
        ASSERT_EQ(0, f->WriteString("S", "k", "v"));
    }
    const std::string before = ReadBytes(path);
    std::filesystem::remove(keyPath);
    auto g = Fresh();
    EXPECT_EQ("<default>", Read(*g, "S", "k"));
    auto copies = DamagedCopies();
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ(before, ReadBytes(dir + "/" + copies[0]));
    EXPECT_TRUE(std::filesystem::exists(keyPath));
}

// A newer version is not damage. The version has to be examined before the file is judged
// unreadable, or an older program would move away a file that a newer one still uses.
TEST_F(ConfigFileTest, AFileOfANewerFormatIsRefusedAndLeftAlone) {
    {
        auto f = Fresh();
        ASSERT_EQ(0, f->WriteString("S", "k", "v"));
    }
    std::string bytes = ReadBytes(path);
    bytes[8] = 2;  // format version
    WriteBytes(path, bytes);
    CCryptConfigFile g;
    EXPECT_NE(0, g.Open(path, ""));
    std::string value;
    EXPECT_NE(0, g.ReadString("S", "k", "def", value));
    EXPECT_EQ("def", value);
    EXPECT_NE(0, g.WriteString("S", "other", "x"));
    EXPECT_EQ(bytes, ReadBytes(path));
    EXPECT_TRUE(DamagedCopies().empty());
    // Open, the read and the write all failed, but they share one report.
    EXPECT_EQ(1u, testfiles::Lines(eventLog).size());
}

// ------------------------------------------------------------ the key file

TEST_F(ConfigFileTest, AMissingKeyFileIsCreatedOwnerOnly) {
    for (bool custom : {false, true}) {
        SCOPED_TRACE(custom ? "CONFIG_KEY_FILE" : "beside the file");
        // The file of the first pass was written under the other key and would be set aside in the
        // second.
        std::filesystem::remove(path);
        std::string expectedKey = keyPath;
        if (custom) {
            // The key of the first pass has to go, so that the last check can show that none was
            // made beside the file again.
            std::filesystem::remove(keyPath);
            std::filesystem::create_directory(dir + "/keys");
            expectedKey = dir + "/keys/install.key";
            suite::SetSetting("CONFIG_KEY_FILE", expectedKey);
        }
        auto f = Fresh();
        ASSERT_EQ(0, f->WriteString("S", "k", "v"));
        struct stat st {};
        ASSERT_EQ(0, stat(expectedKey.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask covers the setuid, setgid and sticky bits too, so exactly 0600 is required,
        // whatever the umask of the process is.
        EXPECT_EQ(0600u, st.st_mode & 07777);
        EXPECT_EQ(32, st.st_size);
        EXPECT_EQ(geteuid(), st.st_uid);
        const std::string key = ReadBytes(expectedKey);
        EXPECT_EQ(std::string::npos, ReadBytes(path).find(key)) << "the key is not in the file";
        EXPECT_EQ("v", Read(*Fresh(), "S", "k"));
        // Opening again must reuse the existing key; a new one would make the stored file
        // unreadable.
        EXPECT_EQ(key, ReadBytes(expectedKey)) << "the key is kept, not remade";
        EXPECT_TRUE(testfiles::NamesStartingWith(custom ? dir + "/keys" : dir, ".velk-config.key.tmp").empty());
    }
    EXPECT_FALSE(std::filesystem::exists(keyPath)) << "the named key was used, none made beside";
}

TEST_F(ConfigFileTest, TwoInstallationsWithDifferentKeysCannotReadEachOther) {
    {
        auto f = Fresh();
        ASSERT_EQ(0, f->WriteString("S", "k", "v"));
    }
    std::filesystem::remove(keyPath);
    WriteBytes(keyPath, std::string(32, 'k'));
    // A new file gets its mode from the umask, often 0644, and such a key file is refused. With 32
    // bytes and mode 0600 the key is accepted, so what fails here is decryption.
    std::filesystem::permissions(keyPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto g = Fresh();
    EXPECT_EQ("<default>", Read(*g, "S", "k"));
    EXPECT_EQ(1u, DamagedCopies().size());
}

// A refused key file differs from a wrong key: Open fails, the configuration file stays where it
// is, and no new key replaces the old one. Otherwise a mere change of mode would cost the user the
// stored settings.
TEST_F(ConfigFileTest, AnUnsafeKeyFileIsRefusedAndNothingChanges) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
    };
    // One permission bit for group or others is enough for a refusal, as is a length one byte off
    // 32. The symbolic link points to a valid key, so it is refused for being a link.
    const std::vector<Case> cases = {
        {"mode 0644", [](const std::string& k) { chmod(k.c_str(), 0644); }},
        {"mode 0640", [](const std::string& k) { chmod(k.c_str(), 0640); }},
        {"mode 0602", [](const std::string& k) { chmod(k.c_str(), 0602); }},
        {"31 bytes", [](const std::string& k) { truncate(k.c_str(), 31); }},
        {"33 bytes", [](const std::string& k) { truncate(k.c_str(), 33); }},
        {"a symbolic link",
         [](const std::string& k) {
             std::filesystem::rename(k, k + ".real");
             std::filesystem::create_symlink(k + ".real", k);
         }},
        {"a directory",
         [](const std::string& k) {
             std::filesystem::remove(k);
             std::filesystem::create_directory(k);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(keyPath);
        // Removing a symbolic link leaves its target, so the renamed key of the link case has to
        // be removed separately.
        std::filesystem::remove(keyPath + ".real");
        std::filesystem::remove(path);
        std::filesystem::remove(eventLog);
        {
            auto f = Fresh();
            ASSERT_EQ(0, f->WriteString("S", "k", "v"));
        }
        const std::string fileBefore = ReadBytes(path);
        // The key is read before it is spoiled, because afterwards it may be cut short or gone,
        // and the log is searched for the full bytes.
        const std::string key = ReadBytes(keyPath);
        c.spoil(keyPath);

        CCryptConfigFile g;
        EXPECT_NE(0, g.Open(path, ""));
        std::string value;
        EXPECT_NE(0, g.ReadString("S", "k", "def", value));
        EXPECT_EQ("def", value);
        // Write and delete must fail as well: without the key they could only replace the stored
        // entries with something new.
        EXPECT_NE(0, g.WriteString("S", "k2", "v2"));
        EXPECT_NE(0, g.DeleteKey("S", "k"));
        EXPECT_EQ(fileBefore, ReadBytes(path));
        EXPECT_TRUE(DamagedCopies().empty());
        auto lines = testfiles::Lines(eventLog);
        // Open, the read, the write and the delete all fail, yet the log gets a single line.
        ASSERT_EQ(1u, lines.size()) << "reported once";
        EXPECT_NE(std::string::npos, lines[0].find(".velk-config.key"));
        EXPECT_EQ(std::string::npos, ReadBytes(eventLog).find(key)) << "the key is never logged";
    }
    // Once the key file is put right, the file reads again.
    std::filesystem::remove_all(keyPath);
    std::filesystem::remove(keyPath + ".real");
}

// The refusal must leave no trace: after the mode is restored the same key opens the same file,
// and the stored value is still there.
TEST_F(ConfigFileTest, AKeyFileMadeSafeAgainIsAccepted) {
    {
        auto f = Fresh();
        ASSERT_EQ(0, f->WriteString("S", "k", "v"));
    }
    chmod(keyPath.c_str(), 0644);
    EXPECT_NE(0, CCryptConfigFile().Open(path, ""));
    chmod(keyPath.c_str(), 0600);
    EXPECT_EQ("v", Read(*Fresh(), "S", "k"));
}

}  // namespace
