/*
 * Checks how MarkdownPreview shows a text: whole up to 65536 bytes, and beyond that as a list of
 * blocks that a job prepares. Tests hand over texts through give, which by default also draws and
 * so lets the job finish; without the draw they can look at the state in between. The last test
 * skips the job and passes blocks straight to apply_blocks. Item versions in the list tell which
 * blocks an update replaced and which it left alone.
 */
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "documents/previews/markdown_preview.h"
#include "gui/testing/test_window.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/markdown/checked_view.h"
#include "ui/markdown/hooks.h"

namespace documents {
namespace {

// Paragraphs of 64 bytes each with their blank line, padded at the end to
// exactly `bytes`.
std::string document_of(std::size_t bytes, std::string_view middle = "plain") {
    // The loop stops with more than a paragraph's room left, so the subtraction below cannot wrap
    // for a size of at least 1. Paragraph 400 alone carries `middle`, padded to five characters so
    // that "ZAP" and "plain" give texts of equal length.
    std::string text;
    for (int i = 0; text.size() + 200 < bytes; ++i)
        text += fmt::format("Paragraph {:05} is {:<5} words written to fill this block.\n\n", i,
                            i == 400 ? middle : "plain");
    // Follows a blank line, so the run of z is a block of its own; the 1 taken off is for the
    // closing newline.
    text += std::string(bytes - text.size() - 1, 'z') + "\n";
    return text;
}

struct LongMarkdown : ::testing::Test {
    runtime::TestApp app;
    runtime::Entity<MarkdownPreview> preview;
    // Optional because it can only be built once the constructor has made the preview. Declared
    // last, it is destroyed before the preview and the app.
    std::optional<gui::testing::TestWindow> window;

    LongMarkdown() {
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::light(), true);
        preview = app.new_entity<MarkdownPreview>(
            [](MarkdownPreview::Cx& cx) { return MarkdownPreview(cx, ui::markdown_hooks()); });
        window.emplace(app, preview, QSizeF{700, 500});
    }
    const MarkdownPreview& p() { return preview.read(app); }
    // Pass false for `settle` to look at the preview after set_text but before a draw has let the
    // blocks arrive.
    void give(std::string text, bool settle = true) {
        preview.update(app, [&](MarkdownPreview& v, MarkdownPreview::Cx& cx) {
            v.set_text(std::make_shared<const std::string>(std::move(text)), cx);
        });
        if (settle) window->draw();
    }
};

TEST_F(LongMarkdown, draws_up_to_65536_bytes_whole_and_longer_texts_block_by_block) {
    EXPECT_TRUE(window->exists("markdown-empty"));
    EXPECT_EQ(window->text("markdown-empty"), "Nothing written yet.");
    // In the text's column: centred, at most 51.25 rem, 2 rem in from its sides.
    window->resize({1200, 500});
    window->draw();
    const QRectF column = window->bounds("markdown-empty");
    EXPECT_FLOAT_EQ(float(column.width()), 51.25f * 16);
    EXPECT_FLOAT_EQ(float(column.left()), (1200 - 51.25f * 16) / 2);
    EXPECT_FLOAT_EQ(float(column.top()), 0);
    window->resize({700, 500});

    // The limit is inclusive: this text is still drawn whole, and one byte more starts a job.
    give(document_of(65536));
    EXPECT_FALSE(p().blocks());
    EXPECT_FALSE(p().has_job());
    EXPECT_TRUE(window->exists("text-preview-markdown"));

    // A longer text leaves the whole one shown until its blocks arrive.
    give(document_of(65537), false);
    EXPECT_TRUE(p().has_job());
    EXPECT_FALSE(p().text()->empty());
    window->draw();
    ASSERT_TRUE(p().blocks());
    // Once the blocks are in place the whole text is let go, so only one of the two views holds
    // content.
    EXPECT_TRUE(p().text()->empty());
    // 1089 paragraphs and the run of z make 1090 blocks.
    EXPECT_GT(p().blocks()->size(), 1000u);
    EXPECT_EQ(p().block_list()->item_count(), p().blocks()->size());
    EXPECT_TRUE(window->exists("markdown-block-0"));
    // The list lays out only what is near its viewport, so the last block has no element yet.
    EXPECT_FALSE(window->exists(fmt::format("markdown-block-{}", p().blocks()->size() - 1)));
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window->screenshot().save(QString::fromStdString(std::string(folder) + "/markdown_blocks.png"));

    // Shrinking back is drawn whole at once, and the list goes.
    give("# Short\n\nagain\n");
    EXPECT_FALSE(p().blocks());
    EXPECT_TRUE(window->exists("text-preview-markdown"));
}

TEST_F(LongMarkdown, shows_loading_until_the_first_blocks_arrive) {
    give(document_of(70000), false);
    // Runs foreground work only, so the job stays pending. Nothing was shown before in this
    // preview, hence the loading note rather than an earlier text as in the test above.
    app.run_foreground_until_idle();
    EXPECT_TRUE(p().has_job());
    EXPECT_FALSE(p().blocks());
    EXPECT_EQ(window->text("markdown-loading"), "Loading…");
    window->draw();
    EXPECT_TRUE(p().blocks());
    EXPECT_FALSE(window->exists("markdown-loading"));
}

// A block too long to be checked whole where its view is made is checked by
// the view as it parses it, and shows formatted when it passes.
TEST_F(LongMarkdown, a_block_too_long_to_check_whole_is_checked_as_its_view_parses_it) {
    std::string paragraph;
    while (paragraph.size() < 2 * ui::whole_check_bytes) paragraph += "a *word* ";
    give("# Head\n\n" + paragraph + "\n");
    ASSERT_TRUE(p().blocks());
    // The heading and the one long paragraph.
    ASSERT_EQ(p().blocks()->size(), 2u);
    // The view parses the paragraph in steps, so it gets twenty frames to finish.
    for (int frame = 0; frame < 20; ++frame) window->advance(gui::Window::frame_interval);
    // What shows of the long paragraph (its head and its end; the rest
    // waits in boxes until scrolled to) is formatted to its end.
    const std::string shown = window->text("markdown-block-1");
    EXPECT_TRUE(shown.starts_with("a word a word")) << shown.substr(0, 40);
    EXPECT_TRUE(shown.ends_with("a word a word"))
        << shown.substr(shown.size() - std::min<std::size_t>(40, shown.size()));
    EXPECT_EQ(shown.find('*'), std::string::npos) << "without its marks";
}

TEST_F(LongMarkdown, an_edit_in_the_middle_replaces_only_its_block) {
    give(document_of(80000));
    ASSERT_TRUE(p().blocks());
    // Kept for same_as below: the edit must change this list in place, since a new one would lose
    // its measured heights. For the same reason the versions are copied out as plain numbers
    // before the edit.
    const gui::ListState list = *p().block_list();
    const std::size_t count = list.item_count();
    std::vector<std::uint64_t> versions;
    for (std::size_t i = 0; i < count; ++i) versions.push_back(list.item_version(i));
    const float first_height = list.item_height(0);

    give(document_of(80000, "ZAP"));
    ASSERT_TRUE(p().block_list());
    EXPECT_TRUE(p().block_list()->same_as(list));
    ASSERT_EQ(p().block_list()->item_count(), count);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < count; ++i)
        if (p().block_list()->item_version(i) != versions[i]) changed.push_back(i);
    // Block i holds paragraph i, so the one differing word touches index 400 alone.
    EXPECT_EQ(changed, std::vector<std::size_t>{400});
    EXPECT_EQ(p().block_list()->item_height(0), first_height);
}

// Each case applies one list of blocks over another and checks that items in the common start and
// end keep their versions.
TEST_F(LongMarkdown, splices_the_changed_range_between_common_ends) {
    // Every call makes new strings, so "b" before and "b" after are different objects: blocks must
    // be matched by content, not by pointer.
    auto texts = [](std::initializer_list<const char*> list) {
        std::vector<std::shared_ptr<const std::string>> out;
        for (const char* t : list) out.push_back(std::make_shared<const std::string>(t));
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<const std::string>> before, after;
        // Items whose version stays, as (old index, new index).
        std::vector<std::pair<std::size_t, std::size_t>> kept;
    };
    // For "one inserted" the common start is a and the common end is b, c, so only x is new and
    // old items 1 and 2 move to 2 and 3. In "a repeat removed" the single a left may count for the
    // start or the end, not both.
    const std::vector<Case> cases = {
        {"one replaced", texts({"a", "b", "c"}), texts({"a", "x", "c"}), {{0, 0}, {2, 2}}},
        {"one inserted", texts({"a", "b", "c"}), texts({"a", "x", "b", "c"}), {{0, 0}, {1, 2}, {2, 3}}},
        {"one added", texts({"a", "b"}), texts({"a", "b", "c"}), {{0, 0}, {1, 1}}},
        {"a repeat removed", texts({"a", "a"}), texts({"a"}), {{0, 0}}},
        {"the same again", texts({"a", "b"}), texts({"a", "b"}), {{0, 0}, {1, 1}}},
        {"all removed", texts({"a", "b", "c", "d"}), texts({}), {}},
    };
    for (const Case& c : cases) {
        // A short text drops the list, so no case inherits items or versions from the one before.
        give("short");
        auto apply = [&](auto blocks) {
            preview.update(app, [&](MarkdownPreview& v, MarkdownPreview::Cx& cx) { v.apply_blocks(blocks, cx); });
            window->draw();
        };
        apply(c.before);
        std::vector<std::uint64_t> versions;
        for (std::size_t i = 0; i < c.before.size(); ++i) versions.push_back(p().block_list()->item_version(i));
        apply(c.after);
        // Stops here on a wrong count, before the loop below reads items by index.
        ASSERT_EQ(p().block_list()->item_count(), c.after.size()) << c.name;
        for (const auto& [from, to] : c.kept)
            EXPECT_EQ(p().block_list()->item_version(to), versions[from]) << c.name << " " << from;
        // Holds for the empty list too: "short" must not come back when all blocks are removed.
        EXPECT_TRUE(p().text()->empty()) << c.name;
    }
}

}  // namespace
}  // namespace documents
