// Applying fixed settings to a sandbox adapter and reading them back, from
// the service and from the kernel.
#include "SandboxFixture.h"
#include "suite/services/AdapterCore.h"

namespace adapters_it {
namespace {

class AdapterApplyTest : public SandboxTest {
protected:
    _ADAPTER_INFO TwoOfEach() {
        _ADAPTER_INFO info = Info("eth0");
        info.bAutoIp = false;
        info.bAutoDns = false;
        info.vecIpAddress = {Entry("192.168.77.21", "255.255.255.0"), Entry("172.16.5.9", "255.255.0.0")};
        info.vecGateway = {Entry("192.168.77.1"), Entry("172.16.0.1")};
        info.vecDns = {Entry("192.168.77.53"), Entry("172.16.0.53")};
        return info;
    }
};

TEST_F(AdapterApplyTest, TwoAddressesTwoGatewaysTwoDnsServers) {
    ASSERT_EQ(0, Apply(TwoOfEach())) << last_error_;

    _ADAPTER_INFO eth0 = Info("eth0");
    EXPECT_FALSE(eth0.bAutoIp);
    EXPECT_FALSE(eth0.bAutoDns);
    EXPECT_EQ((std::vector<std::string>{"192.168.77.21/255.255.255.0", "172.16.5.9/255.255.0.0"}),
              Addresses(eth0.vecIpAddress));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.1", "172.16.0.1"}), Addresses(eth0.vecGateway));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.53", "172.16.0.53"}), Addresses(eth0.vecDns));

    EXPECT_EQ((std::vector<std::string>{"192.168.77.21/24", "172.16.5.9/16"}), KernelAddresses("eth0"));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.1 metric 0", "172.16.0.1 metric 1"}), KernelDefaultRoutes("eth0"));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.53", "172.16.0.53"}), ResolvServers());
    // Other adapters are left alone.
    EXPECT_TRUE(KernelAddresses("eth1").empty());
}

TEST_F(AdapterApplyTest, SecondApplyReplacesTheFirst) {
    ASSERT_EQ(0, Apply(TwoOfEach())) << last_error_;
    _ADAPTER_INFO info = Info("eth0");
    info.vecIpAddress = {Entry("192.168.77.30", "255.255.255.128"), Entry("0.0.0.0", "0.0.0.0")};
    info.vecGateway = {Entry("192.168.77.1"), Entry("")};
    info.vecDns = {Entry("0.0.0.0"), Entry("9.9.9.9")};
    ASSERT_EQ(0, Apply(info)) << last_error_;

    EXPECT_EQ((std::vector<std::string>{"192.168.77.30/25"}), KernelAddresses("eth0"));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.1 metric 0"}), KernelDefaultRoutes("eth0"));
    EXPECT_EQ((std::vector<std::string>{"9.9.9.9"}), ResolvServers());
    _ADAPTER_INFO eth0 = Info("eth0");
    EXPECT_EQ((std::vector<std::string>{"192.168.77.30/255.255.255.128"}), Addresses(eth0.vecIpAddress));
    EXPECT_EQ((std::vector<std::string>{"9.9.9.9"}), Addresses(eth0.vecDns));
}

TEST_F(AdapterApplyTest, KeepsAnUnchangedFirstAddressAndSwapsOrder) {
    // Same first address: kept as it is (its routes stay too).
    _ADAPTER_INFO info = Info("eth0");
    info.vecIpAddress = {Entry("192.168.77.10", "255.255.255.0"), Entry("192.168.77.11", "255.255.255.0")};
    info.vecGateway = {Entry("192.168.77.1")};
    ASSERT_EQ(0, Apply(info)) << last_error_;
    EXPECT_EQ((std::vector<std::string>{"192.168.77.10/24", "192.168.77.11/24"}), KernelAddresses("eth0"));

    // Reversed order: the kernel ends in the record's order.
    info.vecIpAddress = {Entry("192.168.77.11", "255.255.255.0"), Entry("192.168.77.10", "255.255.255.0")};
    ASSERT_EQ(0, Apply(info)) << last_error_;
    EXPECT_EQ((std::vector<std::string>{"192.168.77.11/24", "192.168.77.10/24"}), KernelAddresses("eth0"));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.1 metric 0"}), KernelDefaultRoutes("eth0"));
}

TEST_F(AdapterApplyTest, ResolverFileHoldsEveryAdaptersServersOnceInAdapterOrder) {
    // Lines other than nameserver lines stay.
    { std::ofstream(m_sb->ResolvConf()) << "search example.test\nnameserver 1.1.1.1\noptions edns0\n"; }
    _ADAPTER_INFO eth1 = Info("eth1");
    eth1.vecIpAddress = {Entry("192.168.88.20", "255.255.255.0")};
    eth1.vecGateway = {Entry("192.168.88.1")};
    eth1.vecDns = {Entry("192.168.88.1"), Entry("8.8.8.8")};
    ASSERT_EQ(0, Apply(eth1)) << last_error_;
    _ADAPTER_INFO eth0 = TwoOfEach();
    eth0.vecDns = {Entry("8.8.8.8"), Entry("192.168.77.53")};
    ASSERT_EQ(0, Apply(eth0)) << last_error_;

    EXPECT_EQ((std::vector<std::string>{"8.8.8.8", "192.168.77.53", "192.168.88.1"}), ResolvServers());
    std::string text = ReadFile(m_sb->ResolvConf());
    EXPECT_NE(std::string::npos, text.find("search example.test\n"));
    EXPECT_NE(std::string::npos, text.find("options edns0\n"));
    EXPECT_EQ(std::string::npos, text.find("1.1.1.1"));
}

// The resolver file's other lines stay whole at every size: it is read to
// its end (empty, small, around a page, and many pages).
TEST_F(AdapterApplyTest, ResolverFileOfAnySizeKeepsAllItsOtherLines) {
    const struct {
        const char* what;
        size_t size;
    } kCases[] = {{"empty", 0},
                  {"one line", 20},
                  {"4 KiB", 4096},
                  {"4 KiB and one", 4097},
                  {"past the first read", 70000},
                  {"several more reads", 300000}};
    int turn = 0;
    for (const auto& c : kCases) {
        std::string text;
        for (int line = 0; text.size() < c.size; ++line) text += "# line " + std::to_string(line) + " of the file\n";
        text.resize(c.size);
        if (!text.empty()) text.back() = '\n';
        { std::ofstream(m_sb->ResolvConf(), std::ios::binary | std::ios::trunc) << text; }
        _ADAPTER_INFO info = TwoOfEach();
        // A server that changes every time: the file is written each time.
        const char* server = ++turn % 2 ? "192.168.77.53" : "192.168.77.54";
        info.vecDns = {Entry(server)};
        ASSERT_EQ(0, Apply(info)) << c.what << ": " << last_error_;
        const std::vector<suite::adapters::Ip4> servers = {*suite::adapters::ParseDottedQuad(server)};
        EXPECT_EQ(suite::adapters::ComposeResolvConf(text, servers), ReadFile(m_sb->ResolvConf())) << c.what;
    }
}

// The state directory is listed whole however many files it holds (more
// than one read of directory entries).
TEST_F(AdapterApplyTest, AStateOfAnAdapterIsFoundAmongManyFiles) {
    const std::string dir = suite::adapters::AdapterStateDir();
    ASSERT_EQ(0, Apply(TwoOfEach())) << last_error_;
    for (int i = 0; i < 1500; ++i)
        std::ofstream(dir + "/stale-file-of-no-adapter-" + std::to_string(i) + ".note") << "x\n";
    { std::ofstream(dir + "/eth2.dns") << "fixed\n8.8.4.4\n"; }
    for (int i = 1500; i < 3000; ++i)
        std::ofstream(dir + "/stale-file-of-no-adapter-" + std::to_string(i) + ".note") << "x\n";
    ASSERT_EQ(0, Apply(TwoOfEach())) << last_error_;
    EXPECT_EQ((std::vector<std::string>{"192.168.77.53", "172.16.0.53", "8.8.4.4"}), ResolvServers());
}

// The resolver file is made from the DNS states kept in the state
// directory: of every adapter there is, switched on or not, in index order;
// a state left by an adapter that is gone gives nothing.
TEST_F(AdapterApplyTest, ResolverFileTakesTheKeptStatesOfAdaptersThatExistOnly) {
    const std::string dir = suite::adapters::AdapterStateDir();
    ASSERT_EQ(0, Apply(TwoOfEach())) << last_error_;
    { std::ofstream(dir + "/gone0.dns") << "fixed\n9.9.9.9\n"; }
    { std::ofstream(dir + "/eth2.dns") << "fixed\n8.8.4.4\n"; }
    _ADAPTER_INFO eth1 = Info("eth1");
    eth1.vecIpAddress = {Entry("192.168.88.20", "255.255.255.0")};
    eth1.vecDns = {Entry("192.168.88.1")};
    ASSERT_EQ(0, Apply(eth1)) << last_error_;
    EXPECT_EQ((std::vector<std::string>{"192.168.77.53", "172.16.0.53", "192.168.88.1", "8.8.4.4"}),
              ResolvServers());
}

TEST_F(AdapterApplyTest, DnsIsKeptAcrossServiceReadsAndAutoDnsOnFixedAddressGivesNone) {
    ASSERT_EQ(0, Apply(TwoOfEach())) << last_error_;
    // A later read (for example by a new run of the host) finds the servers
    // in the state directory.
    EXPECT_EQ((std::vector<std::string>{"192.168.77.53", "172.16.0.53"}), Addresses(Info("eth0").vecDns));

    _ADAPTER_INFO info = TwoOfEach();
    info.bAutoDns = true;
    ASSERT_EQ(0, Apply(info)) << last_error_;
    _ADAPTER_INFO eth0 = Info("eth0");
    EXPECT_TRUE(eth0.bAutoDns);
    EXPECT_TRUE(eth0.vecDns.empty());
    EXPECT_TRUE(ResolvServers().empty());
}

// Invalid records: nonzero, and nothing changes anywhere.
TEST_F(AdapterApplyTest, InvalidRecordsChangeNothing) {
    ASSERT_EQ(0, Apply(TwoOfEach())) << last_error_;
    const std::string kernelBefore = KernelState("eth0");
    const std::string resolvBefore = ReadFile(m_sb->ResolvConf());
    const std::string eth1Before = KernelState("eth1");

    struct Case {
        const char* what;
        void (*edit)(_ADAPTER_INFO&);
    } cases[] = {
        {"address not a quad", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strAddress = "192.168.77"; }},
        {"address field > 255", [](_ADAPTER_INFO& i) { i.vecIpAddress[1].strAddress = "172.16.5.256"; }},
        {"address with letters", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strAddress = "192.168.77.x"; }},
        {"address with blank", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strAddress = " 192.168.77.22"; }},
        {"address leading zero", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strAddress = "192.168.077.22"; }},
        {"mask not contiguous", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strMask = "255.0.255.0"; }},
        {"mask missing", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strMask = ""; }},
        {"mask text", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strMask = "mask"; }},
        {"network address", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strAddress = "192.168.77.0"; }},
        {"broadcast address", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strAddress = "192.168.77.255"; }},
        {"loopback address", [](_ADAPTER_INFO& i) { i.vecIpAddress[0] = Entry("127.0.0.2", "255.0.0.0"); }},
        {"multicast address", [](_ADAPTER_INFO& i) { i.vecIpAddress[0] = Entry("224.0.0.5", "255.255.255.0"); }},
        {"same address twice", [](_ADAPTER_INFO& i) { i.vecIpAddress[1] = i.vecIpAddress[0]; }},
        {"gateway not a quad", [](_ADAPTER_INFO& i) { i.vecGateway[1].strAddress = "172.16.0"; }},
        {"gateway off every subnet", [](_ADAPTER_INFO& i) { i.vecGateway[0].strAddress = "10.9.9.1"; }},
        {"gateway is own address", [](_ADAPTER_INFO& i) { i.vecGateway[0].strAddress = "192.168.77.22"; }},
        {"dns not a quad", [](_ADAPTER_INFO& i) { i.vecDns[1].strAddress = "1.2.3.4.5"; }},
        {"dns empty part", [](_ADAPTER_INFO& i) { i.vecDns[0].strAddress = "8..8.8"; }},
        {"dns multicast", [](_ADAPTER_INFO& i) { i.vecDns[0].strAddress = "239.1.1.1"; }},
        {"unknown adapter", [](_ADAPTER_INFO& i) { i.strAdapterId = "eth9"; }},
        {"id differs in case", [](_ADAPTER_INFO& i) { i.strAdapterId = "ETH0"; }},
        {"loopback adapter", [](_ADAPTER_INFO& i) { i.strAdapterId = "lo"; }},
        {"switched-off adapter", [](_ADAPTER_INFO& i) { i.strAdapterId = "eth2"; }},
    };
    for (const Case& c : cases) {
        _ADAPTER_INFO info = TwoOfEach();
        info.vecIpAddress = {Entry("192.168.77.22", "255.255.255.0"), Entry("172.16.5.10", "255.255.0.0")};
        info.vecDns = {Entry("1.1.1.1"), Entry("8.8.4.4")};
        c.edit(info);
        EXPECT_NE(0, Apply(info)) << c.what;
        EXPECT_FALSE(last_error_.empty()) << c.what;
        EXPECT_EQ(kernelBefore, KernelState("eth0")) << c.what;
        EXPECT_EQ(eth1Before, KernelState("eth1")) << c.what;
        EXPECT_EQ(resolvBefore, ReadFile(m_sb->ResolvConf())) << c.what;
    }
    EXPECT_EQ((std::vector<std::string>{"192.168.77.53", "172.16.0.53"}), Addresses(Info("eth0").vecDns));
}

// When every address of the link goes, its default routes are taken off
// first, each removal naming the link: exactly the link's own single-hop
// routes of the main table go (whatever their protocol or metric), and a
// failure brings them back as they were. Routes of other links, of other
// tables, or of several next hops are not the link's to take. (Once the
// link's last address goes, the kernel itself drops the link's routes of
// other tables: those are not the service's to put back.)
TEST_F(AdapterApplyTest, TakesOnlyTheLinksOwnDefaultRoutesAndPutsThemBack) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"addr", "add", "192.168.88.20/24", "dev", "eth1"},
             {"route", "add", "default", "via", "192.168.77.9", "dev", "eth0", "metric", "7", "proto", "dhcp"},
             {"route", "add", "default", "via", "192.168.88.1", "dev", "eth1", "metric", "2"},
             {"route", "add", "default", "metric", "3", "nexthop", "via", "192.168.77.1", "dev", "eth0", "nexthop",
              "via", "192.168.88.1", "dev", "eth1"},
             {"route", "add", "default", "via", "192.168.77.1", "dev", "eth0", "table", "100"},
         })
        ASSERT_EQ(0, Ip(args, nullptr));
    auto defaultRoutes = [&](const char* table) {
        std::string out;
        EXPECT_EQ(0, Ip({"-4", "-d", "route", "show", "default", "table", table}, &out));
        return out;
    };
    const std::string eth0 = KernelState("eth0"), eth1 = KernelState("eth1"), main = defaultRoutes("main"),
                      other = defaultRoutes("100");
    ASSERT_NE(std::string::npos, main.find("proto dhcp")) << main;
    ASSERT_NE(std::string::npos, other.find("default via 192.168.77.1 dev eth0")) << other;

    // Failing right after the taking, before any address changed: all as it was.
    {
        SettingGuard fail("FAIL_AFTER_STEPS", "1");
        EXPECT_NE(0, Apply(TwoOfEach()));
        EXPECT_EQ(eth0, KernelState("eth0")) << last_error_;
        EXPECT_EQ(main, defaultRoutes("main"));
        EXPECT_EQ(other, defaultRoutes("100"));
    }
    // Failing after the old address went, or after the new routes came.
    for (int stepsDone : {2, 6}) {
        SettingGuard fail("FAIL_AFTER_STEPS", std::to_string(stepsDone));
        EXPECT_NE(0, Apply(TwoOfEach()));
        EXPECT_EQ(main, defaultRoutes("main")) << stepsDone << ": " << last_error_;
        EXPECT_EQ(eth1, KernelState("eth1")) << stepsDone;
        EXPECT_EQ((std::vector<std::string>{"192.168.77.10/24"}), KernelAddresses("eth0")) << stepsDone;
    }

    ASSERT_EQ(0, Apply(TwoOfEach())) << last_error_;
    EXPECT_EQ((std::vector<std::string>{"192.168.77.1 metric 0", "172.16.0.1 metric 1"}), KernelDefaultRoutes("eth0"));
    const std::string after = defaultRoutes("main");
    EXPECT_EQ(std::string::npos, after.find("192.168.77.9")) << after;
    for (const char* kept : {"default via 192.168.88.1 dev eth1 proto boot scope global metric 2",
                             "metric 3 \n\tnexthop via 192.168.77.1 dev eth0 weight 1 \n\tnexthop via 192.168.88.1"})
        EXPECT_NE(std::string::npos, after.find(kept)) << kept << " in\n" << after;
    EXPECT_EQ(eth1, KernelState("eth1"));
}

TEST_F(AdapterApplyTest, KernelRefusalPartWayIsAFailureAndRolledBack) {
    // The gateway passes the record's checks (a host of the /24), but it is
    // the broadcast address of the /30 that the same apply adds first, and
    // the kernel refuses such a gateway: the apply fails after its address
    // steps and must leave eth0 as it was.
    const std::string before = KernelState("eth0");
    _ADAPTER_INFO info = Info("eth0");
    info.vecIpAddress = {Entry("192.168.77.41", "255.255.255.252"), Entry("192.168.77.60", "255.255.255.0")};
    info.vecGateway = {Entry("192.168.77.43")};
    info.vecDns = {Entry("192.168.77.53")};
    EXPECT_NE(0, Apply(info));
    EXPECT_FALSE(last_error_.empty());
    EXPECT_EQ(before, KernelState("eth0")) << last_error_;
    EXPECT_TRUE(ResolvServers().empty());
}

}  // namespace
}  // namespace adapters_it
