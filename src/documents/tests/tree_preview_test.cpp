/*
 * Opens JSON and YAML files in a document window and checks the tree preview by what it shows: the
 * visible rows, the toolbar's texts, the clipboard and the message for bad text. The fixture first
 * makes preview the remembered mode for both kinds, so that an opened file lands in the tree. A
 * test then opens or edits a file, settles, and reads the rows after that, since loading and
 * drawing finish inside the settling.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "documents/previews/text_preview.h"
#include "documents/previews/tree_preview.h"
#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "preview/view_mode.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

struct TreeView : ::testing::Test {
    testing::DocumentFixture f;
    std::optional<gui::testing::TestWindow> window;

    TreeView() {
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
        kit::use_builtin_icons();
        // View modes are remembered outside the fixture, so they are dropped before each test and
        // again in the destructor; otherwise one test's choice would reach the next.
        preview::forget_view_modes();
        for (const auto kind : {preview::Kind::Json, preview::Kind::Yaml})
            EXPECT_TRUE(preview::remember_view_mode(kind, preview::ViewMode::Preview));
    }
    ~TreeView() override { preview::forget_view_modes(); }

    void open(const std::string& name, const std::string& text) {
        f.open(f.dir.write(name, text));
        window.emplace(f.app, f.doc, QSize{500, 400});
        settle();
    }
    // One pass is not enough when a draw queues work that changes what the next draw shows, so
    // idle work and drawing alternate three times. The window must exist, so open has to come
    // first.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            f.app.run_until_idle();
            window->draw();
        }
    }
    const TreePreview& tree() const { return f.v().text_preview()->read(f.app).tree()->read(f.app); }
    // Gives one string per visible row: two spaces per level of depth, the label if there is one,
    // then the text. A row at depth 2 with label b and text [2] becomes four spaces and "b: [2]";
    // the root has no label and is just "{2}".
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& row : tree().rows())
            out.push_back(std::string(row.depth * 2, ' ') + (row.label ? *row.label + ": " : "") + row.text);
        return out;
    }
    void edit_to(const std::string& text) {
        f.update([&](FileView& v, FileView::Cx& cx) {
            v.set_text(text, cx);
            return 0;
        });
        // Lets time pass after the edit, so that a delayed refresh of the preview is due before
        // settle runs it.
        f.wait(std::chrono::milliseconds(200));
        settle();
    }
};

TEST_F(TreeView, a_json_file_opens_with_its_root_and_children_unfolded_and_folds_one_node_in_place) {
    open("data.json", R"({"a": {"b": [1, {"c": "x"}], "d": true}, "e": null})");
    ASSERT_TRUE(f.v().text_preview()) << int(f.v().view_mode());
    ASSERT_TRUE(f.v().text_preview()->read(f.app).tree());
    ASSERT_EQ(tree().state().index(), 1u) << tree().state().index();
    ASSERT_TRUE(window->exists("tree-toolbar"));
    ASSERT_TRUE(window->exists("data-tree"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"{2}", "  a: {2}", "    b: [2]", "    d: true", "  e: null"}));
    EXPECT_EQ(window->text("tree-count"), "5 rows shown");
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window->screenshot().save(QString::fromStdString((fs::path(folder) / "tree_preview.png").string()));

    // Unfolding b inserts its children; folding a removes all below it;
    // unfolding a again brings b back unfolded.
    window->click("tree-row-2");
    settle();
    EXPECT_EQ(shown(), (std::vector<std::string>{"{2}", "  a: {2}", "    b: [2]", "      0: 1", "      1: {1}",
                                                 "    d: true", "  e: null"}));
    window->click("tree-row-1");
    settle();
    EXPECT_EQ(shown(), (std::vector<std::string>{"{2}", "  a: {2}", "  e: null"}));
    window->click("tree-row-1");
    settle();
    EXPECT_EQ(shown().size(), 7u);

    // Selecting shows the footer; Copy value copies compact JSON.
    window->click("tree-row-4");
    settle();
    // Row ids count the visible rows with the root as 0. With b unfolded, row 4 was therefore b's
    // second element, whose index in the path is 1.
    EXPECT_EQ(window->text("tree-selected-path"), "$.a.b[1]");
    window->click("tree-copy-value");
    EXPECT_EQ(f.services.clipboard->read_text(), R"({"c":"x"})");
    window->click("tree-copy-path");
    EXPECT_EQ(f.services.clipboard->read_text(), "$.a.b[1]");

    // Collapse all leaves the root open; Expand all opens everything.
    window->click("tree-collapse-all");
    settle();
    EXPECT_EQ(shown(), (std::vector<std::string>{"{2}", "  a: {2}", "  e: null"}));
    window->click("tree-expand-all");
    settle();
    EXPECT_EQ(shown().size(), 8u);

    // A text that no longer reads keeps the tree; one without the selected
    // path clears the selection but keeps the folds.
    edit_to(R"({"a": )");
    EXPECT_EQ(shown().size(), 8u);
    EXPECT_FALSE(window->exists("tree-message"));
    edit_to(R"({"a": {"b": [7], "d": false}, "e": null})");
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"{2}", "  a: {2}", "    b: [1]", "      0: 7", "    d: false", "  e: null"}));
    EXPECT_FALSE(tree().selected());
    EXPECT_FALSE(window->exists("tree-footer"));
}

TEST_F(TreeView, a_scalar_a_bad_text_and_a_yaml_file) {
    open("one.json", "42");
    EXPECT_EQ(shown(), std::vector<std::string>{"42"});
    EXPECT_EQ(window->text("tree-count"), "1 rows shown");

    open("bad.json", "[1, 2] x");
    // This file had no earlier readable text, so there is no tree to keep and the message shows,
    // unlike after the broken edit in the test above.
    EXPECT_TRUE(window->text("tree-message").starts_with("Not valid: syntax error")) << window->text("tree-message");

    open("list.yaml", "name: quill\nitems:\n  - 1\n  - two\n");
    // Scalars keep their types in YAML too: quill and two are shown quoted as strings, while 1 is
    // a plain number.
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"{2}", "  name: \"quill\"", "  items: [2]", "    0: 1", "    1: \"two\""}));
}

}  // namespace
}  // namespace documents
