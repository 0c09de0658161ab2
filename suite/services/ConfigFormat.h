// The configuration file's format: the encrypted file around the payload,
// and the payload, the document of sections and keys. Internal to the
// configuration store (ConfigStore.cpp); the document's class is declared
// in ConfigStore.h.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "suite/services/ConfigStore.h"

namespace suite::configformat {

constexpr uint32_t kVersion = 1;  // the format version this program writes
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
static_assert(kKeyBytes == 32, "the key file holds 32 bytes");

// What a file's header says, before any key is needed.
enum class Header {
    kOurs,  // a file of this format version: open it with the key
    kNotOurs,  // too short for a header, or not our magic
    kBadVersion,  // format version 0
    kNewer,  // written by a newer format version (version tells which)
    kTruncated,  // our header, but too short for a nonce and a tag
};
Header CheckHeader(const std::string& file, uint32_t& version);

// Decrypts a file whose header is kOurs and parses its payload into doc.
// The plain payload never outlives the call.
enum class Opened { kOk, kNotDecrypted, kNotParsed };
Opened OpenFile(const std::string& file, const unsigned char* key, ConfigDocument& doc);

// The whole file for doc: header, a fresh random nonce, the ciphertext.
std::string SealFile(const ConfigDocument& doc, const unsigned char* key);

}  // namespace suite::configformat
