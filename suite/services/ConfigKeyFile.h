// The configuration file's key: 32 random bytes per installation, kept in a
// key file only its owner may read. Internal to the configuration store
// (ConfigStore.cpp); see ConfigKeyFile.cpp for how the file is made.
#pragma once

#include <string>

namespace suite {

class ConfigKeyFile {
public:
    ConfigKeyFile() = default;
    ~ConfigKeyFile();
    ConfigKeyFile(const ConfigKeyFile&) = delete;
    ConfigKeyFile& operator=(const ConfigKeyFile&) = delete;

    // Secure memory for the key (sodium_malloc), zeroed, and no key loaded.
    // False when no such memory could be had.
    bool Prepare();
    // The key file to use from now on (forgetting the key loaded); removes
    // the temporary key files of killed creators beside it.
    void Use(const std::string& path);

    // Loads the key from the file, creating the file when there is none.
    // Returns ConfigStore::kOk, or kKeyRefused (the file is unsafe or
    // unreadable) or kIoError (it could not be created) with what is wrong
    // with it in *problem (GBK, for the event log; never the key).
    int Load(std::string* problem);

    bool Loaded() const { return m_loaded; }
    const unsigned char* Key() const { return m_key; }
    const std::string& Path() const { return m_path; }

private:
    int Create();
    int CreateOnce();
    void RemoveStaleTemps();

    std::string m_path;
    unsigned char* m_key = nullptr;  // sodium_malloc'd, kKeyBytes
    bool m_loaded = false;
};

}  // namespace suite
