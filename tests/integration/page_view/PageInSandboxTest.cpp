// The page against the real adapter services, inside a sandbox network of
// the test's own.
#include <memory>

#include "host/sandbox/SandboxNet.h"
#include "tests/support/PageFixture.h"

using namespace pagetest;

namespace {

// Runs the page on a thread placed inside a freshly built sandbox network, so what it shows and
// switches on are the sandbox's own interfaces. SetUp builds and enters the sandbox before a test
// opens the page; the tests then find an adapter's row by name, choose it and check the controls.
// m_sb holds the sandbox for the length of one test. Without root the tests are skipped.
class PageInSandbox : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root: the test builds network namespaces";
        std::string name = SandboxNet::UniqueName("pv");
        std::string error;
        m_sb = SandboxNet::Create(name, "/tmp/velk-it-" + name, &error);
        ASSERT_TRUE(m_sb) << error;
        ASSERT_TRUE(m_sb->EnterThread(&error)) << error;
        ASSERT_TRUE(m_sb->ThreadInside());
        suite::SetAdapterBackend(nullptr);  // the real services
        win::SetArpBackend(nullptr);
    }

    void TearDown() override {
        PageFixture::TearDown();
        // GoogleTest calls TearDown even after a skip or a failed Create, when m_sb is null. The
        // thread leaves the namespace before the sandbox object is destroyed.
        if (m_sb) {
            m_sb->LeaveThread();
            m_sb.reset();
        }
    }

    int Line(const std::string& adapter) {
        int n = static_cast<int>(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[256] = {};
            SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            // A substring match: the first row containing the name wins. Callers must rule out -1
            // before passing the result to Choose.
            if (std::string(buf).find(adapter) != std::string::npos) return i;
        }
        return -1;
    }

    std::unique_ptr<SandboxNet> m_sb;
};

TEST_F(PageInSandbox, ShowsTheComputersAdaptersAndTheirSettings) {
    OpenPage();
    ASSERT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCOUNT, 0, 0), 3)
        << "eth0, eth1 and eth2; loopback is no adapter";
    int eth0 = Line("eth0");
    ASSERT_GE(eth0, 0);
    Choose(eth0);
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_IP));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), SandboxNet::kEth0Address);
    EXPECT_EQ(Text(IDC_IP_MASK), SandboxNet::kEth0Mask);
    EXPECT_EQ(Text(IDC_IP_GATEWAY), SandboxNet::kLan0Gateway);
    EXPECT_FALSE(Visible(IDC_BUTTON_ENABLE_NIC));
}

TEST_F(PageInSandbox, SwitchesOnTheSwitchedOffAdapter) {
    OpenPage();
    int eth2 = Line("eth2");
    ASSERT_GE(eth2, 0);
    Choose(eth2);
    ASSERT_TRUE(Visible(IDC_BUTTON_ENABLE_NIC)) << "eth2 is switched off";
    Click(IDC_BUTTON_ENABLE_NIC);
    EXPECT_FALSE(Visible(IDC_BUTTON_ENABLE_NIC));
    EXPECT_EQ(events, (EventList{"radar.show", "radar.close"}));
    std::string out;
    // Asks the kernel through ip, so a button that merely vanished from the page does not pass the
    // test.
    ASSERT_EQ(0, m_sb->RunIn("pc", {"/usr/sbin/ip", "-o", "link", "show", "dev", "eth2"}, &out));
    EXPECT_NE(out.find("<BROADCAST,MULTICAST,UP"), std::string::npos) << out;
}

}  // namespace
