/*
 * Checks the test.list, test.run, test.record and test.save methods by calling them through the
 * app and comparing their JSON answers and error messages. Each test gets a fresh data folder,
 * project folder, store and app, and the methods are registered once the project folder is held.
 * Tests that get as far as recording first make a TestRunner with stub callbacks an app global,
 * and it stands in for the real recorder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/drive_map.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "store/parallel.h"
#include "store/projects.h"
#include "test_support/temp_dir.h"
#include "uitest/control.h"
#include "uitest/suite_result.h"
#include "uitest/test_files.h"

namespace uitest {
namespace {

using base::Json;

class TestMethods : public ::testing::Test {
protected:
    // The store must be open before the project is opened in it, and the project folder held
    // before a test writes into it, as create_test goes through a held folder. A failed ASSERT
    // here keeps the test body from running.
    void SetUp() override {
        ::setenv("QUILLMARCH_DATA_DIR", m_data.path().c_str(), 1);
        m_store =
            store::StoreHandle::open(m_data.path() / "q.db", {.clock = m_app.shared_clock(), .migrations = {}}).value();
        m_project = store::open_project(m_store, m_folder.path()).value().id;
        // Held as the workspace model holds the workspace's folder.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(m_folder.path())));
        register_methods(m_store, m_app);
    }
    // The variable belongs to the whole process, so it is taken back for the tests that follow.
    void TearDown() override { ::unsetenv("QUILLMARCH_DATA_DIR"); }

    // A method answers through a reply that may come later, so the app runs until it is there.
    // When no reply comes out, the caller sees the error "no answer"; the method's own errors pass
    // through unchanged.
    base::Result<Json> call(const char* method, Json params) {
        control::CallOutcome outcome = control::call_method(method, std::move(params), m_app);
        auto answer = m_app.block_on(std::move(outcome.reply));
        if (!answer) return base::fail("no answer");
        return std::move(*answer);
    }
    Json with_project(Json params = Json::object()) {
        params["project_id"] = m_project;
        return params;
    }

    qm_test::TempDir m_data;
    qm_test::TempDir m_folder;
    runtime::TestApp m_app;
    // Stands after `m_data` and `m_app` because members are made in declared order and this
    // initializer uses both.
    store::StoreHandle m_store =
        store::StoreHandle::open(m_data.path() / "q.db", {.clock = m_app.shared_clock(), .migrations = {}}).value();
    std::int64_t m_project = 0;
};

TEST_F(TestMethods, list_answers_tests_by_name_and_found_suites_with_their_last_result) {
    EXPECT_EQ(call("test.list", with_project()).value(), Json::parse(R"({"tests":[],"suites":[]})"));
    ASSERT_TRUE(create_test(m_folder.path(), TestCase{"Sign in", "it works", Target::web("http://x"), {}, {}}));
    // Made second but listed first: lower-cased, "add" sorts before "sign in", whereas by plain
    // bytes the capital "S" would win.
    ASSERT_TRUE(
        create_test(m_folder.path(), TestCase{"add", "", Target::android("com.a"), {}, {steps::Launch{"com.a"}}}));
    m_folder.write(".quillmarch/tests/locked.json", "{}", 0000);
    m_folder.write("Cargo.toml");
    m_folder.write("web/go.mod");
    SuiteResult last;
    last.exit = 101;
    // One failed and one passed case give the status "1 failed, 1 passed" below; the go suite has
    // no stored result and says so instead.
    last.cases = {Case{"cart", "adds", CaseOutcome::Failed, {}, {}, {}, {}},
                  Case{"cart", "totals", CaseOutcome::Passed, {}, {}, {}, {}}};
    ASSERT_TRUE(write_suite_result(m_project, "cargo", last));

    EXPECT_EQ(call("test.list", with_project()).value(), Json::parse(R"({
        "tests": [
            {"name": "add", "description": "", "steps": 1, "passed": false, "status": "not run yet"},
            {"name": "Sign in", "description": "it works", "steps": 0, "passed": false, "status": "not run yet"}],
        "suites": [
            {"name": "cargo test", "command": "cargo test --workspace --no-fail-fast", "status": "1 failed, 1 passed"},
            {"name": "web \u00b7 go test", "command": "go test", "status": "not run from the Tests tab yet"}]})"));
    EXPECT_EQ(call("test.list", Json::object()).error().message(), "missing `project_id`");
    // 5.0 is a number but not written as an integer, so it counts as missing; 999 is well formed
    // and fails only at the lookup.
    EXPECT_EQ(call("test.list", Json::parse(R"({"project_id": 5.0})")).error().message(), "missing `project_id`");
    EXPECT_EQ(call("test.list", Json::parse(R"({"project_id": 999})")).error().message(), "no workspace with id 999");
}

// The agent of a parallel run's lane works on the tests of its copy: what it
// lists, records and runs is there, never in the project it was copied from.
TEST_F(TestMethods, an_agent_of_a_lane_finds_its_tests_in_its_copy) {
    qm_test::TempDir copy;
    auto run = store::add_parallel_run(m_store, m_project, "Port", "main");
    // The lane needs the run's id, so the run is made first; && stops before `*run` when making it
    // failed.
    ASSERT_TRUE(run && store::add_parallel_lane(m_store, *run, "claude", copy.path().string()));
    // Held as a lane's copy is from its making.
    ASSERT_TRUE(platform::Root::hold_made(platform::NamedFolder::user_named(copy.path())));
    ASSERT_TRUE(create_test(copy.path(), TestCase{"In the copy", "", Target::web("http://x"), {}, {}}));
    Json params = with_project();
    params["agent_folder"] = copy.path().string();
    const Json listed = call("test.list", params).value();
    ASSERT_EQ(listed["tests"].size(), 1u);
    EXPECT_EQ(listed["tests"][0]["name"], "In the copy");
    EXPECT_TRUE(call("test.list", with_project()).value()["tests"].empty());
    // A folder that is no lane's leaves the project's folder.
    params["agent_folder"] = (m_data.path() / "elsewhere").string();
    EXPECT_TRUE(call("test.list", params).value()["tests"].empty());
}

TEST_F(TestMethods, run_finds_tests_by_slug_and_names_the_tests_there_are) {
    Json unknown = with_project();
    unknown["name"] = "Nope";
    EXPECT_EQ(call("test.run", unknown).error().message(),
              "There is no UI test named \u201cNope\u201d. Tests: none yet");
    ASSERT_TRUE(create_test(m_folder.path(), TestCase{"Sign in", "", Target::web("http://x"), {}, {}}));
    ASSERT_TRUE(create_test(m_folder.path(), TestCase{"Cart", "", Target::web("http://x"), {}, {}}));
    EXPECT_EQ(call("test.run", unknown).error().message(),
              "There is no UI test named \u201cNope\u201d. Tests: Cart, Sign in");
    Json shouted = with_project();
    // Both "SIGN IN!" and "Sign in" have the slug "sign-in", so the test is found and quoted by
    // its stored name. The refusal for having no steps shows that the search itself succeeded.
    shouted["name"] = "SIGN IN!";
    EXPECT_EQ(call("test.run", shouted).error().message(),
              "\u201cSign in\u201d has no steps yet; record it in the Tests tab first.");
    EXPECT_EQ(call("test.run", with_project()).error().message(), "missing `name`");
}

TEST_F(TestMethods, record_checks_its_parameters_before_anything_is_made) {
    const auto refusal = [&](const char* params) {
        return call("test.record", with_project(Json::parse(params))).error().message();
    };
    EXPECT_EQ(refusal(R"({"url":"x"})"), "say what the test checks, in `checks`");
    // Exactly one of `url` and `package` may be given; in the next case both are blank, which
    // counts as neither.
    EXPECT_EQ(refusal(R"({"checks":"a","url":"x","package":"y"})"),
              "say where it starts: `url` for a page, or `package` for an Android app (one of them)");
    EXPECT_EQ(refusal(R"({"checks":"a","url":"  ","package":" "})"),
              "say where it starts: `url` for a page, or `package` for an Android app (one of them)");
    // "..." is not blank and passes the check of `checks`, but no name comes out of it; the answer
    // is the one create_test gives for an empty slug.
    EXPECT_EQ(refusal(R"({"checks":"...","url":"localhost:3000"})"), "Give the test a name.");
    EXPECT_EQ(call("test.save", Json::parse(R"({"project_id":"7"})")).error().message(),
              "No test is being recorded in this workspace: start one with test_record.");
}

TEST_F(TestMethods, record_makes_the_test_file_and_answers_once_recording_has_begun) {
    TestRunner runner;
    std::optional<TestCase> begun;
    // Notes the test it is handed and is done at once. It refers to the local `begun`, so the call
    // has to finish within this test.
    runner.begin_recording = [&](std::int64_t, std::filesystem::path, TestCase test,
                                 runtime::App&) -> runtime::Task<base::Result<void>> {
        begun = test;
        return runtime::Task<base::Result<void>>::ready(base::Result<void>());
    };
    m_app.set_global(std::move(runner));
    const auto answer = call(
        "test.record",
        with_project(
            Json::parse(R"({"checks":" Sign in as Ada, add a coffee; the cart says so. ","url":"localhost:3000"})")));
    ASSERT_TRUE(answer) << answer.error().with_causes();
    const auto file = tests_folder(m_folder.path()) / "sign-in-as-ada.json";
    EXPECT_EQ(*answer, (Json{{"name", "Sign in as Ada"}, {"file", file.string()}, {"android", false}}));
    const TestCase expected{"Sign in as Ada",
                            "Sign in as Ada, add a coffee; the cart says so.",
                            Target::web("http://localhost:3000"),
                            {},
                            {}};
    EXPECT_EQ(read_test_file(file).value(), expected);
    EXPECT_EQ(begun, expected);
}

// A tests folder on a drive of its own inside a workspace on this computer
// (here a folder declared one) is written and read where that drive's
// looks belong, never on the thread that answers calls, which the checked
// build stops at.
TEST_F(TestMethods, tests_on_a_drive_inside_the_workspace_are_made_and_listed_on_the_drive_s_thread) {
    TestRunner runner;
    runner.begin_recording = [](std::int64_t, std::filesystem::path, TestCase,
                                runtime::App&) -> runtime::Task<base::Result<void>> {
        return runtime::Task<base::Result<void>>::ready(base::Result<void>());
    };
    m_app.set_global(std::move(runner));
    const std::filesystem::path tests = tests_folder(m_folder.path());
    std::filesystem::create_directories(tests);
    platform::set_declared_drives({{.root = tests.string(), .name = "box:/srv", .lane = "box"}});
    const auto made = call("test.record", with_project(Json{{"checks", "The cart adds up."}, {"url", "localhost"}}));
    const auto listed = call("test.list", with_project());
    // Drives are declared for the whole process, so they are cleared before the first ASSERT,
    // which may leave the test early.
    platform::set_declared_drives({});
    ASSERT_TRUE(made) << made.error().with_causes();
    EXPECT_EQ((*made)["file"], (tests / "the-cart-adds-up.json").string());
    ASSERT_TRUE(listed) << listed.error().with_causes();
    ASSERT_EQ(listed->at("tests").size(), 1u) << *listed;
    EXPECT_EQ(listed->at("tests")[0]["name"], "The cart adds up");
}

// A suite in a drive mounted inside the workspace, met only as the listing
// walks the workspace's subfolders, is listed from the drive's thread.
TEST_F(TestMethods, a_suite_on_a_drive_the_listing_walks_into_is_listed) {
    const std::filesystem::path nas = m_folder.path() / "nas";
    std::filesystem::create_directories(nas);
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // listing looks for it.
    std::ofstream(nas / "go.mod") << "module x\n";
    platform::set_declared_drives({{.root = nas.string(), .name = "box:/srv", .lane = "box"}});
    const auto listed = call("test.list", with_project());
    platform::set_declared_drives({});
    ASSERT_TRUE(listed) << listed.error().with_causes();
    const Json& suites = listed->at("suites");
    // Looks for the one suite rather than comparing the whole list; its name is the subfolder, a
    // middle dot and the command.
    EXPECT_TRUE(std::ranges::any_of(suites, [](const Json& suite) {
        return suite.value("name", "") == "nas \u00b7 go test";
    })) << *listed;
}

// `test.save` reaches the runner's ways out that a refused password names:
// saving without the password steps, or discarding the recording.
TEST_F(TestMethods, save_leaves_out_the_passwords_or_discards_as_asked) {
    TestRunner runner;
    std::vector<RecordingEnd> ends;
    int discarded = 0;
    // Reports a recording in this project, so that test.save goes on to the callbacks below
    // instead of refusing.
    runner.recording_project = [&](runtime::App&) -> std::optional<std::int64_t> { return m_project; };
    runner.end_recording = [&](runtime::App&,
                               RecordingEnd how) -> std::optional<runtime::Task<base::Result<SavedRecording>>> {
        ends.push_back(how);
        return runtime::Task<base::Result<SavedRecording>>::ready(base::Result<SavedRecording>(SavedRecording{}));
    };
    runner.discard_recording = [&](std::int64_t project, runtime::App&) {
        // The comparison adds 1 for this project and 0 for another, so the 1 expected below means
        // one discard with the right id.
        discarded += project == m_project;
        return true;
    };
    m_app.set_global(std::move(runner));
    ASSERT_TRUE(call("test.save", with_project()));
    ASSERT_TRUE(call("test.save", with_project(Json{{"leave_out_passwords", true}})));
    EXPECT_EQ(ends, (std::vector<RecordingEnd>{RecordingEnd::save, RecordingEnd::save_without_passwords}));
    auto dropped = call("test.save", with_project(Json{{"discard", true}}));
    ASSERT_TRUE(dropped) << dropped.error().with_causes();
    EXPECT_EQ(*dropped, (Json{{"discarded", true}}));
    EXPECT_EQ(discarded, 1);
    // Still the two ends from the saves before: discarding goes through `discard_recording` alone.
    EXPECT_EQ(ends.size(), 2u) << "a discard saves nothing";
}

}  // namespace
}  // namespace uitest
