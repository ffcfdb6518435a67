// The manager against real language servers; each test skips when its
// server is not installed.

#include <signal.h>

#include <gtest/gtest.h>

#include "env/program_lookup.h"
#include "lsp/error.h"
#include "lsp/manager.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;
using namespace std::chrono_literals;

// The system's programs and the project's npm servers.
std::optional<std::filesystem::path> find_real(std::string_view name) {
    // The npm folder is tried first, so a project's own server wins over a system one of the same
    // name. Only existence is checked, and nullopt makes the calling test skip.
    std::filesystem::path npm = std::filesystem::path(QM_NPM_LSP_BIN) / name;
    if (std::filesystem::exists(npm)) return npm;
    for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return std::nullopt;
}

platform::EnvironmentMap server_environment() {
    auto environment = platform::current_environment();
    // npm's launchers find node on the PATH.
    environment["PATH"] = std::string(QM_NPM_LSP_BIN) + ":/usr/local/bin:/usr/bin:/bin";
    return environment;
}

// Holds what one test needs: the app that runs tasks, a temporary project folder and the manager
// under test. The manager is made in the constructor body because it needs both of the others, and
// as the last member it is destroyed first.
struct RealServer {
    RealServer() {
        lsp::ManagerOptions options;
        options.find_program = find_real;
        options.environment = server_environment;
        manager = app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(root.path(), options); });
    }
    template <class F>
    auto with(F&& f) {
        // The manager is changed only inside an update, which supplies the context its calls take.
        // What f returns is passed out, so a task can be started here and awaited afterwards with
        // ask.
        return manager.update(app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { return f(m, cx); });
    }
    // Null until the manager has an entry of that name. Callers look it up anew each time instead
    // of holding the pointer across a run of the app.
    const lsp::ServerEntry* entry(const char* name) { return manager.read(app).server(name); }
    bool running(const char* name) {
        // The app has to be driven while waiting, since the state changes through its tasks. The
        // minute is a limit, not a delay: the wait ends as soon as the condition holds.
        return app.run_until(
            [&] {
                auto* e = entry(name);
                return e && e->status.state == lsp::ServerStatus::State::Running;
            },
            60s);
    }
    lsp::Reply ask(runtime::Task<lsp::Reply> task) {
        auto reply = app.block_on(std::move(task), 60s);
        // A timeout is turned into a failed reply, so tests check one result whether the server
        // refused or stayed silent.
        if (!reply) return base::fail("no answer in time");
        return std::move(*reply);
    }
    bool diagnostics_arrive(const std::filesystem::path& path) {
        // True as soon as one diagnostic is there. It cannot tell a fresh one from one left over,
        // so a test must know that the list was empty before it waits for a change.
        return app.run_until([&] { return !manager.read(app).diagnostics_for(path).empty(); }, 60s);
    }

    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    qm_test::TempDir root;
    runtime::Entity<lsp::LspManager> manager;
};

const char* cpp_fixture = R"(struct Point {
    int x;
    int y;
};

int area(Point p) { return p.x * p.y; }

int use() { return undeclared_name + area(Point{1, 2}); }
)";

TEST(RealClangd, diagnoses_outlines_and_comes_back_after_a_kill) {
    if (!find_real("clangd")) GTEST_SKIP() << "clangd is not installed";
    RealServer s;
    auto file = s.root.write("a.cpp", cpp_fixture);
    s.with([&](auto& m, auto& cx) { m.did_open(cx, file, cpp_fixture); });
    ASSERT_TRUE(s.running("clangd")) << s.entry("clangd")->status.text;
    ASSERT_TRUE(s.diagnostics_arrive(file));
    auto diagnostics = s.manager.read(s.app).diagnostics_for(file);
    EXPECT_NE(base::to_json_text(diagnostics.front()).find("undeclared_name"), std::string::npos);
    EXPECT_EQ(diagnostics.front()["range"]["start"]["line"], 7);

    auto symbols = s.ask(s.with([&](auto& m, auto& cx) { return m.document_symbols(cx, file); }));
    ASSERT_TRUE(symbols) << symbols.error().message();
    ASSERT_TRUE(symbols->is_array());
    ASSERT_FALSE(symbols->empty());
    EXPECT_EQ((*symbols)[0]["name"], "Point");
    // The two fields x and y must be nested under Point, which shows that the server answered with
    // a tree of symbols and not a flat list.
    EXPECT_EQ((*symbols)[0]["children"].size(), 2u);

    auto definition = s.ask(s.with([&](auto& m, auto& cx) { return m.definition(cx, file, {7, 38}); }));
    ASSERT_TRUE(definition) << definition.error().message();
    EXPECT_NE(base::to_json_text(*definition).find("\"line\":5"), std::string::npos) << definition->dump();

    ASSERT_TRUE(s.entry("clangd")->pid);
    ::kill(*s.entry("clangd")->pid, SIGKILL);
    // The entry outlives its process, so the test can still read why it ended.
    ASSERT_TRUE(s.app.run_until([&] { return s.entry("clangd")->exited; }, 30s));
    std::string status = s.entry("clangd")->status.text;
    EXPECT_TRUE(status.starts_with("the language server stopped: ")) << status;
    // The text must go on after the prefix, so that the user sees a cause and not just the fact of
    // the stop.
    EXPECT_GT(status.size(), std::string("the language server stopped: ").size());
    // Diagnostics of a dead server are dropped. This also makes the last wait of the test
    // meaningful, since anything that arrives later must come from the new process.
    EXPECT_TRUE(s.manager.read(s.app).diagnostics_for(file).empty());

    // An edit is what brings the server back, even with the text unchanged. The restart count then
    // stands at 1.
    s.with([&](auto& m, auto& cx) { m.did_change(cx, file, cpp_fixture); });
    ASSERT_TRUE(s.running("clangd"));
    EXPECT_EQ(s.entry("clangd")->restarts, 1u);
    EXPECT_TRUE(s.diagnostics_arrive(file));
}

TEST(RealTypeScript, answers_location_links_and_serves_ts_and_js_from_one_process) {
    // The server's launcher runs on node, so both have to be present.
    if (!find_real("typescript-language-server") || !find_real("node")) {
        GTEST_SKIP() << "typescript-language-server is not installed (scripts/deps)";
    }
    RealServer s;
    const char* ts = "export function greet(): number { return 1; }\nconst n: number = greet();\n";
    const char* js = "function shout() { return 2; }\nshout();\n";
    auto a = s.root.write("a.ts", ts);
    auto b = s.root.write("b.js", js);
    s.with([&](auto& m, auto& cx) {
        m.did_open(cx, a, ts);
        m.did_open(cx, b, js);
    });
    ASSERT_TRUE(s.running("TypeScript")) << s.entry("TypeScript")->status.text;
    // Kept to compare at the end: a second process for the JavaScript file would have another pid.
    auto pid = s.entry("TypeScript")->pid;
    auto link = s.ask(s.with([&](auto& m, auto& cx) { return m.definition(cx, a, {1, 20}); }));
    ASSERT_TRUE(link) << link.error().message();
    ASSERT_TRUE(link->is_array() && !link->empty()) << link->dump();
    // A targetUri is found in a location link and not in a plain location, so this shows which of
    // the two forms the server chose.
    EXPECT_TRUE((*link)[0].contains("targetUri")) << link->dump();
    EXPECT_EQ((*link)[0]["targetSelectionRange"]["start"]["line"], 0);

    auto js_link = s.ask(s.with([&](auto& m, auto& cx) { return m.definition(cx, b, {1, 1}); }));
    ASSERT_TRUE(js_link) << js_link.error().message();
    EXPECT_EQ(base::to_json_text(*js_link).find("b.js") != std::string::npos, true) << js_link->dump();
    EXPECT_EQ(s.entry("TypeScript")->pid, pid);
}

TEST(RealPyright, asks_for_configuration_and_still_diagnoses) {
    if (!find_real("pyright-langserver") || !find_real("node")) {
        GTEST_SKIP() << "pyright is not installed (scripts/deps)";
    }
    RealServer s;
    const char* py = "x: int = 'text'\n";
    auto file = s.root.write("a.py", py);
    // Assigning a string to a variable annotated as int is an error that needs no other file, so
    // the diagnostics depend on this text alone.
    s.with([&](auto& m, auto& cx) { m.did_open(cx, file, py); });
    ASSERT_TRUE(s.running("Pyright")) << s.entry("Pyright")->status.text;
    ASSERT_TRUE(s.diagnostics_arrive(file));
    auto hover = s.ask(s.with([&](auto& m, auto& cx) { return m.hover(cx, file, {0, 0}); }));
    ASSERT_TRUE(hover) << hover.error().message();
    EXPECT_NE(hover->dump().find("int"), std::string::npos) << hover->dump();
}

// A file the program rewrote on disk, not open with the server, is read
// again once the server is told: its users' diagnostics follow it.
TEST(RealPyright, a_closed_file_rewritten_on_disk_is_read_again_once_told) {
    if (!find_real("pyright-langserver") || !find_real("node")) {
        GTEST_SKIP() << "pyright is not installed (scripts/deps)";
    }
    RealServer s;
    const auto util = s.root.write("util.py", "def dbl(x: int) -> int:\n    return 2 * x\n");
    const char* app_text = "from util import dbl\n\nprint(dbl(2))\n";
    const auto app = s.root.write("app.py", app_text);
    s.with([&](auto& m, auto& cx) { m.did_open(cx, app, app_text); });
    ASSERT_TRUE(s.running("Pyright")) << s.entry("Pyright")->status.text;
    // Once the first analysis has answered, the import is fine.
    auto hover = s.ask(s.with([&](auto& m, auto& cx) { return m.hover(cx, app, {2, 7}); }));
    ASSERT_TRUE(hover) << hover.error().message();
    // The list must be empty here, or the wait at the end would succeed on an old diagnostic
    // without the server having read anything again.
    EXPECT_TRUE(s.manager.read(s.app).diagnostics_for(app).empty());

    // The function is renamed, so the import of dbl in app.py no longer resolves. Only util.py
    // changes on disk; app.py stays open with the same text.
    s.root.write("util.py", "def twice(x: int) -> int:\n    return 2 * x\n");
    s.with([&](auto& m, auto& cx) { m.files_changed(cx, {util}); });
    ASSERT_TRUE(s.diagnostics_arrive(app)) << "the server kept the old util.py";
}

// A module made from outside after its import was flagged: told as made, the
// server looks for it and the error clears (told as changed, it never does).
TEST(RealPyright, a_module_made_after_its_import_was_flagged_clears_the_error_once_told_as_made) {
    if (!find_real("pyright-langserver") || !find_real("node")) {
        GTEST_SKIP() << "pyright is not installed (scripts/deps)";
    }
    RealServer s;
    const char* app_text = "import newmod\n\nprint(newmod.VALUE)\n";
    const auto app = s.root.write("app.py", app_text);
    s.with([&](auto& m, auto& cx) { m.did_open(cx, app, app_text); });
    ASSERT_TRUE(s.running("Pyright")) << s.entry("Pyright")->status.text;
    // The error has to be seen first. Otherwise the empty list awaited below could simply mean
    // that no analysis had finished yet.
    ASSERT_TRUE(s.diagnostics_arrive(app)) << "the missing module is flagged";
    const auto made = s.root.write("newmod.py", "VALUE = 1\n");
    s.with([&](auto& m, auto& cx) {
        // The kind of change is given explicitly here, where the test above passes a bare path.
        m.files_changed(cx, std::vector<lsp::WatchedFile>{{made, lsp::WatchedFile::Type::Created}});
    });
    EXPECT_TRUE(s.app.run_until([&] { return s.manager.read(s.app).diagnostics_for(app).empty(); }, 60s))
        << "the server never looked for the new module";
}

}  // namespace
