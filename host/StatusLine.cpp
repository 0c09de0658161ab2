#include "host/StatusLine.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/Log.h"
#include "host/NmStatus.h"
#include "plugin/resource.h"
#include "suite/services/KernelDns.h"
#include "suite/services/NmAdapters.h"
#include "win/State.h"

namespace host {
namespace {

// Reads a non-blocking descriptor until it has nothing more.
void DrainDescriptor(int fd) {
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN: all read. ENOBUFS: the kernel dropped notifications; the
        // refresh reads the whole state anyway.
        if (n < 0 && errno == ENOBUFS) continue;
        return;
    }
}

}  // namespace

StatusLine::StatusLine(WebServer& server, CVelkFrame& frame)
    : m_server(server), m_frame(frame), m_shared(std::make_shared<Shared>()) {}

StatusLine::~StatusLine() {
    Stop();
}

bool StatusLine::Start(std::string* error) {
    if (m_started) return true;
    m_started = true;
    m_shared->owner = this;
    m_idleHook = win::AddIdleHook([this] { OnIdle(); });
    std::shared_ptr<Shared> shared = m_shared;

    // The kernel's notifications of this namespace: links, IPv4 addresses
    // and IPv4 routes.
    bool ok = true;
    m_netlink.Reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (!m_netlink || ::bind(m_netlink.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (error) *error = std::string("cannot open an rtnetlink socket: ") + std::strerror(errno);
        m_netlink.Reset();
        ok = false;
    } else {
        for (int group : {RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV4_ROUTE}) {
            if (::setsockopt(m_netlink.Get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
                if (error) *error = std::string("cannot hear the kernel's link notifications: ") + std::strerror(errno);
                ok = false;
            }
        }
        m_netlinkWatch = m_server.WatchReadable(m_netlink.Get(), [shared](int own) {
            DrainDescriptor(own);
            PostRefresh(shared);
        });
    }

    // The service's DNS records and dhcpcd's lease records are files.
    m_inotify.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (m_inotify) {
        m_inotifyWatch = m_server.WatchReadable(m_inotify.Get(), [shared](int own) {
            DrainDescriptor(own);
            PostRefresh(shared);
        });
        WatchFolders();
    }
    return ok;
}

void StatusLine::Stop() {
    if (!m_started) return;
    m_started = false;
    m_shared->owner = nullptr;
    win::RemoveIdleHook(m_idleHook);
    m_nm.reset();
    if (m_netlinkWatch) m_server.Unwatch(m_netlinkWatch);
    if (m_inotifyWatch) m_server.Unwatch(m_inotifyWatch);
    m_netlinkWatch = m_inotifyWatch = 0;
    m_netlink.Reset();
    m_inotify.Reset();
}

void StatusLine::PostRefresh(const std::shared_ptr<Shared>& shared) {
    if (shared->refreshPosted.exchange(true)) return;
    win::PostTask([shared] {
        shared->refreshPosted = false;
        if (shared->owner) shared->owner->Refresh();
    });
}

void StatusLine::ClientOpened(uint64_t client) {
    std::shared_ptr<Shared> shared = m_shared;
    // Posted after the bridge's snapshot: the line comes after the windows.
    win::PostTask([shared, client] {
        StatusLine* self = shared->owner;
        if (!self) return;
        // A changed count goes to every tab, this one included.
        if (!self->Refresh() && !self->m_last.empty()) self->m_server.Send(client, self->m_last);
    });
}

void StatusLine::ClientClosed(uint64_t) {
    PostRefresh(m_shared);
}

// The page's choice is read after every batch of messages: a few calls on
// windows of this thread, and a refresh only when it changed.
void StatusLine::OnIdle() {
    std::string chosen = ChosenAdapter();
    if (chosen == m_chosen) return;
    m_chosen = chosen;
    // Which way the adapter goes is asked once per choice.
    m_chosenByNm = !chosen.empty() && suite::nm::ManagesDevice(chosen);
    // NetworkManager's signals, once an adapter it runs is chosen.
    if (m_chosenByNm && !m_nm) {
        std::string why;
        std::shared_ptr<Shared> shared = m_shared;
        m_nm = NmStatus::Start([shared] { PostRefresh(shared); }, &why);
        if (!m_nm) log::Warning("the status line does not hear NetworkManager: " + why);
    }
    Refresh();
}

std::string StatusLine::ChosenAdapter() const {
    if (!m_frame.m_hWnd) return "";
    HWND page = m_frame.PageWindow();
    if (!page) return "";
    HWND combo = GetDlgItem(page, IDC_COMBO_ADAPTER);
    if (!combo) return "";
    LRESULT sel = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (sel < 0) return "";
    LRESULT len = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0);
    if (len <= 0) return "";
    std::string line(static_cast<size_t>(len) + 1, '\0');
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(line.data()));
    line.resize(std::strlen(line.c_str()));
    return AdapterIdOfListLine(line);
}

// Folders that do not exist yet (the service makes them at its first
// apply, which the kernel's notifications announce) are tried again at
// each refresh.
void StatusLine::WatchFolders() {
    if (!m_inotify) return;
    for (const std::string& folder : suite::adapters::KernelDnsFolders()) {
        auto it = m_folders.find(folder);
        if (it != m_folders.end() && it->second >= 0) continue;
        int wd = ::inotify_add_watch(m_inotify.Get(), folder.c_str(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_CREATE | IN_ONLYDIR);
        m_folders[folder] = wd;
    }
}

bool StatusLine::ReadState(LiveAdapter& out) {
    std::string error;
    uint32_t lease = 0;
    if (m_chosenByNm) {
        out.dns = m_nm ? m_nm->DnsOf(m_chosen) : std::vector<uint32_t>{};
    } else {
        suite::adapters::KernelDns dns = suite::adapters::KernelDnsInForce(m_chosen);
        out.dns = std::move(dns.servers);
        lease = dns.leaseAddress;
    }
    if (!ReadKernelState(m_chosen, out, lease, &error)) {
        static bool said = false;
        if (!said) log::Warning("the status line cannot read the adapter " + m_chosen + ": " + error);
        said = true;
        return false;
    }
    out.networkManager = m_chosenByNm;
    return true;
}

bool StatusLine::Refresh() {
    if (!m_started) return false;
    WatchFolders();
    std::string message;
    size_t clients = m_server.ClientCount();
    if (m_chosen.empty()) {
        message = StatusMessage(nullptr, clients);
    } else {
        LiveAdapter state;
        if (!ReadState(state)) return false;
        message = StatusMessage(&state, clients);
    }
    if (message == m_last) return false;
    m_last = std::move(message);
    m_server.Broadcast(m_last);
    return true;
}

}  // namespace host
