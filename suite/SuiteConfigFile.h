// The suite's encrypted configuration file: sections of ordered keys with
// text or integer values. Every write takes effect at once and survives a
// crash; keys and values may hold any bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace suite {
class ConfigStore;
}

class CCryptConfigFile {
public:
    CCryptConfigFile();
    virtual ~CCryptConfigFile();
    CCryptConfigFile(const CCryptConfigFile&) = delete;
    CCryptConfigFile& operator=(const CCryptConfigFile&) = delete;

    // 0 = success for every operation that returns an int.
    virtual int ReadString(std::string section, std::string key, std::string defaultValue, std::string& value);
    virtual int ReadInt(std::string section, std::string key, int defaultValue);
    virtual int WriteString(std::string section, std::string key, std::string value);
    virtual int WriteInt(std::string section, std::string key, int value);
    virtual int GetKeyNames(std::string section, std::vector<std::string>& keys);
    virtual int DeleteKey(std::string section, std::string key);
    // A count that grows with every change of the contents this object
    // serves: its own writes and deletes, and each time it found the file
    // changed by another program. Equal counts: nothing changed between.
    virtual uint64_t ChangeCount();
    // Binds the object to the file at path. The second text selects nothing
    // yet and is expected to be empty.
    virtual int Open(std::string path, std::string options);

private:
    std::unique_ptr<suite::ConfigStore> m_store;
};
