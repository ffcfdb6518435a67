/*
 * Runs recorded workflows through browser::run_workflow_steps against a fake page held in memory,
 * then checks both the text the agent gets and the exact order of page operations. The fixture
 * builds a workflow from a list of steps, spawns the run on the test app and blocks until it ends,
 * while the fake page logs each call as one line. Because tests compare those lines literally, the
 * log format and the expectations have to change together. The last suite checks the argument
 * helpers directly, without a page.
 */
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "chrome_link/workflow_run.h"
#include "runtime/test_app.h"

namespace {

using base::Json;
using Reply = base::Result<Json>;

// Records each operation as one line and fails those it is told to.
class FakePage final : public browser::WorkflowPage {
public:
    std::vector<std::string> calls;
    // Holds whole log lines, not operation names. Failing `click {"selector":"#pay"}` therefore
    // leaves a second click on the same step by its label free to succeed.
    std::set<std::string> failing;
    std::string page_text = "Paid.";

    runtime::Task<Reply> open(std::string url) override { co_return done("open " + url); }
    runtime::Task<Reply> type_text(Json target, std::string text) override {
        co_return done("type " + text + " " + target.dump());
    }
    runtime::Task<Reply> select(Json target, std::vector<std::string> options) override {
        co_return done("select " + Json(options).dump() + " " + target.dump());
    }
    runtime::Task<Reply> press(std::string key) override { co_return done("press " + key); }
    runtime::Task<Reply> click(Json target) override { co_return done("click " + target.dump()); }
    runtime::Task<Reply> wait_for_address(std::string part, std::chrono::seconds limit) override {
        co_return done("wait " + part + " " + std::to_string(limit.count()));
    }
    // Logs directly instead of through done(), so an entry in `failing` has no effect on it. The
    // title and address are fixed, and only the text varies between tests.
    runtime::Task<Reply> snapshot() override {
        calls.push_back("snapshot");
        co_return Json{{"title", "Rent"}, {"url", "https://a.test/done"}, {"text", page_text}};
    }

private:
    // The call is logged before the failure check, so a failed attempt shows up in `calls` too.
    Reply done(std::string call) {
        calls.push_back(call);
        if (failing.contains(call)) return base::fail("no element matches it");
        return Json::object();
    }
};

class Runner : public ::testing::Test {
protected:
    // from_step counts from 1. Two results are nested here: the outer one says whether the task
    // ended at all, the inner one is the run's own reply, and either can come back as the failure.
    Reply run(std::vector<Json> steps, std::uint64_t from_step = 1, browser::ReplacementValues values = {}) {
        browser::Workflow workflow{
            .id = 1, .name = "Pay rent", .start_url = "https://a.test/", .steps = std::move(steps)};
        auto task = m_app.spawn(browser::run_workflow_steps(m_page, workflow, from_step, std::move(values)));
        auto outcome = m_app.block_on(task);
        if (!outcome) return base::fail("the run did not end");
        return std::move(*outcome);
    }
    // A failed reply marks the test as failed but yields an empty string, so the comparisons after
    // it still run without reading a missing value.
    std::string text(const Reply& reply) {
        EXPECT_TRUE(reply) << reply.error().with_causes();
        return reply ? reply->at("text").get<std::string>() : "";
    }

    runtime::TestApp m_app;
    // Shared with the run and kept here so that the log can be read afterwards. Calls pile up over
    // several runs in one test, which is why some tests clear them in between.
    std::shared_ptr<FakePage> m_page = std::make_shared<FakePage>();
};

const Json amount = {{"type", "fill"}, {"selector", "#amount"}, {"text", "Amount"}, {"value", "12"}};
const Json pay = {{"type", "click"}, {"selector", "#pay"}, {"text", "Pay"}};
const Json moved = {{"type", "navigate"}, {"url", "https://a.test/done?x=1"}};
const Json password = {{"type", "fill"}, {"selector", "#pw"}, {"text", "Password"}, {"secret", true}};

TEST_F(Runner, a_whole_run_opens_the_start_does_each_step_and_describes_the_page) {
    EXPECT_EQ(text(run({amount, pay, moved})),
              "Ran \u201cPay rent\u201d: all 3 steps.\n1. Opened https://a.test/\n2. Type \u201c12\u201d into "
              "\u201cAmount\u201d (#amount)\n3. Click \u201cPay\u201d (#pay)\n4. The page moves to "
              "https://a.test/done?x=1\n\nThe page now: Rent\nhttps://a.test/done\n\nPaid.\n\n(chrome_snapshot lists "
              "its elements.)");
    // The navigation after a click is awaited, not made.
    EXPECT_EQ(m_page->calls, (std::vector<std::string>{"open https://a.test/", R"(type 12 {"selector":"#amount"})",
                                                       R"(click {"selector":"#pay"})", "wait /done 15", "snapshot"}));
}

TEST_F(Runner, a_later_start_opens_nothing_and_still_looks_at_the_step_before) {
    // Step 3 is the only one run. The click before it was skipped, yet it still decides that this
    // navigation is waited for. The headline counts the whole workflow, not just the part that
    // ran.
    EXPECT_TRUE(text(run({amount, pay, moved}, 3))
                    .starts_with("Ran \u201cPay rent\u201d: all 3 steps.\n1. The page "
                                 "moves to"));
    EXPECT_EQ(m_page->calls, (std::vector<std::string>{"wait /done 15", "snapshot"}));
    m_page->calls.clear();
    // Starting at 5 in a workflow of one step leaves nothing to do. That is still a success, and
    // the page is described as usual.
    EXPECT_TRUE(
        text(run({amount}, 5)).starts_with("Ran \u201cPay rent\u201d: all 1 steps.\n(nothing yet)\n\nThe page now"));
    EXPECT_EQ(m_page->calls, std::vector<std::string>{"snapshot"});
    // First, or after typing, a navigation opens its address.
    m_page->calls.clear();
    // The calls are: 0 opens the start, 1 opens the first navigation, 2 types, 3 opens the second
    // navigation.
    run({moved, amount, moved}, 1);
    EXPECT_EQ(m_page->calls[1], "open https://a.test/done?x=1");
    EXPECT_EQ(m_page->calls[3], "open https://a.test/done?x=1");
}

TEST_F(Runner, secrets_stop_for_the_user_unless_the_agent_gives_the_value) {
    // The run stops before the secret step, so the click on Pay is not tried. It says to resume at
    // 3 because the user does step 2 by hand. No page description follows, as the full comparison
    // shows.
    EXPECT_EQ(
        text(run({amount, password, pay})),
        "Ran \u201cPay rent\u201d up to step 2 of 3, and stopped there: it types a password or secret into "
        "\u201cPassword\u201d. Ask the user to type it in the tab themselves (agents never type passwords), then "
        "run the workflow again with from_step: 3.\nDone so far:\n1. Opened https://a.test/\n2. Type \u201c12\u201d "
        "into \u201cAmount\u201d (#amount)");
    m_page->calls.clear();
    // The key PASSWORD matches the label Password, so case does not count in the lookup. With a
    // value given, the step runs instead of stopping.
    std::string given = text(run({password}, 1, {{"PASSWORD", "hunter2"}}));
    EXPECT_NE(given.find("2. Type a password or secret into \u201cPassword\u201d (#pw): ask the user"),
              std::string::npos);
    // The value must reach the page but not the answer, which the agent reads.
    EXPECT_EQ(given.find("hunter2"), std::string::npos);
    EXPECT_EQ(m_page->calls[1], R"(type hunter2 {"selector":"#pw"})");
}

TEST_F(Runner, replacement_values_by_label_or_selector) {
    // One value is keyed by label in another case, the other by selector. The number 40 has to
    // arrive as the text "40", since the page operation takes a string.
    Json params = {{"values", {{"amount", 40}, {"#size", "L"}}}};
    auto values = browser::replacement_values(params);
    Json size = {{"type", "select"}, {"selector", "#size"}, {"text", "Size"}, {"value", "M"}};
    std::string answer = text(run({amount, size}, 1, values));
    EXPECT_EQ(m_page->calls[1], R"(type 40 {"selector":"#amount"})");
    EXPECT_EQ(m_page->calls[2], R"(select ["L"] {"selector":"#size"})");
    // The log keeps the recorded choice.
    EXPECT_NE(answer.find("Choose \u201cM\u201d in \u201cSize\u201d (#size)"), std::string::npos);
    EXPECT_TRUE(browser::replacement_values(Json{{"values", Json::array({1})}}).empty());
    // A select step that names no element is still passed to the page, with a null selector, and
    // it is left to the page to refuse it. A click without an element fails earlier, as the next
    // test shows.
    Json no_selector = {{"type", "select"}, {"value", "M"}};
    run({no_selector}, 1);
    EXPECT_EQ(m_page->calls.back(), "snapshot");
    EXPECT_EQ(m_page->calls[m_page->calls.size() - 2], R"(select ["M"] {"selector":null})");
}

TEST_F(Runner, failing_steps_stop_with_the_step_to_go_on_from) {
    // A click by selector that misses is tried by its label.
    m_page->failing = {R"(click {"selector":"#pay"})"};
    EXPECT_NE(text(run({pay})).find("all 1 steps"), std::string::npos);
    // Each pair is a step and how the reason for stopping begins. The last click has a selector
    // that still fails from above and no label to fall back on, so the page's own error comes
    // through. The upload resumes at 2, the step after it, because the agent does the upload
    // separately.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json{{"type", "click"}}, "it failed: the step names no element."},
        {Json{{"type", "drag"}}, "it failed: a step of an unknown kind (drag)."},
        {Json{{"type", "upload"}, {"text", "CV"}},
         "it chooses files for \u201cCV\u201d. Use chrome_upload with the files the user wants, then run the workflow "
         "again with from_step: 2."},
        {Json{{"type", "click"}, {"selector", "#pay"}}, "it failed: no element matches it. Look at the page"},
    };
    for (const auto& [step, reason] : cases) {
        std::string answer = text(run({step}));
        EXPECT_TRUE(answer.starts_with("Ran \u201cPay rent\u201d up to step 1 of 1, and stopped there: " + reason))
            << answer;
    }
    // A navigation's wait that runs out is no failure.
    m_page->failing = {"wait /done 15"};
    // The click works and the wait fails, yet both steps count as done.
    EXPECT_NE(text(run({pay, moved})).find("all 2 steps"), std::string::npos);
    // Opening the start fails the method itself.
    m_page->failing = {"open https://a.test/"};
    EXPECT_FALSE(run({pay}));
}

TEST_F(Runner, the_page_text_is_cut_at_1500_characters) {
    m_page->page_text = std::string(1499, 'a') + "\u00e9\u00e9";
    std::string answer = text(run({}, 1));
    EXPECT_NE(answer.find(std::string(1499, 'a') + "\u00e9\n\n(chrome_snapshot"), std::string::npos);
}

TEST(RunnerArguments, from_step_and_the_address_part_to_wait_for) {
    // Only a positive whole number is taken. A string, a negative number, a fraction or params
    // that are not an object all mean starting from step 1.
    for (const auto& [given, step] : std::vector<std::pair<Json, std::uint64_t>>{{Json{{"from_step", 3}}, 3},
                                                                                 {Json{{"from_step", "3"}}, 1},
                                                                                 {Json{{"from_step", -2}}, 1},
                                                                                 {Json{{"from_step", 2.5}}, 1},
                                                                                 {Json::array(), 1}})
        EXPECT_EQ(browser::from_step_of(given), step) << given.dump();
    // The query and fragment are dropped, as is the host when a path follows it. With no path, the
    // address up to the query is kept whole.
    for (const auto& [address, part] : std::vector<std::pair<std::string, std::string>>{
             {"https://a.test/b/c?q=1#x", "/b/c"}, {"https://a.test?q", "https://a.test"}, {"a/b#c", "a/b"}})
        EXPECT_EQ(browser::url_path(address), part) << address;
}

}  // namespace
