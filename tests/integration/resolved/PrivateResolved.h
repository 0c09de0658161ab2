// A private system bus of the test's own (a dbus-daemon of type system on a
// socket in a folder of the test) with, when asked, the stand-in resolved
// (resolved-standin, beside the test program) owning org.freedesktop.resolve1
// on it. While it lives, DBUS_SYSTEM_BUS_ADDRESS names that bus, so the
// services under test never reach this machine's own system bus.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Files.h"
#include "base/UniqueFd.h"

extern char** environ;

namespace resolved_it {

// A child process of the test with its standard output on a pipe.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    // errors: where its standard error goes ("": the test's).
    bool Start(const std::vector<std::string>& args, std::string* error, const std::string& errors = "") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            *error = "pipe failed";
            return false;
        }
        base::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 1);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int r = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0) {
            m_pid = -1;
            *error = "cannot start " + args[0];
            return false;
        }
        m_out = std::move(readEnd);
        return true;
    }

    // The next line the child prints ("" when it ended first).
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(m_out.Get(), &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
        m_pid = -1;
        m_out.Reset();
    }

private:
    pid_t m_pid = -1;
    base::UniqueFd m_out;
};

class PrivateResolved {
public:
    // folder: a folder of the test's own, made here.
    bool StartBus(const std::string& folder, std::string* error) {
        m_folder = folder;
        mkdir(folder.c_str(), 0700);
        const std::string conf = folder + "/bus.conf";
        std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig>\n"
                               "  <type>system</type>\n"
                               "  <listen>unix:path="
                            << folder
                            << "/bus</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow user=\"*\"/>\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow receive_sender=\"*\"/>\n"
                               "    <allow own=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n";
        if (!m_bus.Start({"/usr/bin/dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"}, error,
                        folder + "/dbus.log"))
            return false;
        // The daemon prints its address once it listens.
        m_address = m_bus.ReadLine();
        if (m_address.empty()) {
            *error = "the private dbus-daemon did not start";
            return false;
        }
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
        return true;
    }

    // The stand-in resolved, refusing every change with the D-Bus error
    // refuseName (and message) when given.
    bool StartStandIn(std::string* error, const std::string& refuseName = "", const std::string& message = "") {
        std::vector<std::string> args = {base::ProgramDir() + "/resolved-standin", RecordPath()};
        if (!refuseName.empty()) args.insert(args.end(), {"--refuse", refuseName, message});
        if (!m_standIn.Start(args, error)) return false;
        std::string line = m_standIn.ReadLine();
        if (line != "ready") {
            *error = "the stand-in resolved did not start (" + line + ")";
            return false;
        }
        return true;
    }

    // The calls the stand-in has answered, one line each ("SetLinkDNS 3
    // 192.168.77.53 172.16.0.53", "RevertLink 4", "... refused").
    std::vector<std::string> Calls() const {
        std::ifstream in(RecordPath());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

    const std::string& Address() const { return m_address; }

    // Ends the stand-in, then the bus (before the sandbox goes: they run
    // in its computer's namespace, where they were started from).
    void Stop() {
        m_standIn.Stop();
        m_bus.Stop();
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    ~PrivateResolved() { Stop(); }

private:
    std::string RecordPath() const { return m_folder + "/calls"; }

    std::string m_folder, m_address;
    Child m_bus, m_standIn;
};

}  // namespace resolved_it
