// The configuration file's key file (setting CONFIG_KEY_FILE, else
// ".velk-config.key" beside the configuration file).
//
// It is created with mode 0600 under a temporary name (O_EXCL) and then
// linked to its final name, which, unlike rename, never replaces a key that
// another process created at the same moment. The creator holds an flock on
// its temporary file until the name is gone again, so that Use() can remove
// the temporary key files of killed creators (those no one holds) at once;
// one it removes between another creator's mkostemp and flock only makes
// that creator try again. A key file that is not a regular file of exactly
// 32 bytes owned by us, or that the group or others may read or write, is
// refused and reported. The key is never logged.
#include "suite/services/ConfigKeyFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Files.h"
#include "base/UniqueFd.h"
#include "suite/services/ConfigFormat.h"
#include "suite/services/ConfigStore.h"

namespace suite {
namespace {

using configformat::kKeyBytes;

constexpr int kTempRemoved = 101;  // a temporary key file vanished before its link

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ErrnoText(int e) {
    return std::string(strerror(e));
}

}  // namespace

ConfigKeyFile::~ConfigKeyFile() {
    if (m_key) sodium_free(m_key);
}

bool ConfigKeyFile::Prepare() {
    if (!m_key) m_key = static_cast<unsigned char*>(sodium_malloc(kKeyBytes));
    if (!m_key) return false;
    sodium_memzero(m_key, kKeyBytes);
    m_loaded = false;
    return true;
}

void ConfigKeyFile::Use(const std::string& path) {
    m_path = path;
    m_loaded = false;
    RemoveStaleTemps();
}

int ConfigKeyFile::Create() {
    for (int attempt = 0;; ++attempt) {
        int r = CreateOnce();
        // ENOENT: our temporary file was taken for a dead one's (see above).
        if (r != kTempRemoved) return r;
        if (attempt == 3) {
            errno = ENOENT;
            return ConfigStore::kIoError;
        }
    }
}

int ConfigKeyFile::CreateOnce() {
    std::string tmp = m_path + ".tmp-XXXXXX";
    base::UniqueFd fd(mkostemp(tmp.data(), O_CLOEXEC));  // O_EXCL, mode 0600
    if (!fd) return ConfigStore::kIoError;
    // Held until the temporary name is gone: a sign for RemoveStaleTemps.
    while (flock(fd.Get(), LOCK_EX) != 0 && errno == EINTR) {}
    int saved = 0;
    unsigned char* fresh = static_cast<unsigned char*>(sodium_malloc(kKeyBytes));
    bool ok = fresh != nullptr && fchmod(fd.Get(), 0600) == 0;
    if (ok) {
        randombytes_buf(fresh, kKeyBytes);
        ok = base::WriteAll(fd.Get(), fresh, kKeyBytes) && fsync(fd.Get()) == 0;
    }
    if (!ok) saved = errno;
    if (fresh) sodium_free(fresh);
    if (!ok) {
        unlink(tmp.c_str());
        fd.Reset();
        errno = saved;
        return ConfigStore::kIoError;
    }
    // link() puts the key in place only if no key is there yet; a key that
    // another process created meanwhile wins and is read back by the caller.
    int linked = link(tmp.c_str(), m_path.c_str());
    int e = errno;
    unlink(tmp.c_str());
    fd.Reset();  // written and flushed already; this only lets go of the lock
    if (linked != 0 && e == ENOENT) return kTempRemoved;
    if (linked != 0 && e != EEXIST) {
        errno = e;
        return ConfigStore::kIoError;
    }
    base::SyncDirectory(base::DirectoryOf(m_path));
    return ConfigStore::kOk;
}

int ConfigKeyFile::Load(std::string* problem) {
    if (m_loaded) return ConfigStore::kOk;
    std::string why;
    int result = ConfigStore::kKeyRefused;
    base::UniqueFd fd(open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd && errno == ENOENT) {
        if (Create() != ConfigStore::kOk) {
            why = "无法创建（" + ErrnoText(errno) + "）";
            result = ConfigStore::kIoError;
        } else {
            fd.Reset(open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        }
    }
    if (!fd && why.empty()) {
        why = errno == ELOOP ? "是符号链接，拒绝使用" : "无法打开（" + ErrnoText(errno) + "）";
    }
    if (fd) {
        struct stat st {};
        if (fstat(fd.Get(), &st) != 0) {
            why = "无法读取属性";
        } else if (!S_ISREG(st.st_mode)) {
            why = "不是普通文件，拒绝使用";
        } else if (st.st_uid != geteuid()) {
            why = "不属于当前用户，拒绝使用";
        } else if ((st.st_mode & 077) != 0) {
            char mode[8];
            snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            why = std::string("权限为 ") + mode + "，组或其他用户可以访问，拒绝使用";
        } else if (st.st_size != static_cast<off_t>(kKeyBytes)) {
            why = "长度不对，拒绝使用";
        } else {
            std::string bytes;
            if (!base::ReadUpTo(fd.Get(), bytes, kKeyBytes) || bytes.size() != kKeyBytes) {
                why = "无法读取";
            } else {
                std::memcpy(m_key, bytes.data(), kKeyBytes);
                sodium_memzero(bytes.data(), bytes.size());
                m_loaded = true;
            }
        }
    }
    if (m_loaded) return ConfigStore::kOk;
    if (problem) *problem = why;
    return result;
}

void ConfigKeyFile::RemoveStaleTemps() {
    const std::string dir = base::DirectoryOf(m_path);
    const std::string prefix = BaseName(m_path) + ".tmp-";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    int dfd = dirfd(d);
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        // Only a regular file of ours that no living creator holds.
        base::UniqueFd fd(openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd) continue;
        struct stat st {
        }, again{};
        if (fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && fstatat(dfd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
            again.st_dev == st.st_dev && again.st_ino == st.st_ino)
            unlinkat(dfd, name.c_str(), 0);
    }
    closedir(d);
}

}  // namespace suite
