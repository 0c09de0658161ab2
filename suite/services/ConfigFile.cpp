// CCryptConfigFile: the suite's encrypted configuration file, a thin face on
// ConfigStore (see ConfigStore.h for where the format and the rules are).
#include <charconv>

#include "suite/SuiteConfigFile.h"
#include "suite/services/ConfigStore.h"

CCryptConfigFile::CCryptConfigFile() : m_store(std::make_unique<suite::ConfigStore>()) {}

CCryptConfigFile::~CCryptConfigFile() = default;

// A key that is absent gives the default and 0; a file that cannot be read
// gives the default and nonzero.
int CCryptConfigFile::ReadString(std::string section, std::string key, std::string defaultValue, std::string& value) {
    std::string stored;
    bool found = false;
    int r = m_store->Read(section, key, stored, found);
    value = found ? std::move(stored) : std::move(defaultValue);
    return r;
}

// Integers are stored as decimal text; a text that is not exactly one
// integer within the range of int gives the default.
int CCryptConfigFile::ReadInt(std::string section, std::string key, int defaultValue) {
    std::string stored;
    bool found = false;
    if (m_store->Read(section, key, stored, found) != 0 || !found || stored.empty()) return defaultValue;
    int result = 0;
    const char* first = stored.data();
    const char* last = first + stored.size();
    auto [end, ec] = std::from_chars(first, last, result, 10);
    if (ec != std::errc() || end != last) return defaultValue;
    return result;
}

int CCryptConfigFile::WriteString(std::string section, std::string key, std::string value) {
    return m_store->Write(section, key, value);
}

int CCryptConfigFile::WriteInt(std::string section, std::string key, int value) {
    return m_store->Write(section, key, std::to_string(value));
}

int CCryptConfigFile::GetKeyNames(std::string section, std::vector<std::string>& keys) {
    return m_store->KeyNames(section, keys);
}

int CCryptConfigFile::DeleteKey(std::string section, std::string key) {
    return m_store->Delete(section, key);
}

uint64_t CCryptConfigFile::ChangeCount() {
    return m_store->Changes();
}

// options selects nothing yet and must be empty.
int CCryptConfigFile::Open(std::string path, std::string options) {
    return m_store->Open(path, options);
}
