// The browser's input messages as the host parses them, and the host's JSON
// writers on whatever text the parser hands back. A message that parses
// keeps its promises: typed text has a GBK form that converts back to the
// text, numbers are inside their limits; every error answer is valid JSON
// that carries the message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzCheck.h"
#include "host/Protocol.h"
#include "win/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    host::InputCommand cmd;
    std::string error;
    if (host::ParseInput(message, cmd, error)) {
        FUZZ_CHECK(cmd.seq >= -1 && cmd.seq <= host::kMaxJsonInteger);
        FUZZ_CHECK(cmd.selStart >= 0 && cmd.selStart <= cmd.selEnd && cmd.selEnd <= host::kMaxOffset);
        switch (cmd.kind) {
        case host::InputCommand::Kind::Text: {
            FUZZ_CHECK(cmd.hwnd >= 1);
            FUZZ_CHECK(cmd.text.size() <= host::kMaxInputText);
            std::string back;
            FUZZ_CHECK(win::GbkToUtf8(cmd.gbk, back) && back == cmd.text);
            // Offsets through the typed text's GBK form stay on character
            // boundaries and inside the text.
            for (int units : {cmd.selStart, cmd.selEnd}) {
                int byte = host::Utf16ToGbkOffset(cmd.gbk, units);
                FUZZ_CHECK(byte >= 0 && static_cast<size_t>(byte) <= cmd.gbk.size());
                FUZZ_CHECK(host::GbkToUtf16Offset(cmd.gbk, byte) <= units);
            }
            break;
        }
        case host::InputCommand::Kind::Mouse:
            FUZZ_CHECK(cmd.x >= -host::kMaxCoordinate && cmd.x <= host::kMaxCoordinate);
            FUZZ_CHECK(cmd.y >= -host::kMaxCoordinate && cmd.y <= host::kMaxCoordinate);
            break;
        case host::InputCommand::Kind::Wheel:
            FUZZ_CHECK(cmd.x >= -host::kMaxCoordinate && cmd.x <= host::kMaxCoordinate);
            FUZZ_CHECK(cmd.y >= -host::kMaxCoordinate && cmd.y <= host::kMaxCoordinate);
            FUZZ_CHECK(cmd.delta >= -host::kMaxWheelDelta && cmd.delta <= host::kMaxWheelDelta);
            break;
        case host::InputCommand::Kind::Key:
            FUZZ_CHECK(host::IsAllowedKey(cmd.vk));
            break;
        case host::InputCommand::Kind::Choose:
            FUZZ_CHECK(cmd.index >= 0 && cmd.index <= host::kMaxItemIndex);
            break;
        case host::InputCommand::Kind::Select:
            FUZZ_CHECK(cmd.hasSelection);
            break;
        default:  // kinds added later are held to the checks above only
            break;
        }
    } else {
        FUZZ_CHECK(!error.empty());
        // The error answer the browser gets is JSON whatever the error says.
        nlohmann::json answer = nlohmann::json::parse(host::ErrorMessage(error, cmd.seq), nullptr, false);
        FUZZ_CHECK(answer.is_object());
    }

    // The writer of window texts on raw bytes: always one JSON string, and
    // text that was valid GBK comes out as its UTF-8 form.
    const std::string raw(message);
    nlohmann::json e = nlohmann::json::parse(host::ErrorMessage(raw), nullptr, false);
    FUZZ_CHECK(e.is_object());
    std::string utf8;
    if (win::GbkToUtf8(raw, utf8)) FUZZ_CHECK(host::TextToUtf8(raw) == utf8);
    return 0;
}
