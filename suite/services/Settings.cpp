// Process-wide settings. Values set by the host override the environment
// (VELK_<NAME>), which overrides the caller's fallback. Values are operating
// system text (paths are used as they are), not GBK.
#include "suite/Settings.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace suite {
namespace {

std::mutex& SettingsMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::string>& SettingsMap() {
    static std::map<std::string, std::string> values;
    return values;
}

std::optional<std::string> Lookup(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        auto it = SettingsMap().find(name);
        if (it != SettingsMap().end()) return it->second;
    }
    const std::string var = "VELK_" + name;
    if (const char* env = std::getenv(var.c_str())) return std::string(env);
    return std::nullopt;
}

}  // namespace

std::string Setting(const std::string& name, const std::string& fallback) {
    auto value = Lookup(name);
    return value ? *value : fallback;
}

// Strict: the whole text must be one decimal integer ("-" allowed, no blanks,
// no "+", no trailing characters) within the range of long.
long SettingInt(const std::string& name, long fallback) {
    auto value = Lookup(name);
    if (!value || value->empty()) return fallback;
    long result = 0;
    const char* first = value->data();
    const char* last = first + value->size();
    auto [end, ec] = std::from_chars(first, last, result, 10);
    if (ec != std::errc() || end != last) return fallback;
    return result;
}

void SetSetting(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    SettingsMap()[name] = value;
}

void ClearSetting(const std::string& name) {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    SettingsMap().erase(name);
}

}  // namespace suite
