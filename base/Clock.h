// The monotonic clock (CLOCK_MONOTONIC), for deadlines and measured times:
// it never jumps when the wall clock is set.
#pragma once

#include <time.h>

#include <cstdint>

namespace base {

inline int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline int64_t MonotonicUs() {
    return MonotonicNs() / 1000;
}
inline int64_t MonotonicMs() {
    return MonotonicNs() / 1000000;
}

}  // namespace base
