// The front end's files, embedded at build time (host/host.cmake embeds
// them in the order of kFiles below). Each is served at
// "/<file name>" (index.html at "/"), with the type its extension names:
// every .js file is a JavaScript module of the page.
#include "host/Assets.h"

#include <string_view>

#define VELK_WEB_FILE(n)                     \
    extern const unsigned char web_assets_##n[]; \
    extern const std::size_t web_assets_##n##_size;
VELK_WEB_FILE(0)
VELK_WEB_FILE(1)
VELK_WEB_FILE(2)
VELK_WEB_FILE(3)
VELK_WEB_FILE(4)
VELK_WEB_FILE(5)
VELK_WEB_FILE(6)
VELK_WEB_FILE(7)
VELK_WEB_FILE(8)
VELK_WEB_FILE(9)
VELK_WEB_FILE(10)
VELK_WEB_FILE(11)
VELK_WEB_FILE(12)
#undef VELK_WEB_FILE

namespace host {

namespace {

struct EmbeddedFile {
    std::string_view name;
    const unsigned char* data;
    std::size_t size;
};

// In the order host/host.cmake embeds them.
#define VELK_WEB_ROW(name, n) {name, web_assets_##n, web_assets_##n##_size}
const EmbeddedFile kFiles[] = {
    VELK_WEB_ROW("index.html", 0),
    VELK_WEB_ROW("style.css", 1),
    VELK_WEB_ROW("app.js", 2),
    VELK_WEB_ROW("access.js", 3),
    VELK_WEB_ROW("combo.js", 4),
    VELK_WEB_ROW("connection.js", 5),
    VELK_WEB_ROW("constants.js", 6),
    VELK_WEB_ROW("dom.js", 7),
    VELK_WEB_ROW("fonts.js", 8),
    VELK_WEB_ROW("input.js", 9),
    VELK_WEB_ROW("kinds.js", 10),
    VELK_WEB_ROW("layout.js", 11),
    VELK_WEB_ROW("model.js", 12),
};
#undef VELK_WEB_ROW

// The type of a file by its extension; a module script must be served as
// JavaScript, or the browser refuses it.
std::string ContentType(std::string_view name) {
    auto ends = [&](std::string_view ext) {
        return name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    return "application/octet-stream";
}

}  // namespace

std::vector<WebAsset> FrontEndAssets() {
    std::vector<WebAsset> assets;
    for (const auto& f : kFiles) {
        std::string path = f.name == "index.html" ? "/" : "/" + std::string(f.name);
        assets.push_back({std::move(path), ContentType(f.name), f.data, f.size});
    }
    return assets;
}

}  // namespace host
