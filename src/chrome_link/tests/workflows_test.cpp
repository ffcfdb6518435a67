/*
 * Checks how workflows are kept as a single JSON setting in the store, and how they are worded for
 * agents. The fixture opens a real store in a temporary directory, and its helpers save
 * recordings, list the names and fetch the raw setting, so a test can compare both the parsed list
 * and the exact stored text. The later suites need no store: they pass steps and lists straight to
 * the functions that describe them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "chrome_link/workflows.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;
using browser::Workflow;

class Workflows : public ::testing::Test {
protected:
    // The default step is there because a recording without steps is refused. After a failed save
    // the test goes on with an empty Workflow, already marked as failed.
    browser::Workflow add(std::string_view name, std::vector<Json> steps = {Json{{"type", "click"}}}) {
        auto saved = browser::add_recorded_workflow(m_store, name, "https://a.test/", std::move(steps), 1000);
        EXPECT_TRUE(saved) << saved.error().with_causes();
        return saved.value_or(Workflow{});
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& w : browser::load_workflows(m_store)) out.push_back(w.name);
        return out;
    }
    std::string stored() { return store::get_setting(m_store, browser::workflows_key).value_or(""); }

    qm_test::TempDir m_dir;
    runtime::TestApp m_app;
    // Declared after m_dir and m_app because its initializer uses both, and members are built in
    // the order they are declared.
    store::StoreHandle m_store =
        store::StoreHandle::open(m_dir.path() / "q.db", {.clock = m_app.shared_clock(), .migrations = {}}).value();
};

TEST_F(Workflows, the_stored_list_is_one_compact_array_that_reads_back_exactly) {
    // A step keeps its members in order and its number kinds.
    Json step = base::parse_json(R"({"type":"fill","value":"4","at":1.5e3,"n":-3,"z":{"a":[1,2]}})").value();
    Workflow first = add("Pay rent", {step});
    EXPECT_EQ(
        stored(),
        R"([{"id":1,"name":"Pay rent","start_url":"https://a.test/","steps":[{"type":"fill","value":"4","at":1500.0,"n":-3,"z":{"a":[1,2]}}],"recorded_at":1000}])");
    ASSERT_EQ(browser::load_workflows(m_store).size(), 1U);
    EXPECT_EQ(browser::load_workflows(m_store)[0], first);
    EXPECT_EQ(browser::workflows_text(browser::load_workflows(m_store)), stored());
}

TEST_F(Workflows, the_reader_refuses_the_whole_list_for_any_fault) {
    // With the list, the workflow and its steps, 124 more levels reach 127.
    std::string deep = std::string(124, '[') + std::string(124, ']');
    // The list, the workflow and its steps take 3 levels, so 125 more make 128, one past the
    // limit.
    std::string too_deep = std::string(125, '[') + std::string(125, ']');
    auto in_steps = [](const std::string& steps) {
        return R"([{"id":1,"name":"a","start_url":"","steps":[)" + steps + R"(],"recorded_at":0}])";
    };
    // The number is how many workflows are read, and 0 stands for a refused text as well as for a
    // list that is really empty. A workflow may be an object, with members in any order and
    // unknown ones ignored, or an array of its five values. A missing or repeated member, a
    // negative or fractional-looking id such as 1.0, and a time one above the signed 64-bit
    // maximum each reject the text.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {R"([[4,"n","u",[],0]])", 1},
        {R"([{"recorded_at":0,"steps":[],"start_url":"","name":"a","id":2,"extra":true}])", 1},
        {"  [] \n", 0},
        {R"({"id":1})", 0},
        {R"([[4,"n","u",[]]])", 0},
        {R"([{"id":-1,"name":"a","start_url":"","steps":[],"recorded_at":0}])", 0},
        {R"([{"id":1,"name":"a","start_url":"","steps":[]}])", 0},
        {R"([{"id":1,"id":2,"name":"a","start_url":"","steps":[],"recorded_at":0}])", 0},
        {R"([{"id":1.0,"name":"a","start_url":"","steps":[],"recorded_at":0}])", 0},
        {R"([{"id":1,"name":"a","start_url":"","steps":[],"recorded_at":9223372036854775808}])", 0},
        {R"([] x)", 0},
        {"not json", 0},
        {in_steps(deep), 1},
        {in_steps(too_deep), 0},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(browser::read_workflows(text).size(), count) << text;
    // Fixes the order of the array form: id, name, start address, steps, time.
    EXPECT_EQ(browser::read_workflows(R"([[4,"n","u",[],0]])")[0],
              (Workflow{.id = 4, .name = "n", .start_url = "u", .steps = {}, .recorded_at = 0}));
}

TEST_F(Workflows, a_saved_recording_gets_a_unique_cut_name_the_next_id_and_the_front_place) {
    // A blank name falls back to "Workflow", and the fallback has to be unique like any other
    // name.
    EXPECT_EQ(add("  ").name, "Workflow");
    EXPECT_EQ(add("\t").name, "Workflow 2");
    add("Checkout");
    add("Checkout 2");
    // Case is ignored when looking for a clash, and "Checkout 2" is taken too, so the first free
    // number is 3. The new entry keeps its own spelling.
    EXPECT_EQ(add("checkout").name, "checkout 3");
    EXPECT_EQ(add("\u00c4rger").name, "\u00c4rger");
    EXPECT_EQ(add("\u00e4rger").name, "\u00e4rger");
    std::string long_name(100, 'x');
    EXPECT_EQ(add(long_name).name, std::string(80, 'x'));
    // The number is added after the cut to 80, so a numbered name can be longer than 80
    // characters.
    EXPECT_EQ(add(long_name).name, std::string(80, 'x') + " 2");
    EXPECT_EQ(names().front(), std::string(80, 'x') + " 2");
    EXPECT_EQ(browser::load_workflows(m_store).front().id, 9U);

    auto refused = browser::add_recorded_workflow(m_store, "Empty", "", {}, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "nothing was recorded");
    EXPECT_EQ(names().size(), 9U);
}

TEST_F(Workflows, ids_follow_the_largest_and_the_list_keeps_its_200_newest) {
    // The largest id, 7, comes first rather than last, so taking the id after the last entry would
    // give 6 instead of 8.
    ASSERT_TRUE(store::set_setting(m_store, browser::workflows_key,
                                   base::parse_json(R"([[7,"a","",[],0],[3,"b","",[],0],[5,"c","",[],0]])").value()));
    EXPECT_EQ(add("d").id, 8U);
    // The list grows to 3 + 1 + 200 = 204 entries. New ones go to the front, so the four dropped
    // from the back are "d" and the three seeded ones, which leaves the first "w" last.
    for (int i = 0; i < 200; ++i) add("w");
    auto list = browser::load_workflows(m_store);
    ASSERT_EQ(list.size(), 200U);
    EXPECT_EQ(list.front().name, "w 200");
    EXPECT_EQ(list.back().name, "w");
    // An address is cut, never trimmed.
    auto saved = browser::add_recorded_workflow(m_store, "u", " " + std::string(3000, 'a'), {Json::object()}, 0);
    // The leading space counts towards the limit of 2000 characters, which leaves room for 1999
    // letters.
    EXPECT_EQ(saved->start_url, " " + std::string(1999, 'a'));
}

TEST_F(Workflows, rename_and_delete) {
    Workflow rent = add("Pay rent");
    Workflow other = add("Other");
    // A workflow does not clash with itself, so changing only the case of its name is allowed.
    EXPECT_TRUE(browser::rename_workflow(m_store, rent.id, "PAY RENT"));
    // The new name is trimmed before it is compared, and the message quotes the trimmed form.
    // Unlike saving, renaming refuses a clash instead of adding a number.
    auto taken = browser::rename_workflow(m_store, rent.id, "  other ");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message(), "another workflow is called \u201cother\u201d");
    EXPECT_EQ(browser::rename_workflow(m_store, rent.id, "   ").error().message(), "a workflow needs a name");
    // Trimming comes before the cut. The other way round, the two leading spaces would use up part
    // of the 80 characters and leave 78.
    EXPECT_TRUE(browser::rename_workflow(m_store, rent.id, "  " + std::string(100, 'r') + " "));
    EXPECT_EQ(names(), (std::vector<std::string>{"Other", std::string(80, 'r')}));

    std::string before = stored();
    // Deleting an unknown id counts as success and leaves the stored text as it was.
    EXPECT_TRUE(browser::delete_workflow(m_store, 99));
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(browser::delete_workflow(m_store, other.id));
    EXPECT_EQ(names(), std::vector<std::string>{std::string(80, 'r')});
}

TEST(WorkflowSteps, each_kind_reads_as_a_line) {
    // Members of the wrong type count as absent: a secret of "true" is no secret, and a selector
    // of 3 leaves the brackets empty. An unknown kind reads as its own name, and a step without a
    // type, or one that is no object, reads as nothing.
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"type", "press"}}, "Press a key"},
        {{{"type", "press"}, {"key", "Escape"}}, "Press Escape"},
        {{{"type", "fill"}, {"text", ""}, {"selector", "#a"}, {"value", "x"}},
         "Type \u201cx\u201d into an element (#a)"},
        {{{"type", "fill"}, {"text", "Card"}, {"selector", "#c"}, {"value", "x"}, {"secret", true}},
         "Type a password or secret into \u201cCard\u201d (#c): ask the user"},
        {{{"type", "fill"}, {"text", "Card"}, {"secret", "true"}}, "Type \u201c\u201d into \u201cCard\u201d ()"},
        {{{"type", "click"}, {"text", "Go"}, {"selector", 3}}, "Click \u201cGo\u201d ()"},
        {{{"type", "select"}, {"text", "Size"}, {"selector", "#s"}, {"value", "M, L"}},
         "Choose \u201cM, L\u201d in \u201cSize\u201d (#s)"},
        {{{"type", "upload"}, {"text", "CV"}, {"selector", "#f"}}, "Choose files for \u201cCV\u201d (#f)"},
        {{{"type", "navigate"}, {"url", "https://a.test/b"}}, "The page moves to https://a.test/b"},
        {{{"type", "scroll"}}, "scroll"},
        {{{"kind", "click"}}, ""},
        {Json("click"), ""},
    };
    for (const auto& [step, line] : cases) EXPECT_EQ(browser::describe_step(step), line) << step.dump();
}

TEST(WorkflowSteps, the_method_lists_finds_by_id_first_then_by_name) {
    // The second workflow is named "3", which is also the first one's id, so a lookup of "3" shows
    // which match wins.
    const std::vector<Workflow> list = {
        {.id = 3, .name = "Pay rent", .start_url = "https://a.test", .steps = {Json{{"type", "press"}}}},
        {.id = 4, .name = "3", .start_url = "https://b.test", .steps = {}},
    };
    // No name at all asks for the list. An empty name, tried below, is a lookup that finds nothing
    // and fails.
    auto all = browser::workflows_answer(list, std::nullopt);
    EXPECT_EQ(all->at("text"),
              "Saved workflows (chrome_run_workflow runs one):\n- \u201cPay rent\u201d: 1 steps from https://a.test\n- "
              "\u201c3\u201d: 0 steps from https://b.test");
    EXPECT_EQ(browser::workflows_answer(list, " pay RENT ")->at("text"),
              "\u201cPay rent\u201d starts at https://a.test (1 steps):\n1. Press a key");
    EXPECT_EQ(browser::workflows_answer(list, "3")->at("text"),
              browser::workflows_answer(list, "pay rent")->at("text"));
    // The workflow named "3" can be reached here only by its own id.
    EXPECT_EQ(browser::workflows_answer(list, "4")->at("text"), "\u201c3\u201d starts at https://b.test (0 steps):\n");
    EXPECT_EQ(browser::workflows_answer(list, "").error().message(),
              "no workflow is called \u201c\u201d: chrome_workflows lists them");
    EXPECT_EQ(browser::workflows_answer({}, std::nullopt)->at("text"),
              "No workflow is saved. The user records one in Chrome: right-click a page \u2192 Quillmarch \u2192 "
              "Record a workflow.");
}

}  // namespace
