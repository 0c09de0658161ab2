// systemd-resolved as the keeper of the kernel way's DNS. When it runs (the
// name org.freedesktop.resolve1 has an owner on the system bus), an
// adapter's DNS servers go to it per link instead of into the resolver
// file: fixed servers with SetLinkDNS, in the record's order; automatic DNS
// reverts the link (RevertLink: what was set for it goes) and then sets the
// lease's servers, when the lease gave some. The servers shown for a link
// are then the ones resolved holds for it (org.freedesktop.resolve1.Link,
// property DNS).
//
// The bus is the system bus, whose address DBUS_SYSTEM_BUS_ADDRESS gives
// when set (GIO reads it). Nothing here starts resolved: every call to it
// is made without auto-start, and "runs" is asked with NameHasOwner.
//
// Settings it reads (suite::Setting, or VELK_<NAME> in the environment):
//   RESOLVED          "auto" (default): resolved when it runs, and only while
//                     the calling thread is in the network namespace the
//                     process started in (resolved's links are that
//                     namespace's: a sandbox's link index would name another
//                     link of the machine); "on": also in other namespaces;
//                     "off": never
//   RESOLVED_WAIT_MS  bound on each call to resolved (default 10000)
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "suite/services/AdapterCore.h"

struct _GDBusConnection;

namespace suite::resolved {

using adapters::Ip4;

class Resolved {
public:
    // A connection to resolved for the calling thread; nullptr when it is
    // not to be used here or does not run, with why in *why (when given).
    static std::unique_ptr<Resolved> Open(std::string* why = nullptr);
    ~Resolved();
    Resolved(const Resolved&) = delete;
    Resolved& operator=(const Resolved&) = delete;

    // The link's DNS as an apply wants it: automatic, the link reverted,
    // then servers (the lease's) set when there are any; else servers set
    // as they are (none clears the link's). A refusal or error of resolved
    // is false, with resolved's message in *error; a revert whose following
    // set fails is undone as far as resolved lets it.
    bool SetLinkDns(int ifindex, const std::string& ifname, bool automatic, const std::vector<Ip4>& servers,
                    std::string* error);

    // The single calls.
    bool SetDns(int ifindex, const std::vector<Ip4>& servers, std::string* error);
    bool Revert(int ifindex, std::string* error);
    // The IPv4 servers resolved holds for the link, in its order; nullopt
    // with *error when it could not be asked.
    std::optional<std::vector<Ip4>> LinkDns(int ifindex, std::string* error);

private:
    explicit Resolved(_GDBusConnection* conn) : m_conn(conn) {}
    _GDBusConnection* m_conn;
};

}  // namespace suite::resolved
