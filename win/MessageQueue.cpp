// The message queue and the loops: posting (from any thread), retrieval on
// the UI thread (GetMessage, PeekMessage, with user input given its window
// only when it is retrieved), dispatch, the key state, tasks posted to the
// UI thread, idle hooks, and the modal loops of dialogs and message boxes.
// The queue is the one part of the layer other threads may touch, so its
// lock lives here and nowhere else.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "win/Internal.h"
#include "win/State.h"

namespace win::detail {
namespace {

struct Queue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<MSG> q;
    bool quit = false;
    int quitCode = 0;
};

Queue& Q() {
    static Queue* q = new Queue;  // lives as long as the process
    return *q;
}

// What only the UI thread touches: the pump's hook, the key state, the
// idle hooks and the depth of modal loops.
struct Loop {
    PreTranslateHook preTranslate = nullptr;
    std::map<int, bool> keyDown;
    std::vector<std::pair<int, std::function<void()>>> idleHooks;
    int nextIdleHook = 1;
    int modalDepth = 0;
};

Loop& L(const std::source_location& where = std::source_location::current()) {
    AssertUiThread(where);
    static Loop* l = new Loop;
    return *l;
}

void RunIdleHooks() {
    auto hooks = L().idleHooks;
    for (auto& h : hooks) h.second();
    FreeDestroyedWindows();
}

void TrackKeyState(const MSG& m) {
    auto& keyDown = L().keyDown;
    if (m.message == WM_KEYDOWN) keyDown[static_cast<int>(m.wParam)] = true;
    if (m.message == WM_KEYUP) keyDown[static_cast<int>(m.wParam)] = false;
    if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP) keyDown[VK_LBUTTON] = m.message == WM_LBUTTONDOWN;
    if (m.message == WM_RBUTTONDOWN || m.message == WM_RBUTTONUP) keyDown[VK_RBUTTON] = m.message == WM_RBUTTONDOWN;
}

// Takes the first message of the queue (or, with remove false, looks at it).
// User input waits there with VELK_HWND_INPUT; the window that gets it is
// chosen only now, from the focus, the capture and the windows as they are
// when it is retrieved, and input that no window may take is dropped here.
// False when the queue holds nothing to deliver.
bool NextQueued(MSG& out, bool remove) {
    auto& q = Q();
    for (;;) {
        MSG m;
        {
            std::lock_guard<std::mutex> lock(q.m);
            if (q.q.empty()) return false;
            m = q.q.front();
            if (remove || m.hwnd == VELK_HWND_INPUT) q.q.pop_front();
        }
        if (m.hwnd != VELK_HWND_INPUT) {
            if (remove) TrackKeyState(m);
            out = m;
            return true;
        }
        // The key state follows the keyboard even when nobody gets the key.
        TrackKeyState(m);
        if (!ResolveInput(m)) continue;
        if (!remove) {
            std::lock_guard<std::mutex> lock(q.m);
            q.q.push_front(m);
        }
        out = m;
        return true;
    }
}

}  // namespace

void PostInput(const MSG& m) {
    auto& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.m);
        q.q.push_back(m);
    }
    q.cv.notify_one();
}

void SetPreTranslateHook(PreTranslateHook hook) {
    L().preTranslate = hook;
}

bool PumpOne(bool wait) {
    MSG msg;
    if (wait) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) return false;
    } else {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return true;
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
    }
    if (L().preTranslate && msg.hwnd && L().preTranslate(&msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}

void DiscardQueue() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_VELK_TASK) delete reinterpret_cast<std::function<void()>*>(m.lParam);
        if (m.message == WM_QUIT) break;
    }
    L().keyDown.clear();
}

}  // namespace win::detail

using namespace win::detail;

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.m);
        MSG m;
        m.hwnd = hwnd;
        m.message = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        q.q.push_back(m);
    }
    q.cv.notify_one();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    auto& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.m);
        q.quit = true;
        q.quitCode = exitCode;
    }
    q.cv.notify_one();
}

BOOL GetMessageA(MSG* msg, HWND, UINT, UINT) {
    EnterUiThread();
    auto& q = Q();
    bool idleRan = false;
    for (;;) {
        if (NextQueued(*msg, true)) return TRUE;
        {
            std::unique_lock<std::mutex> lock(q.m);
            if (!q.q.empty()) continue;
            if (q.quit) {
                q.quit = false;
                *msg = MSG{};
                msg->message = WM_QUIT;
                msg->wParam = static_cast<WPARAM>(q.quitCode);
                return FALSE;
            }
            if (idleRan) {
                q.cv.wait(lock, [&] { return !q.q.empty() || q.quit; });
                idleRan = false;
                continue;
            }
        }
        RunIdleHooks();
        idleRan = true;
    }
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeMsg) {
    EnterUiThread();
    auto& q = Q();
    if (NextQueued(*msg, (removeMsg & PM_REMOVE) != 0)) return TRUE;
    std::lock_guard<std::mutex> lock(q.m);
    if (q.quit) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(q.quitCode);
        if (removeMsg & PM_REMOVE) q.quit = false;
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg->hwnd) {
        if (msg->message == WM_VELK_TASK) {
            auto* fn = reinterpret_cast<std::function<void()>*>(msg->lParam);
            (*fn)();
            delete fn;
        }
        return 0;
    }
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

short GetKeyState(int vk) {
    auto it = L().keyDown.find(vk);
    return (it != L().keyDown.end() && it->second) ? static_cast<short>(0x8000) : 0;
}

namespace win {

void PostTask(std::function<void()> fn) {
    auto* p = new std::function<void()>(std::move(fn));
    PostMessageA(nullptr, WM_VELK_TASK, 0, reinterpret_cast<LPARAM>(p));
}

void PumpPending() {
    EnterUiThread();
    for (;;) {
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) break;
        if (msg.message == WM_QUIT) break;
        if (!PumpOne(false)) break;
    }
    FreeDestroyedWindows();
}

int AddIdleHook(std::function<void()> fn) {
    int id = L().nextIdleHook++;
    L().idleHooks.emplace_back(id, std::move(fn));
    return id;
}

void RemoveIdleHook(int id) {
    auto& h = L().idleHooks;
    h.erase(std::remove_if(h.begin(), h.end(), [&](auto& p) { return p.first == id; }), h.end());
}

int ModalDepth() {
    return L().modalDepth;
}

bool RunModalLoop(const std::function<bool()>& cond) {
    EnterUiThread();
    ++L().modalDepth;
    bool ok = true;
    while (!cond()) {
        if (!PumpOne(true)) {
            // The loop that runs this one stops too, with the same code.
            int code;
            {
                std::lock_guard<std::mutex> lock(Q().m);
                code = Q().quitCode;
            }
            PostQuitMessage(code);
            ok = false;
            break;
        }
    }
    --L().modalDepth;
    return ok;
}

}  // namespace win
