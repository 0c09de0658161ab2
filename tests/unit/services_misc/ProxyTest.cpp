// The browser proxy through GSettings, on the keyfile backend in a temporary
// configuration home (chosen in main.cpp), and in child processes whose
// environment lacks the schema or offers no lasting backend.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "suite/ServiceBackends.h"
#include "suite/SuiteEventLog.h"
#include "suite/SuiteNetwork.h"
#include "win/Text.h"

// Checks that the proxy calls of CIEMgr store and read the desktop's proxy settings, by comparing
// their results with the keyfile on disk. ProxyTest works inside this process on the configuration
// home in g_configHome. ProxyChildTest starts the same program again with another environment,
// where RunProxyChild prints a report that RunChild turns into a map. The final test puts fake
// backends in place of the real ones and takes them out again.
extern std::string g_configHome;
extern char** environ;

// The child side: one read and one write, reported on stdout.
int RunProxyChild() {
    COMMON_ServerAddress server;
    bool enabled = false;
    std::string getError, setError;
    // The read comes first, so the report shows what was stored before this process wrote
    // anything.
    int get = CIEMgr::GetIEProxy(server, enabled, getError);
    COMMON_ServerAddress wanted{"192.0.2.77", 3128};
    int set = CIEMgr::SetIEProxy(wanted, true, setError);
    // RunChild reads these lines as key=value pairs. Failures of the two calls show only in get
    // and set, because the function returns 0 either way. An exit status of 0 thus means that the
    // child got through both calls.
    printf("get=%d\nenabled=%d\nhost=%s\nport=%u\ngeterr=%s\nset=%d\nseterr=%s\n", get, enabled ? 1 : 0,
           server.strHost.c_str(), server.nPort, getError.c_str(), set, setError.c_str());
    return 0;
}

namespace {

using Ini = std::map<std::string, std::map<std::string, std::string>>;

// A missing file gives an empty string, which parses to an empty map.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The keyfile GSettings writes: [group] then key=value (values in GVariant text).
Ini ParseKeyfile(const std::string& text) {
    Ini ini;
    std::string group, line;
    // Runs one step past the end, so a last line without a line feed is handled like the others.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') {
            line.push_back(text[i]);
            continue;
        }
        if (!line.empty() && line[0] == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
        } else if (size_t eq = line.find('='); eq != std::string::npos) {
            // Only the first equals sign splits the line, so a value may contain more of them:
            // host='a=b' gives the key host and the value 'a=b'. Quotes stay part of the value,
            // and a repeated key keeps its last value.
            ini[group][line.substr(0, eq)] = line.substr(eq + 1);
        }
        line.clear();
    }
    return ini;
}

// The keyfile is shared by these tests and not reset between them, so each test first stores the
// state it relies on.
class ProxyTest : public ::testing::Test {
protected:
    std::string KeyfilePath() const { return g_configHome + "/glib-2.0/settings/keyfile"; }
    // Reads the file anew on each call, so a result shows the state at that moment and does not
    // follow later changes.
    Ini Keyfile() const { return ParseKeyfile(Slurp(KeyfilePath())); }
};

TEST_F(ProxyTest, EnablingLandsInTheDesktopsSettingsAndReadsBack) {
    struct Case {
        const char* name;
        COMMON_ServerAddress server;
    };
    const std::vector<Case> cases = {
        {"address and usual port", {"192.0.2.10", 3128}},
        {"host name", {"proxy.example", 8080}},
        {"highest port", {"192.0.2.11", 65535}},
        {"port 1", {"192.0.2.12", 1}},
        {"Chinese host name (GBK inside)", {"代理.example", 8000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call gets a copy, so the comparisons below use the untouched values of the table.
        COMMON_ServerAddress server = c.server;
        std::string error;
        ASSERT_EQ(0, CIEMgr::SetIEProxy(server, true, error)) << error;

        COMMON_ServerAddress back;
        bool enabled = false;
        ASSERT_EQ(0, CIEMgr::GetIEProxy(back, enabled, error)) << error;
        EXPECT_TRUE(enabled);
        EXPECT_EQ(c.server.strHost, back.strHost);
        EXPECT_EQ(c.server.nPort, back.nPort);

        // The file is read straight after the call, so the setting must be on disk by the time
        // SetIEProxy returns, not at some later point of a main loop.
        Ini ini = Keyfile();
        // Strings in GVariant text stand in single quotes and numbers do not, so the host is
        // compared with quotes and the port without.
        const std::string host = "'" + win::ToUtf8(c.server.strHost) + "'";
        EXPECT_EQ("'manual'", ini["system/proxy"]["mode"]);
        // One call must fill both groups. A missing group or key reads as an empty string through
        // the map's operator[] and fails the comparison.
        for (const char* group : {"system/proxy/http", "system/proxy/https"}) {
            EXPECT_EQ(host, ini[group]["host"]) << group;
            EXPECT_EQ(std::to_string(c.server.nPort), ini[group]["port"]) << group;
        }
    }
}

TEST_F(ProxyTest, DisablingSetsModeNoneAndKeepsTheServer) {
    COMMON_ServerAddress server{"192.0.2.20", 8888};
    std::string error;
    ASSERT_EQ(0, CIEMgr::SetIEProxy(server, true, error)) << error;
    COMMON_ServerAddress formText{"0.0.0.0", 0};  // what a blank form passes
    ASSERT_EQ(0, CIEMgr::SetIEProxy(formText, false, error)) << error;

    COMMON_ServerAddress back;
    // Starts as true, so the false expected below has to come from the call.
    bool enabled = true;
    ASSERT_EQ(0, CIEMgr::GetIEProxy(back, enabled, error)) << error;
    EXPECT_FALSE(enabled);
    EXPECT_EQ("192.0.2.20", back.strHost);
    EXPECT_EQ(8888, back.nPort);
    Ini ini = Keyfile();
    EXPECT_EQ("'none'", ini["system/proxy"]["mode"]);
    EXPECT_EQ("'192.0.2.20'", ini["system/proxy/http"]["host"]);
}

TEST_F(ProxyTest, UnusableHostsAreRefusedAndNothingChanges) {
    COMMON_ServerAddress good{"192.0.2.30", 3128};
    std::string error;
    ASSERT_EQ(0, CIEMgr::SetIEProxy(good, true, error)) << error;
    // The whole file is kept, so a refused call that changed even one key, such as the mode, would
    // show.
    const std::string before = Slurp(KeyfilePath());
    struct Case {
        const char* name;
        std::string host;
    };
    // The first host would add a mode line of its own if it were written raw. The control byte's
    // literal is split because "\x01b" would be read as one longer hex escape. The byte \x81 opens
    // a two-byte GBK character that never ends.
    const std::vector<Case> cases = {
        {"line feed", "192.0.2.1\nmode='none'"},
        {"tab", "192.0.2.1\t"},
        {"control byte", std::string("a\x01") + "b"},
        {"delete byte", "a\x7f"},
        {"empty", ""},
        {"not GBK", "\x81"},
        {"too long", std::string(300, 'a')},
    };
    for (const auto& c : cases) {
        COMMON_ServerAddress bad{c.host, 80};
        // A new string for each case, so the message checked below belongs to this refusal.
        std::string err;
        EXPECT_NE(0, CIEMgr::SetIEProxy(bad, true, err)) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
        EXPECT_EQ(before, Slurp(KeyfilePath())) << c.name;
    }
    COMMON_ServerAddress back;
    bool enabled = false;
    ASSERT_EQ(0, CIEMgr::GetIEProxy(back, enabled, error));
    EXPECT_TRUE(enabled);
    EXPECT_EQ("192.0.2.30", back.strHost);
}

// Runs this program as a proxy child with the given environment changes
// (an empty value removes the variable) and returns its report.
std::map<std::string, std::string> RunChild(const std::map<std::string, std::string>& env, std::string& stderrText) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        std::string name = v.substr(0, v.find('='));
        // Leaves out every inherited variable named in env, whether it gets a new value or is to
        // be removed. The loop below then adds only those with a value, so no name appears twice.
        if (!env.count(name)) vars.push_back(v);
    }
    for (const auto& [k, v] : env)
        if (!v.empty()) vars.push_back(k + "=" + v);
    // Marks the new process as the child, since it is started without any arguments.
    vars.push_back("PROXYTEST_CHILD=1");
    std::vector<char*> envp;
    // The pointers are taken only once vars is complete. A later push_back could move the strings
    // and leave pointers to freed memory.
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // In the child, standard output and standard error become the write ends of the two pipes. The
    // read ends are closed there because only the parent uses them.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    // Starts the very program that is running, whatever the working directory or the name it was
    // called by.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to close its own write ends, otherwise the reads below would never see the
    // end of the data and would wait forever.
    close(out[1]);
    close(err[1]);
    std::string text, errText;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    while ((n = read(err[0], buf, sizeof buf)) > 0) errText.append(buf, static_cast<size_t>(n));
    close(out[0]);
    close(err[0]);
    std::map<std::string, std::string> report;
    // There is no child to wait for when the start failed. The empty report then has no exit
    // entry, so the caller's comparison with "0" fails.
    if (rc != 0) return report;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives text such as "signal 6", which cannot be mistaken for an
    // exit status.
    report["exit"] =
        WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "signal " + std::to_string(WTERMSIG(status));
    std::string line;
    for (char c : text) {
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        size_t eq = line.find('=');
        // Lines without an equals sign are skipped, so other output of the child does not disturb
        // the report.
        if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
        line.clear();
    }
    stderrText = errText;
    return report;
}

class ProxyChildTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velk-proxy-child-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        // The empty directory stands in for the places where schemas are searched, and config
        // serves as the child's own configuration home, away from the one used by ProxyTest.
        std::filesystem::create_directories(dir + "/empty-data");
        std::filesystem::create_directories(dir + "/config");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(ProxyChildTest, WithoutTheSchemaOrALastingBackendCallsFailWithoutCrashing) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        const char* errorPart;
    };
    // The first case points each schema search path at the empty directory. The second changes
    // only the backend, so the schema is still found and the refusal must come from the backend
    // check.
    const std::vector<Case> cases = {
        {"no schema installed",
         {{"GSETTINGS_BACKEND", "keyfile"},
          {"XDG_CONFIG_HOME", dir + "/config"},
          {"XDG_DATA_DIRS", dir + "/empty-data"},
          {"XDG_DATA_HOME", dir + "/empty-data"},
          {"GSETTINGS_SCHEMA_DIR", dir + "/empty-data"}},
         "schema"},
        {"memory backend", {{"GSETTINGS_BACKEND", "memory"}}, "backend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errText;
        auto r = RunChild(c.env, errText);
        // GSettings ends the process when asked to open a schema that is not installed, so a
        // normal exit shows that this was noticed beforehand.
        ASSERT_EQ("0", r["exit"]) << errText;
        EXPECT_NE("0", r["get"]);
        EXPECT_NE("0", r["set"]);
        EXPECT_NE(std::string::npos, r["geterr"].find(c.errorPart)) << r["geterr"];
        EXPECT_NE(std::string::npos, r["seterr"].find(c.errorPart)) << r["seterr"];
        // GLib reports misuse of its calls as CRITICAL messages on standard error, which a return
        // code alone would not reveal.
        EXPECT_EQ(std::string::npos, errText.find("CRITICAL")) << errText;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/config/glib-2.0/settings/keyfile")) << "nothing written";
}

TEST_F(ProxyChildTest, ASettingMadeByAnotherProgramIsRead) {
    std::filesystem::create_directories(dir + "/config/glib-2.0/settings");
    // Only the http group is given. The https host checked at the end can therefore come only from
    // the child's own write.
    std::ofstream(dir + "/config/glib-2.0/settings/keyfile")
        << "[system/proxy]\nmode='manual'\n\n[system/proxy/http]\nhost='192.0.2.5'\nport=40000\n";
    std::string errText;
    auto r = RunChild({{"GSETTINGS_BACKEND", "keyfile"}, {"XDG_CONFIG_HOME", dir + "/config"}}, errText);
    ASSERT_EQ("0", r["exit"]) << errText;
    EXPECT_EQ("0", r["get"]) << r["geterr"];
    EXPECT_EQ("1", r["enabled"]);
    EXPECT_EQ("192.0.2.5", r["host"]);
    EXPECT_EQ("40000", r["port"]);
    // The child reads before it writes, so the report holds the values of this file although the
    // file has changed by now.
    EXPECT_EQ("0", r["set"]) << r["seterr"];
    Ini ini = ParseKeyfile(Slurp(dir + "/config/glib-2.0/settings/keyfile"));
    EXPECT_EQ("'192.0.2.77'", ini["system/proxy/https"]["host"]);
}

// ------------------------------------------------------------ backend choice

class RecordingProxy : public suite::IProxyBackend {
public:
    int GetProxy(COMMON_ServerAddress& server, bool& enabled, std::string& error) override {
        ++gets;
        server = {"198.51.100.1", 81};
        enabled = true;
        error = "from fake";
        // A value other than 0, and different from the one SetProxy returns, shows that the caller
        // gets the backend's own result unchanged.
        return 7;
    }
    int SetProxy(const COMMON_ServerAddress& server, bool enable, std::string&) override {
        // Keeps a copy, so the test can look at the address after the call has ended.
        lastSet = server;
        lastEnable = enable;
        return 9;
    }
    int gets = 0;
    COMMON_ServerAddress lastSet;
    bool lastEnable = false;
};

class RecordingLog : public suite::IEventLogBackend {
public:
    void Write(const suite::EventRecord& r) override { records.push_back(r); }
    std::vector<suite::EventRecord> records;
};

TEST(ServiceBackendsTest, InstalledFakesReceiveTheStaticCallsUntilRemoved) {
    RecordingProxy proxy;
    suite::SetProxyBackend(&proxy);
    // These values differ from what the fake returns, so the checks below prove that the call
    // filled them in.
    COMMON_ServerAddress server{"10.0.0.1", 1};
    bool enabled = false;
    std::string error;
    EXPECT_EQ(7, CIEMgr::GetIEProxy(server, enabled, error));
    EXPECT_EQ("198.51.100.1", server.strHost);
    EXPECT_EQ("from fake", error);
    COMMON_ServerAddress wanted{"192.0.2.99", 3129};
    EXPECT_EQ(9, CIEMgr::SetIEProxy(wanted, true, error));
    EXPECT_EQ("192.0.2.99", proxy.lastSet.strHost);
    EXPECT_EQ(3129, proxy.lastSet.nPort);
    EXPECT_TRUE(proxy.lastEnable);
    // A null pointer brings back the built-in backend. The next call then writes to the real
    // keyfile and returns 0 instead of the fake's 9.
    suite::SetProxyBackend(nullptr);
    EXPECT_EQ(0, CIEMgr::SetIEProxy(wanted, true, error)) << "the real backend again: " << error;
    EXPECT_EQ(1, proxy.gets);

    RecordingLog log;
    suite::SetEventLogBackend(&log);
    WriteSysEventLog("VELKClient.exe", "ts", "src", "fn", 42, "msg", "cat");
    // The log is a local object, so it is uninstalled before the ASSERT that could leave the
    // function early.
    suite::SetEventLogBackend(nullptr);
    ASSERT_EQ(1u, log.records.size());
    const auto& r = log.records[0];
    EXPECT_EQ("VELKClient.exe", r.executable);
    EXPECT_EQ("ts", r.timestamp);
    EXPECT_EQ("src", r.sourceFile);
    EXPECT_EQ("fn", r.function);
    EXPECT_EQ(42, r.line);
    EXPECT_EQ("msg", r.message);
    EXPECT_EQ("cat", r.category);
    WriteSysEventLog("VELKClient.exe", "ts", "src", "fn", 43, "msg", "cat");
    EXPECT_EQ(1u, log.records.size()) << "removed fakes receive nothing";
}

}  // namespace
