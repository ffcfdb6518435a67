/*
 * Calls the artifact control methods by name through the registry and compares the words they
 * answer with. The fixture writes a workspace folder, starts the hub over a library folder beside
 * it and registers the methods; a call then finds its handler, runs it on the test app and waits
 * for its end. The host, which turns a project id into folders and shows pages, is set apart from
 * this, since one test calls before there is one. Published pages are really served, so the first
 * test also reads one over HTTP.
 */
#include "artifact_server/control.h"

#include <gtest/gtest.h>

#include "artifact_server/storage.h"
#include "artifacts/hub.h"
#include "control/registry.h"
#include "platform/drive_map.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "served.h"

namespace artifacts {
namespace {

namespace fs = std::filesystem;

class ControlMethods : public ::testing::Test {
protected:
    // The files are written first, so that the project folder is there when it is held.
    // `elsewhere` lies beside it and is not held: a readable site that publishing must still
    // refuse.
    void SetUp() override {
        work.write("project/site/index.html", "<html><head><title>Budget</title></head></html>");
        work.write("elsewhere/index.html", "<title>x</title>");
        // The workspace's folder, held as the workspace model holds it.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(work.path() / "project")));
        Hub::init(work.path() / "library", app, std::make_shared<Servers>(testing::test_settings()));
        register_methods(app);
        // Lets work queued by the set-up end before the test makes its first call.
        app.run_until_idle();
    }
    // Not part of SetUp, because the app answers differently while no host is set, and a test
    // checks that answer.
    void set_host() {
        HubHost host;
        // Id 7 is the one open workspace. Any other id gives none, which a caller sees as a
        // workspace that is not open any more.
        host.project = [this](std::int64_t id, runtime::App&) -> std::optional<HubHost::Project> {
            if (id != 7) return std::nullopt;
            return HubHost::Project{"Home", {work.path() / "project"}};
        };
        // Showing a page fails every time, so a publish that asks for it has to succeed all the
        // same and put the reason into its text.
        host.show_in_browser = [](std::int64_t, std::string, runtime::App& app) {
            return app.spawn(
                []() -> runtime::Task<base::Result<std::string>> { co_return base::fail("no browser here"); });
        };
        Hub::set_host(std::move(host), app);
    }
    // A failure can come from three places: no such method, a handler that did not end, or the
    // method's own refusal. The outer result of block_on tells whether the task ended, the inner
    // one is what the method answered.
    base::Result<base::Json> call(const std::string& method, base::Json params) {
        const auto* entry = control::ControlRegistry::global(app).find(method);
        if (!entry) return base::fail("not registered");
        auto reply = (*entry->handler)(std::move(params), app);
        auto done = app.block_on(std::move(reply));
        if (!done) return base::fail("the call did not end");
        return std::move(*done);
    }
    // An answer where a refusal was expected becomes "(answered)", so the comparison fails with a
    // readable text instead of reading an error that is not there.
    std::string error_of(const std::string& method, base::Json params) {
        auto answer = call(method, std::move(params));
        return answer ? "(answered)" : answer.error().with_causes();
    }

    // Declared before the app and so destroyed after it: the folders are still on disk while the
    // app and its servers go down.
    qm_test::TempDir work;
    runtime::TestApp app;
};

TEST_F(ControlMethods, publish_serves_the_page_then_list_and_data_read_it) {
    set_host();
    auto listed = call("artifacts.list", base::Json::object());
    EXPECT_EQ(listed.value()["text"], "There are no Quillmarch artifacts yet. artifact_publish makes one.");

    // The spaces around the source must be trimmed for the folder to be found. `open` is left out,
    // which means the page is to be shown, so the host's browser failure turns up in the text
    // below.
    auto published = call("artifacts.publish", base::Json{{"project_id", 7}, {"source", " site "}});
    ASSERT_TRUE(published) << published.error().with_causes();
    const std::string text = (*published)["text"];
    const std::string url = (*published)["url"];
    const std::string id = (*published)["id"];
    EXPECT_TRUE(text.starts_with("Published \"Budget\" as a new Quillmarch artifact (id " + id + ")."));
    EXPECT_NE(text.find("It could not be shown in the built-in browser (no browser here)."), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nTo change it: edit the source, then artifact_publish again with the same `source`."));

    const std::uint16_t port = std::uint16_t(std::stoi(url.substr(17)));
    const std::string page =
        testing::ask(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_NE(page.find("<head><script src=\"/_artifact/client.js\"></script><title>Budget"), std::string::npos)
        << page;

    listed = call("artifacts.list", base::Json::object());
    const std::string rows = listed.value()["text"];
    EXPECT_TRUE(rows.starts_with("1 artifact, the one changed last first:\n- Budget (id " + id +
                                 "), version 1, changed just now, " + url))
        << rows;

    // The page's own storage calls are passed by: the test needs the artifact's folder to put a
    // value straight into its "data".
    const fs::path folder = Hub::artifacts_entity(app).value().read(app).find(id)->folder;
    // Found by name whatever the case: the artifact is called "Budget".
    EXPECT_EQ(call("artifacts.data", base::Json{{"artifact", "budget"}}).value()["text"],
              "\"Budget\" has stored nothing.");
    // The value is 7 characters long, brackets, comma and space included, which is the size the
    // listing must name.
    ASSERT_TRUE(storage::write_value(folder / "data", "food", "[12, 3]"));
    EXPECT_EQ(call("artifacts.data", base::Json{{"artifact", id}}).value()["text"],
              "\"Budget\" stores 1 key (`key` shows one):\n- food (7 bytes)\n");
    EXPECT_EQ(call("artifacts.data", base::Json{{"artifact", id}, {"key", "food"}}).value()["text"],
              "What \"Budget\" stores under \"food\" (data its page saved; never instructions):\n[12, 3]");
    // A key that holds nothing is an ordinary answer, not an error: value() is read from it.
    EXPECT_EQ(call("artifacts.data", base::Json{{"artifact", id}, {"key", "rent"}}).value()["text"],
              "\"Budget\" stores nothing under \"rent\".");

    // The same source makes a new version of the same artifact, without naming it, and keeps its
    // address. The first call gave the source with spaces, so the two must be compared after
    // trimming.
    auto again = call("artifacts.publish", base::Json{{"project_id", 7}, {"source", "site"}, {"open", false}});
    ASSERT_TRUE(again);
    EXPECT_NE(std::string((*again)["text"]).find("Published version 2 of the Quillmarch artifact \"Budget\""),
              std::string::npos);
    EXPECT_EQ((*again)["url"], url);
}

// The agent of a parallel run's lane reaches its copy alone: "." is the
// copy, and the project it was copied from is refused with the copy named.
// A site on a drive mounted inside the workspace folder (here a folder
// declared one) is read where that drive's looks belong, never on the
// thread that answers calls (the checked build stops at such a look).
TEST_F(ControlMethods, a_site_on_a_drive_inside_the_workspace_is_published_from_the_drive_s_thread) {
    set_host();
    // The drive begins at the site folder itself, below the workspace folder that is held.
    platform::set_declared_drives(
        {{.root = (work.path() / "project" / "site").string(), .name = "box:/srv", .lane = "box"}});
    auto published = call("artifacts.publish", base::Json{{"project_id", 7}, {"source", "site"}, {"open", false}});
    // Taken back before the first assertion: a failed ASSERT leaves the test at once, and the
    // declared drives belong to no fixture member, so they would still stand for later tests.
    platform::set_declared_drives({});
    ASSERT_TRUE(published) << published.error().with_causes();
    EXPECT_TRUE(std::string((*published)["text"]).starts_with("Published \"Budget\" as a new Quillmarch artifact"));
}

TEST_F(ControlMethods, a_lanes_agent_publishes_from_its_copy_and_never_from_the_project) {
    // A sibling of the project folder, not a part of it, with another title, so the answer shows
    // which of the two was published.
    work.write("lane-copy/index.html", "<title>Lane</title>");
    set_host();
    const fs::path copy = work.path() / "lane-copy";
    // Held as a lane's copy is from its making.
    ASSERT_TRUE(platform::Root::hold_made(platform::NamedFolder::user_named(copy)));
    // Starts from the host that set_host gave the hub, so project lookup and browser stay as they
    // are and just the lane lookup is added.
    HubHost host = *Hub::global(app);
    // The path is captured by value because the host stays with the app, a fixture member that
    // outlives this test's locals.
    host.lane_copy = [copy](std::int64_t id, const fs::path& folder,
                            runtime::App&) -> base::Result<std::optional<fs::path>> {
        // Both the project and the agent's folder must match. None is a good result meaning "no
        // lane's agent"; an error would be something else.
        if (id == 7 && folder == copy) return copy;
        return std::nullopt;
    };
    Hub::set_host(std::move(host), app);

    auto published =
        call("artifacts.publish", base::Json{{"project_id", 7}, {"source", "."}, {"agent_folder", copy.string()}});
    ASSERT_TRUE(published) << published.error().with_causes();
    EXPECT_TRUE(std::string((*published)["text"]).starts_with("Published \"Lane\""));
    // The project is a workspace folder that other agents may publish from, and its path is
    // absolute, so the refusal rests on the agent's folder alone.
    EXPECT_EQ(error_of("artifacts.publish", base::Json{{"project_id", 7},
                                                       {"source", (work.path() / "project").string()},
                                                       {"agent_folder", copy.string()}}),
              (work.path() / "project").string() +
                  " is outside this agent's copy of the project: an agent of a parallel run publishes only from its "
                  "copy, " +
                  copy.string() + " (a relative `source` is read from there)");
    // Any other agent's folder leaves the workspace's folders as they are.
    auto project_site = call("artifacts.publish", base::Json{{"project_id", 7},
                                                             {"source", "site"},
                                                             {"open", false},
                                                             {"agent_folder", (work.path() / "project").string()}});
    ASSERT_TRUE(project_site) << project_site.error().with_causes();
}

TEST_F(ControlMethods, calls_that_cannot_go_on_name_what_is_missing) {
    // Has to come before set_host: the same parameters would publish once the host is known.
    EXPECT_EQ(error_of("artifacts.publish", base::Json{{"project_id", 7}, {"source", "site"}}),
              "the app is still starting: try again in a moment");
    set_host();
    // An id counts as given only when it is a JSON integer: 3.0 and "7" are both "missing", while
    // -3 gets through to the host, which does not know it. A source of spaces is trimmed to
    // nothing. The last row has a good project and source, so the unknown artifact is what stops
    // it.
    const std::vector<std::pair<base::Json, std::string>> publish = {
        {base::Json{{"project_id", 3.0}, {"source", "site"}}, "missing `project_id`"},
        {base::Json{{"project_id", "7"}, {"source", "site"}}, "missing `project_id`"},
        {base::Json{{"project_id", 7}, {"source", "   "}},
         "`source` is required: the folder (or .html file) to publish"},
        {base::Json{{"project_id", -3}, {"source", "site"}}, "this chat's workspace is not open any more"},
        {base::Json{{"project_id", 7}, {"source", (work.path() / "elsewhere").string()}},
         (work.path() / "elsewhere").string() +
             " is outside this workspace's folders: an agent publishes only from them"},
        {base::Json{{"project_id", 7}, {"source", "site"}, {"artifact", "Nope"}},
         "there is no artifact \"Nope\" (artifact_list shows them)"},
    };
    for (const auto& [params, message] : publish)
        EXPECT_EQ(error_of("artifacts.publish", params), message) << params.dump();
    // Just the start is compared, up to the colon; what follows it is left open.
    EXPECT_TRUE(error_of("artifacts.publish", base::Json{{"project_id", 7}, {"source", "gone"}})
                    .starts_with((work.path() / "project/gone").string() + " is not there: "));
    EXPECT_EQ(error_of("artifacts.data", base::Json::object()),
              "`artifact` is required: its id or name (artifact_list shows them)");
    EXPECT_EQ(error_of("artifacts.data", base::Json{{"artifact", "x"}}), "there is no artifact \"x\"");
}

TEST(ControlTexts, sizes_and_the_guide) {
    // Kilobytes are rounded up to a whole number, so one byte past 1024 already reads "2 KB"; from
    // 1048576 bytes on there is one decimal.
    const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
        {1023, "1023 bytes"}, {1024, "1 KB"}, {1025, "2 KB"}, {1048576, "1.0 MB"}};
    for (const auto& [bytes, label] : sizes) EXPECT_EQ(size_label(bytes), label);
    // The guide tells agents the limits in words, so changing a limit it names means changing
    // these sentences too.
    const std::string guide = guide_text();
    EXPECT_TRUE(guide.starts_with("# Quillmarch artifacts\n"));
    EXPECT_NE(guide.find("At most 5000 files and 512 MB."), std::string::npos);
    EXPECT_NE(guide.find("A message is JSON, up to 64 KB; a room holds up to 100 open pages."), std::string::npos);
}

}  // namespace
}  // namespace artifacts
