// Checks of the local web server, as pure functions: the per-start token,
// the Host and Origin headers, the headers every answer carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::security {

// 32 random bytes from the kernel, as 64 lowercase hex digits. Empty when
// the kernel gave no random bytes (the caller stops).
std::string NewToken();
// Compares in time that depends only on the lengths, never on where the
// texts differ.
bool TokensEqual(std::string_view a, std::string_view b);

// The path of a request target, without its query.
std::string_view TargetPath(std::string_view target);
// The value of query parameter `name` of a request target ("" when absent).
// Values are used as they are: a token never needs percent-decoding.
std::string QueryParam(std::string_view target, std::string_view name);
// The value of cookie `name` in a Cookie header ("" when absent).
std::string CookieValue(std::string_view cookieHeader, std::string_view name);
// The cookie that carries the token; one per port, since cookies do not
// tell ports apart.
std::string CookieName(uint16_t port);

// A name under which the server may be addressed: the Host header (and the
// authority of an Origin) is NAME or NAME:PORT. Names compare without regard
// to case; an IPv6 address is written in brackets; a trailing dot of a name
// is not accepted.
struct HostRule {
    std::string name;  // lower case
    int port = -1;  // -1: any port (a Host without a port stands for 80)
    bool https = false;  // an Origin "https://NAME..." is accepted too (behind a proxy)
};
// The server's own names: the address it listens on with its port and, for
// a loopback address, also "localhost" with that port; then `extra`.
std::vector<HostRule> AllowedHosts(const std::string& address, uint16_t port, bool loopback,
                                   const std::vector<HostRule>& extra = {});
// A name given with --allow-host: HOST or HOST:PORT, HOST a DNS name, an
// IPv4 address or [IPv6]. HOST alone allows every port of it; HOST:PORT only
// that port. False with a message for anything else (a scheme, a path, a
// wildcard, an empty label).
bool ParseHostRule(std::string_view text, HostRule& out, std::string& error);
// Host header check against those names.
bool HostAllowed(std::string_view host, const std::vector<HostRule>& allowed);
// Origin header check: "http://" followed by one of the names ("https://"
// for the names that allow it).
bool OriginAllowed(std::string_view origin, const std::vector<HostRule>& allowed);

// Where the request's token came from.
enum class TokenSource { None, Query, Cookie };
// The token check of one request: the query parameter "token" when present
// (a wrong one is not rescued by a right cookie), else the cookie.
TokenSource CheckToken(std::string_view target, std::string_view cookieHeader, uint16_t port, const std::string& token,
                       bool& ok);

// The Content-Security-Policy of every answer; authority is the request's
// own (checked) Host, so that the page's WebSocket may reach the name the
// page was loaded from (a forwarded port, a proxy's name).
std::string ContentSecurityPolicy(std::string_view authority);

// Module names and image ids of image requests ("/res/<module>/<id>.png").
bool ParseImagePath(std::string_view path, std::string& module, unsigned& id);

}  // namespace host::security
