// A small JSON writer for the messages the host sends. It appends to a
// string and places the commas and the colons itself: a caller says what
// comes (an object, a key, a value), never what separates them. No spaces.
//
// It is on the path of every click (each change of a window goes out as
// JSON), hence written by hand instead of building a document first:
// bench/json_writer.cpp compares it with nlohmann::json building the same
// window.
//
//   JsonWriter w(out);
//   w.BeginObject().Key("id").Int(7).Key("rect").BeginArray().Int(0).Int(0).EndArray().EndObject();
//   // {"id":7,"rect":[0,0]}
#pragma once

#include <cassert>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace host {

class JsonWriter {
public:
    // Appends to out, which may hold text already.
    explicit JsonWriter(std::string& out) : m_out(out) {}

    JsonWriter& BeginObject() { return Open('{'); }
    JsonWriter& EndObject() { return Close('}'); }
    JsonWriter& BeginArray() { return Open('['); }
    JsonWriter& EndArray() { return Close(']'); }

    // A key of the object being written, from a literal of the caller's
    // that needs no escape: appended as it is.
    template <size_t N>
    JsonWriter& Key(const char (&literal)[N]) {
        assert(IsPlainKey(std::string_view(literal, N - 1)));
        // One append for comma, quotes, name and colon.
        char buf[N + 3];
        size_t n = 0;
        if (NeedsComma()) buf[n++] = ',';
        buf[n++] = '"';
        for (size_t i = 0; i + 1 < N; ++i) buf[n++] = literal[i];
        buf[n++] = '"';
        buf[n++] = ':';
        m_out.append(buf, n);
        m_afterKey = true;
        return *this;
    }
    // A key from any text (UTF-8), escaped as a string is.
    JsonWriter& Key(std::string_view text) {
        Separate();
        AppendString(text);
        m_out.push_back(':');
        m_afterKey = true;
        return *this;
    }

    // A string value. Bytes that are not UTF-8 come out as U+FFFD.
    JsonWriter& String(std::string_view text) {
        Separate();
        AppendString(text);
        return *this;
    }
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonWriter& Int(T value) {
        Separate();
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        m_out.append(buf, r.ptr);
        return *this;
    }
    JsonWriter& Bool(bool value) {
        Separate();
        if (value) m_out.append("true", 4);
        else m_out.append("false", 5);
        return *this;
    }
    JsonWriter& Null() {
        Separate();
        m_out.append("null", 4);
        return *this;
    }

    // A value written before, whole (JSON of this writer's own making).
    JsonWriter& Raw(std::string_view json) {
        Separate();
        m_out.append(json);
        return *this;
    }

    // Nesting of what is open now (0: nothing).
    int Depth() const { return m_depth; }

private:
    static constexpr int kMaxDepth = 32;

    // The comma before a value, unless it is the first of its object or
    // array or the value of the key just written.
    void Separate() {
        if (NeedsComma()) m_out.push_back(',');
    }
    // Whether a comma goes before the next key or value; notes that the
    // object or array being written has a member from now on.
    bool NeedsComma() {
        if (m_afterKey) {
            m_afterKey = false;
            return false;
        }
        const uint64_t bit = uint64_t(1) << m_depth;
        if (m_hasItem & bit) return true;
        m_hasItem |= bit;
        return false;
    }
    JsonWriter& Open(char c) {
        Separate();
        m_out.push_back(c);
        ++m_depth;
        assert(m_depth < kMaxDepth);
        m_hasItem &= ~(uint64_t(1) << m_depth);
        return *this;
    }
    JsonWriter& Close(char c) {
        assert(m_depth > 0 && !m_afterKey);
        m_out.push_back(c);
        --m_depth;
        return *this;
    }
    static bool IsPlainKey(std::string_view key) {
        for (unsigned char c : key)
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
        return true;
    }
    void AppendString(std::string_view text);

    std::string& m_out;
    int m_depth = 0;
    bool m_afterKey = false;
    uint64_t m_hasItem = 0;  // bit d: the object or array at depth d has a member already
};

}  // namespace host
