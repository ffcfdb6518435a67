/*
 * Checks that what happens to a document, and to files in its folder, is told to the folder's
 * language server. A fake server records what it receives, and the options make every program
 * lookup end at it. Messages travel while the app runs, so the tests wait for a condition before
 * they send more or read the record. Servers that were started are stopped at the end.
 */
#include "documents/server_notices.h"

#include <gtest/gtest.h>

#include "fake_server/fake_server.h"
#include "files/project_watcher.h"
#include "lsp/paths.h"
#include "lsp/service.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace documents {
namespace {

// A document's notices reach its folder's server, and the files it opened
// are closed when the document goes, so the server does not keep them.
TEST(ServerNotices, reach_the_server_and_close_what_they_opened_when_they_go) {
    runtime::TestApp app;
    qm_test::TempDir root;
    lsp_test::FakeServer server(base::Json::array({base::Json{{"serve", base::Json::object()}}}));
    lsp::ManagerOptions options;
    // Answers the same path whatever name is asked for, so no installed language server is needed.
    // The path is captured by value.
    options.find_program = [program = server.program()](std::string_view) {
        return std::optional<std::filesystem::path>(program);
    };
    options.environment = [] { return platform::current_environment(); };
    auto manager = app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(root.path(), options); });
    const auto file = root.path() / "a.ts";
    {
        // Lives in an inner scope because its destruction is what must send the close; nothing
        // here closes a.ts by hand.
        ServerNotices notices(app, manager);
        notices.did_open(file, "let a = 1;");
        // The open completes only while the app runs, so the change and the save wait until the
        // file counts as open.
        ASSERT_TRUE(app.run_until([&] { return notices.is_open(file); }));
        notices.did_change(file, "let a = 2;");
        notices.did_save(file);
    }
    // The close is sent last, so once it is the newest method the earlier notices have arrived too
    // and the record can be read in one go.
    ASSERT_TRUE(app.run_until([&] {
        const auto methods = server.methods();
        return !methods.empty() && methods.back() == "textDocument/didClose";
    }));
    const auto methods = server.methods();
    EXPECT_NE(std::ranges::find(methods, "textDocument/didOpen"), methods.end());
    EXPECT_NE(std::ranges::find(methods, "textDocument/didChange"), methods.end());
    EXPECT_NE(std::ranges::find(methods, "textDocument/didSave"), methods.end());
    // The manager outlives the notices, and it too must have let go of the file.
    EXPECT_FALSE(manager.read(app).is_open(file));
    manager.update(app, [](lsp::LspManager& m, lsp::LspManager::Cx&) { m.stop_all(); });
}

// What changes on disk under a folder with servers, by whatever hand,
// reaches them as changed watched files.
TEST(ServerNotices, changes_on_disk_reach_the_folders_servers) {
    runtime::TestApp app;
    qm_test::TempDir root;
    lsp_test::FakeServer server(base::Json::array({base::Json{{"serve", base::Json::object()}}}));
    lsp::ManagerOptions options;
    options.find_program = [program = server.program()](std::string_view) {
        return std::optional<std::filesystem::path>(program);
    };
    options.environment = [] { return platform::current_environment(); };
    lsp::LanguageServers::install(app, options);
    auto notices = servers_for_root(app, root.path());
    ASSERT_TRUE(notices);
    // Opening a file brings up a server for the folder; without one running there would be nobody
    // to tell about the change on disk.
    notices->did_open(root.path() / "a.ts", "let a = 1;");
    ASSERT_TRUE(app.run_until([&] { return notices->is_open(root.path() / "a.ts"); }));
    const auto told = [&] {
        const auto methods = server.methods();
        return std::ranges::find(methods, "workspace/didChangeWatchedFiles") != methods.end();
    };
    ASSERT_TRUE(app.run_until([&] {
        // Written until the watch, which starts in the background, sees it.
        (void)root.write("b.ts", "export const b = 2;\n");
        // Changes are gathered for a while before they are sent, so the test clock is moved on by
        // that window in each round.
        app.advance_clock(files::watch_batch_window);
        return told();
    }));
    // The file is written many times and several messages may arrive, so it is enough that one
    // change in any of them names b.ts.
    bool named = false;
    for (const auto& message : server.received())
        if (message.value("method", "") == "workspace/didChangeWatchedFiles")
            for (const auto& change : message["params"]["changes"])
                named = named || change["uri"] == *lsp::file_uri(root.path() / "b.ts");
    EXPECT_TRUE(named);
    // Released before the servers are stopped, so the close of a.ts still has a server to go to.
    notices.reset();
    lsp::LanguageServers::stop_all(app);
}

TEST(ServerNotices, none_while_the_program_runs_no_language_servers) {
    runtime::TestApp app;
    // The result is a null pointer when no servers were installed in the app, so callers have to
    // test it before use.
    EXPECT_EQ(servers_for_root(app, "/w"), nullptr);
}

}  // namespace
}  // namespace documents
