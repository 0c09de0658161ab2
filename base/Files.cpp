/*
 * Reads files whole or up to a limit, and replaces them through a temporary file, using raw system
 * calls. Descriptors opened here sit in a UniqueFd, so early returns close them and leave errno as
 * it was. WriteTemporary makes and fills the new file, PutInPlace renames it over the target, and
 * the open descriptor travels between them inside the result. A failure is reported as the step
 * plus the errno it left, so cleanup before Failed must preserve errno.
 */
#include "base/Files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace base {

bool ReadWholeFile(const std::string& path, std::string& out) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    // Cleared only once the open has succeeded: a failed open leaves the caller's old content, a
    // failed read leaves the part read so far.
    out.clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd.Get(), buf, sizeof buf);
        if (n > 0) out.append(buf, size_t(n));
        else if (n == 0) return true;
        else if (errno != EINTR) return false;
    }
}

bool ReadUpTo(int fd, std::string& out, size_t limit) {
    // Sized to the full limit first so that read can fill it directly, then cut to what arrived:
    // with limit 4096 and reads of 1000 and 500 bytes, out ends at 1500.
    out.resize(limit);
    size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd, out.data() + got, limit - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.resize(got);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A zero return sets no errno, and trying again could loop for ever.
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/hosts" the slash is at 0, and substr would give an empty name.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string ProgramDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminator and cuts silently, so a completely filled buffer may hold a
    // shortened path.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return ".";
    return DirectoryOf(std::string(buf, static_cast<size_t>(n)));
}

bool SyncDirectory(const std::string& dir) {
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && fsync(fd.Get()) == 0;
}

namespace {

AtomicWriteResult Failed(AtomicWriteResult result, AtomicWriteStep step) {
    result.failed = step;
    result.error = errno;
    return result;
}

}  // namespace

AtomicWriteResult WriteTemporary(const std::string& path, std::string_view content, const AtomicWrite& how,
                                 std::string& temp) {
    AtomicWriteResult result;
    temp = path + how.tempSuffix;
    // mkostemp writes the unique name into temp itself, which the unlink and the later rename
    // depend on.
    UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return Failed(std::move(result), AtomicWriteStep::kCreate);
    // mkostemp creates the file as 0600; fchmod then sets the exact mode, which the umask does not
    // reduce.
    if (fchmod(fd.Get(), how.mode) != 0 || !WriteAll(fd.Get(), content.data(), content.size()) ||
        (how.durable && fsync(fd.Get()) != 0)) {
        int e = errno;
        unlink(temp.c_str());
        errno = e;
        return Failed(std::move(result), AtomicWriteStep::kWrite);
    }
    result.file = std::move(fd);
    return result;
}

AtomicWriteResult PutInPlace(const std::string& temp, const std::string& path, UniqueFd file, const AtomicWrite& how) {
    AtomicWriteResult result;
    if (rename(temp.c_str(), path.c_str()) != 0) {
        // unlink may overwrite errno, and Failed must report the rename's.
        int e = errno;
        unlink(temp.c_str());
        errno = e;
        return Failed(std::move(result), AtomicWriteStep::kRename);
    }
    // Handed over before the folder flush, since the rename is already done and kSyncDirectory
    // must carry the file too.
    result.file = std::move(file);
    if (how.durable && !SyncDirectory(DirectoryOf(path)))
        return Failed(std::move(result), AtomicWriteStep::kSyncDirectory);
    return result;
}

AtomicWriteResult WriteFileAtomic(const std::string& path, std::string_view content, const AtomicWrite& how) {
    std::string temp;
    AtomicWriteResult written = WriteTemporary(path, content, how, temp);
    if (!written.ok()) return written;
    return PutInPlace(temp, path, std::move(written.file), how);
}

std::string AtomicWriteError(const std::string& path, const AtomicWriteResult& result) {
    return (result.failed == AtomicWriteStep::kSyncDirectory ? "cannot flush the folder of " : "cannot write ") + path +
           ": " + std::strerror(result.error);
}

bool WriteFileAtomic(const std::string& path, const std::string& content, unsigned mode, std::string* error,
                     bool durable) {
    AtomicWrite how;
    how.mode = mode;
    how.durable = durable;
    AtomicWriteResult r = WriteFileAtomic(path, content, how);
    if (r.ok()) return true;
    if (error) *error = AtomicWriteError(path, r);
    return false;
}

}  // namespace base
