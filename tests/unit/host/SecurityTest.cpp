// The web server's checks as pure functions: token, Host, Origin, cookie,
// query, image paths and the content security policy.
#include <gtest/gtest.h>

#include <set>

#include "host/Security.h"

namespace sec = host::security;

namespace {

// Eight tokens drawn in a row go into a set, which drops duplicates, so a final size of 8 proves
// that they all differ. A wrong length ends the test at once through ASSERT, while a wrong digit
// is reported together with the token and the loop goes on. Uppercase hex digits count as wrong.
TEST(SecurityToken, SixtyFourHexDigitsAndFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        std::string t = sec::NewToken();
        ASSERT_EQ(t.size(), 64u);
        for (char c : t) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << t;
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 8u);
}

// The altered tokens keep the length and differ in one character at either end, so a comparison
// that skips the first or the last position is caught.
TEST(SecurityToken, Comparison) {
    std::string t = sec::NewToken();
    std::string lastDiffers = t;
    // The new digit depends on the old one, so the copy is sure to differ: '0' becomes '1' and
    // everything else becomes '0'. Writing a fixed digit would leave about one random token in
    // sixteen unchanged and make the test fail now and then.
    lastDiffers.back() = lastDiffers.back() == '0' ? '1' : '0';
    std::string firstDiffers = t;
    firstDiffers.front() = firstDiffers.front() == '0' ? '1' : '0';
    // The 63-character prefix and the token with an extra "0" check the length in both directions.
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {t, t, true},        {t, lastDiffers, false}, {t, firstDiffers, false}, {t, t.substr(0, 63), false},
        {t, t + "0", false}, {t, "", false},          {"", "", false},  // an empty token never matches
    };
    for (auto& c : cases) EXPECT_EQ(sec::TokensEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(SecurityRequest, PathAndQuery) {
    EXPECT_EQ(sec::TargetPath("/app.js?token=1"), "/app.js");
    EXPECT_EQ(sec::TargetPath("/"), "/");
    EXPECT_EQ(sec::TargetPath("/x#frag"), "/x");
    // The parameter name has to match as a whole, the first of two equal names wins, and a
    // fragment is not part of the value. A missing parameter and an empty one both give "", so
    // this result alone can't tell them apart, although CheckToken is expected to.
    struct Case {
        const char* target;
        const char* value;
    } cases[] = {
        {"/?token=abc", "abc"},
        {"/?a=1&token=abc&b=2", "abc"},
        {"/?token=abc#x", "abc"},
        {"/?token=", ""},
        {"/?xtoken=abc", ""},
        {"/?tokenx=abc", ""},
        {"/?token=first&token=second", "first"},
        {"/token=abc", ""},
        {"/", ""},
    };
    for (auto& c : cases) EXPECT_EQ(sec::QueryParam(c.target, "token"), c.value) << c.target;
}

// The space after a semicolon is optional and a pair of double quotes around the value is removed.
// The near misses add one character before or after the name, so a plain substring search would
// fail here.
TEST(SecurityRequest, CookieValues) {
    struct Case {
        const char* header;
        const char* value;
    } cases[] = {
        {"velk_token_8080=abc", "abc"},
        {"a=1; velk_token_8080=abc; b=2", "abc"},
        {"a=1;velk_token_8080=abc", "abc"},
        {"velk_token_8080=\"abc\"", "abc"},
        {"xvelk_token_8080=abc", ""},
        {"velk_token_80800=abc", ""},
        {"velk_token_9090=abc", ""},
        {"", ""},
        {";;;", ""},
    };
    for (auto& c : cases) EXPECT_EQ(sec::CookieValue(c.header, "velk_token_8080"), c.value) << c.header;
    // The port is part of the name because browsers don't keep cookies apart by port. Two servers
    // on one machine would otherwise overwrite each other's token.
    EXPECT_EQ(sec::CookieName(8080), "velk_token_8080");
}

TEST(SecurityHost, OnlyTheServersOwnAuthority) {
    // The last argument decides whether localhost is accepted beside the address itself. The IPv6
    // address is passed without brackets, but a Host value has to carry them: "[::1]:8080" matches
    // and "::1:8080" does not.
    auto v4 = sec::AllowedHosts("127.0.0.1", 8080, true);
    auto v6 = sec::AllowedHosts("::1", 8080, true);
    auto lan = sec::AllowedHosts("192.0.2.7", 8080, false);
    // Letter case and surrounding spaces don't matter, but the port has to be written plainly:
    // "08080" is refused although it has the same numeric value as 8080.
    struct Case {
        const std::vector<sec::HostRule>* allowed;
        const char* host;
        bool ok;
    } cases[] = {
        {&v4, "127.0.0.1:8080", true},
        {&v4, "localhost:8080", true},
        {&v4, "LOCALHOST:8080", true},
        {&v4, " 127.0.0.1:8080 ", true},
        {&v4, "127.0.0.1:8081", false},
        {&v4, "127.0.0.1", false},
        {&v4, "localhost", false},
        {&v4, "localhost.:8080", false},
        {&v4, "evil.example:8080", false},
        {&v4, "127.0.0.1.evil.example:8080", false},
        {&v4, "127.0.0.2:8080", false},
        {&v4, "", false},
        {&v6, "[::1]:8080", true},
        {&v6, "localhost:8080", true},
        {&v6, "::1:8080", false},
        {&lan, "192.0.2.7:8080", true},
        {&lan, "localhost:8080", false},  // not a loopback address
        {&v4, "127.0.0.1:08080", false},
        {&v4, "127.0.0.1:", false},
        {&v4, "127.0.0.1:8080:8080", false},
        {&v4, "[127.0.0.1]:8080", false},
    };
    for (auto& c : cases) EXPECT_EQ(sec::HostAllowed(c.host, *c.allowed), c.ok) << c.host;
    // Without a port a Host means port 80.
    auto on80 = sec::AllowedHosts("127.0.0.1", 80, true);
    EXPECT_TRUE(sec::HostAllowed("127.0.0.1", on80));
    EXPECT_TRUE(sec::HostAllowed("localhost:80", on80));
    EXPECT_FALSE(sec::HostAllowed("127.0.0.1:8080", on80));
}

TEST(SecurityHost, NamesGivenWithAllowHost) {
    struct Parse {
        const char* text;
        bool ok;
        const char* name;
        int port;
    } parses[] = {
        {"localhost:9000", true, "localhost", 9000},
        {"127.0.0.1:9000", true, "127.0.0.1", 9000},
        {"Proxy.Example.ORG", true, "proxy.example.org", -1},
        {"my_host-1.lan:65535", true, "my_host-1.lan", 65535},
        {"[::1]:9000", true, "[::1]", 9000},
        {"[0:0::1]", true, "[::1]", -1},  // as a browser writes it
        {"[FE80::A]:1", true, "[fe80::a]", 1},
        {"", false, "", 0},
        {":9000", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:09000", false, "", 0},
        {"host:9000x", false, "", 0},
        {"http://host", false, "", 0},
        {"host/path", false, "", 0},
        {"*.example.org", false, "", 0},
        {"host.", false, "", 0},
        {".host", false, "", 0},
        {"a..b", false, "", 0},
        {"host name", false, "", 0},
        {"::1", false, "", 0},
        {"[::1", false, "", 0},
        {"[not-v6]", false, "", 0},
        {"[]:80", false, "", 0},
        {"1.2.3", false, "", 0},
        {"300.1.1.1", false, "", 0},
        {"a:b:c", false, "", 0},
    };
    for (auto& p : parses) {
        // The rule and the message are new for each row, so nothing left over from an earlier row
        // can satisfy a check.
        sec::HostRule r;
        std::string error;
        EXPECT_EQ(sec::ParseHostRule(p.text, r, error), p.ok) << p.text << ": " << error;
        if (p.ok) {
            EXPECT_EQ(r.name, p.name) << p.text;
            EXPECT_EQ(r.port, p.port) << p.text;
            // Rules parsed from text accept https origins as well, unlike the rule AllowedHosts
            // makes for the server's own address. The origin table below relies on that
            // difference.
            EXPECT_TRUE(r.https) << p.text;
        } else {
            // The message has to name the option, so that whoever started the server knows which
            // argument was refused.
            EXPECT_NE(error.find("--allow-host"), std::string::npos) << p.text;
        }
    }

    // An SSH forward (localhost:9000 only) and a proxy's name (any port).
    std::vector<sec::HostRule> extra(2);
    std::string error;
    ASSERT_TRUE(sec::ParseHostRule("localhost:9000", extra[0], error));
    ASSERT_TRUE(sec::ParseHostRule("velk.example", extra[1], error));
    auto allowed = sec::AllowedHosts("127.0.0.1", 8080, true, extra);
    struct Case {
        const char* host;
        bool ok;
    } hosts[] = {
        {"127.0.0.1:8080", true},     {"localhost:8080", true},     {"localhost:9000", true},
        {"LOCALHOST:9000", true},     {"localhost:9001", false},    {"127.0.0.1:9000", false},  // not allowed by name
        {"localhost", false},         {"velk.example", true},       {"velk.example:443", true},
        {"VELK.example:12345", true}, {"velk.example.", false},     {"x.velk.example", false},
        {"velk.example.evil", false}, {"evil.example:9000", false},  // DNS rebinding stays refused
    };
    for (auto& c : hosts) EXPECT_EQ(sec::HostAllowed(c.host, allowed), c.ok) << c.host;
    struct OCase {
        const char* origin;
        bool ok;
    } origins[] = {
        {"http://localhost:9000", true},   {"https://localhost:9000", true}, {"http://localhost:9001", false},
        {"https://velk.example", true},    {"http://velk.example", true},    {"https://velk.example:8443", true},
        {"https://velk.example/", false},  {"https://evil.example", false},  {"http://127.0.0.1:8080", true},
        {"https://127.0.0.1:8080", false},  // the server itself speaks no TLS
    };
    for (auto& c : origins) EXPECT_EQ(sec::OriginAllowed(c.origin, allowed), c.ok) << c.origin;
}

TEST(SecurityOrigin, OnlyTheServersOwnOrigin) {
    auto allowed = sec::AllowedHosts("127.0.0.1", 8080, true);
    // "null" is what browsers send for an opaque origin, such as a sandboxed frame. An empty
    // origin is refused as well, so a caller that wants to accept requests without the header has
    // to decide that before asking.
    struct Case {
        const char* origin;
        bool ok;
    } cases[] = {
        {"http://127.0.0.1:8080", true},
        {"http://localhost:8080", true},
        {"HTTP://127.0.0.1:8080", true},
        {"https://127.0.0.1:8080", false},
        {"http://127.0.0.1:8080/", false},
        {"http://127.0.0.1:8081", false},
        {"http://127.0.0.1", false},
        {"http://evil.example", false},
        {"http://127.0.0.1:8080.evil.example", false},
        {"null", false},
        {"", false},
        {"http://", false},
    };
    for (auto& c : cases) EXPECT_EQ(sec::OriginAllowed(c.origin, allowed), c.ok) << c.origin;
}

TEST(SecurityToken, CheckOfARequest) {
    std::string token = sec::NewToken();
    std::string good = "velk_token_8080=" + token;
    // Sixty-four zeros have the right length and alphabet, so the refusal comes from the value and
    // not from the form.
    std::string bad = "velk_token_8080=" + std::string(64, '0');
    std::string otherPort = "velk_token_9090=" + token;
    // The source tells where a token was found, not whether it was right: a wrong cookie gives
    // Cookie with false. A token parameter in the query, even an empty one, takes precedence over
    // the cookie. A cookie for port 9090 has another name and therefore counts as None.
    struct Case {
        std::string target, cookie;
        sec::TokenSource source;
        bool ok;
    } cases[] = {
        {"/?token=" + token, "", sec::TokenSource::Query, true},
        {"/?token=" + token, bad, sec::TokenSource::Query, true},
        {"/?token=" + std::string(64, '0'), good, sec::TokenSource::Query, false},  // a wrong token is final
        {"/?token=", good, sec::TokenSource::Query, false},
        {"/?a=1&token=" + token, "", sec::TokenSource::Query, true},
        {"/app.js", good, sec::TokenSource::Cookie, true},
        {"/app.js", bad, sec::TokenSource::Cookie, false},
        {"/app.js?v=1", good, sec::TokenSource::Cookie, true},
        {"/app.js", otherPort, sec::TokenSource::None, false},
        {"/app.js", "", sec::TokenSource::None, false},
        {"/?mytoken=" + token, "", sec::TokenSource::None, false},
    };
    for (auto& c : cases) {
        // Starting with the opposite of the expected result makes the check fail if CheckToken
        // returns without setting ok.
        bool ok = !c.ok;
        EXPECT_EQ(sec::CheckToken(c.target, c.cookie, 8080, token, ok), c.source) << c.target << " / " << c.cookie;
        EXPECT_EQ(ok, c.ok) << c.target << " / " << c.cookie;
    }
}

TEST(SecurityPolicy, StrictAndNamesTheWebSocket) {
    std::string csp = sec::ContentSecurityPolicy("127.0.0.1:8080");
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
    EXPECT_NE(csp.find("img-src 'self'"), std::string::npos);
    // The WebSocket addresses are spelled out because not every browser has taken 'self' to cover
    // ws and wss. The semicolon in the searched text makes sure that no further source follows
    // them.
    EXPECT_NE(csp.find("connect-src 'self' ws://127.0.0.1:8080 wss://127.0.0.1:8080;"), std::string::npos);
    // Through an SSH forward: the name the page was loaded from.
    EXPECT_NE(sec::ContentSecurityPolicy("localhost:9000")
                  .find("connect-src 'self' ws://localhost:9000 wss://localhost:9000;"),
              std::string::npos);
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

TEST(SecurityImages, PathsOfModuleImages) {
    // The id has to fit in 16 bits, so 65535 passes and 65536 does not. The extension is
    // case-sensitive, and the module must be a single path segment other than "." or "..". A
    // percent sign is refused rather than decoded, so "a%2f" can't turn into a slash later.
    struct Case {
        const char* path;
        bool ok;
        const char* module;
        unsigned id;
    } cases[] = {
        {"/res/VELKResource_V9.dll/631.png", true, "VELKResource_V9.dll", 631},
        {"/res/VELKPlug_TcpipConfig.dll/13302.png", true, "VELKPlug_TcpipConfig.dll", 13302},
        {"/res/m/65535.png", true, "m", 65535},
        {"/res/m/65536.png", false, "", 0},
        {"/res/m/999999.png", false, "", 0},
        {"/res/m/.png", false, "", 0},
        {"/res/m/12.PNG", false, "", 0},
        {"/res/m/12", false, "", 0},
        {"/res/m/1a.png", false, "", 0},
        {"/res/../631.png", false, "", 0},
        {"/res/./631.png", false, "", 0},
        {"/res/a/b/1.png", false, "", 0},
        {"/res/a%2f/1.png", false, "", 0},
        {"/res//1.png", false, "", 0},
        {"/resx/m/1.png", false, "", 0},
    };
    for (auto& c : cases) {
        std::string module;
        unsigned id = 0;
        EXPECT_EQ(sec::ParseImagePath(c.path, module, id), c.ok) << c.path;
        // The outputs are compared only after success; what they hold after a refusal is left
        // open, so callers should look at the return value first.
        if (c.ok) {
            EXPECT_EQ(module, c.module);
            EXPECT_EQ(id, c.id);
        }
    }
}

}  // namespace
