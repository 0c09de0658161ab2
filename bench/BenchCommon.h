// What the benchmark programs share: a clock, running a program, summaries
// of samples, and a sandbox network with the calling thread inside it.
#pragma once

#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "host/sandbox/SandboxNet.h"
#include "suite/Settings.h"

namespace bench {

inline double NowMs() {
    return double(base::MonotonicNs()) / 1e6;
}

// Runs a program (argument vector, no shell) with its output discarded.
inline int Run(const std::vector<std::string>& argv) {
    return SandboxNet::Run(argv);
}

struct Stats {
    double median = 0, p90 = 0, min = 0, max = 0;
};

inline Stats Summarise(std::vector<double> t) {
    Stats st;
    if (t.empty()) return st;
    std::sort(t.begin(), t.end());
    st.median = t[t.size() / 2];
    st.p90 = t[std::min(t.size() - 1, t.size() * 9 / 10)];
    st.min = t.front();
    st.max = t.back();
    return st;
}

inline Stats Measure(int n, const std::function<void(int)>& once) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        double s = NowMs();
        once(i);
        t.push_back(NowMs() - s);
    }
    return Summarise(t);
}

// A benchmark that builds a sandbox network needs root; Ctrl-C and the other
// stop signals then wait until the sandbox has been taken down.
inline bool PrepareSandboxRun(const char* program) {
    if (geteuid() != 0) {
        std::fprintf(stderr, "%s needs root: it builds a sandbox network\n", program);
        return false;
    }
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    return true;
}

// A sandbox network whose state lives on tmpfs, as /run does on a usual
// system, with the calling thread in its computer namespace while it lives.
class Sandbox {
public:
    bool Up(const std::string& prefix) {
        struct statfs fs;
        bool shm = statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC;
        std::string name = SandboxNet::UniqueName(prefix);
        std::string error;
        m_sb = SandboxNet::Create(name, std::string(shm ? "/dev/shm" : "/tmp") + "/velk-" + name, &error);
        if (!m_sb || !m_sb->EnterThread(&error)) {
            std::fprintf(stderr, "sandbox: %s\n", error.c_str());
            return false;
        }
        for (const std::string& sub : {m_sb->ServiceStateDir(), m_sb->AppDir(), m_sb->GSettingsDir()})
            mkdir(sub.c_str(), 0700);
        suite::SetSetting("APP_DIR", m_sb->AppDir());
        suite::SetSetting("EVENTLOG_FILE", Dir() + "/eventlog.txt");
        return true;
    }
    ~Sandbox() {
        if (m_sb) m_sb->LeaveThread();
    }
    std::string Name() const { return m_sb ? m_sb->Name() : ""; }
    std::string Dir() const { return m_sb ? m_sb->StateDir() : ""; }
    SandboxNet& Net() { return *m_sb; }

private:
    std::unique_ptr<SandboxNet> m_sb;
};

}  // namespace bench
