/*
 * Keeps a map from interface name to IPv4 DNS servers, filled through libnm and copied out to
 * other threads. Start waits until its new thread has connected or failed; after that, signals
 * arrive in the thread's own GMainContext, Rewire rebuilds the map and the handlers, and the
 * changed callback runs. DnsOf meets the thread only at the map, under the mutex. The destructor
 * posts a quit into the context and joins, and the thread itself takes the GLib objects down.
 */
#include "host/NmStatus.h"

#include <NetworkManager.h>

#include <future>

#include "suite/Settings.h"
#include "suite/services/AdapterCore.h"

namespace host {

struct NmStatus::Loop {
    std::function<void()> changed;
    GMainContext* ctx = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* conn = nullptr;
    // Used on the thread alone, like conn and handlers, hence without the mutex.
    NMClient* client = nullptr;
    // Objects whose signals we hear, with the handler ids, to let go again.
    std::vector<std::pair<GObject*, gulong>> handlers;

    std::mutex mutex;  // guards dns
    std::map<std::string, std::vector<uint32_t>> dns;

    // Reads every device's DNS servers and hears each device and its IPv4
    // configuration anew (a device's configuration object may be replaced).
    void Rewire() {
        // Handlers from the last round go first; otherwise each pass would add another set and one
        // signal would call back several times. The reference taken in Hear keeps the object alive
        // until its handler is disconnected.
        for (auto& [obj, id] : handlers) {
            g_signal_handler_disconnect(obj, id);
            g_object_unref(obj);
        }
        handlers.clear();
        std::map<std::string, std::vector<uint32_t>> now;
        const GPtrArray* devices = nm_client_get_devices(client);
        for (guint i = 0; devices && i < devices->len; ++i) {
            NMDevice* dev = NM_DEVICE(g_ptr_array_index(devices, i));
            Hear(G_OBJECT(dev), "notify", G_CALLBACK(OnDeviceNotify));
            const char* iface = nm_device_get_iface(dev);
            NMIPConfig* cfg = nm_device_get_ip4_config(dev);
            // Device and configuration are both heard before the test below skips a device: one
            // without a configuration now still reports when it gets one.
            if (cfg) Hear(G_OBJECT(cfg), "notify", G_CALLBACK(OnConfigNotify));
            if (!iface || !cfg) continue;
            std::vector<uint32_t>& list = now[iface];
            if (const char* const* servers = nm_ip_config_get_nameservers(cfg))
                for (; *servers; ++servers)
                    if (auto ip = suite::adapters::ParseDottedQuad(*servers)) list.push_back(*ip);
        }
        {
            // The new map is built without the lock, which covers just the swap. It is released
            // before changed() runs, so the callback may call DnsOf without a deadlock.
            std::lock_guard<std::mutex> lock(mutex);
            dns = std::move(now);
        }
        changed();
    }

    void Hear(GObject* obj, const char* signal, GCallback fn) {
        // Holds a reference for as long as the handler id is kept; Rewire and Close give both
        // back.
        handlers.emplace_back(G_OBJECT(g_object_ref(obj)), g_signal_connect(obj, signal, fn, this));
    }

    static void OnDeviceNotify(GObject*, GParamSpec* spec, gpointer self) {
        auto* l = static_cast<Loop*>(self);
        std::string name = spec ? g_param_spec_get_name(spec) : "";
        // A replaced configuration object needs new handlers and a new reading of its servers;
        // other properties leave the DNS map as it is.
        if (name == NM_DEVICE_IP4_CONFIG) l->Rewire();
        else l->changed();  // state, carrier, ...: the kernel's side is read anew
    }
    static void OnConfigNotify(GObject*, GParamSpec*, gpointer self) { static_cast<Loop*>(self)->Rewire(); }
    static void OnDevices(NMClient*, NMDevice*, gpointer self) { static_cast<Loop*>(self)->Rewire(); }

    // Runs on the thread, also after a failed Open, so client and conn may still be null. The
    // client goes before the connection it uses.
    void Close() {
        for (auto& [obj, id] : handlers) {
            g_signal_handler_disconnect(obj, id);
            g_object_unref(obj);
        }
        handlers.clear();
        if (client) {
            g_signal_handlers_disconnect_by_data(client, this);
            // The client's last references go with the context's pending
            // work: run it until its busy watcher is gone.
            bool gone = false;
            GObject* watcher = nm_client_get_context_busy_watcher(client);
            // The weak reference is set before the client is let go, so that the watcher's end
            // cannot be missed; each blocking iteration then runs pending work until the flag
            // turns true.
            g_object_weak_ref(
                watcher, [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &gone);
            g_object_unref(client);
            client = nullptr;
            while (!gone) g_main_context_iteration(ctx, TRUE);
        }
        if (conn) {
            g_dbus_connection_close_sync(conn, nullptr, nullptr);
            g_object_unref(conn);
            conn = nullptr;
        }
    }

    // On the thread: connects; the promise says how that went.
    bool Open(std::string* why) {
        GError* error = nullptr;
        std::string address = suite::Setting("NM_BUS", "");
        if (address.empty()) {
            gchar* a = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
            if (!a) return Fail(why, error, "no system bus");
            address = a;
            g_free(a);
        }
        // Makes a connection of its own, not GLib's shared one for the bus, so Close can shut it
        // without cutting off other users in the process.
        conn = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!conn) return Fail(why, error, "cannot reach the bus " + address);
        client = static_cast<NMClient*>(
            g_initable_new(NM_TYPE_CLIENT, nullptr, &error, NM_CLIENT_DBUS_CONNECTION, conn, nullptr));
        if (!client) return Fail(why, error, "NetworkManager's client");
        g_signal_connect(client, NM_CLIENT_DEVICE_ADDED, G_CALLBACK(OnDevices), this);
        g_signal_connect(client, NM_CLIENT_DEVICE_REMOVED, G_CALLBACK(OnDevices), this);
        // Signals report later changes only, so the first reading is made here. It calls changed()
        // before Start has returned, when the caller has no NmStatus yet.
        Rewire();
        return true;
    }

    // Takes over error and frees it; error may be null, and then the message is just the text of
    // what failed.
    static bool Fail(std::string* why, GError* error, const std::string& what) {
        *why = what + (error && error->message ? std::string(": ") + error->message : std::string());
        if (error) g_error_free(error);
        return false;
    }
};

std::unique_ptr<NmStatus> NmStatus::Start(std::function<void()> changed, std::string* why) {
    std::unique_ptr<NmStatus> s(new NmStatus);
    s->m_loop = std::make_shared<Loop>();
    s->m_loop->changed = std::move(changed);
    std::promise<std::string> opened;
    std::future<std::string> result = opened.get_future();
    // The thread holds its own shared_ptr to the Loop. The promise is captured by reference from
    // Start's stack, so the thread must not use it after set_value.
    s->m_thread = std::thread([loop = s->m_loop, &opened] {
        loop->ctx = g_main_context_new();
        // Must come before Open: the connection and the client deliver their signals to the
        // context that is the thread's default when they are made.
        g_main_context_push_thread_default(loop->ctx);
        std::string reason;
        bool ok = loop->Open(&reason);
        if (ok) loop->loop = g_main_loop_new(loop->ctx, FALSE);
        // An empty string means success, so a failure without a reason is given a text.
        opened.set_value(ok ? std::string() : (reason.empty() ? std::string("failed") : reason));
        if (ok) g_main_loop_run(loop->loop);
        loop->Close();
        if (loop->loop) g_main_loop_unref(loop->loop);
        // Runs what is still queued, without blocking, before the context goes.
        while (g_main_context_iteration(loop->ctx, FALSE)) {}
        g_main_context_pop_thread_default(loop->ctx);
        g_main_context_unref(loop->ctx);
    });
    std::string failure = result.get();
    if (!failure.empty()) {
        // The join leaves the thread not joinable, so the destructor returns at once for this
        // object.
        s->m_thread.join();
        if (why) *why = failure;
        return nullptr;
    }
    return s;
}

NmStatus::~NmStatus() {
    if (!m_thread.joinable()) return;
    GMainLoop* loop = m_loop->loop;
    // The thread owns the context since it made it its default, so the quit is queued and not run
    // here. Even when it is posted before g_main_loop_run begins, it waits for the running loop
    // and is not lost.
    g_main_context_invoke(
        m_loop->ctx,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    m_thread.join();
}

std::vector<uint32_t> NmStatus::DnsOf(const std::string& ifname) {
    std::lock_guard<std::mutex> lock(m_loop->mutex);
    auto it = m_loop->dns.find(ifname);
    // Returns a copy, as the thread may replace the map once the lock is released.
    return it == m_loop->dns.end() ? std::vector<uint32_t>{} : it->second;
}

}  // namespace host
