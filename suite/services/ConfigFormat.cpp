// The encrypted configuration file's format.
//
// File layout (all integers little-endian):
//   0   8 bytes  magic "VELKCFG\x1a"
//   8   4 bytes  format version (1)
//   12 24 bytes  nonce, fresh and random for every write
//   36  ...      XChaCha20-Poly1305 (IETF) ciphertext of the payload, with
//                its 16-byte tag; bytes 0..11 are the associated data, so
//                the header cannot be changed without detection.
// Payload, version 1 (a "text" is a u32 length followed by that many bytes,
// so keys and values may hold any bytes: "=", "[", "]", ",", line breaks,
// NUL):
//   u32 section count, then per section:
//     text name; u32 key count; per key: text key, text value;
//     u8 flags (bit 0: a deleted key is remembered), then if set:
//       text deleted key; u32 its former position.
// Names of sections and keys are compared byte for byte.
//
// Order of keys: a key written anew goes after the existing keys of its
// section; rewriting an existing key keeps its place. A key that is deleted
// and then written again at once keeps its place too: each section
// remembers its most recently deleted key and that key's position. Writing
// that same key next puts it back at the remembered position; any other
// change of the section (writing or deleting another key, rewriting an
// existing one) forgets it. The memory is stored in the file, so that it
// stays true when another process changes the file in between (that change
// forgets it) and across a restart.
#include "suite/services/ConfigFormat.h"

#include <algorithm>
#include <cstring>

namespace suite {
namespace {

constexpr char kMagic[8] = {'V', 'E', 'L', 'K', 'C', 'F', 'G', '\x1a'};
constexpr size_t kHeaderBytes = 12;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, const std::string& s) {
    PutU32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

class Reader {
public:
    explicit Reader(const std::string& b) : m_b(b) {}
    bool U32(uint32_t& v) {
        if (m_b.size() - m_pos < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(m_b[m_pos + i])) << (8 * i);
        m_pos += 4;
        return true;
    }
    bool U8(uint8_t& v) {
        if (m_pos >= m_b.size()) return false;
        v = static_cast<unsigned char>(m_b[m_pos++]);
        return true;
    }
    bool Text(std::string& s) {
        uint32_t n;
        if (!U32(n) || m_b.size() - m_pos < n) return false;
        s.assign(m_b, m_pos, n);
        m_pos += n;
        return true;
    }
    size_t Left() const { return m_b.size() - m_pos; }

private:
    const std::string& m_b;
    size_t m_pos = 0;
};

}  // namespace

// ---------------------------------------------------------------- document

void ConfigSection::Reindex() {
    index.clear();
    ords.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        ords[i] = i;
        index.emplace(entries[i].first, i);
    }
}

size_t ConfigSection::PositionOf(uint64_t ord) const {
    return static_cast<size_t>(std::lower_bound(ords.begin(), ords.end(), ord) - ords.begin());
}

const ConfigSection* ConfigDocument::FindSection(const std::string& name) const {
    auto it = m_sectionIndex.find(name);
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

ConfigSection& ConfigDocument::SectionFor(const std::string& name) {
    auto it = m_sectionIndex.find(name);
    if (it != m_sectionIndex.end()) return m_sections[it->second];
    m_sections.push_back(ConfigSection{});
    m_sections.back().name = name;
    m_sectionIndex.emplace(name, m_sections.size() - 1);
    return m_sections.back();
}

const std::string* ConfigDocument::Find(const std::string& section, const std::string& key) const {
    const ConfigSection* s = FindSection(section);
    if (!s) return nullptr;
    auto it = s->index.find(key);
    return it == s->index.end() ? nullptr : &s->entries[s->PositionOf(it->second)].second;
}

std::vector<std::string> ConfigDocument::KeyNames(const std::string& section) const {
    std::vector<std::string> keys;
    if (const ConfigSection* s = FindSection(section)) {
        keys.reserve(s->entries.size());
        for (const auto& e : s->entries) keys.push_back(e.first);
    }
    return keys;
}

void ConfigDocument::Set(const std::string& section, const std::string& key, const std::string& value) {
    ConfigSection& s = SectionFor(section);
    auto it = s.index.find(key);
    if (it != s.index.end()) {
        s.entries[s.PositionOf(it->second)].second = value;
    } else if (s.hasDeleted && s.deletedKey == key) {
        size_t pos = std::min<size_t>(s.deletedPos, s.entries.size());
        s.entries.insert(s.entries.begin() + static_cast<ptrdiff_t>(pos), {key, value});
        s.Reindex();
    } else {
        const uint64_t ord = s.ords.empty() ? 0 : s.ords.back() + 1;
        s.entries.emplace_back(key, value);
        s.ords.push_back(ord);
        s.index.emplace(key, ord);
    }
    s.hasDeleted = false;
    s.deletedKey.clear();
    s.deletedPos = 0;
}

bool ConfigDocument::Erase(const std::string& section, const std::string& key) {
    auto sit = m_sectionIndex.find(section);
    if (sit == m_sectionIndex.end()) return false;
    ConfigSection& s = m_sections[sit->second];
    auto it = s.index.find(key);
    if (it == s.index.end()) return false;
    const size_t pos = s.PositionOf(it->second);
    s.index.erase(it);
    // The keys after it move up one place and keep their numbers.
    s.entries.erase(s.entries.begin() + static_cast<ptrdiff_t>(pos));
    s.ords.erase(s.ords.begin() + static_cast<ptrdiff_t>(pos));
    s.hasDeleted = true;
    s.deletedKey = key;
    s.deletedPos = static_cast<uint32_t>(pos);
    return true;
}

std::string ConfigDocument::Serialize() const {
    std::string out;
    SerializeTo(out);
    return out;
}

size_t ConfigDocument::SerializedSize() const {
    size_t n = 4;
    for (const auto& s : m_sections) {
        if (s.entries.empty() && !s.hasDeleted) continue;
        n += 4 + s.name.size() + 4 + 1;
        for (const auto& e : s.entries) n += 8 + e.first.size() + e.second.size();
        if (s.hasDeleted) n += 4 + s.deletedKey.size() + 4;
    }
    return n;
}

void ConfigDocument::SerializeTo(std::string& out) const {
    out.reserve(out.size() + SerializedSize());
    uint32_t count = 0;
    for (const auto& s : m_sections)
        if (!s.entries.empty() || s.hasDeleted) ++count;
    PutU32(out, count);
    for (const auto& s : m_sections) {
        if (s.entries.empty() && !s.hasDeleted) continue;
        PutText(out, s.name);
        PutU32(out, static_cast<uint32_t>(s.entries.size()));
        for (const auto& e : s.entries) {
            PutText(out, e.first);
            PutText(out, e.second);
        }
        out.push_back(s.hasDeleted ? 1 : 0);
        if (s.hasDeleted) {
            PutText(out, s.deletedKey);
            PutU32(out, s.deletedPos);
        }
    }
}

bool ConfigDocument::Parse(const std::string& bytes, ConfigDocument& out) {
    ConfigDocument doc;
    Reader r(bytes);
    uint32_t sections;
    if (!r.U32(sections) || sections > r.Left() / 9) return false;
    for (uint32_t i = 0; i < sections; ++i) {
        std::string name;
        uint32_t keys;
        if (!r.Text(name) || doc.m_sectionIndex.count(name) || !r.U32(keys) || keys > r.Left() / 8) return false;
        ConfigSection& s = doc.SectionFor(name);
        s.entries.reserve(keys);
        s.ords.reserve(keys);
        for (uint32_t k = 0; k < keys; ++k) {
            std::string key, value;
            if (!r.Text(key) || !r.Text(value)) return false;
            if (!s.index.emplace(key, s.entries.size()).second) return false;
            s.ords.push_back(s.entries.size());
            s.entries.emplace_back(std::move(key), std::move(value));
        }
        uint8_t flags;
        if (!r.U8(flags) || flags > 1) return false;
        if (flags) {
            if (!r.Text(s.deletedKey) || !r.U32(s.deletedPos)) return false;
            if (s.deletedPos > s.entries.size() || s.index.count(s.deletedKey)) return false;
            s.hasDeleted = true;
        }
    }
    if (r.Left() != 0) return false;
    out = std::move(doc);
    return true;
}

// ---------------------------------------------------------------- file

namespace configformat {

Header CheckHeader(const std::string& bytes, uint32_t& version) {
    version = 0;
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return Header::kNotOurs;
    for (int i = 0; i < 4; ++i) version |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[8 + i])) << (8 * i);
    if (version == 0) return Header::kBadVersion;
    if (version > kVersion) return Header::kNewer;
    if (bytes.size() < kHeaderBytes + kNonceBytes + kTagBytes) return Header::kTruncated;
    return Header::kOurs;
}

Opened OpenFile(const std::string& bytes, const unsigned char* key, ConfigDocument& doc) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t cipherBytes = bytes.size() - kHeaderBytes - kNonceBytes;
    std::string plain(cipherBytes - kTagBytes, '\0');
    unsigned long long plainLen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plainLen, nullptr,
                                                   p + kHeaderBytes + kNonceBytes, cipherBytes, p, kHeaderBytes,
                                                   p + kHeaderBytes, key) != 0)
        return Opened::kNotDecrypted;
    plain.resize(plainLen);
    bool parsed = ConfigDocument::Parse(plain, doc);
    sodium_memzero(plain.data(), plain.size());
    return parsed ? Opened::kOk : Opened::kNotParsed;
}

std::string SealFile(const ConfigDocument& doc, const unsigned char* key) {
    // The document is written where its cipher text goes and encrypted in
    // place: no second copy of the clear text is made.
    const size_t start = kHeaderBytes + kNonceBytes;
    const size_t payload = doc.SerializedSize();
    std::string file;
    file.reserve(start + payload + kTagBytes);
    file.resize(start);
    doc.SerializeTo(file);
    file.resize(start + payload + kTagBytes);
    unsigned char* out = reinterpret_cast<unsigned char*>(file.data());
    std::memcpy(out, kMagic, sizeof kMagic);
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<unsigned char>(kVersion >> (8 * i));
    randombytes_buf(out + kHeaderBytes, kNonceBytes);
    unsigned char mac[kTagBytes];
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(out + start, mac, nullptr, out + start, payload, out,
                                                        kHeaderBytes, nullptr, out + kHeaderBytes, key);
    std::memcpy(out + start + payload, mac, kTagBytes);
    return file;
}

}  // namespace configformat
}  // namespace suite
