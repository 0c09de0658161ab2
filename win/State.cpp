// The state reader: what the browser draws, read from the window table as
// a whole or as the changes since the last read (by the change sequence
// each window carries and the log of destroyed windows). Each read runs the
// paint pass first, so the colours the parents chose are in the state.
#include "win/Internal.h"
#include "win/State.h"

using namespace win::detail;

namespace win {

bool WasWindow(HWND h) {
    return WasIssuedHandle(h);
}

const PropList* WindowProps(HWND h) {
    Window* w = Find(h);
    if (!w) return nullptr;
    SettleProps(*w);  // what is handed out is never changed in place
    return w->props;
}

WindowState ReadWindowState(HWND h, Props props) {
    WindowState s;
    Window* w = Find(h);
    if (!w) return s;
    s.id = reinterpret_cast<uintptr_t>(h);
    s.parent = reinterpret_cast<uintptr_t>(w->parent);
    s.owner = reinterpret_cast<uintptr_t>(w->owner);
    s.className = *w->className;
    s.style = w->style;
    s.exStyle = w->exStyle;
    s.ctrlId = w->id;
    s.rect = w->rect;
    s.zOrder = ZOrderOf(h);
    s.text = w->text;
    if (*w->className == "SysIPAddress32" || *w->className == "COMBOBOX") s.text.clear();
    s.visible = (w->style & WS_VISIBLE) != 0;
    s.enabled = !(w->style & WS_DISABLED);
    s.focused = GetFocus() == h;
    s.check = ButtonCheck(h);
    s.pushed = ButtonPushed(h);
    LOGFONTA lf;
    bool deleted = false;
    if (w->font && FontInfo(w->font, lf, deleted)) {
        s.hasFont = true;
        s.font.face = lf.lfFaceName;
        s.font.height = lf.lfHeight;
        s.font.weight = lf.lfWeight;
        s.font.italic = lf.lfItalic != 0;
        s.font.underline = lf.lfUnderline != 0;
        s.font.deleted = deleted;
    }
    s.hasDcTextColor = w->hasDcTextColor;
    s.dcTextColor = w->dcTextColor;
    s.cursor = w->cursor;
    ComboItems(h, s.items, s.curSel);
    EditSelection(h, s.selStart, s.selEnd);
    s.hasScroll = ScrollBarState(h, s.scrollMin, s.scrollMax, s.scrollPage, s.scrollPos, s.thumbStart, s.thumbEnd);
    if (props == Props::kCopied)
        for (const PropRef& p : *w->props) s.props.emplace_hint(s.props.end(), *p.key, *p.value);
    s.propsSeq = w->propsSeq;
    return s;
}

StateReader::StateReader() = default;

std::vector<WindowState> StateReader::Snapshot(Props props) {
    PaintPending();
    std::vector<WindowState> out;
    std::vector<HWND> all = AllWindowsInOrder();
    out.reserve(all.size());
    for (HWND h : all) out.push_back(ReadWindowState(h, props));
    m_seen = CurrentSeq();
    return out;
}

StateChanges StateReader::Changes(Props props) {
    PaintPending();
    StateChanges c;
    std::vector<HWND> changed;
    if (ChangedSince(m_seen, changed)) c.changed.reserve(changed.size());
    else changed = AllWindowsInOrder();
    for (HWND h : changed) {
        Window* w = Find(h);
        if (w && w->changeSeq > m_seen) c.changed.push_back(ReadWindowState(h, props));
    }
    for (auto& d : DestroyedLog())
        if (d.first > m_seen) c.destroyed.push_back(reinterpret_cast<uintptr_t>(d.second));
    m_seen = CurrentSeq();
    return c;
}

void StateReader::Skip() {
    PaintPending();
    m_seen = CurrentSeq();
}

bool StateReader::HasChanges() const {
    return CurrentSeq() > m_seen;
}

}  // namespace win
