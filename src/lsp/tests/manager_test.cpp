/*
 * Drives a language server manager against a scripted server process and checks both ends: what
 * the manager stores and announces, and which messages the server recorded. Fixture runs the
 * script in its serving mode for tests that need a live session, while two tests write their own
 * steps for a server that breaks off early or misbehaves. Calls enter the manager through an
 * update, and their effects arrive later, so the tests run the app until a state or a message
 * count is reached. Deadlines and the restart limit are passed by moving the app's clock, not by
 * waiting.
 */
#include "lsp/manager.h"

#include <filesystem>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_server/fake_server.h"
#include "lsp/error.h"
#include "platform/process.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;
using namespace std::chrono_literals;

// One manager on a temporary root folder, wired to one fake server. The script's behaviour is
// chosen by the JSON given as serve, such as answers, silent methods or a method to crash on; an
// empty object asks for nothing special.
struct Fixture {
    explicit Fixture(const Json& serve, bool all_servers = true) : server(Json::array({Json{{"serve", serve}}})) {
        lsp::ManagerOptions options;
        options.all_servers = all_servers;
        // Every table command is the fake server.
        options.find_program = [program = server.program()](std::string_view name) {
            return name == "missing" ? std::nullopt : std::optional<std::filesystem::path>(program);
        };
        options.environment = [] { return platform::current_environment(); };
        manager = app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(root.path(), options); });
        // Events are flattened to strings in the order they come, so a test can compare the whole
        // sequence at once. Diagnostics keep only the file name, because the root folder differs
        // from run to run; any other event is noted as "servers".
        events = app.subscribe<lsp::LspEvent>(manager, [this](const lsp::LspEvent& event) {
            if (auto* changed = std::get_if<lsp::DiagnosticsChanged>(&event)) {
                seen.push_back("diagnostics " + changed->path.filename().string());
            } else {
                seen.push_back("servers");
            }
        });
    }

    // Runs f inside an update of the manager and hands back its result. A request's task thus
    // leaves the update, and reply_text can block on it once the update has ended.
    template <class F>
    auto with(F&& f) {
        return manager.update(app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { return f(m, cx); });
    }
    std::filesystem::path file(const char* name) const { return root.path() / name; }
    // A server with no entry yet counts as Starting, so wait_running can poll without a null
    // check. A test that must tell "never started" from "starting" has to look at the entry
    // itself.
    lsp::ServerStatus::State state(const char* name) {
        const auto* entry = manager.read(app).server(name);
        return entry ? entry->status.state : lsp::ServerStatus::State::Starting;
    }
    bool wait_running(const char* name = "TypeScript") {
        return app.run_until([&] { return state(name) == lsp::ServerStatus::State::Running; });
    }
    // Counts the messages in the server's record, which carries on across a restart: a test that
    // restarts the server adds to the count it took before. The wait is for at least this many, so
    // more may already be there.
    bool wait_received(std::size_t count) {
        return app.run_until([&] { return server.received().size() >= count; });
    }
    // Folds the three outcomes of a request into one string: "waiting" when block_on comes back
    // with nothing, "error: " and the message when the request failed, else the result as JSON
    // text. A null result therefore reads "null" and is a success.
    std::string reply_text(runtime::Task<lsp::Reply> task) {
        auto reply = app.block_on(std::move(task));
        if (!reply) return "waiting";
        if (!*reply) return "error: " + reply->error().message();
        return base::to_json_text(**reply);
    }

    // Declared first, so it is destroyed last, after the subscription and the manager handle that
    // were made from it.
    runtime::TestApp app;
    qm_test::TempDir root;
    lsp_test::FakeServer server;
    runtime::Entity<lsp::LspManager> manager;
    runtime::Subscription events;
    std::vector<std::string> seen;
};

TEST(LspManager, the_handshake_and_the_document_notifications_reach_the_server_in_order) {
    Fixture f(Json::object());
    f.with([&](auto& m, auto& cx) { m.did_open(cx, f.file("a.ts"), "let a = 1;"); });
    ASSERT_TRUE(f.wait_running());
    // Both files belong to the TypeScript server, so no second handshake appears. Opening a.ts
    // again while it is open must go out as a change, and closing a file that was never opened
    // must send nothing.
    f.with([&](auto& m, auto& cx) {
        m.did_open(cx, f.file("b.js"), "b");
        m.did_open(cx, f.file("a.ts"), "let a = 2;");
        m.did_change(cx, f.file("a.ts"), "let a = 3;");
        m.did_save(cx, f.file("a.ts"));
        m.did_close(cx, f.file("b.js"));
        m.did_close(cx, f.file("never.ts"));
    });
    // Nine is three handshake messages, two opens, two changes, one save and one close. The second
    // did_open of a.ts accounts for the first of the changes.
    ASSERT_TRUE(f.wait_received(9));
    auto sent = f.server.received();
    std::vector<std::string> methods;
    for (const auto& message : sent) methods.push_back(message.value("method", ""));
    EXPECT_EQ(methods,
              (std::vector<std::string>{"initialize", "initialized", "workspace/didChangeConfiguration",
                                        "textDocument/didOpen", "textDocument/didOpen", "textDocument/didChange",
                                        "textDocument/didChange", "textDocument/didSave", "textDocument/didClose"}));
    const Json& init = sent[0]["params"];
    std::string root_uri = *lsp::file_uri(f.root.path());
    EXPECT_EQ(init["clientInfo"], Json::parse(R"({"name":"Quillmarch","version":"0.8.2"})"));
    EXPECT_EQ(init["rootUri"], root_uri);
    EXPECT_EQ(init["workspaceFolders"][0]["name"], f.root.path().filename().string());
    EXPECT_EQ(init["capabilities"]["textDocument"]["definition"]["linkSupport"], true);
    EXPECT_EQ(init["capabilities"]["workspace"]["didChangeWatchedFiles"],
              Json::parse(R"({"dynamicRegistration":false})"));
    EXPECT_EQ(sent[2]["params"], Json::parse(R"({"settings":{}})"));
    EXPECT_EQ(sent[3]["params"]["textDocument"]["languageId"], "typescript");
    // Versions count per document: a.ts opens at 1, the repeated open makes it 2 and the change
    // makes it 3. The open of b.js in between does not move them.
    EXPECT_EQ(sent[3]["params"]["textDocument"]["version"], 1);
    EXPECT_EQ(sent[4]["params"]["textDocument"]["languageId"], "javascript");
    EXPECT_EQ(sent[5]["params"]["textDocument"]["version"], 2);
    EXPECT_EQ(sent[6]["params"]["textDocument"]["version"], 3);
    EXPECT_EQ(sent[6]["params"]["contentChanges"], Json::parse(R"([{"text":"let a = 3;"}])"));
    EXPECT_FALSE(sent[7]["params"]["textDocument"].contains("text"));
    // The status is looked up by the kind of file, so z.tsx finds the TypeScript server although
    // it was never opened.
    EXPECT_EQ(f.manager.read(f.app).server_status(f.file("z.tsx"))->first, "TypeScript");
}

TEST(LspManager, requests_carry_the_position_and_answer_with_the_servers_result) {
    Fixture f(Json{{"answers", Json{{"textDocument/definition", Json::array({Json{{"uri", "file:///x"}}})},
                                    {"textDocument/rename", nullptr}}}});
    // A request does not start a server by itself: until a.ts is opened it ends at once with an
    // error.
    EXPECT_EQ(f.reply_text(f.with([&](auto& m, auto& cx) {
        return m.definition(cx, f.file("a.ts"), {0, 0});
    })),
              "error: no language server for this file");
    f.with([&](auto& m, auto& cx) { m.did_open(cx, f.file("a.ts"), "x"); });
    auto definition = f.with([&](auto& m, auto& cx) { return m.definition(cx, f.file("a.ts"), {2, 5}); });
    EXPECT_EQ(f.reply_text(std::move(definition)), R"([{"uri":"file:///x"}])");
    EXPECT_EQ(f.reply_text(f.with([&](auto& m, auto& cx) {
        return m.rename(cx, f.file("a.ts"), {0, 1}, "y");
    })),
              "null");
    // The text "xy" differs from the "x" the server was given. The manager must send the change
    // before the completion request, or the server would complete against old text; that is why
    // the last two messages are checked as a pair.
    auto completion = f.with([&](auto& m, auto& cx) {
        return m.completion(cx, f.file("a.ts"), "xy", {0, 2}, Json{{"triggerKind", 1}});
    });
    EXPECT_EQ(f.reply_text(std::move(completion)), "null");
    auto sent = f.server.received();
    const Json* request = nullptr;
    for (const auto& message : sent) {
        if (message.value("method", "") == "textDocument/definition") request = &message;
    }
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["params"]["position"], Json::parse(R"({"line":2,"character":5})"));
    EXPECT_EQ(sent[sent.size() - 2]["method"], "textDocument/didChange");
    EXPECT_EQ(sent.back()["params"]["context"], Json::parse(R"({"triggerKind":1})"));
}

// Files the program rewrote reach the servers that serve them, and only those.
TEST(LspManager, files_the_program_changed_are_told_to_the_servers_that_serve_them) {
    Fixture f(Json::object());
    f.with([&](auto& m, auto& cx) { m.did_open(cx, f.file("a.ts"), "x"); });
    ASSERT_TRUE(f.wait_running());
    // Neither file is open. b.ts is still reported because the running server handles its
    // extension, while notes.py must be left out of the list. Plain paths are sent as type 2, the
    // protocol's number for a changed file.
    f.with([&](auto& m, auto& cx) { m.files_changed(cx, {f.file("b.ts"), f.file("notes.py")}); });
    ASSERT_TRUE(f.app.run_until([&] {
        auto methods = f.server.methods();
        return std::ranges::find(methods, "workspace/didChangeWatchedFiles") != methods.end();
    }));
    const Json sent = f.server.received().back();
    EXPECT_EQ(sent["method"], "workspace/didChangeWatchedFiles");
    EXPECT_EQ(sent["params"]["changes"], Json::array({Json{{"uri", *lsp::file_uri(f.file("b.ts"))}, {"type", 2}}}));

    // What the disk watch saw goes as it happened.
    const std::size_t before = f.server.received().size();
    // This overload carries the kind of each change, so created and deleted files go out as 1 and
    // 3 instead of the blanket 2. Both travel in one message, in the order given.
    f.with([&](auto& m, auto& cx) {
        m.files_changed(cx, std::vector<lsp::WatchedFile>{{f.file("new.ts"), lsp::WatchedFile::Type::Created},
                                                          {f.file("old.ts"), lsp::WatchedFile::Type::Deleted}});
    });
    ASSERT_TRUE(f.app.run_until([&] { return f.server.received().size() > before; }));
    EXPECT_EQ(f.server.received().back()["params"]["changes"],
              Json::array({Json{{"uri", *lsp::file_uri(f.file("new.ts"))}, {"type", 1}},
                           Json{{"uri", *lsp::file_uri(f.file("old.ts"))}, {"type", 3}}}));
}

// A server that never answers a request ends it at its deadline, saying so;
// the late answer is never given.
TEST(LspManager, every_request_ends_at_its_deadline_with_a_sentence) {
    Fixture f(Json{{"silent", Json::array({"textDocument/definition", "textDocument/hover", "textDocument/completion",
                                           "textDocument/references"})}});
    f.with([&](auto& m, auto& cx) { m.did_open(cx, f.file("a.ts"), "let a = 1;"); });
    ASSERT_TRUE(f.wait_running());
    struct Row {
        const char* method;
        std::function<runtime::Task<lsp::Reply>(lsp::LspManager&, lsp::LspManager::Cx&)> ask;
        runtime::Duration deadline;
        const char* told;
    };
    // Character 4 is the "a" in "let a = 1;".
    const lsp::Position at{.line = 0, .character = 4};
    const std::vector<Row> rows = {
        {"textDocument/definition", [&](auto& m, auto& cx) { return m.definition(cx, f.file("a.ts"), at); },
         lsp::request_deadline, "error: TypeScript is not answering (no answer within 10 s)"},
        {"textDocument/hover", [&](auto& m, auto& cx) { return m.hover(cx, f.file("a.ts"), at); },
         lsp::request_deadline, "error: TypeScript is not answering (no answer within 10 s)"},
        {"textDocument/references", [&](auto& m, auto& cx) { return m.references(cx, f.file("a.ts"), at); },
         lsp::request_deadline, "error: TypeScript is not answering (no answer within 10 s)"},
        {"textDocument/completion",
         [&](auto& m, auto& cx) { return m.completion(cx, f.file("a.ts"), "let a = 1;", at, Json()); },
         lsp::completion_deadline, "error: TypeScript is not answering (no answer within 4 s)"},
    };
    // The rows share one server, and each asks a different method. The search through the record
    // therefore cannot be satisfied by the request of an earlier row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        auto asking = f.with([&](auto& m, auto& cx) { return row.ask(m, cx); });
        ASSERT_TRUE(f.app.run_until([&] {
            auto methods = f.server.methods();
            return std::ranges::find(methods, row.method) != methods.end();
        }));
        // The request has reached the server and the queued work is done, so a task still pending
        // here is waiting only for an answer or its deadline. Moving the clock by exactly the
        // deadline must then be enough to end it.
        f.app.run_until_idle();
        EXPECT_TRUE(asking.is_pending());
        f.app.advance_clock(row.deadline);
        EXPECT_EQ(f.reply_text(std::move(asking)), row.told);
    }
}

TEST(LspManager, published_diagnostics_are_stored_until_the_file_closes) {
    Json diagnostic =
        Json::parse(R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"bad"})");
    Fixture f(Json{{"diagnostics", Json::array({diagnostic})}});
    f.with([&](auto& m, auto& cx) { m.did_open(cx, f.file("a.ts"), "x"); });
    ASSERT_TRUE(f.app.run_until([&] { return !f.manager.read(f.app).diagnostics_for(f.file("a.ts")).empty(); }));
    // The same file spelled with a "." in its path must find the same entry.
    EXPECT_EQ(f.manager.read(f.app).diagnostics_for(f.root.path() / "." / "a.ts").front()["message"], "bad");
    EXPECT_EQ(f.seen, (std::vector<std::string>{"servers", "servers", "diagnostics a.ts"}));
    f.with([&](auto& m, auto& cx) {
        // Setting an empty list for b.ts is announced even though nothing was stored for it.
        // Closing a.ts drops its problems without an event of its own, which is why the last event
        // below is still the one for b.ts.
        m.set_diagnostics(cx, f.file("b.ts"), {});
        m.did_close(cx, f.file("a.ts"));
    });
    EXPECT_TRUE(f.manager.read(f.app).diagnostics_for(f.file("a.ts")).empty());
    EXPECT_EQ(f.seen.back(), "diagnostics b.ts");

    // A flood for one file is kept to its bound, the rest told in one note.
    std::vector<Json> flood(lsp::max_diagnostics_per_file + 500, diagnostic);
    f.with([&](auto& m, auto& cx) { m.set_diagnostics(cx, f.file("c.ts"), std::move(flood)); });
    const auto kept = f.manager.read(f.app).diagnostics_for(f.file("c.ts"));
    // The list holds the bound plus one: the note takes an extra place at the end and does not
    // push out a kept problem. It needs a range like any other problem, and here it has the one
    // all the entries share.
    ASSERT_EQ(kept.size(), lsp::max_diagnostics_per_file + 1);
    EXPECT_EQ(kept.back()["message"], "500 more problems the language server reported in this file are not shown.");
    EXPECT_EQ(kept.back()["range"], diagnostic["range"]);

    // Long problems in many files: all of them together keep to one bound
    // (counted as sent), each file past it told in a note.
    Json long_one = diagnostic;
    long_one["message"] = std::string(7000, 'm');
    const std::vector<Json> many(200, long_one);
    // Each file brings 200 messages of 7000 bytes, 1,400,000 in all. Five files come to 7,000,000
    // and a sixth would pass 8 MiB (8,388,608), so long before f19.ts there is no room left and
    // that file keeps nothing but its note.
    for (int i = 0; i < 20; ++i)
        f.with([&](auto& m, auto& cx) { m.set_diagnostics(cx, f.file(fmt::format("f{}.ts", i).c_str()), many); });
    // One note for c.ts and at most one for each of the 20 files.
    const std::size_t notes = 21 * 1024;  // each note is smaller than 1 KiB
    EXPECT_LE(f.manager.read(f.app).diagnostics_bytes(), lsp::max_diagnostics_bytes + notes);
    const auto last = f.manager.read(f.app).diagnostics_for(f.file("f19.ts"));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last.back()["message"],
              "200 more problems the language server reported in this file are not shown: the problems of all files "
              "together are kept only up to 8 MiB.");
    // Closing a file gives back what its problems cost.
    const std::size_t before = f.manager.read(f.app).diagnostics_bytes();
    f.with([&](auto& m, auto& cx) { m.set_diagnostics(cx, f.file("f0.ts"), {}); });
    // f0.ts came first and was kept whole, so clearing it returns its 200 texts of 7000 bytes. The
    // drop is strictly larger than that because the rest of each problem counts too.
    EXPECT_LT(f.manager.read(f.app).diagnostics_bytes(), before - 200 * 7000);
}

TEST(LspManager, a_crashed_server_fails_its_requests_and_is_restarted_within_the_limit) {
    Json diagnostic = Json::parse(R"({"message":"bad"})");
    Fixture f(Json{{"crash_on", "textDocument/hover"}, {"diagnostics", Json::array({diagnostic})}});
    f.with([&](auto& m, auto& cx) { m.did_open(cx, f.file("a.ts"), "one"); });
    ASSERT_TRUE(f.wait_running());
    ASSERT_TRUE(f.app.run_until([&] { return !f.manager.read(f.app).diagnostics_for(f.file("a.ts")).empty(); }));
    // Cleared so that the comparison below sees only what the crash announces: first that the
    // file's problems are gone, then that the server's state changed.
    f.seen.clear();
    auto hover = f.with([&](auto& m, auto& cx) { return m.hover(cx, f.file("a.ts"), {0, 0}); });
    EXPECT_EQ(f.reply_text(std::move(hover)), "error: the language server stopped: crashing");
    ASSERT_TRUE(f.app.run_until([&] { return f.manager.read(f.app).server("TypeScript")->exited; }));
    EXPECT_EQ(f.manager.read(f.app).server("TypeScript")->status.text, "the language server stopped: crashing");
    EXPECT_EQ(f.seen, (std::vector<std::string>{"diagnostics a.ts", "servers"}));
    // The manager still holds the document after the crash, which lets the next change bring it
    // back without a new did_open.
    EXPECT_TRUE(f.manager.read(f.app).is_open(f.file("a.ts")));

    // The next change starts the server again, which opens the file anew.
    std::size_t before = f.server.received().size();
    f.with([&](auto& m, auto& cx) { m.did_change(cx, f.file("a.ts"), "two"); });
    ASSERT_TRUE(f.wait_running());
    // The new process goes through the handshake again, so the open is the fourth new message, at
    // index before + 3. It carries the latest text, and the version goes on to 2 instead of
    // starting over.
    ASSERT_TRUE(f.wait_received(before + 4));
    Json reopened = f.server.received()[before + 3];
    EXPECT_EQ(reopened["method"], "textDocument/didOpen");
    EXPECT_EQ(reopened["params"]["textDocument"]["version"], 2);
    EXPECT_EQ(reopened["params"]["textDocument"]["text"], "two");

    // Three restarts in a row within a minute, then no more until it passes.
    auto crash = [&] {
        auto task = f.with([&](auto& m, auto& cx) { return m.hover(cx, f.file("a.ts"), {0, 0}); });
        (void)f.reply_text(std::move(task));
        return f.app.run_until([&] { return f.manager.read(f.app).server("TypeScript")->exited; });
    };
    // The restart above was the first, so the loop makes the second and third. Each round must
    // crash the server before the change, since a change to a running server restarts nothing.
    for (std::uint32_t restarts = 2; restarts <= 3; ++restarts) {
        ASSERT_TRUE(crash());
        f.with([&](auto& m, auto& cx) { m.did_change(cx, f.file("a.ts"), "again"); });
        ASSERT_TRUE(f.wait_running());
        EXPECT_EQ(f.manager.read(f.app).server("TypeScript")->restarts, restarts);
    }
    ASSERT_TRUE(crash());
    // The fourth crash falls inside the same minute, so this change must leave the server down.
    f.with([&](auto& m, auto& cx) { m.did_change(cx, f.file("a.ts"), "refused"); });
    EXPECT_TRUE(f.manager.read(f.app).server("TypeScript")->exited);
    f.app.advance_clock(61s);
    f.with([&](auto& m, auto& cx) { m.did_change(cx, f.file("a.ts"), "later"); });
    ASSERT_TRUE(f.wait_running());
    // Once the minute has passed the count starts afresh, so it reads 0 and not 4.
    EXPECT_EQ(f.manager.read(f.app).server("TypeScript")->restarts, 0u);
}

// A server that sends more than a message may hold is stopped, and its
// process ends then, not at the quit.
TEST(LspManager, a_server_stopped_for_a_too_long_message_is_ended) {
    // The script answers the handshake, then announces 268435457 bytes and sends no body. The
    // manager has to refuse on the header alone, because waiting for the content would never end.
    // The sleep of 120 s keeps the process from leaving by itself within the 10 s checked at the
    // end.
    lsp_test::FakeServer flooding(
        Json::array({Json{{"read", 1}}, Json{{"reply", Json{{"capabilities", Json::object()}}}},
                     Json{{"raw", "Content-Length: 268435457\r\n\r\n"}}, Json{{"sleep", 120}}}));
    runtime::TestApp app;
    qm_test::TempDir root;
    lsp::ManagerOptions options;
    options.find_program = [&](std::string_view) { return std::optional<std::filesystem::path>(flooding.program()); };
    options.environment = [] { return platform::current_environment(); };
    auto manager = app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(root.path(), options); });
    manager.update(app, [&](auto& m, auto& cx) { m.did_open(cx, root.path() / "a.py", "x"); });
    std::optional<int> pid;
    ASSERT_TRUE(app.run_until([&] {
        const lsp::ServerEntry* entry = manager.read(app).server("Pyright");
        // The pid is kept while polling, so the test does not depend on the entry still having it
        // once the server has exited.
        if (entry && entry->pid) pid = entry->pid;
        return entry && entry->exited;
    }));
    ASSERT_TRUE(pid);
    EXPECT_EQ(manager.read(app).server("Pyright")->status.text,
              "the language server sent a message of 268435457 bytes, more than the 16 MiB one may hold; it was "
              "stopped");
    // On Linux an ended process keeps its /proc folder until its parent collects it, so the
    // folder's absence shows that the process was both ended and reaped.
    const std::filesystem::path process = "/proc/" + std::to_string(*pid);
    EXPECT_TRUE(app.run_until([&] { return !std::filesystem::exists(process); }, 10s)) << "still running";
}

TEST(LspManager, a_server_that_ends_before_answering_fails_its_start) {
    // The process reads the first message and leaves with exit code 0. A clean exit during the
    // handshake must still count as a failed start.
    lsp_test::FakeServer dying(Json::array({Json{{"read", 1}}, Json{{"exit", 0}}}));
    runtime::TestApp app;
    qm_test::TempDir root;
    lsp::ManagerOptions options;
    options.find_program = [&](std::string_view) { return std::optional<std::filesystem::path>(dying.program()); };
    auto manager = app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(root.path(), options); });
    manager.update(app, [&](auto& m, auto& cx) { m.did_open(cx, root.path() / "a.py", "x"); });
    ASSERT_TRUE(app.run_until(
        [&] { return manager.read(app).server("Pyright")->status.state == lsp::ServerStatus::State::Failed; }));
    EXPECT_EQ(manager.read(app).server("Pyright")->status.text, "the language server stopped");
    // Nothing may follow initialize until it is answered, so the waiting open of a.py never
    // reaches the server.
    EXPECT_EQ(dying.methods(), std::vector<std::string>{"initialize"});
}

TEST(LspManager, a_folder_without_all_servers_starts_only_the_marked_ones) {
    // Every program can be found here, so only the any_folder mark decides. The refused
    // rust-analyzer leaves no entry at all, not a failed one, and its file is not held as open.
    Fixture f(Json::object(), false);
    f.with([&](auto& m, auto& cx) {
        m.did_open(cx, f.file("a.rs"), "fn x() {}");
        m.did_open(cx, f.file("a.py"), "x = 1");
    });
    EXPECT_FALSE(f.manager.read(f.app).is_open(f.file("a.rs")));
    EXPECT_TRUE(f.manager.read(f.app).is_open(f.file("a.py")));
    EXPECT_EQ(f.manager.read(f.app).server("rust-analyzer"), nullptr);
    ASSERT_TRUE(f.wait_running("Pyright"));
}

}  // namespace
