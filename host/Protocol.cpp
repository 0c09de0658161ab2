#include "host/Protocol.h"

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

std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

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

nlohmann::json WindowJson(const win::WindowState& s) {
    json w;
    w["id"] = s.id;
    w["parent"] = s.parent;
    w["owner"] = s.owner;
    w["cls"] = TextToUtf8(s.className);
    w["style"] = s.style;
    w["exStyle"] = s.exStyle;
    w["ctrlId"] = s.ctrlId;
    w["rect"] = json::array({s.rect.left, s.rect.top, s.rect.right, s.rect.bottom});
    w["z"] = s.zOrder;
    w["text"] = TextToUtf8(s.text);
    w["visible"] = s.visible;
    w["enabled"] = s.enabled;
    w["focused"] = s.focused;
    w["check"] = s.check;
    w["pushed"] = s.pushed;
    if (s.hasFont) {
        w["font"] = {{"face", TextToUtf8(s.font.face)}, {"height", s.font.height},
                     {"weight", s.font.weight},         {"italic", s.font.italic},
                     {"underline", s.font.underline},   {"deleted", s.font.deleted}};
    } else {
        w["font"] = nullptr;
    }
    if (s.hasDcTextColor) w["dcColor"] = ColorToHex(s.dcTextColor);
    else w["dcColor"] = nullptr;
    w["cursor"] = s.cursor;
    json items = json::array();
    for (auto& item : s.items) items.push_back(TextToUtf8(item));
    w["items"] = std::move(items);
    w["curSel"] = s.curSel;
    if (IsEditClass(s.className)) {
        w["sel"] = json::array({GbkToUtf16Offset(s.text, s.selStart), GbkToUtf16Offset(s.text, s.selEnd)});
    } else {
        w["sel"] = nullptr;
    }
    json props = json::object();
    for (auto& [k, v] : s.props) props[TextToUtf8(k)] = TextToUtf8(v);
    w["props"] = std::move(props);
    return w;
}

std::string SnapshotMessage(const std::vector<win::WindowState>& windows) {
    json list = json::array();
    for (auto& w : windows) list.push_back(WindowJson(w));
    return Dump(json{{"t", "snapshot"}, {"windows", std::move(list)}});
}

std::string ChangesMessage(const win::StateChanges& changes) {
    json changed = json::array();
    for (auto& w : changes.changed) changed.push_back(WindowJson(w));
    json destroyed = json::array();
    for (auto id : changes.destroyed) destroyed.push_back(id);
    return Dump(json{{"t", "changes"}, {"changed", std::move(changed)}, {"destroyed", std::move(destroyed)}});
}

std::string RadarMessage(bool show, uintptr_t owner) {
    return Dump(json{{"t", "radar"}, {"show", show}, {"owner", owner}});
}

std::string ErrorMessage(const std::string& message, int64_t seq) {
    json j{{"t", "error"}, {"message", message}};
    if (seq >= 0) j["seq"] = seq;
    return Dump(j);
}

std::string AckMessage(int64_t seq) { return Dump(json{{"t", "ack"}, {"seq", seq}}); }

bool IsAllowedKey(unsigned vk) {
    switch (vk) {
    case VK_BACK: case VK_TAB: case VK_RETURN: case VK_ESCAPE: case VK_SPACE:
    case VK_END: case VK_HOME: case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
    case VK_DELETE:
        return true;
    default:
        return false;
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
        return GetOptionalBool(j, "shift", out.shift, error);
    }
    if (t == "select") {
        out.kind = InputCommand::Kind::Select;
        return GetHwnd(j, out, error) && GetSelection(j, "start", "end", out, error);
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
