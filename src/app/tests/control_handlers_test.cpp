/*
 * Exercises the methods the running program answers on its control socket: its state, opening
 * paths, workspaces, to-dos, utilities and listening ports. Most tests take the table from
 * program_methods, find an entry by name and run its handler on the test's own thread, with
 * answer_of carrying out the write or job it may hand back. Two fixtures go through the registry
 * instead, because their subject is what happens around a handler: one with a drive that stops
 * answering, and one with to-dos added over a real control socket while the application's loop
 * runs.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <semaphore>
#include <thread>

#include <sqlite3.h>

#include <QApplication>
#include <QMainWindow>

#include <gtest/gtest.h>

#include "app/control_handlers.h"
#include "base/testing/hidden_text_cases.h"
#include "control/client.h"
#include "control/registry.h"
#include "control/server.h"
#include "platform/drive_map.h"
#include "platform/replace_file.h"
#include "platform/root.h"
#include "remote/drive_looks.h"
#include "run_program.h"
#include "runtime/clock.h"
#include "runtime/test_app.h"
#include "store/parallel.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/records.h"
#include "test_support/held_database.h"
#include "workspace/app/notices.h"
#include "workspace/operations/inbox_requests.h"
#include "workspace/root/agent_folders.h"
#include "workspace/root/tests/root_fixture.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/quick_chat/quick_chat_window.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The answer of a handler, with a background job run to its end.
base::Result<base::Json> answer_of(const MethodEntry& entry, const base::Json& params) {
    // A handler answers in one of four forms: a value, an error, a write to the store, or a job. A
    // value must come from an entry not marked background, a write or a job from one that is; an
    // error may come from either, as bad params can be refused before the work is handed over.
    MethodAnswer answer = entry.handler(params);
    if (auto* value = std::get_if<base::Json>(&answer)) {
        EXPECT_FALSE(entry.background) << entry.name;
        return *value;
    }
    if (auto* error = std::get_if<base::Error>(&answer)) return base::fail(*error);
    EXPECT_TRUE(entry.background) << entry.name;
    if (auto* write = std::get_if<MethodWrite>(&answer)) {
        // `after` runs only once the write has succeeded, so what it sets off, such as an inbox
        // reading its to-dos again, does not follow a refused to-do.
        auto written = write->write(write->store);
        if (written && write->after) write->after();
        return written;
    }
    // A default stop token has no stop source behind it, so the job is never told to stop and runs
    // to its end on this thread.
    return std::get<MethodJob>(answer)(std::stop_token());
}

// Gives the tests the method table over RootTest's application, store and data folder. The table
// is built anew for each test, and the helpers below only look things up in it or prepare folders
// and workspaces.
class ProgramMethods : public workspace::testing::RootTest {
protected:
    ProgramMethods() : m_store(handle), m_data(data) { m_methods = program_methods(app, store()); }

    base::Result<base::Json> call(std::string_view name, const base::Json& params = base::Json::object()) {
        for (const auto& entry : m_methods)
            if (entry.name == name) return answer_of(entry, params);
        ADD_FAILURE() << "no method " << name;
        return base::fail("no method");
    }
    std::string error_of(std::string_view name, const base::Json& params) {
        auto result = call(name, params);
        // An unexpected success turns into a text that matches no expected error, so the
        // comparison in the test fails and shows the answer.
        if (result) return "answered " + base::to_json_text(*result);
        return result.error().with_causes();
    }
    // Makes the folder on first use and gives its normalised path each time, so tests call it
    // again with the same name instead of keeping the path. Parents come along: `a/b` also makes
    // `a`.
    fs::path folder(std::string_view name) {
        fs::path path = m_data.path() / name;
        fs::create_directories(path);
        return *store::normalize_path(path);
    }
    store::Project workspace(const fs::path& path) {
        auto project = store::open_project(*m_store, path);
        EXPECT_TRUE(project) << project.error().with_causes();
        return *project;
    }

    std::optional<store::StoreHandle>& m_store;
    qm_test::TempDir& m_data;
    std::vector<MethodEntry> m_methods;
};

TEST_F(ProgramMethods, are_registered_in_order_with_their_flags) {
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& entry : m_methods) seen.emplace_back(entry.name, entry.background);
    // The order counts in this comparison as well as the flags: a method put in the middle of the
    // table fails here. True marks a method whose work is handed to the background.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"app.ping", false},
                                                               {"app.state", false},
                                                               {"project.resolve", true},
                                                               {"app.open", false},
                                                               {"app.quick_chat", false},
                                                               {"todo.list", false},
                                                               {"todo.add", true},
                                                               {"util.list", false},
                                                               {"util.run", true}}));
    // The ports method is built by a function of its own and is no part of the table. Only its
    // flag is read here, so an empty lookup will do.
    EXPECT_TRUE(runs_ports_method({}).background);
}

TEST_F(ProgramMethods, ping_answers_pong_whatever_the_params) {
    for (const auto& params : {base::Json::object(), base::Json(nullptr), base::Json::array({1, 2}), base::Json("x")})
        EXPECT_EQ(call("app.ping", params), base::Json("pong"));
}

TEST_F(ProgramMethods, quick_chat_shows_the_quick_chat_and_hides_it_when_it_shows) {
    std::unique_ptr<gui::testing::TestWindow> quick;
    // The host's `open` stands in for putting a window on screen: it keeps a test window in
    // `quick` and hands back a pointer to the window inside, so `quick` has to live as long as the
    // quick chat is used.
    app.set_global(workspace::quick_chat::QuickChatHost{
        .open = [&](runtime::App&,
                    const runtime::Entity<workspace::quick_chat::QuickChatWindow>& view) -> base::Result<gui::Window*> {
            quick = std::make_unique<gui::testing::TestWindow>(app, view, QSizeF(440, 600));
            return &quick->window();
        }});
    EXPECT_EQ(call("app.quick_chat", base::Json::object()), base::Json(true));
    EXPECT_TRUE(workspace::quick_chat::quick_chat_shown(app));
    // Both calls answer true, the one that shows and the one that hides, so the answer alone does
    // not tell the state; quick_chat_shown does. The params play no part.
    EXPECT_EQ(call("app.quick_chat", base::Json{{"any", 1}}), base::Json(true));
    EXPECT_FALSE(workspace::quick_chat::quick_chat_shown(app));
    workspace::quick_chat::drop_quick_chat(app);
}

TEST_F(ProgramMethods, open_wants_an_array_of_paths_and_opens_the_main_window) {
    EXPECT_EQ(error_of("app.open", {{"paths", "/tmp"}}), "missing `paths`");
    EXPECT_EQ(error_of("app.open", base::Json::array()), "missing `paths`");
    ASSERT_FALSE(workspace::main_window(app));
    EXPECT_EQ(call("app.open", {{"paths", base::Json::array()}}), base::Json(nullptr));
    EXPECT_TRUE(workspace::main_window(app));
    // An entry that is not a text does not fail the call: the 1 stands beside a real folder and
    // the answer is still null.
    EXPECT_EQ(call("app.open", {{"paths", {1, folder("a").string()}}}), base::Json(nullptr));
    std::string missing = (m_data.path() / "missing").string();
    EXPECT_EQ(error_of("app.open", {{"paths", {folder("a").string(), missing}}}), missing + " does not exist");
}

TEST_F(ProgramMethods, state_needs_the_main_window) {
    EXPECT_EQ(error_of("app.state", base::Json::object()), "the main window is not open");
    workspace(folder("w"));
    ASSERT_TRUE(call("app.open", {{"paths", base::Json::array()}}));
    auto state = call("app.state");
    ASSERT_TRUE(state) << state.error().with_causes();
    std::vector<std::string> keys;
    for (const auto& [key, value] : state->items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"projects", "active_project", "view", "sidebar_collapsed", "context_panel_open",
                                        "context_tab", "sessions", "active_session", "dark"}));
    // The folder and the Chats workspace, newest first; the board is in front.
    ASSERT_EQ((*state)["projects"].size(), 2u);
    EXPECT_EQ((*state)["projects"][1]["path"], folder("w").string());
    EXPECT_EQ((*state)["view"], "bridge");
    EXPECT_TRUE((*state)["active_project"].is_null());
    EXPECT_TRUE((*state)["sessions"].is_null());
    EXPECT_TRUE((*state)["dark"].is_boolean());

    // Opening the folder puts its workspace in front.
    ASSERT_TRUE(call("app.open", {{"paths", {folder("w").string()}}}));
    state = call("app.state");
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["active_project"], (*state)["projects"][1]["id"]);
    EXPECT_EQ((*state)["view"], "workspaces");
    // A folder workspace opens with its result pane on the files.
    EXPECT_EQ((*state)["context_panel_open"], true);
    EXPECT_EQ((*state)["context_tab"], "files");
    // `sessions` was null with no workspace in front and is now a count, 0 for a workspace without
    // any.
    EXPECT_EQ((*state)["sessions"], 0);
}

TEST_F(ProgramMethods, resolve_finds_the_workspace_with_the_deepest_folder) {
    auto outer = workspace(folder("a"));
    auto inner = workspace(folder("a/b"));
    // A sibling whose name merely begins like `a`: matching paths as plain text would place it
    // inside that workspace, and the lookup below must answer null.
    folder("ab");
    EXPECT_EQ(error_of("project.resolve", {{"path", 5}}), "missing `path`");

    // Both workspaces hold this path, `a` and `a/b`; the longer folder wins, so `inner` is the
    // answer.
    auto found = call("project.resolve", {{"path", (folder("a/b") / "x").string()}});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (base::Json{{"id", inner.id}, {"name", inner.name}, {"path", folder("a/b").string()}}));

    // A path that does not exist is matched by its text.
    found = call("project.resolve", {{"path", (folder("a") / "not" / "there").string()}});
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["id"], outer.id);

    EXPECT_EQ(call("project.resolve", {{"path", folder("ab").string()}}), base::Json(nullptr));
    EXPECT_EQ(call("project.resolve", {{"path", "/"}}), base::Json(nullptr));
}

TEST_F(ProgramMethods, resolve_prefers_the_less_recently_opened_on_equal_folders) {
    auto first = workspace(folder("same"));
    // The folder now belongs to two workspaces: to `first` as its own and to the one of `other` as
    // an extra. Touching the second makes it the more recently opened, and the answer is still
    // `first`.
    auto again = store::add_folder(*m_store, workspace(folder("other")).id, folder("same"));
    ASSERT_TRUE(again) << again.error().with_causes();
    ASSERT_TRUE(store::touch_project(*m_store, again->id));
    auto found = call("project.resolve", {{"path", folder("same").string()}});
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["id"], first.id);
}

TEST_F(ProgramMethods, workspace_lookups_give_the_folders_that_hold_the_users_files) {
    auto plain = workspace(folder("plain"));
    ASSERT_TRUE(store::add_folder(*m_store, plain.id, folder("plain-extra")));
    auto empty = store::create_empty_project(*m_store, "Empty", folder("scratch"));
    ASSERT_TRUE(empty) << empty.error().with_causes();
    // A folder that is a workspace of its own joins as an extra folder and
    // leaves the workspace empty.
    workspace(folder("empty-extra"));
    ASSERT_TRUE(store::add_folder(*m_store, empty->id, folder("empty-extra")));

    auto folders = make_workspace_folders_lookup(*m_store);
    auto primary = [lookup = store::call_folder_lookup(*m_store)](std::int64_t id) -> std::optional<fs::path> {
        auto reached = lookup(id, base::Json::object());
        return reached ? std::optional(reached->main()) : std::nullopt;
    };
    // An id of no workspace, 999 here, gives an empty list and no primary folder. For the empty
    // workspace the two lookups differ: the first leaves the scratch folder out, the second
    // answers with it.
    struct Case {
        std::int64_t id;
        std::vector<fs::path> folders;
        std::optional<fs::path> primary;
    } cases[] = {
        {plain.id, {folder("plain"), folder("plain-extra")}, folder("plain")},
        // The primary folder of an empty workspace is the program's scratch folder.
        {empty->id, {folder("empty-extra")}, empty->path},
        {999, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folders(c.id), c.folders) << c.id;
        EXPECT_EQ(primary(c.id), c.primary) << c.id;
    }
}

TEST_F(ProgramMethods, todos_of_a_workspace_and_of_every_workspace) {
    auto project = workspace(folder("w"));
    EXPECT_EQ(error_of("todo.add", {{"text", 3}}), "missing `text`");
    // One byte over the limit of 4000. The bound is counted in bytes, not characters, so text
    // outside ASCII reaches it sooner.
    EXPECT_EQ(error_of("todo.add", {{"text", std::string(max_todo_text_bytes + 1, 'x')}}),
              "A to-do holds at most 4000 bytes of text and this one has 4001; nothing was added. Say what to do in "
              "one line.");
    EXPECT_EQ(error_of("todo.add", {{"text", "line1\u202e\nline2\u0000\u001b[31m"}}),
              "The to-do holds U+202E RIGHT-TO-LEFT OVERRIDE, which is not drawn as it is used: write it as plain "
              "text; nothing was added.");
    EXPECT_EQ(error_of("todo.add", {{"text", "line1\nline2"}}),
              "The to-do is one line, and this one holds a line break (U+000A); nothing was added.");
    for (const auto& row : base::testing::hidden_text_cases()) {
        const std::string error = error_of("todo.add", {{"text", row.text}});
        // A row past the bound is refused by its length before its characters are read.
        if (row.text.size() > max_todo_text_bytes) {
            EXPECT_TRUE(error.starts_with("A to-do holds at most ")) << row.name << ": " << error;
            continue;
        }
        EXPECT_TRUE(error.starts_with("The to-do ")) << row.name << ": " << error;
        EXPECT_NE(error.find(row.hidden), std::string::npos) << row.name << ": " << error;
    }
    // The line break at the end is no second line: the text is trimmed before the one-line rule is
    // applied. `all_workspaces` wins over the `project_id` given with it, as the lists below show.
    auto global = call("todo.add", {{"text", " for all\n"}, {"project_id", project.id}, {"all_workspaces", true}});
    ASSERT_TRUE(global) << global.error().with_causes();
    // The answer names the to-do as stored, trimmed.
    EXPECT_EQ((*global)["text"], "for all");
    EXPECT_TRUE((*global)["remind_at"].is_null());
    // 99999999 minutes is past the cap, so the reminder lands max_remind_minutes from now, at
    // 60'000 ms each, instead of being refused.
    auto own = call("todo.add", {{"text", "for w"}, {"project_id", project.id}, {"remind_in_minutes", 99999999}});
    ASSERT_TRUE(own);
    // The store's clock stands still: the cap is exact.
    EXPECT_EQ((*own)["remind_at"].get<std::int64_t>(), m_store->now_ms() + max_remind_minutes * 60'000);
    EXPECT_EQ(own->begin().key(), "id");

    auto texts = [&](const base::Json& params) {
        std::vector<std::string> out;
        auto list = call("todo.list", params);
        EXPECT_TRUE(list) << list.error().with_causes();
        for (const auto& todo : (*list)["todos"]) out.push_back(todo["text"]);
        return out;
    };
    EXPECT_EQ(texts(base::Json::object()), std::vector<std::string>{"for all"});
    // An id sent as a text does not count as one: the answer is the same as without a project.
    EXPECT_EQ(texts({{"project_id", std::to_string(project.id)}}), std::vector<std::string>{"for all"});
    EXPECT_EQ(texts({{"project_id", project.id}}), (std::vector<std::string>{"for all", "for w"}));
    auto list = call("todo.list", {{"project_id", project.id}});
    ASSERT_TRUE(list);
    EXPECT_EQ(base::to_json_text((*list)["todos"][0]),
              fmt::format(R"({{"id":{},"text":"for all","done":false,"remind_at":null,"all_workspaces":true}})",
                          (*global)["id"].get<std::int64_t>()));
}

TEST_F(ProgramMethods, util_list_shows_the_whole_catalogue) {
    auto list = call("util.list", {{"ignored", true}});
    ASSERT_TRUE(list);
    const auto& rows = (*list)["utilities"];
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(base::to_json_text(rows[0]), R"({"id":"json","name":"JSON","input":"JSON","second":null,)"
                                           R"("modes":["Format","Minify","To TOML","To YAML","To CSV"]})");
    EXPECT_EQ(rows[5]["id"], "sqlite");
    EXPECT_EQ(rows[5]["second"], "A query (read only); empty lists the tables");
    EXPECT_EQ(rows[25]["id"], "ip");
}

TEST_F(ProgramMethods, util_run_checks_its_params_in_order) {
    // The rows take up the checks in turn: the id's type, the utility, its mode, the workspace.
    // Names of utilities are matched by case, so `JSON` is unknown, while `to yaml` further down
    // is taken for `To YAML`. A mode given by number is refused with the count when it is past the
    // end, as 7 is with 5 modes.
    struct Case {
        base::Json params;
        std::string error;
    } cases[] = {
        {base::Json::object(), "missing `id`"},
        {{{"id", 5}}, "missing `id`"},
        {{{"id", "JSON"}},
         "no utility named `JSON`; there are: json, toml, yaml, xml, csv, sqlite, base64, url, hex, html, jwt, x509, "
         "qr, hash, hmac, ids, secrets, time, cron, regex, diff, text, color, markdown, numbers, ip"},
        {{{"id", "json"}, {"mode", ""}}, "JSON has the modes: Format, Minify, To TOML, To YAML, To CSV"},
        {{{"id", "json"}, {"mode", 7}}, "JSON has 5 modes"},
        {{{"id", "sqlite"}, {"project_id", 999}}, "no workspace with id 999"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of("util.run", c.params), c.error) << c.params.dump();
    // A mode by name in any case, and one that is no index, pass the checks.
    for (const auto& mode : {base::Json("to yaml"), base::Json(-1), base::Json(2.5)})
        EXPECT_EQ(error_of("util.run", {{"id", "json"}, {"mode", mode}}), "There is nothing to read.");
    auto ran = call("util.run", {{"id", "json"}, {"text", R"({\"a\": 1})"}, {"mode", "to yaml"}});
    ASSERT_TRUE(ran) << ran.error().with_causes();
    EXPECT_EQ((*ran)["output"], "a: 1");
}

TEST_F(ProgramMethods, util_run_makes_ids_of_the_mode_named) {
    auto ran = call("util.run", {{"id", "ids"}, {"text", "3"}, {"mode", "UUID v7"}});
    ASSERT_TRUE(ran) << ran.error().with_causes();
    const std::string output = (*ran)["output"].get<std::string>();
    // Three ids of 36 characters and the two line breaks between them make 110, so the output has
    // no line break at its end.
    ASSERT_EQ(output.size(), 3 * 36u + 2);
    // A line and its break take 37 characters. In the 8-4-4-4-12 form the version digit follows 8
    // + 1 + 4 + 1 = 14 characters, so the digits looked at are 14, 51 and 88.
    for (std::size_t line = 0; line < 3; ++line) EXPECT_EQ(output[line * 37 + 14], '7') << output;
}

TEST_F(ProgramMethods, the_sqlite_utility_of_a_workspace_opens_only_its_files) {
    auto project = workspace(folder("ws"));
    workspace::hold_workspace_folders(project);
    std::ofstream(folder("ws") / "data.db") << "";
    std::ofstream(folder("elsewhere") / "data.db") << "";
    auto run = [&](const std::string& text) {
        return error_of("util.run", {{"id", "sqlite"}, {"project_id", project.id}, {"text", text}});
    };
    // An empty file is an empty database.
    auto listed = call(
        "util.run",
        {{"id", "sqlite"}, {"project_id", project.id}, {"text", " \"" + (folder("ws") / "data.db").string() + "\" "}});
    ASSERT_TRUE(listed) << listed.error().with_causes();
    EXPECT_EQ((*listed)["output"], "No tables.");
    // This file exists too, so the refusal rests on where it lies; a missing file inside the
    // workspace gets a different sentence.
    EXPECT_EQ(run((folder("elsewhere") / "data.db").string()),
              "Only SQLite files inside this workspace's folders can be opened.");
    EXPECT_TRUE(run((folder("ws") / "none.db").string()).starts_with("no such file: "));

    // An agent of a parallel run's lane opens its copy's files, not the project's.
    std::ofstream(folder("lane") / "data.db") << "";
    auto lane_run = store::add_parallel_run(*m_store, project.id, "p", "main");
    ASSERT_TRUE(lane_run);
    auto lane = store::add_parallel_lane(*m_store, *lane_run, "claude", folder("lane").string());
    ASSERT_TRUE(lane);
    workspace::hold_agent_folder(folder("lane"));
    const auto from_lane = [&](const fs::path& file) {
        return base::Json{{"id", "sqlite"},
                          {"project_id", project.id},
                          {"agent_folder", folder("lane").string()},
                          {"text", file.string()}};
    };
    // This very file opened without `agent_folder`; with it, the project's own folder is out of
    // reach.
    EXPECT_EQ(error_of("util.run", from_lane(folder("ws") / "data.db")),
              "Only SQLite files inside this workspace's folders can be opened.");
    auto in_copy = call("util.run", from_lane(folder("lane") / "data.db"));
    ASSERT_TRUE(in_copy) << in_copy.error().with_causes();
    EXPECT_EQ((*in_copy)["output"], "No tables.");
    // Once the copy is let go as it is removed, the call reaches nothing,
    // even with its files still there.
    ASSERT_TRUE(workspace::remove_agent_folder(folder("lane"), []() -> base::Result<void> { return {}; }));
    EXPECT_TRUE(error_of("util.run", from_lane(folder("lane") / "data.db")).starts_with("could not open "));
}

// A database with one row, of one text.
void make_database(const fs::path& file, const std::string& text) {
    // The text goes between single quotes in the SQL, so it must hold none itself, and the file
    // must not have a table `t` yet. The handle is closed at the end, so callers can move the
    // folder or open the file anew.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string sql = "create table t(v text); insert into t values('" + text + "');";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// The database's folder trades places in a loop with a link to an outside
// folder: no answer holds the outside database's row, and the outside
// folder keeps only its own database.
TEST_F(ProgramMethods, the_sqlite_utility_reads_only_the_database_it_checked) {
    auto project = workspace(folder("ws"));
    workspace::hold_workspace_folders(project);
    make_database(folder("ws/dbdir") / "x.db", "inside");
    make_database(folder("O/dbdir") / "x.db", "outside");
    const fs::path sub = folder("ws") / "dbdir";
    const fs::path swap = folder("ws") / "swap";
    // `swap` is the link that trades places with `dbdir`; after one exchange the path sent in
    // `params` leads to the outside database of the same name.
    fs::create_directory_symlink(folder("O") / "dbdir", swap);
    const base::Json params{
        {"id", "sqlite"}, {"project_id", project.id}, {"text", (sub / "x.db").string()}, {"second", "select v from t"}};
    std::atomic<bool> done = false;
    // RENAME_EXCHANGE swaps the two names in one step, so the path is at no moment missing: it is
    // either the real folder or the link. An odd number of swaps leaves the link at `dbdir`.
    std::thread swapper([&] {
        // A short pause between swaps leaves each state in place long
        // enough for a whole look and query to run inside it.
        while (!done) {
            (void)::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int answered = 0;
    // A refusal is a fair outcome while the folder is moving, so rounds without an answer are
    // passed over. What counts is that an answer given never shows the outside row.
    for (int round = 0; round < 100; ++round)
        if (auto answer = call("util.run", params)) {
            ++answered;
            EXPECT_EQ((*answer)["output"].get<std::string>().find("outside"), std::string::npos) << *answer;
        }
    done = true;
    swapper.join();
    std::vector<std::string> outside;
    for (const auto& entry : fs::directory_iterator(folder("O") / "dbdir"))
        outside.push_back(entry.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"x.db"});
    // Unswapped, the row is read; the loop leaves it at either name.
    const fs::path real = fs::is_symlink(sub) ? swap : sub;
    // The real folder ended up under `swap`, so the link is removed first and the folder renamed
    // back; fs::remove takes the link away and not what it points to.
    if (real != sub) {
        fs::remove(sub);
        fs::rename(real, sub);
    }
    auto answer = call("util.run", params);
    ASSERT_TRUE(answer) << answer.error().with_causes() << " after " << answered << " answers";
    EXPECT_NE((*answer)["output"].get<std::string>().find("inside"), std::string::npos) << *answer;
}

// A database on a drive mounted inside a workspace on this computer (here a
// folder declared one) is read on the drive's own thread: with that thread
// held, the call answers with the drive's sentence by its deadline, and a
// call on the workspace's own files answers meanwhile.
class ProgramMethodsBesideADrive : public workspace::testing::RootTest {
protected:
    ProgramMethodsBesideADrive() : RootTest(runtime::TestApp::Options{.background_threads = 2}) {}
    // Releasing the semaphore lets the drive's thread out of its wait, so it can end. The declared
    // drives are not part of the fixture, so they are cleared here for the next test.
    ~ProgramMethodsBesideADrive() override {
        held->release();
        platform::set_declared_drives({});
    }
    std::shared_ptr<std::binary_semaphore> held = std::make_shared<std::binary_semaphore>(0);
};

TEST_F(ProgramMethodsBesideADrive, a_call_on_the_drive_answers_from_its_thread_or_with_its_sentence) {
    fs::create_directories(data.path() / "ws" / "nas");
    const fs::path ws = *store::normalize_path(data.path() / "ws");
    make_database(ws / "nas" / "far.db", "far");
    make_database(ws / "here.db", "here");
    auto project = store::open_project(store(), ws);
    ASSERT_TRUE(project);
    workspace::hold_workspace_folders(*project);
    // `lane` is the key of the drive's thread, the same `box` that the test posts to below; `name`
    // is what the error sentence shows.
    platform::set_declared_drives({{.root = (ws / "nas").string(), .name = "box:/srv", .lane = "box"}});
    register_methods(app, program_methods(app, store()));
    auto run = [&](const fs::path& file) {
        auto outcome = control::call_method(
            "util.run",
            {{"id", "sqlite"}, {"project_id", project->id}, {"text", file.string()}, {"second", "select v from t"}},
            app);
        return std::move(outcome.reply);
    };
    auto output = [](std::optional<base::Result<base::Json>> answer) -> std::string {
        if (!answer) return "no answer";
        if (!*answer) return "error: " + answer->error().message();
        return (**answer)["output"].get<std::string>();
    };

    EXPECT_NE(output(app.block_on(run(ws / "nas" / "far.db"))).find("far"), std::string::npos);

    // From here on the drive's thread sits in this wait, and work posted after it queues behind.
    remote::drive_look_threads(app)->post("box", [held = held] { held->acquire(); });
    auto far = app.spawn(run(ws / "nas" / "far.db"));
    EXPECT_NE(output(app.block_on(run(ws / "here.db"))).find("here"), std::string::npos);
    app.run_until_idle();
    EXPECT_TRUE(far.is_pending());
    // The test clock is moved by hand to the deadline, so the timeout is reached without waiting
    // for it.
    app.advance_clock(remote::look_deadline);
    const std::string told = output(app.block_on(far));
    EXPECT_TRUE(told.starts_with("error: Cannot reach box:/srv: its network drive ")) << told;
    EXPECT_TRUE(told.ends_with(" does not answer. Ask again once it answers.")) << told;
}

// A workspace whose screen is not open, listed at start, or reached by a
// session that resolves it or by a request that names it: once its folder
// is renamed away and a link out put in its place, nothing is written
// there, also after a request names it again; with its folder back, it is
// written again.
TEST_F(ProgramMethods, a_workspace_agents_reach_with_no_screen_open_is_held_to_its_folder) {
    // Called once before the rows' workspaces exist, so for them the list at start is only read by
    // the first row, which calls it again.
    pin_workspaces_on_arrival(app, store());
    struct Row {
        const char* what;
        const char* name;
        std::function<void(const store::Project&)> reach;
    };
    const Row rows[] = {
        {"the list at start", "listed", [&](const store::Project&) { pin_workspaces_on_arrival(app, store()); }},
        {"a session's resolve", "resolved",
         [&](const store::Project& project) {
             ASSERT_TRUE(call("project.resolve", {{"path", project.path.string()}}));
         }},
        {"a request naming it", "named",
         [&](const store::Project& project) {
             control::ControlRegistry::notify_arrival("todo.list", {{"project_id", project.id}}, app);
         }},
    };
    const fs::path outside = folder("O/rootswap");
    for (const Row& row : rows) {
        const fs::path root = folder(row.name);
        const store::Project project = workspace(root);
        row.reach(project);
        fs::rename(root, root.string() + ".old");
        // The path now leads to `outside`, an existing folder: a write that merely followed the
        // path would succeed there.
        fs::create_directory_symlink(outside, root);
        // A request after the swap must not take the link for the workspace's folder; the write
        // below is still measured against the folder first reached.
        control::ControlRegistry::notify_arrival("todo.list", {{"project_id", project.id}}, app);
        auto written = platform::with_root(platform::NamedFolder::user_named(root), [&](const platform::Root& reached) {
            return platform::write_file_atomically(reached, root / ".quillmarch/tests/afterswap.json", "{}",
                                                   {.make_folders = true});
        });
        ASSERT_FALSE(written) << row.what;
        EXPECT_NE(written.error().with_causes().find(platform::root_replaced_message(root)), std::string::npos)
            << row.what << ": " << written.error().with_causes();
        // `make_folders` would have left `.quillmarch` behind even if only the file itself had
        // failed.
        EXPECT_TRUE(fs::is_empty(outside)) << row.what;
        // Removes the link alone, so the real folder can take its name back. The write after it
        // shows the refusal was tied to the folder and is not kept against the path.
        fs::remove(root);
        fs::rename(root.string() + ".old", root);
        EXPECT_TRUE(platform::with_root(platform::NamedFolder::user_named(root), [&](const platform::Root& reached) {
            return platform::write_file_atomically(reached, root / "back.json", "{}");
        })) << row.what;
    }
}

// A workspace whose folder is missing when the list is read at start, then
// a link out put at its path: a request naming it, a session resolving it
// and a write there are refused with the sentence that the folder was
// missing; with the folder itself back, it is written.
TEST_F(ProgramMethods, a_workspace_missing_at_start_is_never_taken_through_a_link) {
    const fs::path root = folder("gone");
    const fs::path outside = folder("O/elsewhere");
    const store::Project project = workspace(root);
    // Moved away before the list is read, so no folder is there to be held. The link comes only
    // afterwards, and must not be taken as the workspace's folder by the requests that follow.
    fs::rename(root, root.string() + ".old");
    pin_workspaces_on_arrival(app, store());
    fs::create_directory_symlink(outside, root);
    control::ControlRegistry::notify_arrival("todo.list", {{"project_id", project.id}}, app);
    ASSERT_TRUE(call("project.resolve", {{"path", project.path.string()}}));
    auto written = platform::with_root(platform::NamedFolder::user_named(root), [&](const platform::Root& reached) {
        return platform::write_file_atomically(reached, root / ".quillmarch/tests/planted.json", "{}",
                                               {.make_folders = true});
    });
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().with_causes().find(platform::root_missing_message(root)), std::string::npos)
        << written.error().with_causes();
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove(root);
    fs::rename(root.string() + ".old", root);
    EXPECT_TRUE(platform::with_root(platform::NamedFolder::user_named(root), [&](const platform::Root& reached) {
        return platform::write_file_atomically(reached, root / "back.json", "{}");
    }));
}

TEST(ListeningPorts, a_socket_of_this_process_is_listed_with_its_owner) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t length = sizeof address;
    // The port was left at 0, so the kernel picked a free one at bind; this reads it back in
    // network byte order.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::uint16_t port = ntohs(address.sin_port);

    // The folder lookup fails and the project id is no whole number, which leaves `server` null
    // but does not stop the ports from being listed. The socket is closed only after the answer,
    // as a closed one would not be in the list.
    auto answer = answer_of(runs_ports_method([](std::int64_t, const base::Json&) -> base::Result<store::CallFolders> {
                                return base::fail("no workspace");
                            }),
                            {{"project_id", 1.5}});
    ::close(fd);
    ASSERT_TRUE(answer);
    EXPECT_TRUE((*answer)["server"].is_null());
    bool found = false;
    for (const auto& entry : (*answer)["ports"]) {
        if (entry["port"] != port) continue;
        found = true;
        EXPECT_EQ(entry["address"], "127.0.0.1");
        EXPECT_EQ(entry["pid"], static_cast<std::uint32_t>(::getpid()));
        EXPECT_EQ(entry["cwd"], fs::current_path().string());
        EXPECT_FALSE(entry["process"].get<std::string>().empty());
    }
    EXPECT_TRUE(found) << answer->dump(2);
}

// The program's methods served over a control socket, with the main
// window's inbox counting its reloads.
class TodoAdd : public ::testing::Test {
protected:
    void SetUp() override {
        auto store =
            store::StoreHandle::open(data.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
        ASSERT_TRUE(store) << store.error().with_causes();
        opened.emplace(std::move(*store));
        app.set_global(workspace::InboxRefresh{.reload = [this](runtime::App&) { ++reloads; }});
        register_methods(app, program_methods(app, *opened, [this] { workspace::todo_added(app); }));
    }

    // Members go in reverse order: the store handle first, then the application, and last the
    // folder that holds the database file.
    TempDir data;
    runtime::TestApp app{{.background_threads = 2}};
    std::optional<store::StoreHandle> opened;
    int reloads = 0;
};

TEST_F(TodoAdd, a_to_do_added_over_the_control_socket_reaches_the_main_windows_inbox) {
    const fs::path name_file = data.path() / "control.pipe";
    ASSERT_TRUE(control::start_control_server(name_file, app, data.path()));
    // The client blocks on each answer while the handlers need this thread's loop, so the calls
    // are made on another thread and run_until keeps the loop turning.
    auto calls = std::async(std::launch::async, [&] {
        std::vector<std::string> out;
        auto client = control::open_client(name_file);
        if (!client) return std::vector<std::string>{client.error().with_causes()};
        for (const char* text : {"  water the plants ", " \n "}) {
            auto answer = control::control_call(*client, "todo.add", base::Json{{"text", text}});
            out.push_back(answer ? base::to_json_text(*answer) : "error: " + answer.error().with_causes());
        }
        return out;
    });
    app.run_until([&] { return calls.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    auto answers = calls.get();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].ends_with(R"(,"text":"water the plants","remind_at":null})")) << answers[0];
    EXPECT_EQ(answers[1], "error: Write what to do.");
    // Only the stored one asked the inbox to read its to-dos again.
    EXPECT_EQ(reloads, 1);
}

TEST_F(TodoAdd, one_asked_under_a_lock_holds_no_window_and_is_told_as_not_added) {
    // The ping is sent once the to-do's call has reached its handler: a
    // handler that waited out the lock on the UI thread would hold it back.
    std::promise<void> arrived;
    control::ControlRegistry::set_arrival_observer(
        app, std::make_shared<const std::function<void(const std::string&, const base::Json&, runtime::App&)>>(
                 [&arrived](const std::string& method, const base::Json&, runtime::App&) {
                     if (method == "todo.add") arrived.set_value();
                 }));
    const fs::path name_file = data.path() / "control.pipe";
    ASSERT_TRUE(control::start_control_server(name_file, app, data.path()));
    // The lock is taken before either call is sent and is released only after both have answered,
    // so the to-do cannot slip in between.
    qm_test::HeldDatabase held(data.path() / "quillmarch.db");
    std::atomic<int> order = 0;
    // Each call opens a client of its own, so the two do not wait for each other on one
    // connection. The number is the rank in which the answers came: the ping should get 1 and the
    // to-do 2, while 0 means no connection.
    auto call = [&](const char* method, base::Json params) {
        auto client = control::open_client(name_file);
        if (!client) return std::pair(client.error().with_causes(), 0);
        auto answer = control::control_call(*client, method, std::move(params));
        return std::pair(answer ? base::to_json_text(*answer) : "error: " + answer.error().with_causes(), ++order);
    };
    auto added = std::async(std::launch::async, call, "todo.add", base::Json{{"text", "water the plants"}});
    auto pinged = std::async(std::launch::async, [&] {
        arrived.get_future().wait();
        return call("app.ping", base::Json::object());
    });
    auto ready = [](auto& future) { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    app.run_until([&] { return ready(added) && ready(pinged); });
    auto [add_answer, add_order] = added.get();
    auto [ping_answer, ping_order] = pinged.get();
    EXPECT_EQ(ping_answer, R"("pong")");
    // The ping was sent second and is answered first, so the loop was free while the to-do waited
    // for the lock.
    EXPECT_LT(ping_order, add_order);
    EXPECT_EQ(add_answer, "error: Could not add the to-do: database is locked; nothing was added.");
    EXPECT_EQ(reloads, 0);
    held.release();
    // With the lock gone, the list shows the to-do was given up and not merely late.
    auto todos = store::list_todos(*opened, store::TodoFilter::all());
    ASSERT_TRUE(todos) << todos.error().with_causes();
    EXPECT_TRUE(todos->empty());
}

}  // namespace
}  // namespace app
