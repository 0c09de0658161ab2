// Command-line flags of velk-client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Security.h"

namespace host {

struct Options {
    std::string listenAddress = "127.0.0.1";
    uint16_t listenPort = 0;  // 0: a free port chosen by the kernel
    bool listenLoopback = true;
    std::string appDir;  // empty: the suite's default
    bool open = false;
    // --url-file: the address with its access token goes into this file
    // (host/UrlFile.h), standard output gets it without the token.
    std::string urlFile;
    // --allow-host: names besides the server's own that the browser may
    // use for it (an SSH forward, a proxy).
    std::vector<security::HostRule> allowHosts;
    bool sandbox = false;
    // --sandbox-nm: the sandbox, with NetworkManager managing its adapters
    bool sandboxNm = false;
    int dpi = 0;  // 0: the window layer's default
    std::string plugin = "VELKPlug_TcpipConfig.dll";
    bool help = false;
};

// Parses argv[1..]. On a bad flag returns false with a message in error.
// Checks only the form of the values; whether a directory exists is the
// caller's check.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
// "ADDR:PORT" with an IPv4 address, "[IPv6]:PORT" or "localhost:PORT".
bool ParseListen(const std::string& value, std::string& address, uint16_t& port, bool& loopback, std::string& error);
std::string UsageText();

}  // namespace host
