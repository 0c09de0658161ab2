#include "win/Text.h"

#include <cerrno>
#include <iconv.h>

namespace win {
namespace {

// Converts with iconv; lossy replaces each unconvertible character by '?'.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out,
             std::string* error, bool lossy, size_t (*charLen)(const char*, size_t)) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (error) *error = std::string("text conversion ") + from + " -> " + to + " is not available";
        return false;
    }
    std::string result;
    result.reserve(in.size() * 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[1024];
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        result.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            if (!lossy) {
                size_t offset = in.size() - srcLeft;
                if (error) {
                    *error = (errno == EILSEQ && std::string(from) == "UTF-8")
                                 ? "the text holds a character that has no GBK form (at byte " +
                                       std::to_string(offset) + ")"
                                 : "the text is not valid " + std::string(from) + " (at byte " +
                                       std::to_string(offset) + ")";
                }
                ok = false;
                break;
            }
            size_t skip = charLen(src, srcLeft);
            src += skip;
            srcLeft -= skip;
            result.push_back('?');
        }
    }
    iconv_close(cd);
    if (ok) out.swap(result);
    return ok;
}

size_t Utf8Len(const char* p, size_t left) {
    unsigned char c = static_cast<unsigned char>(*p);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return n > left ? left : n;
}

size_t GbkLen(const char* p, size_t left) {
    return (IsGbkLeadByte(static_cast<unsigned char>(*p)) && left >= 2) ? 2 : 1;
}

}  // namespace

bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

bool Utf8ToGbk(const std::string& utf8, std::string& out, std::string* error) {
    return Convert("GBK", "UTF-8", utf8, out, error, false, Utf8Len);
}

bool GbkToUtf8(const std::string& gbk, std::string& out, std::string* error) {
    return Convert("UTF-8", "GBK", gbk, out, error, false, GbkLen);
}

std::string ToUtf8(const std::string& gbk) {
    std::string out;
    Convert("UTF-8", "GBK", gbk, out, nullptr, true, GbkLen);
    return out;
}

std::string ToGbk(const std::string& utf8) {
    std::string out;
    Convert("GBK", "UTF-8", utf8, out, nullptr, true, Utf8Len);
    return out;
}

size_t GbkCharCount(const std::string& gbk) {
    size_t n = 0;
    for (size_t i = 0; i < gbk.size(); ++n) i += (IsGbkLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size()) ? 2 : 1;
    return n;
}

}  // namespace win
