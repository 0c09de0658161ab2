// The front end's files, embedded at build time by file name
// (velk_embed(... web ...) in host/CMakeLists.txt). Each is served at
// "/<file name>" (index.html at "/"), with the type its extension names:
// every .js file is a JavaScript module of the page.
#include "host/Assets.h"

#include <string_view>

#define VELK_WEB_FILE(sym)                  \
    extern const unsigned char web_##sym[]; \
    extern const std::size_t web_##sym##_size;
VELK_WEB_FILE(index_html)
VELK_WEB_FILE(style_css)
VELK_WEB_FILE(app_js)
VELK_WEB_FILE(access_js)
VELK_WEB_FILE(combo_js)
VELK_WEB_FILE(connection_js)
VELK_WEB_FILE(constants_js)
VELK_WEB_FILE(dom_js)
VELK_WEB_FILE(fonts_js)
VELK_WEB_FILE(input_js)
VELK_WEB_FILE(kinds_js)
VELK_WEB_FILE(layout_js)
VELK_WEB_FILE(model_js)
VELK_WEB_FILE(status_js)
#undef VELK_WEB_FILE

namespace host {

namespace {

struct EmbeddedFile {
    std::string_view name;
    const unsigned char* data;
    std::size_t size;
};

#define VELK_WEB_ROW(name, sym) \
    { name, web_##sym, web_##sym##_size }
const EmbeddedFile kFiles[] = {
    VELK_WEB_ROW("index.html", index_html),
    VELK_WEB_ROW("style.css", style_css),
    VELK_WEB_ROW("app.js", app_js),
    VELK_WEB_ROW("access.js", access_js),
    VELK_WEB_ROW("combo.js", combo_js),
    VELK_WEB_ROW("connection.js", connection_js),
    VELK_WEB_ROW("constants.js", constants_js),
    VELK_WEB_ROW("dom.js", dom_js),
    VELK_WEB_ROW("fonts.js", fonts_js),
    VELK_WEB_ROW("input.js", input_js),
    VELK_WEB_ROW("kinds.js", kinds_js),
    VELK_WEB_ROW("layout.js", layout_js),
    VELK_WEB_ROW("model.js", model_js),
    VELK_WEB_ROW("status.js", status_js),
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
