/*
 * Pins the JSON form of test cases and their steps, run reports and suite results: what is
 * accepted, the exact words for much of what is refused, and the layout written back. Much of it
 * is tables of input beside expected text, with small helpers that turn a reading into a string or
 * a step. Steps go through two stages, text to a generic record and record to step, while the
 * other records are parsed straight from text. Round trips write a value, read it again and
 * compare, so a field lost on either side shows up. The checks work on strings in memory and need
 * no set-up or order between them.
 */
#include <gtest/gtest.h>

#include <string>

#include "uitest/report.h"
#include "uitest/suite_result.h"
#include "uitest/test_case.h"

namespace uitest {
namespace {

// One row of a refusal table: the input, and the complete message it must give, causes included.
struct Refusal {
    const char* text;
    const char* message;
};

// Gives "(read)" for input that was accepted, so a row that should have been refused fails with a
// readable mismatch instead of reaching for an error that is not there.
std::string message_of(const base::Result<TestCase>& read) {
    return read ? std::string("(read)") : read.error().with_causes();
}

TEST(TestCaseReading, refuses_what_does_not_fit_with_the_readers_words) {
    // Columns count from 1: the second `kind` begins at column 53 and the stray `x` stands at 65.
    // In the positional form the kind comes first and is left out of the length, so `["web"]` has
    // length 0. A whole test case names 5 elements, but two are refused because the third, the
    // target, has no default. Kinds are matched by exact case.
    const Refusal cases[] = {
        {R"({"description":"","target":{"kind":"web","url":"u"}})", "missing field `name`"},
        {R"({"name":"a","target":{"kind":"web","url":"u"}})", "missing field `description`"},
        {R"({"name":"a","description":""})", "missing field `target`"},
        {R"({"name":"a","description":"","target":{"url":"u"}})", "missing field `kind`"},
        {R"({"name":"a","description":"","target":{"kind":"android","url":"u"}})", "missing field `package`"},
        {R"({"name":"a","description":"","target":{"kind":"web","kind":"web","url":"u"}})",
         "duplicate field `kind` at line 1 column 53"},
        {R"({"name":"a","description":"","target":{"kind":"Web","url":"u"}})",
         "unknown variant `Web`, expected `web` or `android`"},
        {R"({"name":"a","description":"","target":"web"})",
         "invalid type: string \"web\", expected internally tagged enum Target"},
        {R"({"name":"a","description":"","target":["web"]})",
         "invalid length 0, expected struct variant Target::Web with 1 element"},
        {R"({"name":"a","description":"","target":[]})", "missing field `kind`"},
        {R"(["a","d"])", "invalid length 2, expected struct TestCase with 5 elements"},
        {R"({"name":1,"description":"","target":{"kind":"web","url":"u"}})",
         "invalid type: integer `1`, expected a string"},
        {R"({"name":"a","description":"","target":{"kind":"web","url":"u"},"clean":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"name":"a","description":"","target":{"kind":"web","url":"u"}} x)",
         "trailing characters at line 1 column 65"},
        {R"({"name":"a","description":"","target":{"kind":"web","url":"u"},"steps":[{"do":"click","nth":-1}]})",
         "invalid value: integer `-1`, expected usize"},
        {R"({"name":"a","description":"","target":{"kind":"web","url":"u"},"steps":[{"do":"click","nth":1.5}]})",
         "invalid type: floating point `1.5`, expected usize"},
    };
    // Comparing the whole message means a change of wording, even in a cause, fails here; the
    // input is printed to show which row it was.
    for (const Refusal& c : cases) EXPECT_EQ(message_of(parse_test_case(c.text)), c.message) << c.text;
}

TEST(TestCaseReading, takes_any_member_order_and_positional_forms_and_writes_its_own_order) {
    // Members come in reverse, `kind` follows the `url` it governs, and `extra` is unknown. None
    // of this may matter to the reader.
    const auto web = parse_test_case(
        R"({"extra":[1,{"x":2}],"target":{"url":"http://localhost:3000","kind":"web"},"description":"","name":"Sign in","clean":null})");
    ASSERT_TRUE(web) << web.error().with_causes();
    EXPECT_EQ(web->target, Target::web("http://localhost:3000"));
    EXPECT_FALSE(web->clean.has_value());
    // With `clean` unset the target decides: a web test starts clean, the Android one below does
    // not.
    EXPECT_TRUE(web->starts_clean());
    EXPECT_TRUE(web->steps.empty());
    // A null `clean` is written as no member at all; unknown members are gone.
    EXPECT_EQ(test_case_text(*web), R"({
  "name": "Sign in",
  "description": "",
  "target": {
    "kind": "web",
    "url": "http://localhost:3000"
  },
  "steps": []
}
)");

    // Both the record and its target are positional here. The two elements missing at the end,
    // `clean` and `steps`, take their defaults, so three of five are enough.
    const auto android = parse_test_case(R"(["Cart","adds",["android","com.shop"]])");
    ASSERT_TRUE(android) << android.error().with_causes();
    EXPECT_EQ(android->target, Target::android("com.shop"));
    EXPECT_FALSE(android->starts_clean());
    // An explicit `clean` overrides the default of the target, and it must survive being written
    // and read.
    TestCase clean = *android;
    clean.clean = true;
    EXPECT_TRUE(clean.starts_clean());
    EXPECT_EQ(parse_test_case(test_case_text(clean)).value(), clean);
}

TEST(TestCaseReading, nesting_deeper_than_128_levels_is_refused_even_in_a_skipped_member) {
    // 129 arrays inside the outer object make 130 levels, over the limit of 128. The member is one
    // the reader skips, so the limit has to hold while skipping too, or deep input could exhaust
    // the stack.
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    const std::string text =
        R"({"name":"a","description":"","target":{"kind":"web","url":"u"},"skipped":)" + deep + "}";
    // Only the phrase is looked for, so the rest of the message is free to change.
    EXPECT_NE(message_of(parse_test_case(text)).find("recursion limit exceeded"), std::string::npos);
    // 120 arrays and the outer object make 121 levels, which fits, showing that depth is what was
    // refused above and not the unknown member.
    const std::string fits = std::string(120, '[') + std::string(120, ']');
    EXPECT_TRUE(
        parse_test_case(R"({"name":"a","description":"","target":{"kind":"web","url":"u"},"skipped":)" + fits + "}"));
}

// Reports the failure of whichever stage refused the text, the JSON reading or the step reading,
// so one table can cover both.
std::string step_message(const std::string& text) {
    auto value = parse_record_text(text);
    if (!value) return value.error().with_causes();
    auto step = read_step(*value);
    return step ? std::string("(read)") : step.error().with_causes();
}

TEST(StepReading, refuses_each_misfit_with_its_message) {
    // Integers must be written as integers: `120.0` and `1.2e2` are refused for a tap although
    // both are whole. 9223372036854775808 is one past the largest i64, and 4294967296 one past the
    // largest u32. Step names are neither trimmed nor matched across case. Positional lengths
    // leave out the step name, so `["click_at",1]` has length 1. Too few and too many elements are
    // worded differently, and click, type and tap have no positional form.
    const Refusal cases[] = {
        {R"("open")", "invalid type: string \"open\", expected internally tagged enum Step"},
        {R"({})", "missing field `do`"},
        {R"([])", "missing field `do`"},
        {R"({"do":"open","do":"open","url":"u"})", "duplicate field `do` at line 1 column 14"},
        {R"({"do":3})", "invalid type: integer `3`, expected variant identifier"},
        {R"({"do":"Open","url":"u"})",
         "unknown variant `Open`, expected one of `open`, `click`, `click_at`, `type`, `press`, `scroll`, `launch`, "
         "`tap`, `swipe`, `type_text`, `key`, `expect_text`, `expect_no_text`, `expect_url`, `expect_look`"},
        {R"({"url":"u","do":"open "})",
         "unknown variant `open `, expected one of `open`, `click`, `click_at`, `type`, `press`, `scroll`, `launch`, "
         "`tap`, `swipe`, `type_text`, `key`, `expect_text`, `expect_no_text`, `expect_url`, `expect_look`"},
        {R"({"do":"open"})", "missing field `url`"},
        {R"({"do":"type","text":"a","submit":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"do":"click_at","x":"1","y":2})", "invalid type: string \"1\", expected f64"},
        {R"({"do":"tap","x":1.2e2,"y":2})", "invalid type: floating point `120.0`, expected i64"},
        {R"({"do":"tap","x":120.0,"y":2})", "invalid type: floating point `120.0`, expected i64"},
        {R"({"do":"tap","x":9223372036854775808,"y":2})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"do":"tap","x":1,"y":2,"screen":7})", "invalid type: integer `7`, expected a tuple of size 2"},
        {R"({"do":"tap","x":1,"y":2,"screen":[1]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"do":"swipe","x1":1,"y1":2,"x2":3,"y2":4,"screen":[1,2,3]})",
         "invalid length 3, expected 2 elements in sequence"},
        {R"({"do":"expect_look","id":"a","ignore":null})", "invalid type: unit value, expected a sequence"},
        {R"({"do":"expect_look","id":"a","ignore":[5]})", "invalid type: integer `5`, expected an array of length 4"},
        {R"({"do":"expect_look","id":"a","ignore":[[0,0,1]]})", "invalid length 3, expected an array of length 4"},
        {R"({"do":"expect_look","id":"a","ignore":[[0,0,1,1,1]]})",
         "invalid length 5, expected 4 elements in sequence"},
        {R"({"do":"expect_look","id":"a","ignore":[[0,-1,1,1]]})", "invalid value: integer `-1`, expected u32"},
        {R"({"do":"expect_look","id":"a","ignore":[[0,4294967296,1,1]]})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"(["press"])", "invalid length 0, expected struct variant Step::Press with 1 element"},
        {R"(["press","a","b"])", "invalid length 2, expected 1 element in sequence"},
        {R"(["click_at",1])", "invalid length 1, expected struct variant Step::ClickAt with 2 elements"},
        {R"(["swipe",1,2,3,4,[1,2],9])", "invalid length 6, expected 5 elements in sequence"},
        {R"(["click"])", "invalid type: sequence, expected struct variant Step::Click"},
        {R"(["type","a"])", "invalid type: sequence, expected struct variant Step::Type"},
        {R"(["tap",1,2])", "invalid type: sequence, expected struct variant Step::Tap"},
    };
    for (const Refusal& c : cases) EXPECT_EQ(step_message(c.text), c.message) << c.text;
}

// Takes the value of both stages unchecked, so it is only for text that is expected to read.
Step step_of(const std::string& text) { return read_step(parse_record_text(text).value()).value(); }

TEST(StepReading, reads_defaults_embedded_records_and_writes_them_back_in_declared_order) {
    struct Case {
        const char* text;
        const char* written;
    };
    // Written members follow the declared order whatever order came in. Those that equal their
    // default are left out: a null, `submit` false, a missing `ignore`. Unknown members are
    // dropped, which includes the `role` given to a tap. The click_at coordinate 120 comes back as
    // 120.0 because it is a floating-point number, while tap coordinates stay integers.
    const Case cases[] = {
        {R"({"url":"u","note":{"any":[1]},"do":"open"})", R"({"do":"open","url":"u"})"},
        {R"({"do":"click","nth":1,"name":"Save","role":"button","within":null})",
         R"({"do":"click","role":"button","name":"Save","nth":1})"},
        {R"({"do":"click"})", R"({"do":"click"})"},
        {R"({"submit":false,"selector":"#q","do":"type","text":"hi"})", R"({"do":"type","text":"hi","selector":"#q"})"},
        {R"({"do":"type","text":"hi","submit":true})", R"({"do":"type","text":"hi","submit":true})"},
        {R"({"do":"click_at","x":120,"y":-3.5})", R"({"do":"click_at","x":120.0,"y":-3.5})"},
        {R"({"do":"tap","x":-5,"y":2,"screen":null,"role":"button"})", R"({"do":"tap","x":-5,"y":2})"},
        {R"({"do":"tap","desc":"d","x":1,"y":2,"id":"i","screen":[1080,2400]})",
         R"({"do":"tap","x":1,"y":2,"id":"i","desc":"d","screen":[1080,2400]})"},
        {R"(["swipe",1,2,3,4])", R"({"do":"swipe","x1":1,"y1":2,"x2":3,"y2":4})"},
        {R"(["press","Enter"])", R"({"do":"press","key":"Enter"})"},
        {R"({"do":"expect_look","id":"home","ignore":[[0,0,0,0]]})",
         R"({"do":"expect_look","id":"home","ignore":[[0,0,0,0]]})"},
        {R"({"do":"expect_look","id":"home"})", R"({"do":"expect_look","id":"home"})"},
    };
    for (const Case& c : cases) {
        const Step step = step_of(c.text);
        EXPECT_EQ(base::to_json_text(step_json(step)), c.written) << c.text;
        // Reading the written form must give the same step, which shows that what was left out was
        // only defaults or unknown members.
        EXPECT_EQ(step_of(c.written), step) << c.text;
    }
    // The tap's `text` fills the middle member of its mark, and the members not given read as
    // empty strings.
    const auto tap = std::get<steps::Tap>(step_of(R"({"do":"tap","x":1,"y":2,"text":"OK"})"));
    EXPECT_EQ(tap.mark, (Mark{"", "OK", ""}));
    // A whole-number coordinate keeps its ".0" in the file.
    EXPECT_NE(test_case_text(TestCase{"t", "", Target::web("u"), {}, {steps::ClickAt{100, 2.5}}}).find("\"x\": 100.0"),
              std::string::npos);
}

TEST(ReportRecords, every_key_is_written_absent_values_as_null_and_reads_back) {
    // Starts from a report with only the needed members, in mixed order. A negative start time is
    // accepted.
    const auto partial = parse_report(R"({"steps":[{"step":{"do":"expect_look","id":"a"},"outcome":"passed","millis":5,
                         "visual":{"changed":0.1}}],"started_at":-3,"test":"t"})");
    ASSERT_TRUE(partial) << partial.error().with_causes();
    EXPECT_FALSE(partial->device || partial->variant || partial->picture);
    // Only `changed` was given; the rest of the visual result takes its defaults.
    EXPECT_EQ(partial->steps[0].visual, (Visual{0.1f, 0, {}, {}, {}, {}, false}));
    const std::string text = report_text(*partial);
    // Unlike the steps, a report writes absent values as null, in a fixed order.
    EXPECT_NE(text.find("\"device\": null,\n  \"variant\": null,\n  \"picture\": null"), std::string::npos) << text;
    // The value is a float. Widened to double and printed in full it would read
    // 0.10000000149011612, so this checks that the short form is written.
    EXPECT_NE(text.find("\"changed\": 0.1,"), std::string::npos) << text;
    EXPECT_EQ(parse_report(text).value(), *partial);

    // Fills the optional values left empty above, to show that set values survive the round trip
    // as well as absent ones.
    Report full = *partial;
    full.device = "emulator-5554";
    full.variant = variants::Device{"emulator-5554", "Pixel"};
    full.picture = std::array<std::uint32_t, 2>{1080, 2400};
    full.steps[0].outcome = StepOutcome::Failed;
    full.steps[0].error = "Nothing answered.";
    full.steps[0].hint = hints::StartApp{"localhost:3000"};
    full.steps[0].screenshot = "0.png";
    full.steps[0].visual = Visual{1, 7, "0-diff.png", "0-accepted.png", {{1, 2, 3, 4}}, {}, true};
    EXPECT_EQ(parse_report(report_text(full)).value(), full);
    // A device written in any member order reads the same and is written kind, serial, name.
    const auto reordered = parse_report(
        R"({"test":"t","started_at":1,"steps":[],"variant":{"name":"Pixel","serial":"s","kind":"device"}})");
    EXPECT_NE(report_text(reordered.value()).find("\"kind\": \"device\",\n    \"serial\": \"s\",\n    \"name\""),
              std::string::npos);

    // Among these, `steps` is missing altogether, `millis` is negative, which a duration may not
    // be though a start time may, and a second JSON value follows the report.
    for (const char* bad : {
             R"({"test":"t","started_at":1})",
             R"({"test":"t","started_at":1,"steps":[],"variant":{"kind":"screen","name":"a","width":1,"height":2}})",
             R"({"test":"t","started_at":1,"steps":[{"step":{"do":"open","url":"u"},"outcome":"passed","millis":-1}]})",
             R"({"test":"t","started_at":1,"steps":[]} {})",
         })
        EXPECT_FALSE(parse_report(bad)) << bad;
}

TEST(SuiteResultRecords, compact_text_holds_all_seven_keys_and_reads_back) {
    // `exit`, `stopped` and `partial` may be left out, as may a case's `millis`, `message`, `file`
    // and `line`.
    const auto bare = parse_suite_result(
        R"({"output":"ok","cases":[{"group":"cart","name":"adds","outcome":"skipped"}],"millis":3,"started_at":-1})");
    ASSERT_TRUE(bare) << bare.error().with_causes();
    EXPECT_FALSE(bare->exit || bare->stopped || bare->partial);
    // The text is on one line with no spaces and holds every key: absent values become null, while
    // the two flags become false.
    EXPECT_EQ(
        suite_result_text(*bare),
        R"({"started_at":-1,"millis":3,"exit":null,"stopped":false,"cases":[{"group":"cart","name":"adds",)"
        R"("outcome":"skipped","millis":null,"message":null,"file":null,"line":null}],"output":"ok","partial":false})");
    SuiteResult full = *bare;
    full.exit = -2;
    full.stopped = true;
    full.partial = true;
    // The name holds a non-ASCII letter and the message has quotes, so escaping is tested both
    // ways. 4294967295 is the largest line number that fits in 32 unsigned bits.
    full.cases[0] = Case{"g", "n\u00e9", CaseOutcome::Failed, 4, "boom \"x\"", "src/a.rs", 4294967295u};
    EXPECT_EQ(parse_suite_result(suite_result_text(full)).value(), full);

    for (
        const char* bad : {
            R"({"started_at":1,"millis":3,"output":""})",
            R"({"started_at":1,"millis":3,"cases":[]})",
            R"({"started_at":1,"millis":3,"cases":[{"group":"g","name":"n","outcome":"broken"}],"output":""})",
            R"({"started_at":1,"millis":3,"cases":[{"group":"g","name":"n","outcome":"passed","line":-1}],"output":""})",
            R"({"started_at":1,"millis":3,"cases":[{"group":"g","name":"n","outcome":"passed","line":4294967296}],"output":""})",
            R"({"started_at":1,"millis":3,"exit":2147483648,"cases":[],"output":""})",
        })
        EXPECT_FALSE(parse_suite_result(bad)) << bad;
    // The smallest text that reads. The first two rows above each lack one of its members, so it
    // is the missing `cases` or `output` that refuses them.
    EXPECT_TRUE(parse_suite_result(R"({"started_at":1,"millis":3,"cases":[],"output":""})"));
}

TEST(SuiteResultRecords, the_summary_counts_outcomes_and_says_how_the_command_ended) {
    // Builds a result with the given number of cases of each outcome and returns its summary. An
    // exit of nullopt stands for a command that gave no exit code.
    const auto with = [](int failed, int passed, int skipped, std::optional<std::int32_t> exit) {
        SuiteResult r;
        r.exit = exit;
        for (int i = 0; i < failed; ++i) r.cases.push_back({.outcome = CaseOutcome::Failed});
        for (int i = 0; i < passed; ++i) r.cases.push_back({.outcome = CaseOutcome::Passed});
        for (int i = 0; i < skipped; ++i) r.cases.push_back({.outcome = CaseOutcome::Skipped});
        return suite_summary(r);
    };
    // Counts of zero are left out, and exit code 1 adds nothing because the failed cases already
    // account for it.
    EXPECT_EQ(with(2, 10, 0, 1), "2 failed, 10 passed");
    EXPECT_EQ(with(0, 5, 1, 0), "5 passed, 1 skipped");
    // No case failed but the exit code is 101, so the summary has to say so, or the line would
    // look like a success.
    EXPECT_EQ(with(0, 5, 0, 101), "5 passed, and the command failed");
    EXPECT_EQ(with(0, 5, 0, std::nullopt), "5 passed, and the command did not end");
    // Without any cases the exit code alone decides the words: 0 passed, another code failed, none
    // could not run.
    EXPECT_EQ(with(0, 0, 0, 0), "Passed");
    EXPECT_EQ(with(0, 0, 0, -1), "Failed (exit -1)");
    EXPECT_EQ(with(0, 0, 0, std::nullopt), "Could not run");
    SuiteResult stopped;
    stopped.stopped = true;
    stopped.cases.push_back({});
    // Being stopped comes before everything else: there is a case to count and no exit code, yet
    // neither is mentioned.
    EXPECT_EQ(suite_summary(stopped), "Stopped");
}

}  // namespace
}  // namespace uitest
