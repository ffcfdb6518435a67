#include <gtest/gtest.h>

#include "base/letter_case.h"

namespace {

TEST(UpperFirst, upper_cases_the_first_character_only_in_full_unicode) {
    const struct {
        std::string_view text;
        std::string_view upper;
    } cases[] = {
        {"", ""},
        {"debug", "Debug"},
        {"Debug", "Debug"},
        {"a", "A"},
        {"1st try", "1st try"},
        {"\u00e9t\u00e9", "\u00c9t\u00e9"},  // two bytes
        {"\u00dfig", "SSig"},                // one letter becomes two
        {"stra\u00dfe", "Stra\u00dfe"},      // only the first is touched
        {"\u0444\u0430\u0439\u043b", "\u0424\u0430\u0439\u043b"},
        {"\U00010428x", "\U00010400x"},    // four bytes
        {"\u65e5\u672c", "\u65e5\u672c"},  // no case
        {"\xff"
         "abc",
         "\xff"
         "abc"},           // a byte that starts nothing is kept
        {"\xc3", "\xc3"},  // a character cut short is kept
    };
    for (const auto& c : cases) EXPECT_EQ(base::upper_first(c.text), c.upper) << c.text;
}

}  // namespace
