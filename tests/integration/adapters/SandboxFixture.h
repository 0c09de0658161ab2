// Test fixture: a sandbox network of its own per test, with the test's
// thread inside the sandbox's computer namespace, and views of the kernel's
// state read with iproute2 (independently of the service under test).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/sandbox/SandboxNet.h"
#include "suite/ServiceBackends.h"
#include "suite/Settings.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteSystem.h"
#include "suite/services/AdapterService.h"

namespace adapters_it {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline _ADDRESS_ENTRY Entry(const std::string& address, const std::string& mask = "") {
    return {address, mask, 0};
}

inline std::vector<std::string> Addresses(const std::vector<_ADDRESS_ENTRY>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.strMask.empty() ? e.strAddress : e.strAddress + "/" + e.strMask);
    return out;
}

// Settings a test changes, put back when it ends.
class SettingGuard {
public:
    SettingGuard(std::string name, const std::string& value) : m_name(std::move(name)) {
        suite::SetSetting(m_name, value);
    }
    ~SettingGuard() { suite::ClearSetting(m_name); }

private:
    std::string m_name;
};

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: the test builds network namespaces";
        suite::SetAdapterBackend(nullptr);  // the real backend
        std::string name = SandboxNet::UniqueName("it");
        std::string error;
        m_sb = SandboxNet::Create(name, "/tmp/velk-it-" + name, &error);
        ASSERT_TRUE(m_sb) << error;
        ASSERT_TRUE(m_sb->EnterThread(&error)) << error;
        // Everything below changes networks: only ever inside the sandbox.
        ASSERT_TRUE(m_sb->ThreadInside());
    }

    void TearDown() override {
        if (m_sb) {
            m_sb->LeaveThread();
            m_sb.reset();
        }
    }

    int Ip(std::vector<std::string> args, std::string* out) {
        args.insert(args.begin(), {"/usr/sbin/ip", "-n", m_sb->PcNamespace()});
        return SandboxNet::Run(args, out);
    }

    // Kernel views, through iproute2 in the sandbox's computer namespace.
    std::vector<std::string> KernelAddresses(const std::string& dev) {
        std::string out;
        EXPECT_EQ(0, Ip({"-4", "-o", "addr", "show", "dev", dev}, &out));
        std::vector<std::string> result;
        for (const std::string& line : Lines(out)) {
            // "2: eth0    inet 192.168.77.10/24 brd 192.168.77.255 scope global eth0\       valid_lft ..."
            std::istringstream in(line);
            std::string word, prev;
            while (in >> word) {
                if (prev == "inet") result.push_back(word);
                prev = word;
            }
        }
        return result;
    }
    // Full text of the link's addresses and routes, for "exactly as it was".
    std::string KernelState(const std::string& dev) {
        std::string addrs, routes;
        EXPECT_EQ(0, Ip({"-4", "-d", "addr", "show", "dev", dev}, &addrs));
        EXPECT_EQ(0, Ip({"-4", "-d", "route", "show", "table", "all", "dev", dev}, &routes));
        return addrs + "--\n" + routes;
    }
    // "GATEWAY metric N" per default route of dev, in the kernel's order.
    std::vector<std::string> KernelDefaultRoutes(const std::string& dev) {
        std::string out;
        EXPECT_EQ(0, Ip({"-4", "route", "show", "default", "dev", dev}, &out));
        std::vector<std::string> result;
        for (const std::string& line : Lines(out)) {
            std::istringstream in(line);
            std::string word, prev, via, metric = "0";
            while (in >> word) {
                if (prev == "via") via = word;
                if (prev == "metric") metric = word;
                prev = word;
            }
            result.push_back(via + " metric " + metric);
        }
        return result;
    }
    std::vector<pid_t> DhcpcdProcesses() {
        std::vector<pid_t> result;
        for (pid_t p : m_sb->ProcessesIn("pc")) {
            std::string comm = ReadFile("/proc/" + std::to_string(p) + "/comm");
            if (comm.rfind("dhcpcd", 0) == 0) result.push_back(p);
        }
        return result;
    }

    std::vector<_ADAPTER_INFO> Infos() {
        std::vector<_ADAPTER_INFO> infos;
        EXPECT_EQ(0, CAdapterInfo::GetAdapterInfoEx(infos)) << suite::adapters::LastAdapterError();
        return infos;
    }
    // The record of adapter id, or nullptr.
    static const _ADAPTER_INFO* Find(const std::vector<_ADAPTER_INFO>& infos, const std::string& id) {
        for (const auto& i : infos)
            if (i.strAdapterId == id) return &i;
        return nullptr;
    }
    _ADAPTER_INFO Info(const std::string& id) {
        auto infos = Infos();
        const _ADAPTER_INFO* i = Find(infos, id);
        EXPECT_NE(nullptr, i) << "no record for " << id;
        return i ? *i : _ADAPTER_INFO{};
    }

    long Apply(_ADAPTER_INFO info) {
        long r = CAdapterInfo::SetAdapterIPInfo(info);
        last_error_ = suite::adapters::LastAdapterError();
        // dhcpcd's own log helps when an automatic address fails.
        std::string log = ReadFile(m_sb->ServiceStateDir() + "/dhcpcd-run/" + info.strAdapterId + ".log");
        if (r != 0 && !log.empty()) last_error_ += "\ndhcpcd log:\n" + log;
        return r;
    }

    std::vector<std::string> ResolvServers() {
        std::vector<std::string> out;
        for (const std::string& line : Lines(ReadFile(m_sb->ResolvConf()))) {
            std::istringstream in(line);
            std::string key, value;
            in >> key >> value;
            if (key == "nameserver") out.push_back(value);
        }
        return out;
    }

    std::unique_ptr<SandboxNet> m_sb;
    std::string last_error_;
};

}  // namespace adapters_it
