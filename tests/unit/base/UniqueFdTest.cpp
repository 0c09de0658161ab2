/*
 * Checks who closes a descriptor and when: at the end of its owner, on a move, a reset, a release
 * or an explicit close. The tests keep the raw number and ask the kernel whether it is still open.
 * The kernel hands out the lowest free number again, so nothing may be opened between a close and
 * the check for it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/UniqueFd.h"

namespace {

bool IsOpen(int fd) {
    // F_GETFD changes nothing and fails on a number that is not open.
    return fcntl(fd, F_GETFD) != -1;
}

int OpenNull() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(UniqueFd, ClosesWhenItsOwnerGoes) {
    int raw;
    {
        base::UniqueFd fd(OpenNull());
        raw = fd.Get();
        EXPECT_TRUE(fd.Valid());
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));
}

TEST(UniqueFd, MovingHandsOverWithoutClosing) {
    base::UniqueFd a(OpenNull());
    int raw = a.Get();
    base::UniqueFd b(std::move(a));
    // The source must be empty after the move, or both owners would close the same number.
    EXPECT_FALSE(a.Valid());
    EXPECT_EQ(b.Get(), raw);
    EXPECT_TRUE(IsOpen(raw));

    // Assigning closes what the target held, and only that.
    base::UniqueFd c(OpenNull());
    int other = c.Get();
    c = std::move(b);
    EXPECT_FALSE(IsOpen(other));
    EXPECT_TRUE(IsOpen(raw));
    EXPECT_EQ(c.Get(), raw);
    c = std::move(c);  // onto itself: still held
    EXPECT_TRUE(IsOpen(raw));
}

TEST(UniqueFd, ReleaseGivesUpResetAndCloseClose) {
    base::UniqueFd fd(OpenNull());
    int raw = fd.Release();
    EXPECT_FALSE(fd.Valid());
    EXPECT_TRUE(IsOpen(raw));

    fd.Reset(raw);
    // Opened while the first is still held, so the two numbers differ and the checks can tell them
    // apart.
    int second = OpenNull();
    fd.Reset(second);
    EXPECT_FALSE(IsOpen(raw));
    EXPECT_TRUE(IsOpen(second));

    EXPECT_EQ(fd.Close(), 0);
    EXPECT_FALSE(IsOpen(second));
    EXPECT_FALSE(fd.Valid());
    EXPECT_EQ(fd.Close(), 0);  // nothing held: nothing closed again
}

TEST(UniqueFd, ClosingKeepsErrno) {
    base::UniqueFd fd(OpenNull());
    // Set after opening and just before the close, so that only the close could disturb it.
    errno = ENOSPC;
    fd.Reset();
    EXPECT_EQ(errno, ENOSPC);
    {
        base::UniqueFd gone(OpenNull());
        errno = EACCES;
    }
    EXPECT_EQ(errno, EACCES);
}

TEST(UniqueFd, PipeEndsAreCloseOnExecUnlessAsked) {
    base::Pipe p;
    ASSERT_TRUE(p.Open());
    EXPECT_TRUE(fcntl(p.read.Get(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(p.write.Get(), F_GETFD) & FD_CLOEXEC);
    ASSERT_EQ(write(p.write.Get(), "x", 1), 1);
    char c = 0;
    ASSERT_EQ(read(p.read.Get(), &c, 1), 1);
    EXPECT_EQ(c, 'x');

    base::Pipe plain;
    // An explicit 0 replaces the default flags, which gives ends that a started program inherits.
    ASSERT_TRUE(plain.Open(0));
    EXPECT_FALSE(fcntl(plain.read.Get(), F_GETFD) & FD_CLOEXEC);
}

}  // namespace
