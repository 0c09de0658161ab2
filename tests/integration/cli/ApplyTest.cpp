// config apply against real virtual adapters: velk-client runs inside the
// computer namespace of a sandbox network of the test's own, with the
// suite's settings pointed into it, and the kernel, the resolver file, the
// desktop proxy and the event log are read afterwards. Also the command
// line's own --sandbox, a fresh network per command.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

#include "apply/PageMessages.h"
#include "base/Process.h"
#include "host/UserNamespace.h"
#include "host/sandbox/Marker.h"
#include "host/sandbox/Netns.h"
#include "tests/integration/adapters/SandboxFixture.h"
#include "tests/integration/cli/CliFixture.h"

namespace {

using namespace cli_it;

// Adds to the sandbox fixture a throwaway application folder for the stored configurations. One
// sandbox serves a whole test, so in a table of cases a later command finds the adapters and the
// proxy as the earlier ones left them.
class CliApplyTest : public adapters_it::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for here. Leaving now keeps appDir empty, which TearDown reads as no folder
        // to remove.
        if (IsSkipped() || HasFatalFailure()) return;
        char tmpl[] = "/tmp/velk-cli-apply-XXXXXX";
        // mkdtemp writes the final name over the X's in place, hence a writable array and not a
        // string literal.
        appDir = mkdtemp(tmpl);
        appDir += "/";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form does not throw when something cannot be deleted, so the base
        // TearDown still gets its turn to take the sandbox down.
        if (!appDir.empty()) std::filesystem::remove_all(appDir, ec);
        SandboxTest::TearDown();
    }

    // The command inside the sandbox's computer, its services pointed at
    // the sandbox's files, never at NetworkManager (the process starts in
    // the sandbox's namespace, which the machine's NetworkManager does not
    // serve).
    Result InSandbox(std::vector<std::string> args, std::vector<std::string> env = {}) {
        // With the keyfile backend GSettings stores its values below XDG_CONFIG_HOME, in
        // glib-2.0/settings/keyfile. That is the path ProxySettings reads, so the proxy lands in
        // the sandbox's folder and not in the desktop settings of whoever runs the test.
        env.insert(env.end(), {"VELK_NM=off", "VELK_RESOLV_CONF=" + m_sb->ResolvConf(),
                               "VELK_STATE_DIR=" + m_sb->ServiceStateDir(), "VELK_EVENTLOG_FILE=" + EventLog(),
                               "GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + m_sb->GSettingsDir()});
        // The folder option goes in front of the command words: {"config", "apply", "x"} becomes
        // {"--app-dir", appDir, "config", "apply", "x"}. Both lists are taken by value, so the
        // caller's own stay as they were.
        args.insert(args.begin(), {"--app-dir", appDir});
        return Cli(args, env, m_sb->PcNamespace());
    }

public:
    // What the cases' checks read.
    using SandboxTest::KernelAddresses;
    using SandboxTest::KernelDefaultRoutes;
    using SandboxTest::KernelState;
    using SandboxTest::ResolvServers;
    // InSandbox hands this same path to the command as VELK_EVENTLOG_FILE; the two have to agree
    // or the checks read a file nobody wrote.
    std::string EventLog() const { return m_sb->StateDir() + "/cli-eventlog.txt"; }
    std::string ProxySettings() const { return ReadFile(m_sb->GSettingsDir() + "/glib-2.0/settings/keyfile"); }

protected:
    // Ends in a slash once SetUp has made the folder; empty means there is none.
    std::string appDir;
};

// One row of the table: what is stored, how the command is called, and what must come out. The
// name doubles as the configuration's name in the store and as the trace text, so two rows must
// not share one.
struct ApplyCase {
    const char* name;
    // Fifteen fields parted by commas, with empty ones kept so that the places hold. In the first
    // case the third to fifth are address, mask and gateway, the sixth is the DNS server, the
    // eleventh switches the proxy on, the thirteenth and fourteenth are its host and port, and the
    // last is the adapter.
    std::string stored;  // the stored value (GBK)
    std::vector<std::string> extra;  // more arguments
    std::vector<std::string> env;  // more environment
    // The table expects 0 for success, 1 when the service fails, 3 for an adapter that is not
    // there, 5 for values refused, 6 for an address conflict and 8 for an adapter switched off.
    int status;
    // Null leaves the text unchecked, so such a row rests on its status alone.
    const char* text;  // the page's text said (stdout for 0, stderr otherwise)
    // Receives eth0's kernel state from just before the command, so a refused apply can be shown
    // to have changed nothing. May be empty (nullptr) when there is nothing more to look at.
    std::function<void(CliApplyTest&, const std::string& eth0Before)> check;
};

TEST_F(CliApplyTest, EveryOutcomeWithThePagesTextAndItsStatus) {
    const char* eth0 = SandboxNet::kEth0;
    const std::vector<ApplyCase> cases = {
        {"a fixed address with DNS and the proxy",
         "0,0,192.168.77.20,255.255.255.0,192.168.77.1,192.168.77.1,,,,,1,1,192.168.77.5,8080,eth0",
         {},
         {},
         0,
         applytext::kApplySucceeded,
         [](CliApplyTest& t, const std::string&) {
             EXPECT_EQ(t.KernelAddresses(SandboxNet::kEth0), (std::vector<std::string>{"192.168.77.20/24"}));
             auto routes = t.KernelDefaultRoutes(SandboxNet::kEth0);
             // Guards routes[0] below. A failed ASSERT returns from this lambda only, so the loop
             // goes on to the next case.
             ASSERT_EQ(routes.size(), 1u);
             EXPECT_EQ(routes[0].rfind("192.168.77.1 ", 0), 0u) << routes[0];
             EXPECT_EQ(t.ResolvServers(), (std::vector<std::string>{"192.168.77.1"}));
             std::string proxy = t.ProxySettings();
             EXPECT_NE(proxy.find("mode='manual'"), std::string::npos) << proxy;
             EXPECT_NE(proxy.find("host='192.168.77.5'"), std::string::npos) << proxy;
             EXPECT_NE(proxy.find("port=8080"), std::string::npos) << proxy;
         }},
        {"the proxy switched off by an apply without the proxy setting",
         "0,0,192.168.77.21,255.255.255.0,192.168.77.1,,,,,,0,1,192.168.77.5,8080,eth0",
         {},
         {},
         0,
         applytext::kApplySucceeded,
         [](CliApplyTest& t, const std::string&) {
             // The first case left mode='manual' in this same keyfile, so 'none' here shows that
             // this apply changed it. The stored value still carries host and port; the 0 in its
             // eleventh field is what decides.
             std::string proxy = t.ProxySettings();
             EXPECT_NE(proxy.find("mode='none'"), std::string::npos) << proxy;
         }},
        {"an address another machine answers for",
         "0,0,192.168.77.50,255.255.255.0,192.168.77.1,,,,,,0,0,,,eth0",
         {},
         {},
         6,
         applytext::kAddressConflict,
         [](CliApplyTest& t, const std::string&) {
             // Checks just that the contested address is not on the adapter; unlike the refused
             // values below, this case does not compare the whole state with the one before.
             for (const std::string& a : t.KernelAddresses(SandboxNet::kEth0)) EXPECT_NE(a, "192.168.77.50/24");
         }},
        {"a gateway outside the subnet",
         "0,0,192.168.77.20,255.255.255.0,10.0.0.1,,,,,,0,0,,,eth0",
         {},
         {},
         5,
         applytext::kGatewayOutsideSubnet,
         [](CliApplyTest& t, const std::string& before) { EXPECT_EQ(t.KernelState(SandboxNet::kEth0), before); }},
        {"a mask with a hole",
         "0,0,192.168.77.20,255.0.255.0,192.168.77.1,,,,,,0,0,,,eth0",
         {},
         {},
         5,
         applytext::kInvalidMask,
         [](CliApplyTest& t, const std::string& before) { EXPECT_EQ(t.KernelState(SandboxNet::kEth0), before); }},
        {"a second address without its mask",
         "0,0,192.168.77.20,255.255.255.0,,,,10.1.1.1,,,0,0,,,eth0",
         {},
         {},
         5,
         applytext::kInvalidMask,
         nullptr},
        {"no address",
         "0,0,,255.255.255.0,,,,,,,0,0,,,eth0",
         {},
         {},
         5,
         applytext::kInvalidAddress,
         [](CliApplyTest& t, const std::string& before) { EXPECT_EQ(t.KernelState(SandboxNet::kEth0), before); }},
        {"DHCP",
         "1,1,,,,,,,,,0,0,,,eth1",
         {},
         {},
         0,
         applytext::kApplySucceeded,
         [](CliApplyTest& t, const std::string&) {
             // The lease's last number is up to the DHCP server, so the check stops at the network
             // part.
             auto a = t.KernelAddresses(SandboxNet::kEth1);
             ASSERT_EQ(a.size(), 1u);
             EXPECT_EQ(a[0].rfind("192.168.88.", 0), 0u) << a[0];
         }},
        {"a switched-off adapter",
         "0,0,192.168.78.5,255.255.255.0,192.168.78.1,,,,,,0,0,,,eth2",
         {},
         {},
         8,
         nullptr,
         nullptr},
        {"an adapter this machine lacks",
         "0,0,192.168.77.22,255.255.255.0,192.168.77.1,,,,,,0,0,,,wlan9",
         {},
         {},
         3,
         nullptr,
         nullptr},
        {"another adapter given",
         "0,0,192.168.77.22,255.255.255.0,192.168.77.1,,,,,,0,0,,,wlan9",
         {"--adapter", "eth0"},
         {},
         0,
         applytext::kApplySucceeded,
         [](CliApplyTest& t, const std::string&) {
             // The stored value names wlan9, which the case before shows to end in status 3.
             // Success on eth0 therefore proves that --adapter wins over the stored adapter; the
             // next case proves the reverse, a good stored adapter not rescuing a wrong option.
             EXPECT_EQ(t.KernelAddresses(SandboxNet::kEth0), (std::vector<std::string>{"192.168.77.22/24"}));
         }},
        {"an adapter given that is not there",
         "0,0,192.168.77.22,255.255.255.0,192.168.77.1,,,,,,0,0,,,eth0",
         {"--adapter", "eth9"},
         {},
         3,
         nullptr,
         nullptr},
        {"the adapter service fails",
         "0,0,192.168.77.23,255.255.255.0,192.168.77.1,,,,,,0,0,,,eth0",
         {},
         {"VELK_FAIL_AFTER_STEPS=0"},
         1,
         applytext::kApplyFailed,
         [](CliApplyTest& t, const std::string& before) {
             EXPECT_EQ(t.KernelState(SandboxNet::kEth0), before);
             // The page's event-log record of a failed adapter step.
             std::string log = ReadFile(t.EventLog());
             // The tabs on both sides make 750 match as a whole field and not as digits inside a
             // longer number.
             EXPECT_NE(log.find("\t750\t"), std::string::npos) << log;
         }},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreAt(appDir).Write(c.name, c.stored);
        // Read afresh for each case, since earlier successful cases have already moved eth0 to
        // other addresses.
        const std::string before = KernelState(eth0);
        std::vector<std::string> args = {"config", "apply", Utf8(c.name)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Result r = InSandbox(args, c.env);
        EXPECT_EQ(r.status, c.status) << r;
        if (c.text) {
            // Success speaks on stdout and failure on stderr, so a text on the wrong stream fails
            // the case.
            const std::string& where = c.status == 0 ? r.out : r.err;
            EXPECT_NE(where.find(Utf8(c.text)), std::string::npos) << r;
        }
        if (c.check) c.check(*this, before);
    }
}

TEST_F(CliApplyTest, AnAwkwardNameAppliesAndReportsInJson) {
    // The spaces at both ends and the comma are the point: trimming or splitting the name anywhere
    // between the command line, the store and the JSON would make the lookup or the comparison
    // below fail.
    const std::string name = " 办公室,1 ";
    StoreAt(appDir).Write(name, "0,0,192.168.77.24,255.255.255.0,192.168.77.1,,,,,,0,0,,,eth0");
    Result r = InSandbox({"config", "apply", Utf8(name), "--json"});
    ASSERT_EQ(r.status, 0) << r;
    nlohmann::json doc = r.Json();
    EXPECT_EQ(doc["configuration"], Utf8(name));
    EXPECT_EQ(doc["adapter"], "eth0");
    EXPECT_EQ(doc["outcome"], "succeeded");
    EXPECT_EQ(doc["message"], Utf8(applytext::kApplySucceeded));
    EXPECT_EQ(doc["status"], 0);
    EXPECT_EQ(KernelAddresses(SandboxNet::kEth0), (std::vector<std::string>{"192.168.77.24/24"}));
}

TEST_F(CliApplyTest, AdaptersShowsWhatThePageListsWithTheLiveState) {
    Result r = InSandbox({"adapters", "--json"});
    ASSERT_EQ(r.status, 0) << r;
    nlohmann::json list = r.Json()["adapters"];
    // Has to be an ASSERT, as the lines below index up to list[2].
    ASSERT_EQ(list.size(), 3u) << r;
    EXPECT_EQ(list[0]["id"], "eth0");
    EXPECT_EQ(list[0]["state"], "on");
    EXPECT_EQ(list[0]["autoIp"], false);
    EXPECT_EQ(list[0]["addresses"], nlohmann::json::parse(R"([{"address":"192.168.77.10","mask":"255.255.255.0"}])"));
    EXPECT_EQ(list[0]["gateways"], nlohmann::json::parse(R"(["192.168.77.1"])"));
    EXPECT_EQ(list[0]["mac"], SandboxNet::kEth0Mac);
    EXPECT_EQ(list[2]["id"], "eth2");
    EXPECT_EQ(list[2]["state"], "off");
    EXPECT_FALSE(list[2].contains("addresses")) << "a switched-off adapter has no TCP/IP settings";

    // A DHCP lease shows as the adapter's live state.
    _ADAPTER_INFO eth1 = Info(SandboxNet::kEth1);
    // The lease is obtained through the fixture's Apply in the test's own process, not by a
    // command, so the listing that follows must have read the live state and not something an
    // earlier command remembered.
    eth1.bAutoIp = eth1.bAutoDns = true;
    ASSERT_EQ(Apply(eth1), 0) << last_error_;
    r = InSandbox({"adapters"});
    ASSERT_EQ(r.status, 0) << r;
    // Pins the exact layout of the text output from the adapter's heading to its address, and
    // stops before the last number, which the lease decides.
    EXPECT_NE(r.out.find("eth1\n  id:        eth1\n  state:     switched on\n  address:   automatic (DHCP)\n  ip:      "
                         "  192.168.88."),
              std::string::npos)
        << r;
}

// The sandboxes whose state folder lies in folder (their markers'
// state=), as (name, state folder): those of commands run with
// XDG_RUNTIME_DIR=folder, whatever other sandboxes of other tests and
// programs come and go on the machine meanwhile.
std::vector<std::pair<std::string, std::string>> SandboxesIn(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    // With the error_code forms a missing /run/netns gives an empty list instead of an exception,
    // and an error while stepping on ends the walk.
    for (std::filesystem::directory_iterator it("/run/netns", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string marker = sandbox::MarkerOf(it->path().filename());
        const std::string state = sandbox::MarkerGet(marker, "state");
        // The added slash keeps a sibling out: for /tmp/a, a state folder of /tmp/ab/x does not
        // match.
        if (marker.empty() || state.rfind(folder + "/", 0) != 0) continue;
        std::pair<std::string, std::string> one{sandbox::MarkerGet(marker, "name"), state};
        // A sandbox has several namespaces, and those that give the same name and state folder are
        // listed as one. The tests count on that when they expect exactly one entry.
        if (std::find(out.begin(), out.end(), one) == out.end()) out.push_back(one);
    }
    return out;
}

// Whether a namespace of sandbox name is still there.
bool AnyPartLeft(const std::string& name) {
    // A part's namespace is named after the sandbox, a hyphen and the part; a single one left over
    // is enough for true.
    for (const char* part : sandbox::kParts)
        if (sandbox::NetnsExists(name + "-" + part)) return true;
    return false;
}

// velk-client with args and XDG_RUNTIME_DIR=runtime, its standard input a
// pipe of the test's: while the command waits on it (config import -),
// the test looks at the sandbox the command has built.
class HeldCommand {
public:
    HeldCommand(const std::vector<std::string>& args, const std::string& runtime) {
        std::vector<std::string> argv = {base::ProgramDir() + "/velk-client"};
        argv.insert(argv.end(), args.begin(), args.end());
        base::ExecArgs exec(argv);
        std::vector<std::string> env;
        // The inherited XDG_RUNTIME_DIR is dropped before the test's own is added, because with
        // two entries of one name it is up to the reader which counts.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(*e);
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
        std::vector<char*> envp;
        // These pointers lead into the strings of env, which must not be changed or grown from
        // here until execve.
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int in[2], out[2], err[2];
        // Close-on-exec keeps the pipe ends out of other programs started meanwhile; dup2 in the
        // child clears the flag on the copies at 0, 1 and 2. If a pipe fails, m_pid stays -1,
        // which the test checks through Pid().
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            base::CloseOnExecFrom(3);
            base::UnblockAllSignals();
            execve(exec.Path(), exec.Argv(), envp.data());
            // Reached only if execve fails. _exit skips the exit handlers and buffered output
            // copied from the test process, which would otherwise run or print twice.
            _exit(127);
        }
        // The parent gives up the child's ends. While it held the write ends of out and err
        // itself, reading them would never come to an end of file.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
    }
    ~HeldCommand() {
        if (m_in >= 0) close(m_in);
        if (m_pid > 0 && !m_done) Finish("");
    }
    pid_t Pid() const { return m_pid; }
    bool Running() {
        if (m_pid <= 0 || m_reaped) return false;
        // 0 means the child still runs. Any other answer ends the polling, and the exit status
        // collected here stays in m_status for Finish, since a child can be waited for just once.
        if (waitpid(m_pid, &m_status, WNOHANG) == 0) return true;
        m_reaped = true;
        return false;
    }
    // Writes input, closes the command's standard input and waits for its
    // end; what it printed and its exit status.
    Result Finish(const std::string& input) {
        Result r;
        if (m_in >= 0) {
            // A command that has ended already must not end the test.
            struct sigaction ignore {}, old {};
            // Writing to a pipe whose reader is gone raises SIGPIPE, which by default kills the
            // process. Ignored for this one write, it becomes an error return, and the command's
            // early end shows in its status instead. The former handling is put back right after.
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &ignore, &old);
            ssize_t n = write(m_in, input.data(), input.size());
            (void)n;
            sigaction(SIGPIPE, &old, nullptr);
            // Closing is what gives the command its end of input; a command reading standard input
            // to the end would otherwise wait on, and so would the reads below.
            close(m_in);
            m_in = -1;
        }
        auto drain = [](int fd, std::string& to) {
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0) to.append(buf, static_cast<size_t>(n));
            close(fd);
        };
        drain(m_out, r.out);
        drain(m_err, r.err);
        // Skipped when Running has already collected the child. The wait comes after the reading,
        // because a command stuck on a full pipe would not exit.
        if (!m_reaped) m_status = base::WaitForExit(m_pid);
        m_reaped = true;
        // A command killed by a signal has no exit status and reports -1, which no expected status
        // equals.
        r.status = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
        m_done = true;
        return r;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1, m_err = -1;
    // Set at the end of Finish, so that the destructor does not run it a second time.
    bool m_done = false;
    // Set as soon as the exit status is in m_status, by Running or by Finish, whichever sees the
    // end first.
    bool m_reaped = false;
    int m_status = 0;
};

// --sandbox: the command builds a network of its own and takes it down.
// Each command's state folder lies in a runtime folder of the test's own,
// by which the test knows the command's sandbox from any other.
TEST(CliFreshSandbox, EachCommandGetsANetworkOfItsOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the command builds network namespaces";
    char tmpl[] = "/tmp/velk-cli-fresh-XXXXXX";
    std::string appDir = std::string(mkdtemp(tmpl)) + "/";
    char runtimeTmpl[] = "/tmp/velk-cli-runtime-XXXXXX";
    const std::string runtime = mkdtemp(runtimeTmpl);
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime};
    // After each command: none of its sandbox is left, nor its state folder.
    auto nothingLeft = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(SandboxesIn(runtime), (std::vector<std::pair<std::string, std::string>>{}));
        std::error_code ec;
        // is_empty returns false on an error too, so the check also fails if the runtime folder
        // itself has gone.
        EXPECT_TRUE(std::filesystem::is_empty(runtime, ec)) << runtime;
    };

    Result adapters = Cli({"--sandbox", "adapters", "--json"}, env);
    ASSERT_EQ(adapters.status, 0) << adapters;
    nlohmann::json list = adapters.Json()["adapters"];
    ASSERT_EQ(list.size(), 3u) << adapters;
    EXPECT_EQ(list[0]["addresses"][0]["address"], SandboxNet::kEth0Address);
    nothingLeft("adapters");

    StoreAt(appDir).Write("冲突", "0,0,192.168.77.50,255.255.255.0,192.168.77.1,,,,,,0,0,,,eth0");
    StoreAt(appDir).Write("固定", "0,0,192.168.77.20,255.255.255.0,192.168.77.1,,,,,,0,0,,,eth0");
    // Needs no cleaning up before the next apply: that command builds its own network, where eth0
    // is back at its starting address.
    Result conflict = Cli({"--sandbox", "--app-dir", appDir, "config", "apply", Utf8("冲突")}, env);
    EXPECT_EQ(conflict.status, 6) << conflict;
    EXPECT_NE(conflict.err.find(Utf8(applytext::kAddressConflict)), std::string::npos) << conflict;
    nothingLeft("the conflict");
    Result fixed = Cli({"--sandbox", "--app-dir", appDir, "config", "apply", Utf8("固定")}, env);
    EXPECT_EQ(fixed.status, 0) << fixed;
    // Compared whole, so anything else printed on stdout, for instance about building the sandbox,
    // would fail here.
    EXPECT_EQ(fixed.out, Utf8(applytext::kApplySucceeded) + "\n");
    nothingLeft("the apply");

    // With NetworkManager inside, which then manages the adapters.
    Result nm = Cli({"--sandbox-nm", "adapters", "--json"}, env);
    ASSERT_EQ(nm.status, 0) << nm;
    EXPECT_EQ(nm.Json()["adapters"][0]["addresses"][0]["address"], SandboxNet::kEth0Address) << nm;
    nothingLeft("--sandbox-nm");

    // While a command runs, its sandbox is there, one of its own with its
    // state in the command's folder; it goes when the command ends.
    {
        HeldCommand held({"--sandbox", "--app-dir", appDir, "config", "import", "-"}, runtime);
        ASSERT_GT(held.Pid(), 0);
        // execve keeps the process id, so the pid from fork is the one the command itself puts
        // into its folder's name.
        const std::string stateDir = runtime + "/velk-cli-" + std::to_string(held.Pid());
        std::vector<std::pair<std::string, std::string>> seen;
        // 10 ms between looks. The loop ends when the sandbox shows or the command has ended; the
        // command cannot finish its import before then, as its standard input is still open.
        const timespec poll = {0, 10 * 1000 * 1000};
        while ((seen = SandboxesIn(runtime)).empty() && held.Running()) nanosleep(&poll, nullptr);
        // The streamed message is evaluated only when the assertion fails, so Finish runs here
        // just to show what the ended command printed; otherwise the command stays held for the
        // checks below.
        ASSERT_EQ(seen.size(), 1u) << "the command ended before its sandbox was seen:\n" << held.Finish("");
        EXPECT_EQ(seen[0].second, stateDir);
        const std::string name = seen[0].first;
        EXPECT_EQ(name.rfind("cli", 0), 0u) << name;
        Result imported = held.Finish(VelkFile(U8(u8R"({"name":"导入","ip":"10.0.0.9","mask":"255.0.0.0"})")));
        EXPECT_EQ(imported.status, 0) << imported;
        EXPECT_EQ(imported.out, "imported " + Utf8("导入") + "\n") << imported;
        // Finish has returned, so the command has exited and its sandbox must be gone by now,
        // without any further waiting.
        EXPECT_FALSE(AnyPartLeft(name)) << name;
        EXPECT_FALSE(std::filesystem::exists(stateDir)) << stateDir;
        nothingLeft("the import");
    }
    // The store lies in appDir, outside the sandbox, so the import outlives the network it ran in.
    EXPECT_NE(StoreAt(appDir).Value("导入"), "<none>");
    std::error_code ec;
    std::filesystem::remove_all(appDir, ec);
    std::filesystem::remove_all(runtime, ec);
}

}  // namespace

namespace {

// An ordinary user's --sandbox: the command enters a user namespace of its
// own first, as the page's host does.
TEST(CliFreshSandbox, AnOrdinaryUserGetsOneToo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
    // An empty text means the kernel lets ordinary users make user namespaces; otherwise the text
    // is the reason given for the skip.
    if (!host::userns::KernelRefusal().empty()) GTEST_SKIP() << host::userns::KernelRefusal();
    // setpriv drops root's user, group and extra groups, then env removes the inherited
    // XDG_RUNTIME_DIR, which may point to a folder this user cannot write, and sets a HOME it can.
    // The command's path must follow these words, which is why run appends it.
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups",   "/usr/bin/env",  "-u",
                                               "XDG_RUNTIME_DIR",  "HOME=/tmp"};
    auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = asNobody;
        argv.push_back(base::ProgramDir() + "/velk-client");
        argv.insert(argv.end(), args.begin(), args.end());
        Result r;
        r.status = base::Run(argv, &r.out, &r.err);
        return r;
    };
    Result adapters = run({"--sandbox", "adapters", "--json"});
    ASSERT_EQ(adapters.status, 0) << adapters;
    EXPECT_EQ(adapters.Json()["adapters"][0]["addresses"][0]["address"], SandboxNet::kEth0Address) << adapters;

    Result nm = run({"--sandbox-nm", "adapters"});
    // The same option succeeds for root in the test above; here it must be refused with a message,
    // not fall back to a plain sandbox.
    EXPECT_EQ(nm.status, 1) << nm;
    EXPECT_NE(nm.err.find("--sandbox-nm needs root"), std::string::npos) << nm;
}

}  // namespace
