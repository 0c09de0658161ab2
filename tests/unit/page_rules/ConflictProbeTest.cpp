// The conflict probe against a fake ARP backend: what is asked, how the
// answer is written, and the decision.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apply/ConflictProbe.h"
#include "tests/support/CaseNames.h"
#include "win/iphlpapi.h"

namespace {

// Answers every request with a fixed result and hardware address, and
// records what it was handed.
class ScriptedArp : public win::IArpBackend {
public:
    DWORD result = NO_ERROR;
    std::vector<unsigned char> answer;  // bytes written into the buffer
    ULONG reportedLength = 0;  // length handed back
    int calls = 0;
    IPAddr dest = 0, src = 0;
    ULONG lengthIn = 0;
    std::vector<unsigned char> bufferIn;  // the first 8 bytes as handed over

    DWORD SendArp(IPAddr d, IPAddr s, void* mac, ULONG* len) override {
        ++calls;
        dest = d;
        src = s;
        lengthIn = *len;
        auto* bytes = static_cast<unsigned char*>(mac);
        bufferIn.assign(bytes, bytes + 8);
        // (memcpy from an empty vector's null data() is undefined, even of 0 bytes)
        if (!answer.empty()) std::memcpy(mac, answer.data(), std::min<size_t>(answer.size(), 8));
        *len = reportedLength;
        return result;
    }
};

class ConflictProbeTest : public ::testing::Test {
protected:
    ScriptedArp arp;
    void SetUp() override { win::SetArpBackend(&arp); }
    void TearDown() override { win::SetArpBackend(nullptr); }
    void Answer(std::vector<unsigned char> bytes, ULONG length) {
        arp.answer = std::move(bytes);
        arp.reportedLength = length;
        arp.result = NO_ERROR;
    }
};

TEST_F(ConflictProbeTest, AsksForTheAddressFromItselfWithASixByteLengthAndAnFFBuffer) {
    Answer({0x02, 0, 0, 0, 0, 1}, 6);
    GetMacAddressByIp("192.168.1.10");
    ASSERT_EQ(arp.calls, 1);
    EXPECT_EQ(arp.dest, inet_addr("192.168.1.10"));
    EXPECT_EQ(arp.src, inet_addr("192.168.1.10"));
    EXPECT_EQ(arp.lengthIn, 6u);
    EXPECT_EQ(arp.bufferIn, std::vector<unsigned char>(8, 0xFF));
}

struct FormatCase {
    const char* name;
    std::vector<unsigned char> bytes;
    ULONG length;
    const char* text;
};
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class MacFormat : public ConflictProbeTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(MacFormat, UpperCasePairsJoinedByDashesEndedByLineFeed) {
    const FormatCase& c = GetParam();
    Answer(c.bytes, c.length);
    EXPECT_EQ(GetMacAddressByIp("10.0.0.7"), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MacFormat,
    ::testing::Values(
        FormatCase{"six bytes with letters", {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}, 6, "0A-1B-2C-3D-4E-5F\n"},
        FormatCase{"six zero bytes", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 6, "00-00-00-00-00-00\n"},
        FormatCase{"six high bytes", {0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa}, 6, "FF-EE-DD-CC-BB-AA\n"},
        // Other lengths: as many pairs as reported, the last one ended by the line feed.
        FormatCase{"one byte", {0xab}, 1, "AB\n"},
        FormatCase{"four bytes", {0x01, 0x02, 0x03, 0x04}, 4, "01-02-03-04\n"},
        FormatCase{"eight bytes", {1, 2, 3, 4, 5, 6, 7, 8}, 8, "01-02-03-04-05-06-07-08\n"},
        // Bytes the backend did not write keep the buffer's 0xFF.
        FormatCase{"bytes not written", {0x12, 0x34}, 6, "12-34-FF-FF-FF-FF\n"},
        // A length beyond the 8-byte buffer is cut to the buffer.
        FormatCase{"length beyond the buffer", {1, 2, 3, 4, 5, 6, 7, 8}, 64, "01-02-03-04-05-06-07-08\n"}),
    testsupport::RowName{});

TEST_F(ConflictProbeTest, NoAnswerOrAFailedRequestGivesTheEmptyText) {
    Answer({0x02, 0, 0, 0, 0, 1}, 0);
    EXPECT_EQ(GetMacAddressByIp("10.0.0.7"), "") << "success with no bytes";
    arp.result = ERROR_BAD_NET_NAME;
    arp.reportedLength = 6;
    EXPECT_EQ(GetMacAddressByIp("10.0.0.7"), "") << "failure, even with bytes";
    arp.result = ERROR_GEN_FAILURE;
    EXPECT_EQ(GetMacAddressByIp("10.0.0.7"), "");
}

TEST_F(ConflictProbeTest, TextThatIsNoAddressSendsNothing) {
    Answer({0x02, 0, 0, 0, 0, 1}, 6);
    for (const char* text : {"", "not an address", "10.0.0", "300.1.1.1"}) {
        EXPECT_EQ(GetMacAddressByIp(text), "") << "'" << text << "'";
    }
    EXPECT_EQ(arp.calls, 0);
}

struct DecisionCase {
    const char* name;
    DWORD result;
    std::vector<unsigned char> answer;
    ULONG length;
    const char* ownMac;
    bool conflict;
};
void PrintTo(const DecisionCase& c, std::ostream* os) {
    *os << c.name;
}

class ConflictDecision : public ConflictProbeTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(ConflictDecision, SomeoneElseAnswering) {
    const DecisionCase& c = GetParam();
    arp.result = c.result;
    arp.answer = c.answer;
    arp.reportedLength = c.length;
    EXPECT_EQ(IsAddressConflict("192.168.77.50", c.ownMac), c.conflict) << c.name;
    EXPECT_EQ(arp.calls, 1) << c.name;
}

const std::vector<unsigned char> kOwn = {0x02, 0x00, 0x76, 0x00, 0x00, 0x10};
const std::vector<unsigned char> kOther = {0x02, 0x00, 0x76, 0x00, 0x00, 0x50};
const std::vector<unsigned char> kHexLetters = {0x0a, 0xbc, 0xde, 0xf0, 0x12, 0x34};

INSTANTIATE_TEST_SUITE_P(
    Decisions, ConflictDecision,
    ::testing::Values(
        DecisionCase{"nobody answers", ERROR_BAD_NET_NAME, {}, 0, "02-00-76-00-00-10", false},
        DecisionCase{"request fails", ERROR_GEN_FAILURE, kOther, 6, "02-00-76-00-00-10", false},
        DecisionCase{"own address answers", NO_ERROR, kOwn, 6, "02-00-76-00-00-10", false},
        DecisionCase{"other address answers", NO_ERROR, kOther, 6, "02-00-76-00-00-10", true},
        DecisionCase{"own, upper case letters", NO_ERROR, kHexLetters, 6, "0A-BC-DE-F0-12-34", false},
        // The own address is matched byte for byte: lower case never matches.
        DecisionCase{"own, lower case", NO_ERROR, kHexLetters, 6, "0a-bc-de-f0-12-34", true},
        DecisionCase{
            "own prefix of a longer answer", NO_ERROR, {1, 2, 3, 4, 5, 6, 7, 8}, 8, "01-02-03-04-05-06", false},
        DecisionCase{"answer shorter than own", NO_ERROR, {1, 2, 3, 4}, 4, "01-02-03-04-05-06", true}),
    testsupport::RowName{});

}  // namespace
