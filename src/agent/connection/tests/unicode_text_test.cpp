#include <gtest/gtest.h>

#include "agent/connection/unicode_text.h"

namespace {

using namespace agent::text;

TEST(Text, LowerCasesWithFullMappings) {
    EXPECT_EQ(to_lower("PyTest"), "pytest");
    EXPECT_EQ(to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
    // U+0130 lower-cases to two characters.
    EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");
}

}  // namespace
