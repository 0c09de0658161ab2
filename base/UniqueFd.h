// An owning file descriptor: the one place a descriptor is closed, once,
// when its owner goes (or is given another). Closing never changes errno, so
// an owner may go out of scope between a failing call and the message that
// reads errno.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace base {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const noexcept { return m_fd; }
    bool Valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return Valid(); }

    // Gives the descriptor up without closing it.
    [[nodiscard]] int Release() noexcept { return std::exchange(m_fd, -1); }
    // Closes the descriptor held, if any, and holds fd instead.
    void Reset(int fd = -1) noexcept {
        int old = std::exchange(m_fd, fd);
        if (old >= 0) {
            int saved = errno;
            ::close(old);
            errno = saved;
        }
    }
    // Closes it now and says how that went: 0, or -1 with errno (a write
    // whose error only the close reports). The descriptor is gone either way.
    int Close() noexcept {
        int old = std::exchange(m_fd, -1);
        return old >= 0 ? ::close(old) : 0;
    }

private:
    int m_fd = -1;
};

// Both ends of a pipe, each with its owner.
struct Pipe {
    UniqueFd read;
    UniqueFd write;

    // pipe2() with flags (close-on-exec unless told otherwise); false with
    // errno set when the kernel refused.
    bool Open(int flags = O_CLOEXEC) noexcept {
        int fds[2];
        if (pipe2(fds, flags) != 0) return false;
        read.Reset(fds[0]);
        write.Reset(fds[1]);
        return true;
    }
};

}  // namespace base
