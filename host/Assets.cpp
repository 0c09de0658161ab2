// The front end's files, embedded at build time (host/host.cmake embeds
// web/index.html, web/app.js and web/style.css in this order).
#include "host/Assets.h"

extern const unsigned char web_assets_0[];
extern const std::size_t web_assets_0_size;
extern const unsigned char web_assets_1[];
extern const std::size_t web_assets_1_size;
extern const unsigned char web_assets_2[];
extern const std::size_t web_assets_2_size;

namespace host {

std::vector<WebAsset> FrontEndAssets() {
    return {
        {"/", "text/html; charset=utf-8", web_assets_0, web_assets_0_size},
        {"/app.js", "text/javascript; charset=utf-8", web_assets_1, web_assets_1_size},
        {"/style.css", "text/css; charset=utf-8", web_assets_2, web_assets_2_size},
    };
}

}  // namespace host
