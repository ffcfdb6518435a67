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

namespace documents {
namespace {

TEST(ServerOffer, is_made_only_when_no_server_is_found_and_the_first_installs_by_a_command) {
    const lsp::ProgramFinder none = [](std::string_view) -> std::optional<fs::path> { return std::nullopt; };
    const lsp::ProgramFinder pylsp_only = [](std::string_view name) -> std::optional<fs::path> {
        if (name == "pylsp") return fs::path("/usr/bin/pylsp");
        return std::nullopt;
    };
    EXPECT_EQ(server_offer_for("/p/app.py", none), (ServerOffer{"Pyright", "npm install -g pyright"}));
    EXPECT_EQ(server_offer_for("/p/app.py", pylsp_only), std::nullopt);
    EXPECT_EQ(server_offer_for("/p/notes.txt", none), std::nullopt);
    EXPECT_EQ(server_offer_for("/p/Makefile", none), std::nullopt);
}

TEST(ServerOffer, the_banner_installs_through_the_owner_once_a_run) {
    forget_server_offers();
    DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    kit::use_builtin_icons();
    auto none = std::make_shared<const lsp::ProgramFinder>(
        [](std::string_view) -> std::optional<fs::path> { return std::nullopt; });
    const auto open = [&](const fs::path& file) {
        f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
            return FileView(cx,
                            DocumentOptions{.path = file, .root = f.dir.path(), .kept = f.kept, .find_program = none});
        });
        f.events.clear();
        f.subscription = f.app.subscribe<FileViewEvent>(f.doc, [&](const FileViewEvent& e) { f.events.push_back(e); });
        f.app.run_until_idle();
    };
    open(f.dir.write("app.py", "print(1)\n"));
    ASSERT_TRUE(f.v().server_offer_shown());
    gui::testing::TestWindow window(f.app, f.doc, {640, 240});
    EXPECT_TRUE(window.exists("server-offer"));
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "document_server_offer.png").string()));
    window.click("server-offer-install");
    f.app.run_until_idle();
    window.draw();
    EXPECT_FALSE(window.exists("server-offer"));
    ASSERT_EQ(f.events.size(), 1u);
    const auto& asked = std::get<event::InstallServer>(f.events[0]);
    EXPECT_EQ(asked.name, "Pyright");
    EXPECT_EQ(asked.command, "npm install -g pyright");

    // Another Python file in the same run is not offered it again.
    open(f.dir.write("tool.py", "print(2)\n"));
    EXPECT_FALSE(f.v().server_offer_shown());
    forget_server_offers();
}

}  // namespace
}  // namespace documents
