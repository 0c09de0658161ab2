/*
 * Decides whether a request to the local web server is let in, and splits the texts that this
 * rests on. AllowedHosts and ParseHostRule produce the rules; HostAllowed and OriginAllowed cut a
 * header into name and port with SplitHostPort and look for a rule that Matches. CheckToken takes
 * the token from the query or the cookie and compares it with the expected one. No state is kept
 * between calls, and the functions that return a string_view point into the caller's text, which
 * must outlive the result.
 */
#include "host/Security.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace host::security {
namespace {

// ASCII only and independent of the locale, unlike tolower, so a comparison gives the same result
// on every machine.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string NewToken() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from got until all 32 are there.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return "";
        }
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char b : bytes) {
        // High half first: the byte 0x3f becomes "3f".
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    // A plain memset of a buffer that is not read again may be optimized away; explicit_bzero is
    // not.
    explicit_bzero(bytes, sizeof bytes);
    return out;
}

bool TokensEqual(std::string_view a, std::string_view b) {
    // The lengths are no secret (every token has 64 digits); the contents
    // are compared in full whatever they hold.
    size_t n = std::max(a.size(), b.size());
    // Unequal lengths start with a difference already noted. volatile keeps the compiler from
    // ending the loop at the first mismatch.
    volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        // Past the end of the shorter text a zero stands in, so the loop runs the full length of
        // the longer one without reading outside either.
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff = static_cast<unsigned char>(diff | (x ^ y));
    }
    // Two empty texts do not count as equal, so the empty result of a failed NewToken matches no
    // request.
    return diff == 0 && !a.empty();
}

std::string_view TargetPath(std::string_view target) {
    size_t q = target.find_first_of("?#");
    return q == std::string_view::npos ? target : target.substr(0, q);
}

// The first parameter of that name wins: for "token", "/x?a=1&token=ab#f" gives "ab". A name
// without "=" gives "", the same as an absent one.
std::string QueryParam(std::string_view target, std::string_view name) {
    size_t q = target.find('?');
    if (q == std::string_view::npos) return "";
    std::string_view query = target.substr(q + 1);
    size_t hash = query.find('#');
    if (hash != std::string_view::npos) query = query.substr(0, hash);
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        size_t eq = part.find('=');
        // Without "=" eq is npos, and substr then takes the whole part as the key.
        std::string_view key = part.substr(0, eq);
        if (key == name) return std::string(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return "";
}

// Pieces without "=" are passed over and the first match wins. One pair of surrounding quotes is
// dropped: for b, the header a=1; b="x" gives x.
std::string CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        size_t semi = header.find(';');
        std::string_view part = Trim(header.substr(0, semi));
        size_t eq = part.find('=');
        if (eq != std::string_view::npos && Trim(part.substr(0, eq)) == name) {
            std::string_view v = Trim(part.substr(eq + 1));
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
        if (semi == std::string_view::npos) break;
        header.remove_prefix(semi + 1);
    }
    return "";
}

std::string CookieName(uint16_t port) {
    return "velk_token_" + std::to_string(port);
}

namespace {

// Splits "NAME[:PORT]" or "[IPv6][:PORT]"; port is -1 when absent. A port
// is written as the browser writes it: 1 to 65535, no leading zero.
bool SplitHostPort(std::string_view s, std::string_view& name, int& port) {
    port = -1;
    if (s.empty()) return false;
    std::string_view rest;
    if (s[0] == '[') {
        size_t close = s.find(']');
        if (close == std::string_view::npos) return false;
        // The brackets stay part of the name: "[::1]:8080" gives "[::1]" and 8080. Rules for IPv6
        // addresses must therefore hold the brackets too.
        name = s.substr(0, close + 1);
        rest = s.substr(close + 1);
    } else {
        size_t colon = s.find(':');
        name = s.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : s.substr(colon);
        // A second colon means an IPv6 address without brackets, such as "::1", where name and
        // port cannot be told apart.
        if (rest.find(':', 1) != std::string_view::npos) return false;
    }
    if (name.empty() || name == "[]") return false;
    if (rest.empty()) return true;
    if (rest[0] != ':') return false;
    rest.remove_prefix(1);
    // "name:" with nothing after the colon is refused, while "name" alone passed above with port
    // -1. At most five digits keep v at 99999 or below, so it cannot overflow before the range
    // check.
    if (rest.empty() || rest.size() > 5 || rest[0] == '0') return false;
    long v = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 65535) return false;
    port = static_cast<int>(v);
    return true;
}

bool Matches(std::string_view name, int port, const HostRule& rule) {
    return EqualsNoCase(name, rule.name) && (rule.port < 0 || rule.port == port);
}

}  // namespace

std::vector<HostRule> AllowedHosts(const std::string& address, uint16_t port, bool loopback,
                                   const std::vector<HostRule>& extra) {
    std::vector<HostRule> out;
    bool v6 = address.find(':') != std::string::npos;
    // A colon in the address marks it as IPv6; it gets the brackets that SplitHostPort leaves on a
    // name, else it would match no request.
    out.push_back({v6 ? "[" + address + "]" : address, port, false});
    if (loopback) out.push_back({"localhost", port, false});
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

bool ParseHostRule(std::string_view text, HostRule& out, std::string& error) {
    const std::string form = "--allow-host wants HOST or HOST:PORT (a name, an IPv4 address or [IPv6])";
    std::string_view name;
    int port = -1;
    if (text.find('/') != std::string_view::npos || !SplitHostPort(text, name, port)) {
        error = form + ", not \"" + std::string(text) + "\"";
        return false;
    }
    if (name.front() == '[') {
        std::string inner(name.substr(1, name.size() - 2));
        in6_addr a6;
        char canon[INET6_ADDRSTRLEN];
        // Through binary and back, every spelling of an address becomes one: "[0:0:0:0:0:0:0:1]"
        // is stored as "[::1]". Matches compares text, and browsers send the short form.
        if (inet_pton(AF_INET6, inner.c_str(), &a6) != 1 || !inet_ntop(AF_INET6, &a6, canon, sizeof canon)) {
            error = "--allow-host: \"" + inner + "\" is not an IPv6 address";
            return false;
        }
        out = {"[" + std::string(canon) + "]", port, true};
        return true;
    }
    // A DNS name (or an IPv4 address): labels of letters, digits, '-' and
    // '_', none empty; every Host that a browser sends for it looks the same.
    bool numeric = true;
    // The length of the current label, and also the error mark: 0 after the loop means a bad name.
    // "a..b" breaks off at the second dot, "a." ends on 0, and a wrong character or a 64th one
    // sets it to 0.
    size_t label = 0;
    for (char c : name) {
        if (c == '.') {
            if (label == 0) break;
            label = 0;
            continue;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
            label = 0;
            break;
        }
        if (c < '0' || c > '9') numeric = false;
        ++label;
        if (label > 63) {
            label = 0;
            break;
        }
    }
    if (label == 0 || name.size() > 253) {
        error = "--allow-host: \"" + std::string(name) + "\" is not a host name";
        return false;
    }
    std::string lower;
    for (char c : name) lower.push_back(Lower(c));
    if (numeric) {
        in_addr a4;
        if (inet_pton(AF_INET, lower.c_str(), &a4) != 1) {
            error = "--allow-host: \"" + lower + "\" is not an IPv4 address";
            return false;
        }
    }
    out = {lower, port, true};
    return true;
}

bool HostAllowed(std::string_view host, const std::vector<HostRule>& allowed) {
    std::string_view name;
    int port = -1;
    if (!SplitHostPort(Trim(host), name, port)) return false;
    // A rule for port 80 thus accepts "localhost", while one for port 8080 needs "localhost:8080".
    if (port < 0) port = 80;
    for (auto& r : allowed)
        if (Matches(name, port, r)) return true;
    return false;
}

bool OriginAllowed(std::string_view origin, const std::vector<HostRule>& allowed) {
    origin = Trim(origin);
    constexpr std::string_view http = "http://", https = "https://";
    bool secure = false;
    if (origin.size() > https.size() && EqualsNoCase(origin.substr(0, https.size()), https)) {
        secure = true;
        origin.remove_prefix(https.size());
    } else if (origin.size() > http.size() && EqualsNoCase(origin.substr(0, http.size()), http)) {
        origin.remove_prefix(http.size());
    } else {
        return false;
    }
    std::string_view name;
    int port = -1;
    // An origin ends after the port, so a slash left here means a path, and the header is refused.
    if (origin.find('/') != std::string_view::npos || !SplitHostPort(origin, name, port)) return false;
    if (port < 0) port = secure ? 443 : 80;
    for (auto& r : allowed)
        if ((!secure || r.https) && Matches(name, port, r)) return true;
    return false;
}

TokenSource CheckToken(std::string_view target, std::string_view cookieHeader, uint16_t port, const std::string& token,
                       bool& ok) {
    ok = false;
    // The lengths differ only when the target holds "?" or "#"; any other target goes straight to
    // the cookie.
    if (TargetPath(target).size() != target.size()) {
        size_t q = target.find('?');
        std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
        // "token" present at all (even empty) decides by itself.
        bool present =
            query.substr(0, 6) == "token=" || query.find("&token=") != std::string_view::npos || query == "token";
        if (present) {
            ok = TokensEqual(QueryParam(target, "token"), token);
            return TokenSource::Query;
        }
    }
    std::string c = CookieValue(cookieHeader, CookieName(port));
    // An absent cookie and an empty one both report None, with ok still false.
    if (c.empty()) return TokenSource::None;
    ok = TokensEqual(c, token);
    return TokenSource::Cookie;
}

std::string ContentSecurityPolicy(std::string_view authority) {
    // The authority goes in as it is. A ";" in it would begin a new directive, so it must have
    // passed HostAllowed first.
    return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
           "connect-src 'self' ws://" +
           std::string(authority) + " wss://" + std::string(authority) +
           "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'; object-src 'none'";
}

bool ParseImagePath(std::string_view path, std::string& module, unsigned& id) {
    constexpr std::string_view prefix = "/res/";
    if (path.substr(0, prefix.size()) != prefix) return false;
    path.remove_prefix(prefix.size());
    size_t slash = path.find('/');
    // No slash, an empty module name or one longer than 64 characters is refused.
    if (slash == std::string_view::npos || slash == 0 || slash > 64) return false;
    std::string_view mod = path.substr(0, slash);
    for (char c : mod)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return false;
    // Dots are allowed inside a name, so the two names that mean folders have to be ruled out on
    // their own.
    if (mod == "." || mod == "..") return false;
    std::string_view rest = path.substr(slash + 1);
    constexpr std::string_view ext = ".png";
    if (rest.size() <= ext.size() || rest.substr(rest.size() - ext.size()) != ext) return false;
    std::string_view digits = rest.substr(0, rest.size() - ext.size());
    if (digits.empty() || digits.size() > 5) return false;
    unsigned v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 65535) return false;
    // The outputs are written only after every check has passed: "/res/abc/12.png" gives "abc" and
    // 12, and a refused path leaves both untouched.
    module = std::string(mod);
    id = v;
    return true;
}

}  // namespace host::security
