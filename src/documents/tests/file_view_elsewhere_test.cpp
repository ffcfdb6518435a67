#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "documents/server_notices.h"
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

    // A file shown by its preview also goes to the desktop's own program,
    // unless opening it would run something.
    shown.click("open-as-button");
    shown.draw();
    shown.click("open-default-app");
    ASSERT_EQ(f.services.desktop->opened.size(), 1u);
    EXPECT_EQ(f.services.desktop->opened[0], QUrl::fromLocalFile(QString::fromStdString(picture.native())));
    f.services.desktop->fail_open = true;
    shown.click("open-as-button");
    shown.draw();
    shown.click("open-default-app");
    EXPECT_EQ(shown.window().notification_count(), 1u);
    // A PowerPoint file goes to the slides whatever the tab shows of it; a
    // name that is only the extension is none.
    const fs::path deck = f.dir.write("talk.PPTX", "PK\x03\x04 not really a deck");
    f.open(deck);
    gui::testing::TestWindow talk(f.app, f.doc, {640, 240});
    talk.click("open-as-button");
    talk.draw();
    talk.click("open-as-slides");
    f.app.run_until_idle();
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(std::get<event::OpenInCompanion>(f.events[0]).path, deck);
    f.open(f.dir.write("old/.pptx", "PK"));
    EXPECT_FALSE(f.v().offers_slides());
    f.open(f.dir.write("tool.jar", "PK"));
    EXPECT_FALSE(f.v().offers_default_app());
    f.open(f.dir.write("notes.txt", "text\n"));
    EXPECT_FALSE(f.v().offers_default_app()) << "a file shown as text has its editor";
}

TEST(DocumentOpenAs, every_picture_the_studio_reads_goes_to_it_even_one_shown_as_bytes) {
    DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    kit::use_builtin_icons();
    const std::string bytes("v/1\x01\0\0\0\0\xff\xfe binary", 17);
    for (const char* name : {"render.exr", "a.qoi", "b.ff", "c.pam", "sky.hdr", "tex.DDS", "scan.ppm"}) {
        const fs::path picture = f.dir.write(name, bytes);
        f.open(picture);
        EXPECT_TRUE(f.v().offers_edit()) << name;
        gui::testing::TestWindow shown(f.app, f.doc, {640, 240});
        shown.click("open-as-button");
        shown.draw();
        shown.click("edit-image");
        f.app.run_until_idle();
        ASSERT_EQ(f.events.size(), 1u) << name;
        EXPECT_EQ(std::get<event::OpenInCompanion>(f.events[0]).path, picture);
    }
    f.open(f.dir.write("blob.bin", bytes));
    EXPECT_FALSE(f.v().offers_edit());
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

// A document whose folder's manager finds no programs, or only the one
// given (which a test may change, as an install would).
struct StatusBarFixture {
    DocumentFixture f;
    std::shared_ptr<std::optional<fs::path>> program;
    std::shared_ptr<const lsp::ProgramFinder> find;
    runtime::Entity<lsp::LspManager> manager;

    explicit StatusBarFixture(std::optional<fs::path> found = std::nullopt)
        : program(std::make_shared<std::optional<fs::path>>(std::move(found))),
          find(std::make_shared<const lsp::ProgramFinder>(
              [program = program](std::string_view) -> std::optional<fs::path> { return *program; })) {
        OfferedServers::process().forget();
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
        kit::use_builtin_icons();
        lsp::ManagerOptions options;
        options.find_program = *find;
        manager = f.app.new_entity<lsp::LspManager>([&] { return lsp::LspManager(f.dir.path(), options); });
    }
    ~StatusBarFixture() {
        f.doc = {};
        f.app.run_until_idle();
        manager.update(f.app, [](lsp::LspManager& m, lsp::LspManager::Cx&) { m.stop_all(); });
        OfferedServers::process().forget();
    }
    runtime::Entity<FileView> make(const fs::path& file) {
        return f.app.new_entity<FileView>([&](FileView::Cx& cx) {
            return FileView(cx, DocumentOptions{.path = file,
                                                .home = documents::InWorkspace{f.dir.path()},
                                                .kept = f.kept,
                                                .language_servers = std::make_shared<ServerNotices>(f.app, manager),
                                                .find_program = find});
        });
    }
    void open(const fs::path& file, bool follow = true) {
        f.doc = make(file);
        if (follow) f.update([&](FileView& v, FileView::Cx& cx) { v.follow_diagnostics(manager, cx); });
        f.events.clear();
        f.subscription =
            f.app.subscribe<FileViewEvent>(f.doc, [this](const FileViewEvent& e) { f.events.push_back(e); });
        f.app.run_until_idle();
    }
    // The tooltip as one line, whatever its wrapping.
    std::string tip(const gui::testing::TestWindow& window) const {
        std::string text = window.tooltip_of("language-server").value_or("");
        std::ranges::replace(text, '\n', ' ');
        return text;
    }
    void publish(std::vector<base::Json> diagnostics) {
        manager.update(f.app, [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) {
            m.set_diagnostics(cx, f.v().path(), std::move(diagnostics));
        });
        f.app.run_until_idle();
    }
};

TEST(DocumentStatusBar, counts_errors_and_warnings_in_the_singular_only_for_one) {
    StatusBarFixture s;
    s.open(s.f.dir.write("main.rs", "fn main() {}\n"));
    gui::testing::TestWindow window(s.f.app, s.f.doc, {720, 200});
    EXPECT_FALSE(window.exists("status-errors"));
    EXPECT_FALSE(window.exists("status-warnings"));
    const auto with = [](int severity) { return base::Json{{"severity", severity}, {"message", "x"}}; };
    s.publish({with(1), with(2), with(2)});
    window.draw();
    EXPECT_EQ(window.text("status-errors"), "1 error");
    EXPECT_EQ(window.text("status-warnings"), "2 warnings");
    s.publish({with(1), with(1), with(2)});
    window.draw();
    EXPECT_EQ(window.text("status-errors"), "2 errors");
    EXPECT_EQ(window.text("status-warnings"), "1 warning");
    // The counts sit between the blame and the server's item.
    EXPECT_LT(window.bounds("status-blame").right(), window.bounds("status-errors").left() + 0.5);
    EXPECT_LT(window.bounds("status-warnings").right(), window.bounds("language-server").left() + 0.5);
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "document_status_counts.png").string()));
    s.publish({});
    window.draw();
    EXPECT_FALSE(window.exists("status-errors"));
    EXPECT_FALSE(window.exists("status-warnings"));
}

TEST(DocumentStatusBar, the_missing_server_item_brings_back_the_offer_only_where_one_installs) {
    StatusBarFixture s;
    s.open(s.f.dir.write("MAIN.RS", "fn main() {}\n"));
    gui::testing::TestWindow window(s.f.app, s.f.doc, {720, 240});
    EXPECT_EQ(window.text("language-server"), "No language server");
    const std::string tip = s.tip(window);
    EXPECT_NE(tip.find("come from rust-analyzer. To install it: rustup component add rust-analyzer"), std::string::npos)
        << tip;
    ASSERT_TRUE(window.exists("server-offer"));
    EXPECT_EQ(window.text("server-offer-text"), "Install the rust-analyzer language server?");
    window.click("server-not-now");
    window.draw();
    EXPECT_FALSE(window.exists("server-offer"));
    window.click("language-server");
    window.draw();
    EXPECT_TRUE(window.exists("server-offer"));
    window.click("language-server");
    window.draw();
    EXPECT_FALSE(window.exists("server-offer"));

    // A C file's server installs by hand: told, but nothing to open.
    s.open(s.f.dir.write("main.c", "int main(void) { return 0; }\n"));
    gui::testing::TestWindow c_window(s.f.app, s.f.doc, {720, 240});
    EXPECT_EQ(c_window.text("language-server"), "No language server");
    EXPECT_NE(s.tip(c_window).find("come from clangd."), std::string::npos) << s.tip(c_window);
    c_window.click("language-server");
    c_window.draw();
    EXPECT_FALSE(c_window.exists("server-offer"));

    // No item for names without an extension, nor without a manager.
    for (const char* name : {".rs", "Makefile", "notes.txt"}) {
        s.open(s.f.dir.write(name, "x\n"));
        gui::testing::TestWindow other(s.f.app, s.f.doc, {720, 240});
        EXPECT_FALSE(other.exists("language-server")) << name;
    }
    s.open(s.f.dir.write("lib.rs", "\n"), false);
    gui::testing::TestWindow unfollowed(s.f.app, s.f.doc, {720, 240});
    EXPECT_FALSE(unfollowed.exists("language-server"));
}

TEST(DocumentStatusBar, the_server_item_follows_its_start_and_failure) {
    // A program that cannot be run: the server starts, then fails.
    StatusBarFixture s(fs::path("/nonexistent/rust-analyzer"));
    const fs::path file = s.f.dir.write("main.rs", "fn main() {}\n");
    s.open(file);
    gui::testing::TestWindow window(s.f.app, s.f.doc, {720, 200});
    s.manager.update(s.f.app,
                     [&](lsp::LspManager& m, lsp::LspManager::Cx& cx) { m.did_open(cx, file, "fn main() {}\n"); });
    ASSERT_TRUE(s.f.app.run_until([&] {
        window.draw();
        return window.text("language-server") == "rust-analyzer failed";
    }));
    const std::string tip = s.tip(window);
    EXPECT_NE(tip.find("No such file or directory.  To install or repair it: rustup component add rust-analyzer"),
              std::string::npos)
        << tip;
    EXPECT_FALSE(window.exists("server-offer"));
    window.click("language-server");
    window.draw();
    EXPECT_FALSE(window.exists("server-offer"));
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "document_status_failed.png").string()));
    s.manager.update(s.f.app,
                     [](lsp::LspManager& m, lsp::LspManager::Cx& cx) { m.server_running(cx, "rust-analyzer"); });
    s.f.app.run_until_idle();
    window.draw();
    EXPECT_EQ(window.text("language-server"), "rust-analyzer");
    EXPECT_EQ(window.tooltip_of("language-server"), std::nullopt);
}

TEST(ServerOfferBanner, installs_through_the_owner_and_watches_for_the_program_to_open_the_file_on_it) {
    StatusBarFixture s;
    const fs::path file = s.f.dir.write("app.py", "print(1)\n");
    s.open(file);
    ASSERT_TRUE(s.f.v().server_offer_shown());
    gui::testing::TestWindow window(s.f.app, s.f.doc, {640, 240});
    EXPECT_EQ(window.text("server-offer-text"), "Install the Pyright language server?");
    EXPECT_EQ(window.tooltip_of("server-install"),
              "For errors, hover and completion. Runs in the terminal: npm install -g pyright");
    EXPECT_EQ(window.tooltip_of("server-not-now"), "Not now");
    // Under the editor, over the status bar.
    EXPECT_LT(window.bounds("document-source").bottom(), window.bounds("server-offer").top() + 0.5);
    EXPECT_LT(window.bounds("server-offer").bottom(), window.bounds("status-bar").top() + 0.5);
    if (const char* folder = std::getenv("QM_SCREENSHOTS")) {
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "document_server_offer.png").string()));
        theme::apply_appearance(s.f.app, theme::AppearanceChoice::dark(), true);
        s.f.update([](FileView&, FileView::Cx& cx) { cx.notify(); });
        window.draw();
        window.screenshot().save(
            QString::fromStdString((fs::path(folder) / "document_server_offer_dark.png").string()));
    }
    window.click("server-install");
    s.f.app.run_until_idle();
    window.draw();
    EXPECT_FALSE(window.exists("server-offer"));
    ASSERT_EQ(s.f.events.size(), 1u);
    const auto& asked = std::get<event::InstallServer>(s.f.events[0]);
    EXPECT_EQ(asked.name, "Pyright");
    EXPECT_EQ(asked.command, "npm install -g pyright");

    // No Python file is offered it again in this run, this one included.
    for (const char* name : {"tool.py", "app.py"}) {
        auto other = s.make(s.f.dir.write(name, "print(2)\n"));
        s.f.app.run_until_idle();
        EXPECT_FALSE(other.read(s.f.app).server_offer_shown()) << name;
    }
    ASSERT_TRUE(s.f.v().install_watch_running());
    s.f.app.advance_clock(std::chrono::minutes(1));
    EXPECT_TRUE(s.f.v().install_watch_running());
    EXPECT_FALSE(s.manager.read(s.f.app).is_open(file));
    // The install ends: the next look finds the program and the file opens on the new server.
    *s.program = fs::path("/nonexistent/pyright-langserver");
    s.f.app.advance_clock(FileView::install_watch_pause);
    EXPECT_FALSE(s.f.v().install_watch_running());
    EXPECT_TRUE(s.manager.read(s.f.app).is_open(file));
    window.draw();
    EXPECT_FALSE(window.exists("server-offer"));
    EXPECT_NE(window.text("language-server"), "No language server");
}

TEST(ServerOfferBanner, the_watch_gives_up_six_minutes_after_the_click) {
    StatusBarFixture s;
    s.open(s.f.dir.write("main.go", "package main\n"));
    ASSERT_TRUE(s.f.v().server_offer_shown());
    s.f.update([](FileView& v, FileView::Cx& cx) { v.install_server(*v.server_offer(cx.app()), cx); });
    s.f.app.advance_clock(FileView::install_watch_pause * (FileView::install_watch_checks - 1));
    EXPECT_TRUE(s.f.v().install_watch_running());
    s.f.app.advance_clock(FileView::install_watch_pause);
    EXPECT_FALSE(s.f.v().install_watch_running());
    EXPECT_EQ(FileView::install_watch_pause * FileView::install_watch_checks, std::chrono::minutes(6));
    gui::testing::TestWindow window(s.f.app, s.f.doc, {640, 240});
    EXPECT_FALSE(window.exists("server-offer"));
    EXPECT_EQ(window.text("language-server"), "No language server");
}

TEST(ServerOfferBanner, a_file_whose_server_is_found_or_that_has_no_servers_is_offered_nothing) {
    {
        StatusBarFixture s(fs::path("/nonexistent/rust-analyzer"));
        s.open(s.f.dir.write("main.rs", "fn main() {}\n"));
        EXPECT_FALSE(s.f.v().server_offer_shown());
        EXPECT_EQ(s.f.v().server_offer(s.f.app), std::nullopt);
    }
    DocumentFixture f;
    f.open(f.dir.write("main.rs", "fn main() {}\n"));
    EXPECT_FALSE(f.v().server_offer_shown());
    f.doc = f.app.new_entity<FileView>([&](FileView::Cx& cx) {
        return FileView(
            cx, DocumentOptions{
                    .path = f.dir.path() / "main.rs", .home = documents::InWorkspace{f.dir.path()}, .kept = f.kept});
    });
    f.app.run_until_idle();
    EXPECT_FALSE(f.v().server_offer_shown());
    EXPECT_EQ(f.v().server_offer(f.app), std::nullopt);
}

}  // namespace
}  // namespace documents
