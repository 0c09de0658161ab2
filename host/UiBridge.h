// The UI thread's side of the browser connection: after each batch of
// messages it sends what changed; it gives each new client a snapshot; it
// applies the browser's input through the window layer; it is the kit's
// radar sink and page host.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/Protocol.h"
#include "host/SentState.h"
#include "host/WebServer.h"
#include "suite/KitHost.h"
#include "win/State.h"

namespace host {

class UiBridge : public suite::IRadarSink, public suite::IPageHost {
public:
    // Input commands waiting for the UI thread, at most.
    static constexpr size_t kMaxPendingInput = 1024;

    explicit UiBridge(WebServer& server);
    ~UiBridge() override;
    UiBridge(const UiBridge&) = delete;
    UiBridge& operator=(const UiBridge&) = delete;

    // UI thread: hooks into the message loop and registers with the kit.
    void Install();
    void Uninstall();

    // io thread (the server's handlers).
    void ClientOpened(uint64_t client);
    void ClientClosed(uint64_t client);
    void Input(uint64_t client, InputCommand&& cmd);

    // UI thread: sends the changes since the last call (and the answers to
    // the input applied since) to the clients.
    void Flush();

    // suite::IRadarSink
    void RadarShow(HWND owner) override;
    void RadarClose(HWND owner) override;

    // suite::IPageHost. Leaving the page (close, home, back) hands it to the
    // handler, which runs later from the message loop, never inside the
    // page's own handler.
    void PageClose(CDlgSubPage* page, int code) override;
    void PageBackhome(CDlgSubPage* page) override;
    void PagePrevious(CDlgSubPage* page) override;
    void PageMinimize(CDlgSubPage* page) override;
    void SetPageLeftHandler(std::function<void(HWND page)> handler) { m_pageLeft = std::move(handler); }

private:
    struct Pending {
        uint64_t client = 0;
        InputCommand cmd;
    };

    void Drain();
    void Apply(uint64_t client, InputCommand& cmd);
    void SelectAsSeen(HWND h, const InputCommand& cmd);
    void Refuse(uint64_t client, const InputCommand& cmd, const std::string& message);
    void LeavePage(CDlgSubPage* page, const char* why);
    // Clients that have their snapshot (and so receive the changes).
    bool HaveActiveClients();
    // At most kLogLinesPerClient refusals of one client go to the log.
    bool LogAllowed(uint64_t client);
    static constexpr int kLogLinesPerClient = 20;

    WebServer& m_server;
    win::StateReader m_reader;
    int m_idleHook = 0;
    bool m_installed = false;

    std::mutex m_mutex;  // guards the three below (io thread and UI thread)
    std::deque<Pending> m_pending;
    bool m_drainPosted = false;
    std::set<uint64_t> m_clients;  // connected WebSocket clients
    std::set<uint64_t> m_active;  // of these, the ones that were given their snapshot
    std::map<uint64_t, int> m_logLines;

    // UI thread only
    struct Ack {
        uint64_t client;
        int64_t seq;
        int64_t receivedUs;
    };
    std::vector<Ack> m_acks;
    SentState m_sent;  // what the active clients hold of each window
    bool m_trace = false;  // VELK_TRACE_LATENCY=1: acks tell the host's time
    std::vector<HWND> m_radarOwners;
    std::function<void(HWND)> m_pageLeft;
};

}  // namespace host
