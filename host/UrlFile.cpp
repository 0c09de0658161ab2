/*
 * Puts one line of text into a file in a folder that was checked beforehand, and takes the file
 * away again. Open vets the folder and keeps a descriptor to it; Write and Remove then work from
 * that descriptor with the bare file name, so Write needs a successful Open first. Write notes the
 * device and inode of its file, which Remove compares before it unlinks. A mutex guards the shared
 * fields.
 */
#include "host/UrlFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Files.h"

namespace host {
namespace {

std::string Octal(mode_t mode) {
    // The mask leaves at most four octal digits, which fit with the terminator: 040775 prints as
    // 0775.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", unsigned(mode & 07777));
    return buf;
}

}  // namespace

UrlFile::~UrlFile() {
    Remove();
}

bool UrlFile::Open(const std::string& path, std::string* why) {
    auto fail = [&](const std::string& what) {
        if (why) *why = "--url-file " + path + ": " + what;
        return false;
    };
    // "a/url" gives the name "url", a bare "url" is the whole name, and "a/" gives an empty name
    // and is refused.
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return fail("names a folder, not a file");
    const std::string dir = base::DirectoryOf(path);
    // The folder itself, wherever a link in its path leads: what is checked
    // is the folder the file will be written in.
    base::UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail("cannot open its folder " + dir + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd.Get(), &st) != 0) return fail("cannot read its folder " + dir + ": " + std::strerror(errno));
    if (st.st_uid != geteuid())
        return fail("its folder " + dir + " belongs to another user (uid " + std::to_string(st.st_uid) +
                    "); the address with its token goes only into a folder of your own, such as "
                    "$XDG_RUNTIME_DIR");
    // The sticky bit does not help: mode 1777 is refused too.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return fail("others may write in its folder " + dir + " (mode " + Octal(st.st_mode) +
                    "); the address with its token goes only into a folder no one else may write, such as "
                    "$XDG_RUNTIME_DIR");
    // Asks with the effective ids, as the later openat will.
    if (faccessat(fd.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return fail("its folder " + dir + " cannot be written: " + std::strerror(errno));
    struct stat there;
    // A rename cannot put a file over a folder. A missing name passes, and a link is not followed.
    if (fstatat(fd.Get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode))
        return fail("is a folder");
    // Fields change only from here on, so a failed Open leaves an earlier one in force.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dir = std::move(fd);
    m_path = path;
    m_name = name;
    m_written = false;
    return true;
}

bool UrlFile::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dir.Valid();
}

std::string UrlFile::Path() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

bool UrlFile::Write(const std::string& url, std::string* why) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto fail = [&](int e) {
        if (why) *why = "cannot write the address file " + m_path + ": " + std::strerror(e);
        return false;
    };
    if (!m_dir) return fail(EBADF);
    // A temporary name of this process's own beside it, then the rename.
    std::string temp;
    base::UniqueFd fd;
    // O_EXCL refuses a name that exists; only then is the next number tried.
    for (int n = 0; n < 100 && !fd; ++n) {
        temp = "." + m_name + "." + std::to_string(getpid()) + "-" + std::to_string(n);
        fd.Reset(openat(m_dir.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) break;
    }
    if (!fd) return fail(errno);
    const std::string text = url + "\n";
    struct stat st {};
    // The umask may have cut the mode given to openat. The inode stays the same through the
    // rename.
    bool ok =
        fchmod(fd.Get(), 0600) == 0 && base::WriteAll(fd.Get(), text.data(), text.size()) && fstat(fd.Get(), &st) == 0;
    // Saved before Close and unlinkat can change it.
    int e = errno;
    if (fd.Close() != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && renameat(m_dir.Get(), temp.c_str(), m_dir.Get(), m_name.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        unlinkat(m_dir.Get(), temp.c_str(), 0);
        return fail(e);
    }
    m_written = true;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    return true;
}

void UrlFile::Remove() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_written) return;
    // Cleared first, so a second call, such as the destructor's, does nothing.
    m_written = false;
    // Only the file written here: another run told to use the same path
    // may have put its own in its place since.
    struct stat st;
    if (fstatat(m_dir.Get(), m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == m_dev && st.st_ino == m_ino)
        unlinkat(m_dir.Get(), m_name.c_str(), 0);
}

}  // namespace host
