#include "editor_lsp/server_provider.h"

#include <gtest/gtest.h>

#include "lsp/paths.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;

// a, U+1F600, b on the second line.
const std::string text =
    "x\na\xF0\x9F\x98\x80"
    "b\n";

Json range(int line, int start, int end) {
    return Json{{"start", Json{{"line", line}, {"character", start}}},
                {"end", Json{{"line", line}, {"character", end}}}};
}

TEST(EditorAnswers, completions_hovers_and_links_take_the_editors_forms) {
    auto items = editor_lsp::completion_items(Json::parse(
        R"j({"isIncomplete":false,"items":[{"label":"alpha","detail":"int","textEdit":{"newText":"alpha()","range":{}}},{"label":"beta","insertText":"beta"},{"nolabel":1}]})j"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (editor::CompletionItem{"alpha", "alpha()", "int"}));
    EXPECT_EQ(items[1].insert_text, "beta");
    using editor_lsp::HoverText;
    EXPECT_EQ(editor_lsp::hover_text(Json{{"kind", "markdown"}, {"value", "**x**"}}), (HoverText{"**x**", true}));
    EXPECT_EQ(editor_lsp::hover_text(Json{{"kind", "plaintext"}, {"value", "a*b*"}}), (HoverText{"a*b*", false}));
    EXPECT_EQ(editor_lsp::hover_text(Json::array({"a", Json{{"language", "c"}, {"value", "int b"}}})),
              (HoverText{"a\n\n```c\nint b\n```", true}));

    qm_test::TempDir folder;
    auto here = folder.path() / "here.ts";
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

TEST(EditorAnswers, rename_edits_and_diagnostics_become_byte_ranges) {
    qm_test::TempDir folder;
    auto here = folder.path() / "here.ts";
    auto other = folder.write("other.ts", "\xF0\x9F\x98\x80z\n");
    Json edit = {
        {"changes", Json{{*lsp::file_uri(here), Json::array({Json{{"range", range(1, 3, 4)}, {"newText", "c"}}})}}},
        {"documentChanges",
         Json::array({Json{{"textDocument", Json{{"uri", *lsp::file_uri(other)}, {"version", 1}}},
                           {"edits", Json::array({Json{{"range", range(0, 2, 3)}, {"newText", "y"}}})}}})}};
    auto edits = editor_lsp::file_edits(edit, here, text);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].path, "");
    EXPECT_EQ(edits[0].edits[0], (editor::TextEdit{{7, 8}, "c"}));
    EXPECT_EQ(edits[1].path, other.string());
    EXPECT_EQ(edits[1].edits[0], (editor::TextEdit{{4, 5}, "y"}));

    Json with_operation = {{"documentChanges", Json::array({Json{{"kind", "create"}, {"uri", "file:///n"}}})}};
    EXPECT_TRUE(editor_lsp::file_edits(with_operation, here, text).empty());

    auto shown = editor_lsp::diagnostics(
        {Json{{"range", range(1, 1, 3)}, {"severity", 2}, {"message", "odd"}}, Json{{"message", "no range"}}}, text);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (editor::Diagnostic{{3, 7}, editor::Severity::Warning, "odd"}));
    EXPECT_EQ(shown[1].severity, editor::Severity::Error);
}

}  // namespace
