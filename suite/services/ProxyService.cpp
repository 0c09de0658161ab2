// The browser proxy: the desktop's system proxy in GSettings
// (org.gnome.system.proxy, which the common Linux browsers follow).
//
//   GetProxy: enabled = (mode == "manual"); server = the HTTP proxy's host
//             (converted to GBK) and port.
//   SetProxy: enable  -> mode "manual", HTTP and HTTPS host/port = server;
//             disable -> mode "none"; the stored hosts and ports are left as
//             they are (the page passes whatever its form holds when it
//             switches the proxy off, which must not overwrite them).
//
// Every call checks that the schemas and keys exist and have the expected
// types, and refuses a backend that keeps nothing (memory, null), so that a
// desktop without them gives an error text and a nonzero result instead of
// GLib's abort. Writes are synced and read back.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "suite/ServiceBackends.h"
#include "suite/SuiteNetwork.h"
#include "suite/services/Real.h"
#include "win/Text.h"

namespace suite {
namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";
constexpr const char* kHttpSchema = "org.gnome.system.proxy.http";
constexpr const char* kHttpsSchema = "org.gnome.system.proxy.https";
constexpr size_t kMaxHostBytes = 255;

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* s) const {
        if (s) g_settings_schema_unref(s);
    }
};
using SettingsPtr = std::unique_ptr<GSettings, GObjectUnref>;
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

// GSettings and its backends deliver notifications (the keyfile backend's
// file monitor, change signals) through the thread-default main context of
// the thread that created them. The host's UI thread runs no GLib loop, so
// the service keeps one context of its own: each call makes it the
// thread-default, dispatches what is pending (so that the keyfile backend
// sees changes that other programs made), does its work and dispatches
// again. Nothing piles up on the global default context.
class ServiceContext {
public:
    ServiceContext() : m_ctx(Shared()) {
        g_main_context_push_thread_default(m_ctx);
        Drain();
    }
    ~ServiceContext() {
        Drain();
        g_main_context_pop_thread_default(m_ctx);
    }
    ServiceContext(const ServiceContext&) = delete;
    ServiceContext& operator=(const ServiceContext&) = delete;

private:
    static GMainContext* Shared() {
        static GMainContext* ctx = g_main_context_new();
        return ctx;
    }
    void Drain() {
        while (g_main_context_iteration(m_ctx, FALSE)) {}
    }
    GMainContext* m_ctx;
};

bool KeyHasType(GSettingsSchema* schema, const char* key, const char* type) {
    if (!g_settings_schema_has_key(schema, key)) return false;
    GSettingsSchemaKey* k = g_settings_schema_get_key(schema, key);
    bool ok = g_variant_type_equal(g_settings_schema_key_get_value_type(k), G_VARIANT_TYPE(type));
    g_settings_schema_key_unref(k);
    return ok;
}

// True when value is acceptable for key (type, range, enum choices).
bool KeyAccepts(GSettings* settings, const char* key, GVariant* value) {
    GSettingsSchema* schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    if (!schema) return false;
    GSettingsSchemaKey* k = g_settings_schema_get_key(schema, key);
    g_variant_ref_sink(value);
    bool ok = g_variant_is_of_type(value, g_settings_schema_key_get_value_type(k)) &&
              g_settings_schema_key_range_check(k, value);
    g_variant_unref(value);
    g_settings_schema_key_unref(k);
    g_settings_schema_unref(schema);
    return ok;
}

// Opens one schema with the default backend after checking that it exists
// with a fixed path and the keys we use, of the types we expect.
SettingsPtr OpenSchema(const char* id, const char* const* keys, const char* const* types, std::string& error) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        error = "no GSettings schemas are installed";
        return nullptr;
    }
    SchemaPtr schema(g_settings_schema_source_lookup(source, id, TRUE));
    if (!schema) {
        error = std::string("the GSettings schema ") + id + " is not installed";
        return nullptr;
    }
    if (!g_settings_schema_get_path(schema.get())) {
        error = std::string("the GSettings schema ") + id + " has no fixed path";
        return nullptr;
    }
    for (size_t i = 0; keys[i]; ++i) {
        if (!KeyHasType(schema.get(), keys[i], types[i])) {
            error = std::string("the GSettings schema ") + id + " lacks the key " + keys[i] + " of type " + types[i];
            return nullptr;
        }
    }
    return SettingsPtr(g_settings_new_full(schema.get(), nullptr, nullptr));
}

bool BackendKeepsSettings(std::string& error) {
    GSettingsBackend* backend = g_settings_backend_get_default();
    if (!backend) {
        error = "no GSettings backend is available";
        return false;
    }
    const char* type = G_OBJECT_TYPE_NAME(backend);
    bool keeps = std::strcmp(type, "GMemorySettingsBackend") != 0 && std::strcmp(type, "GNullSettingsBackend") != 0;
    if (!keeps) error = std::string("the GSettings backend (") + type + ") keeps no settings";
    g_object_unref(backend);
    return keeps;
}

struct ProxySchemas {
    SettingsPtr proxy, http, https;
};

bool OpenAll(ProxySchemas& s, std::string& error) {
    static const char* const proxyKeys[] = {"mode", nullptr};
    static const char* const proxyTypes[] = {"s", nullptr};
    static const char* const hostKeys[] = {"host", "port", nullptr};
    static const char* const hostTypes[] = {"s", "i", nullptr};
    s.proxy = OpenSchema(kProxySchema, proxyKeys, proxyTypes, error);
    if (!s.proxy) return false;
    s.http = OpenSchema(kHttpSchema, hostKeys, hostTypes, error);
    if (!s.http) return false;
    s.https = OpenSchema(kHttpsSchema, hostKeys, hostTypes, error);
    return s.https != nullptr && BackendKeepsSettings(error);
}

std::string GetString(GSettings* settings, const char* key) {
    gchar* v = g_settings_get_string(settings, key);
    std::string out = v ? v : "";
    g_free(v);
    return out;
}

// Host text for GSettings: GBK converted to UTF-8, no control characters.
bool HostToUtf8(const std::string& gbk, std::string& utf8, std::string& error) {
    std::string conv;
    if (!win::GbkToUtf8(gbk, conv, &error)) {
        error = "the proxy host is not valid text: " + error;
        return false;
    }
    if (conv.empty()) {
        error = "the proxy host is empty";
        return false;
    }
    if (conv.size() > kMaxHostBytes) {
        error = "the proxy host is longer than " + std::to_string(kMaxHostBytes) + " bytes";
        return false;
    }
    if (!g_utf8_validate(conv.data(), static_cast<gssize>(conv.size()), nullptr)) {
        error = "the proxy host is not valid text";
        return false;
    }
    for (const char* p = conv.c_str(); *p; p = g_utf8_next_char(p)) {
        if (g_unichar_iscntrl(g_utf8_get_char(p))) {
            error = "the proxy host holds a control character";
            return false;
        }
    }
    utf8 = conv;
    return true;
}

class GSettingsProxyBackend : public IProxyBackend {
public:
    int GetProxy(COMMON_ServerAddress& server, bool& enabled, std::string& error) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        error.clear();
        ServiceContext context;
        ProxySchemas s;
        if (!OpenAll(s, error)) return 1;
        std::string mode = GetString(s.proxy.get(), "mode");
        std::string host = GetString(s.http.get(), "host");
        gint port = g_settings_get_int(s.http.get(), "port");
        if (port < 0 || port > 65535) {
            error = "the desktop's HTTP proxy port is out of range";
            return 1;
        }
        std::string hostGbk;
        std::string convError;
        if (!win::Utf8ToGbk(host, hostGbk, &convError)) {
            error = "the desktop's proxy host cannot be shown: " + convError;
            return 1;
        }
        server.strHost = hostGbk;
        server.nPort = static_cast<uint16_t>(port);
        enabled = (mode == "manual");
        return 0;
    }

    int SetProxy(const COMMON_ServerAddress& server, bool enable, std::string& error) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        error.clear();
        std::string host;
        if (enable && !HostToUtf8(server.strHost, host, error)) return 1;
        ServiceContext context;
        ProxySchemas s;
        if (!OpenAll(s, error)) return 1;
        const char* mode = enable ? "manual" : "none";
        if (!KeyAccepts(s.proxy.get(), "mode", g_variant_new_string(mode))) {
            error = std::string("the desktop's proxy mode does not accept \"") + mode + "\"";
            return 1;
        }
        bool ok = true;
        if (enable) {
            for (GSettings* target : {s.http.get(), s.https.get()}) {
                if (!KeyAccepts(target, "port", g_variant_new_int32(server.nPort)) ||
                    !KeyAccepts(target, "host", g_variant_new_string(host.c_str()))) {
                    error = "the desktop's proxy settings refuse the host or port";
                    return 1;
                }
            }
            // The host and port first, the switch last: a failure half way
            // leaves the proxy as it was switched.
            for (GSettings* target : {s.http.get(), s.https.get()}) {
                ok = ok && g_settings_set_string(target, "host", host.c_str());
                ok = ok && g_settings_set_int(target, "port", server.nPort);
            }
        }
        ok = ok && g_settings_set_string(s.proxy.get(), "mode", mode);
        g_settings_sync();
        if (!ok) {
            error = "the desktop's proxy settings are not writable";
            return 1;
        }
        bool kept = GetString(s.proxy.get(), "mode") == mode;
        if (enable) {
            for (GSettings* target : {s.http.get(), s.https.get()}) {
                kept = kept && GetString(target, "host") == host && g_settings_get_int(target, "port") == server.nPort;
            }
        }
        if (!kept) {
            error = "the desktop's settings did not keep the proxy change";
            return 1;
        }
        return 0;
    }

private:
    std::mutex m_mutex;
};

}  // namespace

IProxyBackend& RealProxyBackend() {
    static GSettingsProxyBackend backend;
    return backend;
}

}  // namespace suite

int CIEMgr::GetIEProxy(COMMON_ServerAddress& server, bool& enabled, std::string& error) {
    return suite::ProxyBackend().GetProxy(server, enabled, error);
}

int CIEMgr::SetIEProxy(COMMON_ServerAddress& server, bool enable, std::string& error) {
    return suite::ProxyBackend().SetProxy(server, enable, error);
}
