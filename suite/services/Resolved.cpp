// systemd-resolved over the system bus through GDBus (see Resolved.h).
#include "suite/services/Resolved.h"

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>

#include "suite/Settings.h"

namespace suite::resolved {
namespace {

// Sends an adapter's DNS servers to systemd-resolved over D-Bus and reads back what it holds. Open
// first decides whether resolved may be used from the calling thread, then makes a private bus
// connection that the returned object owns and closes. SetLinkDns builds an apply out of SetDns,
// Revert and LinkDns, each of which makes blocking calls on that connection. Failures come back as
// text, with the GError behind them freed on the way.
constexpr const char* kName = "org.freedesktop.resolve1";
constexpr const char* kPath = "/org/freedesktop/resolve1";
constexpr const char* kManager = "org.freedesktop.resolve1.Manager";
constexpr const char* kLink = "org.freedesktop.resolve1.Link";

// A network namespace is told apart by the inode behind its /proc entry. A path that cannot be
// read gives 0.
unsigned long long InodeOf(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

// The network namespace the process started in (read when the library is
// loaded, before any thread can have moved).
const unsigned long long g_startNetns = InodeOf("/proc/self/ns/net");

// Read anew for each call and applied to that call alone, so an operation made of several calls
// can take several times this long. A setting of 50 becomes 100 ms.
int WaitMs() {
    return int(std::clamp(SettingInt("RESOLVED_WAIT_MS", 10000), 100L, 600000L));
}

// resolved's own words for a failed call: its message, and the error's name
// when it sent one.
std::string Reason(GError* error) {
    // Takes ownership of the error: it is freed here, so a caller must not touch it afterwards.
    if (!error) return "no answer";
    std::string text;
    // The remote name has to be fetched before the strip, which removes it from the message it is
    // encoded in.
    gchar* remote = g_dbus_error_get_remote_error(error);
    g_dbus_error_strip_remote_error(error);
    text = error->message ? error->message : "";
    if (remote) {
        text += std::string(text.empty() ? "" : " ") + "(" + remote + ")";
        g_free(remote);
    }
    g_error_free(error);
    return text;
}

// Calls a method of resolved's manager; the reply (nullptr with *error).
GVariant* CallManager(GDBusConnection* conn, const char* method, GVariant* args, const GVariantType* replyType,
                      std::string* error) {
    GError* e = nullptr;
    // The call consumes the floating args, so callers never free them. The interactive flag lets
    // the system ask the user for authorisation instead of refusing at once.
    GVariant* reply = g_dbus_connection_call_sync(
        conn, kName, kPath, kManager, method, args, replyType,
        GDBusCallFlags(G_DBUS_CALL_FLAGS_NO_AUTO_START | G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION), WaitMs(),
        nullptr, &e);
    // Reason frees the error, so the other branch must free it when nobody wants the text.
    if (!reply && error) *error = Reason(e);
    else if (!reply) g_error_free(e);
    return reply;
}

std::string List(const std::vector<Ip4>& servers) {
    std::string out;
    for (Ip4 s : servers) out += (out.empty() ? "" : ", ") + adapters::FormatDottedQuad(s);
    return out.empty() ? "none" : out;
}

}  // namespace

std::unique_ptr<Resolved> Resolved::Open(std::string* why) {
    auto no = [&](const std::string& reason) {
        if (why) *why = reason;
        return nullptr;
    };
    std::string mode = Setting("RESOLVED", "auto");
    if (mode == "off") return no("the resolved way is switched off");
    // Namespaces belong to threads, so thread-self is compared, not self, which would show the
    // main thread's.
    if (mode != "on" && InodeOf("/proc/thread-self/ns/net") != g_startNetns)
        return no("this thread is in another network namespace than the machine's resolved");

    GError* e = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &e);
    if (!address) return no("no system bus: " + Reason(e));
    // A private connection: the process's shared one would keep the address
    // it was first made for, and its lifetime is not ours.
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    std::string where = address;
    g_free(address);
    if (!conn) return no("cannot reach the system bus " + where + ": " + Reason(e));
    // From here on the object owns the connection, and every early return below closes it.
    std::unique_ptr<Resolved> r(new Resolved(conn));

    // The bus itself answers this, so asking does not start resolved.
    GVariant* reply = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kName),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, WaitMs(), nullptr, &e);
    if (!reply) return no("the system bus did not say whether resolved runs: " + Reason(e));
    // Must be a gboolean, which is as wide as an int: g_variant_get would write past a C++ bool.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned) return no("resolved does not run");
    return r;
}

Resolved::~Resolved() {
    g_dbus_connection_close_sync(m_conn, nullptr, nullptr);
    g_object_unref(m_conn);
}

bool Resolved::SetDns(int ifindex, const std::vector<Ip4>& servers, std::string* error) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iay)"));
    for (Ip4 s : servers) {
        const guchar bytes[4] = {guchar(s >> 24), guchar(s >> 16), guchar(s >> 8), guchar(s)};
        g_variant_builder_add(&list, "(i@ay)", gint32(AF_INET),
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes, 4, 1));
    }
    // Building the arguments uses up the list builder, so it needs no clearing. With no servers it
    // yields an empty array, which is still sent.
    GVariant* reply = CallManager(m_conn, "SetLinkDNS", g_variant_new("(ia(iay))", gint32(ifindex), &list), nullptr,
                                  error);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

bool Resolved::Revert(int ifindex, std::string* error) {
    GVariant* reply = CallManager(m_conn, "RevertLink", g_variant_new("(i)", gint32(ifindex)), nullptr, error);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

// Takes two calls: GetLink turns the interface index into an object path, then the DNS property is
// read from that object.
std::optional<std::vector<Ip4>> Resolved::LinkDns(int ifindex, std::string* error) {
    GVariant* reply =
        CallManager(m_conn, "GetLink", g_variant_new("(i)", gint32(ifindex)), G_VARIANT_TYPE("(o)"), error);
    if (!reply) return std::nullopt;
    const gchar* path = nullptr;
    // The path is borrowed from the reply, so it is copied before the reply is released.
    g_variant_get(reply, "(&o)", &path);
    std::string linkPath = path;
    g_variant_unref(reply);

    GError* e = nullptr;
    reply = g_dbus_connection_call_sync(m_conn, kName, linkPath.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                        g_variant_new("(ss)", kLink, "DNS"), G_VARIANT_TYPE("(v)"),
                                        G_DBUS_CALL_FLAGS_NO_AUTO_START, WaitMs(), nullptr, &e);
    if (!reply) {
        if (error) *error = Reason(e);
        else g_error_free(e);
        return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    // The reply type "(v)" says nothing about what the variant holds, and the loop below may only
    // unpack this exact type.
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE("a(iay)"))) {
        g_variant_unref(value);
        if (error) *error = "resolved's DNS property of link " + std::to_string(ifindex) + " is not of type a(iay)";
        return std::nullopt;
    }
    std::vector<Ip4> servers;
    GVariantIter it;
    g_variant_iter_init(&it, value);
    gint32 family = 0;
    GVariant* bytes = nullptr;
    // Each round hands over a new reference to bytes, released at the end of the body; leaving a
    // round early would leak it.
    while (g_variant_iter_next(&it, "(i@ay)", &family, &bytes)) {
        gsize n = 0;
        const guchar* b = static_cast<const guchar*>(g_variant_get_fixed_array(bytes, &n, 1));
        // IPv6 servers, with 16 bytes, are skipped. The length is tested before any byte is read.
        if (family == AF_INET && n == 4) {
            Ip4 a = Ip4(b[0]) << 24 | Ip4(b[1]) << 16 | Ip4(b[2]) << 8 | Ip4(b[3]);
            // A repeated address keeps its first place: A, B, A is returned as A, B.
            if (std::find(servers.begin(), servers.end(), a) == servers.end()) servers.push_back(a);
        }
        g_variant_unref(bytes);
    }
    g_variant_unref(value);
    return servers;
}

bool Resolved::SetLinkDns(int ifindex, const std::string& ifname, bool automatic, const std::vector<Ip4>& servers,
                          std::string* error) {
    std::string why;
    if (!automatic) {
        if (SetDns(ifindex, servers, &why)) return true;
        if (error) *error = "systemd-resolved refused the DNS servers of " + ifname + " (" + List(servers) + "): " + why;
        return false;
    }
    // What resolved holds now, to give back should the set after the revert
    // be refused.
    std::optional<std::vector<Ip4>> before = LinkDns(ifindex, nullptr);
    if (!Revert(ifindex, &why)) {
        if (error) *error = "systemd-resolved refused to revert the DNS of " + ifname + ": " + why;
        return false;
    }
    // A lease without servers ends here, leaving the link reverted.
    if (servers.empty() || SetDns(ifindex, servers, &why)) return true;
    std::string back;
    // Without a known earlier list there is nothing to put back. Even a successful restore returns
    // false below, since the lease's servers were not taken.
    if (before && !before->empty() && !SetDns(ifindex, *before, &back))
        why += "; putting its servers back failed: " + back;
    if (error)
        *error = "systemd-resolved refused the DNS servers of " + ifname + "'s lease (" + List(servers) + "): " + why;
    return false;
}

}  // namespace suite::resolved
