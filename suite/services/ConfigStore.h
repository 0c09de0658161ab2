// The storage behind CCryptConfigFile: sections of ordered keys kept in one
// encrypted file. ConfigFormat.cpp holds the file format and the ordering
// rules, ConfigKeyFile.cpp the key file, ConfigStore.cpp the locking, the
// cache and the setting aside of damaged files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/UniqueFd.h"
#include "suite/services/ConfigKeyFile.h"

namespace suite {

// One section's keys in file order, with the memory of its most recently
// deleted key (see ConfigFormat.cpp, "Order of keys").
struct ConfigSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    // Each entry's order number, rising along entries: a key keeps its
    // number while others come and go, so deleting one renumbers nothing.
    std::vector<uint64_t> ords;
    std::unordered_map<std::string, uint64_t> index;  // key -> its order number
    bool hasDeleted = false;
    std::string deletedKey;
    uint32_t deletedPos = 0;

    // Numbers every entry by its position again.
    void Reindex();
    // The position in entries of the entry with this order number.
    size_t PositionOf(uint64_t ord) const;
};

// The whole file's content.
class ConfigDocument {
public:
    const std::string* Find(const std::string& section, const std::string& key) const;
    std::vector<std::string> KeyNames(const std::string& section) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);
    // False when the key was not there (nothing changed).
    bool Erase(const std::string& section, const std::string& key);

    std::string Serialize() const;
    // The same appended to out, and its size in bytes.
    void SerializeTo(std::string& out) const;
    size_t SerializedSize() const;
    // False when the bytes are not a well-formed document.
    static bool Parse(const std::string& bytes, ConfigDocument& out);

private:
    ConfigSection& SectionFor(const std::string& name);
    const ConfigSection* FindSection(const std::string& name) const;

    std::vector<ConfigSection> m_sections;
    std::unordered_map<std::string, size_t> m_sectionIndex;
};

class ConfigStore {
public:
    enum Result : int {
        kOk = 0,
        kNotOpen = 1,  // no Open yet, or the last Open was refused
        kBadArgument = 2,  // a text that cannot be stored or used as a path
        kIoError = 3,  // the file, its lock or its directory failed
        kKeyRefused = 4,  // the key file is unsafe or unreadable
        kNewerFormat = 5,  // the file was written by a newer format version
        kDamagedKept = 6,  // the file is damaged and could not be set aside
    };

    ConfigStore();
    ~ConfigStore();
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // path is GBK text (the process's own text).
    int Open(const std::string& path, const std::string& options);
    int Read(const std::string& section, const std::string& key, std::string& value, bool& found);
    int KeyNames(const std::string& section, std::vector<std::string>& keys);
    int Write(const std::string& section, const std::string& key, const std::string& value);
    int Delete(const std::string& section, const std::string& key);
    // Counts every change of the contents this store serves: each write and
    // delete of its own, and each time it read a file changed by another
    // (or found it gone). A caller that knows the count from its last look
    // can tell whether anything but its own write changed the contents since.
    uint64_t Changes();

private:
    struct FileId {
        bool present = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        int64_t mtimeNs = 0;
        int64_t ctimeNs = 0;
        bool operator==(const FileId&) const = default;
    };

    class FileLock;

    bool CacheIsCurrent() const;
    int Refresh();
    int LoadLocked(bool exclusive);
    int Decode(const std::string& bytes, ConfigDocument& doc, bool& damaged, std::string& reason);
    int EnsureKey();
    int SetAsideLocked(const std::string& reason);
    int StoreLocked();
    void RemoveStaleTempFilesLocked();
    void DropCache();
    void Report(const char* function, int line, const std::string& messageGbk);
    std::string PathForMessage(const std::string& osPath) const;

    std::mutex m_mutex;
    bool m_open = false;
    std::string m_pathGbk;  // as given to Open, for messages
    std::string m_path;  // operating-system text
    std::string m_dir;
    std::string m_lockPath;
    ConfigKeyFile m_keyFile;
    bool m_keyReported = false;
    bool m_newerReported = false;
    bool m_asideFailReported = false;
    bool m_tempsCleaned = false;

    // The cache: the document as last read or written, with the identity of
    // that file. m_cacheFd keeps the file open so that its inode number cannot
    // be reused by another file while we compare against it.
    bool m_cacheValid = false;
    FileId m_cacheId;
    base::UniqueFd m_cacheFd;
    ConfigDocument m_doc;
    uint64_t m_changes = 0;  // see Changes()
};

}  // namespace suite
