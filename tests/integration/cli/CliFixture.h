// The command line's tests run the real program, velk-client from the
// build's bin/, as a user would, and look at what it printed, its exit
// status, and the store, the network or NetworkManager afterwards, each
// read on its own (CCryptConfigFile, iproute2, nmcli).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/Files.h"
#include "base/Process.h"
#include "suite/SuiteConfigFile.h"
#include "win/Text.h"

namespace cli_it {

// UTF-8 text whatever the execution character set (the tests' own is GBK).
inline std::string U8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}
inline std::string Utf8(const std::string& gbk) {
    return win::ToUtf8(gbk);
}

struct Result {
    int status = -1;
    std::string out, err;
    // The JSON document on stdout (null when there is none).
    nlohmann::json Json() const { return nlohmann::json::parse(out, nullptr, false); }
};

inline std::ostream& operator<<(std::ostream& os, const Result& r) {
    return os << "status " << r.status << "\n--- stdout\n" << r.out << "--- stderr\n" << r.err;
}

// velk-client with args; env: VAR=VALUE set for it; netns: run inside that
// network namespace (ip netns exec, which also gives it that namespace's
// /sys).
inline Result Cli(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  const std::string& netns = "") {
    std::vector<std::string> argv;
    if (!netns.empty()) argv = {"/usr/sbin/ip", "netns", "exec", netns};
    argv.push_back("/usr/bin/env");
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(base::ProgramDir() + "/velk-client");
    argv.insert(argv.end(), args.begin(), args.end());
    Result r;
    r.status = base::Run(argv, &r.out, &r.err);
    return r;
}

// The store of an application folder, read and written as the page does.
class StoreAt {
public:
    explicit StoreAt(const std::string& appDir) { m_file.Open(appDir + "UserConfig_Ip.dat", ""); }
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        m_file.GetKeyNames("IPCONFIG", keys);
        return keys;
    }
    std::string Value(const std::string& key) {
        std::string v;
        m_file.ReadString("IPCONFIG", key, "<none>", v);
        return v;
    }
    void Write(const std::string& key, const std::string& value) {
        ASSERT_EQ(m_file.WriteString("IPCONFIG", key, value), 0);
    }

private:
    CCryptConfigFile m_file;
};

// A velk file of the given entries (JSON objects, UTF-8).
inline std::string VelkFile(const std::string& entries) {
    return R"({"format":"velk-client configurations","version":1,"configurations":[)" + entries + "]}";
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace cli_it
