// Well-formed UTF-8 (RFC 3629): no overlong form, no surrogate, nothing
// above U+10FFFF. Inline, as the JSON writer calls it for every character
// it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base {

// Length of the well-formed UTF-8 sequence at s[i] (i < s.size()), with its
// code point in cp; 0 when the bytes there are not one (cp is then unset).
inline size_t Utf8Decode(std::string_view s, size_t i, char32_t& cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t v;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) n = 2, v = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, v = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, v = c & 0x07;
    else return 0;
    if (n > s.size() - i) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        v = (v << 6) | (t & 0x3F);
    }
    if ((n == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) || (n == 4 && (v < 0x10000 || v > 0x10FFFF))) return 0;
    cp = v;
    return n;
}

// Length of the well-formed UTF-8 sequence at s[i] (i < s.size()), or 0.
inline size_t Utf8SequenceLength(std::string_view s, size_t i) {
    char32_t cp;
    return Utf8Decode(s, i, cp);
}

}  // namespace base
