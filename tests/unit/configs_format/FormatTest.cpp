// The stored value of a named configuration: formatting, parsing and round
// trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "configs/SavedIpConfig.h"
#include "tests/support/CaseNames.h"

namespace {

// Starts with one empty field and opens another at each comma, so n commas give n + 1 fields.
// Blank fields, the last one included, are kept: "0,," becomes "0", "" and "". An empty value
// gives one empty field, not none.
std::vector<std::string> Split(const std::string& value) {
    std::vector<std::string> out(1);
    for (char c : value) {
        if (c == ',') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// Every field of a record but the name, in declaration order, flags as 0/1.
std::vector<std::string> Fields(const SavedIpConfig& c) {
    // The adapter name comes first here but last in the stored value, so a list from this function
    // can't be compared with one from Split. strName is left out because the value doesn't carry
    // it, and two records that differ only there compare equal.
    return {c.strAdapterName,
            c.bAutoIp ? "1" : "0",
            c.bAutoDns ? "1" : "0",
            c.strIp,
            c.strMask,
            c.strGateway,
            c.strDns1,
            c.strDns2,
            c.strIp2,
            c.strMask2,
            c.strGateway2,
            c.bProxySetting ? "1" : "0",
            c.bUseProxy ? "1" : "0",
            c.strProxyAddress,
            c.strProxyPort};
}

// A partly filled record: strDns2 and the second address, mask and gateway stay blank, which shows
// in the value as five commas in a row after the first DNS server.
SavedIpConfig Example() {
    SavedIpConfig c;
    c.strAdapterName = "LAN card";
    c.bAutoIp = false;
    c.bAutoDns = false;
    // Set so that NameIsNotPartOfTheValue has a text to search for in the formatted value.
    c.strName = "办公室";
    c.strIp = "192.168.1.20";
    c.strMask = "255.255.255.0";
    c.strGateway = "192.168.1.1";
    c.strDns1 = "192.168.1.1";
    c.bProxySetting = true;
    c.bUseProxy = true;
    c.strProxyAddress = "192.168.1.5";
    c.strProxyPort = "8080";
    return c;
}

// A record with every text set and distinct, every flag set.
SavedIpConfig Full() {
    // Distinct texts make any two swapped fields show up. The set flags can't do that among
    // themselves, as all of them read "1"; OnlyFlags covers that case. The parse tests also use
    // this record as leftover content that must disappear.
    SavedIpConfig c;
    c.strAdapterName = "有线网卡 (Realtek PCIe GbE)";
    c.bAutoIp = true;
    c.bAutoDns = true;
    c.strIp = "10.0.0.2";
    c.strMask = "255.0.0.0";
    c.strGateway = "10.0.0.1";
    c.strDns1 = "8.8.8.8";
    c.strDns2 = "8.8.4.4";
    c.strIp2 = "172.16.0.2";
    c.strMask2 = "255.255.0.0";
    c.strGateway2 = "172.16.0.1";
    c.bProxySetting = true;
    c.bUseProxy = true;
    c.strProxyAddress = "10.0.0.9";
    c.strProxyPort = "65535";
    return c;
}

TEST(SavedIpConfigFormat, FreshRecordIsFifteenFieldsOfZerosAndBlanks) {
    std::string value = FormatSavedIpConfig(SavedIpConfig{});
    EXPECT_EQ(value, "0,0,,,,,,,,,0,0,,,");
    // Fifteen fields need fourteen separators, and blank fields at the end keep theirs.
    EXPECT_EQ(std::count(value.begin(), value.end(), ','), 14);
}

// The order is the two automatic flags, the first address group with its DNS servers, the second
// address group, the two proxy flags, proxy address and port, then the adapter name. Splitting the
// full record checks each position by itself.
TEST(SavedIpConfigFormat, FieldsInStoredOrderWithTheAdapterNameLast) {
    EXPECT_EQ(FormatSavedIpConfig(Example()),
              "0,0,192.168.1.20,255.255.255.0,192.168.1.1,192.168.1.1,,,,,1,1,192.168.1.5,8080,LAN card");
    std::vector<std::string> f = Split(FormatSavedIpConfig(Full()));
    ASSERT_EQ(f.size(), 15u);
    const std::vector<std::string> expected = {
        "1",       "1",       "10.0.0.2",   "255.0.0.0",   "10.0.0.1",
        "8.8.8.8", "8.8.4.4", "172.16.0.2", "255.255.0.0", "172.16.0.1",
        "1",       "1",       "10.0.0.9",   "65535",       "有线网卡 (Realtek PCIe GbE)"};
    EXPECT_EQ(f, expected);
}

TEST(SavedIpConfigFormat, NameIsNotPartOfTheValue) {
    SavedIpConfig a = Example(), b = Example();
    b.strName = "another";
    EXPECT_EQ(FormatSavedIpConfig(a), FormatSavedIpConfig(b));
    EXPECT_EQ(FormatSavedIpConfig(a).find("办公室"), std::string::npos);
}

struct ParseCase {
    const char* name;
    std::string value;
    // Expected fields in declaration order (as Fields() gives them).
    std::vector<std::string> fields;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failing row is printed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class SavedIpConfigParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SavedIpConfigParse, GivesTheExpectedRecord) {
    const ParseCase& c = GetParam();
    SavedIpConfig record = Full();  // every field is overwritten
    record.strName = "kept";
    ParseSavedIpConfig(c.value, record);
    EXPECT_EQ(Fields(record), c.fields) << c.name;
    EXPECT_EQ(record.strName, "kept") << "the name is not touched";
}

const std::string k99(99, 'a');
const std::string k100(100, 'b');
// 299 one-byte letters and then a character of several bytes, so the text runs past 300 bytes and
// a cut at byte 300 would split that character.
const std::string k300 = std::string(299, 'c') + "卡";

// Each row pairs a stored value with the list Fields() must return, adapter name first. Fields
// count by position: in the sixteen-field row "name" is the fifteenth and "extra" is ignored. By
// the same rule " 2nd port" becomes a sixteenth field and is lost. Flags are compared without
// trimming or number conversion, so " 1" and "01" are both false.
INSTANTIATE_TEST_SUITE_P(
    Values, SavedIpConfigParse,
    ::testing::Values(
        ParseCase{"empty value", "", {"", "0", "0", "", "", "", "", "", "", "", "", "0", "0", "", ""}},
        ParseCase{"two flags only", "1,1", {"", "1", "1", "", "", "", "", "", "", "", "", "0", "0", "", ""}},
        ParseCase{"the example",
                  "0,0,192.168.1.20,255.255.255.0,192.168.1.1,192.168.1.1,,,,,1,1,192.168.1.5,8080,LAN card",
                  {"LAN card", "0", "0", "192.168.1.20", "255.255.255.0", "192.168.1.1", "192.168.1.1", "", "", "", "",
                   "1", "1", "192.168.1.5", "8080"}},
        ParseCase{"sixteen fields: the sixteenth is dropped",
                  "1,0,a,b,c,d,e,f,g,h,1,0,i,j,name,extra",
                  {"name", "1", "0", "a", "b", "c", "d", "e", "f", "g", "h", "1", "0", "i", "j"}},
        ParseCase{"many extra fields",
                  "0,1,,,,,,,,,0,1,,,n,x,y,z,,",
                  {"n", "0", "1", "", "", "", "", "", "", "", "", "0", "1", "", ""}},
        ParseCase{"comma in the adapter name cuts it",
                  "0,0,,,,,,,,,0,0,,,Intel(R) Ethernet, 2nd port",
                  {"Intel(R) Ethernet", "0", "0", "", "", "", "", "", "", "", "", "0", "0", "", ""}},
        ParseCase{"flags other than exactly 1 are false",
                  "true, 1,,,,,,,,,01,yes,,,",
                  {"", "0", "0", "", "", "", "", "", "", "", "", "0", "0", "", ""}},
        ParseCase{"five-digit port",
                  "0,0,,,,,,,,,1,1,1.2.3.4,65535,eth0",
                  {"eth0", "0", "0", "", "", "", "", "", "", "", "", "1", "1", "1.2.3.4", "65535"}},
        ParseCase{"field of 99 characters",
                  "0,0," + k99 + ",,,,,,,,0,0,,," + k99,
                  {k99, "0", "0", k99, "", "", "", "", "", "", "", "0", "0", "", ""}},
        ParseCase{"field of 100 characters is kept whole",
                  "0,0," + k100 + ",,,,,,,,0,0,,," + k100,
                  {k100, "0", "0", k100, "", "", "", "", "", "", "", "0", "0", "", ""}},
        ParseCase{"long adapter name ending in a double-byte character",
                  "0,0,,,,,,,,,0,0,,," + k300,
                  {k300, "0", "0", "", "", "", "", "", "", "", "", "0", "0", "", ""}},
        ParseCase{"fewer than fifteen fields leave the rest empty",
                  "0,1,1.1.1.1,255.0.0.0",
                  {"", "0", "1", "1.1.1.1", "255.0.0.0", "", "", "", "", "", "", "0", "0", "", ""}}),
    testsupport::RowName{});

struct RecordCase {
    const char* name;
    SavedIpConfig record;
};
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class SavedIpConfigRoundTrip : public ::testing::TestWithParam<RecordCase> {};

TEST_P(SavedIpConfigRoundTrip, ParsingTheFormattedValueGivesTheRecordBack) {
    const SavedIpConfig& original = GetParam().record;
    SavedIpConfig back;
    // The record's name can't come back this way, which is why the comparison goes through
    // Fields() and not over whole records.
    ParseSavedIpConfig(FormatSavedIpConfig(original), back);
    EXPECT_EQ(Fields(back), Fields(original));
    EXPECT_EQ(FormatSavedIpConfig(back), FormatSavedIpConfig(original));
}

// The long texts sit in two different places: the proxy address is the thirteenth field and ends
// at a comma, the adapter name is the last and ends with the value.
SavedIpConfig WithLongFields(size_t n) {
    SavedIpConfig c = Full();
    c.strAdapterName = std::string(n, 'x');
    c.strProxyAddress = std::string(n, 'y');
    return c;
}

// The arguments follow the stored order of the flags. With c alone set the value is
// "0,0,,,,,,,,,1,0,,,", so a flag read from its neighbour's position changes the result.
SavedIpConfig OnlyFlags(bool a, bool b, bool c, bool d) {
    SavedIpConfig r;
    r.bAutoIp = a;
    r.bAutoDns = b;
    r.bProxySetting = c;
    r.bUseProxy = d;
    return r;
}

// No text in these records may contain a comma: parsing would cut it there and the round trip
// would fail. The lengths 99, 100 and 1000 check that long texts come back whole.
INSTANTIATE_TEST_SUITE_P(Records, SavedIpConfigRoundTrip,
                         ::testing::Values(RecordCase{"fresh", SavedIpConfig{}}, RecordCase{"example", Example()},
                                           RecordCase{"full", Full()},
                                           RecordCase{"fields of 99 characters", WithLongFields(99)},
                                           RecordCase{"fields of 100 characters", WithLongFields(100)},
                                           RecordCase{"fields of 1000 characters", WithLongFields(1000)},
                                           RecordCase{"only automatic address", OnlyFlags(true, false, false, false)},
                                           RecordCase{"only automatic DNS", OnlyFlags(false, true, false, false)},
                                           RecordCase{"only the proxy setting", OnlyFlags(false, false, true, false)},
                                           RecordCase{"only use proxy", OnlyFlags(false, false, false, true)}),
                         testsupport::RowName{});

// The result is a zero-based index, or -1 when nothing matches or the list is empty. Case and
// blanks at either end count, so "Home" and " Home" are separate entries, at 0 and 2, and "Home "
// matches neither.
TEST(SavedIpConfigFind, MatchesSameBytesOnly) {
    std::vector<SavedIpConfig> list(3);
    list[0].strName = "Home";
    list[1].strName = "办公室";
    list[2].strName = " Home";
    EXPECT_EQ(FindSavedIpConfig(list, "Home"), 0);
    EXPECT_EQ(FindSavedIpConfig(list, "办公室"), 1);
    EXPECT_EQ(FindSavedIpConfig(list, " Home"), 2);
    EXPECT_EQ(FindSavedIpConfig(list, "home"), -1);
    EXPECT_EQ(FindSavedIpConfig(list, "Home "), -1);
    EXPECT_EQ(FindSavedIpConfig({}, "Home"), -1);
}

}  // namespace
