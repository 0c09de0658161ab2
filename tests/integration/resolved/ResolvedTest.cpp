// The kernel way's DNS with systemd-resolved keeping it: applies in a sandbox
// through the real adapter services, with a stand-in resolved on a private
// system bus recording the calls it gets. Fixed servers go to the right link
// in order, automatic DNS reverts the link (then the lease's servers), the
// servers shown are resolved's, a refusal is a failed apply with resolved's
// message (also in the page's event-log record), and without resolved (or
// where the machine's resolved has no say) the resolver file is written as
// ever.
#include <gio/gio.h>
#include <net/if.h>

#include <array>
#include <fstream>

#include "PrivateResolved.h"
#include "plugin/resource.h"
#include "suite/SuiteEventLog.h"
#include "suite/services/KernelDns.h"
#include "tests/integration/adapters/SandboxFixture.h"
#include "tests/support/PageFixture.h"
#include "win/Text.h"

namespace resolved_it {
namespace {

using adapters_it::Entry;
using adapters_it::ReadFile;
using adapters_it::SettingGuard;

class ResolvedTest : public adapters_it::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(m_resolved.StartBus(m_sb->StateDir() + "/resolved", &error)) << error;
        // The service may use resolved from the sandbox's namespace: the
        // bus is the test's own.
        suite::SetSetting("RESOLVED", "on");
        m_resolvBefore = ReadFile(m_sb->ResolvConf());
    }
    void TearDown() override {
        suite::ClearSetting("RESOLVED");
        m_resolved.Stop();
        SandboxTest::TearDown();
    }

    static std::string Index(const char* ifname) { return std::to_string(if_nametoindex(ifname)); }

    _ADAPTER_INFO FixedEth0(std::vector<_ADDRESS_ENTRY> dns) {
        _ADAPTER_INFO info = Info("eth0");
        info.bAutoIp = info.bAutoDns = false;
        info.vecIpAddress = {Entry("192.168.77.21", "255.255.255.0"), Entry("172.16.5.9", "255.255.0.0")};
        info.vecGateway = {Entry("192.168.77.1"), Entry("172.16.0.1")};
        info.vecDns = std::move(dns);
        return info;
    }

    // Another client of resolved (as resolvectl would be) sets the link's
    // servers.
    void OtherClientSets(int ifindex, const std::vector<std::array<guchar, 4>>& servers) {
        GError* e = nullptr;
        GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
            m_resolved.Address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &e);
        ASSERT_TRUE(conn) << e->message;
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(iay)"));
        for (const auto& s : servers)
            g_variant_builder_add(&b, "(i@ay)", AF_INET, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, s.data(), 4, 1));
        GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.resolve1", "/org/freedesktop/resolve1",
                                                  "org.freedesktop.resolve1.Manager", "SetLinkDNS",
                                                  g_variant_new("(ia(iay))", ifindex, &b), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &e);
        EXPECT_TRUE(r) << (e ? e->message : "");
        if (r) g_variant_unref(r);
        if (e) g_error_free(e);
        g_dbus_connection_close_sync(conn, nullptr, nullptr);
        g_object_unref(conn);
    }

    PrivateResolved m_resolved;
    std::string m_resolvBefore;
};

TEST_F(ResolvedTest, FixedServersGoToTheLinkInTheRecordsOrder) {
    std::string error;
    ASSERT_TRUE(m_resolved.StartStandIn(&error)) << error;
    ASSERT_EQ(0, Apply(FixedEth0({Entry("192.168.77.53"), Entry("172.16.0.53")}))) << last_error_;
    EXPECT_EQ(m_resolved.Calls(), (std::vector<std::string>{"SetLinkDNS " + Index("eth0") + " 192.168.77.53 172.16.0.53"}));
    // resolved keeps DNS: the resolver file is not written.
    EXPECT_EQ(ReadFile(m_sb->ResolvConf()), m_resolvBefore);
    _ADAPTER_INFO eth0 = Info("eth0");
    EXPECT_FALSE(eth0.bAutoDns);
    EXPECT_EQ(adapters_it::Addresses(eth0.vecDns), (std::vector<std::string>{"192.168.77.53", "172.16.0.53"}));

    // A second apply replaces the list, and a record without servers clears it.
    ASSERT_EQ(0, Apply(FixedEth0({Entry("0.0.0.0"), Entry("9.9.9.9")}))) << last_error_;
    ASSERT_EQ(0, Apply(FixedEth0({}))) << last_error_;
    EXPECT_EQ(m_resolved.Calls(),
              (std::vector<std::string>{"SetLinkDNS " + Index("eth0") + " 192.168.77.53 172.16.0.53",
                                        "SetLinkDNS " + Index("eth0") + " 9.9.9.9", "SetLinkDNS " + Index("eth0")}));
    EXPECT_TRUE(Info("eth0").vecDns.empty());
}

TEST_F(ResolvedTest, AutomaticDnsRevertsTheLinkThenSetsTheLeasesServers) {
    std::string error;
    ASSERT_TRUE(m_resolved.StartStandIn(&error)) << error;
    _ADAPTER_INFO eth1 = Info("eth1");
    eth1.vecDns = {Entry("8.8.8.8")};
    ASSERT_EQ(0, Apply(eth1)) << last_error_;  // fixed servers first
    eth1.bAutoIp = eth1.bAutoDns = true;
    ASSERT_EQ(0, Apply(eth1)) << last_error_;
    const std::string i = Index("eth1");
    EXPECT_EQ(m_resolved.Calls(), (std::vector<std::string>{"SetLinkDNS " + i + " 8.8.8.8", "RevertLink " + i,
                                                            "SetLinkDNS " + i + " " + SandboxNet::kLan1Dns}));
    _ADAPTER_INFO shown = Info("eth1");
    EXPECT_TRUE(shown.bAutoDns);
    EXPECT_EQ(adapters_it::Addresses(shown.vecDns), (std::vector<std::string>{SandboxNet::kLan1Dns}));
    EXPECT_EQ(ReadFile(m_sb->ResolvConf()), m_resolvBefore);
}

TEST_F(ResolvedTest, AutomaticDnsWithoutALeaseOnlyRevertsTheLink) {
    std::string error;
    ASSERT_TRUE(m_resolved.StartStandIn(&error)) << error;
    ASSERT_EQ(0, Apply(FixedEth0({Entry("192.168.77.53")}))) << last_error_;
    _ADAPTER_INFO info = FixedEth0({Entry("192.168.77.53")});
    info.bAutoDns = true;
    ASSERT_EQ(0, Apply(info)) << last_error_;
    EXPECT_EQ(m_resolved.Calls(), (std::vector<std::string>{"SetLinkDNS " + Index("eth0") + " 192.168.77.53",
                                                            "RevertLink " + Index("eth0")}));
    EXPECT_TRUE(Info("eth0").vecDns.empty());
}

TEST_F(ResolvedTest, TheServersShownAreResolvedsForTheLink) {
    std::string error;
    ASSERT_TRUE(m_resolved.StartStandIn(&error)) << error;
    ASSERT_EQ(0, Apply(FixedEth0({Entry("192.168.77.53")}))) << last_error_;
    OtherClientSets(int(if_nametoindex("eth0")), {{1, 0, 0, 1}, {9, 9, 9, 9}});
    EXPECT_EQ(adapters_it::Addresses(Info("eth0").vecDns), (std::vector<std::string>{"1.0.0.1", "9.9.9.9"}));
    // The frame's status line reads the same servers.
    EXPECT_EQ(suite::adapters::KernelDnsInForce("eth0").servers, (std::vector<uint32_t>{0x01000001u, 0x09090909u}));
}

TEST_F(ResolvedTest, ARefusalFailsTheApplyWithResolvedsMessageAndPutsTheAdapterBack) {
    std::string error;
    ASSERT_TRUE(m_resolved.StartStandIn(&error, "org.freedesktop.DBus.Error.AccessDenied",
                                        "Not authorized to set the DNS servers of this link"))
        << error;
    const std::string kernelBefore = KernelState("eth0");
    const std::string dnsState = m_sb->ServiceStateDir() + "/eth0.dns";
    const std::string dnsStateBefore = ReadFile(dnsState);

    EXPECT_NE(0, Apply(FixedEth0({Entry("192.168.77.53"), Entry("172.16.0.53")})));
    EXPECT_NE(last_error_.find("systemd-resolved refused the DNS servers of eth0"), std::string::npos) << last_error_;
    EXPECT_NE(last_error_.find("Not authorized to set the DNS servers of this link"), std::string::npos)
        << last_error_;
    EXPECT_NE(last_error_.find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos) << last_error_;
    // What the page passes with its event-log record.
    EXPECT_NE(CAdapterInfo::LastFailureReason().find("Not authorized to set the DNS servers of this link"),
              std::string::npos);
    EXPECT_EQ(m_resolved.Calls(),
              (std::vector<std::string>{"SetLinkDNS " + Index("eth0") + " 192.168.77.53 172.16.0.53 refused"}));
    EXPECT_EQ(KernelState("eth0"), kernelBefore);
    EXPECT_EQ(ReadFile(dnsState), dnsStateBefore);
    EXPECT_EQ(ReadFile(m_sb->ResolvConf()), m_resolvBefore);
}

// Where resolved has no say, the resolver file is written as ever and no
// call reaches any resolved.
struct FileCase {
    const char* name;
    bool standIn;  // a resolved owns the name on the bus
    const char* mode;  // the RESOLVED setting
};
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class ResolverFileTest : public ResolvedTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ResolverFileTest, TheResolverFileHoldsTheServers) {
    const FileCase& c = GetParam();
    std::string error;
    if (c.standIn) {
        ASSERT_TRUE(m_resolved.StartStandIn(&error)) << error;
    }
    SettingGuard mode("RESOLVED", c.mode);
    ASSERT_EQ(0, Apply(FixedEth0({Entry("192.168.77.53"), Entry("172.16.0.53")}))) << last_error_;
    EXPECT_EQ(ResolvServers(), (std::vector<std::string>{"192.168.77.53", "172.16.0.53"}));
    EXPECT_TRUE(m_resolved.Calls().empty());
    EXPECT_EQ(adapters_it::Addresses(Info("eth0").vecDns), (std::vector<std::string>{"192.168.77.53", "172.16.0.53"}));
}

const FileCase kFileCases[] = {
    {"NoResolvedOnTheBus", false, "on"},
    // "auto": the thread is in the sandbox's namespace, whose links are not
    // those of a resolved on the system bus.
    {"ResolvedOfAnotherNamespace", true, "auto"},
    {"SwitchedOff", true, "off"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ResolverFileTest, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// The page on the sandbox's computer, resolved refusing: the page's failure
// message, and resolved's reason in the event-log record.
class PageResolvedTest : public pagetest::PageFixture {
protected:
    std::unique_ptr<SandboxNet> sb;
    PrivateResolved resolved;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: the test builds network namespaces";
        PageFixture::SetUp();
        std::string name = SandboxNet::UniqueName("rs");
        std::string error;
        sb = SandboxNet::Create(name, "/tmp/velk-it-" + name, &error);
        ASSERT_TRUE(sb) << error;
        ASSERT_TRUE(sb->EnterThread(&error)) << error;
        ASSERT_TRUE(sb->ThreadInside());
        ::mkdir(sb->AppDir().c_str(), 0700);
        suite::SetSetting("APP_DIR", sb->AppDir());
        suite::SetSetting("RESOLVED", "on");
        suite::SetAdapterBackend(nullptr);
        suite::SetEventLogBackend(nullptr);
        win::SetArpBackend(nullptr);
        ASSERT_TRUE(resolved.StartBus(sb->StateDir() + "/resolved", &error)) << error;
    }
    void TearDown() override {
        if (!sb) return;
        PageFixture::TearDown();
        suite::ClearSetting("RESOLVED");
        suite::ClearSetting("EVENTLOG_FILE");
        resolved.Stop();
        sb->LeaveThread();
        sb.reset();
    }
};

TEST_F(PageResolvedTest, ARefusalReachesTheEventLog) {
    const std::string logFile = sb->StateDir() + "/eventlog.txt";
    suite::SetSetting("EVENTLOG_FILE", logFile);
    std::string error;
    ASSERT_TRUE(resolved.StartStandIn(&error, "org.freedesktop.DBus.Error.AccessDenied", "Not authorized")) << error;
    OpenPage();
    std::vector<tag_ADAPTER> ids;
    ASSERT_EQ(0, CNetworkAdapter::RetrieveAdapterIdList(ids, error)) << error;
    int line = 0;
    while (line < int(ids.size()) && ids[size_t(line)].strAdapterId != SandboxNet::kEth0) ++line;
    ASSERT_LT(line, int(ids.size()));
    Choose(line);
    Enter(IDC_IP_DNS1, "192.168.77.53");
    ::testing::internal::CaptureStderr();
    Apply();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"修改电脑网络配置失败！"}));
    std::ifstream in(logFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_NE(lines[0].find("systemd-resolved refused the DNS servers of eth0 (192.168.77.53): Not authorized"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(resolved.Calls(), (std::vector<std::string>{"SetLinkDNS " + std::to_string(if_nametoindex("eth0")) +
                                                          " 192.168.77.53 refused"}));
}

}  // namespace
}  // namespace resolved_it
