// The reason a failing service gives travels with the page's event-log
// record; the record's own fields stay as they are.
#include "tests/unit/page_apply/ApplyFixture.h"

using namespace applytest;

namespace {

// The fixture's fakes, with the reasons real services give when they fail.
class ReasonAdapters : public suite::IAdapterBackend {
public:
    // The wrapper keeps a reference, so the inner backend has to outlive it. Calls go straight
    // through, which keeps the fixture's recorded data and chosen results in force; just the
    // reason is answered here.
    explicit ReasonAdapters(suite::IAdapterBackend& inner) : m_inner(inner) {}
    std::string reason;
    long GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& a) override { return m_inner.GetAdapterInfoEx(a); }
    long SetAdapterIPInfo(_ADAPTER_INFO& info) override { return m_inner.SetAdapterIPInfo(info); }
    int RetrieveAdapterIdList(std::vector<tag_ADAPTER>& a, std::string& e) override {
        return m_inner.RetrieveAdapterIdList(a, e);
    }
    int IsEnabled(const std::string& id, COMMON_eNicState& s) override { return m_inner.IsEnabled(id, s); }
    int EnableAdapter(const std::string& id, COMMON_eNicState s, unsigned t) override {
        return m_inner.EnableAdapter(id, s, t);
    }
    // Hands back whatever the test last stored, with no look at whether a call has failed. A test
    // therefore sets the reason before it presses Apply.
    std::string LastFailureReason() override { return reason; }

private:
    suite::IAdapterBackend& m_inner;
};

// Here the reason travels through the error out-parameter of the failing call itself, whereas the
// adapter backend is asked for it by a separate call.
class ReasonProxy : public suite::IProxyBackend {
public:
    explicit ReasonProxy(suite::IProxyBackend& inner) : m_inner(inner) {}
    std::string reason;
    int GetProxy(COMMON_ServerAddress& s, bool& e, std::string& error) override {
        return m_inner.GetProxy(s, e, error);
    }
    int SetProxy(const COMMON_ServerAddress& s, bool e, std::string& error) override {
        int r = m_inner.SetProxy(s, e, error);
        // A non-zero result counts as failure and replaces any text the inner backend wrote. On
        // success the inner text stays untouched.
        if (r != 0) error = reason;
        return r;
    }

private:
    suite::IProxyBackend& m_inner;
};

class FailureReasonTest : public ApplyFixture {
protected:
    ReasonAdapters reasonAdapters{adapters};
    ReasonProxy reasonProxy{proxy};
    void SetUp() override {
        ApplyFixture::SetUp();
        // The wrappers are installed after the base SetUp and before a test opens the page, so the
        // page's service calls run through them.
        suite::SetAdapterBackend(&reasonAdapters);
        suite::SetProxyBackend(&reasonProxy);
        adapters.Add("eth0", "有线网卡", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1", {"192.168.1.1"}));
    }
    // Compares the fields that must not change when a reason is added. Line and message vary with
    // the failing branch, so the caller passes them; the reason is left for the caller to check.
    static void ExpectPageFields(const suite::EventRecord& r, int line, const std::string& message) {
        EXPECT_EQ(r.executable, "VELKClient.exe");
        EXPECT_EQ(r.timestamp, "Wed Mar  1 21:59:35 2017");
        EXPECT_EQ(r.sourceFile, "DlgTcpipConfig");
        EXPECT_EQ(r.function, "CDlgTcpipConfig::OnBnClickedButtonApply");
        EXPECT_EQ(r.line, line);
        EXPECT_EQ(r.message, message);
        EXPECT_EQ(r.category, "一般问题");
    }
};

TEST_F(FailureReasonTest, TheAdapterServicesReasonIsInItsRecord) {
    adapters.setResult = 1;
    reasonAdapters.reason = "cannot add default route via 192.168.1.255: Invalid input data or parameter";
    OpenPage();
    Apply();
    // The fatal assertion ends the test before records[0] is read from an empty list.
    ASSERT_EQ(eventLog.records.size(), 1u);
    ExpectPageFields(eventLog.records[0], 750, "修改IP配置失败！");
    EXPECT_EQ(eventLog.records[0].reason, reasonAdapters.reason);
}

TEST_F(FailureReasonTest, TheProxyServicesErrorTextIsInItsRecord) {
    struct Case {
        bool proxySetting;
        int line;
    } cases[] = {{true, 698}, {false, 714}};
    proxy.setResult = 3;
    reasonProxy.reason = "the desktop's proxy settings are not writable";
    OpenPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The page stays open for both cases, so the record of the first must go before the second
        // is counted.
        eventLog.records.clear();
        // A click toggles the box, so it is sent just when the current state differs from the
        // wanted one. Comparing with 0 first turns the button state into a bool.
        if ((IsDlgButtonChecked(page, IDC_CHECK_PROXY_SETTING) != 0) != c.proxySetting) {
            ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
        }
        Apply();
        ASSERT_EQ(eventLog.records.size(), 1u);
        ExpectPageFields(eventLog.records[0], c.line, "修改IE代理配置失败！");
        EXPECT_EQ(eventLog.records[0].reason, reasonProxy.reason);
    }
}

// The reason is not set in this test, yet the failure must still produce its one record.
TEST_F(FailureReasonTest, AServiceThatGivesNoReasonLeavesItEmpty) {
    adapters.setResult = 1;
    OpenPage();
    Apply();
    ASSERT_EQ(eventLog.records.size(), 1u);
    EXPECT_EQ(eventLog.records[0].reason, "");
}

}  // namespace
