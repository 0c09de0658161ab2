/*
 * Turns the command line into an Options value and holds the help text. ParseOptions goes through
 * the arguments once, from left to right, splits off a value written as --flag=value and hands
 * values to the checkers, among them ParseListen for the address and ParseInt for numbers. The
 * first argument refused ends the parse with false and a message in error; out then holds whatever
 * came before it, so it is to be used only after true. Nothing here opens a file or a socket.
 */
#include "host/Options.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace host {
namespace {

// Takes decimal digits only: no sign, space or hex prefix. Both bounds are inclusive, and out is
// written only on success.
bool ParseInt(const std::string& s, long lo, long hi, long& out) {
    // Nine digits make at most 999999999, which fits a 32-bit long, so the sum below cannot
    // overflow. Leading zeros count towards the nine.
    if (s.empty() || s.size() > 9) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// Without a slash among its characters, an accepted name cannot lead into another folder. "." and
// ".." would pass the character test but name folders, so they are refused by themselves. The
// ranges are spelled out to keep the test independent of the locale.
bool PlainModuleName(const std::string& s) {
    if (s.empty() || s.size() > 128 || s == "." || s == "..") return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

}  // namespace

// Brackets select IPv6, whose own colons could not be told from the one before the port. Address
// and port are written at the very end, after every check has passed; the results count only after
// true.
bool ParseListen(const std::string& value, std::string& address, uint16_t& port, bool& loopback, std::string& error) {
    std::string host, portText;
    if (!value.empty() && value[0] == '[') {
        size_t close = value.find(']');
        // For "[::1]:8080" the bracket closes at 4 and the colon stands at 5, so the host is "::1"
        // and the port starts at 6. The size test comes before value[close + 1] is read. "[::1]:"
        // passes here and fails at the port, which is empty.
        if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':') {
            error = "--listen wants ADDR:PORT, [IPv6]:PORT or localhost:PORT";
            return false;
        }
        host = value.substr(1, close - 1);
        portText = value.substr(close + 2);
        in6_addr a6;
        if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) {
            error = "--listen: \"" + host + "\" is not an IPv6 address";
            return false;
        }
        loopback = IN6_IS_ADDR_LOOPBACK(&a6);
    } else {
        size_t colon = value.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            error = "--listen wants ADDR:PORT, [IPv6]:PORT or localhost:PORT";
            return false;
        }
        host = value.substr(0, colon);
        portText = value.substr(colon + 1);
        // The one name accepted. It is replaced by its number without asking a resolver, so the
        // address handed back is numeric in every case.
        if (host == "localhost") host = "127.0.0.1";
        in_addr a4;
        if (inet_pton(AF_INET, host.c_str(), &a4) != 1) {
            error = "--listen: \"" + host + "\" is not an IPv4 address (IPv6 goes in brackets)";
            return false;
        }
        loopback = (ntohl(a4.s_addr) >> 24) == 127;
    }
    long p = 0;
    // The upper bound also makes the cast to uint16_t below lossless.
    if (!ParseInt(portText, 0, 65535, p)) {
        error = "--listen: the port must be a number from 0 to 65535 (0 picks a free one)";
        return false;
    }
    address = host;
    port = static_cast<uint16_t>(p);
    return true;
}

// Expects options only, without the program's name: any other word ends as an unknown argument.
// When an option that holds one value is repeated, the last one wins; --allow-host adds a rule
// each time.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
    // Starts from the defaults, so nothing of an earlier parse remains in out.
    out = Options{};
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::string value;
        bool hasInline = false;
        // Only arguments that begin with "--" are split, at the first '=': "--app-dir=/a=b" gives
        // the value "/a=b". "-h=x" stays whole and is then unknown.
        if (a.rfind("--", 0) == 0) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                hasInline = true;
            }
        }
        // Uses the inline value or else the next argument, moving i past it so that the loop does
        // not read it as an option. The next argument is taken whatever it looks like: "--app-dir
        // --open" makes "--open" the folder. "--dpi=" counts as having a value, an empty one, so
        // each option has to deal with empty text itself.
        auto takeValue = [&](const char* flag) -> bool {
            if (hasInline) return true;
            if (i + 1 >= args.size()) {
                error = std::string(flag) + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // Refuses "--open=1", and "--open=" too, since hasInline is set by the '=' and not by the
        // text after it.
        auto noValue = [&](const char* flag) -> bool {
            if (hasInline) {
                error = std::string(flag) + " takes no value";
                return false;
            }
            return true;
        };
        if (a == "--help" || a == "-h") {
            if (!noValue("--help")) return false;
            // The parse goes on after this, so a bad argument later on the line still gives false.
            out.help = true;
        } else if (a == "--listen") {
            if (!takeValue("--listen")) return false;
            if (!ParseListen(value, out.listenAddress, out.listenPort, out.listenLoopback, error)) return false;
        } else if (a == "--allow-host") {
            if (!takeValue("--allow-host")) return false;
            // Parsed into a local first, so a refused value adds no rule to the list.
            security::HostRule rule;
            if (!security::ParseHostRule(value, rule, error)) return false;
            out.allowHosts.push_back(rule);
        } else if (a == "--app-dir") {
            if (!takeValue("--app-dir")) return false;
            if (value.empty()) {
                error = "--app-dir needs a directory";
                return false;
            }
            out.appDir = value;
        } else if (a == "--url-file") {
            if (!takeValue("--url-file")) return false;
            // The empty test has to come first, as back() on an empty string is undefined. A
            // trailing slash would name a folder.
            if (value.empty() || value.back() == '/') {
                error = "--url-file needs a file name";
                return false;
            }
            out.urlFile = value;
        } else if (a == "--open") {
            if (!noValue("--open")) return false;
            out.open = true;
        } else if (a == "--sandbox") {
            if (!noValue("--sandbox")) return false;
            out.sandbox = true;
        } else if (a == "--sandbox-nm") {
            if (!noValue("--sandbox-nm")) return false;
            // Sets both flags, so code that asks only for sandbox covers this case as well.
            out.sandbox = true;
            out.sandboxNm = true;
        } else if (a == "--dpi") {
            if (!takeValue("--dpi")) return false;
            long d = 0;
            // 48 and 480 themselves pass, 47 and 481 do not. The bounds stand again in the error
            // text and in UsageText, to be changed together.
            if (!ParseInt(value, 48, 480, d)) {
                error = "--dpi wants a number from 48 to 480";
                return false;
            }
            out.dpi = static_cast<int>(d);
        } else if (a == "--plugin") {
            if (!takeValue("--plugin")) return false;
            if (!PlainModuleName(value)) {
                error =
                    "--plugin wants a module name (letters, digits, '_', '-', '.'), found in velk-client's module "
                    "folder";
                return false;
            }
            out.plugin = value;
        } else {
            // By now a has lost its inline value, so "--foo=x" is reported as "--foo".
            error = "unknown argument \"" + a + "\" (see --help)";
            return false;
        }
    }
    return true;
}

// The compiler joins the adjacent literals into one string, so each line has to bring its own
// "\n". Ranges and defaults are written out by hand here: a change in ParseOptions or in the
// defaults of Options has to be repeated in this text.
std::string UsageText() {
    return "Usage: velk-client [OPTION]...\n"
           "  or:  velk-client [OPTION]... config list|show NAME|apply NAME|export [NAME]...|import FILE\n"
           "  or:  velk-client [OPTION]... adapters\n"
           "Serves the TCP/IP quick-configuration page to a web browser on this machine, or\n"
           "runs one command on the page's saved configurations and adapters.\n"
           "\n"
           "Serving the page:\n"
           "  --listen ADDR:PORT  address to listen on (default 127.0.0.1:0, a free port);\n"
           "                      [IPv6]:PORT and localhost:PORT are accepted\n"
           "  --allow-host HOST[:PORT]\n"
           "                      also answer to HOST (any port of it) or HOST:PORT, the\n"
           "                      name the browser uses through an SSH forward or a proxy;\n"
           "                      repeatable (other names stay refused: DNS rebinding)\n"
           "  --open              open the page in the desktop's browser\n"
           "  --url-file FILE     write the address with its access token into FILE\n"
           "                      (mode 0600, removed at exit) and print it without the\n"
           "                      token; FILE's folder must be yours and writable by no\n"
           "                      one else, such as $XDG_RUNTIME_DIR\n"
           "  --dpi N             display resolution in dots per inch (48-480)\n"
           "  --plugin NAME       plug-in module to load (default VELKPlug_TcpipConfig.dll)\n"
           "\n"
           "Commands (the page's store, services, rules and messages):\n"
           "  config list         the saved configurations' names, in the page's order\n"
           "  config show NAME    one saved configuration's fields\n"
           "  config apply NAME   applies it as the page does: the address rules, the\n"
           "                      browser proxy, the adapter, the address conflict probe\n"
           "      --adapter ID    to this adapter (default: the one named in the\n"
           "                      configuration, as the page selects it)\n"
           "  config export [NAME]...\n"
           "                      writes the configurations (default: all) to stdout\n"
           "      --format velk   a file that config import reads (the default)\n"
           "      --format nmstate\n"
           "                      an nmstate state file (YAML) for one interface\n"
           "      --format keyfile\n"
           "                      a NetworkManager keyfile profile (.nmconnection)\n"
           "      --adapter IFNAME\n"
           "                      the interface the nmstate or keyfile output names\n"
           "      --output DIR    nmstate or keyfile: one file per configuration in DIR\n"
           "  config import FILE  adds the configurations of a velk file (- for stdin);\n"
           "                      a name already saved is refused, never overwritten,\n"
           "                      and nothing is imported while any entry is refused\n"
           "  adapters            the adapters the page lists, with their live settings\n"
           "  --json              the result as one JSON document on stdout\n"
           "Names are UTF-8 at the terminal and GBK in the store; a name with a character\n"
           "GBK cannot hold is refused with the character named.\n"
           "\n"
           "Both:\n"
           "  --app-dir DIR       application folder, where the saved configurations are\n"
           "                      kept (default: the suite's own)\n"
           "  --sandbox           run inside a throw-away network of its own (root, or an\n"
           "                      ordinary user where the kernel allows user namespaces);\n"
           "                      a command gets a fresh one, taken down when it ends, and\n"
           "                      without --app-dir a store that goes with it\n"
           "  --sandbox-nm        the same network, its adapters managed by a NetworkManager\n"
           "                      that runs inside it (root)\n"
           "  -h, --help          display this help and exit\n"
           "      --version       output version information and exit\n"
           "\n"
           "Exit status of a command:\n"
           "  0  done (for apply: the settings are in force)\n"
           "  1  a service or the configuration file failed (apply: the adapter refused)\n"
           "  2  a wrong command line or import file\n"
           "  3  no saved configuration or adapter of that name\n"
           "  4  a name refused: GBK cannot hold it, it is empty or too long, or taken\n"
           "  5  the page's address rules refuse the configuration\n"
           "  6  applied, but another machine answers for the address\n"
           "  7  applied, but the browser proxy could not be set\n"
           "  8  the adapter is switched off\n"
           "\n"
           "The printed URL carries a secret token; anyone who has it can use the page.\n"
           "Where standard output is kept (a service's journal), use --url-file: the\n"
           "user service velk-client@PORT writes $XDG_RUNTIME_DIR/velk-client-PORT.url.\n"
           "From another machine: ssh -L 9000:127.0.0.1:PORT THIS-MACHINE, start velk-client\n"
           "with --listen 127.0.0.1:PORT --allow-host localhost:9000 and open the printed\n"
           "URL there with localhost:9000 in place of 127.0.0.1:PORT.\n";
}

}  // namespace host
