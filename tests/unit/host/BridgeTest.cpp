// The UI thread's bridge and the web server together, in this process: a
// WebSocket client on loopback against windows of the window layer. The
// test's main thread is the UI thread; the client runs on a thread of its
// own while the main thread runs the message loop (or, on purpose, does
// not: then it stands for a blocked UI thread).
//
// This file is compiled with UTF-8 as execution character set (the C++
// library's <chrono>, which Boost.Beast uses, needs it): window texts are
// converted to GBK explicitly.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>  // before Boost.Asio 1.74, which needs it and does not include it
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "host/Security.h"
#include "host/UiBridge.h"
#include "host/WebServer.h"
#include "win/State.h"
#include "win/Text.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

// ---- a WebSocket client -------------------------------------------------------

class WsClient {
public:
    static inline std::vector<WsClient*> all;  // for the fixture's watchdog
    WsClient() { all.push_back(this); }
    ~WsClient() { all.erase(std::find(all.begin(), all.end(), this)); }
    void Connect(uint16_t port, const std::string& token) {
        m_ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        m_fd = m_ws.next_layer().native_handle();
        m_ws.handshake("127.0.0.1:" + std::to_string(port), "/ws?token=" + token);
    }
    void Shut() {
        if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
    }
    void Send(const json& j) {
        m_ws.text(true);
        m_ws.write(net::buffer(j.dump()));
    }
    json Read() {
        beast::flat_buffer b;
        m_ws.read(b);
        json m = json::parse(beast::buffers_to_string(b.data()));
        seen.push_back(m);
        return m;
    }
    json ReadUntil(const std::function<bool(const json&)>& pred) {
        for (;;) {
            json m = Read();
            if (pred(m)) return m;
        }
    }
    std::vector<json> seen;  // every message read, in order

private:
    net::io_context m_ioc;
    websocket::stream<tcp::socket> m_ws{m_ioc};
    int m_fd = -1;
};

// The changed entry of window id in a "changes" message, or null.
json ChangedWindow(const json& m, uintptr_t id) {
    if (m.value("t", "") != "changes") return nullptr;
    for (auto& w : m["changed"])
        if (w["id"] == id) return w;
    return nullptr;
}

json SnapshotWindow(const json& m, uintptr_t id) {
    for (auto& w : m["windows"])
        if (w["id"] == id) return w;
    return nullptr;
}

std::string G(const char* utf8) {
    return win::ToGbk(utf8);
}

std::string TextOf(HWND h) {
    char buf[256] = {};
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
}

// ---- the windows ---------------------------------------------------------------

const int kButtonId = 1, kEditId = 2, kStaticId = 3;
int g_clicks = 0;

LRESULT TopProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
        ++g_clicks;
        SetWindowTextA(GetDlgItem(h, kStaticId), ("clicked " + std::to_string(g_clicks)).c_str());
        return 0;
    }
    return DefWindowProcA(h, msg, wParam, lParam);
}

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc;
            wc.lpfnWndProc = TopProc;
            wc.lpszClassName = "BridgeTestTop";
            ASSERT_TRUE(RegisterClassA(&wc));
            registered = true;
        }
        g_clicks = 0;
        m_token = host::security::NewToken();
        host::WebServer::Config config;
        config.token = m_token;
        config.sendQueueMax = SendQueueMax();
        host::WebServer::Handlers handlers;
        handlers.clientOpened = [this](uint64_t c) { m_bridge->ClientOpened(c); };
        handlers.clientClosed = [this](uint64_t c) { m_bridge->ClientClosed(c); };
        handlers.input = [this](uint64_t c, host::InputCommand&& cmd) { m_bridge->Input(c, std::move(cmd)); };
        m_server = std::make_unique<host::WebServer>(config, handlers);
        std::string error;
        ASSERT_TRUE(m_server->Listen(&error)) << error;
        m_bridge = std::make_unique<host::UiBridge>(*m_server);
        m_server->Start();
        m_bridge->Install();

        m_top = CreateWindowExA(0, "BridgeTestTop", "top", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
        m_button = CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24, m_top,
                                   reinterpret_cast<HMENU>(kButtonId), nullptr, nullptr);
        m_edit = CreateWindowExA(0, "EDIT", G("中文").c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 50, 200, 22,
                                 m_top, reinterpret_cast<HMENU>(kEditId), nullptr, nullptr);
        m_static = CreateWindowExA(0, "STATIC", G("状态").c_str(), WS_CHILD | WS_VISIBLE, 10, 90, 200, 20, m_top,
                                   reinterpret_cast<HMENU>(kStaticId), nullptr, nullptr);
        ASSERT_TRUE(m_top && m_button && m_edit && m_static);
        win::PumpPending();
    }

    void TearDown() override {
        m_bridge->Uninstall();
        m_server->Stop();
        m_server.reset();
        m_bridge.reset();
        win::ResetAll();
    }

    virtual size_t SendQueueMax() const { return 16 * 1024 * 1024; }

    // Runs f on a client thread while this (the UI) thread runs the loop.
    // A client that waits in vain for 20 s has its connections shut, which
    // fails the test instead of hanging it.
    template <class F>
    auto OnClient(F f) {
        using R = decltype(f());
        std::promise<R> done;
        auto fut = done.get_future();
        std::thread client([&] {
            try {
                done.set_value(f());
            } catch (...) {
                done.set_exception(std::current_exception());
            }
            win::PostTask([] {});  // wakes the loop once the result is there
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool stop = false;
        std::thread ticker([&] {
            while (!stop && fut.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
                win::PostTask([] {});
        });
        win::RunModalLoop([&] {
            if (std::chrono::steady_clock::now() > deadline) {
                for (WsClient* c : WsClient::all) c->Shut();
                deadline = std::chrono::steady_clock::time_point::max();
            }
            return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        client.join();
        stop = true;
        ticker.join();
        return fut.get();
    }

    // Runs f on a client thread while this thread stands for a blocked UI
    // thread (no loop runs); the same watchdog.
    template <class F>
    auto WithoutLoop(F f) {
        auto fut = std::async(std::launch::async, f);
        if (fut.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            for (WsClient* c : WsClient::all) c->Shut();
        return fut.get();
    }

    json Connect(WsClient& c) {
        return OnClient([&] {
            c.Connect(m_server->Port(), m_token);
            return c.Read();
        });
    }

    json Mouse(const char* kind, HWND h, int x, int y, int seq) {
        return {{"t", "mouse"}, {"kind", kind}, {"hwnd", reinterpret_cast<uintptr_t>(h)},
                {"x", x},       {"y", y},       {"seq", seq}};
    }

    // The answer to input `seq` (and every input before it): an "ack", or
    // the changes that hold it (the tests that use this have one client).
    static bool IsAck(const json& m, int seq) {
        if (m.value("t", "") == "ack") return m["seq"].get<int64_t>() >= seq;
        if (m.value("t", "") == "changes" && m.contains("acks"))
            for (auto& [client, last] : m["acks"].items())
                if (last.get<int64_t>() >= seq) return true;
        return false;
    }
    static bool IsErrorFor(const json& m, int seq) { return m.value("t", "") == "error" && m.value("seq", -1) == seq; }
    uintptr_t Id(HWND h) const { return reinterpret_cast<uintptr_t>(h); }

    std::string m_token;
    std::unique_ptr<host::WebServer> m_server;
    std::unique_ptr<host::UiBridge> m_bridge;
    HWND m_top = nullptr, m_button = nullptr, m_edit = nullptr, m_static = nullptr;
};

TEST_F(BridgeTest, SnapshotHoldsEveryWindowWithUtf8Text) {
    WsClient a;
    json snap = Connect(a);
    ASSERT_EQ(snap["t"], "snapshot");
    json edit = SnapshotWindow(snap, Id(m_edit));
    ASSERT_FALSE(edit.is_null());
    EXPECT_EQ(edit["text"], "中文");
    EXPECT_EQ(edit["parent"], Id(m_top));
    EXPECT_EQ(edit["cls"], "EDIT");
    EXPECT_EQ(SnapshotWindow(snap, Id(m_static))["text"], "状态");
    EXPECT_EQ(SnapshotWindow(snap, Id(m_top))["rect"], json::array({100, 100, 500, 400}));
    EXPECT_EQ(SnapshotWindow(snap, Id(m_button))["rect"], json::array({10, 10, 90, 34}));
}

TEST_F(BridgeTest, ClickOnAButtonComesBackAsAChangeThatAnswersIt) {
    WsClient a;
    Connect(a);
    json change = OnClient([&] {
        a.Send(Mouse("down", m_button, 40, 12, 1));
        a.Send(Mouse("up", m_button, 40, 12, 2));
        return a.ReadUntil([&](const json& m) {
            json w = ChangedWindow(m, Id(m_static));
            return !w.is_null() && w["text"] == "clicked 1";
        });
    });
    EXPECT_EQ(g_clicks, 1);
    EXPECT_EQ(change["t"], "changes");
    EXPECT_TRUE(IsAck(change, 2)) << change.dump();
}

TEST_F(BridgeTest, InputForAnUnknownOrWrongWindowIsRefused) {
    WsClient a;
    Connect(a);
    auto errors = OnClient([&] {
        a.Send(Mouse("down", reinterpret_cast<HWND>(999999), 1, 1, 3));
        a.Send({{"t", "choose"}, {"hwnd", Id(m_button)}, {"index", 0}, {"seq", 4}});
        a.Send({{"t", "select"}, {"hwnd", Id(m_static)}, {"start", 0}, {"end", 1}, {"seq", 5}});
        a.Send({{"t", "text"}, {"hwnd", 77}, {"text", "x"}, {"seq", 6}});
        std::vector<std::string> out;
        for (int seq = 3; seq <= 6; ++seq)
            out.push_back(a.ReadUntil([&](const json& m) { return IsErrorFor(m, seq); })["message"]);
        return out;
    });
    EXPECT_EQ(errors[0], "there is no window 999999");
    EXPECT_NE(errors[1].find("is not a combo box"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("has no text selection"), std::string::npos) << errors[2];
    EXPECT_EQ(errors[3], "there is no window 77");
    EXPECT_EQ(g_clicks, 0);
}

TEST_F(BridgeTest, TypedTextReplacesTheSelectionGivenInUtf16Units) {
    SetFocus(m_edit);
    WsClient a;
    Connect(a);
    auto typeAndWait = [&](json msg, int seq) {
        msg["seq"] = seq;
        OnClient([&] {
            a.Send(msg);
            a.ReadUntil([&](const json& m) { return IsAck(m, seq); });
            return 0;
        });
    };
    // After 中 (one UTF-16 unit, two GBK bytes).
    typeAndWait({{"t", "text"}, {"hwnd", Id(m_edit)}, {"text", "a"}, {"selStart", 1}, {"selEnd", 1}}, 1);
    EXPECT_EQ(TextOf(m_edit), G("中a文"));
    // Without a selection the text goes on at the caret.
    typeAndWait({{"t", "text"}, {"hwnd", Id(m_edit)}, {"text", "网"}}, 2);
    EXPECT_EQ(TextOf(m_edit), G("中a网文"));
    // Replace 中a网 (UTF-16 0..3) by one character.
    typeAndWait({{"t", "text"}, {"hwnd", Id(m_edit)}, {"text", "配"}, {"selStart", 0}, {"selEnd", 3}}, 3);
    EXPECT_EQ(TextOf(m_edit), G("配文"));
    // A selection alone, then a key.
    typeAndWait({{"t", "select"}, {"hwnd", Id(m_edit)}, {"start", 1}, {"end", 2}}, 4);
    typeAndWait({{"t", "key"}, {"vk", VK_BACK}}, 5);
    EXPECT_EQ(TextOf(m_edit), G("配"));
    // Offsets beyond the text are held to its end.
    typeAndWait({{"t", "text"}, {"hwnd", Id(m_edit)}, {"text", "!"}, {"selStart", 500}, {"selEnd", 900}}, 6);
    EXPECT_EQ(TextOf(m_edit), G("配!"));
}

// The user selected on the text they saw while keys of theirs were still on
// the way: the selection lands on the same characters of the text as it is
// when the selection arrives, and the next text replaces just them.
TEST_F(BridgeTest, ASelectionMadeOnTheTextTheUserSawIsCarriedOverOntoTheFieldsText) {
    SetFocus(m_edit);
    SendMessageA(m_edit, EM_SETSEL, 2, 2);  // after 中
    WsClient a;
    Connect(a);
    OnClient([&] {
        a.Send({{"t", "text"}, {"hwnd", Id(m_edit)}, {"text", "ab"}, {"seq", 1}});
        // Made on "中文" before "ab" was seen: selects 文.
        a.Send({{"t", "select"}, {"hwnd", Id(m_edit)}, {"start", 1}, {"end", 2}, {"base", "中文"}, {"seq", 2}});
        a.Send({{"t", "text"}, {"hwnd", Id(m_edit)}, {"text", "网"}, {"seq", 3}});
        a.ReadUntil([&](const json& m) { return IsAck(m, 3); });
        return 0;
    });
    EXPECT_EQ(TextOf(m_edit), G("中ab网"));
}

// Every changes message says which input of each client it holds, so that a
// client never takes a state older than its own input for its answer.
TEST_F(BridgeTest, ChangesCarryTheNumberOfTheLastInputTheyHold) {
    SetFocus(m_edit);
    WsClient a;
    json snap = Connect(a);
    ASSERT_TRUE(snap.contains("client"));
    std::string me = std::to_string(snap["client"].get<uint64_t>());
    json change = OnClient([&] {
        a.Send({{"t", "text"}, {"hwnd", Id(m_edit)}, {"text", "x"}, {"seq", 41}});
        return a.ReadUntil([&](const json& m) { return !ChangedWindow(m, Id(m_edit)).is_null(); });
    });
    ASSERT_TRUE(change.contains("acks")) << change.dump();
    EXPECT_EQ(change["acks"][me], 41);
}

// A press that closes a box is followed by a release for a window that is
// gone by then: dropped quietly and answered, as the platform drops it. A
// handle that never named a window is still refused.
TEST_F(BridgeTest, InputForAWindowThatClosedMeanwhileIsDroppedQuietly) {
    HWND gone =
        CreateWindowExA(0, "BUTTON", "x", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m_top, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    WsClient a;
    Connect(a);
    OnClient([&] {
        a.Send(Mouse("up", gone, 1, 1, 7));
        a.Send({{"t", "select"}, {"hwnd", Id(gone)}, {"start", 0}, {"end", 1}, {"seq", 8}});
        a.Send(Mouse("up", reinterpret_cast<HWND>(Id(gone) + 4000), 1, 1, 9));
        a.ReadUntil([&](const json& m) { return IsErrorFor(m, 9); });
        return 0;
    });
    for (auto& m : a.seen) {
        EXPECT_FALSE(IsErrorFor(m, 7)) << m.dump();
        EXPECT_FALSE(IsErrorFor(m, 8)) << m.dump();
    }
}

TEST_F(BridgeTest, TheFieldsStateComesBackWithTheSelectionInUtf16Units) {
    SetFocus(m_edit);
    WsClient a;
    json snap = Connect(a);
    json w = OnClient([&] {
        a.Send({{"t", "text"}, {"hwnd", Id(m_edit)}, {"text", "好"}, {"selStart", 2}, {"selEnd", 2}, {"seq", 1}});
        return ChangedWindow(a.ReadUntil([&](const json& m) {
            json e = ChangedWindow(m, Id(m_edit));
            return !e.is_null() && e["text"] == "中文好";
        }),
                             Id(m_edit));
    });
    EXPECT_EQ(w["sel"], json::array({3, 3}));
    // The changes carry what changed; the focus did not, and the browser
    // has it from the snapshot.
    EXPECT_EQ(w.value("focused", SnapshotWindow(snap, Id(m_edit))["focused"].get<bool>()), true);
}

TEST_F(BridgeTest, NoChangeIsLostOrSentTwiceAroundASecondClientsSnapshot) {
    WsClient a;
    Connect(a);
    for (int round = 0; round < 5; ++round) {
        const std::string z = "Z" + std::to_string(round), w = "W" + std::to_string(round);
        WsClient b;
        // B connects while this thread does not run the loop; the change Z
        // is made meanwhile, before or after B's snapshot is taken.
        auto connected = std::async(std::launch::async, [&] { b.Connect(m_server->Port(), m_token); });
        if (round % 2) connected.wait();
        SetWindowTextA(m_static, z.c_str());
        connected.wait();
        json snap = OnClient([&] { return b.Read(); });
        ASSERT_EQ(snap["t"], "snapshot");
        SetWindowTextA(m_static, w.c_str());
        OnClient([&] {
            a.ReadUntil([&](const json& m) {
                json s = ChangedWindow(m, Id(m_static));
                return !s.is_null() && s["text"] == w;
            });
            b.ReadUntil([&](const json& m) {
                json s = ChangedWindow(m, Id(m_static));
                return !s.is_null() && s["text"] == w;
            });
            return 0;
        });
        auto count = [&](const std::vector<json>& msgs, const std::string& text) {
            int n = 0;
            for (auto& m : msgs) {
                json s = ChangedWindow(m, Id(m_static));
                if (!s.is_null() && s["text"] == text) ++n;
                if (m["t"] == "snapshot" && SnapshotWindow(m, Id(m_static))["text"] == text) ++n;
            }
            return n;
        };
        EXPECT_EQ(count(a.seen, z), 1) << "round " << round << ": A sees Z once";
        EXPECT_EQ(count(a.seen, w), 1) << "round " << round << ": A sees W once";
        EXPECT_EQ(count(b.seen, z), 1) << "round " << round << ": B sees Z once (snapshot or change)";
        EXPECT_EQ(count(b.seen, w), 1) << "round " << round << ": B sees W once";
    }
}

TEST_F(BridgeTest, RadarGoesOutAfterThePendingChangesAndInputIsDroppedMeanwhile) {
    WsClient a;
    Connect(a);
    // On the UI thread, as the kit's CRadar does before a blocking call:
    SetWindowTextA(m_static, "before busy");
    m_bridge->RadarShow(m_top);
    // The UI thread stays "blocked" (this thread runs no loop) while the
    // client sees the overlay and its input is answered by the io thread.
    auto seen = WithoutLoop([&] {
        a.ReadUntil([&](const json& m) { return m["t"] == "radar"; });
        a.Send(Mouse("down", m_button, 40, 12, 10));
        a.Send(Mouse("up", m_button, 40, 12, 11));
        a.ReadUntil([](const json& m) { return IsAck(m, 11); });
        return a.seen;
    });
    size_t changeAt = seen.size(), radarAt = seen.size();
    for (size_t i = 0; i < seen.size(); ++i) {
        json s = ChangedWindow(seen[i], Id(m_static));
        if (!s.is_null() && s["text"] == "before busy") changeAt = i;
        if (seen[i]["t"] == "radar") radarAt = i;
    }
    ASSERT_LT(changeAt, seen.size()) << "the change went out";
    EXPECT_LT(changeAt, radarAt) << "before the overlay";
    EXPECT_EQ(seen[radarAt], json({{"t", "radar"}, {"show", true}, {"owner", Id(m_top)}}));

    m_bridge->RadarClose(m_top);
    json closed = OnClient([&] { return a.ReadUntil([](const json& m) { return m["t"] == "radar"; }); });
    EXPECT_EQ(closed["show"], false);
    win::PumpPending();
    EXPECT_EQ(g_clicks, 0) << "the press during the overlay was dropped";
    EXPECT_EQ(TextOf(m_static), "before busy");
}

TEST_F(BridgeTest, InputBeyondWhatMayWaitIsRefusedAndTheRestApplied) {
    WsClient a;
    Connect(a);
    const int total = static_cast<int>(host::UiBridge::kMaxPendingInput) + 100;
    // The UI thread does not run meanwhile: everything waits for it.
    int refused = WithoutLoop([&] {
        for (int i = 1; i <= total; ++i) a.Send(Mouse("move", m_button, i % 50, 5, i));
        int n = 0;
        a.ReadUntil([&](const json& m) {
            if (m["t"] == "error" && m["message"].get<std::string>().find("too much input") != std::string::npos) ++n;
            return n == 100;
        });
        return n;
    });
    EXPECT_EQ(refused, 100);
    OnClient([&] {
        return a.ReadUntil([](const json& m) { return IsAck(m, static_cast<int>(host::UiBridge::kMaxPendingInput)); });
    });
}

// A client that reads nothing while the windows keep changing is dropped
// once 1 MiB waits for it; the UI thread never waits, another client keeps
// getting every change.
class SlowClientTest : public BridgeTest {
protected:
    size_t SendQueueMax() const override { return 1024 * 1024; }
};

TEST_F(SlowClientTest, IsDroppedWhileTheOthersGoOn) {
    WsClient slow, fast;
    Connect(slow);
    Connect(fast);
    ASSERT_EQ(m_server->ClientCount(), 2u);
    const int rounds = 600;  // 600 changes of 32 KiB: far beyond what sockets buffer
    std::string big(32 * 1024, 'x');
    std::atomic<int> read{0};
    auto reader = std::async(std::launch::async, [&] {
        return fast.ReadUntil([&](const json& m) {
            json s = ChangedWindow(m, Id(m_static));
            if (!s.is_null()) ++read;
            return !s.is_null() && s["text"] == "last";
        });
    });
    for (int i = 0; i < rounds; ++i) {
        big[0] = static_cast<char>('a' + i % 26);
        SetWindowTextA(m_static, big.c_str());
        m_bridge->Flush();  // as after each batch of messages: never blocks
        // Paced like a user's input: the reading client keeps up.
        for (int wait = 0; read < i - 8 && wait < 2000; ++wait) {
            struct timespec t {
                0, 1000 * 1000
            };
            nanosleep(&t, nullptr);
        }
    }
    SetWindowTextA(m_static, "last");
    m_bridge->Flush();
    if (reader.wait_for(std::chrono::seconds(20)) != std::future_status::ready) fast.Shut();
    reader.get();
    int changes = 0;
    for (auto& m : fast.seen)
        if (!ChangedWindow(m, Id(m_static)).is_null()) ++changes;
    EXPECT_EQ(changes, rounds + 1) << "the reading client got every change";
    for (int i = 0; i < 200 && m_server->ClientCount() != 1; ++i) {
        win::PostTask([] {});
        win::PumpPending();
        struct timespec t {
            0, 10 * 1000 * 1000
        };
        nanosleep(&t, nullptr);
    }
    EXPECT_EQ(m_server->ClientCount(), 1u) << "the client that read nothing was dropped";
}

// The limit is on the backlog of changes, never on the snapshot: a client
// whose first snapshot alone is larger than the limit gets it whole, stays
// connected, and then receives the changes.
class SmallQueueTest : public BridgeTest {
protected:
    size_t SendQueueMax() const override { return 64 * 1024; }
};

TEST_F(SmallQueueTest, ASnapshotLargerThanTheLimitIsDeliveredAndTheClientStays) {
    std::string big(256 * 1024, 'y');
    SetWindowTextA(m_static, big.c_str());
    win::PumpPending();
    WsClient c;
    json snap = Connect(c);
    ASSERT_EQ(snap["t"], "snapshot");
    EXPECT_EQ(SnapshotWindow(snap, Id(m_static))["text"].get<std::string>().size(), big.size());
    SetWindowTextA(m_static, "after");
    m_bridge->Flush();
    json change = OnClient([&] {
        return ChangedWindow(c.ReadUntil([&](const json& m) { return !ChangedWindow(m, Id(m_static)).is_null(); }),
                             Id(m_static));
    });
    EXPECT_EQ(change["text"], "after");
    EXPECT_EQ(m_server->ClientCount(), 1u);
}

}  // namespace
