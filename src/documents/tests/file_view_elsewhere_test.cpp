#include <cstdlib>

#include <gtest/gtest.h>

#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

using testing::DocumentFixture;
namespace fs = std::filesystem;

TEST(DocumentOpenAs, a_web_page_opens_in_the_browser_only_for_a_workspace_and_a_picture_in_the_studio) {
    DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    kit::use_builtin_icons();
    const fs::path page = f.dir.write("site/index.html", "<p>hi</p>\n");
    f.open(page);
    gui::testing::TestWindow window(f.app, f.doc, {640, 240});
    window.click("open-as-button");
    window.draw();
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "document_open_as.png").string()));
    window.click("html-browser");
    f.app.run_until_idle();
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(std::get<event::OpenInBrowser>(f.events[0]).path, page);

    // Without a workspace to show it, a page offers nothing.
    f.open(page, {}, false);
    EXPECT_FALSE(FileView::offers_open_as(f.v().preview_kind(), false));
    f.update([](FileView& v, FileView::Cx& cx) { v.open_in_browser(cx); });
    f.app.run_until_idle();
    EXPECT_TRUE(f.events.empty());

    const fs::path picture = f.dir.write("shot.png", "not really a picture");
    f.open(picture);
    gui::testing::TestWindow shown(f.app, f.doc, {640, 240});
    shown.click("open-as-button");
    shown.draw();
    shown.click("edit-image");
    f.update([](FileView& v, FileView::Cx& cx) { v.open_in_browser(cx); });
    f.app.run_until_idle();
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(std::get<event::OpenInCompanion>(f.events[0]).path, picture);
    EXPECT_FALSE(FileView::offers_open_as(preview::Kind::Markdown, true));
}

TEST(DocumentDiagnostics, count_the_errors_and_warnings_of_this_file_only) {
    DocumentFixture f;
    const fs::path file = f.dir.write("main.rs", "fn main() {}\n");
    f.open(file);
    auto manager = f.app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(f.dir.path()); });
    f.update([&](FileView& v, FileView::Cx& cx) { v.follow_diagnostics(manager, cx); });
    const auto publish = [&](const fs::path& path, std::vector<base::Json> diagnostics) {
        manager.update(f.app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) {
            m.set_diagnostics(cx, path, std::move(diagnostics));
        });
        f.app.run_until_idle();
    };
    const auto with = [](int severity) { return base::Json{{"severity", severity}, {"message", "x"}}; };
    publish(file, {with(1), with(2), with(1), with(4), base::Json{{"message", "no severity"}}});
    EXPECT_EQ(f.v().diagnostic_counts(), (DiagnosticCounts{.errors = 2, .warnings = 1}));
    // Another file's problems leave the counts alone; a path written another way is this file.
    publish(f.dir.path() / "other.rs", {with(1)});
    EXPECT_EQ(f.v().diagnostic_counts(), (DiagnosticCounts{.errors = 2, .warnings = 1}));
    publish(f.dir.path() / "." / "main.rs", {with(2)});
    EXPECT_EQ(f.v().diagnostic_counts(), (DiagnosticCounts{.errors = 0, .warnings = 1}));
}

}  // namespace
}  // namespace documents
