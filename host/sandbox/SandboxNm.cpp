/*
 * Runs a shell script to start and stop a NetworkManager for one sandbox network, and publishes
 * its bus address in the suite's settings. Start() fills the fields from the SandboxNet before
 * RunStart() reads them; Restart() and the destructor work from those copies. m_running lets
 * RunStop() act once per start.
 */
#include "host/sandbox/SandboxNm.h"

#include <unistd.h>

#include <cstdio>

#include "base/Log.h"
#include "host/sandbox/SandboxNet.h"
#include "suite/Settings.h"

namespace {

const char* AuthWord(SandboxNm::Auth auth) {
    return auth == SandboxNm::Auth::RootOnly ? "root-only" : "allow";
}

}  // namespace

std::string SandboxNm::ScriptPath() {
    std::string net = SandboxNet::ScriptPath();
    size_t slash = net.rfind('/');
    // A path such as /a/net.sh gives /a; one without a slash falls back to the current directory.
    std::string dir = slash == std::string::npos ? std::string(".") : net.substr(0, slash);
    return suite::Setting("SANDBOX_NM_SCRIPT", dir + "/sandbox-nm.sh");
}

std::unique_ptr<SandboxNm> SandboxNm::Start(const SandboxNet& net, Auth auth, std::string* error) {
    if (geteuid() != 0) {
        if (error) *error = "NetworkManager in the sandbox needs root";
        return nullptr;
    }
    std::unique_ptr<SandboxNm> nm(new SandboxNm);
    nm->m_name = net.Name();
    nm->m_stateDir = net.StateDir();
    nm->m_auth = auth;
    if (!nm->RunStart(error)) return nullptr;
    suite::SetSetting("NM", "on");
    suite::SetSetting("NM_BUS", nm->BusAddress());
    return nm;
}

bool SandboxNm::RunStart(std::string* error) {
    std::string err;
    int status = SandboxNet::Run({"/bin/bash", ScriptPath(), "start", m_name, m_stateDir, AuthWord(m_auth),
                                  SandboxNet::kEth0, SandboxNet::kEth1, SandboxNet::kEth2},
                                 nullptr, &err);
    m_running = true;  // stop is harmless when start failed half-way
    if (status != 0) {
        if (error) *error = "sandbox-nm.sh start " + m_name + " failed (" + std::to_string(status) + "): " + err;
        RunStop();
        return false;
    }
    return true;
}

void SandboxNm::RunStop() {
    if (!m_running) return;
    std::string err;
    if (SandboxNet::Run({"/bin/bash", ScriptPath(), "stop", m_stateDir}, nullptr, &err) != 0)
        base::log::Warning("sandbox-nm.sh stop failed: " + err);
    // Cleared even when the script failed, so that the destructor does not run stop a second time.
    m_running = false;
}

bool SandboxNm::Restart(std::string* error) {
    return Restart(m_auth, error);
}

bool SandboxNm::Restart(Auth auth, std::string* error) {
    // The bus address depends on the state folder alone, so a restart leaves NM_BUS as it is.
    RunStop();
    m_auth = auth;
    return RunStart(error);
}

std::string SandboxNm::BusAddress() const {
    return "unix:path=" + Folder() + "/bus/system_bus_socket";
}

SandboxNm::~SandboxNm() {
    RunStop();
    // If NM_BUS names another bus by now, both settings are left alone.
    if (suite::Setting("NM_BUS") == BusAddress()) {
        suite::ClearSetting("NM_BUS");
        suite::ClearSetting("NM");
    }
}
