// The browser protocol: window state as JSON for the front end, and the
// input messages the front end sends, parsed and checked. Texts are GBK
// inside the process and UTF-8 on the wire; this is the one place where the
// host converts them. See docs/PROTOCOL.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "win/State.h"

namespace host {

// Limits of what the browser may send.
constexpr size_t kMaxInputText = 4096;  // bytes of UTF-8 in one "text" message
constexpr size_t kMaxBaseText = 32768;  // bytes of UTF-8 of the field text an input was made on
constexpr int kMaxJsonDepth = 4;  // nesting of one input message
constexpr int kMaxCoordinate = 32767;  // |x|, |y| of a mouse message
constexpr int kMaxWheelDelta = 32767;  // |delta| of a wheel message
constexpr int kMaxOffset = 65535;  // UTF-16 offsets of a selection
constexpr int kMaxItemIndex = 65535;  // combo box line
constexpr int64_t kMaxJsonInteger = (int64_t{1} << 53) - 1;  // exact in a JavaScript number

// COLORREF 0x00BBGGRR as "#rrggbb".
std::string ColorToHex(COLORREF color);
// GBK text as UTF-8. Bytes that are not valid GBK come out as "?".
std::string TextToUtf8(const std::string& gbk);

// Offsets in GBK text. A byte offset becomes the UTF-16 code-unit offset of
// the same place, and back. An offset inside a double-byte character moves
// to the start of that character; offsets beyond the end move to the end;
// negative offsets to 0.
int GbkToUtf16Offset(const std::string& gbk, int byteOffset);
int Utf16ToGbkOffset(const std::string& gbk, int utf16Offset);

// True for the window classes whose selection the protocol carries.
bool IsEditClass(const std::string& className);

// The browser's name of a window's cursor: "pointer", "text" or "wait" for
// the standard cursors the page and the kit use, "" (the browser's own)
// for any other.
const char* CursorName(HCURSOR cursor);

nlohmann::json WindowJson(const win::WindowState& state);

// Where the kit's properties of a state are: copied into the state
// (OwnProps: a list of them, valid until the next call), or still in the
// window it was read from (the bridge's, for states read with
// win::Props::kLeftOut on the UI thread, used before the windows change
// again). This file needs no window table: the fuzz targets build it alone.
using PropMap = win::PropList;
using PropsOf = const PropMap& (*)(const win::WindowState&);
const PropMap& OwnProps(const win::WindowState& s);

// The fields of a window in a message, one bit each. A whole window carries
// them all; a window of a "changes" message that the browser has already
// got carries its id and only the fields that changed (host/SentState.h).
enum WindowField : uint32_t {
    kFieldParent = 1u << 0,
    kFieldOwner = 1u << 1,
    kFieldCls = 1u << 2,
    kFieldStyle = 1u << 3,
    kFieldExStyle = 1u << 4,
    kFieldCtrlId = 1u << 5,
    kFieldRect = 1u << 6,
    kFieldZ = 1u << 7,
    kFieldText = 1u << 8,
    kFieldVisible = 1u << 9,
    kFieldEnabled = 1u << 10,
    kFieldFocused = 1u << 11,
    kFieldCheck = 1u << 12,
    kFieldPushed = 1u << 13,
    kFieldFont = 1u << 14,
    kFieldDcColor = 1u << 15,
    kFieldCursor = 1u << 16,
    kFieldItems = 1u << 17,
    kFieldCurSel = 1u << 18,
    kFieldSel = 1u << 19,
    kFieldScroll = 1u << 20,
    kFieldProps = 1u << 21,
    kAllWindowFields = (1u << 22) - 1,
};
class JsonWriter;

// The property lists that more than one whole window of one message holds
// (the saved-configuration buttons mostly hold the same one): written once,
// as the message's "propSets", and each such window refers to its list by
// its index there ("propSet") instead of carrying it as "props". A window
// whose list is its own, or empty, keeps it inline. Lists are told apart by
// their texts' addresses (win::PropListHash); the lists given must stay
// valid until the message is written.
class PropSets {
public:
    // One whole window of the message holds `list`; every one is counted
    // before the table is written.
    void Count(const PropMap& list);
    // Writes the "propSets" key and table when any list is shared.
    void WriteTable(JsonWriter& w);
    // Writes a whole window's "props" key and list, or its "propSet".
    void WriteProps(JsonWriter& w, const PropMap& list) const;

private:
    struct Entry {
        size_t holders = 0;
        int64_t index = -1;  // in the table, -1: written inline
    };
    std::unordered_map<PropMap, Entry, win::PropListHash, win::PropListSame> m_lists;
    std::vector<const PropMap*> m_order;  // keys of m_lists as first met
};

// Writes window s with the fields in `fields` (its id always) and, with
// kFieldProps, the properties `props`, or only those of them in `changed`.
// With `sets` (a whole window), a list shared in the message is written as
// its reference.
void WriteWindowFields(JsonWriter& w, const win::WindowState& s, uint32_t fields, const PropMap& props,
                       const std::vector<const PropMap::value_type*>* changed = nullptr,
                       const PropSets* sets = nullptr);
// client: the number of the connection the snapshot is for (0: none given).
std::string SnapshotMessage(const std::vector<win::WindowState>& windows, uint64_t client = 0,
                            PropsOf props = OwnProps);
// The input each client sent that these changes include, as the highest
// sequence number applied: (client, seq).
using AppliedInput = std::vector<std::pair<uint64_t, int64_t>>;
std::string ChangesMessage(const win::StateChanges& changes, const AppliedInput& applied = {});
std::string RadarMessage(bool show, uintptr_t owner);
// message: UTF-8. seq < 0: the error answers no numbered message.
std::string ErrorMessage(const std::string& message, int64_t seq = -1);
std::string AckMessage(int64_t seq);
// With the latency trace (VELK_TRACE_LATENCY=1): when the io thread received
// the input and how long until the changes it caused were handed to it, in
// microseconds of the monotonic clock (base::MonotonicUs).
std::string AckMessage(int64_t seq, int64_t receivedUs, int64_t elapsedUs);

// One input message from the browser, checked.
struct InputCommand {
    enum class Kind { Mouse, Text, Key, Select, Choose, Wheel };
    enum class MouseKind { Down, Up, Move };

    Kind kind = Kind::Mouse;
    uintptr_t hwnd = 0;
    int64_t seq = -1;  // the browser's number for the message, -1 when it gave none
    int64_t receivedUs = 0;  // base::MonotonicUs() when the io thread had it (latency trace)

    // mouse, wheel
    MouseKind mouse = MouseKind::Move;
    bool rightButton = false;
    int x = 0, y = 0;
    int delta = 0;  // wheel: WHEEL_DELTA a notch, positive away from the user
    // text (UTF-8 as received and its GBK form); select
    std::string text;
    std::string gbk;
    bool hasSelection = false;
    int selStart = 0, selEnd = 0;  // UTF-16 code units
    // text, select: the field's text as the user saw it when making the
    // selection (UTF-8); the selection is carried over onto the field's
    // text as it is when the input is applied (RebaseSelection).
    bool hasBase = false;
    std::string base;
    // key
    unsigned vk = 0;
    bool shift = false;
    bool ctrl = false;
    // choose
    int index = 0;
};

// Keys the browser may send as "key".
bool IsAllowedKey(unsigned vk);

// A selection [start, end) the user made on the text `base` (UTF-16 code
// units), carried over onto `now`, the text the field holds when the input
// is applied; the two differ when input sent before changed the field
// meanwhile. What lies before the first and after the last difference of the
// two texts keeps its place; an end of the selection inside the changed part
// moves to the changed part's edge (the start to its beginning, the end and a
// caret to its end), so that the selection holds what the user saw selected
// and what replaced it. Text inserted right at an end of the selection stays
// outside it; a caret where text was inserted goes behind it, as if the keys
// had been seen. The front end computes the same (web/input.js).
void RebaseSelection(const std::u16string& base, const std::u16string& now, int& start, int& end);
// UTF-8 as UTF-16 code units (bytes that are not UTF-8 become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view utf8);

// Parses one message. On failure returns false with a message for the
// browser (and the log) in error; seq is then set when the message carried
// a usable number, so that the error can answer it.
bool ParseInput(std::string_view message, InputCommand& out, std::string& error);

}  // namespace host
