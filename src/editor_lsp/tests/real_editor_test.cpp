// The code editor with its language hooks over a real clangd; skips when
// clangd is not installed.

#include <gtest/gtest.h>

#include "editor/code_editor.h"
#include "editor_lsp/server_provider.h"
#include "lsp/manager.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// The checks below rely on this text: "area" starts at byte 4, after "int ", and undeclared_name
// is the one error.
const char* source = R"(int area(int w, int h) { return w * h; }

int use() { return area(2, 3) + undeclared_name; }
)";

// The steps build on each other: the file is opened with the server, then come diagnostics,
// definition, completion and an edit. Each wait allows 60 s because a real process has to start
// and parse.
TEST(RealEditor, clangd_answers_the_editors_definition_completion_and_diagnostics) {
    if (!std::filesystem::exists("/usr/bin/clangd")) GTEST_SKIP() << "clangd is not installed";
    runtime::TestApp app{runtime::TestApp::Options{.background_threads = 2}};
    qm_test::TempDir root;
    auto path = root.write("a.cpp", source);
    lsp::ManagerOptions options;
    // Only clangd can be found, so no other installed server takes part.
    options.find_program = [](std::string_view name) -> std::optional<std::filesystem::path> {
        if (name == "clangd") return "/usr/bin/clangd";
        return std::nullopt;
    };
    options.environment = [] { return platform::current_environment(); };
    auto manager = app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(root.path(), options); });
    auto editor = app.new_entity<editor::CodeEditor>(
        [&](runtime::Context<editor::CodeEditor>& cx) { return editor::CodeEditor(cx, source); });
    auto index = code_intel::CodeIndex::for_root(root.path());
    // As the file documents join an editor to its folder's servers.
    manager.update(app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { m.did_open(cx, path, source); });
    editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        e.set_provider(
            0, std::make_shared<editor_lsp::ServerLanguageProvider>(app, root.path(), path, manager.downgrade(), index),
            cx);
    });
    // Held in a local until the test ends, since the later check that the diagnostic clears needs
    // it too.
    runtime::Subscription shown = editor_lsp::show_diagnostics(app, manager, editor.downgrade(), path);
    ASSERT_TRUE(app.run_until([&] { return !editor.read(app).decorations().diagnostics.empty(); }, 60s));
    const auto& diagnostic = editor.read(app).decorations().diagnostics.front();
    std::string text(source);
    EXPECT_EQ(text.substr(diagnostic.range.begin, diagnostic.range.length()), "undeclared_name");

    // Go to definition of the call moves the cursor to the function's name.
    std::size_t call = text.find("area(2");
    editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        // One byte into "area", so the request falls inside the name and not on its edge.
        e.request_definition(call + 1, cx);
    });
    // The target is in the same file, so its location has an empty path and the editor moves its
    // own cursor to byte 4.
    ASSERT_TRUE(app.run_until([&] { return editor.read(app).buffer().selections().primary().head == 4; }, 60s));

    // Completion after "ar" of the call offers the function.
    editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        // Places the cursor between "ar" and "ea"; request_completions is given no offset of its
        // own.
        e.buffer().set_selections(editor::Selections(editor::Selection::cursor(call + 2)));
        e.request_completions(cx);
    });
    ASSERT_TRUE(app.run_until(
        [&] {
            const auto& completion = editor.read(app).completion();
            return completion && std::ranges::any_of(completion->items, [](const editor::CompletionItem& item) {
                       // Searched for, not compared, because a server's label may hold more than
                       // the name, such as the parameters.
                       return item.label.find("area") != std::string::npos;
                   });
        },
        60s));

    // Declaring the name in the editor clears the diagnostic once the server has the new text.
    editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& cx) {
        // Puts a whole line in front, which moves everything after it by 25 bytes. The offsets in
        // text and call no longer fit from here on.
        e.apply_edits({editor::TextEdit{{0, 0}, "int undeclared_name = 1;\n"}}, cx);
    });
    // The edit above changes only the editor. The test hands the new text to the manager itself,
    // as no file document is there to do it; without this the server would go on judging the old
    // text.
    manager.update(app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) {
        m.did_change(cx, path, editor.read(app).text().to_string());
    });
    ASSERT_TRUE(app.run_until([&] { return editor.read(app).decorations().diagnostics.empty(); }, 60s));
    manager.update(app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { m.did_close(cx, path); });
    // Closing must also make the manager forget the file.
    EXPECT_FALSE(manager.read(app).is_open(path));
}

}  // namespace
