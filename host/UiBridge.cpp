#include "host/UiBridge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/Clock.h"
#include "host/Log.h"
#include "suite/SuitePageBase.h"
#include "win/Input.h"
#include "win/Text.h"

namespace host {
namespace {

// The kit's properties of a state read with win::Props::kLeftOut: still in
// its window, read on the UI thread before the windows change again.
const PropMap& LiveProps(const win::WindowState& s) {
    static const PropMap none;
    const PropMap* live = win::WindowProps(reinterpret_cast<HWND>(s.id));
    return live ? *live : none;
}

std::string ClassOf(HWND h) {
    char buf[64] = {};
    GetClassNameA(h, buf, sizeof buf);
    return buf;
}

std::string TextOf(HWND h) {
    int n = GetWindowTextLengthA(h);
    if (n <= 0) return "";
    std::string s(static_cast<size_t>(n) + 1, '\0');
    int got = GetWindowTextA(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(got, 0)));
    return s;
}

}  // namespace

UiBridge::UiBridge(WebServer& server) : m_server(server) {
    const char* trace = std::getenv("VELK_TRACE_LATENCY");
    m_trace = trace && std::string(trace) == "1";
}

UiBridge::~UiBridge() {
    Uninstall();
}

void UiBridge::Install() {
    if (m_installed) return;
    m_installed = true;
    m_idleHook = win::AddIdleHook([this] { Flush(); });
    suite::SetRadarSink(this);
    suite::SetPageHost(this);
}

void UiBridge::Uninstall() {
    if (!m_installed) return;
    m_installed = false;
    win::RemoveIdleHook(m_idleHook);
    if (suite::RadarSink() == this) suite::SetRadarSink(nullptr);
    if (suite::PageHost() == this) suite::SetPageHost(nullptr);
}

bool UiBridge::LogAllowed(uint64_t client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = ++m_logLines[client];
    if (n == kLogLinesPerClient + 1) log::Info("client " + std::to_string(client) + ": further refusals not logged");
    return n <= kLogLinesPerClient;
}

bool UiBridge::HaveActiveClients() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_active.empty();
}

// ---- io thread -----------------------------------------------------------------------

void UiBridge::ClientOpened(uint64_t client) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clients.insert(client);
    }
    // The snapshot is read on the UI thread after every change so far went
    // out to the other clients; from the snapshot on, this client receives
    // the same changes as they do. Nothing is lost or sent twice.
    win::PostTask([this, client] {
        Flush();
        win::StateReader reader;
        // The properties stay in the windows (nothing changes them before
        // this task ends): no copy of them for each window.
        std::vector<win::WindowState> windows = reader.Snapshot(win::Props::kLeftOut);
        std::string snapshot = SnapshotMessage(windows, client, LiveProps);
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_clients.count(client)) return;  // gone meanwhile
            first = m_active.empty();
            m_active.insert(client);
        }
        // The first client to hold windows: the record starts from the
        // snapshot. With others, it already stands for these windows (the
        // changes up to now went out to them just before).
        if (first) {
            m_sent.Clear();
            m_sent.Remember(windows, LiveProps);
        }
        m_server.Activate(client, std::move(snapshot));
        if (!m_radarOwners.empty())
            m_server.Send(client, RadarMessage(true, reinterpret_cast<uintptr_t>(m_radarOwners.back())));
    });
}

void UiBridge::ClientClosed(uint64_t client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clients.erase(client);
    m_active.erase(client);
    m_logLines.erase(client);
}

void UiBridge::Input(uint64_t client, InputCommand&& cmd) {
    bool post = false;
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        full = m_pending.size() >= kMaxPendingInput;
        if (!full) {
            m_pending.push_back(Pending{client, std::move(cmd)});
            if (!m_drainPosted) {
                m_drainPosted = true;
                post = true;
            }
        }
    }
    if (full) {
        if (LogAllowed(client))
            log::Warning("client " + std::to_string(client) + ": input refused, too much is waiting");
        m_server.Send(client, ErrorMessage("too much input at once; this input was dropped", cmd.seq));
        return;
    }
    if (post) win::PostTask([this] { Drain(); });
}

// ---- UI thread -------------------------------------------------------------------------

// One command per turn of the loop: the messages that a command queues are
// handled before the next command looks at the windows (a press moves the
// focus before the text typed after it arrives).
void UiBridge::Drain() {
    Pending p;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending.empty()) {
            m_drainPosted = false;
            return;
        }
        p = std::move(m_pending.front());
        m_pending.pop_front();
        // Of several moves in a row only the last one matters.
        while (p.cmd.kind == InputCommand::Kind::Mouse && p.cmd.mouse == InputCommand::MouseKind::Move &&
               !m_pending.empty() && m_pending.front().client == p.client &&
               m_pending.front().cmd.kind == InputCommand::Kind::Mouse &&
               m_pending.front().cmd.mouse == InputCommand::MouseKind::Move) {
            if (p.cmd.seq >= 0) m_acks.push_back(Ack{p.client, p.cmd.seq, p.cmd.receivedUs});
            p = std::move(m_pending.front());
            m_pending.pop_front();
        }
        more = !m_pending.empty();
        if (!more) m_drainPosted = false;
    }
    Apply(p.client, p.cmd);
    if (more) win::PostTask([this] { Drain(); });
}

void UiBridge::Refuse(uint64_t client, const InputCommand& cmd, const std::string& message) {
    if (LogAllowed(client)) log::Warning("client " + std::to_string(client) + ": input refused: " + message);
    m_server.Send(client, ErrorMessage(message, cmd.seq));
}

void UiBridge::Apply(uint64_t client, InputCommand& c) {
    using Kind = InputCommand::Kind;
    if (c.seq >= 0) m_acks.push_back(Ack{client, c.seq, c.receivedUs});
    HWND h = reinterpret_cast<HWND>(c.hwnd);
    if (c.kind != Kind::Key && !IsWindow(h)) {
        // A window that closed while the input was on its way (a message
        // box closed by the press before its release): dropped, as the
        // platform drops input for a window that is gone.
        if (!win::WasWindow(h)) Refuse(client, c, "there is no window " + std::to_string(c.hwnd));
        return;
    }
    switch (c.kind) {
    case Kind::Mouse: {
        POINT pt{c.x, c.y};
        auto button = c.rightButton ? win::input::Button::Right : win::input::Button::Left;
        // Input that the window layer drops (a disabled window, one behind a
        // modal box) is dropped here too, as the window layer drops it.
        if (c.mouse == InputCommand::MouseKind::Down) win::input::MouseDown(h, pt, button);
        else if (c.mouse == InputCommand::MouseKind::Up) win::input::MouseUp(h, pt, button);
        else win::input::MouseMove(h, pt);
        return;
    }
    case Kind::Wheel:
        win::input::MouseWheel(h, POINT{c.x, c.y}, c.delta);
        return;
    case Kind::Text: {
        HWND focus = GetFocus();
        if (!focus || !win::input::AcceptsInput(focus)) {
            Refuse(client, c, "no field has the focus; the text was not typed");
            return;
        }
        // The selection belongs to the field the browser typed into; when the
        // focus has moved on meanwhile (a field that advances by itself), the
        // text goes on at the focus's own caret, like keys on a keyboard.
        if (c.hasSelection && focus == h && IsEditClass(ClassOf(h))) SelectAsSeen(h, c);
        if (!c.gbk.empty()) win::input::TypeText(c.gbk);
        return;
    }
    case Kind::Key:
        win::input::KeyPress(c.vk, c.shift, c.ctrl);
        return;
    case Kind::Select: {
        if (!IsEditClass(ClassOf(h))) {
            Refuse(client, c, "window " + std::to_string(c.hwnd) + " has no text selection");
            return;
        }
        SelectAsSeen(h, c);
        return;
    }
    case Kind::Choose: {
        if (ClassOf(h) != "COMBOBOX") {
            Refuse(client, c, "window " + std::to_string(c.hwnd) + " is not a combo box");
            return;
        }
        LRESULT count = SendMessageA(h, CB_GETCOUNT, 0, 0);
        if (c.index >= count) {
            Refuse(client, c, "the combo box has no line " + std::to_string(c.index));
            return;
        }
        win::input::ChooseItem(h, c.index);
        return;
    }
    }
}

// The selection the user made on the text they saw, carried over onto the
// field's text as it is now (input of theirs that was still on its way when
// they made it may have changed the text since).
void UiBridge::SelectAsSeen(HWND h, const InputCommand& c) {
    std::string text = TextOf(h);
    int start = c.selStart, end = c.selEnd;
    if (c.hasBase) RebaseSelection(Utf8ToUtf16(c.base), Utf8ToUtf16(TextToUtf8(text)), start, end);
    win::input::Select(h, Utf16ToGbkOffset(text, start), Utf16ToGbkOffset(text, end));
}

void UiBridge::Flush() {
    if (!HaveActiveClients()) {
        // Nobody holds windows: nothing is read, and the next client starts
        // from its snapshot.
        m_reader.Skip();
        m_sent.Clear();
        m_acks.clear();
        return;
    }
    {
        // The properties are read from the windows as the message is written.
        win::StateChanges changes = m_reader.Changes(win::Props::kLeftOut);
        // The last input of each client that was applied since.
        AppliedInput applied;
        for (auto& a : m_acks) {
            auto it = std::find_if(applied.begin(), applied.end(), [&](auto& p) { return p.first == a.client; });
            if (it == applied.end()) applied.emplace_back(a.client, a.seq);
            else it->second = std::max(it->second, a.seq);
        }
        bool changed = !changes.changed.empty() || !changes.destroyed.empty();
        // Each client learns with the changes which of its inputs they
        // include, so that it never shows a state older than its input; that
        // answers them, and an "ack" goes only where no changes went.
        // Windows the clients hold go as the fields that changed.
        if (changed) m_server.Broadcast(m_sent.ChangesMessage(changes, applied, LiveProps));
        if (m_trace) {
            int64_t now = base::MonotonicUs();
            for (auto& a : m_acks) m_server.Send(a.client, AckMessage(a.seq, a.receivedUs, now - a.receivedUs));
        } else if (!changed) {
            for (auto& [client, seq] : applied) m_server.Send(client, AckMessage(seq));
        }
    }
    m_acks.clear();
}

void UiBridge::RadarShow(HWND owner) {
    // What the user did last is on the screen before the UI thread blocks.
    Flush();
    m_radarOwners.push_back(owner);
    m_server.SetBusy(true, RadarMessage(true, reinterpret_cast<uintptr_t>(owner)));
}

void UiBridge::RadarClose(HWND owner) {
    Flush();
    auto it = std::find(m_radarOwners.begin(), m_radarOwners.end(), owner);
    if (it != m_radarOwners.end()) m_radarOwners.erase(it);
    m_server.SetBusy(!m_radarOwners.empty(), RadarMessage(false, reinterpret_cast<uintptr_t>(owner)));
}

void UiBridge::LeavePage(CDlgSubPage* page, const char* why) {
    HWND h = page ? page->GetSafeHwnd() : nullptr;
    log::Info(std::string("the page asks to ") + why);
    win::PostTask([this, h] {
        if (m_pageLeft && IsWindow(h)) m_pageLeft(h);
    });
}

void UiBridge::PageClose(CDlgSubPage* page, int code) {
    LeavePage(page, code == 1 ? "close (back link)" : "close");
}

void UiBridge::PageBackhome(CDlgSubPage* page) {
    LeavePage(page, "go to the home page");
}

void UiBridge::PagePrevious(CDlgSubPage* page) {
    LeavePage(page, "go back");
}

void UiBridge::PageMinimize(CDlgSubPage*) {
    // A browser tab has nothing to minimise to; the page stays.
}

}  // namespace host
