/*
 * Pins down, largely by exact text, what the developer-tools reports say and which browser
 * commands emulation and request mocking build. The inputs are JSON values, rules and log entries
 * made by hand in the tests, and they go straight into the functions that plan, filter or format
 * them. Many tests walk a table of cases; the log tests share one sample log, and a small splitter
 * turns long reports into lines that can be counted or indexed. Because whole strings are
 * compared, a change of wording, spacing, key order or line count in a report has to be made here
 * as well.
 */
#include <gtest/gtest.h>

#include "browser/audit.h"
#include "browser/emulation.h"
#include "browser/log_reports.h"
#include "browser/mock_rules.h"
#include "browser/performance.h"

namespace browser::devtools {
namespace {

using base::Json;

// Splits at each newline and keeps empty pieces, so there is one more entry than there are
// newlines: "a\n" gives "a" and "", and an empty text gives one empty line. For the last piece end
// is npos, and substr cuts the oversized length down to what is left.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// ---- performance ----

TEST(PerformanceReport, a_missing_snapshot_reads_as_nothing_measured) {
    // A null snapshot must not fail. The missing address leaves two spaces in the title, missing
    // vitals get a dash with their reason, and missing counts are printed as the word null. The
    // empty metrics object adds no main thread line, and the true argument is what puts the reload
    // note in the title.
    EXPECT_EQ(performance_report(Json(), true, Json::object()),
              "Performance of  (reloaded to measure)\n"
              "\nCore Web Vitals:\n"
              "- Largest Contentful Paint: \u2014 (not measured)\n"
              "- Cumulative Layout Shift: \u2014 (not measured)\n"
              "- Interaction to Next Paint: \u2014 (no interaction yet) (click or type, then ask again)\n"
              "- First Contentful Paint: \u2014 (not measured); time to first byte: \u2014 (not measured)\n"
              "\nnull requests, null KB transferred, null DOM elements.\n"
              "\nMeasured in the user's own Chrome (their extensions and machine): compare runs rather than reading "
              "one number alone.");
}

// The upper bounds are inclusive, and times are rounded before they are compared: 2500.4 becomes
// 2500 and is still good, while 2500.5 becomes 2501 and needs improvement. The layout shift is
// compared as it stands, so 0.251 is poor although two decimals would make it 0.25.
TEST(PerformanceReport, vitals_are_rated_on_the_rounded_times_and_the_unrounded_shift) {
    struct Case {
        Json snapshot;
        const char* line;
    };
    // Zero is a measurement, not a gap: a shift of 0 is rated good and a load time of 0 is
    // printed. Each snapshot holds only the members its line needs, so the other vitals are
    // missing in the same report and must not disturb it.
    const Case cases[] = {
        {{{"lcp", {{"ms", 2500.4}}}}, "- Largest Contentful Paint: 2500 ms (good)"},
        {{{"lcp", {{"ms", 2500.5}, {"element", "#hero"}}}},
         "- Largest Contentful Paint: 2501 ms (needs improvement), the element: #hero"},
        {{{"lcp", {{"ms", 4000}}}}, "- Largest Contentful Paint: 4000 ms (needs improvement)"},
        {{{"lcp", {{"ms", 4001}}}}, "- Largest Contentful Paint: 4001 ms (poor)"},
        {{{"cls", 0.1}}, "- Cumulative Layout Shift: 0.1 (good)"},
        {{{"cls", 0.25}}, "- Cumulative Layout Shift: 0.25 (needs improvement)"},
        {{{"cls", 0.251}}, "- Cumulative Layout Shift: 0.251 (poor)"},
        {{{"cls", 0}}, "- Cumulative Layout Shift: 0 (good)"},
        {{{"inp", 120}}, "- Interaction to Next Paint: 120 ms (good)"},
        {{{"fcp", 1800}, {"ttfb", 1801}},
         "- First Contentful Paint: 1800 ms (good); time to first byte: 1801 ms (poor)"},
        {{{"load", 0}, {"domContentLoaded", 850.2}}, "- DOM content loaded 850 ms, load 0 ms"},
    };
    // The newlines on both sides make the search match a whole line. Without them a report with
    // extra text after the rating, such as an unexpected element, would still pass.
    for (const Case& c : cases) {
        std::string report = performance_report(c.snapshot, false, Json::object());
        EXPECT_NE(report.find(std::string("\n") + c.line + "\n"), std::string::npos) << report;
    }
}

TEST(PerformanceReport, lists_and_main_thread_figures_follow_the_vitals) {
    // Some members are incomplete or of the wrong type on purpose: the blocking list holds numbers
    // instead of addresses, and the script in the long frame has only a time and a source.
    Json snapshot = {
        {"url", "http://h/"},
        {"shiftSources", {{{"selector", "#ad"}, {"value", 0.05}}}},
        {"longFrames", {{{"ms", 120}, {"blocking", 70}, {"scripts", {{{"ms", 90}, {"source", "a.js run"}}}}}}},
        {"blocking", {1, 2}},
        {"requests", 8},
        {"totalKb", 300},
        {"domNodes", 42},
        {"slow", {{{"ms", 900}, {"kb", 12}, {"type", "script"}, {"url", "http://h/a.js"}}}}};
    // Durations come in seconds and are shown in milliseconds, so 0.0124 becomes 12 ms; the heap
    // size comes in bytes, so 1536 becomes 1.5 KB. No style duration or layout count is given, and
    // both read as 0.
    Json metrics = {{"metrics",
                     {{{"name", "ScriptDuration"}, {"value", "x"}},
                      {{"name", "ScriptDuration"}, {"value", 0.5}},
                      {{"name", "LayoutDuration"}, {"value", 0.0124}},
                      {{"name", "JSHeapUsedSize"}, {"value", 1536}}}}};
    std::vector<std::string> lines = lines_of(performance_report(snapshot, false, metrics));
    // The first seven lines are the title, a blank line, the vitals heading and the four vitals
    // lines, which other tests cover. A line added to that block moves this offset.
    std::vector<std::string> tail(lines.begin() + 7, lines.end());
    // The numbers in the blocking list print nothing, yet their heading stays because the list is
    // not empty. The script's missing detail leaves an empty pair of parentheses.
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "", "What shifted:", "- #ad (0.05)", "",
                        "Long animation frames (main thread busy), with the scripts in them:",
                        "- 120 ms (blocking 70 ms)", "    90 ms a.js run ()", "", "Render-blocking resources:", "",
                        "8 requests, 300 KB transferred, 42 DOM elements.", "",
                        "Slowest requests:", "- 900 ms, 12 KB, script: http://h/a.js",
                        // The first ScriptDuration decides, and it is no number.
                        "", "Main thread so far: script 0 ms, style 0 ms, layout 12 ms, 0 layouts; JS heap 1.5 KB.", "",
                        "Measured in the user's own Chrome (their extensions and machine): compare runs rather than "
                        "reading one number alone."}));
}

// ---- emulation ----

TEST(Emulation, params_become_steps_with_their_labels) {
    // Labels and error are checked together because an error does not discard the steps planned
    // before it: a tablet with network 5g keeps the tablet step and still reports the network.
    struct Case {
        Json params;
        std::vector<std::string> labels;
        std::optional<std::string> error;
    };
    // Device names are matched with their case, so Phone is refused. The 4g network given beside
    // it yields no label, so planning stops at the bad device.
    const std::string unknown_device = "unknown device `Phone`: phone, tablet, laptop or desktop (or width and height)";
    const std::string nothing =
        "say what to emulate: device (or width and height), network, cpu, color_scheme, reduced_motion, geolocation, "
        "timezone or locale; or reset";
    // Out-of-range numbers are clamped, not refused: 100 by 5000 becomes 200 by 4000, and a CPU
    // factor of 0.5 or 50 becomes 1 or 20. A value of the wrong type counts as absent, such as
    // width 390.5 or cpu "4", and so does a location without a longitude or reduced_motion false;
    // if nothing else is left, the error asks what to emulate. An explicit size overrides the
    // device's own and drops its scale to 1 but keeps its name, hence phone 500 by 900 at 1.
    const Case cases[] = {
        {{{"device", "phone"}, {"network", "slow-3g"}, {"cpu", 4}},
         {"phone 390\u00d7844 at 3\u00d7", "slow-3g network", "CPU 4\u00d7 slower"},
         std::nullopt},
        {{{"device", "Phone"}, {"network", "4g"}}, {}, unknown_device},
        {{{"width", 100}, {"height", 5000}}, {"mobile 200\u00d74000 at 1\u00d7"}, std::nullopt},
        {{{"width", 1280}, {"height", 800}, {"scale", 2}}, {"screen 1280\u00d7800 at 2\u00d7"}, std::nullopt},
        {{{"width", 390.5}, {"height", 844}}, {}, nothing},
        {{{"device", "phone"}, {"width", 500}, {"height", 900}}, {"phone 500\u00d7900 at 1\u00d7"}, std::nullopt},
        {{{"device", "tablet"}, {"network", "5g"}},
         {"tablet 820\u00d71180 at 2\u00d7"},
         "unknown network `5g`: offline, slow-3g, fast-3g, 4g or none"},
        {{{"cpu", 0.5}}, {"CPU 1\u00d7 slower"}, std::nullopt},
        {{{"cpu", 50}}, {"CPU 20\u00d7 slower"}, std::nullopt},
        {{{"cpu", 2.5}}, {"CPU 2.5\u00d7 slower"}, std::nullopt},
        {{{"cpu", "4"}, {"reduced_motion", false}, {"geolocation", {{"latitude", 1}}}}, {}, nothing},
        {{{"geolocation", {{"latitude", 10}, {"longitude", 2.3522}, {"accuracy", 5}}}},
         {"location 10.0000, 2.3522"},
         std::nullopt},
        {{{"color_scheme", "dark"}, {"reduced_motion", true}, {"timezone", "Asia/Tokyo"}, {"locale", "fr-FR"}},
         {"dark colour scheme", "reduced motion", "time zone Asia/Tokyo", "locale fr-FR"},
         std::nullopt},
        {Json::array(), {}, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.dump());
        EmulationPlan plan = plan_emulation(c.params);
        EXPECT_FALSE(plan.reset);
        std::vector<std::string> labels;
        // One step can carry several labels, so they are flattened in step order before the
        // comparison; how the labels are grouped into steps is left to the next test.
        for (const EmulationStep& step : plan.steps)
            labels.insert(labels.end(), step.labels.begin(), step.labels.end());
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(plan.error, c.error);
    }
    // Reset wins over anything given with it, here a device.
    EXPECT_TRUE(plan_emulation({{"reset", true}, {"device", "phone"}}).reset);
}

// Three parameters give two steps. Colour scheme and reduced motion share one setEmulatedMedia
// command that lists both features, and the touch command travels inside the device step as its
// follow-up.
TEST(Emulation, the_device_step_sends_its_size_then_touch_and_media_go_in_one_command) {
    EmulationPlan plan = plan_emulation({{"device", "phone"}, {"color_scheme", "dark"}, {"reduced_motion", true}});
    // An assertion, because the lines below index both steps and would read past the end if one
    // were missing.
    ASSERT_EQ(plan.steps.size(), 2u);
    // The dump fixes the key order and the number types as well as the values: the sizes are
    // integers, while the scale is a floating-point 3.0.
    EXPECT_EQ(plan.steps[0].command.params.dump(),
              R"({"width":390,"height":844,"deviceScaleFactor":3.0,"mobile":true})");
    ASSERT_TRUE(plan.steps[0].then);
    EXPECT_EQ(plan.steps[0].then->method, "Emulation.setTouchEmulationEnabled");
    EXPECT_EQ(plan.steps[1].command.method, "Emulation.setEmulatedMedia");
    EXPECT_EQ(plan.steps[1].command.params.dump(), R"({"features":[{"name":"prefers-color-scheme","value":"dark"},)"
                                                   R"({"name":"prefers-reduced-motion","value":"reduce"}]})");
    std::vector<std::string> reset;
    for (const EmulationCommand& command : emulation_reset_commands()) reset.push_back(command.method);
    EXPECT_EQ(reset.size(), 8u);
    // The order of the reset commands matters to this check: the third one restores the network. A
    // throughput of -1 turns throttling off, where 0 would not mean unlimited.
    EXPECT_EQ(emulation_reset_commands()[2].params.dump(),
              R"({"offline":false,"latency":0,"downloadThroughput":-1,"uploadThroughput":-1})");
}

// ---- request mocks ----

TEST(MockRules, a_new_rule_is_checked_in_order_and_filled_with_defaults) {
    struct Case {
        Json params;
        std::optional<std::string> error;
    };
    // A url of blanks alone counts as missing, and the failure names are matched with their case.
    // An empty fail is refused rather than taken as no failure. A line break in content_type is
    // reported under the header name it would be sent as. The last entry is the accepted side of
    // the length limit: 2048 characters pass and 2049 do not.
    const Case refused[] = {
        {{{"url", "   "}}, "`url`: the addresses to answer, with * for any part (`*/api/orders*`)"},
        {{{"url", std::string(2049, 'a')}}, "`url` is too long (2048 characters at most)"},
        {{{"url", "*"}, {"fail", "Offline"}}, "`fail`: failed, timed_out, offline or aborted"},
        {{{"url", "*"}, {"fail", ""}}, "`fail`: failed, timed_out, offline or aborted"},
        {{{"url", "*"}, {"headers", {{"X Bad", "1"}}}},
         "`X Bad` is not a header name (letters, digits and !#$%&'*+-.^_`|~ only)"},
        {{{"url", "*"}, {"headers", {{"X-A", "1\n2"}}}}, "the `X-A` header's value has a line break in it"},
        {{{"url", "*"}, {"content_type", "a\nb"}}, "the `Content-Type` header's value has a line break in it"},
        {{{"url", std::string(2048, 'a')}}, std::nullopt},
    };
    for (const Case& c : refused) {
        // An accepted rule is turned into an empty optional, so accepted and refused cases are
        // compared in the same way. The failure message cuts the parameters to 60 characters
        // because two of the addresses are about two thousand long.
        auto rule = read_mock_rule(c.params);
        EXPECT_EQ(rule ? std::nullopt : std::optional(rule.error().message()), c.error)
            << c.params.dump().substr(0, 60);
    }
    struct Filled {
        Json params;
        std::uint16_t status;
        std::uint64_t delay;
        std::string body;
        std::string type;
    };
    // Whole numbers out of range are clamped: status 42 becomes 100 and 1000 becomes 599, a delay
    // of 120000 becomes 60000 and -5 becomes 0. A status that is no whole number, such as 404.5 or
    // "404", falls back to 200. An object body is serialised with its key order kept and typed as
    // JSON, while the string "[1]" stays plain text although it looks like JSON. An empty
    // content_type is kept, not replaced by the default.
    const Filled filled[] = {
        {{{"url", "*"}, {"status", 42}, {"delay_ms", 120000}, {"body", {{"b", 1}, {"a", 2}}}},
         100,
         60000,
         R"({"b":1,"a":2})",
         "application/json"},
        {{{"url", "*"}, {"status", 1000}, {"delay_ms", -5}, {"body", "[1]"}},
         599,
         0,
         "[1]",
         "text/plain; charset=utf-8"},
        {{{"url", "*"}, {"status", 404.5}, {"body", 0}}, 200, 0, "0", "text/plain; charset=utf-8"},
        {{{"url", "*"}, {"status", "404"}, {"body", nullptr}, {"content_type", ""}}, 200, 0, "", ""},
    };
    for (const Filled& c : filled) {
        auto rule = read_mock_rule(c.params);
        ASSERT_TRUE(rule) << c.params.dump();
        EXPECT_EQ(rule->status, c.status);
        EXPECT_EQ(rule->delay_ms, c.delay);
        EXPECT_EQ(rule->body, c.body);
        EXPECT_EQ(rule->content_type, c.type);
    }
    // The address keeps its outer blanks, although an address of blanks alone is refused. The
    // method is put in upper case, a numeric header value becomes text, and a fail that is not a
    // string is ignored, unlike an empty string, which is refused.
    auto headed = read_mock_rule({{"url", " */x "}, {"method", "post"}, {"fail", 3}, {"headers", {{"X-N", 3}}}});
    ASSERT_TRUE(headed);
    EXPECT_EQ(headed->url, " */x ");
    EXPECT_EQ(headed->method, "POST");
    EXPECT_FALSE(headed->fail);
    EXPECT_EQ(headed->headers, (std::vector<std::pair<std::string, std::string>>{{"X-N", "3"}}));
}

// Address and method together identify a rule. Replacing one drops the old entry and appends the
// new one, so the order changes and the hit count starts again.
TEST(MockRules, a_rule_for_the_same_address_and_method_replaces_the_old_one_at_the_end) {
    std::vector<MockRule> rules;
    add_mock_rule(rules, *read_mock_rule({{"url", "*/api/orders*"}, {"body", Json::array()}}));
    add_mock_rule(rules, *read_mock_rule({{"url", "*/b"}, {"method", "GET"}, {"fail", "offline"}, {"delay_ms", 1500}}));
    // Gives the rule a count that must be gone after the replacement below; the listing shows 0
    // for it.
    rules[1].hits = 4;
    add_mock_rule(rules, *read_mock_rule({{"url", "*/c"}}));
    add_mock_rule(rules, *read_mock_rule({{"url", "*/b"}, {"method", "get"}, {"fail", "offline"}, {"delay_ms", 1500}}));
    add_mock_rule(rules, *read_mock_rule({{"url", "*/b"}}));
    // Index 0 is still the orders rule, because the replacement only moved entries behind it.
    rules[0].refused = "the browser closed";
    EXPECT_EQ(mock_list_text(rules),
              "Mocked requests:\n"
              "- any */api/orders* \u2192 200 application/json (2 bytes); answered 0 time(s); Chrome refused the last "
              "answer, so that request went to the network: the browser closed\n"
              "- any */c \u2192 200 text/plain; charset=utf-8 (0 bytes); answered 0 time(s)\n"
              "- GET */b \u2192 fails (offline) after 1500 ms; answered 0 time(s)\n"
              "- any */b \u2192 200 text/plain; charset=utf-8 (0 bytes); answered 0 time(s)");
    EXPECT_EQ(mock_list_text({}), "No request is mocked.");
    // The patterns follow the order of the rules, so the first belongs to the orders address.
    // After the replacement index 2 is the offline GET rule, which is why the next check uses it.
    EXPECT_EQ(mock_patterns(rules)[0].dump(), R"({"urlPattern":"*/api/orders*","requestStage":"Request"})");
    EXPECT_EQ(fail_params(rules[2], "7").dump(), R"({"requestId":"7","errorReason":"InternetDisconnected"})");
}

TEST(MockRules, the_answer_puts_the_rule_content_type_first_and_encodes_the_body) {
    auto rule = read_mock_rule({{"url", "*"}, {"status", 201}, {"body", "hi"}, {"headers", {{"Content-Type", "x/y"}}}});
    ASSERT_TRUE(rule);
    // The rule's own content type leads, and a Content-Type among the custom headers is sent after
    // it, not merged. The body goes out in base64, so "hi" becomes aGk=.
    EXPECT_EQ(fulfil_params(*rule, "r1").dump(),
              R"({"requestId":"r1","responseCode":201,"responseHeaders":[{"name":"Content-Type","value":)"
              R"("text/plain; charset=utf-8"},{"name":"Content-Type","value":"x/y"}],"body":"aGk="})");
    rule->body.clear();
    // An empty body must still be present as an empty string; a missing key would read as null and
    // not compare equal.
    EXPECT_EQ(fulfil_params(*rule, "r1")["body"], "");
}

TEST(MockRules, addresses_match_the_whole_pattern_byte_for_byte) {
    struct Case {
        const char* pattern;
        const char* url;
        bool match;
    };
    // A star takes any run of characters, including none, and a question mark takes exactly one.
    // The whole address has to be used up: without a final star the query ?page=2 prevents a
    // match, and the extra d makes xaybzzcd fail. Letters are compared with their case, and a
    // backslash does not escape the question mark after it.
    const Case cases[] = {
        {"*", "", true},
        {"*", "https://h/anything?q=1", true},
        {"", "x", false},
        {"*/api/orders", "https://h/api/orders?page=2", false},
        {"*/api/orders*", "https://h/api/orders?page=2", true},
        {"https://h/a?", "https://h/ab", true},
        {"https://h/a?", "https://h/a", false},
        {"*/API/*", "https://h/api/x", false},
        {"*a*b*c", "xaybzzc", true},
        {"*a*b*c", "xaybzzcd", false},
        {"a\\?", "a?", false},
    };
    for (const Case& c : cases) EXPECT_EQ(url_glob_match(c.pattern, c.url), c.match) << c.pattern << " " << c.url;
}

// ---- audit ----

TEST(AuditReport, categories_keep_their_order_with_the_console_count_under_best_practices) {
    // The categories are given in reverse, so the expected order has to come from the report
    // itself. The 7 is not a finding object; it still counts as a problem and prints as a question
    // mark. Null selectors and details drop their separators too.
    Json findings = {
        {"best-practices", Json::array()},
        {"seo", Json::array()},
        {"accessibility",
         {{{"rule", "Image without alt text"}, {"selector", "main > img:nth-of-type(2)"}, {"detail", "http://h/a.png"}},
          {{"rule", "No canonical link"}, {"selector", nullptr}, {"detail", nullptr}},
          7}},
    };
    // The three console errors are folded into one entry, so best practices counts 1 problem, not
    // 3.
    EXPECT_EQ(audit_report(findings, 3),
              "Accessibility: 3 problem(s)\n"
              "- Image without alt text \u2014 main > img:nth-of-type(2): http://h/a.png\n"
              "- No canonical link\n"
              "- ?\n"
              "\n"
              "SEO: no problems found\n"
              "\n"
              "Best practices: 1 problem(s)\n"
              "- 3 errors in the console (chrome_errors shows them)\n"
              "\n"
              "These checks read the page as it is now (a part of what Lighthouse checks); fix what they find, then "
              "audit again.");
    // A category that is missing or is not a list is left out entirely, while an empty list is
    // reported as having no problems. A console count of 0 adds no entry.
    EXPECT_EQ(audit_report({{"seo", "x"}, {"best-practices", Json::array()}}, 0),
              "Best practices: no problems found\n\nThese checks read the page as it is now (a part of what "
              "Lighthouse checks); fix what they find, then audit again.");
    // Without any category there is no best-practices section to hold the five console errors, so
    // a single line remains.
    EXPECT_EQ(lines_of(audit_report(Json::array(), 5)).size(), 1u);
    // An empty choice asks for all three categories in report order. The call ends with the chosen
    // names as a JSON array argument.
    EXPECT_NE(audit_call({}).find(R"(["accessibility","seo","best-practices"]))"), std::string::npos);
    EXPECT_TRUE(audit_call({"seo"}).ends_with(R"()(["seo"]))"));
}

// ---- log listings ----

PageLog sample_log() {
    // Holds 152 entries: 150 info lines, one warning and one error, in that order. The error's
    // stack has 20 frames with carriage returns before the newlines, more than a listing shows, so
    // both the cut and the line-end handling are exercised.
    PageLog log;
    for (int i = 0; i < 150; ++i)
        log.push_console(ConsoleLevel::Info, fmt::format("line {}", i), std::nullopt, std::nullopt);
    log.push_console(ConsoleLevel::Warn, "Slow THING", "http://h/a.js:3", std::nullopt);
    std::string stack;
    for (int i = 0; i < 20; ++i) stack += fmt::format("at f{} (http://h/a.js:{}:1)\r\n", i, i + 1);
    log.push_console(ConsoleLevel::Error, "boom", "http://h/a.js:1:2", stack);
    return log;
}

TEST(LogListings, the_newest_entries_that_pass_come_oldest_first) {
    PageLog log = sample_log();
    struct Case {
        ConsoleFilter filter;
        std::size_t lines;
        const char* first;
    };
    const Case cases[] = {
        // The newest hundred entries; the error's stack adds eight lines.
        {{}, 108, "[info] line 52"},
        {{.limit = 1}, 9, "[error] boom  (http://h/a.js:1:2)"},
        {{.least = least_level("warn")}, 10, "[warn] Slow THING  (http://h/a.js:3)"},
        {{.contains = "slow thing"}, 1, "[warn] Slow THING  (http://h/a.js:3)"},
        {{.mark = log.next_seq}, 1, "Nothing logged."},
    };
    for (const Case& c : cases) {
        auto lines = lines_of(console_listing(log, c.filter));
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.front(), c.first);
    }
    // The error line comes first, so frame n is at index n + 1 and the last of the eight shown is
    // f7. An exact match also proves that the carriage returns are gone.
    auto error = lines_of(console_listing(log, {.limit = 1}));
    EXPECT_EQ(error[1], "    at f0 (http://h/a.js:1:1)");
    EXPECT_EQ(error[8], "    at f7 (http://h/a.js:8:1)");
    EXPECT_EQ(least_level("verbose"), ConsoleLevel::Debug);
    EXPECT_EQ(least_level("log"), ConsoleLevel::Info);
}

TEST(LogListings, requests_show_their_outcome_and_details) {
    PageLog log;
    // Returns a pointer to the entry inside the log so that a test can fill in further fields.
    // Each pointer is used before the next request is pushed.
    auto add = [&](std::string id, std::string kind, std::optional<std::uint16_t> status,
                   std::optional<std::string> error) {
        NetworkEntry entry;
        entry.request_id = std::move(id);
        entry.url = "https://H/api/" + entry.request_id;
        entry.kind = std::move(kind);
        entry.status = status;
        entry.error = std::move(error);
        return &log.push_request(std::move(entry));
    };
    add("1", "XHR", std::nullopt, std::nullopt);
    // An empty kind leaves nothing before the comma in the listing, while size and duration appear
    // only once they are set.
    NetworkEntry* done = add("2", "", 200, std::nullopt);
    done->size = 500;
    done->duration_ms = 12;
    add("3", "Fetch", 404, std::nullopt)->status_text = "Not Found ";
    add("4", "Fetch", 304, std::nullopt);
    // An error takes the place of the status, so this request lists as canceled although it has a
    // 200.
    add("5", "Script", 200, "canceled");
    EXPECT_EQ(network_listing(log, {}),
              "#1 GET https://H/api/1 \u2192 pending (xhr)\n"
              "#2 GET https://H/api/2 \u2192 200 (, 500 B, 12 ms)\n"
              "#3 GET https://H/api/3 \u2192 404 Not Found (fetch)\n"
              "#4 GET https://H/api/4 \u2192 304 (fetch)\n"
              "#5 GET https://H/api/5 \u2192 canceled (script)");
    // Only the 404 and the canceled request count as errors; the pending one and the 304 do not.
    EXPECT_EQ(lines_of(network_listing(log, {.errors_only = true})).size(), 2u);
    EXPECT_EQ(network_listing(log, {.kind = "xhr"}), "#1 GET https://H/api/1 \u2192 pending (xhr)");
    EXPECT_EQ(network_listing(log, {.contains = "API/2"}).substr(0, 2), "#2");
    // An empty kind is still a filter, not the absence of one: one line comes back instead of
    // five.
    EXPECT_EQ(lines_of(network_listing(log, {.kind = ""})).size(), 1u);
    EXPECT_EQ(network_listing(log, {.mark = log.next_seq}), "No requests.");
}

TEST(LogListings, one_request_in_full_with_its_body_hidden_or_cut) {
    NetworkEntry entry;
    entry.request_id = "9";
    entry.method = "POST";
    entry.url = "https://h/login";
    entry.kind = "Fetch";
    entry.mime_type = "application/json";
    entry.status = 200;
    entry.request_headers = {{"Cookie", "\u2022\u2022\u2022\u2022"}};
    entry.post_data = "user=a&password=\u2022\u2022\u2022\u2022";
    // The cookie and the password are already masked in the entry and are printed as they stand.
    // The access token in the body is masked by request_details itself, which leaves the other
    // members readable. The blank after 200 is where the empty status text would go.
    EXPECT_EQ(request_details(entry, Json{{"body", R"({"access_token":"abc","n":1})"}}),
              "POST https://h/login\nStatus: 200 \nType: Fetch application/json\n"
              "\nRequest headers:\n  Cookie: \u2022\u2022\u2022\u2022\n"
              "\nSent:\nuser=a&password=\u2022\u2022\u2022\u2022\n"
              "\nBody:\n{\"access_token\":\"\u2022\u2022\u2022\u2022\",\"n\":1}\n");
    NetworkEntry pending;
    pending.url = "u";
    pending.mime_type = "image/png";
    // With no body result at all the body section is left out, unlike a failed fetch, which is
    // reported with its reason.
    EXPECT_EQ(request_details(pending, std::nullopt), "GET u\nStatus: pending\nType:  image/png\n\nRequest headers:\n");
    EXPECT_TRUE(
        request_details(pending, Json{{"base64Encoded", true}}).ends_with("\nBody: binary (image/png), not shown.\n"));
    // The context comes before the cause in the printed message.
    base::Result<Json> failed = base::fail(base::Error("No resource").context("the browser refused"));
    EXPECT_TRUE(
        request_details(pending, failed).ends_with("\nBody: not available (the browser refused: No resource).\n"));
    // The body is longer than what is shown, so the text must end with the cut mark, with at least
    // 65536 of its characters before it.
    std::string shown = request_details(pending, Json{{"body", std::string(100000, 'x')}});
    EXPECT_TRUE(shown.ends_with(std::string(65536, 'x') + "\n\u2026 (cut)\n"));
}

TEST(ErrorsReport, errors_name_their_scripts_once_and_map_their_places) {
    // Each of the 13 errors names its own script and also s0 in its stack. Counting s0 once leaves
    // 13 scripts, and the list stops at 12, so s12 is dropped.
    std::vector<ErrorRecord> errors;
    for (int i = 0; i < 13; ++i)
        errors.push_back({"e", fmt::format("http://h/s{}.js:1:1", i), fmt::format("at f (http://h/s0.js:2:1)")});
    auto scripts = error_scripts(errors);
    ASSERT_EQ(scripts.size(), 12u);
    EXPECT_EQ(scripts.front(), "http://h/s0.js");
    EXPECT_EQ(scripts.back(), "http://h/s11.js");

    auto map = read_source_map(R"({"version":3,"sources":["src/app.ts"],"mappings":"AAAA;AACA"})");
    ASSERT_TRUE(map);
    SourceMaps maps{{"http://h/s0.js", *map}};
    std::string stack;
    for (int i = 0; i < 30; ++i) stack += "at g (http://h/s0.js:2:1)\n";
    std::vector<ErrorRecord> two{{"plain", std::nullopt, std::nullopt}, {"Uncaught x", "http://h/s0.js:1:1", stack}};
    // No workspace folders are passed, so every mapped place carries the mark that it is not in
    // the workspace. The first error and the heading of the second take two of the twelve lines,
    // which leaves ten for a stack of thirty frames.
    auto lines = lines_of(errors_report({}, two, maps));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "[error] plain");
    EXPECT_EQ(lines[1], "[error] Uncaught x  (src/app.ts:1:1 (not in the workspace))");
    EXPECT_EQ(lines[2], "    at g (src/app.ts:2:1 (not in the workspace))");
    // Takes the text from the last newline on, so only the closing note is compared.
    EXPECT_EQ(errors_report({}, two, {}).substr(errors_report({}, two, {}).rfind('\n')),
              "\n(No source maps were found: places are in the built scripts.)");

    PageLog log = sample_log();
    log.push_console(ConsoleLevel::Error, "second", std::nullopt, std::nullopt);
    auto newest = newest_errors(log, 1);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].text, "second");
    // The limit of 20 exceeds the two errors in the log. The older one comes first, and the info
    // lines and the warning are passed over.
    EXPECT_EQ(newest_errors(log, 20).front().text, "boom");
}

// ---- number text ----

TEST(PerformanceReport, numbers_are_written_shortest_and_never_in_exponent_form) {
    // The tiny value would normally print as 1e-07, and negative zero must lose its sign.
    const std::pair<double, const char*> cases[] = {{1234, "1234"},      {0, "0"},     {0.05, "0.05"},
                                                    {1e-7, "0.0000001"}, {2.5, "2.5"}, {-0.0, "0"}};
    for (auto [value, text] : cases) EXPECT_EQ(number_text(value), text);
}

}  // namespace
}  // namespace browser::devtools
