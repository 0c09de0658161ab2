// Small file helpers shared by the configuration-file tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace testfiles {

// Gives the configuration-file tests their scratch directories, whole-file reads and writes,
// directory searches and text splitting. Lines is built on ReadBytes and Split, so it sees the
// exact bytes on disk. A file that cannot be opened reads as an empty string rather than an error.
// Nothing here deletes a directory once it is made, so removing it is up to the caller.
inline std::string MakeTempDir(const char* tag) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
    return tmpl;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Names in dir that start with prefix.
inline std::vector<std::string> NamesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        // A name shorter than the prefix compares unequal, so it is left out. Directory order is
        // unspecified, and so is the order of the result.
        if (n.compare(0, prefix.size(), prefix) == 0) names.push_back(n);
    }
    return names;
}

inline std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    // The piece after the last separator is added even when empty, so n separators give n + 1
    // pieces: "a,,b" gives "a", "" and "b", and an empty string gives one empty piece.
    parts.push_back(cur);
    return parts;
}

// Lines of a text file, without their line feeds (the last empty piece is dropped).
inline std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines = Split(ReadBytes(path), '\n');
    // Only one empty piece goes: "a\n\n" splits into "a", "" and "", and keeps the blank second
    // line.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace testfiles
