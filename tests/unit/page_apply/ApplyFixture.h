// Helpers of the applying-settings tests: adapter records, the field that
// has the focus, and checks of the recorded order of events.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/PageFixture.h"

namespace applytest {

using pagetest::Entry;
using pagetest::EventList;

inline _ADAPTER_INFO Fixed(const std::string& ip, const std::string& mask, const std::string& gw,
                           std::vector<std::string> dns = {}) {
    _ADAPTER_INFO i;
    i.vecIpAddress.push_back(Entry(ip, mask));
    if (!gw.empty()) i.vecGateway.push_back(Entry(gw));
    for (const auto& d : dns) i.vecDns.push_back(Entry(d));
    return i;
}

// A fixed-address adapter without any address yet: the form shows empty,
// enabled fields.
inline _ADAPTER_INFO Empty() { return _ADAPTER_INFO{}; }

inline std::vector<std::string> Texts(const std::vector<_ADDRESS_ENTRY>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.strMask.empty() ? e.strAddress : e.strAddress + "/" + e.strMask);
    return out;
}

class ApplyFixture : public pagetest::PageFixture {
protected:
    // The IP address control (or other control) that holds the focus.
    int FocusedControl() const {
        HWND f = GetFocus();
        if (!f) return 0;
        HWND parent = GetParent(f);
        if (parent && parent != page) return GetDlgCtrlID(parent);  // a field of an IP address control
        return GetDlgCtrlID(f);
    }
    void Apply() { ASSERT_TRUE(Click(IDC_BUTTON_APPLY)) << "the apply button takes no input"; }
    void Choose(int line) {
        win::input::Click(Item(IDC_COMBO_ADAPTER));
        win::input::ChooseItem(Item(IDC_COMBO_ADAPTER), line);
        Pump();
    }
    size_t Count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
    bool Has(const std::string& e) const { return Count(e) > 0; }
    long Index(const std::string& e) const {
        auto it = std::find(events.begin(), events.end(), e);
        return it == events.end() ? -1 : static_cast<long>(it - events.begin());
    }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("msgbox:", 0) == 0) out.push_back(e);
        return out;
    }
    // The busy animation was shown and closed exactly once, and no message
    // came while it was shown.
    void ExpectRadarClosedOnceBeforeEveryMessage() const {
        EXPECT_EQ(Count("radar.show"), 1u);
        EXPECT_EQ(Count("radar.close"), 1u);
        long shown = Index("radar.show"), closed = Index("radar.close");
        ASSERT_GE(shown, 0);
        ASSERT_GT(closed, shown);
        for (long i = shown; i < closed; ++i)
            EXPECT_NE(events[i].rfind("msgbox:", 0), 0u) << "message while the animation was shown: " << events[i];
        EXPECT_FALSE(Boxes().empty());
    }
    std::string Events() const {
        std::string out;
        for (const auto& e : events) out += e + " | ";
        return out;
    }
};

}  // namespace applytest
