#include "win/Text.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iconv.h>

#include "base/Utf8.h"

namespace win {
namespace {

// One iconv conversion descriptor, closed on scope exit. Opening one costs
// more than converting a caption, so each thread keeps one per direction
// (Gbk2Utf8, Utf82Gbk); Run puts it back in its initial state first.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)), m_to(to), m_from(from) {}
    ~Converter() {
        if (ok()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    const char* to() const { return m_to; }
    const char* from() const { return m_from; }

    // Converts in[pos..end) until the end or the first input that cannot be
    // converted. Returns true when everything was converted; otherwise pos is
    // the byte where the conversion stopped and err its errno.
    bool Run(const std::string& in, size_t& pos, size_t end, std::string& out, int& err) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // initial state
        char* src = const_cast<char*>(in.data()) + pos;
        size_t srcLeft = end - pos;
        char buf[1024];
        while (srcLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, static_cast<size_t>(dst - buf));
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                err = errno;
                pos = static_cast<size_t>(src - in.data());
                return false;
            }
        }
        pos = end;
        return true;
    }

private:
    iconv_t m_cd;
    const char* m_to;
    const char* m_from;
};

Converter& Gbk2Utf8() {
    thread_local Converter c("UTF-8", "GBK");
    return c;
}

Converter& Utf82Gbk() {
    thread_local Converter c("GBK", "UTF-8");
    return c;
}

// Bytes below 0x80 are the same characters in GBK and UTF-8.
bool IsAscii(const std::string& s) {
    for (unsigned char ch : s)
        if (ch >= 0x80) return false;
    return true;
}

size_t GbkLen(const std::string& s, size_t i) {
    return (IsGbkLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

// The code point of the well-formed UTF-8 character at s[i] as "U+XXXX".
std::string CodePointName(const std::string& s, size_t i) {
    char32_t cp = 0;
    base::Utf8Decode(s, i, cp);
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

void NotAvailable(const Converter& c, std::string* error) {
    if (error) *error = std::string("text conversion ") + c.from() + " -> " + c.to() + " is not available";
}

// GBK -> UTF-8. Every GBK character has exactly one Unicode form, so the
// conversion loses nothing; lossy replaces each invalid byte sequence by '?'.
bool FromGbk(const std::string& in, std::string& out, std::string* error, bool lossy) {
    if (IsAscii(in)) {
        out = in;
        return true;
    }
    out.clear();
    Converter& c = Gbk2Utf8();
    if (!c.ok()) {
        NotAvailable(c, error);
        return false;
    }
    std::string result;
    result.reserve(in.size() * 2 + 8);
    size_t pos = 0;
    int err = 0;
    while (!c.Run(in, pos, in.size(), result, err)) {
        if (!lossy) {
            if (error) *error = "the text is not valid GBK (at byte " + std::to_string(pos) + ")";
            return false;
        }
        pos += GbkLen(in, pos);
        result.push_back('?');
    }
    out.swap(result);
    return true;
}

// UTF-8 -> GBK. iconv passes over some characters without a word (the
// Unicode tag characters U+E0000-U+E007F, which it treats as ignorable), so
// a conversion counts only when converting its result back gives the input
// again; otherwise each character is checked on its own and the first one
// that does not come back is refused (lossy: becomes '?').
bool ToGbkChecked(const std::string& in, std::string& out, std::string* error, bool lossy) {
    if (IsAscii(in)) {
        out = in;
        return true;
    }
    out.clear();
    Converter& c = Utf82Gbk();
    if (!c.ok()) {
        NotAvailable(c, error);
        return false;
    }
    std::string result, back;
    result.reserve(in.size() + 8);
    size_t pos = 0;
    int err = 0;
    if (c.Run(in, pos, in.size(), result, err) && FromGbk(result, back, nullptr, false) && back == in) {
        out.swap(result);
        return true;
    }
    result.clear();
    Converter& b = Gbk2Utf8();
    if (!b.ok()) {
        NotAvailable(b, error);
        return false;
    }
    for (size_t i = 0; i < in.size();) {
        size_t n = base::Utf8SequenceLength(in, i);
        std::string gbk, utf8;
        size_t p = i, q = 0;
        if (n > 0 && c.Run(in, p, i + n, gbk, err) && b.Run(gbk, q, gbk.size(), utf8, err) &&
            utf8.compare(0, std::string::npos, in, i, n) == 0) {
            result += gbk;
            i += n;
            continue;
        }
        if (!lossy) {
            if (error) {
                *error = n == 0 ? "the text is not valid UTF-8 (at byte " + std::to_string(i) + ")"
                                : "the text holds " + CodePointName(in, i) +
                                      ", a character that has no GBK form (at byte " + std::to_string(i) + ")";
            }
            return false;
        }
        result.push_back('?');
        i += n > 0 ? n : 1;
    }
    out.swap(result);
    return true;
}

}  // namespace

bool IsGbkLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

bool Utf8ToGbk(const std::string& utf8, std::string& out, std::string* error) {
    return ToGbkChecked(utf8, out, error, false);
}

bool GbkToUtf8(const std::string& gbk, std::string& out, std::string* error) {
    return FromGbk(gbk, out, error, false);
}

std::string ToUtf8(const std::string& gbk) {
    std::string out;
    FromGbk(gbk, out, nullptr, true);
    return out;
}

std::string ToGbk(const std::string& utf8) {
    std::string out;
    ToGbkChecked(utf8, out, nullptr, true);
    return out;
}

size_t GbkCharCount(const std::string& gbk) {
    size_t n = 0;
    for (size_t i = 0; i < gbk.size(); ++n)
        i += (IsGbkLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size()) ? 2 : 1;
    return n;
}

}  // namespace win
