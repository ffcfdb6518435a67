// Designated initialisers name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "browser/cdp_call.h"
#include "browser/hub.h"
#include "browser_views/browser_panel.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/tests/overlay_fixture.h"
#include "platform/process.h"
#include "store/handle.h"
#include "test_support/real_browser.h"
#include "test_support/temp_dir.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"

namespace browser {
namespace {

using base::Json;

struct PanelTest : ::testing::Test {
    PanelTest() {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        kit::use_builtin_icons();
        services.install(app);
        store = store::StoreHandle::open(dir.path() / "quillmarch.db").value();
    }
    ~PanelTest() override {
        if (panel) {
            panel.read(app).browser.update(app, [](Browser& b, runtime::Context<Browser>& cx) { b.stop(cx); });
        }
        app.run_until_idle();
    }

    void install(std::optional<std::filesystem::path> program) {
        BrowserHub::install(app, *store, qm_test::test_launching(dir.path(), std::move(program)));
        panel = BrowserPanel::create(app, 7);
        window.emplace(app, panel, QSizeF(800, 600));
        window->draw();
    }

    runtime::Entity<Browser> browser() { return panel.read(app).browser; }
    template <class F>
    void with_browser(F&& f) {
        browser().update(app, [&](Browser& b, runtime::Context<Browser>& cx) { f(b, cx); });
    }
    void screenshots(const std::string& name) {
        const char* out = std::getenv("QM_SCREENSHOTS");
        if (!out) return;
        for (bool dark : {false, true}) {
            kit::WindowTheme follow(window->window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            window->draw();
            window->screenshot().save(
                QString::fromStdString(fmt::format("{}/browser-{}-{}.png", out, name, dark ? "dark" : "light")));
        }
    }

    qm_test::TempDir dir;
    runtime::TestApp app;
    gui::testing::FakeServices services;
    std::optional<store::StoreHandle> store;
    runtime::Entity<BrowserPanel> panel;
    std::optional<gui::testing::TestWindow> window;
};

TEST_F(PanelTest, each_state_shows_its_overlay_and_buttons) {
    install(std::nullopt);
    EXPECT_EQ(window->text("browser-address-input"), "");
    struct Case {
        const char* name;
        BrowserState state;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::string text;
    };
    const Case cases[] = {
        {"not-running",
         BrowserState{},
         {"browser-overlay", "browser-start", "browser-your-chrome"},
         {"browser-retry"},
         "The browser is not running"},
        {"starting",
         BrowserState{BrowserState::Kind::Starting, {}},
         {"browser-overlay"},
         {"browser-start"},
         "Starting the browser\u2026"},
        {"open-a-page",
         BrowserState{BrowserState::Kind::Running, {}},
         {"browser-overlay"},
         {"browser-start"},
         "Open a page"},
        {"no-browser",
         BrowserState{BrowserState::Kind::NoBrowser, {}},
         {"browser-choose", "browser-get-chrome"},
         {"browser-start", "browser-retry"},
         "No browser found"},
        {"failed",
         BrowserState::failed("The browser closed."),
         {"browser-retry"},
         {"browser-choose", "browser-start"},
         "The browser closed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_browser([&](Browser& b, auto& cx) {
            b.state = c.state;
            cx.notify();
        });
        window->draw();
        for (const std::string& id : c.present) EXPECT_TRUE(window->exists(id)) << id;
        for (const std::string& id : c.absent) EXPECT_FALSE(window->exists(id)) << id;
        EXPECT_NE(window->text("browser-overlay").find(c.text), std::string::npos) << window->text("browser-overlay");
        screenshots(c.name);
    }
    // Running with an address: the page itself shows.
    with_browser([](Browser& b, auto& cx) {
        b.state = BrowserState{BrowserState::Kind::Running, {}};
        b.url = "http://localhost:3000/";
        cx.notify();
    });
    window->draw();
    EXPECT_FALSE(window->exists("browser-overlay"));

    with_browser([](Browser& b, auto& cx) {
        b.dialog = PageDialog{"beforeunload", "Changes you made may not be saved."};
        cx.notify();
    });
    window->draw();
    EXPECT_EQ(window->text("browser-dialog-title"), "Leave this page?");
    screenshots("dialog");
    window->click("dialog-cancel");
    window->draw();
    EXPECT_FALSE(window->exists("browser-dialog"));
    EXPECT_FALSE(browser().read(app).dialog.has_value());
    // An alert only tells: its own words and one button.
    with_browser([](Browser& b, auto& cx) {
        b.dialog = PageDialog{"alert", "Saved."};
        cx.notify();
    });
    window->draw();
    EXPECT_EQ(window->text("browser-dialog-title"), "The page says");
    EXPECT_EQ(window->text("browser-dialog-message"), "Saved.");
    EXPECT_FALSE(window->exists("dialog-cancel"));
    window->click("dialog-ok");
    window->draw();
    EXPECT_FALSE(window->exists("browser-dialog"));

    with_browser([](Browser& b, auto& cx) {
        b.sign_in = "127.0.0.1:8080";
        cx.notify();
    });
    window->draw();
    EXPECT_EQ(window->text("browser-sign-in-text"),
              "127.0.0.1:8080 asks for a sign-in (HTTP authentication), which the built-in browser cannot show. To "
              "sign in, put the name and password in the address before the host: "
              "http://name:password@127.0.0.1:8080.");
    screenshots("sign-in");
}

TEST_F(PanelTest, texts_for_the_dialog_the_tabs_and_the_compact_tools) {
    EXPECT_EQ(dialog_title("alert"), "The page says");
    EXPECT_EQ(dialog_title("confirm"), "The page asks you to confirm");
    EXPECT_EQ(dialog_title("prompt"), "The page asks");
    // The notice's address is one to type whole; a proxy's cannot be answered by one.
    EXPECT_EQ(sign_in_text("a.test:8080", "http://old:x@a.test:8080/auth?next=1", false),
              "a.test:8080 asks for a sign-in (HTTP authentication), which the built-in browser cannot show. To sign "
              "in, put the name and password in the address before the host: "
              "http://name:password@a.test:8080/auth?next=1.");
    EXPECT_NE(sign_in_text("a.test", "https://b.test/", false).find("host: http://name:password@a.test."),
              std::string::npos);
    const std::string proxy = sign_in_text("10.0.0.1:3128", "http://a.test/", true);
    EXPECT_TRUE(proxy.starts_with("The proxy 10.0.0.1:3128 asks for a sign-in (proxy authentication)")) << proxy;
    EXPECT_EQ(proxy.find("a.test"), std::string::npos) << proxy;
    EXPECT_EQ(drawer_tab_label("Console", 0, 0), (std::pair<std::string, bool>{"Console", false}));
    EXPECT_EQ(drawer_tab_label("Console", 3, 0), (std::pair<std::string, bool>{"Console \u00b7 3", false}));
    EXPECT_EQ(drawer_tab_label("Console", 3, 1), (std::pair<std::string, bool>{"Console \u00b7 1 \u2715", true}));
    struct Case {
        std::optional<float> width;
        float rem;
        bool compact;
    };
    const Case cases[] = {
        {std::nullopt, 16, false}, {500, 16, false}, {417, 16, true}, {500, 20, true}, {522.5f, 20, false}};
    for (const Case& c : cases)
        EXPECT_EQ(compact_tools(c.width, c.rem, 98), c.compact) << c.width.value_or(-1) << " " << c.rem;

    const std::pair<const char*, std::optional<std::string>> sources[] = {
        {"http://127.0.0.1:46020/app/page.html:12:5", "page.html:12"},
        {"http://127.0.0.1:46020/page.html?x=1:3", "page.html:3"},
        {"http://127.0.0.1:46020/:7:1", "(index):7"},
        {"data:text/html,<script>console.log(1)</script>:1:9", "(data):1"},
        {"http://127.0.0.1:46020/page.html", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [location, shown] : sources) EXPECT_EQ(console_source(location), shown) << location;
}

TEST_F(PanelTest, the_drawer_counts_filters_and_sends_the_open_log) {
    install(std::nullopt);
    std::vector<ChatPayload> sent;
    auto listening = app.subscribe<ChatPayload>(panel, [&](const ChatPayload& p) { sent.push_back(p); });
    with_browser([](Browser& b, auto& cx) {
        b.url = "http://ann:pw@localhost:8000/";
        for (int i = 1; i <= 250; ++i) {
            b.log.push_console(
                i == 7 ? ConsoleLevel::Error : ConsoleLevel::Info, std::to_string(i),
                i == 250 ? std::optional<std::string>("http://localhost:8000/app.js:41:3") : std::nullopt,
                std::nullopt);
        }
        NetworkEntry missing;
        missing.url = "http://localhost:8000/x";
        missing.status = 404;
        b.log.push_request(missing);
        cx.notify();
    });
    window->draw();
    EXPECT_EQ(window->text("drawer-console"), "Console \u00b7 1 \u2715");
    EXPECT_EQ(window->text("drawer-network"), "Network \u00b7 1 \u2715");
    EXPECT_FALSE(window->exists("drawer-rows"));

    window->click("drawer-console");
    window->draw();
    std::vector<LogRow> rows = console_rows(browser().read(app).log, false);
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows.front().text, "250");
    EXPECT_EQ(rows.back().text, "51");
    EXPECT_EQ(window->text("drawer-source-0"), "app.js:41") << "the newest row, first, says where it was logged";
    EXPECT_FALSE(window->exists("drawer-source-1"));
    screenshots("drawer");

    window->click("drawer-send");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].title, "Console output");
    EXPECT_TRUE(sent[0].message.starts_with(
        "Console output from http://ann:\u2022\u2022\u2022\u2022@localhost:8000/:\n```\n[info] 191\n"))
        << "the password in the address is masked";
    EXPECT_TRUE(sent[0].message.ends_with("[info] 250\n```"));

    window->click("drawer-errors");
    window->click("drawer-network");
    window->draw();
    EXPECT_NE(window->text("drawer-rows").find("GET http://localhost:8000/x \u2192 404"), std::string::npos);

    window->click("drawer-clear");
    window->draw();
    EXPECT_EQ(window->text("drawer-console"), "Console");
    EXPECT_EQ(window->text("drawer-network"), "Network");
    EXPECT_EQ(window->text("drawer-rows"), "Nothing yet.");
    window->click("drawer-send");
    EXPECT_EQ(sent.size(), 1u);
    window->click("drawer-network");
    window->draw();
    EXPECT_FALSE(window->exists("drawer-rows"));
}

TEST_F(PanelTest, the_address_bar_follows_the_page_but_not_while_the_user_types) {
    install(std::nullopt);
    // Only spaces: nothing opens and the keys stay in the bar.
    window->click("browser-address-input");
    window->type("   ");
    window->press("enter");
    app.run_until_idle();
    EXPECT_TRUE(browser().read(app).state.is(BrowserState::Kind::NotRunning));
    EXPECT_FALSE(browser().read(app).is_starting());
    // A relative path is neither opened nor searched: the reason shows, and the text stays to be mended.
    window->type("./p.txt");
    window->press("enter");
    app.run_until_idle();
    window->draw();
    EXPECT_FALSE(browser().read(app).is_starting());
    EXPECT_NE(window->text("browser-address-refusal-text").find("reads as a local path"), std::string::npos);
    EXPECT_EQ(panel.read(app).address.text(), "   ./p.txt");
    window->press("ctrl-a");
    window->type("   ");

    // A change of the page while the bar has the keys leaves the typing be.
    with_browser([](Browser& b, auto& cx) {
        b.url = "http://localhost:3000/";
        b.clear_logs(cx);
    });
    app.run_until_idle();
    EXPECT_EQ(panel.read(app).address.text(), "   ");

    // The state overlay covers the picture; the keys move there as after Enter.
    panel.read(app).surface.read(app).focus_handle().focus(window->window());
    window->draw();
    with_browser([](Browser& b, auto& cx) { b.clear_logs(cx); });
    app.run_until_idle();
    EXPECT_EQ(panel.read(app).address.text(), "http://localhost:3000/");

    // A second panel of the workspace shares its browser and shows its address.
    auto second = BrowserPanel::create(app, 7);
    EXPECT_EQ(second.read(app).browser, browser());
    EXPECT_EQ(second.read(app).address.text(), "http://localhost:3000/");

    // Letters beyond ASCII read decoded; left as shown, the address goes as the page had it.
    with_browser([](Browser& b, auto& cx) {
        b.url = "http://localhost:3000/Zo%C3%AB";
        b.clear_logs(cx);
    });
    app.run_until_idle();
    const std::string shown = "http://localhost:3000/Zo\u00eb";
    EXPECT_EQ(panel.read(app).address.text(), shown);
    // The focusing click selects the whole address; the next one places the caret.
    window->click("browser-address-input");
    EXPECT_EQ(panel.read(app).address.model().selection(), (gui::TextSelection{0, shown.size()}));
    window->click("browser-address-input");
    EXPECT_TRUE(panel.read(app).address.model().selection().empty());
    window->press("enter");
    app.run_until_idle();
    EXPECT_EQ(browser().read(app).url, "http://localhost:3000/Zo%C3%AB");

    // The bar never shows a password the address carries.
    with_browser([](Browser& b, auto& cx) {
        b.url = "http://ann:pw@localhost:3000/";
        b.clear_logs(cx);
    });
    app.run_until_idle();
    EXPECT_EQ(panel.read(app).address.text(), "http://ann:\u2022\u2022\u2022\u2022@localhost:3000/");

    // What is typed after the focusing click replaces the address.
    panel.read(app).surface.read(app).focus_handle().focus(window->window());
    window->draw();
    window->click("browser-address-input");
    window->type("localhost:4000");
    EXPECT_EQ(panel.read(app).address.text(), "localhost:4000");
}

// At the program's end what is still held goes newest first: a shown
// panel that a page still holds finds its browser to tell when it goes.
TEST(BrowserPanelAtTheEnd, a_shown_panel_still_held_tells_its_browser_as_it_goes) {
    qm_test::TempDir dir;
    std::optional<runtime::Entity<BrowserPanel>> held;  // as the program's pages hold theirs
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    store::StoreHandle store = store::StoreHandle::open(dir.path() / "quillmarch.db").value();
    BrowserHub::install(app, store, qm_test::test_launching(dir.path(), std::nullopt));
    held = BrowserPanel::create(app, 7);
    held->update(app, [](BrowserPanel& p, BrowserPanel::Cx& cx) { p.set_visible(true, cx); });
}

// A loopback server of the test's own, ended with it.
struct PageServer {
    PageServer() {
        static constexpr const char* script = R"(
import http.server, sys
PAGE = b"""<html><body style="margin:0"><button id="b" onclick="n++;this.textContent=n"
style="position:fixed;inset:0;width:100vw;height:100vh;font-size:40px;background:#00a000;color:#fff">0</button>
<script>var n = 0;</script></body></html>"""
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(PAGE)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
print(s.server_port, flush=True)
s.serve_forever()
)";
        auto spawned = platform::ChildProcess::spawn(platform::ProcessSpec{.program = "/usr/bin/python3",
                                                                           .arguments = {"-c", script},
                                                                           .environment = {{"PATH", "/usr/bin:/bin"}},
                                                                           .stdout_mode = platform::Stdio::Piped,
                                                                           .stderr_mode = platform::Stdio::Null});
        if (!spawned) return;
        child.emplace(std::move(*spawned));
        std::string said;
        char buffer[64];
        while (said.find('\n') == std::string::npos) {
            auto n = child->stdout_pipe()->read_some(std::span<char>(buffer, sizeof buffer));
            if (!n || *n == 0) return;
            said.append(buffer, *n);
        }
        port = std::stoi(said);
    }
    ~PageServer() {
        if (child) (void)child->kill_group();
    }
    std::optional<platform::ChildProcess> child;
    int port = 0;
};

TEST_F(PanelTest, a_real_page_shows_takes_a_click_and_answers_its_confirm) {
    auto program = qm_test::installed_browser();
    if (!program) GTEST_SKIP() << "no Chromium-family browser is installed";
    PageServer server;
    ASSERT_GT(server.port, 0);
    install(program);
    panel.update(app, [](BrowserPanel& p, BrowserPanel::Cx& cx) { p.set_visible(true, cx); });

    window->click("browser-address-input");
    window->type(fmt::format("127.0.0.1:{}", server.port));
    window->press("enter");
    const std::string address = fmt::format("http://127.0.0.1:{}/", server.port);
    ASSERT_TRUE(app.run_until([&] { return browser().read(app).frame && browser().read(app).url == address; },
                              std::chrono::seconds(30)));
    window->draw();
    // The bar follows the page once the keys went to the page.
    EXPECT_EQ(panel.read(app).address.text(), address);

    // The page is laid out at the picture area's size.
    const QRectF area = window->bounds("surface");
    auto fits = [&] {
        const auto& frame = browser().read(app).frame;
        return std::abs(frame->width() - area.width()) <= 1 && std::abs(frame->height() - area.height()) <= 1;
    };
    EXPECT_TRUE(app.run_until(fits, std::chrono::seconds(10)))
        << browser().read(app).frame->width() << "x" << browser().read(app).frame->height() << " in " << area.width()
        << "x" << area.height();
    // A page takes input only once it has painted, so the click waits for a
    // picture of the page itself rather than the blank one before it.
    auto shows_the_page = [&] {
        const QColor corner = browser().read(app).frame->pixelColor(10, 10);
        return corner.green() > 120 && corner.red() < 60 && corner.blue() < 60;
    };
    EXPECT_TRUE(app.run_until(shows_the_page, std::chrono::seconds(10)));
    ASSERT_TRUE(window->exists("surface-picture"));
    screenshots("page");

    CdpConnection page = *browser().read(app).page();
    auto evaluate = [&](const char* expression) {
        auto reply = app.block_on(
            cdp_call(app, page, "Runtime.evaluate", Json{{"expression", expression}, {"returnByValue", true}}));
        return reply.value().value()["result"].value("value", Json());
    };
    window->click_at(area.center());
    ASSERT_TRUE(app.run_until([&] { return page.waiting_commands() == 0; }));
    EXPECT_EQ(evaluate("n"), 1);

    with_browser(
        [](Browser& b, auto& cx) { b.run_script("setTimeout(() => { window.answer = confirm('Sure?'); })", cx); });
    ASSERT_TRUE(app.run_until([&] { return browser().read(app).dialog.has_value(); }, std::chrono::seconds(10)));
    window->draw();
    EXPECT_EQ(window->text("browser-dialog-title"), "The page asks you to confirm");
    EXPECT_EQ(window->text("browser-dialog-message"), "Sure?");
    screenshots("confirm");
    window->click("dialog-ok");
    ASSERT_TRUE(app.run_until([&] { return evaluate("window.answer") == true; }, std::chrono::seconds(10)));
    window->draw();
    EXPECT_FALSE(window->exists("browser-dialog"));
}

}  // namespace
}  // namespace browser
