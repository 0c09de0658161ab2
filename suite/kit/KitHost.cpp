// The kit's connections to its host: busy animation, message box hook, page
// host, and the suite resource module.
#include "suite/KitHost.h"

#include "win/Resources.h"

namespace suite {
namespace {
IRadarSink* g_radar = nullptr;
IPageHost* g_pageHost = nullptr;
}  // namespace

MessageBoxHook& MessageBoxHookSlot() {
    static MessageBoxHook hook;
    return hook;
}

void SetRadarSink(IRadarSink* sink) {
    g_radar = sink;
}
IRadarSink* RadarSink() {
    return g_radar;
}
void SetMessageBoxHook(MessageBoxHook hook) {
    MessageBoxHookSlot() = std::move(hook);
}
void SetPageHost(IPageHost* host) {
    g_pageHost = host;
}
IPageHost* PageHost() {
    return g_pageHost;
}

std::string ImageRef(HINSTANCE module, UINT id) {
    const char* name = win::ModuleName(module);
    if (!name || !*name) return "";
    return std::string(name) + "/" + std::to_string(id);
}

HMODULE SuiteResourceModule() {
    static HMODULE module = LoadLibraryA("VELKResource_V9.dll");
    return module;
}

}  // namespace suite
