// A stand-in for systemd-resolved on a test's private system bus: it owns
// org.freedesktop.resolve1 on the bus that DBUS_SYSTEM_BUS_ADDRESS names,
// answers the manager's SetLinkDNS, SetLinkDomains, RevertLink and GetLink
// and the links' DNS property, and writes one line per changing call to the
// record file before it answers, so that a test reads the calls as soon as
// its own call has returned.
//
//   resolved-standin RECORD [--refuse ERROR-NAME MESSAGE]
//
// With --refuse every changing call is answered with that D-Bus error (and
// recorded with " refused"). Prints "ready" once it owns the name; exits 1
// when it cannot get it; ends on SIGTERM.
#include <arpa/inet.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Serves a small D-Bus object tree from one GLib main loop, with its state kept in memory in g.
// Once main has asked for the bus name, BusAcquired exports the manager object and Acquired
// reports readiness. ManagerCall unpacks a request, records it if it is a changing one, then
// refuses it or applies it to g.dns, which LinkProperty reads back through link objects that
// GetLink registers on demand. The callbacks run on the main loop's thread, so g needs no lock.
const char kXml[] = R"xml(<node>
  <interface name="org.freedesktop.resolve1.Manager">
    <method name="SetLinkDNS"><arg type="i" direction="in"/><arg type="a(iay)" direction="in"/></method>
    <method name="SetLinkDomains"><arg type="i" direction="in"/><arg type="a(sb)" direction="in"/></method>
    <method name="RevertLink"><arg type="i" direction="in"/></method>
    <method name="GetLink"><arg type="i" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.resolve1.Link">
    <property name="DNS" type="a(iay)" access="read"/>
  </interface>
</node>)xml";

struct State {
    FILE* record = nullptr;
    std::string refuseName, refuseMessage;
    GDBusNodeInfo* info = nullptr;
    GMainLoop* loop = nullptr;
    bool ready = false;
    std::map<int, std::vector<std::pair<int, std::vector<guchar>>>> dns;  // ifindex -> (family, bytes)
    // Remembers which links are already exported, because registering the same interface twice on
    // one path fails.
    std::map<int, guint> linkObjects;  // ifindex -> registration
};

State g;

void Record(const std::string& line) {
    std::fprintf(g.record, "%s%s\n", line.c_str(), g.refuseName.empty() ? "" : " refused");
    // Without the flush the line would sit in this process's buffer, and a test reading the file
    // after its call returned could miss it.
    std::fflush(g.record);
}

std::string Text(int family, const std::vector<guchar>& bytes) {
    char buf[INET6_ADDRSTRLEN] = "?";
    // inet_ntop is not told the input's length and reads 4 or 16 bytes by family, so a mismatched
    // address stays "?".
    if ((family == AF_INET && bytes.size() == 4) || (family == AF_INET6 && bytes.size() == 16))
        inet_ntop(family, bytes.data(), buf, sizeof buf);
    return buf;
}

std::string LinkPath(int ifindex) {
    // resolved's own form: the index's digits escaped ("2" is "_32").
    std::string path = "/org/freedesktop/resolve1/link/";
    // Index 12 gives "_31_32", the hex codes of '1' and '2'. Each piece fills esc exactly:
    // underscore, two hex digits, terminator.
    for (char c : std::to_string(ifindex)) {
        char esc[4];
        std::snprintf(esc, sizeof esc, "_%02x", unsigned(c));
        path += esc;
    }
    return path;
}

GVariant* LinkProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                       gpointer data) {
    // The index travels in the pointer value itself, as GetLink packed it, so there is nothing to
    // free.
    int ifindex = GPOINTER_TO_INT(data);
    if (std::strcmp(name, "DNS") != 0) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
    }
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iay)"));
    // A link that was never set, or was reverted, yields an empty array here, not an error.
    for (const auto& [family, bytes] : g.dns[ifindex])
        g_variant_builder_add(&b, "(i@ay)", family,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1));
    return g_variant_builder_end(&b);
}

const GDBusInterfaceVTable kLinkVTable = {nullptr, LinkProperty, nullptr, {}};

// True means the call has been answered and the invocation used up, so the caller must return
// without replying again.
bool Refused(GDBusMethodInvocation* call) {
    if (g.refuseName.empty()) return false;
    g_dbus_method_invocation_return_dbus_error(call, g.refuseName.c_str(), g.refuseMessage.c_str());
    return true;
}

void ManagerCall(GDBusConnection* conn, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* params, GDBusMethodInvocation* call, gpointer) {
    gint32 ifindex = 0;
    if (std::strcmp(method, "SetLinkDNS") == 0) {
        GVariantIter* it = nullptr;
        g_variant_get(params, "(ia(iay))", &ifindex, &it);
        std::vector<std::pair<int, std::vector<guchar>>> list;
        std::string line = "SetLinkDNS " + std::to_string(ifindex);
        gint32 family = 0;
        GVariant* bytes = nullptr;
        while (g_variant_iter_next(it, "(i@ay)", &family, &bytes)) {
            gsize n = 0;
            auto* p = static_cast<const guchar*>(g_variant_get_fixed_array(bytes, &n, 1));
            // Copies the bytes, since p points into the variant released at the end of this turn.
            list.emplace_back(family, std::vector<guchar>(p, p + n));
            line += " " + Text(family, list.back().second);
            g_variant_unref(bytes);
        }
        g_variant_iter_free(it);
        Record(line);
        if (Refused(call)) return;
        // Reached only when not refused, so a refusal leaves the former list in place. An empty
        // request stores an empty list and is recorded as the index alone.
        g.dns[ifindex] = std::move(list);
        g_dbus_method_invocation_return_value(call, nullptr);
    } else if (std::strcmp(method, "SetLinkDomains") == 0) {
        GVariantIter* it = nullptr;
        g_variant_get(params, "(ia(sb))", &ifindex, &it);
        std::string line = "SetLinkDomains " + std::to_string(ifindex);
        // "&s" borrows the string from params, so it is not freed. The domains are recorded but
        // not stored; a routing domain gets a "~", as in "SetLinkDomains 3 ~corp".
        const gchar* domain = nullptr;
        gboolean routing = FALSE;
        while (g_variant_iter_next(it, "(&sb)", &domain, &routing)) line += std::string(" ") + (routing ? "~" : "") + domain;
        g_variant_iter_free(it);
        Record(line);
        if (Refused(call)) return;
        g_dbus_method_invocation_return_value(call, nullptr);
    } else if (std::strcmp(method, "RevertLink") == 0) {
        g_variant_get(params, "(i)", &ifindex);
        Record("RevertLink " + std::to_string(ifindex));
        if (Refused(call)) return;
        g.dns.erase(ifindex);
        g_dbus_method_invocation_return_value(call, nullptr);
    } else if (std::strcmp(method, "GetLink") == 0) {
        // GetLink changes no DNS state, so it is neither recorded nor refused.
        g_variant_get(params, "(i)", &ifindex);
        std::string path = LinkPath(ifindex);
        if (!g.linkObjects.count(ifindex)) {
            GError* e = nullptr;
            guint id = g_dbus_connection_register_object(conn, path.c_str(), g.info->interfaces[1], &kLinkVTable,
                                                         GINT_TO_POINTER(ifindex), nullptr, &e);
            if (!id) {
                // Replies with the error and takes ownership of e.
                g_dbus_method_invocation_take_error(call, e);
                return;
            }
            g.linkObjects[ifindex] = id;
        }
        g_dbus_method_invocation_return_value(call, g_variant_new("(o)", path.c_str()));
    } else {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

const GDBusInterfaceVTable kManagerVTable = {ManagerCall, nullptr, nullptr, {}};

void Acquired(GDBusConnection*, const gchar*, gpointer) {
    g.ready = true;
    std::printf("ready\n");
    std::fflush(stdout);
}

// GLib calls this both when the name cannot be had, including when there is no bus connection, and
// when it is taken away later; g.ready tells the two apart.
void Lost(GDBusConnection*, const gchar* name, gpointer) {
    std::fprintf(stderr, "resolved-standin: %s %s\n", g.ready ? "lost" : "could not own", name);
    std::exit(1);
}

void BusAcquired(GDBusConnection* conn, const gchar*, gpointer) {
    GError* e = nullptr;
    // GLib runs this before it requests the name, so the object is in place when clients first see
    // the owner. The index 0 here and the 1 in GetLink follow the order of the interfaces in kXml.
    if (!g_dbus_connection_register_object(conn, "/org/freedesktop/resolve1", g.info->interfaces[0], &kManagerVTable,
                                           nullptr, nullptr, &e)) {
        std::fprintf(stderr, "resolved-standin: %s\n", e->message);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 5 && std::strcmp(argv[2], "--refuse") == 0)) {
        std::fprintf(stderr, "usage: resolved-standin RECORD [--refuse ERROR-NAME MESSAGE]\n");
        return 2;
    }
    // With the variable unset, GLib would fall back to the machine's own system bus.
    if (!g_getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        std::fprintf(stderr, "resolved-standin: DBUS_SYSTEM_BUS_ADDRESS must name the test's own bus\n");
        return 2;
    }
    // Append mode keeps lines from an earlier run on the same record; "e" closes the file on exec.
    g.record = std::fopen(argv[1], "ae");
    if (!g.record) {
        std::perror(argv[1]);
        return 1;
    }
    if (argc == 5) {
        g.refuseName = argv[3];
        g.refuseMessage = argv[4];
    }
    g.info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    g.loop = g_main_loop_new(nullptr, FALSE);
    // GLib runs this from the main loop, not in signal context, so it may call GLib. Quitting lets
    // main release the name and close the record.
    g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean {
        g_main_loop_quit(g.loop);
        return G_SOURCE_REMOVE;
    }, nullptr);
    // Without queueing, a name that already has an owner leads straight to Lost and exit 1, not to
    // a silent wait.
    guint owner = g_bus_own_name(G_BUS_TYPE_SYSTEM, "org.freedesktop.resolve1", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                 BusAcquired, Acquired, Lost, nullptr, nullptr);
    g_main_loop_run(g.loop);
    g_bus_unown_name(owner);
    std::fclose(g.record);
    return 0;
}
