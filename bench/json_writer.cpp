// The window state as JSON, as the host sends it after every click: the
// host's own writer (host/JsonWriter.h) against nlohmann::json building the
// same JSON as a tree and writing it out. A page of 60 windows (buttons,
// statics and edits with GBK text, a combo box, the kit's properties), each
// figure the median of many snapshots, with the time per window.
//
//   bench_json_writer [snapshots]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchCommon.h"
#include "host/Protocol.h"
#include "win/State.h"

namespace {

using nlohmann::json;

// Something like the page: mostly short ASCII, some Chinese, a few images.
std::vector<win::WindowState> Page() {
    std::vector<win::WindowState> page;
    const char* const texts[] = {"IP地址",       "子网掩码", "默认网关", "启用配置",
                                 "192.168.1.10", "",         "OK",       "自动获得IP地址"};
    // The remainders of i vary the fields separately, so the windows differ in class, text, state
    // and font, yet each call builds the same page and the runs can be compared.
    for (int i = 0; i < 60; ++i) {
        win::WindowState s;
        s.id = 0x10000 + uintptr_t(i);
        // Window 0 is the root with parent 0; the other 59 name its id, 0x10000, as their parent.
        s.parent = i ? 0x10000 : 0;
        // The tests run in order and the first match wins: 35 divides by both 5 and 7 and becomes
        // an EDIT, 7 a COMBOBOX, 9 a BUTTON and 8 a STATIC.
        s.className = i % 5 == 0 ? "EDIT" : i % 7 == 0 ? "COMBOBOX" : i % 2 ? "BUTTON" : "STATIC";
        s.style = 0x50010000u + unsigned(i);
        s.ctrlId = 13300 + i;
        s.rect = {10 * i, 20, 10 * i + 80, 44};
        s.zOrder = i;
        s.text = texts[i % 8];
        s.visible = true;
        s.enabled = i % 9 != 0;
        s.focused = i == 5;
        s.check = i % 3 == 0;
        s.hasFont = true;
        s.font.face = "微软雅黑";
        s.font.height = -12;
        s.font.weight = i % 4 ? 400 : 700;
        s.hasDcTextColor = i % 4 == 1;
        s.dcTextColor = 0x333333;
        s.cursor = i % 2 ? LoadCursorA(nullptr, IDC_HAND) : nullptr;
        if (s.className == "COMBOBOX") s.items = {"有线网卡", "无线网卡", "eth2"};
        // Follows the items set just above: -1 means no selection, 0 the first entry of a combo
        // box.
        s.curSel = s.items.empty() ? -1 : 0;
        s.selStart = s.selEnd = 3;
        if (i % 6 == 0) {
            s.props["image"] = "VELKPlug_TcpipConfig/13391";
            s.props["caption"] = "bold";
        }
        page.push_back(s);
    }
    return page;
}

// The same window through a JSON tree.
json WindowTree(const win::WindowState& s) {
    // Has to produce the same keys and values as host::SnapshotMessage, since main compares the
    // two before timing. A field added to the host's writer has to be added here too.
    json j;
    j["id"] = s.id;
    j["parent"] = s.parent;
    j["owner"] = s.owner;
    j["cls"] = host::TextToUtf8(s.className);
    j["style"] = s.style;
    j["exStyle"] = s.exStyle;
    j["ctrlId"] = s.ctrlId;
    // A braced list of plain numbers becomes a JSON array; the font below, a list of pairs that
    // each begin with a string, becomes an object.
    j["rect"] = {s.rect.left, s.rect.top, s.rect.right, s.rect.bottom};
    j["z"] = s.zOrder;
    j["text"] = host::TextToUtf8(s.text);
    j["visible"] = s.visible;
    j["enabled"] = s.enabled;
    j["focused"] = s.focused;
    j["check"] = s.check;
    j["pushed"] = s.pushed;
    if (s.hasFont)
        j["font"] = {{"face", host::TextToUtf8(s.font.face)},
                     {"height", s.font.height},
                     {"weight", s.font.weight},
                     {"italic", s.font.italic},
                     {"underline", s.font.underline},
                     {"deleted", s.font.deleted}};
    else j["font"] = nullptr;
    // Both branches are wrapped in json because the conditional operator needs one common type.
    j["dcColor"] = s.hasDcTextColor ? json(host::ColorToHex(s.dcTextColor)) : json(nullptr);
    j["cursor"] = host::CursorName(s.cursor);
    // Started as an array so that a window without items gives [] and not null; props below starts
    // as an object for the same reason.
    json items = json::array();
    for (const std::string& item : s.items) items.push_back(host::TextToUtf8(item));
    j["items"] = std::move(items);
    j["curSel"] = s.curSel;
    // The selection is held as offsets into the GBK text and sent as UTF-16 offsets, so the text
    // is needed to convert both ends. Other classes send null.
    if (host::IsEditClass(s.className))
        j["sel"] = {host::GbkToUtf16Offset(s.text, s.selStart), host::GbkToUtf16Offset(s.text, s.selEnd)};
    else j["sel"] = nullptr;
    // Unlike font and sel, which turn null, this key is left out altogether when there is no
    // scroll range.
    if (s.hasScroll)
        j["scroll"] = {{"min", s.scrollMin},
                       {"max", s.scrollMax},
                       {"page", s.scrollPage},
                       {"pos", s.scrollPos},
                       {"thumb", {s.thumbStart, s.thumbEnd}}};
    json props = json::object();
    for (const auto& [k, v] : s.props) props[host::TextToUtf8(k)] = host::TextToUtf8(v);
    j["props"] = std::move(props);
    return j;
}

std::string SnapshotThroughTree(const std::vector<win::WindowState>& windows) {
    json j;
    j["t"] = "snapshot";
    json list = json::array();
    for (const win::WindowState& s : windows) list.push_back(WindowTree(s));
    j["windows"] = std::move(list);
    // dump() writes without indentation and throws on invalid UTF-8, which is why the strings go
    // through TextToUtf8 first.
    return j.dump();
}

}  // namespace

int main(int argc, char** argv) {
    // Never fewer than 10 snapshots: an argument of 3, or one that is no number and reads as 0,
    // gives 10.
    const int snapshots = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const std::vector<win::WindowState> page = Page();

    // Both give the same JSON (the tree orders its keys its own way).
    const std::string ours = host::SnapshotMessage(page), tree = SnapshotThroughTree(page);
    // Comparing the parsed values leaves out the order of the keys, so only a real difference in
    // content stops the benchmark.
    if (json::parse(ours) != json::parse(tree)) {
        std::fprintf(stderr, "the two snapshots differ\n%s\n%s\n", ours.c_str(), tree.c_str());
        return 1;
    }

    // Adds up the sizes of the results, and the return value depends on it, so the compiler cannot
    // drop the measured work as unused.
    size_t sink = 0;
    // Fifty unmeasured rounds of both ways, so that neither is timed with cold caches.
    for (int i = 0; i < 50; ++i) sink += host::SnapshotMessage(page).size() + SnapshotThroughTree(page).size();
    bench::Stats writer = bench::Measure(snapshots, [&](int) { sink += host::SnapshotMessage(page).size(); });
    bench::Stats nl = bench::Measure(snapshots, [&](int) { sink += SnapshotThroughTree(page).size(); });

    const double n = double(page.size());
    std::printf("snapshot of %zu windows, %zu bytes, median of %d\n", page.size(), ours.size(), snapshots);
    // Medians are in milliseconds: 0.06 prints as 60.0 us, and over 60 windows as 0.06 * 1e6 / 60
    // = 1000 ns a window.
    std::printf("  JsonWriter      %8.1f us  (p90 %8.1f us)  %6.0f ns a window\n", writer.median * 1e3,
                writer.p90 * 1e3, writer.median * 1e6 / n);
    std::printf("  nlohmann::json  %8.1f us  (p90 %8.1f us)  %6.0f ns a window\n", nl.median * 1e3, nl.p90 * 1e3,
                nl.median * 1e6 / n);
    std::printf("  the writer takes %.2fx less time\n", nl.median / writer.median);
    return sink == 0;
}
