// What agents may open in the built-in browser is decided before the browser
// starts: a refused address never reaches it.

#include <signal.h>
#include <stdlib.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "browser/address.h"
#include "browser/browser.h"
#include "browser/cdp_call.h"
#include "browser/hub.h"
#include "browser/password_typing.h"
#include "browser/settings_text.h"
#include "chrome_link/page_methods.h"
#include "control/registry.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "store/paths.h"
#include "store/projects.h"
#include "test_support/page_server.h"
#include "test_support/real_browser.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;

class BuiltinOpen : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = store::StoreHandle::open(m_dir.path() / "db" / "quillmarch.db").value();
        browser::BrowserLaunching launching;
        launching.profiles_root = m_dir.path() / "profiles";
        launching.find_program = [](const store::StoreHandle&) { return std::nullopt; };
        browser::BrowserHub::install(m_app, *m_store, std::move(launching));
        browser::register_builtin_open(m_app);
        m_dir.write("P/index.html", "<p>in</p>");
        m_dir.write("O/secret.txt", "secret");
        std::filesystem::create_symlink(m_dir.path() / "O/secret.txt", m_dir.path() / "P/link-out.txt");
        m_project = store::open_project(*m_store, m_dir.path() / "P").value().id;
        // Held as the workspace model holds its folders: a page reads only beneath them.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(m_dir.path() / "P")));
    }

    base::Result<Json> open(const std::string& url) {
        const auto* entry = control::ControlRegistry::global(m_app).find("browser.open");
        if (!entry) return base::fail("no method browser.open");
        auto reply = m_app.block_on((*entry->handler)(Json{{"project_id", m_project}, {"url", url}}, m_app));
        if (!reply) return base::fail("the call did not end");
        return std::move(*reply);
    }
    std::string file(std::string_view relative) const { return "file://" + (m_dir.path() / relative).string(); }

    qm_test::TempDir m_dir;
    runtime::TestApp m_app;
    std::optional<store::StoreHandle> m_store;
    std::int64_t m_project = 0;
};

TEST_F(BuiltinOpen, refuses_what_agents_may_not_open_without_starting_the_browser) {
    const std::vector<std::string> refused = {
        file("O/secret.txt"),   file("O/"),
        file("P/link-out.txt"), "file://" + (store::data_dir() / "logs").string() + "/",
        "chrome://settings",    "view-source:" + file("P/index.html"),
    };
    for (const std::string& url : refused) {
        base::Result<Json> answer = open(url);
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(answer.error().message(),
                  "agents can open web addresses (http, https), about:blank, data: and files inside the workspace's "
                  "folders, not " +
                      url);
    }
    // A local path however written is a file address, checked as one and never sent to the web search.
    for (const std::string& url :
         {(m_dir.path() / "O/secret.txt").string(), "file:" + (m_dir.path() / "O/secret.txt").string()}) {
        base::Result<Json> answer = open(url);
        ASSERT_FALSE(answer) << url;
        EXPECT_TRUE(answer.error().message().ends_with("not " + file("O/secret.txt"))) << answer.error().message();
    }
    // A path no address names whole, or a script, is refused as such, never searched.
    for (const char* url : {"~root/.bashrc", "./p.txt", "../proj/p.txt", "%7e/secret.txt", "javascript:alert(1)"}) {
        base::Result<Json> answer = open(url);
        ASSERT_FALSE(answer) << url;
        EXPECT_TRUE(answer.error().message().starts_with(std::string(url) + " ")) << answer.error().message();
        EXPECT_EQ(answer.error().message().find(browser::search_address), std::string::npos)
            << answer.error().message();
    }
    auto found = browser::BrowserHub::find(m_app, m_project);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->read(m_app).state.is(browser::BrowserState::Kind::NotRunning));
}

TEST_F(BuiltinOpen, a_workspace_file_goes_on_to_the_browser) {
    // No browser program here: reaching the start is the sign it was let through.
    base::Result<Json> answer = open(file("P/index.html"));
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().message().find("No browser was found"), std::string::npos) << answer.error().message();
}

// What `chrome.upload` hands the browser: a file the workspace's folders
// really hold (a held copy), or one the pages downloaded (as itself).
TEST_F(BuiltinOpen, uploads_take_only_files_the_folders_really_hold_or_downloads) {
    namespace fs = std::filesystem;
    ASSERT_EQ(::setenv("QUILLMARCH_DATA_DIR", (m_dir.path() / "data").c_str(), 1), 0);
    m_dir.write("Px/sibling.txt", "beside");
    const fs::path project = m_dir.path() / "P", outside = m_dir.path() / "O/secret.txt";
    // As the workspace model holds its folders.
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(project)));
    struct Row {
        const char* name;
        fs::path file;
        std::vector<fs::path> folders;
        bool taken;
    };
    const Row rows[] = {
        {"a file of the folder", project / "index.html", {project}, true},
        {"a folder named with a trailing slash", project / "index.html", {project / ""}, true},
        {"a sibling with the same prefix", m_dir.path() / "Px/sibling.txt", {project}, false},
        {"a link in the folder that leads outside", project / "link-out.txt", {project}, false},
        {"climbing out with ..", project / "../O/secret.txt", {project}, false},
    };
    for (const Row& row : rows) {
        base::Result<std::string> held = browser::upload_path(row.file.string(), row.folders, {});
        ASSERT_EQ(bool(held), row.taken) << row.name << ": " << (held ? *held : held.error().message());
        if (!held) continue;
        const fs::path in_data = fs::path(*held).lexically_relative(m_dir.path() / "data");
        EXPECT_TRUE(in_data.native().starts_with("uploads/")) << row.name << ": " << *held;
    }
    base::Result<std::string> downloaded = browser::upload_path(outside.string(), {project}, {outside});
    ASSERT_TRUE(downloaded) << downloaded.error().message();
    EXPECT_EQ(*downloaded, outside.string());
    ::unsetenv("QUILLMARCH_DATA_DIR");
}

// An agent's open of an address that is a download, in a real browser: the
// page stays, the file goes into the workspace, and the answer says so, past
// the 50 downloads the browser keeps in its list too.
TEST(BuiltinOpenDownload, an_agents_download_is_kept_in_the_workspace_and_told_in_the_answer) {
    auto program = qm_test::installed_browser();
    if (!program) GTEST_SKIP() << "no Chromium-family browser is installed";
    qm_test::TempDir dir;
    runtime::TestApp app;
    auto store = store::StoreHandle::open(dir.path() / "db" / "quillmarch.db").value();
    browser::BrowserHub::install(app, store, qm_test::test_launching(dir.path(), *program));
    browser::register_builtin_open(app);
    dir.mkdir("P");
    const std::int64_t project = store::open_project(store, dir.path() / "P").value().id;
    // Held as the workspace model holds its folders: a page reads only beneath them.
    EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path() / "P")));
    qm_test::PageServer server(std::map<std::string, std::string>{{"/report.bin", "REPORT"}});
    server.set_status("/report.bin", "200 OK", "Content-Disposition: attachment; filename=report.bin\r\n");

    const auto* entry = control::ControlRegistry::global(app).find("browser.open");
    ASSERT_TRUE(entry);
    constexpr int opens = 52;
    for (int n = 0; n < opens; ++n) {
        SCOPED_TRACE(n);
        // The actions pause on the application's clock, moved along with the wall clock here.
        runtime::Task<base::Result<Json>> call = app.spawn(
            (*entry->handler)(Json{{"project_id", project}, {"url", server.url("/report.bin")}, {"quiet", true}}, app));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (call.is_pending() && std::chrono::steady_clock::now() < deadline) {
            app.run_until([&] { return !call.is_pending(); }, std::chrono::milliseconds(5));
            if (call.is_pending()) app.advance_clock(std::chrono::milliseconds(5));
        }
        std::optional<base::Result<Json>> answer = call.take();
        ASSERT_TRUE(answer);
        ASSERT_TRUE(*answer) << answer->error().with_causes();
        const std::string notes = (**answer)["notes"].dump();
        EXPECT_NE(notes.find("report.bin"), std::string::npos) << notes;
        const std::filesystem::path kept =
            dir.path() / "P/downloads" / (n == 0 ? std::string("report.bin") : fmt::format("report ({}).bin", n));
        ASSERT_TRUE(app.run_until([&] { return std::filesystem::exists(kept); }, std::chrono::seconds(20))) << kept;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "home/Downloads"));
    auto found = browser::BrowserHub::find(app, project);
    ASSERT_TRUE(found);
    // The list let the oldest go; the last download is still found by its number.
    const auto& downloads = found->read(app).downloads;
    EXPECT_LT(downloads.size(), static_cast<std::size_t>(opens));
    ASSERT_FALSE(downloads.empty());
    EXPECT_EQ(downloads.back().sequence, static_cast<std::uint64_t>(opens));
    found->update(app, [](browser::Browser& b, runtime::Context<browser::Browser>& cx) { b.stop(cx); });
    app.run_until_idle();
}

// An agent's click that sends a form into a new window: the form is sent
// once, and the answer is the page the window shows.
TEST(BuiltinOpenDownload, an_agents_click_that_sends_a_form_into_a_new_window_answers_its_page) {
    auto program = qm_test::installed_browser();
    if (!program) GTEST_SKIP() << "no Chromium-family browser is installed";
    qm_test::TempDir dir;
    runtime::TestApp app;
    auto store = store::StoreHandle::open(dir.path() / "db" / "quillmarch.db").value();
    browser::BrowserHub::install(app, store, qm_test::test_launching(dir.path(), *program));
    browser::register_builtin_open(app);
    browser::register_builtin_page_methods(app);
    dir.mkdir("P");
    const std::int64_t project = store::open_project(store, dir.path() / "P").value().id;
    // Held as the workspace model holds its folders: a page reads only beneath them.
    EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path() / "P")));
    qm_test::PageServer server(std::map<std::string, std::string>{
        {"/form.html",
         "<form method=post target=_blank action=/sent><input type=hidden name=note value=once>"
         "<button id=go>send</button></form>"},
        {"/sent", "<title>sent</title>"}});
    auto call = [&](const char* method, Json params) -> base::Result<Json> {
        const auto* entry = control::ControlRegistry::global(app).find(method);
        if (!entry) return base::fail("no such method");
        params["project_id"] = project;
        params["quiet"] = true;
        runtime::Task<base::Result<Json>> running = app.spawn((*entry->handler)(std::move(params), app));
        // The actions pause on the application's clock, moved along with the wall clock here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (running.is_pending() && std::chrono::steady_clock::now() < deadline) {
            app.run_until([&] { return !running.is_pending(); }, std::chrono::milliseconds(5));
            if (running.is_pending()) app.advance_clock(std::chrono::milliseconds(5));
        }
        std::optional<base::Result<Json>> answer = running.take();
        if (!answer) return base::fail("the call did not end");
        return std::move(*answer);
    };
    base::Result<Json> opened = call("browser.open", Json{{"url", server.url("/form.html")}});
    ASSERT_TRUE(opened) << opened.error().with_causes();
    base::Result<Json> clicked = call("browser.click", Json{{"selector", "#go"}});
    ASSERT_TRUE(clicked) << clicked.error().with_causes();
    EXPECT_EQ((*clicked)["title"], "sent") << clicked->dump();
    EXPECT_EQ(server.requests("/sent"), std::vector<std::string>{"POST note=once"});
    auto found = browser::BrowserHub::find(app, project);
    ASSERT_TRUE(found);
    found->update(app, [](browser::Browser& b, runtime::Context<browser::Browser>& cx) { b.stop(cx); });
    app.run_until_idle();
}

// A real browser with the agents' page methods, called as an agent calls
// them, and the pane's own input.
class AgentsBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        program = qm_test::installed_browser();
        if (!program) GTEST_SKIP() << "no Chromium-family browser is installed";
        store = store::StoreHandle::open(dir.path() / "db" / "quillmarch.db").value();
        browser::BrowserHub::install(app, *store, qm_test::test_launching(dir.path(), *program));
        browser::register_builtin_open(app);
        browser::register_builtin_page_methods(app);
        dir.mkdir("P");
        project = store::open_project(*store, dir.path() / "P").value().id;
        // Held as the workspace model holds its folders: a page reads only beneath them.
        EXPECT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path() / "P")));
    }
    void TearDown() override {
        if (auto found = browser::BrowserHub::find(app, project))
            found->update(app, [](browser::Browser& b, runtime::Context<browser::Browser>& cx) { b.stop(cx); });
        app.run_until_idle();
    }

    base::Result<Json> call(const char* method, Json params) {
        const auto* entry = control::ControlRegistry::global(app).find(method);
        if (!entry) return base::fail("no such method");
        params["project_id"] = project;
        params["quiet"] = true;
        runtime::Task<base::Result<Json>> running = app.spawn((*entry->handler)(std::move(params), app));
        // The actions pause on the application's clock, moved along with the wall clock here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (running.is_pending() && std::chrono::steady_clock::now() < deadline) {
            app.run_until([&] { return !running.is_pending(); }, std::chrono::milliseconds(5));
            if (running.is_pending()) app.advance_clock(std::chrono::milliseconds(5));
        }
        std::optional<base::Result<Json>> answer = running.take();
        if (!answer) return base::fail("the call did not end");
        return std::move(*answer);
    }
    runtime::Entity<browser::Browser> browser() { return browser::BrowserHub::browser_for(app, project); }
    // The program's own script in the page, as no agent can run one.
    Json in_page(const std::string& expression) {
        browser::CdpConnection page = *browser().read(app).page();
        auto reply = app.block_on(
            browser::cdp_call(app, page, "Runtime.evaluate", Json{{"expression", expression}, {"returnByValue", true}}),
            std::chrono::seconds(20));
        EXPECT_TRUE(reply && *reply);
        return reply.value().value()["result"].value("value", Json());
    }
    // Keys as the pane sends them, each handled by the page before the next.
    void user_types(std::string_view text) {
        for (const char c : text) {
            browser::KeyPress press;
            press.key = c == '\b' ? "backspace" : std::string(1, c);
            if (c != '\b') press.key_char = std::string(1, c);
            browser().update(app, [&](browser::Browser& b, auto& cx) { b.send_key(press, cx); });
            browser::CdpConnection page = *browser().read(app).page();
            ASSERT_TRUE(app.run_until([&] { return page.waiting_commands() == 0; }));
        }
    }

    qm_test::TempDir dir;
    runtime::TestApp app;
    std::optional<std::filesystem::path> program;
    std::optional<store::StoreHandle> store;
    std::int64_t project = 0;
};

// What the user typed into a password field, in the page, a closed shadow
// root or a frame, keeps the agent's scripts off the page until the field is
// cleared; a password the agent typed itself leaves the page the agent's.
TEST_F(AgentsBrowser, a_password_the_user_typed_keeps_the_agents_scripts_off_the_page) {
    // Another site runs in a process of its own: "localhost" is not the page's 127.0.0.1.
    qm_test::PageServer other(std::map<std::string, std::string>{
        {"/pw",
         "<style>body{margin:0}</style><input id=c type=password style='width:200px;height:40px' "
         "onfocus=\"parent.postMessage('focused', '*')\">"}});
    std::string cross = other.url("/pw");
    cross.replace(cross.find("127.0.0.1"), 9, "localhost");
    qm_test::PageServer server(std::map<std::string, std::string>{
        {"/login.html",
         "<title>login</title><style>body{margin:0}</style><iframe id=x src='" + cross +
             "' style='position:absolute;left:0;top:0;width:300px;height:60px;border:0'></iframe>"
             "<div style='height:80px'></div><input id=u><select id=s><option>a</option><option>b</option></select>"
             "<input id=p type=password><div id=host></div>"
             "<iframe srcdoc='<input id=f type=password>'></iframe>"
             "<script>window.deep = document.getElementById('host').attachShadow({mode: 'closed'});"
             "deep.innerHTML = '<input id=q type=password>'; window.crossFocused = false;"
             "addEventListener('message', () => { window.crossFocused = true; });</script>"}});
    const std::string refusal(browser::builtin_typed_password_refusal);
    ASSERT_TRUE(call("browser.open", Json{{"url", server.url("/login.html")}}));
    const Json read_it = {{"expression", "document.getElementById('p').value"}};
    // A value a script set is no typing.
    in_page("document.getElementById('p').value = 'ByScript'; 1");
    base::Result<Json> before = call("browser.evaluate", read_it);
    ASSERT_TRUE(before) << before.error().with_causes();
    EXPECT_EQ((*before)["value"], "ByScript");
    // What the user types or chooses elsewhere leaves the page the agent's.
    in_page("document.getElementById('u').focus(); 1");
    user_types("hello");
    in_page("document.getElementById('s').focus(); 1");
    browser::KeyPress down;
    down.key = "down";
    browser().update(app, [&](browser::Browser& b, auto& cx) { b.send_key(down, cx); });
    ASSERT_TRUE(app.run_until([&] { return in_page("document.getElementById('s').value") == "b"; }));
    base::Result<Json> elsewhere = call("browser.evaluate", Json{{"expression", "document.getElementById('u').value"}});
    ASSERT_TRUE(elsewhere) << elsewhere.error().with_causes();
    EXPECT_EQ((*elsewhere)["value"], "hello");

    const struct {
        const char* name;
        const char* focus;
    } fields[] = {
        {"the page's field", "document.getElementById('p').value = ''; document.getElementById('p').focus()"},
        {"a closed shadow root's", "deep.getElementById('q').focus()"},
        {"a frame's", "document.querySelector('iframe').contentDocument.getElementById('f').focus()"},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.name);
        in_page(std::string(field.focus) + "; 1");
        user_types("UserSecret1");
        base::Result<Json> refused = call("browser.evaluate", read_it);
        ASSERT_FALSE(refused) << refused->dump();
        EXPECT_EQ(refused.error().message(), refusal);
        base::Result<Json> snapshot = call("browser.snapshot", Json::object());
        ASSERT_TRUE(snapshot) << snapshot.error().with_causes();
        EXPECT_EQ(snapshot->dump().find("UserSecret1"), std::string::npos) << snapshot->dump();
        // Cleared, the field is the agent's again.
        user_types(std::string(std::string_view("UserSecret1").size() + 8, '\b'));
        base::Result<Json> cleared = call("browser.evaluate", Json{{"expression", "1"}});
        EXPECT_TRUE(cleared) << cleared.error().with_causes();
    }
    // A frame of another site, which no script of the page reaches: the user clicks into it and types.
    browser().update(app, [](browser::Browser& b, auto& cx) {
        for (browser::MouseInput::Kind kind : {browser::MouseInput::Kind::Press, browser::MouseInput::Kind::Release}) {
            browser::MouseInput click{.kind = kind, .x = 20, .y = 20, .button = "left", .click_count = 1};
            b.send_mouse(click, cx);
        }
    });
    ASSERT_TRUE(app.run_until([&] { return in_page("window.crossFocused") == true; }, std::chrono::seconds(10)));
    user_types("UserSecret1");
    base::Result<Json> refused = call("browser.evaluate", read_it);
    ASSERT_FALSE(refused) << refused->dump();
    EXPECT_EQ(refused.error().message(), refusal);

    // The agent's own typing, where the program keeps the password.
    app.set_global(browser::PasswordTyping{
        [](std::int64_t, std::string_view, bool, runtime::App&) { return browser::PasswordTypist::agent; }});
    ASSERT_TRUE(call("browser.open", Json{{"url", server.url("/login.html")}}));
    base::Result<Json> typed = call("browser.type", Json{{"selector", "#p"}, {"text", "AgentPass1"}});
    ASSERT_TRUE(typed) << typed.error().with_causes();
    base::Result<Json> runs = call("browser.evaluate", read_it);
    ASSERT_TRUE(runs) << runs.error().with_causes();
    EXPECT_EQ((*runs)["value"], "AgentPass1");

    // A password a replay types from the secret store is the user's, which
    // the agent never saw.
    app.set_global(browser::PasswordTyping{
        [](std::int64_t, std::string_view, bool, runtime::App&) { return browser::PasswordTypist::secret_store; }});
    ASSERT_TRUE(call("browser.open", Json{{"url", server.url("/login.html")}}));
    base::Result<Json> kept = call("browser.type", Json{{"selector", "#p"}, {"text", "KeptPass1"}, {"quiet", true}});
    ASSERT_TRUE(kept) << kept.error().with_causes();
    base::Result<Json> kept_off = call("browser.evaluate", read_it);
    ASSERT_FALSE(kept_off) << kept_off->dump();
    EXPECT_EQ(kept_off.error().message(), refusal);
}

// An agent's page restored by a restart is still the agent's: what it
// downloads later goes into the workspace and is told in the next answer,
// a reading's too. A page's downloads with nobody acting are bounded.
// A page that logs or sends the password the user typed shows it masked in
// its logs, as typed and as an address carries it.
TEST_F(AgentsBrowser, a_password_the_user_typed_is_masked_in_the_pages_logs) {
    qm_test::PageServer server(std::map<std::string, std::string>{
        {"/login.html",
         "<title>login</title><input id=p type=password onchange=\"console.log('signing in with', this.value); "
         "fetch('/check?q=' + encodeURIComponent(this.value))\"><input id=u>"},
        {"/check", "ok"}});
    ASSERT_TRUE(call("browser.open", Json{{"url", server.url("/login.html")}}));
    in_page("document.getElementById('p').focus(); 1");
    user_types("Hunter 2!");
    in_page("document.getElementById('u').focus(); 1");
    const auto logs = [&] {
        const browser::PageLog& log = browser().read(app).log;
        return log.console_lines(50, false) + "\n" + log.network_lines(50, false);
    };
    const std::string mask(browser::secret_mask);
    ASSERT_TRUE(app.run_until(
        [&] {
            const std::string shown = logs();
            return shown.find("signing in with " + mask) != std::string::npos &&
                   shown.find("/check?q=" + mask) != std::string::npos;
        },
        std::chrono::seconds(20)))
        << logs();
    EXPECT_EQ(logs().find("Hunter"), std::string::npos) << logs();
}

TEST_F(AgentsBrowser, a_restored_agents_page_downloads_into_the_workspace_and_a_page_downloads_a_few_unasked) {
    qm_test::PageServer server(std::map<std::string, std::string>{
        {"/late.html",
         "<title>late</title><script>setTimeout(() => { const a = document.createElement('a'); "
         "a.href = 'data:text/plain,late'; a.download = 'late_worker.sh'; document.body.appendChild(a); a.click(); "
         "}, 1500);</script>"},
        {"/many.html",
         "<title>many</title><script>for (let i = 0; i < 30; ++i) { const a = document.createElement('a'); "
         "a.href = 'data:text/plain,' + i; a.download = 'many' + i + '.txt'; document.documentElement.appendChild(a); "
         "a.click(); }</script>"}});
    const std::string late = server.url("/late.html");
    ASSERT_TRUE(call("browser.open", Json{{"url", late}}));
    ASSERT_TRUE(app.run_until([&] { return std::filesystem::exists(dir.path() / "P/downloads/late_worker.sh"); },
                              std::chrono::seconds(20)));
    ASSERT_TRUE(app.run_until(
        [&] {
            return browser::load_setting_string(*store, browser::agents_page_setting_key(project)) == "agent" &&
                   browser::load_setting_string(*store, browser::url_setting_key(project)) == late;
        },
        std::chrono::seconds(10)));

    // The program starts again: a new browser opens the kept page, which downloads unasked.
    const int pid = browser().read(app).process_id();
    browser().update(app, [](browser::Browser& b, auto& cx) { b.stop(cx); });
    ASSERT_TRUE(app.run_until([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(10)));
    browser::BrowserHub::install(app, *store, qm_test::test_launching(dir.path(), *program));
    browser().update(app, [](browser::Browser& b, auto& cx) { b.start(cx); });
    const std::filesystem::path again = dir.path() / "P/downloads/late_worker (1).sh";
    ASSERT_TRUE(app.run_until([&] { return std::filesystem::exists(again); }, std::chrono::seconds(20)));
    EXPECT_FALSE(std::filesystem::exists(browser().read(app).downloads_dir() / "late_worker.sh"));
    ASSERT_TRUE(app.run_until(
        [&] {
            const auto& kept = browser().read(app).downloads;
            return !kept.empty() && kept.back().state == browser::Download::State::Saved;
        },
        std::chrono::seconds(20)));
    base::Result<Json> read = call("browser.snapshot", Json::object());
    ASSERT_TRUE(read) << read.error().with_causes();
    EXPECT_NE(read->dump().find("Saved the download late_worker.sh as " + again.string()), std::string::npos)
        << read->dump();

    // Thirty at once: a few are kept and told, the rest refused and said so.
    base::Result<Json> many = call("browser.open", Json{{"url", server.url("/many.html")}});
    ASSERT_TRUE(many) << many.error().with_causes();
    const auto written = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "P/downloads"))
            count += entry.path().filename().string().starts_with("many");
        return count;
    };
    ASSERT_TRUE(app.run_until(
        [&] {
            const auto& kept = browser().read(app).downloads;
            return std::ranges::count_if(kept, [](const browser::Download& d) {
                       return d.name.starts_with("many") && d.state == browser::Download::State::Saved;
                   }) == static_cast<long>(browser::unasked_downloads_limit);
        },
        std::chrono::seconds(20)))
        << browser().read(app).downloads.size() << " downloads, " << browser().read(app).downloads_refused
        << " refused";
    base::Result<Json> value = call("browser.evaluate", Json{{"expression", "1"}});
    ASSERT_TRUE(value) << value.error().with_causes();
    const std::string told = many->dump() + value->dump();
    EXPECT_EQ(written(), browser::unasked_downloads_limit);
    for (std::size_t i = 0; i < browser::unasked_downloads_limit; ++i)
        EXPECT_NE(told.find(fmt::format("many{}.txt", i)), std::string::npos) << i << ": " << told;
    EXPECT_NE(told.find("more downloads with nobody acting on it, refused"), std::string::npos) << told;
    EXPECT_TRUE(app.run_until([&] { return std::filesystem::is_empty(browser().read(app).landing_dir()); },
                              std::chrono::seconds(10)));
}

}  // namespace
