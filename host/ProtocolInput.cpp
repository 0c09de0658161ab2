// The input messages the browser sends, parsed and checked (see
// docs/PROTOCOL.md, "Input"): every field is read with its type and its
// range, and a refusal names the field.
#include "host/Protocol.h"

#include <algorithm>
#include <cstdint>

#include "base/Utf8.h"
#include "win/Text.h"

namespace host {
namespace {

using nlohmann::json;

// Nesting depth of a JSON text, counted outside strings, without parsing it.
int JsonDepth(std::string_view s) {
    // Follows the current depth and keeps the highest one reached: {"a":[1,2]} gives 2, while
    // {"a":"[["} gives 1.
    int depth = 0, most = 0;
    bool inString = false, escaped = false;
    for (char c : s) {
        if (inString) {
            // This test comes first so that the character after a backslash is skipped whatever it
            // is. In "\\" the second backslash must not escape the quote that closes the string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') most = std::max(most, ++depth);
        else if (c == '}' || c == ']') --depth;
    }
    return most;
}

std::string U8(const char8_t* s) {
    // Since C++20 a u8 literal consists of char8_t and no longer converts to std::string. Reading
    // its bytes through a char pointer is allowed.
    return reinterpret_cast<const char*>(s);
}

// The first character of valid UTF-8 text that has no GBK form, or "".
std::string FirstCharWithoutGbk(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size();) {
        // At least one byte is taken, so the loop moves on even if the length comes back as 0.
        size_t n = std::max<size_t>(base::Utf8SequenceLength(utf8, i), 1);
        std::string ch = utf8.substr(i, n), gbk;
        // Each character is converted alone, so the first refusal identifies the character to name
        // in the message.
        if (!win::Utf8ToGbk(ch, gbk)) return ch;
        i += n;
    }
    return "";
}

// Field readers: each returns false with a message naming the field.
bool GetInt(const json& j, const char* name, int64_t lo, int64_t hi, int64_t& out, std::string& error) {
    auto it = j.find(name);
    if (it == j.end()) {
        error = std::string("missing field \"") + name + "\"";
        return false;
    }
    // True for signed and unsigned integers, but not for 1.0, which the parser stores as a
    // floating-point number.
    if (!it->is_number_integer()) {
        error = std::string("field \"") + name + "\" must be an integer";
        return false;
    }
    // Unsigned values beyond the signed range are out of range by definition.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        error = std::string("field \"") + name + "\" is out of range";
        return false;
    }
    // The value fits int64_t by now. Without the check above, 18446744073709551615 would wrap to
    // -1, which the coordinate ranges accept.
    int64_t v = it->get<int64_t>();
    // Both limits are inclusive. out is written only after the check, so a refused value never
    // reaches the caller.
    if (v < lo || v > hi) {
        error = std::string("field \"") + name + "\" is out of range";
        return false;
    }
    out = v;
    return true;
}

bool GetString(const json& j, const char* name, std::string& out, std::string& error) {
    auto it = j.find(name);
    if (it == j.end()) {
        error = std::string("missing field \"") + name + "\"";
        return false;
    }
    if (!it->is_string()) {
        error = std::string("field \"") + name + "\" must be a string";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool GetOptionalBool(const json& j, const char* name, bool& out, std::string& error) {
    auto it = j.find(name);
    // A missing field leaves out as the caller set it. A field that is present but null is refused
    // below, as null is not a boolean.
    if (it == j.end()) return true;
    if (!it->is_boolean()) {
        error = std::string("field \"") + name + "\" must be true or false";
        return false;
    }
    out = it->get<bool>();
    return true;
}

bool GetHwnd(const json& j, InputCommand& out, std::string& error) {
    int64_t v = 0;
    // The range starts at 1, so a message cannot name window 0.
    if (!GetInt(j, "hwnd", 1, kMaxJsonInteger, v, error)) return false;
    out.hwnd = static_cast<uintptr_t>(v);
    return true;
}

bool GetSelection(const json& j, const char* startName, const char* endName, InputCommand& out, std::string& error) {
    int64_t s = 0, e = 0;
    if (!GetInt(j, startName, 0, kMaxOffset, s, error) || !GetInt(j, endName, 0, kMaxOffset, e, error)) return false;
    // Equal offsets are accepted: they describe a caret. The command's selection is set only once
    // both ends have passed.
    if (s > e) {
        error = std::string("\"") + startName + "\" is after \"" + endName + "\"";
        return false;
    }
    out.hasSelection = true;
    out.selStart = static_cast<int>(s);
    out.selEnd = static_cast<int>(e);
    return true;
}

// The optional "base" of a text or select message.
bool GetBase(const json& j, InputCommand& out, std::string& error) {
    // Callers test for the key first; called without it, this reports a missing field.
    if (!GetString(j, "base", out.base, error)) return false;
    if (out.base.size() > kMaxBaseText) {
        error = "field \"base\" is too long";
        return false;
    }
    // Set last, so a base that was too long may remain in out.base but is not marked as present.
    out.hasBase = true;
    return true;
}

}  // namespace

bool IsAllowedKey(unsigned vk) {
    switch (vk) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_DELETE:
    // The virtual key code of a letter is its capital's ASCII code, here 65. ParseInput accepts
    // this one only together with ctrl.
    case 'A':
        return true;
    default:
        return false;
    }
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // The byte count is enough: a sequence of one to three bytes gives one unit, one of four bytes
    // gives two, and an undecodable byte gives one.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t n = base::Utf8Decode(s, i, cp);
        if (n == 0) {
            // One replacement for each undecodable byte; decoding is tried again at the very next
            // byte, so valid text behind it is kept.
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction into a surrogate pair. U+1F600 leaves
            // 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give
            // 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

void RebaseSelection(const std::u16string& base, const std::u16string& now, int& start, int& end) {
    int lb = static_cast<int>(base.size()), ln = static_cast<int>(now.size());
    // The clamps hold even when the texts are equal: afterwards 0 <= start <= end <= lb, which the
    // mapping below assumes.
    start = std::clamp(start, 0, lb);
    end = std::clamp(end, start, lb);
    if (base == now) return;
    int prefix = 0;
    while (prefix < lb && prefix < ln && base[prefix] == now[prefix]) ++prefix;
    // The suffix may not overlap the prefix. For base "aa" and now "aaa" the prefix takes both
    // characters and the suffix stays 0, so the insertion counts as being at the end and a caret
    // at 2 moves to 3.
    int suffix = 0;
    while (suffix < lb - prefix && suffix < ln - prefix && base[lb - 1 - suffix] == now[ln - 1 - suffix]) ++suffix;
    // From "abcd" to "aXYZd", prefix and suffix are 1, changedEnd is 3 and delta is 1, so the
    // changed part ends at 4 in now. A selection from 2 to 4 becomes 1 to 5.
    int changedEnd = lb - suffix;  // end of the changed part in base
    int delta = ln - lb;
    // Text inserted right at an end of a selection stays outside it; a caret
    // there goes behind it.
    auto toStart = [&](int p) { return p < prefix ? p : p >= changedEnd ? p + delta : prefix; };
    // For a pure insertion prefix equals changedEnd, and the order of the tests decides. From "ab"
    // to "aXb", an end at 1 passes the prefix test first and stays at 1; toCaret tests changedEnd
    // first and gives 2.
    auto toEnd = [&](int p) { return p <= prefix ? p : p >= changedEnd ? p + delta : changedEnd + delta; };
    auto toCaret = [&](int p) { return p >= changedEnd ? p + delta : p <= prefix ? p : changedEnd + delta; };
    // A caret is mapped once, as a single point. At an insertion, toStart and toEnd would put its
    // start behind its end.
    if (start == end) {
        start = end = toCaret(start);
    } else {
        start = toStart(start);
        end = toEnd(end);
    }
}

bool ParseInput(std::string_view message, InputCommand& out, std::string& error) {
    // Resets a reused command, so that fields the message does not carry have their defaults.
    // After a failure the command may be partly filled.
    out = InputCommand{};
    // Checked on the raw text, so that deeply nested input never reaches the parser.
    if (JsonDepth(message) > kMaxJsonDepth) {
        error = "message is nested too deeply";
        return false;
    }
    // The last argument turns exceptions off; a syntax error then yields a discarded value.
    json j = json::parse(message.begin(), message.end(), nullptr, false);
    if (j.is_discarded()) {
        error = "message is not valid JSON";
        return false;
    }
    if (!j.is_object()) {
        error = "message must be a JSON object";
        return false;
    }
    // Read ahead of the other fields, so that a refusal further down can be answered by number. A
    // bad number leaves out.seq at -1.
    if (j.contains("seq")) {
        int64_t seq = 0;
        if (!GetInt(j, "seq", 0, kMaxJsonInteger, seq, error)) return false;
        out.seq = seq;
    }
    std::string t;
    if (!GetString(j, "t", t, error)) return false;

    if (t == "mouse") {
        out.kind = InputCommand::Kind::Mouse;
        std::string kind, button = "left";
        if (!GetString(j, "kind", kind, error)) return false;
        if (kind == "down") out.mouse = InputCommand::MouseKind::Down;
        else if (kind == "up") out.mouse = InputCommand::MouseKind::Up;
        else if (kind == "move") out.mouse = InputCommand::MouseKind::Move;
        else {
            error = "field \"kind\" must be \"down\", \"up\" or \"move\"";
            return false;
        }
        // The button may be missing and then counts as left; if present, it must be one of the two
        // names.
        if (j.contains("button") && !GetString(j, "button", button, error)) return false;
        if (button != "left" && button != "right") {
            error = "field \"button\" must be \"left\" or \"right\"";
            return false;
        }
        out.rightButton = button == "right";
        int64_t x = 0, y = 0;
        if (!GetHwnd(j, out, error) || !GetInt(j, "x", -kMaxCoordinate, kMaxCoordinate, x, error) ||
            !GetInt(j, "y", -kMaxCoordinate, kMaxCoordinate, y, error))
            return false;
        // The ranges checked above fit an int, so the casts lose nothing.
        out.x = static_cast<int>(x);
        out.y = static_cast<int>(y);
        return true;
    }
    if (t == "wheel") {
        out.kind = InputCommand::Kind::Wheel;
        int64_t x = 0, y = 0, delta = 0;
        if (!GetHwnd(j, out, error) || !GetInt(j, "x", -kMaxCoordinate, kMaxCoordinate, x, error) ||
            !GetInt(j, "y", -kMaxCoordinate, kMaxCoordinate, y, error) ||
            !GetInt(j, "delta", -kMaxWheelDelta, kMaxWheelDelta, delta, error))
            return false;
        out.x = static_cast<int>(x);
        out.y = static_cast<int>(y);
        out.delta = static_cast<int>(delta);
        return true;
    }
    if (t == "text") {
        out.kind = InputCommand::Kind::Text;
        if (!GetHwnd(j, out, error) || !GetString(j, "text", out.text, error)) return false;
        // The limit counts bytes: 1365 characters of three bytes make 4095 and pass, 1366 make
        // 4098 and are refused.
        if (out.text.size() > kMaxInputText) {
            error = "field \"text\" is too long";
            return false;
        }
        bool hasStart = j.contains("selStart"), hasEnd = j.contains("selEnd");
        // Either both or neither: half a selection is refused instead of being completed by a
        // default. With neither, hasSelection stays false.
        if (hasStart != hasEnd) {
            error = "\"selStart\" and \"selEnd\" come together";
            return false;
        }
        if (hasStart && !GetSelection(j, "selStart", "selEnd", out, error)) return false;
        if (j.contains("base") && !GetBase(j, out, error)) return false;
        std::string why;
        // One character without a GBK form refuses the whole text.
        if (!win::Utf8ToGbk(out.text, out.gbk, &why)) {
            std::string ch = FirstCharWithoutGbk(out.text);
            // Shown to the user as it is.
            error = ch.empty() ? "the text was not typed: " + why
                               : U8(u8"无法输入“") + ch + U8(u8"”：GBK 编码中没有这个字符，什么也没有输入。");
            return false;
        }
        return true;
    }
    if (t == "key") {
        out.kind = InputCommand::Kind::Key;
        int64_t vk = 0;
        // A key message carries no window, so out.hwnd stays 0.
        if (!GetInt(j, "vk", 0, 255, vk, error)) return false;
        if (!IsAllowedKey(static_cast<unsigned>(vk))) {
            error = "key " + std::to_string(vk) + " is not accepted";
            return false;
        }
        out.vk = static_cast<unsigned>(vk);
        if (!GetOptionalBool(j, "shift", out.shift, error) || !GetOptionalBool(j, "ctrl", out.ctrl, error))
            return false;
        // This has to wait until ctrl has been read. Shift makes no difference here.
        if (out.vk == 'A' && !out.ctrl) {
            error = "key 65 is not accepted without \"ctrl\"";
            return false;
        }
        return true;
    }
    if (t == "select") {
        out.kind = InputCommand::Kind::Select;
        if (!GetHwnd(j, out, error) || !GetSelection(j, "start", "end", out, error)) return false;
        // Without a base the message is still accepted, and hasBase stays false.
        return !j.contains("base") || GetBase(j, out, error);
    }
    if (t == "choose") {
        out.kind = InputCommand::Kind::Choose;
        int64_t index = 0;
        // The upper limit is the protocol's own; whether the box has that many lines is not
        // checked here.
        if (!GetHwnd(j, out, error) || !GetInt(j, "index", 0, kMaxItemIndex, index, error)) return false;
        out.index = static_cast<int>(index);
        return true;
    }
    // Type names are compared exactly, so "Mouse" ends here too.
    error = "unknown message type";
    return false;
}

}  // namespace host
