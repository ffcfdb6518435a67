/*
 * Checks two kinds of pure text and data reading: the rules that classify permission choices and
 * shorten a message to one line, and the reading of a rate limit report into a record. Each case
 * passes literal input straight to the function and compares the result, so no thread, store or
 * connection is set up. The cases share no state and can run in any order.
 */
#include "agent/thread/text_rules.h"

#include <gtest/gtest.h>

#include "agent/thread/rate_limits.h"
#include "base/json.h"

namespace agent {
namespace {

TEST(TextRules, full_access_is_read_from_value_and_name_but_not_the_description) {
    EXPECT_TRUE(gives_full_access({"BYPASSPermissions", "Ask", std::nullopt}));
    EXPECT_TRUE(gives_full_access({"auto", "YOLO mode", std::nullopt}));
    EXPECT_TRUE(gives_full_access({"full-access", "Full", std::nullopt}));
    EXPECT_FALSE(gives_full_access({"code", "Code", std::string("danger ahead")}));
    // The filter drops "bypass" and keeps the other two in their given order.
    const std::vector<OptionChoice> modes = {
        {"ask", "Ask", std::nullopt}, {"code", "Code", std::nullopt}, {"bypass", "Bypass", std::nullopt}};
    const auto safe = safe_choices(modes);
    ASSERT_EQ(safe.size(), 2u);
    EXPECT_EQ(safe[0].value, "ask");
    EXPECT_EQ(safe[1].value, "code");
}

TEST(TextRules, summary_line_takes_the_first_real_line_without_marks) {
    struct Case {
        const char* text;
        const char* summary;
    } cases[] = {
        {"\n  \n<!-- note -->\n## **Done** with `x`\nmore", "Done with x"},
        {"<!-- only -->\n\n   ", ""},
        {"> - quoted item", "quoted item"},
        {"line\r\nnext", "line"},
    };
    for (const Case& c : cases) EXPECT_EQ(summary_line(c.text), c.summary) << c.text;

    const std::string exact(140, 'a');
    EXPECT_EQ(summary_line(exact), exact);
    // The limit is 140 characters without the ellipsis, so a cut summary holds 141.
    const std::string longer = std::string(140, 'b') + "\u00e9";
    EXPECT_EQ(summary_line(longer), std::string(140, 'b') + "\u2026");

    // A long first line is read only as far as the summary shows, with the
    // marks it drops not counted.
    std::string marked;
    for (int i = 0; i < 2000; ++i) marked += "**`";
    // The second é is character 141, so it gives way to the ellipsis. Each é takes two bytes, so a
    // limit counted in bytes would fail here.
    marked += std::string(139, 'c') + "\u00e9\u00e9";
    EXPECT_EQ(summary_line(marked), std::string(139, 'c') + "\u00e9\u2026");
    std::string wide;
    for (int i = 0; i < 100'000; ++i) wide += "\u00e9";
    std::string shown;
    for (int i = 0; i < 140; ++i) shown += "\u00e9";
    EXPECT_EQ(summary_line(wide + "\nnext"), shown + "\u2026");
    // The shortest form, "<!-->", opens and closes a comment by itself, so the next line still
    // counts.
    EXPECT_EQ(summary_line("<!-->\nafter"), "after");
}

TEST(RateLimits, reported_objects_become_records) {
    auto read = [](const char* text) { return read_rate_limit(*base::parse_json(text)); };
    auto five = read(R"({"rateLimitType":"five_hour","status":"allowed","utilization":0.91,"resetsAt":1700000000})");
    ASSERT_TRUE(five);
    EXPECT_EQ(five->label, "5h");
    EXPECT_EQ(five->level, RateLevel::Normal);
    EXPECT_FLOAT_EQ(*five->used, 0.91f);
    EXPECT_EQ(five->resets_at, 1700000000);

    // A utilization above 1 is taken as a percentage, so 83 becomes 0.83, while 0.91 above stays a
    // fraction.
    auto week = read(R"({"rateLimitType":"seven_day_sonnet","status":"allowed_warning","utilization":83})");
    ASSERT_TRUE(week);
    EXPECT_EQ(week->label, "week (Sonnet)");
    EXPECT_EQ(week->level, RateLevel::Warning);
    EXPECT_FLOAT_EQ(*week->used, 0.83f);
    EXPECT_FALSE(week->resets_at);

    // A type without a label of its own shows its name with spaces for underscores. A fractional
    // reset time is dropped without losing the record.
    auto other = read(R"({"rateLimitType":"seven_day_oauth_apps","status":"rejected","resetsAt":1.5})");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->label, "seven day oauth apps");
    EXPECT_EQ(other->level, RateLevel::Exhausted);
    EXPECT_FALSE(other->used);
    EXPECT_FALSE(other->resets_at);

    // Without a rateLimitType there is no record, even for a rejected status.
    EXPECT_FALSE(read(R"({"status":"rejected"})"));
    // Exactly 1.0 means full, not one percent; 250 becomes 2.5 and is capped at 1, and negatives
    // rise to 0.
    for (auto [given, expected] : {std::pair{1.0, 1.0f}, {250.0, 1.0f}, {-3.0, 0.0f}, {0.4, 0.4f}}) {
        base::Json object = {{"rateLimitType", "x"}, {"utilization", given}};
        EXPECT_FLOAT_EQ(*read_rate_limit(object)->used, expected) << given;
    }
}

}  // namespace
}  // namespace agent
