// The change from the current addresses and routes to the wanted ones.
#include <gtest/gtest.h>

#include "suite/services/AdapterCore.h"

namespace sa = suite::adapters;

namespace {

// The text must be a valid quad, since the parse result is dereferenced unchecked; the same holds
// for the route helper below.
sa::IfAddress A(const char* text, int prefix) {
    return {*sa::ParseDottedQuad(text), prefix};
}
sa::DefaultRoute R(const char* gw, uint32_t metric) {
    return {*sa::ParseDottedQuad(gw), metric};
}

// Applies a plan to a model of the kernel list (new addresses appended).
std::vector<sa::IfAddress> Carry(std::vector<sa::IfAddress> list, const sa::AddressPlan& plan) {
    // Removals come first, as in the swapped case: adding b and a before removing them would erase
    // the new entries too, because std::erase drops all equal ones.
    for (const auto& r : plan.remove) std::erase(list, r);
    for (const auto& a : plan.add) list.push_back(a);
    return list;
}

// New addresses land at the end of the list, so the order can change only by removing from the
// first mismatch on. From {a, b} to {c, b} nothing matches at the start: b and a go, last first,
// then c and b are added, although b was already there.
TEST(AdapterAddressPlanTest, KeepsTheLongestMatchingStartAndEndsInTheWantedOrder) {
    auto a = A("192.168.1.10", 24), b = A("192.168.1.11", 24), c = A("10.0.0.5", 8), d = A("10.0.0.6", 8);
    struct Case {
        const char* what;
        std::vector<sa::IfAddress> current, wanted, remove, add;
    } cases[] = {
        {"nothing to do", {a, b}, {a, b}, {}, {}},
        {"from nothing", {}, {a, b}, {}, {a, b}},
        {"to nothing, last first", {a, b, c}, {}, {c, b, a}, {}},
        {"second replaced", {a, b}, {a, c}, {b}, {c}},
        {"first replaced: all again", {a, b}, {c, b}, {b, a}, {c, b}},
        {"swapped", {a, b}, {b, a}, {b, a}, {b, a}},
        {"extra removed", {a, b, c}, {a}, {c, b}, {}},
        {"appended", {a}, {a, b, d}, {}, {b, d}},
    };
    for (const Case& k : cases) {
        sa::AddressPlan plan = sa::PlanAddresses(k.current, k.wanted);
        EXPECT_EQ(k.remove, plan.remove) << k.what;
        EXPECT_EQ(k.add, plan.add) << k.what;
        // Carries the plan out on the model, which checks that removals and additions together
        // give the wanted list in its order.
        EXPECT_EQ(k.wanted, Carry(k.current, plan)) << k.what;
    }
}

// The prefix length is part of an address's identity, so going from /24 to /25 takes one removal
// and one addition.
TEST(AdapterAddressPlanTest, SamePrefixDifferentLengthIsAnotherAddress) {
    auto plan = sa::PlanAddresses({A("192.168.1.10", 24)}, {A("192.168.1.10", 25)});
    EXPECT_EQ(1u, plan.remove.size());
    EXPECT_EQ(1u, plan.add.size());
}

TEST(AdapterRoutePlanTest, KeepsEqualRoutesAndChangesTheRest) {
    auto r0 = R("192.168.1.1", 0), r1 = R("10.0.0.1", 1), r0b = R("10.0.0.1", 0), dhcp = R("192.168.1.1", 1003);
    struct Case {
        const char* what;
        std::vector<sa::DefaultRoute> current, wanted, remove, add;
    } cases[] = {
        {"nothing to do", {r0, r1}, {r0, r1}, {}, {}},
        {"new", {}, {r0, r1}, {}, {r0, r1}},
        {"all go", {r0, r1}, {}, {r0, r1}, {}},
        {"metric matters", {r0b}, {r1}, {r0b}, {r1}},
        {"dhcp route replaced by a fixed one", {dhcp}, {r0}, {dhcp}, {r0}},
        {"wanted twice added once", {}, {r0, r0}, {}, {r0}},
    };
    for (const Case& k : cases) {
        sa::RoutePlan plan = sa::PlanRoutes(k.current, k.wanted);
        EXPECT_EQ(k.remove, plan.remove) << k.what;
        EXPECT_EQ(k.add, plan.add) << k.what;
    }
}

// Pins the order and not the values. Linux prefers the default route with the lowest metric, so
// the first gateway of the record must get the smallest.
TEST(AdapterRoutePlanTest, GatewayMetricsFollowTheRecordOrder) {
    EXPECT_LT(sa::GatewayMetric(0), sa::GatewayMetric(1));
    EXPECT_LT(sa::GatewayMetric(1), sa::GatewayMetric(2));
}

}  // namespace
