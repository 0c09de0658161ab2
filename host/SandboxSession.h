// The sandbox network of --sandbox, the one way it is built and the
// process pointed at it, for serving the page (host/main.cpp) and for the
// command line (host/cli/Cli.cpp) alike.
//
// Build() makes the network (host/sandbox/SandboxNet.h) with its state in
// RUNTIME/<stateFolder>-PID (RUNTIME: $XDG_RUNTIME_DIR when it is a folder,
// else /run) and points into it what the process would otherwise take from
// the machine: the suite's resolver file, service state and event log, the
// desktop settings (the proxy) and, unless one was given, the application
// folder. With networkManager, NetworkManager runs inside it and manages
// its adapters (host/sandbox/SandboxNm.h). No thread enters it here: the
// caller moves the threads that should work inside (SandboxNet::EnterThread).
//
// Whoever comes first takes it down, once: the session's end, or a forced
// stop on another thread (TearDownFromAnyThread, which may run after the
// session has gone, hence the shared slot).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "host/sandbox/SandboxNet.h"
#include "host/sandbox/SandboxNm.h"

namespace host {

class SandboxSession {
public:
    struct Setup {
        std::string namePrefix;  // of the network's name (SandboxNet::UniqueName)
        std::string stateFolder;  // the state folder's name before "-PID"
        bool networkManager = false;  // NetworkManager inside (--sandbox-nm)
        bool progress = false;  // the steps said on stderr, with the network's name
    };

    SandboxSession();
    ~SandboxSession();
    SandboxSession(const SandboxSession&) = delete;
    SandboxSession& operator=(const SandboxSession&) = delete;

    // Builds it (as root: the real one, or that of a user namespace of the
    // process's own, host/UserNamespace.h) before anything in the process
    // uses GLib. appDir, when empty, becomes the sandbox's application
    // folder (made). False with the reason in error; whatever was built by
    // then goes with the session.
    bool Build(const Setup& setup, std::string& appDir, std::string& error);

    // The network, or null before Build and after the tear-down.
    SandboxNet* Get() const;

    // Takes the sandbox down from any thread, also after the session has
    // gone.
    std::function<void()> TearDownFromAnyThread() const;

    // RUNTIME/<stateFolder>-PID, as Build uses it.
    static std::string StateDirFor(const std::string& stateFolder);

private:
    struct Slot {
        std::atomic<SandboxNet*> net{nullptr};
        std::atomic<SandboxNm*> nm{nullptr};
        bool progress = false;
        void TearDown();
    };
    std::shared_ptr<Slot> m_slot;
};

}  // namespace host
