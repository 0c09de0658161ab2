/*
 * Builds a network sandbox, points the process's environment and suite settings into it, and takes
 * it down again. Build hands the finished network, and NetworkManager when asked for, to a slot as
 * raw atomic pointers. The destructor and the callbacks from TearDownFromAnyThread share that slot
 * and run the same TearDown on it, so a failed Build needs no cleanup of its own.
 */
#include "host/SandboxSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "host/Log.h"
#include "suite/Settings.h"

namespace host {

SandboxSession::SandboxSession() : m_slot(std::make_shared<Slot>()) {}

SandboxSession::~SandboxSession() {
    m_slot->TearDown();
}

std::string SandboxSession::StateDirFor(const std::string& stateFolder) {
    std::string base = "/run";
    // A relative, missing or non-folder value is ignored: with stateFolder "x" and process 42 the
    // result is then "/run/x-42".
    if (const char* x = std::getenv("XDG_RUNTIME_DIR")) {
        struct stat st;
        if (*x == '/' && stat(x, &st) == 0 && S_ISDIR(st.st_mode)) base = x;
    }
    return base + "/" + stateFolder + "-" + std::to_string(getpid());
}

bool SandboxSession::Build(const Setup& setup, std::string& appDir, std::string& error) {
    if (geteuid() != 0) {
        error = "--sandbox needs root: it builds network namespaces (try sudo)";
        return false;
    }
    m_slot->progress = setup.progress;
    std::string why;
    // A failed sweep is only warned about; the new network gets a name of its own.
    if (!SandboxNet::Sweep(&why)) log::Warning("old sandboxes could not be removed: " + why);
    const std::string stateDir = StateDirFor(setup.stateFolder);
    const std::string name = SandboxNet::UniqueName(setup.namePrefix);
    if (setup.progress) log::Info("building the sandbox network " + name + " in " + stateDir + " ...");
    std::unique_ptr<SandboxNet> sb = SandboxNet::Create(name, stateDir, &why);
    if (!sb) {
        error = "the sandbox network could not be built: " + why;
        return false;
    }
    // Before anything in this process uses GLib (the proxy service): the
    // sandbox's own desktop settings, not the user's.
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", sb->GSettingsDir().c_str(), 1);
    if (appDir.empty()) {
        appDir = sb->AppDir();
        ::mkdir(appDir.c_str(), 0700);  // on first use
    }
    suite::SetSetting("RESOLV_CONF", sb->ResolvConf());
    suite::SetSetting("STATE_DIR", sb->ServiceStateDir());
    suite::SetSetting("EVENTLOG_FILE", sb->StateDir() + "/eventlog.txt");
    // From here the slot owns the network, so the early return below still leaves it to TearDown.
    SandboxNet* net = sb.release();
    m_slot->net = net;
    if (setup.networkManager) {
        if (setup.progress) log::Info("starting NetworkManager inside the sandbox ...");
        std::unique_ptr<SandboxNm> nm = SandboxNm::Start(*net, SandboxNm::Auth::Allow, &why);
        if (!nm) {
            error = "NetworkManager could not be started in the sandbox: " + why;
            return false;  // the session's end takes the network down
        }
        m_slot->nm = nm.release();
    }
    return true;
}

SandboxNet* SandboxSession::Get() const {
    return m_slot->net.load();
}

std::function<void()> SandboxSession::TearDownFromAnyThread() const {
    return [slot = m_slot] { slot->TearDown(); };
}

void SandboxSession::Slot::TearDown() {
    // The exchange gives the pointer to one caller alone; a second one gets null and deletes
    // nothing. NetworkManager goes first because it was started on the network deleted below.
    if (SandboxNm* n = nm.exchange(nullptr)) {
        if (progress) log::Info("stopping the sandbox's NetworkManager");
        delete n;
    }
    if (SandboxNet* sb = net.exchange(nullptr)) {
        if (progress) log::Info("taking the sandbox network down");
        delete sb;
    }
}

}  // namespace host
