// Conversion between the process's GBK text and UTF-8, used only at the
// edges: the browser protocol and the operating system.
#pragma once

#include <string>

namespace win {

// Converts UTF-8 to GBK (code page 936). Returns false and leaves a message
// in *error when the input is not valid UTF-8 or holds a character that GBK
// cannot represent exactly (the message names it, "U+E0001"); out is then
// left empty. What it returns always converts back to the very input.
bool Utf8ToGbk(const std::string& utf8, std::string& out, std::string* error = nullptr);
// Converts GBK to UTF-8. Returns false for bytes that are not valid GBK.
bool GbkToUtf8(const std::string& gbk, std::string& out, std::string* error = nullptr);

// Convenience forms for text known to be valid; invalid input yields "?" for
// each unconvertible character (or invalid byte) instead of failing.
std::string ToUtf8(const std::string& gbk);
std::string ToGbk(const std::string& utf8);

// Length in characters of GBK text (a double-byte character counts once).
size_t GbkCharCount(const std::string& gbk);
// True when byte i of gbk starts a double-byte character.
bool IsGbkLeadByte(unsigned char c);

}  // namespace win
