// The rules behind the panel's texts: labels, counts, fitting, list windows.

#include <limits>

#include <gtest/gtest.h>

#include "agent/panel_views/panel_drawing.h"

namespace agent {
namespace {

// Checks the functions that turn the panel's data into short texts and layout choices by comparing
// what they return, with no window or application. Labels and counts run through tables, while the
// usage, composer bar and subagent tests change one input step by step, so a later expectation
// also rests on fields set earlier. The two builders serve the label test: one makes a select over
// the given choices, the other an on/off toggle, each with its current value as text.
AgentOption select(std::string current, std::vector<OptionChoice> choices) {
    return AgentOption{.id = "mode",
                       .name = "Mode",
                       .category = OptionCategory::Mode,
                       .current = std::move(current),
                       .kind = OptionSelect{std::move(choices)},
                       .source = OptionSource::Modes};
}
// The current value is free text even for a toggle. Only the exact "true" reads as On; "True" and
// the empty text read as Off.
AgentOption toggle(std::string current) {
    return AgentOption{.id = "fast",
                       .name = "Fast",
                       .category = OptionCategory::Other,
                       .current = std::move(current),
                       .kind = OptionToggle{},
                       .source = OptionSource::ConfigOption};
}

TEST(ValueLabel, names_the_current_choice_or_falls_back_to_the_raw_value) {
    // The id "a" occurs twice and the first match wins, giving "Ask". The empty name of "b" is
    // shown as it is; only an id absent from the list, such as "zz", falls back to the raw value.
    const std::vector<OptionChoice> choices{{"a", "Ask", {}}, {"b", "", {}}, {"a", "Second A", {}}};
    struct Case {
        AgentOption option;
        std::string label;
    } cases[] = {
        {toggle("true"), "On"},        {toggle("false"), "Off"},      {toggle("True"), "Off"},
        {toggle(""), "Off"},           {select("a", choices), "Ask"}, {select("b", choices), ""},
        {select("zz", choices), "zz"}, {select("raw", {}), "raw"},
    };
    for (const Case& c : cases) EXPECT_EQ(value_label(c.option), c.label) << c.option.current;
}

// The unit is picked before rounding, so 999950 becomes 999.95k and then "1000k", not "1M". A
// tenth of zero is dropped. 1250 is an exact tie and goes to the even 1.2, while 1.05 as a double
// lies just above the half and gives 1.1.
TEST(CompactCount, rounds_to_a_tenth_without_carrying_into_the_next_unit) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1k"},
        {1050, "1.1k"},
        {1250, "1.2k"},
        {12345, "12.3k"},
        {999949, "999.9k"},
        {999950, "1000k"},
        {1000000, "1M"},
        {2500000, "2.5M"},
        {1000000000, "1B"},
        {1234567890, "1.2B"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073.7B"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(compact_count(n), text) << n;
}

TEST(UsageTooltip, lists_context_tokens_and_cost_only_when_known) {
    store::SessionUsage u;
    EXPECT_EQ(usage_tooltip(u), "");
    // 45000 of 200000 is 22.5 percent, which the tooltip shows as 22.
    u.context = store::ContextUse{45000, 200000};
    u.input_tokens = 1200;
    u.output_tokens = 300;
    u.cached_tokens = 50;
    u.cost = 0.5;
    EXPECT_EQ(usage_tooltip(u),
              "Context: 45k of 200k tokens (22%)\nThis chat: 1.2k in, 300 out (50 cached)\nCost so far: $0.50");
    // A context size of zero has no ratio, so its line disappears instead of dividing by zero.
    // Zero cached tokens drop the bracket, and a named currency follows the amount.
    u.context = store::ContextUse{10, 0};
    u.currency = "EUR";
    u.cached_tokens = 0;
    EXPECT_EQ(usage_tooltip(u), "This chat: 1.2k in, 300 out\nCost so far: 0.50 EUR");
    EXPECT_FALSE(context_ratio(u));
}

TEST(ComposerBarFit, drops_labels_in_order_until_the_row_fits) {
    BarFitInput in{.width = std::nullopt,
                   .model_label = std::string(40, 'm'),
                   .account_label = "Work",
                   .effort_label = "High",
                   .mode_label = "Ask",
                   .has_usage = true,
                   .stop_and_send = false};
    // Before the first measurement every label shows.
    EXPECT_EQ(fit_composer_bar(in), BarFit{});
    // 150 + 88 model, 45.6 account, 79.6 effort, 73.2 mode, 76 usage, 58 + 64: 634.4.
    in.width = 634.5f;
    EXPECT_EQ(fit_composer_bar(in), BarFit{});
    in.width = 600.0f;  // the short usage (38) is enough
    // 634.4 - 76 + 38 = 596.4, which fits in 600.
    EXPECT_EQ(fit_composer_bar(in),
              (BarFit{.model = true, .mode = true, .account = true, .effort = true, .full_usage = false}));
    in.width = 560.0f;  // effort becomes an icon (30)
    // 596.4 - 79.6 + 30 = 546.8, so the account and mode labels can stay.
    EXPECT_EQ(fit_composer_bar(in),
              (BarFit{.model = true, .mode = true, .account = true, .effort = false, .full_usage = false}));
    in.width = 10.0f;  // only icons, even though the row still overflows
    EXPECT_EQ(fit_composer_bar(in),
              (BarFit{.model = false, .mode = false, .account = false, .effort = false, .full_usage = false}));
}

TEST(QueuedLine, shows_the_first_line_only) {
    EXPECT_EQ(queued_line("first\r\nsecond"), "first");
    // A leading line break gives an empty text: the first line counts even when blank, unlike in
    // the subagent's detail.
    EXPECT_EQ(queued_line("\nrest"), "");
    EXPECT_EQ(queued_line("one line"), "one line");
    EXPECT_EQ(queued_line(""), "");
}

TEST(SubagentDetail, takes_the_last_step_or_the_first_written_line) {
    ToolEntry entry;
    // With no steps, blank lines are skipped and the first written one is trimmed.
    entry.output = "\n   \n  Searching the code  \nmore";
    EXPECT_EQ(subagent_detail(entry), "Searching the code");
    for (const char* title : {"Read a.txt", "Edit b.txt"}) {
        ToolEntry step;
        step.title = title;
        entry.children.push_back(step);
    }
    // The output is still set here, so this also shows that a step's title goes before it.
    EXPECT_EQ(subagent_detail(entry), "Edit b.txt");
    EXPECT_FALSE(subagent_detail(ToolEntry{}));
}

}  // namespace
}  // namespace agent
