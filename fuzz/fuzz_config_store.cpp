// The encrypted configuration file, from arbitrary bytes on disk. The first
// byte of an input chooses what the file holds:
//   0  a well-encrypted file (this installation's key) whose payload is the
//      rest of the input: reaches the payload parser through decryption;
//   1  the rest of the input as the file, byte for byte: header checks,
//      truncation, decryption of garbage;
//   2  a well-encrypted file of a payload that parses, then one byte of it
//      changed (offset and mask from the input): always detected.
// Whatever the file holds, the store opens, a damaged file is set aside with
// an event-log record and the configuration starts empty, and a write after
// that is read back. A payload that parses serialises to a form that parses
// to the same serialisation.
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "suite/SuiteEventLog.h"
#include "suite/services/ConfigStore.h"

namespace {

int g_events = 0;  // records written to the event log by the current input

std::string g_dir, g_file;
unsigned char g_key[32];

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Every file of the folder but the key file, removed; returns how many
// damaged files had been set aside.
int CleanFolder() {
    int aside = 0;
    DIR* d = opendir(g_dir.c_str());
    FUZZ_CHECK(d != nullptr);
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name == ".velk-config.key") continue;
        if (name.find(".damaged-") != std::string::npos) ++aside;
        unlink((g_dir + "/" + name).c_str());
    }
    closedir(d);
    return aside;
}

std::string Encrypt(const std::string& payload) {
    std::string file("VELKCFG\x1a\x01\x00\x00\x00", 12);
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    randombytes_buf(nonce, sizeof nonce);
    file.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    std::string cipher(payload.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long n = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(cipher.data()), &n, reinterpret_cast<const unsigned char*>(payload.data()),
        payload.size(), reinterpret_cast<const unsigned char*>(file.data()), 12, nullptr, nonce, g_key);
    cipher.resize(n);
    return file + cipher;
}

}  // namespace

// The store's event log, recorded here instead of going to syslog.
void WriteSysEventLog(const std::string&, const std::string&, const std::string&, const std::string&, const int&,
                      const std::string& message, const std::string&) {
    FUZZ_CHECK(!message.empty());
    ++g_events;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FUZZ_CHECK(sodium_init() >= 0);
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string tmpl = std::string(base) + "/velk-fuzz-config-XXXXXX";
    FUZZ_CHECK(mkdtemp(tmpl.data()) != nullptr);
    g_dir = tmpl;
    g_file = g_dir + "/velk.cfg";
    for (int i = 0; i < 32; ++i) g_key[i] = static_cast<unsigned char>(i * 7 + 1);
    WriteFile(g_dir + "/.velk-config.key", std::string(reinterpret_cast<char*>(g_key), 32), 0600);
    // Ends with the process, normal or not.
    static struct Cleanup {
        ~Cleanup() {
            CleanFolder();
            unlink((g_dir + "/.velk-config.key").c_str());
            rmdir(g_dir.c_str());
        }
    } cleanup;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 3;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    suite::ConfigDocument doc;
    const bool parses = suite::ConfigDocument::Parse(rest, doc);
    if (parses) {
        const std::string once = doc.Serialize();
        suite::ConfigDocument again;
        FUZZ_CHECK(suite::ConfigDocument::Parse(once, again));
        FUZZ_CHECK(again.Serialize() == once);
    }

    bool damaged;  // known from the input alone
    if (mode == 0) {
        WriteFile(g_file, Encrypt(rest), 0600);
        damaged = !parses;
    } else if (mode == 1) {
        WriteFile(g_file, rest, 0600);
        damaged = false;  // not known here
    } else {
        if (rest.size() < 3) return 0;
        suite::ConfigDocument d;
        const std::string payload = rest.substr(3);
        std::string file = Encrypt(suite::ConfigDocument::Parse(payload, d) ? payload : std::string(4, '\0'));
        size_t at = (static_cast<unsigned char>(rest[0]) | static_cast<unsigned char>(rest[1]) << 8) % file.size();
        const unsigned char mask = static_cast<unsigned char>(rest[2]) | 1;
        // The version field is the one place a change can mean "a newer
        // program wrote this" instead of damage.
        if (at >= 8 && at < 12) at = 12;
        file[at] = static_cast<char>(file[at] ^ mask);
        WriteFile(g_file, file, 0600);
        damaged = true;
    }

    g_events = 0;
    bool wrote = false;
    {
        suite::ConfigStore store;
        int r = store.Open(g_file, "");
        std::string value;
        bool found = false;
        if (r == suite::ConfigStore::kNewerFormat) {
            FUZZ_CHECK(mode == 1);
            FUZZ_CHECK(store.Read("s", "k", value, found) == suite::ConfigStore::kNewerFormat);
            FUZZ_CHECK(store.Write("s", "k", "v") == suite::ConfigStore::kNewerFormat);
        } else {
            FUZZ_CHECK(r == suite::ConfigStore::kOk);
            FUZZ_CHECK(store.Read("velk fuzz", "written", value, found) == suite::ConfigStore::kOk);
            FUZZ_CHECK(store.Write("velk fuzz", "written", rest) == suite::ConfigStore::kOk);
            FUZZ_CHECK(store.Read("velk fuzz", "written", value, found) == suite::ConfigStore::kOk);
            FUZZ_CHECK(found && value == rest);
            wrote = true;
        }
    }
    // A second store sees what the first one wrote.
    if (wrote) {
        suite::ConfigStore other;
        std::string value;
        bool found = false;
        FUZZ_CHECK(other.Open(g_file, "") == suite::ConfigStore::kOk);
        FUZZ_CHECK(other.Read("velk fuzz", "written", value, found) == suite::ConfigStore::kOk);
        FUZZ_CHECK(found && value == rest);
    }
    const int aside = CleanFolder();
    if (damaged) FUZZ_CHECK(aside == 1 && g_events >= 1);
    if (mode == 0 && parses) FUZZ_CHECK(aside == 0 && g_events == 0);
    FUZZ_CHECK(aside <= 1);
    return 0;
}
