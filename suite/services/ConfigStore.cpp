// The configuration store: the encrypted configuration file read and
// written under its lock, with a cache, and a damaged file set aside. The
// file's format is in ConfigFormat.cpp, its key in ConfigKeyFile.cpp.
//
// Writes: an exclusive flock on "<path>.lock", then the file is read again
// under the lock and the single change is applied to what is on disk (a
// second host running at the same time loses nothing), written to a
// temporary file in the same directory, fsync'd, renamed over the file, and
// the directory is fsync'd. Temporary files are only ever created under the
// exclusive lock, so any found while holding it belong to a killed writer
// and are removed (once per Open, at the first write).
//
// Reads are served from a cache that holds the document and the identity of
// the file it came from (device, inode, size, mtime and ctime in ns). The
// cached file is kept open, so its inode number cannot be handed to a newer
// file meanwhile; a stat() that matches thus proves the cache current.
// Otherwise the file is read again under a shared lock.
//
// A file that fails to decrypt or parse is renamed to
// "<path>.damaged-<YYYYMMDD-HHMMSS>" (under the exclusive lock), reported in
// the event log, and the configuration starts empty. A missing file is
// simply empty. A file of a newer format version is left alone and refused.
#include "suite/services/ConfigStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "base/Files.h"
#include "suite/Settings.h"
#include "suite/SuiteEventLog.h"
#include "suite/services/ConfigFormat.h"
#include "win/Text.h"

namespace suite {
namespace {

constexpr off_t kMaxFileBytes = off_t(1) << 30;
constexpr int kNeedExclusive = 100;  // internal: damage found under a shared lock

int64_t Ns(const struct timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "Wed Mar  1 21:59:35 2017", local time, English names whatever the locale.
std::string Timestamp() {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", days[tm.tm_wday % 7], months[tm.tm_mon % 12], tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return buf;
}

std::string AsideSuffix() {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, ".damaged-%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string ErrnoText(int e) {
    return std::string(strerror(e));
}

}  // namespace

// ---------------------------------------------------------------- locking

class ConfigStore::FileLock {
public:
    FileLock(const std::string& path, bool exclusive) {
        m_fd.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
        if (!m_fd) {
            m_error = errno;
            // A reader on a directory it may not write to goes on without
            // the lock: no writer can take it there either.
            if (!exclusive && (m_error == EACCES || m_error == EROFS)) {
                m_fd.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
                if (!m_fd) m_ok = true;  // no lock file at all: nobody writes
            }
            if (!m_fd) return;
        }
        int r;
        do {
            r = flock(m_fd.Get(), exclusive ? LOCK_EX : LOCK_SH);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            m_error = errno;
            return;
        }
        m_ok = true;
    }
    // Closing the lock file (m_fd's owner) releases the lock.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return m_ok; }
    int error() const { return m_error; }

private:
    base::UniqueFd m_fd;
    bool m_ok = false;
    int m_error = 0;
};

// ---------------------------------------------------------------- store

ConfigStore::ConfigStore() = default;

ConfigStore::~ConfigStore() {
    DropCache();
}

void ConfigStore::DropCache() {
    m_cacheFd.Reset();
    m_cacheValid = false;
    m_cacheId = FileId{};
    m_doc = ConfigDocument{};
    ++m_changes;
}

void ConfigStore::Report(const char* function, int line, const std::string& messageGbk) {
    WriteSysEventLog("VELKClient.exe", Timestamp(), "CCryptConfigFile", function, line, messageGbk, "一般问题");
}

int ConfigStore::Open(const std::string& path, const std::string& options) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!options.empty() || path.empty() || path.back() == '/') return kBadArgument;
    std::string osPath;
    if (!win::GbkToUtf8(path, osPath) || osPath.find('\0') != std::string::npos) return kBadArgument;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(osPath, ec);
    if (ec) return kBadArgument;
    if (sodium_init() < 0) return kIoError;

    DropCache();
    if (!m_keyFile.Prepare()) return kIoError;
    m_keyReported = m_newerReported = m_asideFailReported = m_tempsCleaned = false;

    m_pathGbk = path;
    m_path = abs.string();
    m_dir = base::DirectoryOf(m_path);
    m_lockPath = m_path + ".lock";
    std::string keyPath = Setting("CONFIG_KEY_FILE");
    if (keyPath.empty()) keyPath = m_dir + "/.velk-config.key";
    m_keyFile.Use(keyPath);
    m_open = true;
    return Refresh();
}

bool ConfigStore::CacheIsCurrent() const {
    if (!m_cacheValid) return false;
    struct stat st {};
    if (stat(m_path.c_str(), &st) != 0) return errno == ENOENT && !m_cacheId.present;
    FileId id{true, st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
    return id == m_cacheId;
}

int ConfigStore::Refresh() {
    if (!m_open) return kNotOpen;
    if (CacheIsCurrent()) return kOk;
    {
        FileLock shared(m_lockPath, false);
        if (!shared.ok()) return kIoError;
        int r = LoadLocked(false);
        if (r != kNeedExclusive) return r;
    }
    FileLock exclusive(m_lockPath, true);
    if (!exclusive.ok()) return kIoError;
    return LoadLocked(true);
}

int ConfigStore::LoadLocked(bool exclusive) {
    base::UniqueFd fd(open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        if (errno != ENOENT) return kIoError;
        DropCache();
        m_cacheValid = true;  // a missing file is an empty configuration
        return kOk;
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) return kIoError;
    FileId id{true, st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
    if (m_cacheValid && id == m_cacheId) return kOk;
    std::string bytes;
    if (!base::ReadUpTo(fd.Get(), bytes, static_cast<size_t>(st.st_size))) return kIoError;
    ConfigDocument doc;
    bool damaged = false;
    std::string reason;
    int r = Decode(bytes, doc, damaged, reason);
    if (r == kOk && !damaged) {
        DropCache();
        m_cacheFd = std::move(fd);
        m_cacheId = id;
        m_doc = std::move(doc);
        m_cacheValid = true;
        ++m_changes;
        return kOk;
    }
    fd.Reset();
    if (!damaged) return r;
    if (!exclusive) return kNeedExclusive;
    r = SetAsideLocked(reason);
    if (r != kOk) return r;
    DropCache();
    m_cacheValid = true;  // the file is gone: start empty
    return kOk;
}

std::string ConfigStore::PathForMessage(const std::string& osPath) const {
    return win::ToGbk(osPath);
}

int ConfigStore::Decode(const std::string& bytes, ConfigDocument& doc, bool& damaged, std::string& reason) {
    using configformat::Header;
    using configformat::Opened;
    damaged = true;
    uint32_t version = 0;
    switch (configformat::CheckHeader(bytes, version)) {
    case Header::kNotOurs:
        reason = "不是本程序的配置文件";
        return kOk;
    case Header::kBadVersion:
        reason = "格式版本无效";
        return kOk;
    case Header::kNewer:
        damaged = false;
        if (!m_newerReported) {
            m_newerReported = true;
            Report("ConfigStore::Decode", __LINE__,
                   "配置文件 " + PathForMessage(m_path) + " 由较新的版本写入（格式 " + std::to_string(version) +
                       "），本程序不读也不改写它");
        }
        return kNewerFormat;
    case Header::kTruncated:
        reason = "文件被截断";
        return kOk;
    case Header::kOurs:
        break;
    }
    int r = EnsureKey();
    if (r != kOk) {
        damaged = false;
        return r;
    }
    switch (configformat::OpenFile(bytes, m_keyFile.Key(), doc)) {
    case Opened::kNotDecrypted:
        reason = "解密失败（文件已损坏，或由另一个密钥写入）";
        return kOk;
    case Opened::kNotParsed:
        reason = "内容格式错误";
        return kOk;
    case Opened::kOk:
        break;
    }
    damaged = false;
    return kOk;
}

int ConfigStore::EnsureKey() {
    if (m_keyFile.Loaded()) return kOk;
    std::string problem;
    int result = m_keyFile.Load(&problem);
    if (result == kOk) return kOk;
    if (!m_keyReported) {
        m_keyReported = true;
        Report("ConfigStore::EnsureKey", __LINE__,
               "配置文件 " + PathForMessage(m_path) + " 的密钥文件 " + PathForMessage(m_keyFile.Path()) + " " +
                   problem + "；配置文件保持原样");
    }
    return result;
}

int ConfigStore::SetAsideLocked(const std::string& reason) {
    const std::string base = m_path + AsideSuffix();
    std::string aside = base;
    struct stat st {};
    for (int n = 2; lstat(aside.c_str(), &st) == 0; ++n) {
        if (n > 1000) return kDamagedKept;
        aside = base + "-" + std::to_string(n);
    }
    if (rename(m_path.c_str(), aside.c_str()) != 0) {
        int e = errno;
        if (m_asideFailReported) return kDamagedKept;
        m_asideFailReported = true;
        Report("ConfigStore::SetAsideLocked", __LINE__,
               "配置文件 " + PathForMessage(m_path) + " 无法解密或解析（" + reason + "），也无法移到一旁（" +
                   ErrnoText(e) + "）；文件保持原样，不会被覆盖");
        return kDamagedKept;
    }
    base::SyncDirectory(m_dir);
    Report("ConfigStore::SetAsideLocked", __LINE__,
           "配置文件 " + PathForMessage(m_path) + " 无法解密或解析（" + reason + "），已移到 " + PathForMessage(aside) +
               "；改用空的配置");
    return kOk;
}

void ConfigStore::RemoveStaleTempFilesLocked() {
    if (m_tempsCleaned) return;
    m_tempsCleaned = true;
    const std::string prefix = BaseName(m_path) + ".tmp-";
    DIR* d = opendir(m_dir.c_str());
    if (!d) return;
    int dfd = dirfd(d);
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            unlinkat(dfd, name.c_str(), 0);
    }
    closedir(d);
}

// Writes m_doc, which the caller has just changed from what is on disk. On
// success the cache stands for the new file; on failure it is dropped, so
// that the next operation reads the file again.
int ConfigStore::StoreLocked() {
    RemoveStaleTempFilesLocked();
    int r = EnsureKey();
    if (r != kOk) {
        DropCache();
        return r;
    }

    std::string file = configformat::SealFile(m_doc, m_keyFile.Key());
    base::AtomicWrite how;
    how.durable = true;
    how.tempSuffix = ".tmp-XXXXXX";  // what RemoveStaleTempFilesLocked looks for
    base::AtomicWriteResult written = base::WriteFileAtomic(m_path, file, how);
    switch (written.failed) {
    case base::AtomicWriteStep::kNone:
    case base::AtomicWriteStep::kSyncDirectory:
        break;
    case base::AtomicWriteStep::kCreate:
        DropCache();
        Report("ConfigStore::StoreLocked", __LINE__,
               "配置文件 " + PathForMessage(m_path) + " 无法写入（" + ErrnoText(written.error) + "）");
        return kIoError;
    case base::AtomicWriteStep::kWrite:
    case base::AtomicWriteStep::kRename:
        DropCache();
        Report("ConfigStore::StoreLocked", __LINE__,
               "配置文件 " + PathForMessage(m_path) + " 无法写入（" + ErrnoText(written.error) + "）；文件保持原样");
        return kIoError;
    }
    struct stat st {};
    if (fstat(written.file.Get(), &st) == 0) {
        m_cacheFd = std::move(written.file);
        m_cacheId = FileId{true, st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
        m_cacheValid = true;
    } else {
        DropCache();
    }
    if (written.failed == base::AtomicWriteStep::kSyncDirectory) {
        Report(
            "ConfigStore::StoreLocked", __LINE__,
            "配置文件 " + PathForMessage(m_path) + " 已写入，但目录无法同步到磁盘（" + ErrnoText(written.error) + "）");
        return kIoError;
    }
    return kOk;
}

int ConfigStore::Read(const std::string& section, const std::string& key, std::string& value, bool& found) {
    std::lock_guard<std::mutex> lock(m_mutex);
    found = false;
    int r = Refresh();
    if (r != kOk) return r;
    if (const std::string* v = m_doc.Find(section, key)) {
        value = *v;
        found = true;
    }
    return kOk;
}

int ConfigStore::KeyNames(const std::string& section, std::vector<std::string>& keys) {
    std::lock_guard<std::mutex> lock(m_mutex);
    keys.clear();
    int r = Refresh();
    if (r != kOk) return r;
    keys = m_doc.KeyNames(section);
    return kOk;
}

int ConfigStore::Write(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return kNotOpen;
    constexpr size_t kMaxText = 0xFFFFFFFFu;
    if (section.size() > kMaxText || key.size() > kMaxText || value.size() > kMaxText) return kBadArgument;
    FileLock exclusive(m_lockPath, true);
    if (!exclusive.ok()) return kIoError;
    int r = LoadLocked(true);  // what is on disk now, not what we saw earlier
    if (r != kOk) return r;
    m_doc.Set(section, key, value);
    ++m_changes;
    return StoreLocked();
}

int ConfigStore::Delete(const std::string& section, const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return kNotOpen;
    FileLock exclusive(m_lockPath, true);
    if (!exclusive.ok()) return kIoError;
    int r = LoadLocked(true);
    if (r != kOk) return r;
    if (!m_doc.Erase(section, key)) return kOk;  // already gone
    ++m_changes;
    return StoreLocked();
}

uint64_t ConfigStore::Changes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_changes;
}

}  // namespace suite
