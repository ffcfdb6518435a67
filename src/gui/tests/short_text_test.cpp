#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include "gui/short_text.h"

namespace gui::tests {
namespace {

// The door measures what Qt measures for a few characters, and a long text
// is a programmer's error that a checked build stops at.
TEST(ShortText, measures_a_few_characters_and_stops_at_a_long_text) {
    QFont font;
    font.setPixelSize(14);
    const QFontMetricsF metrics(font);
    const QString digits(short_text_limit, QLatin1Char('0'));
    EXPECT_DOUBLE_EQ(short_text_advance(metrics, digits), metrics.horizontalAdvance(digits));
    const QString longer = digits + QLatin1Char('0');
#ifndef NDEBUG
    EXPECT_DEATH((void)short_text_advance(metrics, longer), "");
#else
    EXPECT_DOUBLE_EQ(short_text_advance(metrics, longer), metrics.horizontalAdvance(digits));
#endif
}

}  // namespace
}  // namespace gui::tests
