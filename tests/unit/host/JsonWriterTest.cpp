// The host's JSON writer: commas and colons where JSON wants them, however
// values, keys and nesting follow each other, and strings escaped.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "host/JsonWriter.h"

using host::JsonWriter;

namespace {

// Runs the writer over tables of call sequences and compares the text it appends, character for
// character, with literals. Each table result also goes through nlohmann::json::accept, so an
// expected text that is not JSON fails as well. Two parameterised suites read the tables and name
// their instances after the case; two plain tests cover appending and nesting depth. The writer
// puts its text straight into a std::string the test owns, which is read with no closing or
// flushing call.
struct WriterCase {
    const char* name;
    std::function<void(JsonWriter&)> write;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WriterCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

class Writes : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Writes, TheTextJsonWants) {
    const WriterCase& c = GetParam();
    std::string out;
    JsonWriter w(out);
    c.write(w);
    EXPECT_EQ(out, c.text);
    // A depth of zero shows that each Begin call of the case met its End call.
    EXPECT_EQ(w.Depth(), 0);
    EXPECT_TRUE(nlohmann::json::accept(out)) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Writes,
    ::testing::Values(
        WriterCase{"EmptyObject", [](JsonWriter& w) { w.BeginObject().EndObject(); }, "{}"},
        WriterCase{"EmptyArray", [](JsonWriter& w) { w.BeginArray().EndArray(); }, "[]"},
        WriterCase{
            "Members",
            [](JsonWriter& w) { w.BeginObject().Key("a").Int(1).Key("b").Bool(false).Key("c").Null().EndObject(); },
            R"({"a":1,"b":false,"c":null})"},
        WriterCase{"ArrayOfValues",
                   [](JsonWriter& w) { w.BeginArray().Int(-3).String("x").Bool(true).Null().EndArray(); },
                   R"([-3,"x",true,null])"},
        WriterCase{
            "NestingKeepsEachLevelsCommas",
            [](JsonWriter& w) {
                // A closed container counts as a value of the level around it: the array and the 1
                // after {} and [] each need a comma, though the container before them was empty.
                w.BeginObject()
                    .Key("a")
                    .BeginArray()
                    .BeginObject()
                    .EndObject()
                    .BeginArray()
                    .EndArray()
                    .Int(1)
                    .EndArray();
                // The comma state has to be kept per level. After d's object closes, Key("e")
                // needs a comma because c is already there; one flag reset by BeginObject would
                // lose that.
                w.Key("b").BeginObject().Key("c").BeginObject().Key("d").Int(2).EndObject().Key("e").Int(3).EndObject();
                w.Key("f").Int(4).EndObject();
            },
            R"({"a":[{},[],1],"b":{"c":{"d":2},"e":3},"f":4})"},
        WriterCase{"ArraysOfArrays",
                   [](JsonWriter& w) {
                       w.BeginArray().BeginArray().Int(1).Int(2).EndArray().BeginArray().Int(3).EndArray().EndArray();
                   },
                   "[[1,2],[3]]"},
        WriterCase{
            "KeysFromText",
            [](JsonWriter& w) {
                // The key 12 looks like a number but is still written in quotes, as JSON allows
                // only strings as keys.
                w.BeginObject().Key(std::string("q\"uote")).String("v").Key(std::string_view("12")).Int(7).EndObject();
            },
            R"({"q\"uote":"v","12":7})"},
        WriterCase{
            "Integers",
            [](JsonWriter& w) {
                // No single 64-bit type holds both of these limits, so the signedness of the
                // argument has to survive until the digits are written.
                w.BeginArray().Int(std::numeric_limits<int64_t>::min()).Int(std::numeric_limits<uint64_t>::max());
                // uint8_t is a character type in C++, so 200 must be widened before formatting or
                // it would come out as one byte.
                w.Int(uint8_t(200)).Int(0).EndArray();
            },
            "[-9223372036854775808,18446744073709551615,200,0]"}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

struct StringCase {
    const char* name;
    std::string in;
    // The whole JSON token with its quotes, which lets the key check splice it into an object
    // unchanged.
    std::string out;
};

void PrintTo(const StringCase& c, std::ostream* os) {
    *os << c.name;
}

class Strings : public ::testing::TestWithParam<StringCase> {};

TEST_P(Strings, Escaped) {
    const StringCase& c = GetParam();
    std::string out;
    // The writer is a temporary that is gone after this statement, and the text is already
    // complete in out.
    JsonWriter(out).String(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(nlohmann::json::accept(out)) << "a JSON reader takes it";
    // A key from text is escaped the same way.
    std::string key;
    JsonWriter(key).BeginObject().Key(c.in).Int(1).EndObject();
    EXPECT_EQ(key, "{" + c.out + ":1}");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Strings,
    ::testing::Values(StringCase{"Plain", "abc", R"("abc")"}, StringCase{"Empty", "", R"("")"},
                      StringCase{"QuoteAndBackslash", "a\"b\\c", R"("a\"b\\c")"},
                      StringCase{"LineBreaksAndTab", "a\nb\rc\td", R"("a\nb\rc\td")"},
                      StringCase{"OtherControls", std::string("\x01\x1f\0", 3) + "x", R"("\u0001\u001f\u0000x")"},
                      StringCase{"Delete", "\x7f", "\"\x7f\""},
                      StringCase{"Utf8", "\xe4\xb8\xad\xf0\x9f\x98\x80", "\"\xe4\xb8\xad\xf0\x9f\x98\x80\""},
                      StringCase{"NotUtf8",
                                 "a\xff"
                                 "b\xc0\x80"
                                 "c\xe4\xb8",
                                 R"("a\ufffdb\ufffd\ufffdc\ufffd\ufffd")"},
                      StringCase{"Surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"}),
    [](const ::testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

TEST(JsonWriter, AppendsToWhatIsThere) {
    std::string out = "prefix:";
    JsonWriter(out).BeginArray().Int(1).Int(2).EndArray();
    EXPECT_EQ(out, "prefix:[1,2]");
}

TEST(JsonWriter, DepthFollowsTheNesting) {
    std::string out;
    JsonWriter w(out);
    // The four checks share one writer, so each depends on the calls made by those before it.
    EXPECT_EQ(w.BeginObject().Depth(), 1);
    // Key adds no level of its own: the object and the array inside it make 2.
    EXPECT_EQ(w.Key("a").BeginArray().Depth(), 2);
    EXPECT_EQ(w.EndArray().Depth(), 1);
    EXPECT_EQ(w.EndObject().Depth(), 0);
}

}  // namespace
