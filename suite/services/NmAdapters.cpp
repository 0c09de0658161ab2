/*
 * Reads and changes IPv4 adapter settings through NetworkManager for the devices it manages, and
 * passes other adapters to the backend that RealAdapterBackend returns. A call that wants
 * NetworkManager opens its own Session, finds the device by interface name in it, and drops the
 * session when it ends. A settings change is validated, probed for duplicate addresses, put under
 * a checkpoint, written into a profile, activated and read back; the checkpoint is then destroyed,
 * or rolled back after a failure. Two thread-local variables carry the outcome to the functions
 * that report it, so those must be asked on the same thread, before its next adapter call.
 */
#include "suite/services/NmAdapters.h"

#include <NetworkManager.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "suite/Settings.h"
#include "suite/services/AdapterCore.h"
#include "suite/services/AdapterService.h"
#include "suite/services/Arp.h"
#include "suite/services/EventLog.h"
#include "suite/services/Real.h"
#include "win/Text.h"
#include "win/iphlpapi.h"

namespace suite::nm {
namespace {

using adapters::DesiredConfig;
using adapters::FormatDottedQuad;
using adapters::IfAddress;
using adapters::Ip4;

// The UTF-8 reason of the last failed change made through NetworkManager on this thread. It is
// cleared when such a change begins, and counts only while t_lastWentNm is true.
thread_local std::string t_nmError;
// Tells whose failure text is the current one. Backend calls that touch it set it to false first;
// only SetAdapterIPInfo and EnableAdapter set it to true, once they have found a managed device.
// The reading calls leave it false even when they used NetworkManager.
thread_local bool t_lastWentNm = false;

// stat follows the namespace link in /proc, so the inode number identifies the namespace itself
// and two threads can be compared by it. A path that cannot be read gives 0.
unsigned long long InodeOf(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

// The network namespace the process started in (read when the library is
// loaded, before any thread can have moved).
const unsigned long long g_startNetns = InodeOf("/proc/self/ns/net");

// Utf8ToGbk reports whether it could convert the text; when it could not, the result of ToGbk is
// used, so a message is still returned.
std::string GbkText(const std::string& utf8) {
    std::string gbk;
    if (win::Utf8ToGbk(utf8, gbk)) return gbk;
    return win::ToGbk(utf8);
}

// Owns a GObject reference.
template <typename T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    // Takes over a reference the caller already owns, as the constructors and finish functions of
    // libnm return it; nothing is added to the count. A borrowed pointer needs Take, or the
    // destructor would give back a reference that belongs to someone else.
    explicit Ref(T* adopt) : p(adopt) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p(o.p) { o.p = nullptr; }
    // The swap leaves the old object with the source, whose destructor releases it. In an
    // assignment from a temporary that happens at the end of the statement.
    Ref& operator=(Ref&& o) noexcept {
        std::swap(p, o.p);
        return *this;
    }
    ~Ref() {
        if (p) g_object_unref(p);
    }
    static Ref Take(T* borrowed) { return Ref(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr); }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Consumes the error: it is freed here, so callers must not touch it afterwards. The fallback is
// used when there is no error or it has no message.
std::string Message(GError* error, const std::string& fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

// A finished asynchronous call's result.
struct Pending {
    // Null until the call has finished; that is the condition Session::Await waits for. The
    // reference is owned here.
    GAsyncResult* result = nullptr;
    ~Pending() {
        if (result) g_object_unref(result);
    }
    // GIO lends the result only for the length of the callback, so a reference is taken to keep it
    // for the later finish call. self must point to a Pending that is still alive when the
    // callback comes.
    static void Done(GObject*, GAsyncResult* r, gpointer self) {
        static_cast<Pending*>(self)->result = G_ASYNC_RESULT(g_object_ref(r));
    }
};

// One conversation with NetworkManager on the calling thread: a private
// main context, a private bus connection and a client on it.
class Session {
public:
    // Builds the session from the context up. On a failure the partly built session is destroyed
    // by the unique_ptr, whose destructor checks each member for null, and why holds the reason.
    static std::unique_ptr<Session> Open(std::string* why) {
        std::unique_ptr<Session> s(new Session);
        s->m_ctx = g_main_context_new();
        // Must come before the connection and the client are made: GIO ties their callbacks to the
        // context that is the thread's default at that moment. Only then does iterating m_ctx
        // deliver them, without depending on a main loop elsewhere in the process.
        g_main_context_push_thread_default(s->m_ctx);
        GError* error = nullptr;
        // The NM_BUS setting names another bus address; when it is empty, the address of the
        // system bus is looked up.
        std::string address = Setting("NM_BUS", "");
        if (address.empty()) {
            gchar* a = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
            if (!a) {
                *why = Message(error, "no system bus");
                return nullptr;
            }
            address = a;
            g_free(a);
        }
        // A connection of its own rather than the shared one of g_bus_get, so that the destructor
        // can close it without cutting off other users of the bus in the process.
        s->m_conn =
            g_dbus_connection_new_for_address_sync(address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        if (!s->m_conn) {
            *why = "cannot reach the bus " + address + ": " + Message(error, "");
            return nullptr;
        }
        // This initialisation is synchronous: when it returns, the client has loaded the devices
        // and profiles, and the lookups that follow need no waiting.
        s->m_client = static_cast<NMClient*>(
            g_initable_new(NM_TYPE_CLIENT, nullptr, &error, NM_CLIENT_DBUS_CONNECTION, s->m_conn, nullptr));
        if (!s->m_client) {
            *why = "NetworkManager's client: " + Message(error, "");
            return nullptr;
        }
        // The client can be created while the daemon is absent, so its presence has to be asked
        // for separately.
        if (!nm_client_get_nm_running(s->m_client)) {
            *why = "NetworkManager does not run";
            return nullptr;
        }
        return s;
    }

    // Tears down in the reverse order of Open and must run on the thread that opened the session,
    // because the context is popped from that thread's stack of defaults.
    ~Session() {
        if (m_client) {
            // The client's last references go with the context's pending
            // work: run it until its busy watcher is gone.
            bool gone = false;
            GObject* watcher = nm_client_get_context_busy_watcher(m_client);
            // The weak reference has to be in place before the client is released. Its callback
            // sets gone when the watcher is finalized, which ends the blocking loop below.
            g_object_weak_ref(
                watcher, [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &gone);
            g_object_unref(m_client);
            while (!gone) g_main_context_iteration(m_ctx, TRUE);
        }
        if (m_conn) {
            g_dbus_connection_close_sync(m_conn, nullptr, nullptr);
            g_object_unref(m_conn);
        }
        if (m_ctx) {
            // Handles what is already due, without blocking, before the context is popped and
            // released.
            while (g_main_context_iteration(m_ctx, FALSE)) {}
            g_main_context_pop_thread_default(m_ctx);
            g_main_context_unref(m_ctx);
        }
    }

    NMClient* Client() const { return m_client; }

    // Runs the context until done() holds or the deadline (monotonic µs)
    // passes; false on the deadline.
    bool RunUntil(const std::function<bool()>& done, gint64 deadline) {
        // The condition is tested before the clock, so something already true succeeds even when
        // the deadline has passed. done() is evaluated again after each round of events, which is
        // how changes in the client's cached objects are noticed.
        while (!done()) {
            gint64 now = g_get_monotonic_time();
            if (now >= deadline) return false;
            // The timer only guarantees a wake-up; without it the blocking iteration could sleep
            // past the deadline if no event came. The rest is rounded up to whole milliseconds, at
            // least 1: 1500 µs left gives (1500 + 999) / 1000 = 2 ms. An early wake-up just goes
            // round the loop again.
            GSource* timer = g_timeout_source_new(guint(std::max<gint64>(1, (deadline - now + 999) / 1000)));
            g_source_set_callback(
                timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(timer, m_ctx);
            g_main_context_iteration(m_ctx, TRUE);
            // Removed in each round, since an event may have ended the iteration first and unspent
            // timers would pile up in the context.
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        return true;
    }

    // Waits for an asynchronous call; past the deadline it is cancelled
    // (its callback still comes, with the cancellation).
    bool Await(Pending& p, GCancellable* cancel, gint64 deadline) {
        // After a timeout the call is cancelled and then waited for with practically no limit: the
        // callback writes into p, which lives on the caller's stack, so returning before it has
        // come would leave it a dangling pointer. The answer stays false even if a result arrives
        // in that second wait, and the caller then skips the finish call.
        if (RunUntil([&] { return p.result != nullptr; }, deadline)) return true;
        g_cancellable_cancel(cancel);
        RunUntil([&] { return p.result != nullptr; }, G_MAXINT64);
        return false;
    }

    // The pointer is borrowed from the client and is valid only while the session lives; nullptr
    // when NetworkManager knows no interface of that name.
    NMDevice* Device(const std::string& ifname) const {
        return nm_client_get_device_by_iface(m_client, ifname.c_str());
    }

private:
    Session() = default;
    GMainContext* m_ctx = nullptr;
    GDBusConnection* m_conn = nullptr;
    NMClient* m_client = nullptr;
};

// Decides from settings and cheap local checks whether a session is worth trying. "off" refuses
// outright, "on" skips the two checks below, and any other value, such as the default "auto",
// applies both. why may be null.
bool Allowed(std::string* why) {
    std::string mode = Setting("NM", "auto");
    if (mode == "off") {
        if (why) *why = "the NetworkManager way is switched off";
        return false;
    }
    // setns moves a single thread, so the calling thread's own entry is compared; /proc/self would
    // show the main thread's namespace. In another namespace the same interface name could mean a
    // different link.
    if (mode != "on" && InodeOf("/proc/thread-self/ns/net") != g_startNetns) {
        if (why) *why = "this thread is in another network namespace than the machine's NetworkManager";
        return false;
    }
    // Refuses early only when no bus address is configured in any of the three places: the NM_BUS
    // setting, the usual socket path and the environment variable.
    if (mode != "on" && Setting("NM_BUS", "").empty() && access("/run/dbus/system_bus_socket", F_OK) != 0 &&
        !g_getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        if (why) *why = "no system bus";
        return false;
    }
    return true;
}

// Accepts null, so the result of a failed lookup can be passed straight in. False sends the caller
// to the kernel backend.
bool IsAdapterDevice(NMDevice* dev) {
    return dev && nm_device_get_device_type(dev) != NM_DEVICE_TYPE_LOOPBACK && nm_device_get_managed(dev) &&
           nm_device_get_state(dev) != NM_DEVICE_STATE_UNMANAGED;
}

// Switched on, as the page knows it: NetworkManager is activating or has
// activated a profile on the device.
bool IsOn(NMDevice* dev) {
    // Relies on the numeric order of NetworkManager's states: from PREPARE (40) to ACTIVATED (100)
    // counts as on, including waiting for secrets or for an address. DISCONNECTED (30),
    // DEACTIVATING (110) and FAILED (120) count as off.
    NMDeviceState s = nm_device_get_state(dev);
    return s >= NM_DEVICE_STATE_PREPARE && s <= NM_DEVICE_STATE_ACTIVATED;
}

// Leaves out profiles NetworkManager generated for a configuration it found on the device,
// volatile ones and external ones. They do not stand for lasting settings, so they are neither
// shown nor edited as the device's profile.
bool IsOwnProfile(NMRemoteConnection* rc) {
    guint flags = nm_remote_connection_get_flags(rc);
    return !(flags & (NM_SETTINGS_CONNECTION_FLAG_NM_GENERATED | NM_SETTINGS_CONNECTION_FLAG_VOLATILE |
                      NM_SETTINGS_CONNECTION_FLAG_EXTERNAL));
}

// The device's profile: the one active on it, else the most recently used
// one made for it (by interface name); nullptr when it has none of its own.
NMRemoteConnection* ProfileOf(NMClient* client, NMDevice* dev) {
    // The result is borrowed from the client. An active profile that is not an own one does not
    // end the search; the saved profiles are then looked through.
    if (NMActiveConnection* ac = nm_device_get_active_connection(dev)) {
        NMRemoteConnection* rc = nm_active_connection_get_connection(ac);
        if (rc && IsOwnProfile(rc)) return rc;
    }
    const char* iface = nm_device_get_iface(dev);
    NMRemoteConnection* best = nullptr;
    guint64 bestStamp = 0;
    const GPtrArray* all = nm_client_get_connections(client);
    for (guint i = 0; all && i < all->len; ++i) {
        auto* rc = static_cast<NMRemoteConnection*>(g_ptr_array_index(all, i));
        if (!IsOwnProfile(rc)) continue;
        const char* name = nm_connection_get_interface_name(NM_CONNECTION(rc));
        // A profile without an interface name is passed over even if it would fit the device,
        // because it may serve other devices too and an edit would reach them.
        if (!name || g_strcmp0(name, iface) != 0) continue;
        if (!nm_device_connection_compatible(dev, NM_CONNECTION(rc), nullptr)) continue;
        NMSettingConnection* sc = nm_connection_get_setting_connection(NM_CONNECTION(rc));
        guint64 stamp = sc ? nm_setting_connection_get_timestamp(sc) : 0;
        // A profile never activated has the stamp 0, and the test for best lets it be chosen when
        // nothing better exists. Equal stamps keep the earlier one: with 0, 500 and 500 the second
        // is taken.
        if (!best || stamp > bestStamp) {
            best = rc;
            bestStamp = stamp;
        }
    }
    return best;
}

std::optional<Ip4> Quad(const char* text) {
    if (!text) return std::nullopt;
    return adapters::ParseDottedQuad(text);
}

// The gateways of a profile: its gateway, then its default routes by metric.
std::vector<std::string> ProfileGateways(NMSettingIPConfig* s4) {
    // A default route here is one with prefix 0 and a next hop; routes to other networks and
    // device routes without a gateway are skipped. This is the counterpart of SetIp4, which stores
    // the first gateway as the gateway property and further ones as such routes.
    std::vector<std::string> out;
    if (const char* gw = nm_setting_ip_config_get_gateway(s4)) out.push_back(gw);
    std::vector<std::pair<gint64, std::string>> extra;
    for (guint i = 0; i < nm_setting_ip_config_get_num_routes(s4); ++i) {
        NMIPRoute* r = nm_setting_ip_config_get_route(s4, i);
        if (nm_ip_route_get_prefix(r) != 0 || !nm_ip_route_get_next_hop(r)) continue;
        extra.emplace_back(nm_ip_route_get_metric(r), nm_ip_route_get_next_hop(r));
    }
    // Stable, so routes of equal metric keep the profile's order. An unset metric is -1 and sorts
    // first. With metrics 102 and 101, the route with 101 comes right after the profile's own
    // gateway.
    std::stable_sort(extra.begin(), extra.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& e : extra) out.push_back(e.second);
    return out;
}

// Overwrites a kernel record with what the device's profile says.
void FillFromProfile(NMDevice* dev, NMSettingIPConfig* s4, _ADAPTER_INFO& info) {
    // Only the methods auto and manual are told apart. With another one bAutoIp becomes false and
    // the kernel's addresses and gateways stay in the record.
    const char* method = nm_setting_ip_config_get_method(s4);
    bool automatic = g_strcmp0(method, NM_SETTING_IP4_CONFIG_METHOD_AUTO) == 0;
    bool manual = g_strcmp0(method, NM_SETTING_IP4_CONFIG_METHOD_MANUAL) == 0;
    info.bAutoIp = automatic;
    if (manual) {
        info.vecIpAddress.clear();
        for (guint i = 0; i < nm_setting_ip_config_get_num_addresses(s4); ++i) {
            NMIPAddress* a = nm_setting_ip_config_get_address(s4, i);
            // The record wants a dotted mask where the profile has a prefix length: 24 becomes
            // 255.255.255.0.
            info.vecIpAddress.push_back({nm_ip_address_get_address(a),
                                         FormatDottedQuad(adapters::PrefixToMask(int(nm_ip_address_get_prefix(a)))),
                                         0});
        }
        info.vecGateway.clear();
        for (const std::string& g : ProfileGateways(s4)) info.vecGateway.push_back({g, "", 0});
    }
    // (automatic: the addresses and gateways in force are the lease's, as
    // the kernel holds them)
    std::vector<std::string> fixedDns;
    for (guint i = 0; i < nm_setting_ip_config_get_num_dns(s4); ++i)
        fixedDns.push_back(nm_setting_ip_config_get_dns(s4, i));
    // Automatic DNS needs an automatic address. It ends only when the profile ignores the lease's
    // servers and names its own: ignoring them with an empty list still counts as automatic, while
    // a manual profile never does.
    bool autoDns = automatic && !(nm_setting_ip_config_get_ignore_auto_dns(s4) && !fixedDns.empty());
    info.bAutoDns = autoDns;
    info.vecDns.clear();
    if (!autoDns) {
        for (const std::string& d : fixedDns) info.vecDns.push_back({d, "", 0});
    } else if (NMIPConfig* c = nm_device_get_ip4_config(dev)) {
        // For automatic DNS the servers in force are listed, as a null-terminated array, not those
        // written in the profile.
        if (const char* const* ns = nm_ip_config_get_nameservers(c))
            for (; *ns; ++ns) info.vecDns.push_back({*ns, "", 0});
    }
}

// An apply's steps, so that a test can make one fail (FAIL_AFTER_STEPS).
class Steps {
public:
    Steps() : m_failAfter(SettingInt("FAIL_AFTER_STEPS", -1)) {}
    bool Next(std::string* error) {
        // A negative setting switches this off. With 1, the first step passes and the second
        // fails: Apply has then written the profile but not activated it, and the rollback is
        // exercised from there.
        if (m_failAfter >= 0 && m_done >= m_failAfter) {
            *error = "failure injected before step " + std::to_string(m_done + 1);
            return false;
        }
        ++m_done;
        return true;
    }

private:
    long m_failAfter;
    long m_done = 0;
};

// Microseconds on the monotonic clock, the one RunUntil reads, so setting the wall clock does not
// move a deadline. 1500 ms gives now + 1,500,000.
gint64 DeadlineIn(long ms) {
    return g_get_monotonic_time() + gint64(ms) * 1000;
}

// A new profile for the device, ours, with the device's setting type.
Ref<NMConnection> NewProfile(NMDevice* dev) {
    Ref<NMConnection> c(nm_simple_connection_new());
    const char* iface = nm_device_get_iface(dev);
    gchar* uuid = nm_utils_uuid_generate();
    GType type = nm_device_get_setting_type(dev);
    // Made from the type the device itself asks for, and its name is used below as the connection
    // type, so the two agree for wired and other devices alike.
    NMSetting* typeSetting = static_cast<NMSetting*>(g_object_new(type, nullptr));
    std::string id = std::string("velk ") + iface;
    NMSetting* sc = nm_setting_connection_new();
    g_object_set(sc, NM_SETTING_CONNECTION_ID, id.c_str(), NM_SETTING_CONNECTION_UUID, uuid, NM_SETTING_CONNECTION_TYPE,
                 nm_setting_get_name(typeSetting), NM_SETTING_CONNECTION_INTERFACE_NAME, iface,
                 NM_SETTING_CONNECTION_AUTOCONNECT, TRUE, nullptr);
    // g_object_set has copied the string, so it can be freed already. The settings are different:
    // nm_connection_add_setting takes them over, and they must not be released here.
    g_free(uuid);
    nm_connection_add_setting(c.get(), sc);
    nm_connection_add_setting(c.get(), typeSetting);
    NMSetting* s6 = nm_setting_ip6_config_new();
    // The profile leaves IPv6 alone; this code manages IPv4 only.
    g_object_set(s6, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP6_CONFIG_METHOD_IGNORE, nullptr);
    nm_connection_add_setting(c.get(), s6);
    NMSetting* s4 = nm_setting_ip4_config_new();
    // EnableAdapter uses the new profile with this automatic method as it is; Apply replaces it
    // through SetIp4 when the record asks for fixed addresses.
    g_object_set(s4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO, nullptr);
    nm_connection_add_setting(c.get(), s4);
    return c;
}

// Puts the record's IPv4 settings into the profile's IPv4 setting.
bool SetIp4(NMConnection* c, const DesiredConfig& want, std::string* error) {
    // Works on a clone or a new profile, never on the live one, so a return halfway leaves nothing
    // half changed in NetworkManager. Old default routes are removed from the last index down,
    // because a removal shifts the indexes behind it: with three routes the order is 2, 1, 0.
    NMSettingIPConfig* s4 = nm_connection_get_setting_ip4_config(c);
    if (!s4) {
        s4 = NM_SETTING_IP_CONFIG(nm_setting_ip4_config_new());
        nm_connection_add_setting(c, NM_SETTING(s4));
    }
    // The profile's own default routes go; its other routes stay.
    for (guint i = nm_setting_ip_config_get_num_routes(s4); i-- > 0;)
        if (nm_ip_route_get_prefix(nm_setting_ip_config_get_route(s4, i)) == 0)
            nm_setting_ip_config_remove_route(s4, i);
    nm_setting_ip_config_clear_addresses(s4);
    nm_setting_ip_config_clear_dns(s4);
    // Without this a profile switched to automatic would keep its old fixed gateway, as would a
    // fixed record that names none.
    g_object_set(s4, NM_SETTING_IP_CONFIG_GATEWAY, nullptr, nullptr);
    if (want.autoIp) {
        g_object_set(s4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO, nullptr);
    } else {
        g_object_set(s4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_MANUAL, nullptr);
        for (const IfAddress& a : want.addresses) {
            GError* e = nullptr;
            NMIPAddress* addr = nm_ip_address_new(AF_INET, FormatDottedQuad(a.address).c_str(), guint(a.prefix), &e);
            if (!addr) {
                *error = Message(e, "invalid address");
                return false;
            }
            nm_setting_ip_config_add_address(s4, addr);
            // The setting has stored its own copy, so the local reference is given back. The same
            // goes for the routes below.
            nm_ip_address_unref(addr);
        }
        if (!want.gateways.empty())
            g_object_set(s4, NM_SETTING_IP_CONFIG_GATEWAY, FormatDottedQuad(want.gateways[0]).c_str(), nullptr);
        // Further gateways: default routes behind the first, in record order.
        // Their metrics follow the first gateway's, which then needs a fixed
        // one (NetworkManager's own default, 100 for wired devices, moves
        // with the number of devices).
        gint64 base = nm_setting_ip_config_get_route_metric(s4);
        if (base < 0 && want.gateways.size() > 1) {
            base = 100;
            // base has to stay a gint64: the property is 64 bits wide and g_object_set, being
            // variadic, converts nothing. A single gateway leaves an unset metric unset.
            g_object_set(s4, NM_SETTING_IP_CONFIG_ROUTE_METRIC, base, nullptr);
        }
        // The first gateway is already the gateway property, so this starts at 1 and the index
        // becomes the distance in metric. From base 100, the second gateway gets 101 and the third
        // 102; a profile with its own metric 50 gives 51 and 52.
        for (size_t i = 1; i < want.gateways.size(); ++i) {
            GError* e = nullptr;
            NMIPRoute* r = nm_ip_route_new(AF_INET, "0.0.0.0", 0, FormatDottedQuad(want.gateways[i]).c_str(),
                                           base + gint64(i), &e);
            if (!r) {
                *error = Message(e, "invalid gateway");
                return false;
            }
            nm_setting_ip_config_add_route(s4, r);
            nm_ip_route_unref(r);
        }
    }
    // Servers are written whenever the record has some, but they shut out the lease's servers only
    // if autoDns is off. An automatic address with autoDns off and no servers therefore keeps the
    // lease's, while a fixed address with autoDns off ignores automatic ones in either case.
    bool fixedDns = !want.autoDns && !want.dns.empty();
    for (Ip4 d : want.dns) nm_setting_ip_config_add_dns(s4, FormatDottedQuad(d).c_str());
    // Fixed servers replace the automatic ones; with none given, the
    // automatic ones stand (on an automatic address).
    g_object_set(s4, NM_SETTING_IP_CONFIG_IGNORE_AUTO_DNS, gboolean(fixedDns || (!want.autoIp && !want.autoDns)),
                 nullptr);
    return true;
}

// The addresses the device holds now, through NetworkManager.
std::vector<IfAddress> DeviceAddresses(NMDevice* dev) {
    // Reads the client's cached copy, which changes only while the session's context runs; inside
    // RunUntil each call can therefore give a newer answer. Empty means no configuration yet or no
    // address, and text that does not parse is skipped.
    std::vector<IfAddress> out;
    NMIPConfig* c = nm_device_get_ip4_config(dev);
    if (!c) return out;
    GPtrArray* list = nm_ip_config_get_addresses(c);
    for (guint i = 0; list && i < list->len; ++i) {
        auto* a = static_cast<NMIPAddress*>(g_ptr_array_index(list, i));
        if (auto q = Quad(nm_ip_address_get_address(a))) out.push_back({*q, int(nm_ip_address_get_prefix(a))});
    }
    return out;
}

// The device's link in the calling thread's network namespace: its index
// when a link there has the device's name and hardware address, else 0 (the
// thread is elsewhere: nothing is sent on that namespace's links); -1 for a
// link without Ethernet's ARP (another kind of link, or ARP switched off: no
// other machine can answer for an address there).
int LinkHere(NMDevice* dev) {
    const char* iface = nm_device_get_iface(dev);
    const char* hw = nm_device_get_hw_address(dev);
    // IF_NAMESIZE counts the terminating zero, so a longer name cannot belong to a kernel link and
    // would not fit the request.
    if (!iface || !hw || std::strlen(iface) >= IF_NAMESIZE) return 0;
    // Looked up in the calling thread's namespace, which may hold an unrelated link of the same
    // name; hence the comparison of hardware addresses further down.
    int index = int(if_nametoindex(iface));
    if (index <= 0) return 0;
    char name[IF_NAMESIZE] = {0};
    std::strncpy(name, iface, IF_NAMESIZE - 1);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    ifreq req{};
    std::memcpy(req.ifr_name, name, sizeof req.ifr_name < sizeof name ? sizeof req.ifr_name : sizeof name);
    bool got = ioctl(fd, SIOCGIFHWADDR, &req) == 0;
    // A copy is used because the flags and the hardware address share one union in ifreq; asking
    // with req itself would overwrite the address just read. If the flags cannot be read, ARP is
    // taken to be on.
    ifreq flags = req;
    bool noArp = ioctl(fd, SIOCGIFFLAGS, &flags) == 0 && (flags.ifr_flags & IFF_NOARP);
    close(fd);
    if (!got) return 0;
    // Comes before the address comparison, as only an Ethernet address has the six-byte form
    // compared below. The -1 thus rests on the name and the link type alone.
    if (req.ifr_hwaddr.sa_family != ARPHRD_ETHER) return -1;
    const auto* mac = reinterpret_cast<const unsigned char*>(req.ifr_hwaddr.sa_data);
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    // Letter case is ignored because the two sources may write the hex digits differently.
    if (strcasecmp(text, hw) != 0) return 0;
    return noArp ? -1 : index;
}

// An address that another machine already answers for is never put into
// force: the record's addresses that the device does not hold yet are probed
// (one ARP wait for all); answered ones are left out, with the gateways that
// no remaining address reaches, and said so. Returns want without them.
DesiredConfig WithoutDuplicates(NMDevice* dev, const DesiredConfig& want) {
    // An automatic address comes from the lease, so the record has nothing to probe.
    if (want.autoIp) return want;
    std::vector<IfAddress> held = DeviceAddresses(dev);
    std::vector<ArpProbe> probes;
    for (const IfAddress& a : want.addresses) {
        // Compared by address only: changing the prefix of an address the device already holds
        // does not cause a probe.
        if (std::any_of(held.begin(), held.end(), [&](const IfAddress& h) { return h.address == a.address; })) continue;
        ArpProbe p;
        // Ip4 values are in host byte order and the probe wants network order; ntohl below turns
        // them back.
        p.address = htonl(a.address);
        probes.push_back(p);
    }
    if (probes.empty()) return want;
    const std::string iface = nm_device_get_iface(dev);
    int index = LinkHere(dev);
    if (index == 0)
        ReportServiceNote("adapter service: " + iface +
                          " is not in this thread's network namespace; its addresses are not probed");
    // No probe is possible for 0 or -1, and the record goes on unchanged. Only 0 leaves a note,
    // since on a link without ARP no answer could be expected anyway.
    if (index <= 0) return want;
    DWORD r = ProbeAddresses(index, probes);
    // A failed probe does not block the change: the record is applied in full and the note says
    // so.
    if (r != NO_ERROR) {
        ReportServiceNote("adapter service: the duplicate-address probe on " + iface + " could not be made (error " +
                          std::to_string(r) + "); its addresses are put into force unprobed");
        return want;
    }
    DesiredConfig out = want;
    for (const ArpProbe& p : probes) {
        if (!p.answered) continue;
        Ip4 dup = ntohl(p.address);
        std::erase_if(out.addresses, [&](const IfAddress& a) { return a.address == dup; });
        ReportServiceNote("adapter service: address " + FormatDottedQuad(dup) + " is in use by " +
                          adapters::FormatMac(p.mac, 6) + " on the network of " + iface + "; it is not put into force");
    }
    std::erase_if(out.gateways, [&](Ip4 g) {
        bool reached = std::any_of(out.addresses.begin(), out.addresses.end(), [&](const IfAddress& a) {
            Ip4 mask = adapters::PrefixToMask(a.prefix);
            return (a.address & mask) == (g & mask);
        });
        if (!reached)
            ReportServiceNote("adapter service: gateway " + FormatDottedQuad(g) +
                              " is left out with it: no address in force reaches it");
        return !reached;
    });
    return out;
}

bool SameSet(std::vector<IfAddress> a, std::vector<IfAddress> b) {
    auto less = [](const IfAddress& x, const IfAddress& y) {
        return x.address != y.address ? x.address < y.address : x.prefix < y.prefix;
    };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return a == b;
}

std::string StateReason(NMActiveConnection* ac) {
    // The enum class has to be referenced while its values are looked up. A reason this libnm does
    // not know is given as its number.
    GEnumClass* k = static_cast<GEnumClass*>(g_type_class_ref(NM_TYPE_ACTIVE_CONNECTION_STATE_REASON));
    GEnumValue* v = g_enum_get_value(k, int(nm_active_connection_get_state_reason(ac)));
    std::string text = v ? v->value_nick : std::to_string(int(nm_active_connection_get_state_reason(ac)));
    g_type_class_unref(k);
    return text;
}

// Activates profile rc on dev and waits for it within the deadline.
bool Activate(Session& s, NMRemoteConnection* rc, NMDevice* dev, gint64 deadline, std::string* error) {
    // The request and the wait for its outcome share the one deadline, so time spent on the first
    // is missing from the second.
    Ref<GCancellable> cancel(g_cancellable_new());
    Pending p;
    nm_client_activate_connection_async(s.Client(), rc ? NM_CONNECTION(rc) : nullptr, dev, nullptr, cancel.get(),
                                        Pending::Done, &p);
    if (!s.Await(p, cancel.get(), deadline)) {
        *error = "NetworkManager did not start the activation in time";
        return false;
    }
    GError* e = nullptr;
    Ref<NMActiveConnection> ac(nm_client_activate_connection_finish(s.Client(), p.result, &e));
    if (!ac) {
        *error = "NetworkManager refused the activation: " + Message(e, "");
        return false;
    }
    // A successful finish only says that the activation was started. The outcome is read from the
    // active connection's state, and ac keeps that object alive meanwhile. Deactivating also ends
    // the wait, so a failed activation is reported without using up the deadline.
    NMActiveConnectionState state = NM_ACTIVE_CONNECTION_STATE_UNKNOWN;
    bool ended = s.RunUntil(
        [&] {
            state = nm_active_connection_get_state(ac.get());
            return state == NM_ACTIVE_CONNECTION_STATE_ACTIVATED || state == NM_ACTIVE_CONNECTION_STATE_DEACTIVATED ||
                   state == NM_ACTIVE_CONNECTION_STATE_DEACTIVATING;
        },
        deadline);
    if (!ended) {
        *error = "the activation did not finish in time";
        return false;
    }
    if (state != NM_ACTIVE_CONNECTION_STATE_ACTIVATED) {
        *error = "the activation failed (" + StateReason(ac.get()) + ")";
        return false;
    }
    return true;
}

// Picks between NetworkManager and the kernel backend anew in each call. It has no members: what a
// call needs lives in its Session and in the thread-local variables, which is why one static
// object can serve all callers.
class ChoosingAdapters final : public IAdapterBackend {
public:
    long GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& adapters) override {
        t_lastWentNm = false;
        std::string why;
        std::unique_ptr<Session> s = Allowed(nullptr) ? Session::Open(&why) : nullptr;
        if (!s) return Kernel().GetAdapterInfoEx(adapters);
        // The kernel's view of every link that is up, then NetworkManager's
        // word for the devices it manages.
        std::vector<_ADAPTER_INFO> kernel;
        // Read into a local list, so a failure leaves the caller's list as it was.
        long r = Kernel().GetAdapterInfoEx(kernel);
        if (r != 0) return r;
        adapters.clear();
        for (_ADAPTER_INFO& info : kernel) {
            std::string name;
            // A name that cannot be converted gives no device, and the record is then passed on
            // just as the kernel backend filled it.
            NMDevice* dev = win::GbkToUtf8(info.strAdapterId, name) ? s->Device(name) : nullptr;
            if (IsAdapterDevice(dev)) {
                if (!IsOn(dev)) continue;  // switched off, as NetworkManager sees it
                // A managed device without a profile of its own also keeps the kernel's record.
                if (NMRemoteConnection* rc = ProfileOf(s->Client(), dev))
                    if (NMSettingIPConfig* s4 = nm_connection_get_setting_ip4_config(NM_CONNECTION(rc)))
                        FillFromProfile(dev, s4, info);
            }
            adapters.push_back(std::move(info));
        }
        return 0;
    }

    long SetAdapterIPInfo(_ADAPTER_INFO& info) override {
        t_lastWentNm = false;
        std::string name, why;
        if (!win::GbkToUtf8(info.strAdapterId, name) || name.empty()) return Kernel().SetAdapterIPInfo(info);
        std::unique_ptr<Session> s = Allowed(nullptr) ? Session::Open(&why) : nullptr;
        NMDevice* dev = s ? s->Device(name) : nullptr;
        if (!IsAdapterDevice(dev)) {
            // Closes the bus connection and restores the thread's default context before the
            // kernel backend does its work. dev dangles from here on and must not be used.
            s.reset();
            return Kernel().SetAdapterIPInfo(info);
        }
        // From here on LastFailureReason answers from t_nmError, so this has to be set before the
        // first Fail.
        t_lastWentNm = true;
        t_nmError.clear();
        ForgetProbeResults();
        DesiredConfig want;
        std::string error;
        // The record is checked in full before anything is sent to NetworkManager; a bad one costs
        // no checkpoint.
        if (!adapters::ValidateRecord(info, want, &error)) return Fail(error);
        // Activating a profile would switch the device on, so a change for a device that is off is
        // refused.
        if (!IsOn(dev)) return Fail(name + " is switched off");
        return Apply(*s, dev, name, want);
    }

    int RetrieveAdapterIdList(std::vector<tag_ADAPTER>& adapters, std::string& error) override {
        t_lastWentNm = false;
        return Kernel().RetrieveAdapterIdList(adapters, error);
    }

    int IsEnabled(const std::string& adapterId, COMMON_eNicState& state) override {
        t_lastWentNm = false;
        std::string name, why;
        std::unique_ptr<Session> s =
            win::GbkToUtf8(adapterId, name) && Allowed(nullptr) ? Session::Open(&why) : nullptr;
        NMDevice* dev = s ? s->Device(name) : nullptr;
        // When the device is not a managed one, the kernel backend's answer counts, including its
        // return code.
        if (!IsAdapterDevice(dev)) return Kernel().IsEnabled(adapterId, state);
        state = IsOn(dev) ? COMMON_NIC_ENABLED : COMMON_NIC_DISABLED;
        return 0;
    }

    int EnableAdapter(const std::string& adapterId, COMMON_eNicState state, unsigned int timeoutMs) override {
        t_lastWentNm = false;
        std::string name, why;
        std::unique_ptr<Session> s =
            win::GbkToUtf8(adapterId, name) && Allowed(nullptr) ? Session::Open(&why) : nullptr;
        NMDevice* dev = s ? s->Device(name) : nullptr;
        if (!IsAdapterDevice(dev)) {
            s.reset();
            return Kernel().EnableAdapter(adapterId, state, timeoutMs);
        }
        t_lastWentNm = true;
        t_nmError.clear();
        if (state != COMMON_NIC_ENABLED && state != COMMON_NIC_DISABLED) return int(Fail("unknown adapter state"));
        // One deadline covers everything below: adding a profile and activating it draw on the
        // same timeoutMs. A device already in the wanted state returns 0 without a request.
        gint64 deadline = DeadlineIn(long(timeoutMs));
        std::string error;
        if (state == COMMON_NIC_DISABLED) {
            if (!IsOn(dev)) return 0;
            Ref<GCancellable> cancel(g_cancellable_new());
            Pending p;
            nm_device_disconnect_async(dev, cancel.get(), Pending::Done, &p);
            if (!s->Await(p, cancel.get(), deadline)) return int(Fail("switching " + name + " off took too long"));
            GError* e = nullptr;
            if (!nm_device_disconnect_finish(dev, p.result, &e))
                return int(Fail("NetworkManager did not switch " + name + " off: " + Message(e, "")));
            // The finished call only confirms the request; the device's state follows with a later
            // signal, and success is reported once that has been seen.
            if (!s->RunUntil([&] { return !IsOn(dev); }, deadline))
                return int(Fail("switching " + name + " off took too long"));
            return 0;
        }
        if (IsOn(dev)) return 0;
        // Switching on is an activation of the device's profile (a new one
        // of ours, automatic, when it has none).
        NMRemoteConnection* rc = ProfileOf(s->Client(), dev);
        // Owns a newly added profile, while rc is just a borrowed pointer to it or to one of the
        // client's; it has to outlive the activation.
        Ref<NMRemoteConnection> added;
        if (!rc) {
            Ref<NMConnection> c = NewProfile(dev);
            if (!AddProfile(*s, c.get(), deadline, added, &error)) return int(Fail(error));
            rc = added.get();
        }
        if (!Activate(*s, rc, dev, deadline, &error)) return int(Fail("switching " + name + " on: " + error));
        return 0;
    }

    // Converted to GBK for callers of the backend interface. LastNmError gives the same text in
    // UTF-8.
    std::string LastFailureReason() override {
        if (t_lastWentNm) return t_nmError.empty() ? "" : GbkText(t_nmError);
        return Kernel().LastFailureReason();
    }

private:
    static IAdapterBackend& Kernel() { return RealAdapterBackend(); }

    // Records the reason for this thread and yields the failure code, so callers can return it
    // directly. It becomes visible only if t_lastWentNm is already true.
    static long Fail(const std::string& why) {
        t_nmError = why;
        return -1;
    }

    static bool AddProfile(Session& s, NMConnection* c, gint64 deadline, Ref<NMRemoteConnection>& out,
                           std::string* error) {
        Ref<GCancellable> cancel(g_cancellable_new());
        Pending p;
        // The profile is saved to disk and so survives a restart. TRUE declines the extra result
        // dictionary, which matches the nullptr given to the finish call.
        nm_client_add_connection2(s.Client(), nm_connection_to_dbus(c, NM_CONNECTION_SERIALIZE_ALL),
                                  NM_SETTINGS_ADD_CONNECTION2_FLAG_TO_DISK, nullptr, TRUE, cancel.get(), Pending::Done,
                                  &p);
        if (!s.Await(p, cancel.get(), deadline)) {
            *error = "NetworkManager did not add the profile in time";
            return false;
        }
        GError* e = nullptr;
        out = Ref<NMRemoteConnection>(nm_client_add_connection2_finish(s.Client(), p.result, nullptr, &e));
        if (!out) {
            *error = "NetworkManager refused the new profile: " + Message(e, "");
            return false;
        }
        return true;
    }

    // Sends the edited copy c as the new content of rc. The device keeps running with its old
    // settings until the profile is activated, so Activate has to follow.
    static bool UpdateProfile(Session& s, NMRemoteConnection* rc, NMConnection* c, gint64 deadline,
                              std::string* error) {
        Ref<GCancellable> cancel(g_cancellable_new());
        Pending p;
        nm_remote_connection_update2(rc, nm_connection_to_dbus(c, NM_CONNECTION_SERIALIZE_ALL),
                                     NM_SETTINGS_UPDATE2_FLAG_TO_DISK, nullptr, cancel.get(), Pending::Done, &p);
        if (!s.Await(p, cancel.get(), deadline)) {
            *error = "NetworkManager did not update the profile in time";
            return false;
        }
        GError* e = nullptr;
        GVariant* result = nm_remote_connection_update2_finish(rc, p.result, &e);
        if (!result) {
            *error = "NetworkManager refused to change the profile: " + Message(e, "");
            return false;
        }
        g_variant_unref(result);
        return true;
    }

    // Checkpoint, profile, activation, read back; on a failure after the
    // checkpoint, NetworkManager puts the device and its profiles back.
    long Apply(Session& s, NMDevice* dev, const std::string& name, const DesiredConfig& asked) {
        const DesiredConfig want = WithoutDuplicates(dev, asked);
        // Compares with what was asked: a record with one address that another machine holds ends
        // here with success and a note, while a record that had no address to begin with goes on.
        if (!want.autoIp && want.addresses.empty() && !asked.addresses.empty()) {
            // Every address is another machine's: NetworkManager takes no
            // fixed profile without an address, so the device stays as it is.
            ReportServiceNote("adapter service: no address of the record is free; " + name + " is left as it is");
            return 0;
        }
        // The default is 15 s for fixed addresses and 15 + 10 = 25 s for automatic ones, which
        // also wait for the lease. The clamps keep a wrong setting from making the wait absurdly
        // short or endless.
        long bound = std::clamp(SettingInt("NM_ACTIVATE_MS", 15000), 100L, 600000L);
        if (want.autoIp) bound += std::clamp(SettingInt("DHCP_WAIT_MS", 10000), 0L, 600000L);
        gint64 deadline = DeadlineIn(bound);
        std::string error;

        // The checkpoint rolls back by itself should this process die
        // before it is destroyed or rolled back.
        std::string checkpoint;
        {
            Ref<GCancellable> cancel(g_cancellable_new());
            Pending p;
            GPtrArray* devices = g_ptr_array_new();
            g_ptr_array_add(devices, dev);
            // The timeout is in seconds: a bound of 15000 ms gives 15 + 60 = 75. That exceeds the
            // deadline plus the 30 s allowed for a rollback (45 s), so the automatic rollback does
            // not cut into work still going on. The flag makes a rollback delete a profile that
            // AddProfile created meanwhile.
            nm_client_checkpoint_create(s.Client(), devices, guint32(bound / 1000 + 60),
                                        NM_CHECKPOINT_CREATE_FLAG_DELETE_NEW_CONNECTIONS, cancel.get(), Pending::Done,
                                        &p);
            g_ptr_array_unref(devices);
            if (!s.Await(p, cancel.get(), deadline)) return Fail("NetworkManager took no checkpoint in time");
            GError* e = nullptr;
            Ref<NMCheckpoint> cp(nm_client_checkpoint_create_finish(s.Client(), p.result, &e));
            if (!cp) return Fail("NetworkManager refused the change of " + name + ": " + Message(e, ""));
            // Only the path is kept, as rolling back and destroying name the checkpoint by it; the
            // object reference ends with this block.
            checkpoint = nm_object_get_path(NM_OBJECT(cp.get()));
        }

        Steps steps;
        bool ok = steps.Next(&error);
        NMRemoteConnection* rc = ok ? ProfileOf(s.Client(), dev) : nullptr;
        Ref<NMRemoteConnection> added;
        if (ok) {
            // A clone keeps the rest of the profile, such as its IPv6 part and its other routes,
            // and leaves the client's copy untouched if a later step fails. Without a profile a
            // new one is made.
            Ref<NMConnection> c(rc ? nm_simple_connection_new_clone(NM_CONNECTION(rc)) : nullptr);
            if (!c) c = NewProfile(dev);
            ok = SetIp4(c.get(), want, &error);
            if (ok && rc) ok = UpdateProfile(s, rc, c.get(), deadline, &error);
            if (ok && !rc) {
                ok = AddProfile(s, c.get(), deadline, added, &error);
                rc = added.get();
            }
        }
        // The && chain stops at the first failure, so no later step runs and error keeps the first
        // reason. It also protects rc, which is null when adding the profile failed.
        ok = ok && steps.Next(&error) && Activate(s, rc, dev, deadline, &error);
        ok = ok && steps.Next(&error) && ReadBack(s, dev, want, deadline, &error);

        if (!ok) {
            // The deadline may be used up by now, so the rollback gets 30 s beyond it. Its outcome
            // is appended to the reason, as in "the activation did not finish in time; rolled
            // back".
            std::string back = RollBack(s, checkpoint, deadline + 30 * G_USEC_PER_SEC);
            return Fail(error + back);
        }
        // The change is in force by now, so trouble with destroying the checkpoint is only noted
        // and does not turn the result into a failure.
        Destroy(s, checkpoint);
        return 0;
    }

    static bool ReadBack(Session& s, NMDevice* dev, const DesiredConfig& want, gint64 deadline, std::string* error) {
        // For an automatic address any address will do. For fixed ones the device must hold
        // exactly the wanted set, so an old address still present keeps the wait going. Gateways
        // and DNS servers are not compared.
        bool held = s.RunUntil(
            [&] {
                std::vector<IfAddress> now = DeviceAddresses(dev);
                return want.autoIp ? !now.empty() : SameSet(now, want.addresses);
            },
            deadline);
        if (!held) *error = "NetworkManager did not put the addresses in force";
        return held;
    }

    // Returns text to append to the failure reason, beginning with "; " whatever the outcome.
    static std::string RollBack(Session& s, const std::string& checkpoint, gint64 deadline) {
        Ref<GCancellable> cancel(g_cancellable_new());
        Pending p;
        nm_client_checkpoint_rollback(s.Client(), checkpoint.c_str(), cancel.get(), Pending::Done, &p);
        if (!s.Await(p, cancel.get(), deadline)) return "; the rollback did not finish in time";
        GError* e = nullptr;
        // Null means the call itself failed. Otherwise the table gives a result for each device
        // path, and a single device may have failed although the call succeeded.
        GHashTable* results = nm_client_checkpoint_rollback_finish(s.Client(), p.result, &e);
        if (!results) return "; NetworkManager's rollback failed: " + Message(e, "");
        std::string failed;
        GHashTableIter it;
        gpointer key, value;
        g_hash_table_iter_init(&it, results);
        while (g_hash_table_iter_next(&it, &key, &value))
            if (GPOINTER_TO_UINT(value) != NM_ROLLBACK_RESULT_OK) failed += std::string(" ") + static_cast<char*>(key);
        g_hash_table_unref(results);
        if (!failed.empty()) return "; NetworkManager could not put back:" + failed;
        return "; rolled back";
    }

    static void Destroy(Session& s, const std::string& checkpoint) {
        Ref<GCancellable> cancel(g_cancellable_new());
        Pending p;
        nm_client_checkpoint_destroy(s.Client(), checkpoint.c_str(), cancel.get(), Pending::Done, &p);
        // Has its own 10 s, independent of what the change has used up.
        if (!s.Await(p, cancel.get(), DeadlineIn(10000))) {
            ReportServiceNote("adapter service: NetworkManager's checkpoint " + checkpoint +
                              " was not destroyed in time (it rolls back by itself)");
            return;
        }
        GError* e = nullptr;
        if (!nm_client_checkpoint_destroy_finish(s.Client(), p.result, &e))
            ReportServiceNote("adapter service: destroying NetworkManager's checkpoint: " + Message(e, ""));
    }
};

}  // namespace

// The static is made on the first call, and its initialisation is thread-safe by the language.
IAdapterBackend& ChoosingAdapterBackend() {
    static ChoosingAdapters backend;
    return backend;
}

// Applies the same tests as the backend, so its answer matches the way a change would take at this
// moment. It opens a whole session for each question and leaves the thread's failure state alone.
// why may be null and is set on each false.
bool ManagesDevice(const std::string& ifname, std::string* why) {
    if (!Allowed(why)) return false;
    std::string reason;
    std::unique_ptr<Session> s = Session::Open(&reason);
    if (!s) {
        if (why) *why = reason;
        return false;
    }
    if (!IsAdapterDevice(s->Device(ifname))) {
        if (why) *why = "NetworkManager does not manage " + ifname;
        return false;
    }
    return true;
}

namespace {

// CAP_NET_ADMIN in this process's effective set (/proc/self/status).
bool HasNetAdmin() {
    std::string status;
    // If the file cannot be opened, status stays empty, strtoull gives 0 and the answer is no. The
    // "e" closes the descriptor on exec.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "CapEff:", 7) == 0) status = line + 7;
        std::fclose(f);
    }
    unsigned long long caps = std::strtoull(status.c_str(), nullptr, 16);
    // The mask is hexadecimal and the capability is bit 12: 0000000000001000 shifted right by 12
    // gives 1, so it is held.
    return (caps >> 12) & 1;  // CAP_NET_ADMIN
}

}  // namespace

std::string AdapterRightsWarning() {
    if (geteuid() == 0 || HasNetAdmin()) return "";
    std::vector<tag_ADAPTER> ids;
    std::string error;
    // Without a list there is nothing to name, so no warning is given.
    if (RealAdapterBackend().RetrieveAdapterIdList(ids, error) != 0) return "";
    std::string why;
    std::unique_ptr<Session> s = Allowed(nullptr) ? Session::Open(&why) : nullptr;
    std::string names;
    for (const tag_ADAPTER& a : ids) {
        std::string name;
        if (!win::GbkToUtf8(a.strAdapterId, name)) name = a.strAdapterId;
        // Managed devices are left out of the warning. Without a session none can be recognised,
        // and every adapter is named.
        if (s && IsAdapterDevice(s->Device(name))) continue;
        names += (names.empty() ? "" : ", ") + name;
    }
    if (names.empty()) return "";
    return "this user may not change adapters that NetworkManager does not manage (" + names +
           "): that needs root or CAP_NET_ADMIN; the page still shows them";
}

std::string LastNmError() {
    // Empty when the last change went to the kernel backend, so an older NetworkManager message is
    // not shown for it.
    return t_lastWentNm ? t_nmError : std::string();
}

}  // namespace suite::nm
