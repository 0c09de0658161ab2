// The encrypted configuration file.
//
// File layout (all integers little-endian):
//   0   8 bytes  magic "VELKCFG\x1a"
//   8   4 bytes  format version (1)
//   12 24 bytes  nonce, fresh and random for every write
//   36  ...      XChaCha20-Poly1305 (IETF) ciphertext of the payload, with
//                its 16-byte tag; bytes 0..11 are the associated data, so
//                the header cannot be changed without detection.
// Payload, version 1 (a "text" is a u32 length followed by that many bytes,
// so keys and values may hold any bytes: "=", "[", "]", ",", line breaks,
// NUL):
//   u32 section count, then per section:
//     text name; u32 key count; per key: text key, text value;
//     u8 flags (bit 0: a deleted key is remembered), then if set:
//       text deleted key; u32 its former position.
// Names of sections and keys are compared byte for byte.
//
// Order of keys: a key written anew goes after the existing keys of its
// section; rewriting an existing key keeps its place. A key that is deleted
// and then written again at once keeps its place too: each section
// remembers its most recently deleted key and that key's position. Writing
// that same key next puts it back at the remembered position; any other
// change of the section (writing or deleting another key, rewriting an
// existing one) forgets it. The memory is stored in the file, so that it
// stays true when another process changes the file in between (that change
// forgets it) and across a restart.
//
// Key: 32 random bytes per installation in a key file (setting
// CONFIG_KEY_FILE, else ".velk-config.key" beside the configuration file).
// It is created with mode 0600 under a temporary name (O_EXCL) and then
// linked to its final name, which, unlike rename, never replaces a key that
// another process created at the same moment. The creator holds an flock on
// its temporary file until the name is gone again, so that Open can remove
// the temporary key files of killed creators (those no one holds) at once;
// one it removes between another creator's mkostemp and flock only makes
// that creator try again. A key file that is not a
// regular file of exactly 32 bytes owned by us, or that the group or others
// may read or write, is refused and reported. The key is never logged.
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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "suite/Settings.h"
#include "suite/SuiteEventLog.h"
#include "win/Text.h"

namespace suite {
namespace {

constexpr char kMagic[8] = {'V', 'E', 'L', 'K', 'C', 'F', 'G', '\x1a'};
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr off_t kMaxFileBytes = off_t(1) << 30;
constexpr int kNeedExclusive = 100;  // internal: damage found under a shared lock
constexpr int kTempRemoved = 101;    // internal: a temporary key file vanished before its link

static_assert(kKeyBytes == 32, "the key file holds 32 bytes");

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, const std::string& s) {
    PutU32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

class Reader {
public:
    explicit Reader(const std::string& b) : m_b(b) {}
    bool U32(uint32_t& v) {
        if (m_b.size() - m_pos < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<unsigned char>(m_b[m_pos + i])) << (8 * i);
        m_pos += 4;
        return true;
    }
    bool U8(uint8_t& v) {
        if (m_pos >= m_b.size()) return false;
        v = static_cast<unsigned char>(m_b[m_pos++]);
        return true;
    }
    bool Text(std::string& s) {
        uint32_t n;
        if (!U32(n) || m_b.size() - m_pos < n) return false;
        s.assign(m_b, m_pos, n);
        m_pos += n;
        return true;
    }
    size_t Left() const { return m_b.size() - m_pos; }

private:
    const std::string& m_b;
    size_t m_pos = 0;
};

int64_t Ns(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FsyncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, std::string& out, size_t expected) {
    out.resize(expected);
    size_t got = 0;
    while (got < expected) {
        ssize_t n = ::read(fd, out.data() + got, expected - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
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
    snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", days[tm.tm_wday % 7],
             months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
             tm.tm_year + 1900);
    return buf;
}

std::string AsideSuffix() {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, ".damaged-%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string ErrnoText(int e) { return std::string(strerror(e)); }

}  // namespace

// ---------------------------------------------------------------- document

void ConfigSection::Reindex() {
    index.clear();
    for (size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].first, i);
}

const ConfigSection* ConfigDocument::FindSection(const std::string& name) const {
    auto it = m_sectionIndex.find(name);
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

ConfigSection& ConfigDocument::SectionFor(const std::string& name) {
    auto it = m_sectionIndex.find(name);
    if (it != m_sectionIndex.end()) return m_sections[it->second];
    m_sections.push_back(ConfigSection{});
    m_sections.back().name = name;
    m_sectionIndex.emplace(name, m_sections.size() - 1);
    return m_sections.back();
}

const std::string* ConfigDocument::Find(const std::string& section, const std::string& key) const {
    const ConfigSection* s = FindSection(section);
    if (!s) return nullptr;
    auto it = s->index.find(key);
    return it == s->index.end() ? nullptr : &s->entries[it->second].second;
}

std::vector<std::string> ConfigDocument::KeyNames(const std::string& section) const {
    std::vector<std::string> keys;
    if (const ConfigSection* s = FindSection(section)) {
        keys.reserve(s->entries.size());
        for (const auto& e : s->entries) keys.push_back(e.first);
    }
    return keys;
}

void ConfigDocument::Set(const std::string& section, const std::string& key,
                         const std::string& value) {
    ConfigSection& s = SectionFor(section);
    auto it = s.index.find(key);
    if (it != s.index.end()) {
        s.entries[it->second].second = value;
    } else if (s.hasDeleted && s.deletedKey == key) {
        size_t pos = std::min<size_t>(s.deletedPos, s.entries.size());
        s.entries.insert(s.entries.begin() + static_cast<ptrdiff_t>(pos), {key, value});
        s.Reindex();
    } else {
        s.entries.emplace_back(key, value);
        s.index.emplace(key, s.entries.size() - 1);
    }
    s.hasDeleted = false;
    s.deletedKey.clear();
    s.deletedPos = 0;
}

bool ConfigDocument::Erase(const std::string& section, const std::string& key) {
    auto sit = m_sectionIndex.find(section);
    if (sit == m_sectionIndex.end()) return false;
    ConfigSection& s = m_sections[sit->second];
    auto it = s.index.find(key);
    if (it == s.index.end()) return false;
    size_t pos = it->second;
    s.entries.erase(s.entries.begin() + static_cast<ptrdiff_t>(pos));
    s.Reindex();
    s.hasDeleted = true;
    s.deletedKey = key;
    s.deletedPos = static_cast<uint32_t>(pos);
    return true;
}

std::string ConfigDocument::Serialize() const {
    std::string out;
    uint32_t count = 0;
    for (const auto& s : m_sections)
        if (!s.entries.empty() || s.hasDeleted) ++count;
    PutU32(out, count);
    for (const auto& s : m_sections) {
        if (s.entries.empty() && !s.hasDeleted) continue;
        PutText(out, s.name);
        PutU32(out, static_cast<uint32_t>(s.entries.size()));
        for (const auto& e : s.entries) {
            PutText(out, e.first);
            PutText(out, e.second);
        }
        out.push_back(s.hasDeleted ? 1 : 0);
        if (s.hasDeleted) {
            PutText(out, s.deletedKey);
            PutU32(out, s.deletedPos);
        }
    }
    return out;
}

bool ConfigDocument::Parse(const std::string& bytes, ConfigDocument& out) {
    ConfigDocument doc;
    Reader r(bytes);
    uint32_t sections;
    if (!r.U32(sections) || sections > r.Left() / 9) return false;
    for (uint32_t i = 0; i < sections; ++i) {
        std::string name;
        uint32_t keys;
        if (!r.Text(name) || doc.m_sectionIndex.count(name) || !r.U32(keys) || keys > r.Left() / 8)
            return false;
        ConfigSection& s = doc.SectionFor(name);
        s.entries.reserve(keys);
        for (uint32_t k = 0; k < keys; ++k) {
            std::string key, value;
            if (!r.Text(key) || !r.Text(value)) return false;
            if (!s.index.emplace(key, s.entries.size()).second) return false;
            s.entries.emplace_back(std::move(key), std::move(value));
        }
        uint8_t flags;
        if (!r.U8(flags) || flags > 1) return false;
        if (flags) {
            if (!r.Text(s.deletedKey) || !r.U32(s.deletedPos)) return false;
            if (s.deletedPos > s.entries.size() || s.index.count(s.deletedKey)) return false;
            s.hasDeleted = true;
        }
    }
    if (r.Left() != 0) return false;
    out = std::move(doc);
    return true;
}

// ---------------------------------------------------------------- locking

class ConfigStore::FileLock {
public:
    FileLock(const std::string& path, bool exclusive) {
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
        if (m_fd < 0) {
            m_error = errno;
            // A reader on a directory it may not write to goes on without
            // the lock: no writer can take it there either.
            if (!exclusive && (m_error == EACCES || m_error == EROFS)) {
                m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
                if (m_fd < 0) m_ok = true;  // no lock file at all: nobody writes
            }
            if (m_fd < 0) return;
        }
        int r;
        do {
            r = flock(m_fd, exclusive ? LOCK_EX : LOCK_SH);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            m_error = errno;
            return;
        }
        m_ok = true;
    }
    ~FileLock() {
        if (m_fd >= 0) close(m_fd);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return m_ok; }
    int error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_ok = false;
    int m_error = 0;
};

// ---------------------------------------------------------------- store

ConfigStore::ConfigStore() = default;

ConfigStore::~ConfigStore() {
    DropCache();
    if (m_key) sodium_free(m_key);
}

void ConfigStore::DropCache() {
    if (m_cacheFd >= 0) close(m_cacheFd);
    m_cacheFd = -1;
    m_cacheValid = false;
    m_cacheId = FileId{};
    m_doc = ConfigDocument{};
}

void ConfigStore::Report(const char* function, int line, const std::string& messageGbk) {
    WriteSysEventLog("VELKClient.exe", Timestamp(), "CCryptConfigFile", function, line,
                     messageGbk, "一般问题");
}

int ConfigStore::Open(const std::string& path, const std::string& options) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!options.empty() || path.empty() || path.back() == '/') return kBadArgument;
    std::string osPath;
    if (!win::GbkToUtf8(path, osPath) || osPath.find('\0') != std::string::npos)
        return kBadArgument;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(osPath, ec);
    if (ec) return kBadArgument;
    if (sodium_init() < 0) return kIoError;

    DropCache();
    if (!m_key) m_key = static_cast<unsigned char*>(sodium_malloc(kKeyBytes));
    if (!m_key) return kIoError;
    sodium_memzero(m_key, kKeyBytes);
    m_keyLoaded = m_keyReported = m_newerReported = m_asideFailReported = m_tempsCleaned = false;

    m_pathGbk = path;
    m_path = abs.string();
    m_dir = DirectoryOf(m_path);
    m_lockPath = m_path + ".lock";
    m_keyPath = Setting("CONFIG_KEY_FILE");
    if (m_keyPath.empty()) m_keyPath = m_dir + "/.velk-config.key";
    RemoveStaleKeyTemps();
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
    int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) return kIoError;
        DropCache();
        m_cacheValid = true;  // a missing file is an empty configuration
        return kOk;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        close(fd);
        return kIoError;
    }
    FileId id{true, st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
    if (m_cacheValid && id == m_cacheId) {
        close(fd);
        return kOk;
    }
    std::string bytes;
    if (!ReadAll(fd, bytes, static_cast<size_t>(st.st_size))) {
        close(fd);
        return kIoError;
    }
    ConfigDocument doc;
    bool damaged = false;
    std::string reason;
    int r = Decode(bytes, doc, damaged, reason);
    if (r == kOk && !damaged) {
        DropCache();
        m_cacheFd = fd;
        m_cacheId = id;
        m_doc = std::move(doc);
        m_cacheValid = true;
        return kOk;
    }
    close(fd);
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

int ConfigStore::Decode(const std::string& bytes, ConfigDocument& doc, bool& damaged,
                        std::string& reason) {
    damaged = true;
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        reason = "不是本程序的配置文件";
        return kOk;
    }
    uint32_t version = 0;
    for (int i = 0; i < 4; ++i)
        version |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[8 + i])) << (8 * i);
    if (version == 0) {
        reason = "格式版本无效";
        return kOk;
    }
    if (version > kFormatVersion) {
        damaged = false;
        if (!m_newerReported) {
            m_newerReported = true;
            Report("ConfigStore::Decode", __LINE__,
                   "配置文件 " + PathForMessage(m_path) + " 由较新的版本写入（格式 " +
                       std::to_string(version) + "），本程序不读也不改写它");
        }
        return kNewerFormat;
    }
    if (bytes.size() < kHeaderBytes + kNonceBytes + kTagBytes) {
        reason = "文件被截断";
        return kOk;
    }
    int r = EnsureKey();
    if (r != kOk) {
        damaged = false;
        return r;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t cipherBytes = bytes.size() - kHeaderBytes - kNonceBytes;
    std::string plain(cipherBytes - kTagBytes, '\0');
    unsigned long long plainLen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &plainLen, nullptr,
            p + kHeaderBytes + kNonceBytes, cipherBytes, p, kHeaderBytes, p + kHeaderBytes,
            m_key) != 0) {
        reason = "解密失败（文件已损坏，或由另一个密钥写入）";
        return kOk;
    }
    plain.resize(plainLen);
    bool parsed = ConfigDocument::Parse(plain, doc);
    sodium_memzero(plain.data(), plain.size());
    if (!parsed) {
        reason = "内容格式错误";
        return kOk;
    }
    damaged = false;
    return kOk;
}

int ConfigStore::CreateKeyFile() {
    for (int attempt = 0;; ++attempt) {
        int r = CreateKeyFileOnce();
        // ENOENT: our temporary file was taken for a dead one's (see above).
        if (r != kTempRemoved) return r;
        if (attempt == 3) {
            errno = ENOENT;
            return kIoError;
        }
    }
}

int ConfigStore::CreateKeyFileOnce() {
    std::string tmp = m_keyPath + ".tmp-XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return kIoError;
    // Held until the temporary name is gone: a sign for RemoveStaleKeyTemps.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    int saved = 0;
    unsigned char* fresh = static_cast<unsigned char*>(sodium_malloc(kKeyBytes));
    bool ok = fresh != nullptr && fchmod(fd, 0600) == 0;
    if (ok) {
        randombytes_buf(fresh, kKeyBytes);
        ok = WriteAll(fd, fresh, kKeyBytes) && fsync(fd) == 0;
    }
    if (!ok) saved = errno;
    if (fresh) sodium_free(fresh);
    if (!ok) {
        unlink(tmp.c_str());
        close(fd);
        errno = saved;
        return kIoError;
    }
    // link() puts the key in place only if no key is there yet; a key that
    // another process created meanwhile wins and is read back by the caller.
    int linked = link(tmp.c_str(), m_keyPath.c_str());
    int e = errno;
    unlink(tmp.c_str());
    close(fd);  // written and flushed already; this only lets go of the lock
    if (linked != 0 && e == ENOENT) return kTempRemoved;
    if (linked != 0 && e != EEXIST) {
        errno = e;
        return kIoError;
    }
    FsyncDirectory(DirectoryOf(m_keyPath));
    return kOk;
}

int ConfigStore::EnsureKey() {
    if (m_keyLoaded) return kOk;
    std::string problem;
    int result = kKeyRefused;
    int fd = open(m_keyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        if (CreateKeyFile() != kOk) {
            problem = "无法创建（" + ErrnoText(errno) + "）";
            result = kIoError;
        } else {
            fd = open(m_keyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        }
    }
    if (fd < 0 && problem.empty()) {
        problem = errno == ELOOP ? "是符号链接，拒绝使用" : "无法打开（" + ErrnoText(errno) + "）";
    }
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            problem = "无法读取属性";
        } else if (!S_ISREG(st.st_mode)) {
            problem = "不是普通文件，拒绝使用";
        } else if (st.st_uid != geteuid()) {
            problem = "不属于当前用户，拒绝使用";
        } else if ((st.st_mode & 077) != 0) {
            char mode[8];
            snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            problem = std::string("权限为 ") + mode + "，组或其他用户可以访问，拒绝使用";
        } else if (st.st_size != static_cast<off_t>(kKeyBytes)) {
            problem = "长度不对，拒绝使用";
        } else {
            std::string bytes;
            if (!ReadAll(fd, bytes, kKeyBytes) || bytes.size() != kKeyBytes) {
                problem = "无法读取";
            } else {
                std::memcpy(m_key, bytes.data(), kKeyBytes);
                sodium_memzero(bytes.data(), bytes.size());
                m_keyLoaded = true;
            }
        }
        close(fd);
    }
    if (m_keyLoaded) return kOk;
    if (!m_keyReported) {
        m_keyReported = true;
        Report("ConfigStore::EnsureKey", __LINE__,
               "配置文件 " + PathForMessage(m_path) + " 的密钥文件 " +
                   PathForMessage(m_keyPath) + " " + problem + "；配置文件保持原样");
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
               "配置文件 " + PathForMessage(m_path) + " 无法解密或解析（" + reason +
                   "），也无法移到一旁（" + ErrnoText(e) + "）；文件保持原样，不会被覆盖");
        return kDamagedKept;
    }
    FsyncDirectory(m_dir);
    Report("ConfigStore::SetAsideLocked", __LINE__,
           "配置文件 " + PathForMessage(m_path) + " 无法解密或解析（" + reason + "），已移到 " +
               PathForMessage(aside) + "；改用空的配置");
    return kOk;
}

void ConfigStore::RemoveStaleKeyTemps() {
    const std::string dir = DirectoryOf(m_keyPath);
    const std::string prefix = BaseName(m_keyPath) + ".tmp-";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    int dfd = dirfd(d);
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        // Only a regular file of ours that no living creator holds.
        int fd = openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {}, again {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dfd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
            again.st_dev == st.st_dev && again.st_ino == st.st_ino)
            unlinkat(dfd, name.c_str(), 0);
        close(fd);
    }
    closedir(d);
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

    std::string payload = m_doc.Serialize();
    std::string file(kHeaderBytes + kNonceBytes + payload.size() + kTagBytes, '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(file.data());
    std::memcpy(out, kMagic, sizeof kMagic);
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<unsigned char>(kFormatVersion >> (8 * i));
    randombytes_buf(out + kHeaderBytes, kNonceBytes);
    unsigned long long cipherLen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + kHeaderBytes + kNonceBytes, &cipherLen,
        reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), out,
        kHeaderBytes, nullptr, out + kHeaderBytes, m_key);
    sodium_memzero(payload.data(), payload.size());

    std::string tmp = m_path + ".tmp-XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        DropCache();
        Report("ConfigStore::StoreLocked", __LINE__,
               "配置文件 " + PathForMessage(m_path) + " 无法写入（" + ErrnoText(e) + "）");
        return kIoError;
    }
    if (!WriteAll(fd, file.data(), file.size()) || fsync(fd) != 0 ||
        rename(tmp.c_str(), m_path.c_str()) != 0) {
        int e = errno;
        close(fd);
        unlink(tmp.c_str());
        DropCache();
        Report("ConfigStore::StoreLocked", __LINE__,
               "配置文件 " + PathForMessage(m_path) + " 无法写入（" + ErrnoText(e) +
                   "）；文件保持原样");
        return kIoError;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        if (m_cacheFd >= 0) close(m_cacheFd);
        m_cacheFd = fd;
        m_cacheId = FileId{true, st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
        m_cacheValid = true;
    } else {
        close(fd);
        DropCache();
    }
    if (!FsyncDirectory(m_dir)) {
        int e = errno;
        Report("ConfigStore::StoreLocked", __LINE__,
               "配置文件 " + PathForMessage(m_path) + " 已写入，但目录无法同步到磁盘（" +
                   ErrnoText(e) + "）");
        return kIoError;
    }
    return kOk;
}

int ConfigStore::Read(const std::string& section, const std::string& key, std::string& value,
                      bool& found) {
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

int ConfigStore::Write(const std::string& section, const std::string& key,
                       const std::string& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) return kNotOpen;
    constexpr size_t kMaxText = 0xFFFFFFFFu;
    if (section.size() > kMaxText || key.size() > kMaxText || value.size() > kMaxText)
        return kBadArgument;
    FileLock exclusive(m_lockPath, true);
    if (!exclusive.ok()) return kIoError;
    int r = LoadLocked(true);  // what is on disk now, not what we saw earlier
    if (r != kOk) return r;
    m_doc.Set(section, key, value);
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
    return StoreLocked();
}

}  // namespace suite
