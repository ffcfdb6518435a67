/*
 * Checks the converters on hand-written JSON, then the provider against a fake server that leaves
 * its requests unanswered. The converter tests need no app and share a text with a four-byte
 * character, on which bytes, UTF-16 units and editor columns all differ. The last test moves the
 * app's clock by hand, so deadlines of several seconds pass without real waiting.
 */
#include "editor_lsp/server_provider.h"

#include <gtest/gtest.h>

#include "code_intel/code_index.h"
#include "fake_server/fake_server.h"
#include "lsp/manager.h"
#include "lsp/paths.h"
#include "platform/process.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;

// a, U+1F600, b on the second line.
const std::string text =
    "x\na\xF0\x9F\x98\x80"
    "b\n";

// Builds a range within one line. The unit of its columns depends on the reader: whole characters
// for locations, UTF-16 units for diagnostics.
Json range(int line, int start, int end) {
    return Json{{"start", Json{{"line", line}, {"character", start}}},
                {"end", Json{{"line", line}, {"character", end}}}};
}

TEST(EditorAnswers, completions_hovers_and_links_take_the_editors_forms) {
    // One item for each path: text from textEdit, text from insertText, and one without a label,
    // which must be dropped.
    auto items = editor_lsp::completion_items(Json::parse(
        R"j({"isIncomplete":false,"items":[{"label":"alpha","detail":"int","textEdit":{"newText":"alpha()","range":{}}},{"label":"beta","insertText":"beta"},{"nolabel":1}]})j"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (editor::CompletionItem{"alpha", "alpha()", "int"}));
    EXPECT_EQ(items[1].insert_text, "beta");
    using editor_lsp::HoverText;
    EXPECT_EQ(editor_lsp::hover_text(Json{{"kind", "markdown"}, {"value", "**x**"}}), (HoverText{"**x**", true}));
    EXPECT_EQ(editor_lsp::hover_text(Json{{"kind", "plaintext"}, {"value", "a*b*"}}), (HoverText{"a*b*", false}));
    // A plain string and a tagged snippet are joined by a blank line, and only the snippet is
    // fenced.
    EXPECT_EQ(editor_lsp::hover_text(Json::array({"a", Json{{"language", "c"}, {"value", "int b"}}})),
              (HoverText{"a\n\n```c\nint b\n```", true}));

    qm_test::TempDir folder;
    // Never written to disk, so a right range for it can only come from the text passed in.
    auto here = folder.path() / "here.ts";
    // Starts with a four-byte character, so column 1 is byte 4 and the file's real content has to
    // be read.
    auto other = folder.write("other.ts", "\xF0\x9F\x98\x80z\n");
    std::vector<Json> links = {
        Json{{"targetUri", *lsp::file_uri(here)}, {"targetSelectionRange", range(1, 2, 3)}},
        Json{{"targetUri", *lsp::file_uri(other)}, {"targetSelectionRange", range(0, 1, 2)}},
    };
    auto places = editor_lsp::locations(links, here, text);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0], (editor::Location{"", {7, 8}, 1}));
    EXPECT_EQ(places[1], (editor::Location{other.string(), {4, 5}, 0}));
}

TEST(EditorAnswers, diagnostics_become_byte_ranges) {
    auto shown = editor_lsp::diagnostics(
        {Json{{"range", range(1, 1, 3)}, {"severity", 2}, {"message", "odd"}}, Json{{"message", "no range"}}}, text);
    ASSERT_EQ(shown.size(), 2u);
    // The emoji is two UTF-16 units, so columns 1 to 3 cover just it: bytes 3 to 7. Read as editor
    // columns, they would cover "b" as well.
    EXPECT_EQ(shown[0], (editor::Diagnostic{{3, 7}, editor::Severity::Warning, "odd"}));
    // Without a severity the diagnostic counts as an error, and a missing range does not drop it.
    EXPECT_EQ(shown[1].severity, editor::Severity::Error);
}

// A server that never answers: go to definition, hover and completion each
// end at their deadline with a sentence, not in silence.
TEST(EditorAnswers, requests_a_hung_server_never_answers_say_so_at_their_deadline) {
    runtime::TestApp app;
    qm_test::TempDir root;
    const std::string source = "use(1)\n";
    const auto path = root.write("main.py", source);
    // The requests under test are received and recorded by the server but get no reply.
    lsp_test::FakeServer server(
        Json::array({Json{{"serve", Json{{"silent", Json::array({"textDocument/definition", "textDocument/hover",
                                                                 "textDocument/completion"})}}}}}));
    lsp::ManagerOptions options;
    // Gives the fake server for whatever program is asked for. The manager still takes it for the
    // Python server it chose, which is why the sentences name Pyright.
    options.find_program = [&](std::string_view) { return std::optional<std::filesystem::path>(server.program()); };
    options.environment = [] { return platform::current_environment(); };
    auto manager = app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(root.path(), options); });
    manager.update(app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { m.did_open(cx, path, source); });
    editor_lsp::ServerLanguageProvider provider(app, root.path(), path, manager.downgrade(),
                                                code_intel::CodeIndex::for_root(root.path()));
    // The method is the name looked for in the server's record, and the deadline is how far the
    // clock is moved before the sentence must come.
    struct Case {
        const char* name;
        std::function<void(const editor::ProviderRequest&, bool& answered)> ask;
        const char* method;
        runtime::Duration deadline;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {"definition",
         [&](const editor::ProviderRequest& request, bool& answered) {
             provider.definition(request, [&](std::vector<editor::Location>) { answered = true; });
         },
         "textDocument/definition", lsp::request_deadline,
         "Pyright is not answering (no answer within 10 s); the definition was not found."},
        {"hover",
         [&](const editor::ProviderRequest& request, bool& answered) {
             provider.hover(request, [&](std::optional<editor::HoverInfo>) { answered = true; });
         },
         "textDocument/hover", lsp::request_deadline,
         "Pyright is not answering (no answer within 10 s); nothing can be shown about the name."},
        {"completion",
         [&](const editor::ProviderRequest& request, bool& answered) {
             provider.completions(request, [&](std::vector<editor::CompletionItem>) { answered = true; });
         },
         "textDocument/completion", lsp::completion_deadline,
         "Pyright is not answering (no answer within 4 s); no completions came."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callbacks hold said and answered by reference, so each round waits for its request
        // to end before they go out of scope.
        std::vector<std::string> said;
        bool answered = false;
        editor::ProviderRequest request{editor::Rope(source), 1, 1, {1, 1}};
        request.failed = [&](std::string sentence) { said.push_back(std::move(sentence)); };
        c.ask(request, answered);
        // Waits until the server has the request; moving the clock sooner could pass the time
        // before the deadline is running. Each case has its own method, so the count is 1 every
        // time.
        ASSERT_TRUE(app.run_until([&] { return std::ranges::count(server.methods(), c.method) == 1; }));
        app.run_until_idle();
        // Nothing may be said before the deadline, even once all work that is ready has run.
        EXPECT_TRUE(said.empty());
        app.advance_clock(c.deadline);
        ASSERT_TRUE(app.run_until([&] { return !said.empty(); }));
        // Compares the whole list, so a sentence said twice fails too.
        EXPECT_EQ(said, std::vector<std::string>{c.sentence});
        // A late request ends through the failed callback alone; an empty answer would read as a
        // real result.
        EXPECT_FALSE(answered);
    }
    // Stops the fake server's process while the app and manager are still there to do it.
    manager.update(app, [](lsp::LspManager& m, lsp::LspManager::Cx&) { m.stop_all(); });
}

}  // namespace
