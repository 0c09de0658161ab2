// The window state the host sends to the browser, as JSON (see
// docs/PROTOCOL.md), and the conversions between the process's GBK text
// and the protocol's UTF-8 and UTF-16 offsets. The input messages are read
// in host/ProtocolInput.cpp.
#include "host/Protocol.h"

#include <cstdio>

#include "host/JsonWriter.h"
#include "win/Text.h"

namespace host {
namespace {

// Tells whether the bytes mean the same in GBK and UTF-8, so that callers can skip the conversion.
// Empty text counts as ASCII.
bool IsAscii(const std::string& s) {
    // The bytes are read as unsigned char because plain char may be signed: a byte such as 0xB0
    // would then be negative and pass the test.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Length in bytes of the GBK character that starts at byte i.
size_t GbkCharLen(const std::string& s, size_t i) {
    // A lead byte at the very end has no second byte and counts as one. The result is therefore at
    // least 1 and never reaches past the end, which the offset loops below rely on.
    return (win::IsGbkLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

}  // namespace

std::string ColorToHex(COLORREF color) {
    // Seven characters and the terminating null.
    char buf[8];
    // The red byte is the lowest one of a COLORREF, so 0x00FF8000 gives "#0080ff".
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
    return buf;
}

std::string TextToUtf8(const std::string& gbk) {
    if (IsAscii(gbk)) return gbk;
    std::string out;
    // GbkToUtf8 reports text it cannot convert by returning false; only then does the text go
    // through ToUtf8.
    if (win::GbkToUtf8(gbk, out)) return out;
    return win::ToUtf8(gbk);
}

int GbkToUtf16Offset(const std::string& gbk, int byteOffset) {
    // Negative offsets must leave here, since the cast to size_t below would turn them into huge
    // ones.
    if (byteOffset <= 0) return 0;
    size_t target = static_cast<size_t>(byteOffset);
    int units = 0;
    size_t i = 0;
    // Every GBK character is one character of the Basic Multilingual Plane,
    // hence one UTF-16 code unit.
    while (i < gbk.size()) {
        size_t n = GbkCharLen(gbk, i);
        // A target inside a double-byte character stops in front of it. In a text of one ASCII and
        // one double-byte character, offset 2 gives 1 and offset 3 gives 2.
        if (i + n > target) break;
        i += n;
        ++units;
    }
    return units;
}

int Utf16ToGbkOffset(const std::string& gbk, int utf16Offset) {
    if (utf16Offset <= 0) return 0;
    size_t i = 0;
    // Steps over whole characters, so the result never lies between the two bytes of one. In a
    // text of one ASCII and one double-byte character, offset 2 gives 3, and so does any larger
    // offset.
    for (int units = 0; units < utf16Offset && i < gbk.size(); ++units) i += GbkCharLen(gbk, i);
    return static_cast<int>(i);
}

bool IsEditClass(const std::string& cls) {
    return cls == "EDIT" || cls == "SysIPAddressField";
}

const char* CursorName(HCURSOR cursor) {
    static const struct {
        LPCSTR id;
        const char* name;
    } kNames[] = {{IDC_HAND, "pointer"}, {IDC_IBEAM, "text"}, {IDC_WAIT, "wait"}};
    // A standard cursor's handle is its id (LoadCursorA).
    for (const auto& c : kNames)
        if (cursor == reinterpret_cast<HCURSOR>(const_cast<char*>(c.id))) return c.name;
    return "";
}

// ---- messages out ------------------------------------------------------------------------

const PropMap& OwnProps(const win::WindowState& s) {
    // One list per thread, refilled by each call. A caller that needs two lists at once has to
    // copy the first.
    thread_local PropMap list;
    list.clear();
    // The refs point at the key and value inside s.props, hence the binding by reference. The
    // state must outlive the list and keep its properties unchanged meanwhile.
    for (const auto& [key, value] : s.props) list.push_back(win::PropRef{&key, &value});
    return list;
}

namespace {

// GBK text as a JSON string or key: ASCII as it is, without a copy.
void Text(JsonWriter& w, const std::string& gbk) {
    if (IsAscii(gbk)) w.String(gbk);
    else w.String(TextToUtf8(gbk));
}
void TextKey(JsonWriter& w, const std::string& gbk) {
    if (IsAscii(gbk)) w.Key(std::string_view(gbk));
    else w.Key(std::string_view(TextToUtf8(gbk)));
}

}  // namespace

namespace {

// A window's object up to its kit properties, left open.
void WriteFieldsButProps(JsonWriter& w, const win::WindowState& s, uint32_t f) {
    // WriteWindowFields closes this object on each of its paths.
    w.BeginObject();
    w.Key("id").Int(s.id);
    if (f & kFieldParent) w.Key("parent").Int(s.parent);
    if (f & kFieldOwner) w.Key("owner").Int(s.owner);
    if (f & kFieldCls) Text(w.Key("cls"), s.className);
    if (f & kFieldStyle) w.Key("style").Int(s.style);
    if (f & kFieldExStyle) w.Key("exStyle").Int(s.exStyle);
    if (f & kFieldCtrlId) w.Key("ctrlId").Int(s.ctrlId);
    if (f & kFieldRect)
        w.Key("rect").BeginArray().Int(s.rect.left).Int(s.rect.top).Int(s.rect.right).Int(s.rect.bottom).EndArray();
    if (f & kFieldZ) w.Key("z").Int(s.zOrder);
    if (f & kFieldText) Text(w.Key("text"), s.text);
    if (f & kFieldVisible) w.Key("visible").Bool(s.visible);
    if (f & kFieldEnabled) w.Key("enabled").Bool(s.enabled);
    if (f & kFieldFocused) w.Key("focused").Bool(s.focused);
    if (f & kFieldCheck) w.Key("check").Int(s.check);
    if (f & kFieldPushed) w.Key("pushed").Bool(s.pushed);
    // A window without a font gets an explicit null, so that "no font" differs from a message that
    // does not carry the field at all.
    if (f & kFieldFont) {
        w.Key("font");
        if (s.hasFont) {
            w.BeginObject();
            Text(w.Key("face"), s.font.face);
            w.Key("height").Int(s.font.height);
            w.Key("weight").Int(s.font.weight);
            w.Key("italic").Bool(s.font.italic);
            w.Key("underline").Bool(s.font.underline);
            w.Key("deleted").Bool(s.font.deleted);
            w.EndObject();
        } else {
            w.Null();
        }
    }
    if (f & kFieldDcColor) {
        w.Key("dcColor");
        if (s.hasDcTextColor) w.String(ColorToHex(s.dcTextColor));
        else w.Null();
    }
    if (f & kFieldCursor) w.Key("cursor").String(CursorName(s.cursor));
    if (f & kFieldItems) {
        w.Key("items").BeginArray();
        for (const std::string& item : s.items) Text(w, item);
        w.EndArray();
    }
    if (f & kFieldCurSel) w.Key("curSel").Int(s.curSel);
    if (f & kFieldSel) {
        w.Key("sel");
        // selStart and selEnd are byte offsets into the GBK text; the browser counts UTF-16 units
        // of the converted text.
        if (IsEditClass(s.className))
            w.BeginArray().Int(GbkToUtf16Offset(s.text, s.selStart)).Int(GbkToUtf16Offset(s.text, s.selEnd)).EndArray();
        else w.Null();
    }
    // Unlike font, dcColor and sel, which are written as null when there is no value, scroll is
    // left out.
    if ((f & kFieldScroll) && s.hasScroll) {
        w.Key("scroll").BeginObject();
        w.Key("min").Int(s.scrollMin);
        w.Key("max").Int(s.scrollMax);
        w.Key("page").Int(s.scrollPage);
        w.Key("pos").Int(s.scrollPos);
        w.Key("thumb").BeginArray().Int(s.thumbStart).Int(s.thumbEnd).EndArray();
        w.EndObject();
    }
}

void WriteProps(JsonWriter& w, const PropMap& props) {
    w.BeginObject();
    for (const auto& p : props) {
        TextKey(w, *p.key);
        Text(w, *p.value);
    }
    w.EndObject();
}

}  // namespace

void PropSets::Count(const PropMap& list) {
    if (list.empty()) return;  // "props":{} is no longer than a reference
    // The map keeps its own copy of the list, so a list that the next OwnProps call overwrites may
    // be passed here.
    auto [it, added] = m_lists.try_emplace(list);
    // Pointers to keys of an unordered_map survive a rehash. The separate order is needed because
    // the map itself iterates in no defined order.
    if (added) m_order.push_back(&it->first);
    ++it->second.holders;
}

void PropSets::WriteTable(JsonWriter& w) {
    // Counts only the lists written. With holders 1, 3 and 2 in order of first meeting, the first
    // list is skipped, the second gets index 0 and the third index 1.
    int64_t next = 0;
    for (const PropMap* list : m_order) {
        Entry& e = m_lists.find(*list)->second;
        if (e.holders < 2) continue;
        // The key is opened at the first shared list, so a message without one has no "propSets".
        if (next == 0) w.Key("propSets").BeginArray();
        e.index = next++;
        // The qualification is needed: inside the class, the member WriteProps hides the free
        // function.
        host::WriteProps(w, *list);
    }
    if (next > 0) w.EndArray();
}

void PropSets::WriteProps(JsonWriter& w, const PropMap& list) const {
    if (!list.empty()) {
        auto it = m_lists.find(list);
        // The index is still -1 for a list with one holder, and for every list until WriteTable
        // has run.
        if (it != m_lists.end() && it->second.index >= 0) {
            w.Key("propSet").Int(it->second.index);
            return;
        }
    }
    host::WriteProps(w.Key("props"), list);
}

void WriteWindowFields(JsonWriter& w, const win::WindowState& s, uint32_t f, const PropMap& props,
                       const std::vector<const PropMap::value_type*>* changed, const PropSets* sets) {
    WriteFieldsButProps(w, s, f);
    if (f & kFieldProps) {
        // A reference stands for a complete list, so it cannot be used when only the changed
        // properties are to go out.
        if (sets && !changed) {
            sets->WriteProps(w, props);
            w.EndObject();
            return;
        }
        w.Key("props");
        if (changed) {
            w.BeginObject();
            for (const auto* p : *changed) {
                TextKey(w, *p->key);
                Text(w, *p->value);
            }
            w.EndObject();
        } else {
            WriteProps(w, props);
        }
    }
    w.EndObject();
}

namespace {

void WriteWindow(JsonWriter& w, const win::WindowState& s) {
    WriteWindowFields(w, s, kAllWindowFields, OwnProps(s));
}

}  // namespace

nlohmann::json WindowJson(const win::WindowState& s) {
    std::string out;
    JsonWriter w(out);
    WriteWindow(w, s);
    // Parsing the written text back keeps a single description of the window format, the one in
    // WriteWindowFields.
    return nlohmann::json::parse(out);
}

std::string SnapshotMessage(const std::vector<win::WindowState>& windows, uint64_t client, PropsOf props) {
    // A long list's buttons mostly hold one list: it goes once, in the
    // table before the windows.
    PropSets sets;
    // The holders must be known before the table is written, and the table goes before the
    // windows, hence two passes. props is called once in each and must give the same list both
    // times.
    for (const win::WindowState& s : windows) sets.Count(props(s));
    std::string o;
    o.reserve(64 + windows.size() * 300);  // a configuration button is about 260 with its list shared
    JsonWriter w(o);
    w.BeginObject().Key("t").String("snapshot");
    if (client) w.Key("client").Int(client);
    sets.WriteTable(w);
    w.Key("windows").BeginArray();
    for (const win::WindowState& s : windows) WriteWindowFields(w, s, kAllWindowFields, props(s), nullptr, &sets);
    w.EndArray().EndObject();
    return o;
}

std::string ChangesMessage(const win::StateChanges& changes, const AppliedInput& applied) {
    std::string o;
    o.reserve(64 + changes.changed.size() * 420);
    JsonWriter w(o);
    w.BeginObject().Key("t").String("changes");
    w.Key("changed").BeginArray();
    for (const win::WindowState& s : changes.changed) WriteWindow(w, s);
    w.EndArray();
    w.Key("destroyed").BeginArray();
    for (uintptr_t id : changes.destroyed) w.Int(id);
    w.EndArray();
    if (!applied.empty()) {
        w.Key("acks").BeginObject();
        // JSON keys are strings, so the client number is converted: client 7 with sequence number
        // 42 becomes "7":42.
        for (const auto& [client, seq] : applied) w.Key(std::to_string(client)).Int(seq);
        w.EndObject();
    }
    w.EndObject();
    return o;
}

std::string RadarMessage(bool show, uintptr_t owner) {
    std::string o;
    JsonWriter(o).BeginObject().Key("t").String("radar").Key("show").Bool(show).Key("owner").Int(owner).EndObject();
    return o;
}

std::string ErrorMessage(const std::string& message, int64_t seq) {
    std::string o;
    JsonWriter w(o);
    w.BeginObject().Key("t").String("error").Key("message").String(message);
    // Zero is a valid sequence number, so only negative values leave the key out.
    if (seq >= 0) w.Key("seq").Int(seq);
    w.EndObject();
    return o;
}

std::string AckMessage(int64_t seq) {
    std::string o;
    JsonWriter(o).BeginObject().Key("t").String("ack").Key("seq").Int(seq).EndObject();
    return o;
}

std::string AckMessage(int64_t seq, int64_t receivedUs, int64_t elapsedUs) {
    std::string o;
    JsonWriter(o)
        .BeginObject()
        .Key("t")
        .String("ack")
        .Key("seq")
        .Int(seq)
        .Key("rx")
        .Int(receivedUs)
        .Key("us")
        .Int(elapsedUs)
        .EndObject();
    return o;
}

}  // namespace host
