/*
 * Makes a real patch with git, opens it as a document and checks the card drawn for each changed
 * file. It then loads altered text into the same preview and compares item versions, to show that
 * unchanged files keep their list items. The remembered view mode is shared beyond the test, so it
 * is set before the document opens and cleared at the end.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "documents/previews/diff_preview.h"
#include "documents/previews/text_preview.h"
#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "preview/view_mode.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// A patch as git writes it: two text files changed and a picture added.
std::string real_patch(const qm_test::TempDir& dir) {
    const fs::path repo = dir.path() / "repo";
    dir.write("repo/a.txt", "one\ntwo\nthree\n");
    dir.write("repo/b.md", "# Title\n");
    const std::string at = "cd " + repo.string() + " && ";
    const std::string commit = "git -c user.name=t -c user.email=t@t commit -qm";
    // Failures are recorded with EXPECT because ASSERT cannot be used in a function that returns a
    // string.
    EXPECT_EQ(std::system((at + "git init -q && git add . && " + commit + " one").c_str()), 0);
    // "two" becomes "2" and "four" is new: two lines added and one removed.
    dir.write("repo/a.txt", "one\n2\nthree\nfour\n");
    // Emptying the file removes its single line and adds none.
    dir.write("repo/b.md", "");
    // The length is given because the literal contains zero bytes, which would otherwise end the
    // string early. Those same bytes make git treat the file as binary.
    dir.write("repo/pic.png", std::string("\x89PNG\r\n\x1A\n\0\0", 10));
    const fs::path patch = dir.path() / "changes.patch";
    // git diff passes over untracked files; add -N registers the picture without its content, so
    // the diff reports it as new.
    EXPECT_EQ(std::system((at + "git add -N pic.png && git diff --no-color > " + patch.string()).c_str()), 0);
    std::ifstream in(patch, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DiffPreviewTest, a_patch_file_shows_one_card_a_file_with_its_counts) {
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    kit::use_builtin_icons();
    // Drops any mode left by an earlier test before choosing the preview.
    preview::forget_view_modes();
    ASSERT_TRUE(preview::remember_view_mode(preview::Kind::Diff, preview::ViewMode::Preview));
    const std::string text = real_patch(f.dir);
    f.open(f.dir.path() / "changes.patch");
    gui::testing::TestWindow window(f.app, f.doc, {600, 500});
    // Repeats so that work started by one draw can finish and appear in a later one.
    for (int i = 0; i < 3; ++i) {
        f.app.run_until_idle();
        window.draw();
    }
    const auto& patch = *f.v().text_preview()->read(f.app).patch();
    const auto& sections = patch.read(f.app).sections();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(window.text("patch-file-name-0"), "a.txt");
    // The removed count uses the real minus sign, U+2212, not a hyphen. The next card has no
    // additions and shows no "+0".
    EXPECT_EQ(window.text("patch-counts-0"), "+2\u22121");
    EXPECT_EQ(window.text("patch-file-name-1"), "b.md");
    EXPECT_EQ(window.text("patch-counts-1"), "\u22121");
    EXPECT_EQ(window.text("patch-file-name-2"), "pic.png");
    EXPECT_EQ(window.text("patch-binary-2"), "Binary file");
    EXPECT_TRUE(window.exists("patch-0-0"));
    // A binary file has no changed lines to show, so its card ends with the label.
    EXPECT_FALSE(window.exists("patch-2-0"));
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "patch_preview.png").string()));

    // The same text again replaces no item; a change in the last file only
    // replaces its own.
    const auto versions = [&] {
        std::vector<std::uint64_t> out;
        for (std::size_t i = 0; i < patch.read(f.app).list().item_count(); ++i)
            out.push_back(patch.read(f.app).list().item_version(i));
        return out;
    };
    const auto before = versions();
    const auto reload = [&](std::string t) {
        // Loads into the existing preview, as reopening the document would leave no earlier items
        // to compare.
        patch.update(f.app, [&](DiffPreview& d, DiffPreview::Cx& cx) {
            d.load(std::make_shared<const std::string>(std::move(t)), cx);
        });
        f.app.run_until_idle();
    };
    reload(text);
    EXPECT_EQ(versions(), before);
    std::string changed = text;
    // Each call replaces the first match left, so together they rename both paths on the picture's
    // "diff --git" line. The other two files' text is untouched.
    changed.replace(changed.find("pic.png"), 7, "img.png");
    changed.replace(changed.find("pic.png"), 7, "img.png");
    reload(changed);
    const auto after = versions();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_NE(after[2], before[2]);

    // An empty patch must give a message in place of an empty list.
    reload("");
    window.draw();
    EXPECT_EQ(window.text("diff-preview-message"), "No changes in this patch.");
    preview::forget_view_modes();
}

}  // namespace
}  // namespace documents
