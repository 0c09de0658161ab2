// The page applying settings to the sandbox's computer through the real
// adapter, ARP and proxy services: a fixed configuration read back from the
// kernel, DHCP from the sandbox's server, and the conflict with the
// sandbox's peer, whose address is never put into force. Message box and
// busy animation are recorded; the event log goes to the recording fake (no
// failure is expected here).
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "host/sandbox/SandboxNet.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteSystem.h"
#include "tests/support/PageFixture.h"
#include "win/Text.h"

namespace {

using pagetest::Texts;

// Fills in the page's form, applies it, and compares the message shown with the adapter service's
// record and with what iproute2 reports from the kernel. PageSandboxTest moves the test thread
// into a new sandbox and removes the substitute backends for adapters, proxy and ARP, so an apply
// runs from the form down to that namespace. AddressWatch adds what snapshots cannot show, the
// addresses announced in between. The parameterised test at the end runs one body over a table of
// failures, each brought about by a setting, the form or the state of the adapter.
const char* const kSuccess = "修改电脑网络配置成功！";
const char* const kConflict = "您所配置的IP地址与其他机子相同，请重新修改配置！";

// Splits at runs of whitespace, so no word is ever empty, and blank text gives an empty list.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// The IPv4 addresses that the kernel of the calling thread's network
// namespace announces as added from Open() on.
class AddressWatch {
public:
    ~AddressWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    // Subscribes to IPv4 address changes. A netlink socket belongs to the namespace its thread is
    // in when it is created, so this must be called after EnterThread. From the bind on,
    // announcements queue in the socket until Added reads them.
    bool Open() {
        m_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        sockaddr_nl sa{};
        sa.nl_family = AF_NETLINK;
        sa.nl_groups = RTMGRP_IPV4_IFADDR;
        return m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    // Every announcement so far: "a.b.c.d/prefix".
    std::vector<std::string> Added() {
        // Drains the queue into m_added, which is kept between calls, so a later call returns the
        // earlier addresses too. The set removes duplicates and sorts as text, so the order of
        // arrival is lost.
        char buf[16384];
        for (;;) {
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            // The socket is nonblocking: an empty queue gives -1 and ends the loop instead of
            // waiting for an announcement that may never come.
            if (n <= 0) break;
            // One datagram can hold several messages. NLMSG_NEXT also lowers n by the length it
            // steps over, which is how NLMSG_OK knows where to stop.
            for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, size_t(n)); h = NLMSG_NEXT(h, n)) {
                if (h->nlmsg_type != RTM_NEWADDR) continue;
                auto* ifa = static_cast<ifaddrmsg*>(NLMSG_DATA(h));
                int len = int(IFA_PAYLOAD(h));
                for (rtattr* a = IFA_RTA(ifa); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
                    // On an ordinary link both attributes hold the same address and merge in the
                    // set. On a point-to-point link IFA_ADDRESS is the far end, so there both
                    // would be listed.
                    if (a->rta_type != IFA_LOCAL && a->rta_type != IFA_ADDRESS) continue;
                    char text[INET_ADDRSTRLEN];
                    inet_ntop(AF_INET, RTA_DATA(a), text, sizeof text);
                    m_added.insert(std::string(text) + "/" + std::to_string(ifa->ifa_prefixlen));
                }
            }
        }
        return {m_added.begin(), m_added.end()};
    }

private:
    int m_fd = -1;
    std::set<std::string> m_added;
};

class PageSandboxTest : public pagetest::PageFixture {
protected:
    // Null until Create succeeds. Test bodies may use it unchecked, because googletest does not
    // run them after a skip or a fatal failure in SetUp.
    std::unique_ptr<SandboxNet> sb;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: the test builds network namespaces";
        PageFixture::SetUp();
        // The unique name is part of the folder's path as well, so two sandboxes do not share a
        // state folder.
        std::string name = SandboxNet::UniqueName("pg");
        std::string error;
        sb = SandboxNet::Create(name, "/tmp/velk-page-it-" + name, &error);
        ASSERT_TRUE(sb) << error;
        // Everything the page does from here on happens inside the sandbox.
        ASSERT_TRUE(sb->EnterThread(&error)) << error;
        ASSERT_TRUE(sb->ThreadInside());
        ::mkdir(sb->AppDir().c_str(), 0700);
        suite::SetSetting("APP_DIR", sb->AppDir());
        // These calls come after PageFixture::SetUp and so override any backend it has installed.
        // The event log's backend is left alone, which lets tests check eventLog.records.
        suite::SetAdapterBackend(nullptr);
        suite::SetProxyBackend(nullptr);
        win::SetArpBackend(nullptr);
    }

    void TearDown() override {
        if (!sb) return;
        PageFixture::TearDown();  // the page and its module go first
        // The next test runs on this same thread, so it has to be out of the sandbox's namespace
        // before the sandbox is destroyed.
        sb->LeaveThread();
        sb.reset();
    }

    // The combo box line of an adapter, by its id.
    int LineOf(const std::string& id) {
        // Takes the position in RetrieveAdapterIdList as the combo box line, so both must keep the
        // same order: with eth0, eth1, eth2 the id eth1 gives 1. An unknown id records a failure
        // and returns 0, and the test carries on with the first line.
        std::vector<tag_ADAPTER> ids;
        std::string error;
        CNetworkAdapter::RetrieveAdapterIdList(ids, error);
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i].strAdapterId == id) return static_cast<int>(i);
        ADD_FAILURE() << "no adapter " << id;
        return 0;
    }
    // Lets tests name an adapter by id instead of by line. The selection is read back because
    // CB_GETCURSEL gives -1 when nothing is selected. A failed ASSERT ends only this helper, not
    // the test that called it.
    void Choose(const std::string& id) {
        int line = LineOf(id);
        PageFixture::Choose(line);
        ASSERT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCURSEL, 0, 0), line);
    }

    // The service's own view of an adapter, to be set against the kernel's. An unknown id records
    // a failure but still returns an empty record, so check a list's size before indexing it, as
    // the DHCP test does.
    _ADAPTER_INFO Record(const std::string& id) {
        std::vector<_ADAPTER_INFO> infos;
        CAdapterInfo::GetAdapterInfoEx(infos);
        for (const auto& i : infos)
            if (i.strAdapterId == id) return i;
        ADD_FAILURE() << "no record for " << id;
        return {};
    }
    // "a.b.c.d/prefix" of the link, straight from the kernel through iproute2.
    std::vector<std::string> KernelAddresses(const std::string& dev) {
        std::string out;
        EXPECT_EQ(0, SandboxNet::Run({"/usr/sbin/ip", "-n", sb->PcNamespace(), "-4", "-o", "addr", "show", "dev", dev},
                                     &out));
        std::vector<std::string> result;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            auto w = Words(line);
            // Written as i + 1 < size so that w[i + 1] stays in range and an empty line is
            // skipped; size() - 1 would wrap around to a huge number there.
            for (size_t i = 0; i + 1 < w.size(); ++i)
                if (w[i] == "inet") result.push_back(w[i + 1]);
        }
        return result;
    }
    std::vector<std::string> KernelGateways(const std::string& dev) {
        std::string out;
        EXPECT_EQ(
            0, SandboxNet::Run({"/usr/sbin/ip", "-n", sb->PcNamespace(), "-4", "route", "show", "default", "dev", dev},
                               &out));
        std::vector<std::string> result;
        auto w = Words(out);
        for (size_t i = 0; i + 1 < w.size(); ++i)
            if (w[i] == "via") result.push_back(w[i + 1]);
        return result;
    }
    // "address lladdr" of each neighbour entry of a sandbox namespace (states
    // left out: they age by themselves).
    std::set<std::string> Neighbours(const std::string& which) {
        std::string out;
        EXPECT_EQ(0, SandboxNet::Run({"/usr/sbin/ip", "-n", sb->Name() + "-" + which, "-4", "neigh", "show"}, &out));
        std::set<std::string> result;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            auto w = Words(line);
            // An entry that was never resolved has no "lladdr" word and is kept with an empty
            // address, so even an unanswered lookup changes the set.
            std::string mac;
            for (size_t i = 0; i + 1 < w.size(); ++i)
                if (w[i] == "lladdr") mac = w[i + 1];
            if (!w.empty()) result.insert(w[0] + " " + mac);
        }
        return result;
    }
    // A datagram from the computer (it may find no route: that is fine).
    static void SendDatagram(const char* to) {
        // The socket is created by the test's thread and therefore sends from inside the sandbox.
        // The payload does not matter; what counts is the ARP traffic that sending it may cause.
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(9);
        inet_pton(AF_INET, to, &sa.sin_addr);
        sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        close(fd);
    }
};

TEST_F(PageSandboxTest, FixedConfigurationOnEth0IsInTheKernelAfterTheSuccessMessage) {
    OpenPage();
    Choose(SandboxNet::kEth0);
    // The first mask and the gateway are not typed below, so the values that the page loaded are
    // the ones applied. They are checked first, because the later comparisons build on them.
    ASSERT_EQ(Text(IDC_IP_ADDRESS), SandboxNet::kEth0Address);
    ASSERT_EQ(Text(IDC_IP_MASK), SandboxNet::kEth0Mask);
    ASSERT_EQ(Text(IDC_IP_GATEWAY), SandboxNet::kLan0Gateway);

    Enter(IDC_IP_ADDRESS, "192.168.77.20");
    Enter(IDC_IP_ADDRESS2, "192.168.77.21");
    Enter(IDC_IP_MASK2, "255.255.255.0");
    Enter(IDC_IP_DNS1, "192.168.77.1");
    Enter(IDC_IP_DNS2, "9.9.9.9");
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess}));
    // Only the ends of the sequence are fixed: the busy animation comes first and the message
    // last. The events between them are left open.
    EXPECT_EQ(events.front(), "radar.show");
    EXPECT_EQ(events.back(), std::string("msgbox:") + kSuccess);
    EXPECT_TRUE(eventLog.records.empty());

    _ADAPTER_INFO r = Record(SandboxNet::kEth0);
    EXPECT_FALSE(r.bAutoIp);
    EXPECT_FALSE(r.bAutoDns);
    EXPECT_EQ(Texts(r.vecIpAddress),
              (std::vector<std::string>{"192.168.77.20/255.255.255.0", "192.168.77.21/255.255.255.0"}));
    EXPECT_EQ(Texts(r.vecGateway), (std::vector<std::string>{SandboxNet::kLan0Gateway}));
    EXPECT_EQ(Texts(r.vecDns), (std::vector<std::string>{"192.168.77.1", "9.9.9.9"}));
    EXPECT_EQ(KernelAddresses(SandboxNet::kEth0), (std::vector<std::string>{"192.168.77.20/24", "192.168.77.21/24"}));
    EXPECT_EQ(KernelGateways(SandboxNet::kEth0), (std::vector<std::string>{SandboxNet::kLan0Gateway}));
}

TEST_F(PageSandboxTest, AutomaticAddressOnEth1ComesFromTheSandboxsDhcpServer) {
    OpenPage();
    Choose(SandboxNet::kEth1);
    ASSERT_TRUE(Click(IDC_RADIO_AUTO_IP));
    ASSERT_TRUE(Click(IDC_RADIO_AUTO_DNS));
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess}));
    // rfind from position 0 gives 0 only for an event that begins with "arp:", so other results
    // mean no probe was recorded.
    for (const auto& e : events) EXPECT_NE(e.rfind("arp:", 0), 0u) << "no probe for an automatic address";

    _ADAPTER_INFO r = Record(SandboxNet::kEth1);
    EXPECT_TRUE(r.bAutoIp);
    EXPECT_TRUE(r.bAutoDns);
    ASSERT_EQ(r.vecIpAddress.size(), 1u);
    in_addr got, first, last;
    ASSERT_EQ(inet_pton(AF_INET, r.vecIpAddress[0].strAddress.c_str(), &got), 1);
    inet_pton(AF_INET, SandboxNet::kDhcpFirst, &first);
    inet_pton(AF_INET, SandboxNet::kDhcpLast, &last);
    EXPECT_GE(ntohl(got.s_addr), ntohl(first.s_addr)) << r.vecIpAddress[0].strAddress;
    EXPECT_LE(ntohl(got.s_addr), ntohl(last.s_addr)) << r.vecIpAddress[0].strAddress;
    EXPECT_EQ(r.vecIpAddress[0].strMask, "255.255.255.0");
    EXPECT_EQ(Texts(r.vecGateway), (std::vector<std::string>{SandboxNet::kLan1Gateway}));
    EXPECT_EQ(KernelAddresses(SandboxNet::kEth1), (std::vector<std::string>{r.vecIpAddress[0].strAddress + "/24"}));
}

TEST_F(PageSandboxTest, ThePeersAddressGivesTheConflictMessageAndIsNeverPutIntoForce) {
    // Every address the kernel of the computer takes from here on is seen.
    AddressWatch watch;
    ASSERT_TRUE(watch.Open());
    // Taken before the page does anything, so that the comparison near the end shows only what the
    // page and the datagram caused.
    const std::set<std::string> peerNeighboursBefore = Neighbours("peer");

    OpenPage();
    Choose(SandboxNet::kEth0);
    Enter(IDC_IP_ADDRESS, SandboxNet::kPeerAddress);
    // The kernel's addresses at the moment the page shows its message.
    std::vector<std::string> atMessage;
    // Besides taking the snapshot, the hook records the event and the box, since the checks below
    // read both lists. The second Apply runs it again and overwrites atMessage, which is why that
    // is checked before then.
    suite::SetMessageBoxHook([&](const suite::MessageBoxCall& c) {
        atMessage = KernelAddresses(SandboxNet::kEth0);
        events.push_back("msgbox:" + c.text);
        boxes.push_back(c);
        return IDOK;
    });
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kConflict}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, 0x30u);
    // The whole list is compared, so the animation must close before the message appears, and any
    // further event fails the test.
    EXPECT_EQ(events, (pagetest::EventList{"radar.show", "radar.close", std::string("msgbox:") + kConflict}));
    EXPECT_TRUE(eventLog.records.empty());

    // Empty means that the address eth0 had before is gone as well, not just that the peer's was
    // held back.
    EXPECT_EQ(atMessage, std::vector<std::string>{}) << "the form's only address is left out";
    EXPECT_EQ(KernelAddresses(SandboxNet::kEth0), std::vector<std::string>{});
    EXPECT_EQ(KernelGateways(SandboxNet::kEth0), std::vector<std::string>{}) << "no address in force reaches it";
    // An address added and quickly removed again would be missing from both snapshots above, but
    // its announcement would still be in the queue.
    EXPECT_EQ(watch.Added(), std::vector<std::string>{}) << "no address was added at any moment";
    // The record keeps the form's values, and so does what the page shows.
    EXPECT_EQ(Text(IDC_IP_ADDRESS), SandboxNet::kPeerAddress);

    // Traffic from the computer now would carry the peer's address if it were ours.
    SendDatagram(SandboxNet::kLan0Gateway);
    EXPECT_EQ(Neighbours("peer"), peerNeighboursBefore) << "the peer's ARP cache is untouched";

    // Applying a free address afterwards works as before.
    Enter(IDC_IP_ADDRESS, "192.168.77.30");
    // The boxes add up over the whole test; left in place, the conflict message would come before
    // the success message in BoxTexts.
    boxes.clear();
    events.clear();
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess}));
    EXPECT_EQ(KernelAddresses(SandboxNet::kEth0), (std::vector<std::string>{"192.168.77.30/24"}));
    // The gateway was not typed again. The form still held it while the kernel had no default
    // route, so it returns together with a usable address.
    EXPECT_EQ(KernelGateways(SandboxNet::kEth0), (std::vector<std::string>{SandboxNet::kLan0Gateway}));
}

TEST_F(PageSandboxTest, ThePeersAddressAsTheSecondAddressIsLeftOutAndTheFirstIsInForce) {
    OpenPage();
    Choose(SandboxNet::kEth0);
    Enter(IDC_IP_ADDRESS, "192.168.77.31");
    Enter(IDC_IP_ADDRESS2, SandboxNet::kPeerAddress);
    Enter(IDC_IP_MASK2, "255.255.255.0");
    Apply();
    // The page probes its first address only, which nobody else has.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess}));
    // The success message does not promise that every address is in force: the second one is
    // missing here although the box reports success.
    EXPECT_EQ(KernelAddresses(SandboxNet::kEth0), (std::vector<std::string>{"192.168.77.31/24"}));
    EXPECT_EQ(KernelGateways(SandboxNet::kEth0), (std::vector<std::string>{SandboxNet::kLan0Gateway}));
}

// Nothing is typed, so the address applied is the one that eth0 already holds. The check for
// conflicts must not take the adapter itself for another machine.
TEST_F(PageSandboxTest, ReapplyingTheOwnAddressIsNoConflict) {
    OpenPage();
    Choose(SandboxNet::kEth0);
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess}));
    EXPECT_EQ(KernelAddresses(SandboxNet::kEth0),
              (std::vector<std::string>{std::string(SandboxNet::kEth0Address) + "/24"}));
}

TEST_F(PageSandboxTest, BrowserProxyIsSetInTheTestsOwnSettings) {
    OpenPage();
    Choose(SandboxNet::kEth0);
    ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    ASSERT_TRUE(Click(IDC_CHECK_USE_PROXY));
    Enter(IDC_IP_PROXY_ADDRESS, "192.168.77.1");
    Type(IDC_EDIT_PROXY_PORT, "3128");
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess}));
    // Read back through CIEMgr rather than from the form, so the values must have reached the
    // stored settings. The port typed as "3128" returns as a number.
    COMMON_ServerAddress server;
    bool enabled = false;
    std::string error;
    ASSERT_EQ(CIEMgr::GetIEProxy(server, enabled, error), 0) << error;
    EXPECT_TRUE(enabled);
    EXPECT_EQ(server.strHost, "192.168.77.1");
    EXPECT_EQ(server.nPort, 3128);
}

// Every way the adapter service fails with a reason: the page shows its
// failure message and writes its record, fields as ever, and the service's
// reason reaches the event log beside them and standard error.
class PageFailureReasonTest;
// One row of the failure table. Either function may be empty, and the test checks before calling
// it. The fixture is declared ahead of this struct because edit takes a reference to it, while the
// fixture itself needs this struct as its parameter type.
struct FailureCase {
    // Becomes the end of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    const char* adapter;
    // Before the page is opened: settings, the sandbox.
    std::function<void(SandboxNet&, std::vector<std::string>& settings)> prepare;
    // On the open page, the adapter chosen: the form.
    std::function<void(PageFailureReasonTest&, SandboxNet&)> edit;
    const char* reason;  // a part of the reason
};
// googletest finds this function by argument-dependent lookup when it prints a parameter. Without
// it, a failure would show the struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PageFailureReasonTest : public PageSandboxTest, public ::testing::WithParamInterface<FailureCase> {
public:
    // The table's lambdas are not members of the fixture, so they work the form through these two
    // public forwarders.
    void EnterField(int id, const std::string& text) { Enter(id, text); }
    bool ClickItem(int id) { return Click(id); }
};

const char* const kFailed = "修改电脑网络配置失败！";

// Unlike Words, this keeps empty parts, so columns hold their positions: "a", two tabs and "b"
// give three parts. The list starts with one empty part, so back() is valid from the first
// character and empty text gives one part.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == sep) parts.emplace_back();
        else parts.back().push_back(c);
    }
    return parts;
}

TEST_P(PageFailureReasonTest, TheServicesReasonReachesTheEventLogAndStandardError) {
    const FailureCase& c = GetParam();
    const std::string logFile = sb->StateDir() + "/eventlog.txt";
    // The names of the settings this test changes. Each prepare function that changes one must add
    // its name here, or it would stay in force for later tests.
    std::vector<std::string> settings = {"EVENTLOG_FILE"};
    suite::SetSetting("EVENTLOG_FILE", logFile);
    suite::SetEventLogBackend(nullptr);  // the real event log
    if (c.prepare) c.prepare(*sb, settings);

    OpenPage();
    Choose(c.adapter);
    // Runs after the page has loaded the adapter. The cases that switch eth0 off or delete it
    // therefore meet a page that still shows it, and the failure arises during Apply.
    if (c.edit) c.edit(*this, *sb);
    ::testing::internal::CaptureStderr();
    Apply();
    // Only Apply lies between the start and the end of the capture, so a reason printed while the
    // page opened would not count.
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Done before the first ASSERT of this body, since a failed one returns at once and would
    // leave the settings in place.
    for (const std::string& name : settings) suite::ClearSetting(name);

    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kFailed}));
    std::ifstream in(logFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << err;
    std::vector<std::string> f = Split(lines[0], '\t');
    ASSERT_EQ(f.size(), 8u) << lines[0];
    // The first seven columns are the same for every row of the table. The eighth varies and is
    // searched for the reason only, as it may hold more text.
    const std::vector<std::string> fixed = {"VELKClient.exe",
                                            "Wed Mar  1 21:59:35 2017",
                                            "DlgTcpipConfig",
                                            "CDlgTcpipConfig::OnBnClickedButtonApply",
                                            "750",
                                            win::ToUtf8("修改IP配置失败！"),
                                            win::ToUtf8("一般问题")};
    EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 7), fixed);
    EXPECT_NE(f[7].find(c.reason), std::string::npos) << f[7];
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
}

const FailureCase kFailureCases[] = {
    {"KernelRefusesABroadcastGateway", SandboxNet::kEth0, nullptr,
     [](PageFailureReasonTest& t, SandboxNet&) {
         t.EnterField(IDC_IP_ADDRESS, "192.168.77.20");
         t.EnterField(IDC_IP_GATEWAY, "192.168.77.255");
     },
     "cannot add default route via 192.168.77.255"},
    {"ResolverFileCannotBeWritten", SandboxNet::kEth0,
     [](SandboxNet& sb, std::vector<std::string>& settings) {
         // Its folder is a file.
         std::ofstream(sb.StateDir() + "/not-a-folder") << "x";
         // Root ignores permission bits, so a read-only folder would not stop the write. A path
         // below an ordinary file fails for any user.
         suite::SetSetting("RESOLV_CONF", sb.StateDir() + "/not-a-folder/resolv.conf");
         settings.push_back("RESOLV_CONF");
     },
     nullptr, "not-a-folder/resolv.conf"},
    {"DhcpcdMissing", SandboxNet::kEth1,
     [](SandboxNet&, std::vector<std::string>& settings) {
         suite::SetSetting("DHCPCD", "/nonexistent/dhcpcd");
         settings.push_back("DHCPCD");
     },
     [](PageFailureReasonTest& t, SandboxNet&) { ASSERT_TRUE(t.ClickItem(IDC_RADIO_AUTO_IP)); }, "dhcpcd not found"},
    {"NoLeaseInTime", SandboxNet::kEth0,
     [](SandboxNet&, std::vector<std::string>& settings) {
         // No lease is expected on eth0, so the wait runs to its end, and 300 ms keeps that short.
         // The number appears again in the expected reason; change both together.
         suite::SetSetting("DHCP_WAIT_MS", "300");
         settings.push_back("DHCP_WAIT_MS");
     },
     [](PageFailureReasonTest& t, SandboxNet&) { ASSERT_TRUE(t.ClickItem(IDC_RADIO_AUTO_IP)); },
     "no DHCP lease for eth0 within 300 ms"},
    {"GatewayIsTheAdaptersOwnAddress", SandboxNet::kEth0, nullptr,
     [](PageFailureReasonTest& t, SandboxNet&) { t.EnterField(IDC_IP_GATEWAY, SandboxNet::kEth0Address); },
     "gateway 192.168.77.10 is one of the adapter's own addresses"},
    {"AdapterSwitchedOffMeanwhile", SandboxNet::kEth0, nullptr,
     [](PageFailureReasonTest&, SandboxNet& sb) {
         ASSERT_EQ(0, SandboxNet::Run({"/usr/sbin/ip", "-n", sb.PcNamespace(), "link", "set", "eth0", "down"}));
     },
     "eth0 is switched off"},
    {"AdapterGoneMeanwhile", SandboxNet::kEth0, nullptr,
     [](PageFailureReasonTest&, SandboxNet& sb) {
         // The sandbox is left without eth0, which affects no other case because SetUp builds a
         // new one for each test.
         ASSERT_EQ(0, SandboxNet::Run({"/usr/sbin/ip", "-n", sb.PcNamespace(), "link", "del", "eth0"}));
     },
     "no adapter named 'eth0'"},
    {"StepFails", SandboxNet::kEth0,
     [](SandboxNet&, std::vector<std::string>& settings) {
         // The value counts the steps let through: with 1 the first step is done and the failure
         // comes before the second, hence "step 2" in the reason.
         suite::SetSetting("FAIL_AFTER_STEPS", "1");
         settings.push_back("FAIL_AFTER_STEPS");
     },
     nullptr, "failure injected before step 2"},
};

INSTANTIATE_TEST_SUITE_P(EveryReason, PageFailureReasonTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             // Names each case after its row, so the last one ends in "/StepFails"
                             // rather than in an index that shifts when rows are added.
                             return std::string(info.param.name);
                         });

}  // namespace
