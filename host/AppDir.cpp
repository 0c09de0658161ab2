/*
 * Tests a folder by writing a file there, and turns a failure into one line for the log.
 * AppDirWarning gets the folder from the suite and passes it to CheckFolderWritable, which reports
 * the first step that fails. That step's text and errno come back through why and become part of
 * the warning.
 */
#include "host/AppDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/UniqueFd.h"
#include "suite/SuiteSystem.h"
#include "win/Text.h"

namespace host {

namespace {

std::string Reason(int e) {
    return std::strerror(e);
}

}  // namespace

bool CheckFolderWritable(const std::string& dir, std::string* why) {
    // "data//" becomes "data", while "/" keeps its one slash.
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (d.empty()) {
        if (why) *why = "no folder is named";
        return false;
    }
    struct stat st {};
    if (stat(d.c_str(), &st) != 0) {
        int e = errno;
        // EEXIST can mean that the name appeared after the stat above, so the second stat decides.
        // mkdir makes one level only; a missing parent fails here.
        if (e != ENOENT || (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST)) {
            // The ENOENT came from stat; mkdir's errno is the reason to report.
            if (e == ENOENT) e = errno;
            if (why) *why = "it cannot be made: " + Reason(e);
            return false;
        }
        if (stat(d.c_str(), &st) != 0) {
            if (why) *why = Reason(errno);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        if (why) *why = "it is not a folder";
        return false;
    }
    // A real file, created, written and removed: permission bits alone do
    // not tell (root, a read-only mount, a full disk, an ACL).
    std::string probe = d + "/.velk-write-probe-XXXXXX";
    int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = "no file can be created in it: " + Reason(errno);
        return false;
    }
    base::UniqueFd file(fd);
    static const char kByte = 'v';
    ssize_t n;
    do {
        n = ::write(file.Get(), &kByte, 1);
    } while (n < 0 && errno == EINTR);
    // A write of zero bytes sets no errno, so ENOSPC stands in.
    int writeErrno = n == 1 ? 0 : (n < 0 ? errno : ENOSPC);
    // fsync brings out errors that write left pending; EINVAL only says that this file cannot be
    // synced.
    if (writeErrno == 0 && fsync(file.Get()) != 0 && errno != EINVAL) writeErrno = errno;
    file.Reset();
    // Runs after a failed write too, so the probe does not stay behind.
    int unlinkErrno = unlink(probe.c_str()) == 0 ? 0 : errno;
    if (writeErrno != 0) {
        if (why) *why = "a file in it cannot be written: " + Reason(writeErrno);
        return false;
    }
    if (unlinkErrno != 0) {
        if (why) *why = "a file in it cannot be removed: " + Reason(unlinkErrno) + " (" + probe + " is left)";
        return false;
    }
    return true;
}

std::string AppDirWarning() {
    const std::string consequence =
        "saving and deleting configurations will fail; --app-dir DIR names a folder that can be written";
    std::string gbk;
    if (CDirectoryEx::GetApplicationPath(gbk) != 0 || gbk.empty())
        return "no application folder could be found or made: " + consequence;
    std::string dir = win::ToUtf8(gbk);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string why;
    if (CheckFolderWritable(dir, &why)) return {};
    return "the application folder " + dir + " cannot be written (" + why + "): " + consequence;
}

}  // namespace host
