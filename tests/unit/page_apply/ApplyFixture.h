// Helpers of the applying-settings tests: an empty adapter record and
// checks of the recorded order of events, over the page fixture.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/PageFixture.h"

namespace applytest {

using pagetest::Entry;
using pagetest::EventList;
using pagetest::Fixed;
using pagetest::Texts;

// A fixed-address adapter without any address yet: the form shows empty,
// enabled fields.
inline _ADAPTER_INFO Empty() {
    return _ADAPTER_INFO{};
}

class ApplyFixture : public pagetest::PageFixture {
protected:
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
