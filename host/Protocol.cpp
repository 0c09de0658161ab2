#include "host/Protocol.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "win/Text.h"

namespace host {
namespace {

using nlohmann::json;

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Length in bytes of the GBK character that starts at byte i.
size_t GbkCharLen(const std::string& s, size_t i) {
    return (win::IsGbkLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

// Nesting depth of a JSON text, counted outside strings, without parsing it.
int JsonDepth(std::string_view s) {
    int depth = 0, most = 0;
    bool inString = false, escaped = false;
    for (char c : s) {
        if (inString) {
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

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The first character of valid UTF-8 text that has no GBK form, or "".
std::string FirstCharWithoutGbk(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::string ch = utf8.substr(i, n), gbk;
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
    if (!it->is_number_integer()) {
        error = std::string("field \"") + name + "\" must be an integer";
        return false;
    }
    // Unsigned values beyond the signed range are out of range by definition.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        error = std::string("field \"") + name + "\" is out of range";
        return false;
    }
    int64_t v = it->get<int64_t>();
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
    if (!GetInt(j, "hwnd", 1, kMaxJsonInteger, v, error)) return false;
    out.hwnd = static_cast<uintptr_t>(v);
    return true;
}

bool GetSelection(const json& j, const char* startName, const char* endName, InputCommand& out,
                  std::string& error) {
    int64_t s = 0, e = 0;
    if (!GetInt(j, startName, 0, kMaxOffset, s, error) || !GetInt(j, endName, 0, kMaxOffset, e, error)) return false;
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
    if (!GetString(j, "base", out.base, error)) return false;
    if (out.base.size() > kMaxBaseText) {
        error = "field \"base\" is too long";
        return false;
    }
    out.hasBase = true;
    return true;
}

}  // namespace

std::string ColorToHex(COLORREF color) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
    return buf;
}

std::string TextToUtf8(const std::string& gbk) {
    if (IsAscii(gbk)) return gbk;
    std::string out;
    if (win::GbkToUtf8(gbk, out)) return out;
    return win::ToUtf8(gbk);
}

int GbkToUtf16Offset(const std::string& gbk, int byteOffset) {
    if (byteOffset <= 0) return 0;
    size_t target = static_cast<size_t>(byteOffset);
    int units = 0;
    size_t i = 0;
    // Every GBK character is one character of the Basic Multilingual Plane,
    // hence one UTF-16 code unit.
    while (i < gbk.size()) {
        size_t n = GbkCharLen(gbk, i);
        if (i + n > target) break;
        i += n;
        ++units;
    }
    return units;
}

int Utf16ToGbkOffset(const std::string& gbk, int utf16Offset) {
    if (utf16Offset <= 0) return 0;
    size_t i = 0;
    for (int units = 0; units < utf16Offset && i < gbk.size(); ++units) i += GbkCharLen(gbk, i);
    return static_cast<int>(i);
}

bool IsEditClass(const std::string& cls) { return cls == "EDIT" || cls == "SysIPAddressField"; }

// ---- output: written by hand, it is on the path of every click ------------------------

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

// A JSON string; bytes that are not UTF-8 become U+FFFD.
void Str(std::string& out, std::string_view s) {
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            size_t n = Utf8SequenceLength(s, i);
            if (n == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(s.data() + i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    out.push_back('"');
}

template <class T>
void Num(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void Bool(std::string& out, bool b) { out += b ? "true" : "false"; }

void AppendWindow(std::string& o, const win::WindowState& s) {
    o += "{\"id\":";
    Num(o, s.id);
    o += ",\"parent\":";
    Num(o, s.parent);
    o += ",\"owner\":";
    Num(o, s.owner);
    o += ",\"cls\":";
    Str(o, TextToUtf8(s.className));
    o += ",\"style\":";
    Num(o, s.style);
    o += ",\"exStyle\":";
    Num(o, s.exStyle);
    o += ",\"ctrlId\":";
    Num(o, s.ctrlId);
    o += ",\"rect\":[";
    Num(o, s.rect.left);
    o.push_back(',');
    Num(o, s.rect.top);
    o.push_back(',');
    Num(o, s.rect.right);
    o.push_back(',');
    Num(o, s.rect.bottom);
    o += "],\"z\":";
    Num(o, s.zOrder);
    o += ",\"text\":";
    Str(o, TextToUtf8(s.text));
    o += ",\"visible\":";
    Bool(o, s.visible);
    o += ",\"enabled\":";
    Bool(o, s.enabled);
    o += ",\"focused\":";
    Bool(o, s.focused);
    o += ",\"check\":";
    Num(o, s.check);
    o += ",\"pushed\":";
    Bool(o, s.pushed);
    o += ",\"font\":";
    if (s.hasFont) {
        o += "{\"face\":";
        Str(o, TextToUtf8(s.font.face));
        o += ",\"height\":";
        Num(o, s.font.height);
        o += ",\"weight\":";
        Num(o, s.font.weight);
        o += ",\"italic\":";
        Bool(o, s.font.italic);
        o += ",\"underline\":";
        Bool(o, s.font.underline);
        o += ",\"deleted\":";
        Bool(o, s.font.deleted);
        o.push_back('}');
    } else {
        o += "null";
    }
    o += ",\"dcColor\":";
    if (s.hasDcTextColor) Str(o, ColorToHex(s.dcTextColor));
    else o += "null";
    o += ",\"cursor\":";
    Str(o, s.cursor);
    o += ",\"items\":[";
    for (size_t i = 0; i < s.items.size(); ++i) {
        if (i) o.push_back(',');
        Str(o, TextToUtf8(s.items[i]));
    }
    o += "],\"curSel\":";
    Num(o, s.curSel);
    o += ",\"sel\":";
    if (IsEditClass(s.className)) {
        o.push_back('[');
        Num(o, GbkToUtf16Offset(s.text, s.selStart));
        o.push_back(',');
        Num(o, GbkToUtf16Offset(s.text, s.selEnd));
        o.push_back(']');
    } else {
        o += "null";
    }
    if (s.hasScroll) {
        o += ",\"scroll\":{\"min\":";
        Num(o, s.scrollMin);
        o += ",\"max\":";
        Num(o, s.scrollMax);
        o += ",\"page\":";
        Num(o, s.scrollPage);
        o += ",\"pos\":";
        Num(o, s.scrollPos);
        o += ",\"thumb\":[";
        Num(o, s.thumbStart);
        o.push_back(',');
        Num(o, s.thumbEnd);
        o += "]}";
    }
    o += ",\"props\":{";
    bool first = true;
    for (auto& [k, v] : s.props) {
        if (!first) o.push_back(',');
        first = false;
        Str(o, TextToUtf8(k));
        o.push_back(':');
        Str(o, TextToUtf8(v));
    }
    o += "}}";
}

}  // namespace

nlohmann::json WindowJson(const win::WindowState& s) {
    std::string out;
    AppendWindow(out, s);
    return json::parse(out);
}

std::string SnapshotMessage(const std::vector<win::WindowState>& windows, uint64_t client) {
    std::string o;
    o.reserve(64 + windows.size() * 420);
    o += "{\"t\":\"snapshot\",";
    if (client) {
        o += "\"client\":";
        Num(o, client);
        o.push_back(',');
    }
    o += "\"windows\":[";
    for (size_t i = 0; i < windows.size(); ++i) {
        if (i) o.push_back(',');
        AppendWindow(o, windows[i]);
    }
    o += "]}";
    return o;
}

std::string ChangesMessage(const win::StateChanges& changes, const AppliedInput& applied) {
    std::string o;
    o.reserve(64 + changes.changed.size() * 420);
    o += "{\"t\":\"changes\",\"changed\":[";
    for (size_t i = 0; i < changes.changed.size(); ++i) {
        if (i) o.push_back(',');
        AppendWindow(o, changes.changed[i]);
    }
    o += "],\"destroyed\":[";
    for (size_t i = 0; i < changes.destroyed.size(); ++i) {
        if (i) o.push_back(',');
        Num(o, changes.destroyed[i]);
    }
    o.push_back(']');
    if (!applied.empty()) {
        o += ",\"acks\":{";
        for (size_t i = 0; i < applied.size(); ++i) {
            if (i) o.push_back(',');
            Str(o, std::to_string(applied[i].first));
            o.push_back(':');
            Num(o, applied[i].second);
        }
        o.push_back('}');
    }
    o.push_back('}');
    return o;
}

std::string RadarMessage(bool show, uintptr_t owner) {
    std::string o = "{\"t\":\"radar\",\"show\":";
    Bool(o, show);
    o += ",\"owner\":";
    Num(o, owner);
    o.push_back('}');
    return o;
}

std::string ErrorMessage(const std::string& message, int64_t seq) {
    std::string o = "{\"t\":\"error\",\"message\":";
    Str(o, message);
    if (seq >= 0) {
        o += ",\"seq\":";
        Num(o, seq);
    }
    o.push_back('}');
    return o;
}

std::string AckMessage(int64_t seq) {
    std::string o = "{\"t\":\"ack\",\"seq\":";
    Num(o, seq);
    o.push_back('}');
    return o;
}

std::string AckMessage(int64_t seq, int64_t receivedUs, int64_t elapsedUs) {
    std::string o = "{\"t\":\"ack\",\"seq\":";
    Num(o, seq);
    o += ",\"rx\":";
    Num(o, receivedUs);
    o += ",\"us\":";
    Num(o, elapsedUs);
    o.push_back('}');
    return o;
}

int64_t MonotonicUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

bool IsAllowedKey(unsigned vk) {
    switch (vk) {
    case VK_BACK: case VK_TAB: case VK_RETURN: case VK_ESCAPE: case VK_SPACE:
    case VK_END: case VK_HOME: case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
    case VK_DELETE: case 'A':
        return true;
    default:
        return false;
    }
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = n != 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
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
    start = std::clamp(start, 0, lb);
    end = std::clamp(end, start, lb);
    if (base == now) return;
    int prefix = 0;
    while (prefix < lb && prefix < ln && base[prefix] == now[prefix]) ++prefix;
    int suffix = 0;
    while (suffix < lb - prefix && suffix < ln - prefix && base[lb - 1 - suffix] == now[ln - 1 - suffix]) ++suffix;
    int changedEnd = lb - suffix;  // end of the changed part in base
    int delta = ln - lb;
    // Text inserted right at an end of a selection stays outside it; a caret
    // there goes behind it.
    auto toStart = [&](int p) { return p < prefix ? p : p >= changedEnd ? p + delta : prefix; };
    auto toEnd = [&](int p) { return p <= prefix ? p : p >= changedEnd ? p + delta : changedEnd + delta; };
    auto toCaret = [&](int p) { return p >= changedEnd ? p + delta : p <= prefix ? p : changedEnd + delta; };
    if (start == end) {
        start = end = toCaret(start);
    } else {
        start = toStart(start);
        end = toEnd(end);
    }
}

bool ParseInput(std::string_view message, InputCommand& out, std::string& error) {
    out = InputCommand{};
    if (JsonDepth(message) > kMaxJsonDepth) {
        error = "message is nested too deeply";
        return false;
    }
    json j = json::parse(message.begin(), message.end(), nullptr, false);
    if (j.is_discarded()) {
        error = "message is not valid JSON";
        return false;
    }
    if (!j.is_object()) {
        error = "message must be a JSON object";
        return false;
    }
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
        if (out.text.size() > kMaxInputText) {
            error = "field \"text\" is too long";
            return false;
        }
        bool hasStart = j.contains("selStart"), hasEnd = j.contains("selEnd");
        if (hasStart != hasEnd) {
            error = "\"selStart\" and \"selEnd\" come together";
            return false;
        }
        if (hasStart && !GetSelection(j, "selStart", "selEnd", out, error)) return false;
        if (j.contains("base") && !GetBase(j, out, error)) return false;
        std::string why;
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
        if (!GetInt(j, "vk", 0, 255, vk, error)) return false;
        if (!IsAllowedKey(static_cast<unsigned>(vk))) {
            error = "key " + std::to_string(vk) + " is not accepted";
            return false;
        }
        out.vk = static_cast<unsigned>(vk);
        if (!GetOptionalBool(j, "shift", out.shift, error) || !GetOptionalBool(j, "ctrl", out.ctrl, error))
            return false;
        if (out.vk == 'A' && !out.ctrl) {
            error = "key 65 is not accepted without \"ctrl\"";
            return false;
        }
        return true;
    }
    if (t == "select") {
        out.kind = InputCommand::Kind::Select;
        if (!GetHwnd(j, out, error) || !GetSelection(j, "start", "end", out, error)) return false;
        return !j.contains("base") || GetBase(j, out, error);
    }
    if (t == "choose") {
        out.kind = InputCommand::Kind::Choose;
        int64_t index = 0;
        if (!GetHwnd(j, out, error) || !GetInt(j, "index", 0, kMaxItemIndex, index, error)) return false;
        out.index = static_cast<int>(index);
        return true;
    }
    error = "unknown message type";
    return false;
}

}  // namespace host
