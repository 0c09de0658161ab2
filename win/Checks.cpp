// The checks of a checked build (VELK_CHECKS=1, see Checks.h): ASSERT's
// failure, the UI thread, and the handles the layer trusts. A failed check
// is a fault of the program, never of its input, so it does not return: it
// names the caller and the place, writes a backtrace and aborts, where the
// fault is still on the stack.
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "win/Internal.h"

namespace {

[[noreturn]] void Abort() {
    void* frames[64];
    int n = backtrace(frames, 64);
    std::fputs("backtrace:\n", stderr);
    std::fflush(stderr);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    std::abort();
}

}  // namespace

namespace win {

void CheckFailed(const char* what, const char* file, int line, const char* function) {
    std::fprintf(stderr, "velk: %s in %s (%s:%d)\n", what, function, file, line);
    Abort();
}

}  // namespace win

#if VELK_CHECKS

namespace win::detail {
namespace {

// The UI thread, once there is one; a default id while there is none.
// (Made on first use: a window may be made while libraries still load.)
std::atomic<std::thread::id>& UiThread() {
    static std::atomic<std::thread::id> ui;
    return ui;
}

}  // namespace

void CheckUiThread(const std::source_location& where) {
    std::thread::id ui = UiThread().load(std::memory_order_acquire);
    if (ui == std::thread::id() || ui == std::this_thread::get_id()) return;
    std::fprintf(stderr, "velk: %s (%s:%u) is for the UI thread only, and was called from another thread\n",
                 where.function_name(), where.file_name(), static_cast<unsigned>(where.line()));
    Abort();
}

void NoteUiThread(const std::source_location& where) {
    std::thread::id none;
    UiThread().compare_exchange_strong(none, std::this_thread::get_id(), std::memory_order_acq_rel);
    CheckUiThread(where);
}

void ForgetUiThread() {
    UiThread().store(std::thread::id(), std::memory_order_release);
}

void BadHandle(HWND hwnd, const std::source_location& where) {
    std::fprintf(stderr, "velk: %s (%s:%u) was given %#" PRIxPTR ", %s\n", where.function_name(), where.file_name(),
                 static_cast<unsigned>(where.line()), reinterpret_cast<uintptr_t>(hwnd),
                 WasIssuedHandle(hwnd) ? "a window that was destroyed" : "which never named a window");
    Abort();
}

}  // namespace win::detail

#endif
