// The record of what the browsers were sent, and the "changes" message that
// carries only what changed since (see SentState.h, docs/PROTOCOL.md).
#include "host/SentState.h"

#include <cstring>

#include "host/JsonWriter.h"

namespace host {
namespace {

// The yes/no states of a window packed into one number, so that Diff finds all that changed with a
// single XOR.
enum Flag : uint16_t {
    kVisible = 1 << 0,
    kEnabled = 1 << 1,
    kFocused = 1 << 2,
    kPushed = 1 << 3,
    kHasFont = 1 << 4,
    kItalic = 1 << 5,
    kUnderline = 1 << 6,
    kDeleted = 1 << 7,
    kHasDc = 1 << 8,
    kHasScroll = 1 << 9,
};

uint16_t FlagsOf(const win::WindowState& s) {
    uint16_t f = 0;
    if (s.visible) f |= kVisible;
    if (s.enabled) f |= kEnabled;
    if (s.focused) f |= kFocused;
    if (s.pushed) f |= kPushed;
    if (s.hasFont) f |= kHasFont;
    if (s.font.italic) f |= kItalic;
    if (s.font.underline) f |= kUnderline;
    if (s.font.deleted) f |= kDeleted;
    if (s.hasDcTextColor) f |= kHasDc;
    if (s.hasScroll) f |= kHasScroll;
    return f;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

SentState::Text::~Text() {
    Free();
}

void SentState::Text::Free() {
    // Byte 15 is the tag of the storage: kOnHeap means a pointer followed by a length, kTooLong a
    // text that was not kept, and any other value is the length of the text held in the bytes
    // themselves.
    if (static_cast<unsigned char>(m_bytes[15]) == kOnHeap) {
        char* p;
        // The pointer lies in a char array, so it is copied out with memcpy rather than read
        // through a cast, which would break the aliasing rules.
        std::memcpy(&p, m_bytes, sizeof p);
        delete[] p;
    }
    // An all-zero buffer is a valid empty text, so a second Free finds tag 0 and deletes nothing.
    std::memset(m_bytes, 0, sizeof m_bytes);
}

bool SentState::Text::operator==(std::string_view s) const {
    // A text too long to keep equals nothing, not even itself, so Diff reports it as changed each
    // time. Without the tag test View would make it equal to "".
    return static_cast<unsigned char>(m_bytes[15]) != kTooLong && View() == s;
}

std::string_view SentState::Text::View() const {
    const auto tag = static_cast<unsigned char>(m_bytes[15]);
    if (tag == kTooLong) return {};
    if (tag != kOnHeap) return std::string_view(m_bytes, tag);
    const char* p;
    uint32_t n;
    std::memcpy(&p, m_bytes, sizeof p);
    std::memcpy(&n, m_bytes + sizeof p, sizeof n);
    return std::string_view(p, n);
}

void SentState::Text::Assign(std::string_view s) {
    // An equal text keeps its storage. For any other, s must not point into this object's own
    // buffer, which is freed before the copy.
    if (*this == s) return;
    Free();
    if (s.size() < sizeof m_bytes) {
        std::memcpy(m_bytes, s.data(), s.size());
        m_bytes[15] = static_cast<char>(s.size());
        return;
    }
    // The heap form stores its length in 32 bits; a longer text leaves only the mark.
    if (s.size() > UINT32_MAX) {
        m_bytes[15] = static_cast<char>(kTooLong);
        return;
    }
    const uint32_t n = static_cast<uint32_t>(s.size());
    char* p = new char[n];
    std::memcpy(p, s.data(), n);
    std::memcpy(m_bytes, &p, sizeof p);
    std::memcpy(m_bytes + sizeof p, &n, sizeof n);
    m_bytes[15] = static_cast<char>(kOnHeap);
}

bool SentState::SameFace(uint32_t face, const std::string& text) const {
    // Faces are stored as atom + 1, leaving 0 for "no face": atom 0 is held as 1.
    return face == 0 ? text.empty() : *m_atomText[face - 1] == text;
}

// Windows without a Lists share one default object, so Diff can compare without a null test.
const SentState::Lists& SentState::ListsOf(const Sent& sent) {
    static const Lists none;
    return sent.lists ? *sent.lists : none;
}

uint32_t SentState::Atom(const std::string& text) {
    // The number of an atom is its index in m_atomText: the first text gets 0, the next 1. The
    // vector points to the keys of m_atoms, so the two must be emptied together.
    auto [it, added] = m_atoms.try_emplace(text, static_cast<uint32_t>(m_atomText.size()));
    if (added) m_atomText.push_back(&it->first);  // keys of an unordered_map keep their place
    return it->second;
}

const SentState::AtomList* SentState::ShareList(AtomList&& list) {
    if (list.empty()) return &kNoProps;
    // Equal lists are kept once, with a count of the records that hold them: two buttons with the
    // same properties share one entry with count 2. Each call needs a ReleaseList later, except
    // for the empty list, which is not counted.
    auto [it, added] = m_lists.try_emplace(std::move(list), 0);
    ++it->second;
    return &it->first;  // a key of a map node keeps its place
}

void SentState::ReleaseList(const AtomList* list) {
    if (list == &kNoProps) return;
    // The entry is found by content. At count 0 it is erased, and the pointer passed in is then
    // dead.
    auto it = m_lists.find(*list);
    if (it != m_lists.end() && --it->second == 0) m_lists.erase(it);
}

void SentState::Forget(uintptr_t id) {
    auto it = m_sent.find(id);
    if (it == m_sent.end()) return;
    // The record holds a counted list, so it must be released before the record goes; otherwise
    // the count would never reach 0.
    ReleaseList(it->second.props);
    m_sent.erase(it);
}

void SentState::Clear() {
    // These are atom numbers as well; left behind, they would index into the emptied m_atomText at
    // the next Capture.
    m_lastProps.clear();
    m_sent.clear();
    m_lists.clear();
    m_atoms.clear();
    m_atomText.clear();
}

// Makes the record equal to the window's present state. Properties come in one of three ways:
// propsSame keeps the list held, propAtoms brings the numbers Diff has already found, and without
// either the texts are turned into atoms here.
void SentState::Capture(const win::WindowState& s, const PropMap& props, Sent& out,
                        const std::vector<uint32_t>* propAtoms, bool propsSame) {
    out.parent = s.parent;
    out.owner = s.owner;
    out.style = s.style;
    out.exStyle = s.exStyle;
    out.ctrlId = s.ctrlId;
    out.rect = s.rect;
    out.z = s.zOrder;
    out.check = s.check;
    out.fontHeight = s.font.height;
    out.fontWeight = s.font.weight;
    out.dcColor = s.dcTextColor;
    out.cursor = s.cursor;
    out.flags = FlagsOf(s);
    out.propsSeq = s.propsSeq;
    out.text.Assign(s.text);
    if (!SameFace(out.face, s.font.face)) out.face = s.font.face.empty() ? 0 : Atom(s.font.face) + 1;
    const int scroll[6] = {s.scrollMin, s.scrollMax, s.scrollPage, s.scrollPos, s.thumbStart, s.thumbEnd};
    const Lists none;
    // A window with no selection, items or scroll values beyond the defaults holds no Lists at
    // all; ListsOf supplies the defaults when it is compared.
    bool plain = s.curSel == none.curSel && s.selStart == none.selStart && s.selEnd == none.selEnd && s.items.empty();
    for (int i = 0; i < 6 && plain; ++i) plain = scroll[i] == 0;
    if (plain) {
        out.lists.reset();
    } else {
        if (!out.lists) out.lists = std::make_unique<Lists>();
        Lists& l = *out.lists;
        l.curSel = s.curSel;
        l.selStart = s.selStart;
        l.selEnd = s.selEnd;
        for (int i = 0; i < 6; ++i) l.scroll[i] = scroll[i];
        if (l.items != s.items) l.items = s.items;
    }
    if (propsSame) return;  // the atoms held stand for them
    AtomList list;
    list.reserve(props.size());
    if (propAtoms) {
        // Names and values alternate: 3, 7, 4, 9 becomes the pairs (3, 7) and (4, 9).
        for (size_t i = 0; i + 1 < propAtoms->size(); i += 2) list.emplace_back((*propAtoms)[i], (*propAtoms)[i + 1]);
    } else {
        // Windows of a kind come in runs (the buttons of a list) with the
        // same names and mostly the same values: the last window's atoms are
        // tried first, a comparison of text instead of a look-up.
        size_t i = 0;
        for (const auto& p : props) {
            const std::string& key = *p.key;
            const std::string& value = *p.value;
            uint32_t k, v;
            // The guess holds only at the same position: one extra name in the middle shifts the
            // rest, which then go through Atom with the same result.
            if (i < m_lastProps.size() && *m_atomText[m_lastProps[i].first] == key) k = m_lastProps[i].first;
            else k = Atom(key);
            if (i < m_lastProps.size() && *m_atomText[m_lastProps[i].second] == value) v = m_lastProps[i].second;
            else v = Atom(value);
            list.emplace_back(k, v);
            ++i;
        }
        m_lastProps = list;
    }
    // The new list is taken before the old one is released. If both are the same entry, its count
    // goes from 1 to 2 and back, instead of reaching 0 and the entry being rebuilt.
    const AtomList* shared = ShareList(std::move(list));
    ReleaseList(out.props);
    out.props = shared;
}

// Returns the fields that differ from the record, without altering the record. When whole is set
// the returned 0 does not mean "unchanged", so the caller must test whole first.
uint32_t SentState::Diff(const Sent& was, const win::WindowState& s, const PropMap& props,
                         std::vector<const PropMap::value_type*>& changedProps, std::vector<uint32_t>& propAtoms,
                         bool& whole, bool& propsSame) {
    whole = false;
    propsSame = false;
    uint32_t f = 0;
    if (was.parent != s.parent) f |= kFieldParent;
    if (was.owner != s.owner) f |= kFieldOwner;
    if (was.style != s.style) f |= kFieldStyle;
    if (was.exStyle != s.exStyle) f |= kFieldExStyle;
    if (was.ctrlId != s.ctrlId) f |= kFieldCtrlId;
    if (!SameRect(was.rect, s.rect)) f |= kFieldRect;
    if (was.z != s.zOrder) f |= kFieldZ;
    const bool textChanged = !(was.text == s.text);
    if (textChanged) f |= kFieldText;
    const uint16_t flags = FlagsOf(s);
    // Only differing bits remain: from visible (1) to visible and enabled (3) gives 2, which is
    // kEnabled.
    const uint16_t changedFlags = static_cast<uint16_t>(flags ^ was.flags);
    if (changedFlags & kVisible) f |= kFieldVisible;
    if (changedFlags & kEnabled) f |= kFieldEnabled;
    if (changedFlags & kFocused) f |= kFieldFocused;
    if (changedFlags & kPushed) f |= kFieldPushed;
    if (was.check != s.check) f |= kFieldCheck;
    if ((changedFlags & (kHasFont | kItalic | kUnderline | kDeleted)) || was.fontHeight != s.font.height ||
        was.fontWeight != s.font.weight || !SameFace(was.face, s.font.face))
        f |= kFieldFont;
    // The colour counts only while the window has one; a value left over from before is not a
    // change.
    if ((changedFlags & kHasDc) || (s.hasDcTextColor && was.dcColor != s.dcTextColor)) f |= kFieldDcColor;
    if (was.cursor != s.cursor) f |= kFieldCursor;
    const Lists& lists = ListsOf(was);
    if (lists.items != s.items) f |= kFieldItems;
    if (lists.curSel != s.curSel) f |= kFieldCurSel;
    // The selection is sent in UTF-16 offsets of the text: new text may move it.
    if (IsEditClass(s.className) && (textChanged || lists.selStart != s.selStart || lists.selEnd != s.selEnd))
        f |= kFieldSel;
    const int scroll[6] = {s.scrollMin, s.scrollMax, s.scrollPage, s.scrollPos, s.thumbStart, s.thumbEnd};
    bool scrollChanged = (changedFlags & kHasScroll) != 0;
    for (int i = 0; i < 6 && !scrollChanged; ++i) scrollChanged = lists.scroll[i] != scroll[i];
    if (scrollChanged) {
        // A window that lost its scroll bar state cannot say so in part.
        if (!s.hasScroll) {
            whole = true;
            return 0;
        }
        f |= kFieldScroll;
    }

    // Properties: unchanged when the window says so (the same change
    // sequence of its props); the record's atoms stay.
    if (s.propsSeq != 0 && s.propsSeq == was.propsSeq) {
        // The caller reuses both vectors from window to window, so the last window's entries must
        // go on this path too.
        propAtoms.clear();
        changedProps.clear();
        propsSame = true;
        return f;
    }
    propsSame = false;
    // Otherwise both lists are in name order. One that is gone cannot be
    // said in part; properties are never removed by the kit, but should one
    // be, the window goes whole.
    // Names and values are compared as text; only a new one is looked up in
    // the table.
    propAtoms.clear();
    changedProps.clear();
    // j walks the old list beside the new one. Old a, c against new a, b, c: b sorts before c, so
    // it is new and j stays on c. Old a, b against new a, c: b sorts before c, so b is gone.
    size_t j = 0;
    const AtomList& wasProps = *was.props;
    for (const auto& kv : props) {
        const std::string& key = *kv.key;
        if (j < wasProps.size()) {
            const std::string& wasKey = *m_atomText[wasProps[j].first];
            if (wasKey == key) {
                const uint32_t value =
                    *m_atomText[wasProps[j].second] == *kv.value ? wasProps[j].second : Atom(*kv.value);
                // Comparing numbers is enough, since equal texts share one atom.
                if (value != wasProps[j].second) changedProps.push_back(&kv);
                propAtoms.push_back(wasProps[j].first);
                propAtoms.push_back(value);
                ++j;
                continue;
            }
            if (wasKey < key) {
                whole = true;  // a name before this one is not there any more
                return 0;
            }
        }
        changedProps.push_back(&kv);  // a new property
        propAtoms.push_back(Atom(key));
        propAtoms.push_back(Atom(*kv.value));
    }
    // Old names left over at the end are gone too, as with old a, b against new a.
    if (j < wasProps.size()) {
        whole = true;
        return 0;
    }
    if (!changedProps.empty()) f |= kFieldProps;
    return f;
}

void SentState::Remember(const std::vector<win::WindowState>& windows, PropsOf props) {
    // Keeps the atom table from growing without end. It must happen before any Capture here,
    // because clearing makes every number and list pointer in the records invalid.
    if (m_atomText.size() > kMaxAtoms) Clear();
    m_sent.reserve(m_sent.size() + windows.size());
    for (const win::WindowState& s : windows) Capture(s, props(s), m_sent[s.id]);
}

std::string SentState::ChangesMessage(const win::StateChanges& changes, const AppliedInput& applied, PropsOf propsOf) {
    // Done only at the start, since the records compared below hold atom numbers. After a Clear no
    // window is known, so each one in this message goes whole.
    if (m_atomText.size() > kMaxAtoms) Clear();
    std::string o;
    o.reserve(256);
    JsonWriter w(o);
    w.BeginObject().Key("t").String("changes");
    // The windows new to the browser go whole; a list several of them hold
    // (a list's new buttons) goes once, in the table before them.
    PropSets sets;
    // A first pass, because the table is written ahead of the windows that refer to it.
    for (const win::WindowState& s : changes.changed)
        if (!m_sent.count(s.id)) sets.Count(propsOf(s));
    sets.WriteTable(w);
    w.Key("changed").BeginArray();
    std::vector<const PropMap::value_type*> changedProps;
    std::vector<uint32_t> propAtoms;
    for (const win::WindowState& s : changes.changed) {
        const PropMap& props = propsOf(s);
        // One step both looks the window up and creates its record; a fresh one has nothing to
        // compare with and is filled by Capture.
        auto [it, added] = m_sent.try_emplace(s.id);
        if (added) {
            WriteWindowFields(w, s, kAllWindowFields, props, nullptr, &sets);
            Capture(s, props, it->second);
            continue;
        }
        bool whole = false, propsSame = false;
        uint32_t fields = Diff(it->second, s, props, changedProps, propAtoms, whole, propsSame);
        if (whole) {
            WriteWindowFields(w, s, kAllWindowFields, props, nullptr, &sets);
            Capture(s, props, it->second);
            continue;
        }
        if (fields == 0) continue;  // nothing the browser draws changed
        WriteWindowFields(w, s, fields, props, &changedProps);
        // The atoms found by Diff are passed on, so the properties are not looked up a second
        // time.
        Capture(s, props, it->second, &propAtoms, propsSame);
    }
    w.EndArray();
    w.Key("destroyed").BeginArray();
    for (uintptr_t id : changes.destroyed) {
        w.Int(id);
        // Should the system give the same id to a later window, that one counts as new and goes
        // whole. An id that was never recorded is ignored.
        Forget(id);
    }
    w.EndArray();
    // Left out when there is nothing to acknowledge; client 2 with sequence 17 gives
    // "acks":{"2":17}.
    if (!applied.empty()) {
        w.Key("acks").BeginObject();
        for (const auto& [client, seq] : applied) w.Key(std::to_string(client)).Int(seq);
        w.EndObject();
    }
    w.EndObject();
    return o;
}

}  // namespace host
