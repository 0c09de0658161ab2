// SendARP's backend seam: the window layer asks the wire only through the
// backend the program installed, a test's fake goes over that one, and with
// neither SendARP says it is not supported.
#include <gtest/gtest.h>

#include <cstring>

#include "win/iphlpapi.h"

namespace {

class AnsweringArp : public win::IArpBackend {
public:
    explicit AnsweringArp(unsigned char last) : m_last(last) {}
    int calls = 0;
    IPAddr dest = 0, src = 0;
    DWORD SendArp(IPAddr d, IPAddr s, void* mac, ULONG* len) override {
        ++calls;
        dest = d;
        src = s;
        const unsigned char answer[6] = {0x02, 0, 0x5e, 0, 0, m_last};
        std::memcpy(mac, answer, 6);
        *len = 6;
        return NO_ERROR;
    }

private:
    unsigned char m_last;
};

class ArpSeamTest : public ::testing::Test {
protected:
    // Whatever the program installed (the suite's wire backend, when its
    // library is loaded) comes back after each test.
    void SetUp() override {
        m_before = win::InstallArpBackend(nullptr);
        win::SetArpBackend(nullptr);
    }
    void TearDown() override {
        win::SetArpBackend(nullptr);
        win::InstallArpBackend(m_before);
    }

    static DWORD Ask(unsigned char* mac, ULONG& len) {
        return SendARP(inet_addr("192.0.2.7"), inet_addr("192.0.2.1"), mac, &len);
    }

private:
    win::IArpBackend* m_before = nullptr;
};

TEST_F(ArpSeamTest, WithoutABackendSendArpIsNotSupported) {
    unsigned char mac[6] = {1, 1, 1, 1, 1, 1};
    ULONG len = 6;
    EXPECT_EQ(DWORD(ERROR_NOT_SUPPORTED), Ask(mac, len));
    EXPECT_EQ(0u, len);
    EXPECT_EQ(DWORD(ERROR_NOT_SUPPORTED), SendARP(inet_addr("192.0.2.7"), 0, mac, nullptr));
}

TEST_F(ArpSeamTest, TheInstalledBackendAnswersAndAFakeGoesOverIt) {
    AnsweringArp installed(0x11), fake(0x22);
    EXPECT_EQ(nullptr, win::InstallArpBackend(&installed));
    unsigned char mac[6] = {};
    ULONG len = 6;
    ASSERT_EQ(DWORD(NO_ERROR), Ask(mac, len));
    EXPECT_EQ(0x11, mac[5]);
    EXPECT_EQ(inet_addr("192.0.2.7"), installed.dest);
    EXPECT_EQ(inet_addr("192.0.2.1"), installed.src);

    win::SetArpBackend(&fake);
    ASSERT_EQ(DWORD(NO_ERROR), Ask(mac, len));
    EXPECT_EQ(0x22, mac[5]);
    EXPECT_EQ(1, installed.calls);

    win::SetArpBackend(nullptr);  // back to the installed one
    ASSERT_EQ(DWORD(NO_ERROR), Ask(mac, len));
    EXPECT_EQ(0x11, mac[5]);
    EXPECT_EQ(2, installed.calls);
    EXPECT_EQ(1, fake.calls);

    EXPECT_EQ(&installed, win::InstallArpBackend(nullptr));  // it says which one it replaces
    EXPECT_EQ(DWORD(ERROR_NOT_SUPPORTED), Ask(mac, len));
}

}  // namespace
