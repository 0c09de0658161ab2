// A failure part-way through an apply puts the adapter back exactly as it
// was: addresses, routes, DNS state and resolver file. The failure is
// injected before step N+1 with the FAIL_AFTER_STEPS setting.
#include <filesystem>

#include "SandboxFixture.h"
#include "base/Files.h"
#include "tests/support/CaseNames.h"

namespace adapters_it {
namespace {

struct Snapshot {
    std::string kernel, resolv;
    std::vector<std::string> dns;
    bool autoIp = false, autoDns = false;
};

void ExpectSame(const Snapshot& before, const Snapshot& after, const std::string& context) {
    EXPECT_EQ(before.kernel, after.kernel) << context;
    EXPECT_EQ(before.resolv, after.resolv) << context;
    EXPECT_EQ(before.dns, after.dns) << context;
    EXPECT_EQ(before.autoIp, after.autoIp) << context;
    EXPECT_EQ(before.autoDns, after.autoDns) << context;
}

// One step of the change: the failure is injected once that many steps
// have gone through.
struct RollbackCase {
    const char* name;
    int stepsDone;
};
void PrintTo(const RollbackCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplyRollbackTest : public SandboxTest, public ::testing::WithParamInterface<RollbackCase> {
protected:
    Snapshot Take(const std::string& dev) {
        Snapshot s;
        s.kernel = KernelState(dev);
        s.resolv = ReadFile(m_sb->ResolvConf());
        _ADAPTER_INFO info = Info(dev);
        s.dns = Addresses(info.vecDns);
        s.autoIp = info.bAutoIp;
        s.autoDns = info.bAutoDns;
        return s;
    }
    // eth0 as the sandbox made it, plus a DNS server of its own.
    void Prepare() {
        _ADAPTER_INFO info = Info("eth0");
        info.vecDns = {Entry("1.1.1.1")};
        ASSERT_EQ(0, Apply(info)) << last_error_;
    }
    _ADAPTER_INFO Change() {
        _ADAPTER_INFO info = Info("eth0");
        info.vecIpAddress = {Entry("192.168.77.21", "255.255.255.0"), Entry("172.16.5.9", "255.255.0.0")};
        info.vecGateway = {Entry("192.168.77.1"), Entry("172.16.0.1")};
        info.vecDns = {Entry("192.168.77.53"), Entry("172.16.0.53")};
        return info;
    }
};

// The change takes 8 steps from the prepared state: take the default route
// off (every address goes, so it would go with the last one), remove
// 192.168.77.10, add two addresses, add two default routes, write the DNS
// state, write the resolver file.
constexpr int kChangeSteps = 8;
const RollbackCase kRollbackCases[] = {
    {"BeforeTakingTheDefaultRoutes", 0},      {"BeforeRemovingTheOldAddress", 1},
    {"BeforeAddingTheFirstAddress", 2},       {"BeforeAddingTheSecondAddress", 3},
    {"BeforeAddingTheFirstDefaultRoute", 4},  {"BeforeAddingTheSecondDefaultRoute", 5},
    {"BeforeWritingTheDnsState", 6},          {"BeforeWritingTheResolverFile", 7},
};

TEST_P(ApplyRollbackTest, FixedApplyFailingBeforeStepPutsEverythingBack) {
    Prepare();
    const Snapshot before = Take("eth0");
    {
        SettingGuard fail("FAIL_AFTER_STEPS", std::to_string(GetParam().stepsDone));
        EXPECT_NE(0, Apply(Change()));
    }
    EXPECT_NE(std::string::npos, last_error_.find("injected")) << last_error_;
    ExpectSame(before, Take("eth0"), last_error_);
    // The resolver file made ahead of its step leaves no temporary behind.
    const std::string folder = base::DirectoryOf(m_sb->ResolvConf());
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find(".velk-")) << e.path();
}

INSTANTIATE_TEST_SUITE_P(EveryStep, ApplyRollbackTest, ::testing::ValuesIn(kRollbackCases), testsupport::RowName{});

class ApplyRollbackCountTest : public ApplyRollbackTest {};

TEST_F(ApplyRollbackCountTest, EnoughStepsLetTheChangeThrough) {
    // The injection counts steps: with room for all of them the same change
    // succeeds (so the failures above are the injected ones, part-way).
    Prepare();
    SettingGuard fail("FAIL_AFTER_STEPS", std::to_string(kChangeSteps));
    ASSERT_EQ(0, Apply(Change())) << last_error_;
    EXPECT_EQ((std::vector<std::string>{"192.168.77.21/24", "172.16.5.9/16"}), KernelAddresses("eth0"));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.53", "172.16.0.53"}), ResolvServers());
}

TEST_F(ApplyRollbackCountTest, AutomaticApplyFailingPartWayStopsDhcpcdAndPutsBack) {
    _ADAPTER_INFO fixed = Info("eth1");
    fixed.vecIpAddress = {Entry("192.168.88.20", "255.255.255.0")};
    fixed.vecGateway = {Entry("192.168.88.1")};
    fixed.vecDns = {Entry("192.168.88.1")};
    ASSERT_EQ(0, Apply(fixed)) << last_error_;
    const Snapshot before = Take("eth1");
    // Steps: take the route off, remove the address, start dhcpcd, (lease),
    // write the DNS state, write the resolver file.
    for (int n : {0, 1, 2, 3, 4}) {
        {
            SettingGuard fail("FAIL_AFTER_STEPS", std::to_string(n));
            _ADAPTER_INFO automatic = Info("eth1");
            automatic.bAutoIp = true;
            automatic.bAutoDns = true;
            EXPECT_NE(0, Apply(automatic)) << n;
        }
        ExpectSame(before, Take("eth1"), "failing before step " + std::to_string(n + 1) + ": " + last_error_);
        EXPECT_TRUE(DhcpcdProcesses().empty()) << n;
    }
}

TEST_F(ApplyRollbackCountTest, FixedApplyFailingAfterStoppingDhcpcdHandsTheAdapterBackToIt) {
    _ADAPTER_INFO automatic = Info("eth1");
    automatic.bAutoIp = true;
    automatic.bAutoDns = true;
    ASSERT_EQ(0, Apply(automatic)) << last_error_;
    _ADAPTER_INFO leased = Info("eth1");
    ASSERT_EQ(1u, leased.vecIpAddress.size());

    _ADAPTER_INFO fixed = leased;
    fixed.bAutoIp = false;
    fixed.bAutoDns = false;
    fixed.vecIpAddress = {Entry("192.168.88.20", "255.255.255.0")};
    fixed.vecGateway = {Entry("192.168.88.1")};
    {
        SettingGuard fail("FAIL_AFTER_STEPS", "2");  // after stopping dhcpcd and one more step
        EXPECT_NE(0, Apply(fixed));
    }
    _ADAPTER_INFO after = Info("eth1");
    EXPECT_TRUE(after.bAutoIp);
    EXPECT_TRUE(after.bAutoDns);
    EXPECT_EQ(Addresses(leased.vecIpAddress), Addresses(after.vecIpAddress));
    EXPECT_EQ(Addresses(leased.vecGateway), Addresses(after.vecGateway));
    EXPECT_FALSE(DhcpcdProcesses().empty());
}

}  // namespace
}  // namespace adapters_it
