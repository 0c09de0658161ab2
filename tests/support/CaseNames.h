// Parameterised cases named after their rows: a run lists
// "Rules/ApplyRefusalTest.FirstBrokenRuleIsReportedAndNothingIsApplied/
// SecondAddressBlankMask" instead of ".../6", and a failing case can be
// found in its table by name.
//
//   INSTANTIATE_TEST_SUITE_P(Rules, ApplyRefusalTest, ::testing::Values(...), testsupport::RowName{});
//
// names each case after its row's `name`. Give the row a PrintTo as well,
// so that GoogleTest prints the name instead of the row's bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// A case name from a readable one: its words run together, each begun with a
// capital; numbers that follow each other are kept apart by '_'. Only ASCII
// letters and digits are kept ("address 0.0.0.0" -> "Address0_0_0_0",
// "own, upper case letters" -> "OwnUpperCaseLetters", "mask /32" -> "Mask32").
inline std::string CaseName(const std::string& text) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    bool inWord = false;
    for (char c : text) {
        if (!letter(c) && !digit(c)) {
            inWord = false;
            continue;
        }
        if (!inWord && digit(c) && !out.empty() && digit(out.back())) out += '_';
        out += !inWord && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        inWord = true;
    }
    return out;
}

// The name generator for rows with a `name`.
struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return CaseName(info.param.name);
    }
};

}  // namespace testsupport
