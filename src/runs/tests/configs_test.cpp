/*
 * Tests the stored run configurations: their JSON form, the checks on names, commands and folders,
 * adding and removing by name, and the control methods that list and change them. The fixture
 * opens a database in a temporary folder and supplies a lookup that knows workspace 7 alone,
 * answering with the project, or with the lane when the call names the lane's folder. Tests act
 * through add, remove or a registered method, then read back with load_configs or the raw setting;
 * the revision tells which calls counted as changes.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/testing/hidden_text_cases.h"
#include "control/registry.h"
#include "platform/drive_map.h"
#include "runs/configs.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/held_database.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using runs::RunConfig;

class Configs : public ::testing::Test {
protected:
    Configs() {
        auto opened = store::StoreHandle::open(data.path() / "q.db", {.clock = app.shared_clock(), .migrations = {}});
        EXPECT_TRUE(opened) << opened.error().with_causes();
        store.emplace(std::move(*opened));
        project = data.mkdir("project");
        data.mkdir("project/web");
        // A file, for the case where `folder` names something that exists but is no folder.
        data.write("project/notes.txt", "x");
        lane = data.mkdir("worktrees/1-run1-claude");
        // Other ids used in these tests, such as 5 and 12, have settings in the store but are
        // unknown here.
        lookup = [this](std::int64_t id, const base::Json& params) -> base::Result<store::CallFolders> {
            if (id != 7) return base::fail(fmt::format("no workspace with id {}", id));
            // The store's lane, as folders_of_call answers for a lane's agent.
            if (base::json_string(params, "agent_folder") == lane.string())
                return store::CallFolders{.folders = {lane}, .lane = true};
            return store::CallFolders{.folders = {project}, .lane = false};
        };
    }
    base::Result<base::Json> add(base::Json params) {
        // The outer value tells whether the task answered at all, the inner Result whether it
        // succeeded; value() fails the test at once when there is no answer.
        return app.block_on(runs::add_config(lookup, *store, std::move(params), app)).value();
    }
    base::Result<base::Json> remove(base::Json params) {
        return app.block_on(runs::remove_config(lookup, *store, std::move(params), app)).value();
    }
    std::string add_error(base::Json params) {
        auto answer = add(std::move(params));
        return answer ? "no error" : answer.error().message();
    }
    // The stored text itself, for checks on the exact form; empty when the key was never written.
    std::optional<std::string> raw(std::string_view key) { return store::get_setting(*store, key); }

    // Members are destroyed from the last to the first, so this store handle goes before the
    // folder that holds its database, and both go before the app whose clock the store was given.
    runtime::TestApp app;
    qm_test::TempDir data;
    std::optional<store::StoreHandle> store;
    fs::path project;
    fs::path lane;
    runs::ProjectFolderLookup lookup;
};

TEST_F(Configs, the_stored_form_is_compact_and_reads_more_than_it_writes) {
    ASSERT_TRUE(runs::save_configs(
        *store, 12, {{"a \"q\"", "echo \u00e9\\", true, std::nullopt}, {"b", "make", true, fs::path("/p/web")}}));
    // An absent cwd is left out instead of written as null, and é is stored as itself, not as an
    // escape.
    EXPECT_EQ(
        raw("runs.12"),
        R"([{"name":"a \"q\"","command":"echo é\\","custom":true},{"name":"b","command":"make","custom":true,"cwd":"/p/web"}])");
    EXPECT_EQ(runs::load_configs(*store, 12)[1].cwd, fs::path("/p/web"));
    EXPECT_TRUE(runs::load_configs(*store, 1).empty());
    // Reading also takes a null cwd, ignores unknown keys, treats a missing `custom` as false, and
    // accepts an entry written as an array of name, command and custom.
    EXPECT_EQ(runs::configs_from_json(R"([{"command":"c","name":"n","cwd":null,"x":1},["m","d",true]])"),
              (std::vector<RunConfig>{{"n", "c", false, std::nullopt}, {"m", "d", true, std::nullopt}}));
    // In turn: no command, a `custom` that is not a boolean, a repeated key, text after the array,
    // and an object where the array should be.
    for (const char* bad : {R"([{"name":"n"}])", R"([{"name":"n","command":"c","custom":"yes"}])",
                            R"([{"name":"n","command":"c","name":"m"}])", "[] trailing", R"({"name":"n"})"})
        EXPECT_FALSE(runs::configs_from_json(bad)) << bad;
    // A path with a byte that is not UTF-8 has no JSON form, so the save fails as a whole and the
    // two entries from before remain.
    EXPECT_FALSE(runs::save_configs(*store, 12, {{"n", "c", true, fs::path("/bad\xff")}}));
    EXPECT_EQ(runs::load_configs(*store, 12).size(), 2u);
}

TEST_F(Configs, an_unreadable_list_is_kept_aside_before_it_is_replaced) {
    // Valid JSON, but a string where a list is expected.
    ASSERT_TRUE(store::set_setting(*store, "runs.7", base::Json("not a list")));
    ASSERT_TRUE(add(base::Json{{"project_id", 7}, {"name", "dev"}, {"command", "npm run dev"}}));
    // The old text, quotes included, is stored as a JSON string of its own, hence the escaped
    // quotes inside the outer ones.
    EXPECT_EQ(raw("runs.7.unreadable"), R"("\"not a list\"")");
    EXPECT_EQ(runs::load_configs(*store, 7).size(), 1u);
}

TEST_F(Configs, adding_checks_in_order_and_replaces_by_name) {
    // 58 letters, so that two é make exactly 60 characters (62 bytes) and three make 61: the limit
    // counts characters, not bytes.
    const std::string sixty(58, 'a');
    struct Case {
        base::Json params;
        std::string error;
    };
    // The first check that fails gives the message. An id that is a string or a fraction counts as
    // missing, while -3 is a proper integer and fails only in the lookup. A line feed has its own
    // advice; other control characters, tab included, are named by code point, and U+009B shows
    // that the check reads characters and not single bytes. For folders, leaving the project and
    // naming a file share one message, a folder that does not exist has another.
    const Case cases[] = {
        {base::Json{{"project_id", "7"}}, "missing `project_id`"},
        {base::Json{{"project_id", 1.5}}, "missing `project_id`"},
        {base::Json{{"project_id", -3}, {"name", "n"}, {"command", "c"}}, "no workspace with id -3"},
        {base::Json{{"project_id", 7}, {"name", "  "}, {"command", "c"}},
         "give the configuration a `name` and a `command`"},
        {base::Json{{"project_id", 7}, {"name", sixty + "\u00e9\u00e9\u00e9"}, {"command", "c"}},
         "the name is a button's label: one line of at most 60 characters"},
        {base::Json{{"project_id", 7}, {"name", "n"}, {"command", "a\nb"}},
         "the command is one line (join steps with `&&`, or put them in a script of the project)"},
        {base::Json{{"project_id", 7}, {"name", "n"}, {"command", "echo build ok # \rtouch x"}},
         "the command holds the control character U+000D, which a terminal takes as a key: write it as plain text "
         "on one line"},
        {base::Json{{"project_id", 7}, {"name", "n"}, {"command", "make\x1b[2J"}},
         "the command holds the control character U+001B, which a terminal takes as a key: write it as plain text "
         "on one line"},
        {base::Json{{"project_id", 7}, {"name", "n"}, {"command", "make \x03 all"}},
         "the command holds the control character U+0003, which a terminal takes as a key: write it as plain text "
         "on one line"},
        {base::Json{{"project_id", 7}, {"name", "n"}, {"command", "make\tall"}},
         "the command holds the control character U+0009, which a terminal takes as a key: write it as plain text "
         "on one line"},
        {base::Json{{"project_id", 7}, {"name", "n"}, {"command", "make \u009b2J"}},
         "the command holds the control character U+009B, which a terminal takes as a key: write it as plain text "
         "on one line"},
        {base::Json{{"project_id", 7}, {"name", "a\rb"}, {"command", "c"}},
         "the name is a button's label: one line of at most 60 characters"},
        {base::Json{{"project_id", 7}, {"name", "n"}, {"command", "c"}, {"folder", ".."}},
         "`..` is not a folder of the project"},
        {base::Json{{"project_id", 7}, {"name", "n"}, {"command", "c"}, {"folder", "notes.txt"}},
         "`notes.txt` is not a folder of the project"},
        {base::Json{{"project_id", 7}, {"name", "n"}, {"command", "c"}, {"folder", "gone"}},
         "there is no folder `gone` in the project"},
    };
    for (const auto& c : cases) EXPECT_EQ(add_error(c.params), c.error) << c.params.dump();
    // None of the refused calls may have created the setting.
    EXPECT_FALSE(raw("runs.7"));

    auto first = add(base::Json{{"project_id", 7}, {"name", sixty + "\u00e9\u00e9"}, {"command", "a"}});
    ASSERT_TRUE(first);
    // The blanks around the name are trimmed, and the path is stored in its plain form, `web`.
    ASSERT_TRUE(add(base::Json{{"project_id", 7}, {"name", " web "}, {"command", "b"}, {"folder", "web/../web"}}));
    // Same name as the first, so it replaces it; `.` is the project itself and is stored as no
    // cwd.
    auto again =
        add(base::Json{{"project_id", 7}, {"name", sixty + "\u00e9\u00e9"}, {"command", "c"}, {"folder", "."}});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, (base::Json{{"name", sixty + "\u00e9\u00e9"}, {"command", "c"}, {"replaced", true}}));
    auto stored = runs::load_configs(*store, 7);
    ASSERT_EQ(stored.size(), 2u);
    // A replaced entry moves to the end, so `web`, added second, is now first.
    EXPECT_EQ(stored[0].name, "web");
    EXPECT_EQ(stored[0].cwd, project / "web");
    EXPECT_EQ(stored[1].command, "c");
    EXPECT_EQ(stored[1].cwd, std::nullopt);
    // Three accepted calls, the replacement among them; the refused ones did not raise it.
    EXPECT_EQ(runs::revision(app).read(app).value, 3u);
}

// An agent of a parallel run's lane works in its copy: what it adds runs
// there when the user runs it, and the workspace's own configurations are
// not its to replace or remove.
TEST_F(Configs, a_lanes_agent_adds_configurations_that_run_in_its_copy_and_touches_no_other) {
    data.mkdir("worktrees/1-run1-claude/site");
    data.write("worktrees/1-run1-claude/go.mod", "module x");
    const base::Json from_lane{{"project_id", 7}, {"agent_folder", lane.string()}};
    // Takes the base parameters by value and lays the case's keys over them, so `from_lane` stays
    // as it is for the next call.
    const auto with = [](base::Json params, base::Json more) {
        params.update(more);
        return params;
    };
    ASSERT_TRUE(add(base::Json{{"project_id", 7}, {"name", "dev"}, {"command", "make dev"}}));
    ASSERT_TRUE(add(with(from_lane, {{"name", "test"}, {"command", "make test"}})));
    ASSERT_TRUE(add(with(from_lane, {{"name", "site"}, {"command", "make site"}, {"folder", "site"}})));
    // From the lane this path leads to a folder that exists in the project, but it lies outside
    // the lane and is refused.
    EXPECT_EQ(add_error(with(from_lane, {{"name", "web"}, {"command", "c"}, {"folder", "../../project/web"}})),
              "`../../project/web` is not a folder of the project");
    // Adding under the name and removing it must both answer with this same text.
    const std::string not_its_own =
        "The configuration \u201cdev\u201d is the workspace's own: an agent of a parallel run adds, replaces and "
        "removes only the configurations that run in its copy (" +
        lane.string() + "); give yours another name.";
    EXPECT_EQ(add_error(with(from_lane, {{"name", "dev"}, {"command", "rm -rf ."}})), not_its_own);
    auto removed = remove(with(from_lane, {{"name", "dev"}}));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message(), not_its_own);

    auto stored = runs::load_configs(*store, 7);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].command, "make dev");
    EXPECT_EQ(stored[0].cwd, std::nullopt);
    // Without a `folder` the lane itself is stored, because an entry with no cwd would run in the
    // project.
    EXPECT_EQ(stored[1].cwd, lane);
    EXPECT_EQ(stored[2].cwd, lane / "site");
    // Allowed, since this entry's cwd is the lane.
    ASSERT_TRUE(remove(with(from_lane, {{"name", "test"}})));
    EXPECT_EQ(runs::load_configs(*store, 7).size(), 2u);

    // Its listing finds what its copy holds, not what the project holds.
    runs::register_methods(app, lookup, *store);
    // Gives the project something of its own to detect; `go run .` in first place below shows that
    // the lane's go.mod was read instead.
    data.write("project/package.json", R"({"scripts":{"start":"x"}})");
    auto call = control::call_method("runs.configs", from_lane, app);
    auto result = app.block_on(std::move(call.reply));
    ASSERT_TRUE(result && *result);
    const auto& list = (**result)["configs"];
    ASSERT_GE(list.size(), 1u);
    EXPECT_EQ(list[0]["command"], "go run .");
}

// What the Run tab shows is what runs: every character that draws otherwise
// than a shell reads it, and a tail hidden behind blanks, is refused.
TEST(CheckConfig, a_command_that_draws_otherwise_than_it_runs_is_refused) {
    const std::string blanks(3000, ' ');
    struct Case {
        std::string command;
        std::string error;
    };
    // Where a command holds several such characters, the first is the one named. Blanks count
    // whatever their kind: 10 spaces, U+3000, U+00A0 and 10 more spaces make 22. The last three
    // rows sit on the allowed side: right-to-left letters and a combining accent are ordinary
    // text, 16 blanks are just within the limit, and 5 + 3995 characters are exactly 4000, where 5
    // + 4000 are refused.
    const Case cases[] = {
        {"echo ok \u202e\u2066; touch HIDDEN\u2069 \u2066#\u2069\u202c",
         "the command holds U+202E RIGHT-TO-LEFT OVERRIDE, which is not drawn as it is used: write it as plain text"},
        {"echo \u2066x\u2069",
         "the command holds U+2066 LEFT-TO-RIGHT ISOLATE, which is not drawn as it is used: "
         "write it as plain text"},
        {"echo \u2069",
         "the command holds U+2069 POP DIRECTIONAL ISOLATE, which is not drawn as it is used: write "
         "it as plain text"},
        {"echo a\u200fb",
         "the command holds U+200F RIGHT-TO-LEFT MARK, which is not drawn as it is used: write it "
         "as plain text"},
        {"ec\u200bho hi",
         "the command holds U+200B ZERO WIDTH SPACE, which is not drawn as it is used: write it as "
         "plain text"},
        {"echo \ufeffhi",
         "the command holds U+FEFF ZERO WIDTH NO-BREAK SPACE, which is not drawn as it is used: "
         "write it as plain text"},
        {"echo a\u2028touch b", "the command is one line, and this one holds a line break (U+2028 LINE SEPARATOR)"},
        {"echo a\u2029b", "the command is one line, and this one holds a line break (U+2029 PARAGRAPH SEPARATOR)"},
        {"echo start" + blanks + "; touch HIDDEN_long",
         "the command holds 3000 blanks in a row, which push what follows out of sight; at most 16 are taken"},
        {"echo start" + std::string(10, ' ') + "\u3000\u00a0" + std::string(10, ' ') + "x",
         "the command holds 22 blanks in a row, which push what follows out of sight; at most 16 are taken"},
        {"echo " + std::string(4000, 'x'),
         "the command is 4005 characters long, more than the 4000 that can be read before it is used"},
        // Drawn as they run.
        {"echo \u05e9\u05dc\u05d5\u05dd && printf 'caf\u0065\u0301'", ""},
        {"make" + std::string(16, ' ') + "all", ""},
        {"echo " + std::string(3995, 'x'), ""},
    };
    for (const Case& c : cases) {
        // Cut short, since some commands are thousands of characters long.
        SCOPED_TRACE(c.command.substr(0, 60));
        auto checked = runs::check_config("n", c.command);
        // An accepted command counts as an empty message, so one table covers both outcomes.
        EXPECT_EQ(checked ? std::string() : checked.error().message(), c.error);
    }
    // The name is held to this rule as well, even when the command is harmless.
    EXPECT_FALSE(runs::check_config("Build\u202e", "make"));
}

// An agent's run_add: each way of hiding a character or a tail is refused,
// named, and nothing is stored.
TEST_F(Configs, an_added_command_that_hides_a_character_or_a_tail_is_refused) {
    for (const auto& row : base::testing::hidden_text_cases()) {
        SCOPED_TRACE(row.name);
        const std::string error = add_error(base::Json{{"project_id", 7}, {"name", "dry"}, {"command", row.text}});
        // The wording differs with the kind of hiding, so only its start and the row's own
        // `hidden` text are required.
        EXPECT_TRUE(error.starts_with("the command ")) << error;
        EXPECT_NE(error.find(row.hidden), std::string::npos) << error;
    }
    EXPECT_TRUE(runs::load_configs(*store, 7).empty());
}

TEST_F(Configs, removing_touches_only_added_configurations) {
    // Written directly, because adding would replace the first `a` instead of keeping two.
    // Removing ` a ` trims the name and takes both, which leaves `b`. The lookup does not know
    // workspace 5, and the removal works all the same.
    ASSERT_TRUE(runs::save_configs(*store, 5, {{"a", "x", true, {}}, {"b", "y", true, {}}, {"a", "z", true, {}}}));
    auto removed = remove(base::Json{{"project_id", 5}, {"name", " a "}});
    ASSERT_TRUE(removed);
    EXPECT_EQ(runs::load_configs(*store, 5).size(), 1u);
    auto missing = remove(base::Json{{"project_id", 99}, {"name", "dev"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "No added configuration is named \u201cdev\u201d (those found in the project are not removed here).");
    // One successful removal: neither the direct save nor the removal that found nothing raises
    // it.
    EXPECT_EQ(runs::revision(app).read(app).value, 1u);
}

TEST_F(Configs, the_listing_puts_found_configurations_before_added_ones) {
    data.write("project/go.mod", "module x");
    // Has the name of a configuration that detection finds from go.mod; the listing must show
    // both, not let one hide the other.
    ASSERT_TRUE(runs::save_configs(*store, 7, {{"go run", "go run ./cmd", true, project / "web"}}));
    runs::register_methods(app, lookup, *store);
    auto call = control::call_method("runs.configs", base::Json{{"project_id", 7}}, app);
    // The answer comes later through `reply`, not within the call itself.
    EXPECT_TRUE(call.pending);
    auto result = app.block_on(std::move(call.reply));
    ASSERT_TRUE(result && *result);
    const auto& list = (**result)["configs"];
    // Two found from go.mod, then the added one.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0],
              (base::Json{{"name", "go run"}, {"command", "go run ."}, {"added", false}, {"folder", nullptr}}));
    EXPECT_EQ(list[2]["folder"], (project / "web").string());
    EXPECT_TRUE(control::ControlRegistry::global(app).find("runs.add"));
    EXPECT_TRUE(control::ControlRegistry::global(app).find("runs.remove"));
}

// A project file that is a link into a drive mounted inside the workspace
// (here a folder declared one) is read on the drive's own thread, though
// nothing named the drive up front.
TEST_F(Configs, a_file_leading_into_a_drive_inside_the_workspace_is_read_on_the_drive_s_thread) {
    data.mkdir("project/nas");
    data.write("project/nas/go.mod", "module x");
    // The target is relative, so it is resolved from the project folder that holds the link.
    fs::create_symlink("nas/go.mod", project / "go.mod");
    // The root is given in canonical form, so that it matches a resolved path even if the
    // temporary folder is itself reached through a link.
    platform::set_declared_drives(
        {{.root = fs::canonical(project / "nas").string(), .name = "box:/srv", .lane = "box"}});
    runs::register_methods(app, lookup, *store);
    auto result = app.block_on(control::call_method("runs.configs", base::Json{{"project_id", 7}}, app).reply);
    // The declared drives outlive the fixture, so they are cleared before the first assertion that
    // could leave the test early.
    platform::set_declared_drives({});
    ASSERT_TRUE(result && *result) << (result ? result->error().with_causes() : "no answer");
    const auto& list = (**result)["configs"];
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0]["command"], "go run .");
}

TEST_F(Configs, the_methods_store_on_the_writer_lane_and_tell_a_locked_database) {
    runs::register_methods(app, lookup, *store);
    auto added =
        control::call_method("runs.add", base::Json{{"project_id", 7}, {"name", "dev"}, {"command", "make"}}, app);
    EXPECT_TRUE(added.pending);
    auto answer = app.block_on(std::move(added.reply));
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, (base::Json{{"name", "dev"}, {"command", "make"}, {"replaced", false}}));
    EXPECT_EQ(runs::revision(app).read(app).value, 1u);

    // Keeps the database locked from outside the store, so the removal below cannot write.
    std::optional<qm_test::HeldDatabase> held(std::in_place, data.path() / "q.db");
    auto removed =
        app.block_on(control::call_method("runs.remove", base::Json{{"project_id", 7}, {"name", "dev"}}, app).reply);
    ASSERT_TRUE(removed);
    ASSERT_FALSE(*removed);
    // The database's own error must reach the caller unchanged, with nothing wrapped around it.
    EXPECT_EQ(removed->error().with_causes(), "database is locked");
    // Lets go of the lock before the list is read back.
    held.reset();
    EXPECT_EQ(runs::load_configs(*store, 7).size(), 1u);
    // Still 1 from the add: a write that failed must not be announced as a change.
    EXPECT_EQ(runs::revision(app).read(app).value, 1u);
}

}  // namespace
