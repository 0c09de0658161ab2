// The exported NetworkManager profile in a sandbox's own NetworkManager:
// written into its keyfile folder, loaded, read back with nmcli and
// activated, and compared with the profile that applying the same
// configuration through NetworkManager leaves.
#include <filesystem>

#include "host/cli/Formats.h"
#include "tests/integration/cli/CliFixture.h"
#include "tests/integration/nm/NmFixture.h"

namespace {

using namespace cli_it;

// nmcli's list separators vary (", " and ","): one form.
std::string Normal(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == ' ' && i > 0 && s[i - 1] == ',')) out.push_back(s[i]);
    return out;
}

// Adds an application folder to the sandbox and two ways for a stored configuration to reach its
// NetworkManager: as an exported keyfile that nmcli loads, or applied by velk-client itself.
class CliKeyfileTest : public nm_it::NmSandboxTest {
protected:
    void SetUp() override {
        NmSandboxTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be asked for here. appDir then stays empty, which TearDown checks before removing
        // anything.
        if (IsSkipped() || HasFatalFailure()) return;
        char tmpl[] = "/tmp/velk-cli-nm-XXXXXX";
        appDir = std::string(mkdtemp(tmpl)) + "/";
    }
    void TearDown() override {
        std::error_code ec;
        if (!appDir.empty()) std::filesystem::remove_all(appDir, ec);
        NmSandboxTest::TearDown();
    }

    // Exports the configuration into NetworkManager's keyfile folder, as a
    // fleet drops a profile into /etc/NetworkManager/system-connections,
    // and loads it; the profile's uuid.
    std::string ExportAndLoad(const std::string& name, const std::string& ifname) {
        Result r = Cli({"--app-dir", appDir, "config", "export", Utf8(name), "--format", "keyfile", "--adapter", ifname,
                        "--output", m_nm->ConnectionsDir(), "--json"});
        EXPECT_EQ(r.status, 0) << r;
        nlohmann::json doc = r.Json();
        // The function returns a value, so gtest's ASSERT macros cannot be used in it; an empty
        // string reports the failure and callers assert that the uuid is not empty.
        if (!doc.is_object() || doc["written"].empty()) return "";
        const std::string path = doc["written"][0]["file"];
        std::string out, err;
        EXPECT_EQ(Nmcli({"connection", "load", path}, &out, &err), 0) << out << err;
        // The uuid is worked out from the UTF-8 name and not read from the file, so later lookups
        // by it succeed only if the export wrote the same one.
        return host::cli::ProfileUuid(Utf8(name));
    }

    // velk-client inside the sandbox's computer, through its NetworkManager.
    Result ApplyThroughNm(const std::string& name) {
        // The variables point the program at the sandbox's bus, state folder, resolver file and
        // settings, and the last argument starts it in the sandbox computer's network namespace.
        // Both halves are needed for it to work on the sandbox's eth0.
        return Cli({"--app-dir", appDir, "config", "apply", Utf8(name)},
                   {"VELK_NM=on", "VELK_NM_BUS=" + m_nm->BusAddress(), "VELK_STATE_DIR=" + m_sb->ServiceStateDir(),
                    "VELK_RESOLV_CONF=" + m_sb->ResolvConf(), "GSETTINGS_BACKEND=keyfile",
                    "XDG_CONFIG_HOME=" + m_sb->GSettingsDir()},
                   m_sb->PcNamespace());
    }

    std::string appDir;
};

// The IPv4 settings in which the exported and the applied profile must agree; the name and uuid
// are left out of that comparison.
const char* const kIpv4Fields[] = {"ipv4.method", "ipv4.addresses",       "ipv4.gateway",     "ipv4.dns",
                                   "ipv4.routes", "ipv4.ignore-auto-dns", "ipv4.route-metric"};

TEST_F(CliKeyfileTest, AFixedConfigurationReadsBackAndComesUp) {
    // The leading blank is deliberate: keyfile parsing skips blanks after the equals sign, so the
    // name comes back whole only if the export escapes it.
    const std::string name = " 办公室 A";
    StoreAt(appDir).Write(
        name,
        "0,0,192.168.77.30,255.255.255.0,192.168.77.1,192.168.77.1,8.8.8.8,10.9.0.5,255.255.0.0,10.9.0.1,0,0,,,eth0");

    // The page's way through NetworkManager first: the profile it leaves.
    Result applied = ApplyThroughNm(name);
    ASSERT_EQ(applied.status, 0) << applied;
    // Read before the exported profile is activated, because from then on the device names that
    // one instead.
    const std::string appliedProfile = DeviceField("eth0", "GENERAL.CONNECTION");
    ASSERT_FALSE(appliedProfile.empty());

    const std::string uuid = ExportAndLoad(name, "eth0");
    ASSERT_FALSE(uuid.empty());
    EXPECT_EQ(ProfileField(uuid, "connection.id"), Utf8(name));
    EXPECT_EQ(ProfileField(uuid, "connection.interface-name"), "eth0");
    EXPECT_EQ(ProfileField(uuid, "connection.type"), "802-3-ethernet");
    EXPECT_EQ(ProfileField(uuid, "ipv4.method"), "manual");
    EXPECT_EQ(Normal(ProfileField(uuid, "ipv4.addresses")), "192.168.77.30/24,10.9.0.5/16");
    EXPECT_EQ(ProfileField(uuid, "ipv4.gateway"), "192.168.77.1");
    EXPECT_EQ(Normal(ProfileField(uuid, "ipv4.dns")), "192.168.77.1,8.8.8.8");
    EXPECT_EQ(ProfileField(uuid, "ipv4.ignore-auto-dns"), "yes");
    EXPECT_EQ(ProfileField(uuid, "ipv4.route-metric"), "100");
    EXPECT_NE(ProfileField(uuid, "ipv4.routes").find("0.0.0.0/0 10.9.0.1 101"), std::string::npos)
        << ProfileField(uuid, "ipv4.routes");
    // What applying through NetworkManager set, field for field.
    for (const char* field : kIpv4Fields)
        EXPECT_EQ(Normal(ProfileField(uuid, field)), Normal(ProfileField(appliedProfile, field))) << field;

    // Activated, the device holds the settings.
    std::string out, err;
    // Activated by uuid, which picks this profile even if another has a similar or equal name.
    ASSERT_EQ(Nmcli({"connection", "up", "uuid", uuid}, &out, &err), 0) << out << err;
    EXPECT_EQ(DeviceField("eth0", "GENERAL.CONNECTION"), Utf8(name));
    EXPECT_EQ(KernelAddresses("eth0"), (std::vector<std::string>{"192.168.77.30/24", "10.9.0.5/16"}));
    // The metrics are the profile's 100 for the first gateway and 101 for the second one's own
    // route, now as the kernel holds them.
    EXPECT_EQ(KernelDefaultRoutes("eth0"),
              (std::vector<std::string>{"192.168.77.1 metric 100", "10.9.0.1 metric 101"}));
}

TEST_F(CliKeyfileTest, AnAutomaticAddressWithFixedDnsComesUpWithOnlyThatDns) {
    // The slash checks that the file name and the profile can differ: the file gets an underscore
    // in its place, as the exists check below expects.
    const std::string name = "DHCP/固定DNS";
    StoreAt(appDir).Write(name, "1,0,,,,9.9.9.9,,,,,0,0,,,eth1");
    const std::string uuid = ExportAndLoad(name, "eth1");
    ASSERT_FALSE(uuid.empty());
    EXPECT_TRUE(std::filesystem::exists(m_nm->ConnectionsDir() + "/" + Utf8("DHCP_固定DNS") + ".nmconnection"));
    EXPECT_EQ(ProfileField(uuid, "ipv4.method"), "auto");
    EXPECT_EQ(ProfileField(uuid, "ipv4.addresses"), "");
    EXPECT_EQ(ProfileField(uuid, "ipv4.dns"), "9.9.9.9");
    EXPECT_EQ(ProfileField(uuid, "ipv4.ignore-auto-dns"), "yes");

    std::string out, err;
    ASSERT_EQ(Nmcli({"connection", "up", "uuid", uuid}, &out, &err), 0) << out << err;
    auto addresses = KernelAddresses("eth1");
    ASSERT_EQ(addresses.size(), 1u);
    // The lease's exact address is not fixed, so only its network is checked.
    EXPECT_EQ(addresses[0].rfind("192.168.88.", 0), 0u) << addresses[0];
    EXPECT_EQ(DeviceField("eth1", "IP4.DNS"), "9.9.9.9") << "the lease's DNS server is left out";
}

}  // namespace
