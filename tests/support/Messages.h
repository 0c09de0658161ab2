// The host's messages as a test reads them: a property list that several
// whole windows of a message hold comes once, in the message's "propSets",
// and each of those windows names it by its index ("propSet"). Expanded,
// every window carries its "props" as if it had come inline, which is what
// the front end does too (web/model.js).
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace testsupport {

// Replaces each window's "propSet" in a "snapshot" ("windows") or "changes"
// ("changed") message by the list it names, as "props", and drops the table.
// A reference to no list of the table is left as it is.
inline void ExpandPropSets(nlohmann::json& message) {
    if (!message.is_object()) return;
    auto table = message.find("propSets");
    if (table == message.end()) return;
    for (const char* list : {"windows", "changed"}) {
        auto windows = message.find(list);
        if (windows == message.end() || !windows->is_array()) continue;
        for (nlohmann::json& w : *windows) {
            auto ref = w.find("propSet");
            if (ref == w.end() || !ref->is_number_unsigned() || ref->get<size_t>() >= table->size()) continue;
            nlohmann::json props = (*table)[ref->get<size_t>()];
            w.erase(ref);
            w["props"] = std::move(props);
        }
    }
    message.erase(table);
}

inline nlohmann::json Expanded(nlohmann::json message) {
    ExpandPropSets(message);
    return message;
}

}  // namespace testsupport
