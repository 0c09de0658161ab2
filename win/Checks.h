// What a checked build of the window layer makes sure of. The comments of
// the layer promise that window, GDI and loop calls come from one thread
// (the UI thread) and that the handles it trusts name windows; a checked
// build ends the program with a message naming the caller as soon as one
// of these promises, or an ASSERT of the code above the layer, is broken.
// VELK_CHECKS is 1 in debug builds and in the sanitizer build that
// `make test` runs (and with -DVELK_CHECKS=ON); otherwise every check
// compiles to nothing.
#pragma once

#ifndef VELK_CHECKS
#define VELK_CHECKS 0
#endif

namespace win {

inline constexpr bool kChecks = VELK_CHECKS != 0;

// Writes "what" with the place it failed (and a backtrace) to stderr and
// aborts. ASSERT calls it in a checked build.
[[noreturn]] void CheckFailed(const char* what, const char* file, int line, const char* function);

}  // namespace win
