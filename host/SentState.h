// What the browsers were last sent of each window, so that a "changes"
// message carries only what changed: a window they have not got yet goes
// whole, one they have goes as its id and the fields that differ from what
// they were sent (a property only when its value changed). Every client
// that has its snapshot holds the same windows (the snapshot is read right
// after the pending changes went out), so one record serves them all.
//
// The record is an aid only: a window it does not hold is sent whole, which
// is always right. It is kept compact (a button of the saved-configuration
// list costs under 200 bytes here): the property names and values, a small
// set the window kit publishes, are held once each in a table of their own
// and referred to by number; should that table ever grow past its bound, it
// is emptied together with the record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/Protocol.h"
#include "win/State.h"

namespace host {

class SentState {
public:
    // The windows as a snapshot gives them: every client has these now.
    void Remember(const std::vector<win::WindowState>& windows, PropsOf props = OwnProps);
    // Forget everything (no client is connected: nothing is sent).
    void Clear();
    // The "changes" message for these changes, and the record updated.
    std::string ChangesMessage(const win::StateChanges& changes, const AppliedInput& applied = {},
                               PropsOf props = OwnProps);
    size_t Windows() const { return m_sent.size(); }
    // Distinct property names and values held.
    size_t Atoms() const { return m_atomText.size(); }

    // Bound of the table of property texts.
    static constexpr size_t kMaxAtoms = 1u << 16;

private:
    using AtomList = std::vector<std::pair<uint32_t, uint32_t>>;
    static inline const AtomList kNoProps{};
    // A window's text as sent, exact, in 16 bytes: up to 15 bytes in place
    // (a caption, a number), longer on the heap.
    class Text {
    public:
        Text() = default;
        Text(const Text&) = delete;
        Text& operator=(const Text&) = delete;
        ~Text();
        // A text too long to hold is never the same: it is sent again.
        bool operator==(std::string_view s) const;
        void Assign(std::string_view s);

    private:
        static constexpr unsigned char kOnHeap = 0xFF, kTooLong = 0xFE;
        std::string_view View() const;
        void Free();
        char m_bytes[16] = {};  // the text and its length in the last byte, or pointer, size and kOnHeap
    };
    // What only lists, edit fields and scroll bars have: held apart, and
    // only for a window where any of it is not as here.
    struct Lists {
        int curSel = -1, selStart = 0, selEnd = 0;
        int scroll[6] = {};
        std::vector<std::string> items;
    };
    struct Sent {
        uintptr_t parent = 0, owner = 0;
        HCURSOR cursor = nullptr;
        uint64_t propsSeq = 0;  // of the props held (0: compare them)
        Text text;  // GBK
        std::unique_ptr<Lists> lists;  // none: as a default Lists
        // (name, value) atoms in name order; a list held once for all
        // windows with the same properties (m_lists)
        const AtomList* props = &kNoProps;
        DWORD style = 0, exStyle = 0;
        int ctrlId = 0;
        RECT rect{};
        int z = 0, check = 0;
        int fontHeight = 0, fontWeight = 0;
        COLORREF dcColor = 0;
        uint32_t face = 0;  // GBK: 0 none, else its atom + 1
        uint16_t flags = 0;
    };

    uint32_t Atom(const std::string& text);
    bool SameFace(uint32_t face, const std::string& text) const;
    static const Lists& ListsOf(const Sent& sent);
    // propsSame: the props are those the record holds already.
    void Capture(const win::WindowState& s, const PropMap& props, Sent& out,
                 const std::vector<uint32_t>* propAtoms = nullptr, bool propsSame = false);
    // The fields of s that differ from `was`; the changed properties into
    // changedProps, their atoms into propAtoms (propsSame: the props are
    // unchanged, by the window's word). Returns 0 with whole = true when the
    // window must go whole (a property is gone).
    uint32_t Diff(const Sent& was, const win::WindowState& s, const PropMap& props,
                  std::vector<const PropMap::value_type*>& changedProps, std::vector<uint32_t>& propAtoms, bool& whole,
                  bool& propsSame);

    // The property lists of the records, each held once with the number of
    // records that use it.
    const AtomList* ShareList(AtomList&& list);
    void ReleaseList(const AtomList* list);
    void Forget(uintptr_t id);

    std::unordered_map<uintptr_t, Sent> m_sent;
    std::map<AtomList, size_t> m_lists;
    std::unordered_map<std::string, uint32_t> m_atoms;
    std::vector<const std::string*> m_atomText;
    std::vector<std::pair<uint32_t, uint32_t>> m_lastProps;  // of the window captured last
};

}  // namespace host
