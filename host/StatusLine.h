// The frame's status line: the live state of the adapter that the page's
// adapter list has chosen (host/LiveStatus.h), and how many browser tabs
// are connected, sent to every tab as "status" (docs/PROTOCOL.md).
//
// It is refreshed when something changes, never on a timer: the kernel's
// rtnetlink notifications (links, IPv4 addresses, IPv4 routes) on a socket
// of its own, the service's DNS and lease records (inotify on their
// folders), NetworkManager's signals for the adapters it runs
// (host/NmStatus.h), a new choice in the page's list, and a tab that comes
// or goes. The descriptors are opened on the UI thread, in the network
// namespace of the page's adapters, and waited for on the io thread, which
// hands the refresh to the UI thread (coalesced: one at a time).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/UniqueFd.h"
#include "host/Frame.h"
#include "host/LiveStatus.h"
#include "host/WebServer.h"

namespace host {

class NmStatus;

class StatusLine {
public:
    StatusLine(WebServer& server, CVelkFrame& frame);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // UI thread, in the adapters' network namespace: subscribes to the
    // notifications and watches the page's choice. False with a message
    // when the kernel's notifications cannot be had (the line then still
    // follows the page's choice and the tabs).
    bool Start(std::string* error);
    // UI thread: ends every watch; nothing is sent after it.
    void Stop();

    // io thread (the server's handlers), after the bridge's own.
    void ClientOpened(uint64_t client);
    void ClientClosed(uint64_t client);

private:
    struct Shared {
        StatusLine* owner = nullptr;  // UI thread only; null once stopped
        std::atomic<bool> refreshPosted{false};
    };

    // Any thread: a refresh on the UI thread, unless one is waiting.
    static void PostRefresh(const std::shared_ptr<Shared>& shared);
    // UI thread: reads the state, sends it when it changed; true when sent.
    bool Refresh();
    void OnIdle();
    std::string ChosenAdapter() const;
    void WatchFolders();
    bool ReadState(LiveAdapter& out);

    WebServer& m_server;
    CVelkFrame& m_frame;
    std::shared_ptr<Shared> m_shared;
    base::UniqueFd m_netlink;
    base::UniqueFd m_inotify;
    uint64_t m_netlinkWatch = 0;
    uint64_t m_inotifyWatch = 0;
    std::map<std::string, int> m_folders;  // watched folder -> watch descriptor (-1: not yet there)
    std::unique_ptr<NmStatus> m_nm;
    int m_idleHook = 0;
    bool m_started = false;
    std::string m_chosen;  // adapter id (UTF-8), empty: none
    bool m_chosenByNm = false;  // NetworkManager runs the chosen adapter
    std::string m_last;  // the last message sent
};

}  // namespace host
