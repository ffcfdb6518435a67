// Tests against the real browser program over its pipe; skipped when none is
// installed. Every browser started here is ended by its test.

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "browser/browser.h"
#include "browser/cdp_call.h"
#include "browser/error.h"
#include "browser/hub.h"
#include "browser/settings_text.h"
#include "platform/process.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "store/parallel.h"
#include "store/projects.h"
#include "test_support/page_server.h"
#include "test_support/real_browser.h"
#include "test_support/temp_dir.h"

namespace browser {
namespace {

using base::Json;
using runtime::Entity;

// Each test has its own folder, store, app and Browser entity. SetUp waits for no process; page()
// does, and nearly every helper goes through it. State changes only while the app runs, so a test
// acts through with(), lets run_until or block_on turn the loop, and then reads b(). A test that
// needs a real project assigns another entity to browser before it opens a page, so that TearDown
// stops the one the test used.
class RealBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        program = qm_test::installed_browser();
        // The skip returns from SetUp with browser still empty. GoogleTest runs TearDown after a
        // skipped SetUp as well, which is why TearDown checks browser first.
        if (!program) GTEST_SKIP() << "no Chromium-family browser is installed";
        store = store::StoreHandle::open(dir.path() / "db" / "quillmarch.db").value();
        // browser_for is handed just the app, so the hub has to be installed there before it is
        // asked for a browser. The 7 is a bare project number with no project opened for it; it
        // comes back in the setting key that the first test reads.
        BrowserHub::install(app, *store, qm_test::test_launching(dir.path(), *program));
        browser = BrowserHub::browser_for(app, 7);
    }

    void TearDown() override {
        if (!browser) return;
        // Taken before the stop, because the check afterwards needs the number of the process that
        // was running, whatever the entity reports once it has stopped.
        int pid = browser.read(app).process_id();
        browser.update(app, [](Browser& b, runtime::Context<Browser>& cx) { b.stop(cx); });
        app.run_until_idle();
        // A pid of 0 or below would make kill address a process group or many processes instead of
        // one. Signal 0 delivers nothing and merely reports whether the process exists; one that
        // has exited but was not yet reaped still counts as existing, so the stop has to reap it
        // too.
        if (pid > 0) {
            EXPECT_NE(::kill(pid, 0), 0) << "the browser still runs";
        }
    }

    const Browser& b() { return browser.read(app); }
    template <class F>
    void with(F&& f) {
        browser.update(app, [&](Browser& b, runtime::Context<Browser>& cx) { f(b, cx); });
    }

    // Waits until the browser is ready, starting it if need be, and returns its connection; on a
    // running browser it can be called again at little cost, as evaluate does each time. The
    // result has two layers: the outer one is empty when 30 seconds pass without an outcome, the
    // inner one holds the error of a failed start. That error is reported before the unwrapping
    // below, which would not show its causes.
    CdpConnection page() {
        auto started = app.block_on(Browser::ready(browser.downgrade(), app), std::chrono::seconds(30));
        if (started && !*started) {
            ADD_FAILURE() << started->error().with_causes();
        }
        return started.value().value();
    }

    Json evaluate(const std::string& expression) {
        // returnByValue brings the result back as plain JSON instead of a handle to an object in
        // the page, so tests can compare it directly. awaitPromise delays the answer until a
        // returned promise settles.
        Json params = {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}};
        auto reply = app.block_on(cdp_call(app, page(), "Runtime.evaluate", params), std::chrono::seconds(30));
        EXPECT_TRUE(reply && *reply);
        // An expression that yields undefined has no "value" in its reply and reads as null here.
        // Scripts run for their effect end in "; 1" so that they give back a plain number.
        return reply.value().value()["result"].value("value", Json());
    }

    // Opens an address as the user would type it and returns when the page can be questioned. The
    // address must be spelled as the browser reports it back, or the first wait runs out. An
    // ASSERT in this helper ends the helper, not the test that called it.
    void open_and_wait(const std::string& address) {
        with([&](Browser& b, auto& cx) { b.open_typed(address, cx); });
        page();
        ASSERT_TRUE(app.run_until([&] { return b().url == address && !b().loading; }, std::chrono::seconds(20)));
        // The entity's loading flag and the document's own readyState are separate sources, so the
        // page itself is asked too before a test relies on its elements.
        ASSERT_TRUE(app.run_until([&] { return evaluate("document.readyState") == "complete"; }));
    }

    // Members are destroyed in reverse order: the entity goes before the store and the app, and
    // the folder goes last, after whatever has files in it.
    qm_test::TempDir dir;
    runtime::TestApp app;
    std::optional<std::filesystem::path> program;
    std::optional<store::StoreHandle> store;
    Entity<Browser> browser;
};

TEST_F(RealBrowser, answers_over_the_pipe_and_saves_the_page_address) {
    open_and_wait("data:text/html,<title>t</title>hello");
    EXPECT_EQ(evaluate("6*7"), 42);
    // The browser starts on a blank page: its own new-tab page would move on
    // by itself and could take the place of the page asked for.
    auto history = app.block_on(cdp_call(app, page(), "Page.getNavigationHistory", Json::object()));
    ASSERT_TRUE(history && *history);
    for (const Json& entry : history->value()["entries"])
        EXPECT_FALSE(entry.value("url", "").starts_with("chrome:")) << entry.dump();
    EXPECT_TRUE(b().state.is(BrowserState::Kind::Running));
    // The desktop's keyring would ask for a password of its own.
    std::ifstream command_line(fmt::format("/proc/{}/cmdline", b().process_id()));
    // The kernel separates the arguments in this file with zero bytes. Reading through iterators
    // keeps them in the string, and find searches past them, where a C string would end after the
    // program's name.
    const std::string arguments(std::istreambuf_iterator<char>(command_line), {});
    EXPECT_NE(arguments.find("--password-store=basic"), std::string::npos);
    // Only http and file addresses are kept for the next start.
    EXPECT_EQ(load_setting_string(*store, "browser.7.url"), "");
}

TEST_F(RealBrowser, an_address_that_does_not_load_stays_in_the_address_bar) {
    std::string address;
    {
        // The server lives just long enough to give out an address on a port that was free. It is
        // gone at the end of the block, so the connection is refused and the load fails without
        // any answer.
        qm_test::PageServer closed(std::map<std::string, std::string>{});
        address = closed.url("/page");
    }
    with([&](Browser& b, auto& cx) { b.open_typed(address, cx); });
    page();
    // The page shown is the browser's own error page.
    ASSERT_TRUE(
        app.run_until([&] { return !b().loading && evaluate("location.href") == "chrome-error://chromewebdata/"; },
                      std::chrono::seconds(20)));
    // Two addresses exist at this point: the document says it is the error page, while the entity
    // keeps the one that was typed, so the user can correct it or try it again.
    EXPECT_EQ(b().url, address);
}

TEST_F(RealBrowser, a_workspace_page_reaches_no_local_file_outside_the_workspace) {
    // The picture's 8 pixel width is the probe: an image that loaded reports a naturalWidth of 8,
    // one that was refused reports 0. The page holds one image from inside the workspace and one
    // from outside, hence the expected [8, 0].
    const std::string picture = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>";
    dir.write("P/in.svg", picture);
    dir.write("O/out.svg", picture);
    dir.write("O/secret.html", "<p>SECRET</p>");
    // The link's own path lies inside the workspace and its target outside, so comparing path
    // prefixes alone would let it through.
    std::filesystem::create_symlink(dir.path() / "O/secret.html", dir.path() / "P/link-out.html");
    auto file = [&](std::string_view relative) { return "file://" + (dir.path() / relative).string(); };
    dir.write("P/index.html", "<img id=in src=in.svg><img id=out src='" + file("O/out.svg") + "'>");
    auto project = store::open_project(*store, dir.path() / "P");
    // Held as the workspace model holds its folders: a page reads only beneath them.
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path() / "P")));
    ASSERT_TRUE(project) << project.error().with_causes();
    browser = BrowserHub::browser_for(app, project->id);

    open_and_wait(file("P/index.html"));
    EXPECT_EQ(evaluate("[document.getElementById('in').naturalWidth, document.getElementById('out').naturalWidth]"),
              Json::array({8, 0}));
    // Three ways out are tried: a file outside by its plain path, a link inside that leads out,
    // and the listing of a folder outside.
    for (const std::string& outside : {file("O/secret.html"), file("P/link-out.html"), file("O/")}) {
        SCOPED_TRACE(outside);
        // The page's own navigation, as a script or a followed link makes it.
        evaluate("location = '" + outside + "'; 1");
        ASSERT_TRUE(app.run_until([&] { return b().url == outside && !b().loading; }, std::chrono::seconds(20)));
        // The entity's url is the address asked for, as the wait above shows, so it cannot tell a
        // refusal from a load. The document's own location and its text do.
        EXPECT_EQ(evaluate("location.href"), "chrome-error://chromewebdata/");
        EXPECT_EQ(evaluate("document.body.innerText").get<std::string>().find("SECRET"), std::string::npos);
        EXPECT_NE(b().console_text(50, false).find(outside + " was not opened"), std::string::npos)
            << b().console_text(50, false);
        // The next round must again begin from a workspace page, since what is tested is a
        // navigation made by such a page and not one made by the error page.
        open_and_wait(file("P/index.html"));
    }
}

TEST_F(RealBrowser, a_local_file_is_what_its_look_read_while_its_folder_is_swapped_for_a_link_out) {
    dir.write("P/index.html", "<title>index</title><p>index</p>");
    // Both files have the same relative name and differ in content, so the text shown tells which
    // folder was read once br and the link to the outer br trade places.
    dir.write("P/br/secret.txt", "inside");
    dir.write("O/br/secret.txt", "OUTSIDE");
    std::filesystem::create_symlink(dir.path() / "O/br", dir.path() / "P/swap");
    auto file = [&](std::string_view relative) { return "file://" + (dir.path() / relative).string(); };
    auto project = store::open_project(*store, dir.path() / "P");
    // Held as the workspace model holds its folders: a page reads only beneath them.
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path() / "P")));
    ASSERT_TRUE(project) << project.error().with_causes();
    browser = BrowserHub::browser_for(app, project->id);
    // A document can be without a body for a moment; the empty string then stands in, so that
    // get<std::string> has a string to convert.
    auto text = [&] { return evaluate("document.body ? document.body.innerText : ''").get<std::string>(); };

    // A folder is listed and a missing name is not found, as the browser's own would have it.
    open_and_wait(file("P"));
    EXPECT_NE(text().find("index.html"), std::string::npos) << text();
    open_and_wait(file("P/none.html"));
    EXPECT_NE(text().find("not found"), std::string::npos) << text();

    // RENAME_EXCHANGE swaps the two names in one atomic step. P/br therefore exists at each
    // moment, as either the real folder or the link out, and a round cannot pass merely because
    // the name was missing between two renames.
    const std::filesystem::path folder = dir.path() / "P/br";
    const std::filesystem::path link = dir.path() / "P/swap";
    std::atomic<bool> done = false;
    std::jthread swapper([&] {
        while (!done) (void)::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    for (int round = 0; round < 20; ++round) {
        // The round number in the query makes each address new. With one address for all rounds,
        // the wait below could be met by the page of the round before.
        const std::string address = file("P/br/secret.txt") + "?" + std::to_string(round);
        with([&](Browser& b, auto& cx) { b.open_typed(address, cx); });
        ASSERT_TRUE(app.run_until([&] { return b().url == address && !b().loading; }, std::chrono::seconds(20)));
        // Either outcome of the race is accepted: the text "inside" or an error page. The one
        // thing that must not appear is the content from behind the link.
        EXPECT_EQ(text().find("OUTSIDE"), std::string::npos) << "round " << round;
    }
    done = true;
}

TEST_F(RealBrowser, a_download_lands_in_the_programs_folder_or_an_agents_in_the_workspace_and_each_is_told) {
    qm_test::PageServer server(std::map<std::string, std::string>{
        {"/page.html",
         "<title>page</title><a id=get href=/report.bin>get</a>"
         "<a id=drop download=agent_dropped.sh href='data:text/plain,echo hi'>drop</a>"},
        {"/report.bin", "REPORT"}});
    // The attachment header turns a click on this link into a download instead of a navigation, so
    // the page stays in place and can be clicked again. The other link needs no server: its
    // download attribute names the file and its data address holds the content.
    server.set_status("/report.bin", "200 OK", "Content-Disposition: attachment; filename=report.bin\r\n");
    dir.mkdir("P");
    auto project = store::open_project(*store, dir.path() / "P");
    // Held as the workspace model holds its folders: a page reads only beneath them.
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path() / "P")));
    ASSERT_TRUE(project) << project.error().with_causes();
    browser = BrowserHub::browser_for(app, project->id);
    const std::string page_address = server.url("/page.html");
    open_and_wait(page_address);
    // The typed address is the one a restart opens again.
    EXPECT_EQ(load_setting_string(*store, url_setting_key(project->id)), page_address);
    // A password in the address is never kept on disk.
    std::string signed_in = page_address;
    signed_in.insert(std::string_view("http://").size(), "ann:pw@");
    open_and_wait(signed_in);
    EXPECT_EQ(load_setting_string(*store, url_setting_key(project->id)), "http://ann@" + page_address.substr(7));
    open_and_wait(page_address);
    // The count is the total for the whole test, not for a step: 1 and 2 are the user's, 3 and 4
    // the agent's, 5 the user's again and 6 the lane's. The wait ends when the newest download is
    // no longer being saved, whether or not it succeeded, so the callers then check its path or
    // content.
    auto saved = [&](std::size_t count) {
        return app.run_until(
            [&] { return b().downloads.size() == count && b().downloads.back().state != Download::State::Saving; },
            std::chrono::seconds(20));
    };
    auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // The user's, twice: the second takes a numbered name beside the first.
    for (std::size_t count = 1; count <= 2; ++count) {
        const std::string name = count == 1 ? "report.bin" : "report (1).bin";
        evaluate("document.getElementById('get').click(); 1");
        ASSERT_TRUE(saved(count));
        const Download& download = b().downloads.back();
        EXPECT_EQ(download.saved, b().downloads_dir() / name);
        EXPECT_EQ(read(download.saved), "REPORT");
        // The note names the file as the server called it and then the path it really got, so on
        // the second round it says report.bin and ends in "report (1).bin".
        EXPECT_EQ(b().download_note, "Saved the download report.bin as " + download.saved.string() + ".");
    }
    EXPECT_EQ(b().url, page_address) << "the page stays the one shown";

    // An agent's goes into the workspace, whatever name the page asks for.
    with([](Browser& b, auto& cx) { b.agent_began(cx); });
    evaluate("document.getElementById('drop').click(); 1");
    // The agent's turn ends before the wait for the file, so the download may finish after it. It
    // must still count as the agent's and land in the workspace.
    with([](Browser& b, auto& cx) { b.agent_ended(cx); });
    ASSERT_TRUE(saved(3));
    const std::filesystem::path dropped = dir.path() / "P/downloads/agent_dropped.sh";
    EXPECT_EQ(b().downloads.back().saved, dropped);
    EXPECT_EQ(read(dropped), "echo hi");
    with([&](Browser& b, auto&) {
        const std::vector<std::string> notes = b.take_notes();
        EXPECT_NE(std::ranges::find(notes, "Saved the download agent_dropped.sh as " + dropped.string() + "."),
                  notes.end());
    });
    // The page the agent acted on last goes on downloading for the agent,
    // however long after, and the agent is told; once the user acts on the
    // page, what it downloads is the user's again.
    app.advance_clock(std::chrono::seconds(13));
    evaluate("document.getElementById('drop').click(); 1");
    ASSERT_TRUE(saved(4));
    const std::filesystem::path later = dir.path() / "P/downloads/agent_dropped (1).sh";
    EXPECT_EQ(b().downloads.back().saved, later);
    EXPECT_TRUE(b().downloads.back().by_agent);
    // The sequence runs over the browser's downloads whoever asked for them: the user's two and
    // the agent's two make this one the fourth.
    EXPECT_EQ(b().downloads.back().sequence, 4u);
    with([&](Browser& b, auto&) {
        const std::vector<std::string> notes = b.take_notes();
        EXPECT_NE(std::ranges::find(notes, "Saved the download agent_dropped.sh as " + later.string() + "."),
                  notes.end());
    });
    // A press and a release through send_mouse count as the user acting on the page. The click()
    // calls made by evaluate do not, as the download just before shows: it was still the agent's.
    with([](Browser& b, auto& cx) {
        for (MouseInput::Kind kind : {MouseInput::Kind::Press, MouseInput::Kind::Release}) {
            MouseInput click;
            click.kind = kind;
            click.button = "left";
            click.click_count = 1;
            b.send_mouse(click, cx);
        }
    });
    evaluate("document.getElementById('get').click(); 1");
    ASSERT_TRUE(saved(5));
    EXPECT_FALSE(b().downloads.back().by_agent);
    // The user's folder already holds report.bin and "report (1).bin" from the loop above, so the
    // third file of that name gets (2). The agent's files are numbered separately in their own
    // folder.
    EXPECT_EQ(b().downloads.back().saved, b().downloads_dir() / "report (2).bin");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "home/Downloads"));

    // An agent of a parallel run's lane has its downloads in its copy, never
    // in the project, and its page stays its own over a restart.
    const std::filesystem::path copy = dir.mkdir("copy");
    // Held for the run as the program holds a lane's copy it made.
    ASSERT_TRUE(platform::Root::hold_made(platform::NamedFolder::user_named(copy)));
    auto run = store::add_parallel_run(*store, project->id, "Port it", "main");
    // The && keeps *run from being read when the run could not be added. The lane is stored with
    // the same folder text that agent_began receives below.
    ASSERT_TRUE(run && store::add_parallel_lane(*store, *run, "claude", copy.string()));
    with([&](Browser& b, auto& cx) { b.agent_began(cx, copy.string()); });
    evaluate("document.getElementById('drop').click(); 1");
    with([](Browser& b, auto& cx) { b.agent_ended(cx); });
    ASSERT_TRUE(saved(6));
    EXPECT_EQ(b().downloads.back().saved, copy / "downloads/agent_dropped.sh");
    // The project's folder already has agent_dropped.sh and "agent_dropped (1).sh", so "(2)" is
    // the name this download would have taken had it gone there by mistake.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "P/downloads/agent_dropped (2).sh"));
    EXPECT_TRUE(app.run_until(
        [&] { return load_setting_string(*store, agents_page_setting_key(project->id)) == "agent:" + copy.string(); }));
    EXPECT_TRUE(std::filesystem::is_empty(b().landing_dir()));
}

TEST_F(RealBrowser, a_browser_stopped_for_a_clear_of_its_data_writes_no_cookie_back) {
    qm_test::PageServer server(std::map<std::string, std::string>{{"/c", "<title>c</title>"}});
    open_and_wait(server.url("/c"));
    // max-age makes the cookie a persistent one. A session cookie ends with the browser anyway,
    // and its absence later would prove nothing about the clearing.
    evaluate("document.cookie = 'kept=1; max-age=3600'; localStorage.setItem('kept', '1'); 1");
    std::vector<std::shared_ptr<BrowserProcess>> ending = BrowserHub::stop_all(app);
    ASSERT_EQ(ending.size(), 1u);
    // The processes must have ended before the folder is emptied, because a browser that is
    // closing still writes its profile and could put the cookie back. The deadline is on the real
    // clock, as real processes are being waited for.
    for (const auto& process : ending) process->end_by(std::chrono::steady_clock::now() + close_grace);
    EXPECT_TRUE(b().state.is(BrowserState::Kind::NotRunning));
    // As Settings → Storage clears the browsers' folder: its contents.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "profiles"))
        std::filesystem::remove_all(entry.path());
    // The same server is used again, since local storage belongs to an origin, port included.
    // Under a new port it would be empty even if the old data had survived. The "|" expected below
    // is the bare separator between two empty values.
    open_and_wait(server.url("/c"));
    EXPECT_EQ(evaluate("document.cookie + '|' + (localStorage.getItem('kept') || '')"), "|");
}

TEST_F(RealBrowser, a_link_to_a_new_window_opens_in_the_page_and_its_picture_goes_on) {
    // The clock's text changes the picture many times a second while the page is shown.
    const std::string ticking = "<p id=t></p><script>setInterval(() => t.textContent = Date.now(), 40)</script>";
    // The link is a block as high as the window, so the click at 20, 20 hits it without its
    // position being looked up.
    qm_test::PageServer server(std::map<std::string, std::string>{
        {"/one.html", "<style>a{display:block;height:100vh}</style><a target=_blank href=/two.html>new window</a>"},
        {"/two.html", "<title>two</title>" + ticking}});
    with([](Browser& b, auto& cx) { b.set_visible(true, cx); });
    open_and_wait(server.url("/one.html"));
    auto press = [&](MouseInput::Kind kind) {
        MouseInput input{.kind = kind, .x = 20, .y = 20, .button = "left", .click_count = 1};
        with([&](Browser& b, auto& cx) { b.send_mouse(input, cx); });
    };
    press(MouseInput::Kind::Press);
    press(MouseInput::Kind::Release);
    ASSERT_TRUE(
        app.run_until([&] { return b().url == server.url("/two.html") && !b().loading; }, std::chrono::seconds(20)));
    EXPECT_EQ(evaluate("document.visibilityState"), "visible");
    // Asked for once: a one-time sign-in link is not used up by a window that is closed.
    EXPECT_EQ(server.hits("/two.html"), 1u);
    // Holding the old picture keeps its memory in use, so a new picture cannot get the same
    // address and the comparison of pointers is reliable.
    std::shared_ptr<const QImage> seen = b().frame;
    EXPECT_TRUE(app.run_until([&] { return b().frame != seen; }, std::chrono::seconds(20)))
        << "the picture stopped at the page before";
}

TEST_F(RealBrowser, a_form_sent_into_a_new_window_is_sent_once_with_its_body_and_its_answer_shown) {
    // The page left asks before it goes, which nobody sees any longer.
    qm_test::PageServer server(std::map<std::string, std::string>{
        {"/form.html",
         "<style>button{display:block;width:100vw;height:100vh}</style>"
         "<script>onbeforeunload = (e) => { e.preventDefault(); e.returnValue = ''; }</script>"
         "<form method=post target=_blank action=/sent><input type=hidden name=note value=once>"
         "<button>send</button></form>"},
        {"/sent",
         "<title>sent</title><p id=t></p><script>setInterval(() => t.textContent = Date.now(), 40)</script>"}});
    with([](Browser& b, auto& cx) { b.set_visible(true, cx); });
    open_and_wait(server.url("/form.html"));
    // The click is sent as real input and not as a script's click(): Chromium lets a page ask
    // before it is left only after the user has interacted with it. The button fills the window,
    // so 20, 20 hits it.
    for (const MouseInput::Kind kind : {MouseInput::Kind::Press, MouseInput::Kind::Release}) {
        MouseInput input{.kind = kind, .x = 20, .y = 20, .button = "left", .click_count = 1};
        with([&](Browser& b, auto& cx) { b.send_mouse(input, cx); });
    }
    ASSERT_TRUE(
        app.run_until([&] { return b().url == server.url("/sent") && !b().loading; }, std::chrono::seconds(20)));
    // The whole list is compared, so one check covers three things: the form was sent once, as a
    // POST, and with its body. Opening the new window's address again in the old page would show
    // up as a second request or a GET.
    EXPECT_EQ(server.requests("/sent"), std::vector<std::string>{"POST note=once"});
    EXPECT_EQ(evaluate("document.title"), "sent");
    EXPECT_EQ(b().dialog.has_value(), false);
    std::shared_ptr<const QImage> seen = b().frame;
    EXPECT_TRUE(app.run_until([&] { return b().frame != seen; }, std::chrono::seconds(20)))
        << "the picture stayed on the page left";
    // The page left is closed: the browser shows one page.
    EXPECT_TRUE(app.run_until(
        [&] {
            auto targets = app.block_on(cdp_call(app, page(), "Target.getTargets", Json::object()));
            // A query that fails counts as "not yet" and is tried again until the time is up.
            // Targets of other types are not counted, as the browser may have some besides its
            // pages.
            if (!targets || !*targets) return false;
            std::size_t pages = 0;
            for (const Json& info : targets->value()["targetInfos"]) pages += info.value("type", "") == "page";
            return pages == 1;
        },
        std::chrono::seconds(20)));
}

TEST_F(RealBrowser, a_page_that_asks_for_a_sign_in_says_so_until_the_next_page) {
    qm_test::PageServer server(std::map<std::string, std::string>{{"/private", ""}, {"/open", "<title>open</title>"}});
    server.set_status("/private", "401 Unauthorized", "WWW-Authenticate: Basic realm=\"team\"\r\n");
    open_and_wait(server.url("/private"));
    // Removing the scheme from the server's bare address leaves the host with its port, which is
    // the form sign_in holds.
    const std::string host = server.url("").substr(std::string_view("http://").size());
    ASSERT_TRUE(app.run_until([&] { return b().sign_in == host; }, std::chrono::seconds(20)));
    with([&](Browser& b, auto&) {
        const std::vector<std::string> notes = b.take_notes();
        EXPECT_NE(
            std::find_if(notes.begin(), notes.end(),
                         [](const std::string& note) { return note.find("asks for a sign-in") != std::string::npos; }),
            notes.end());
    });
    // A next page that fails without any answer ends the notice too.
    std::string refused;
    {
        qm_test::PageServer closed(std::map<std::string, std::string>{});
        refused = closed.url("/gone");
    }
    with([&](Browser& b, auto& cx) { b.open_typed(refused, cx); });
    EXPECT_TRUE(app.run_until([&] { return b().url == refused && !b().loading; }, std::chrono::seconds(20)));
    EXPECT_EQ(b().sign_in, std::nullopt);
    server.set_status("/private", "401 Unauthorized", "WWW-Authenticate: Basic realm=\"team\"\r\n");
    open_and_wait(server.url("/private"));
    ASSERT_TRUE(app.run_until([&] { return b().sign_in == host; }, std::chrono::seconds(20)));
    open_and_wait(server.url("/open"));
    EXPECT_EQ(b().sign_in, std::nullopt);
}

TEST_F(RealBrowser, a_killed_browser_fails_its_waiting_command_and_shows_that_it_closed) {
    CdpConnection connection = page();
    // This promise never settles, and awaitPromise ties the answer to it, so the command stays
    // open until something other than the page ends it.
    Json silent = {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}};
    auto waiting = app.spawn(cdp_call(app, connection, "Runtime.evaluate", silent));
    // Lets the command go out first, so that the kill meets one that is really waiting for its
    // answer.
    app.run_until_idle();
    // The negative number sends the signal to the whole process group, so the browser's helper
    // processes in it die too. This needs the browser to lead a group of its own; otherwise no
    // group with that number would be found and kill would fail.
    ASSERT_EQ(::kill(-b().process_id(), SIGKILL), 0);
    ASSERT_TRUE(app.run_until([&] { return !waiting.is_pending(); }, std::chrono::seconds(20)));
    EXPECT_EQ(waiting.take().value().error().message(), "the browser closed");
    ASSERT_TRUE(app.run_until([&] { return b().state.is(BrowserState::Kind::Failed); }));
    EXPECT_EQ(b().state.message, "The browser closed.");
    EXPECT_FALSE(b().is_connected());
}

TEST_F(RealBrowser, a_silent_command_times_out_on_the_application_clock) {
    CdpConnection connection = page();
    Json silent = {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}};
    auto waiting = app.spawn(cdp_call(app, connection, "Runtime.evaluate", silent));
    app.run_until_idle();
    // Moves the app's clock without any real waiting. The command must be settled right after it,
    // which is why no run_until follows.
    app.advance_clock(std::chrono::seconds(60));
    ASSERT_FALSE(waiting.is_pending());
    EXPECT_EQ(waiting.take().value().error().message(),
              "the browser did not answer Runtime.evaluate within 60 seconds");
}

TEST_F(RealBrowser, a_stop_during_the_start_discards_the_started_browser) {
    auto waiting = app.spawn(Browser::ready(browser.downgrade(), app));
    // The launch has made the process; the start still has to reach the page.
    ASSERT_TRUE(app.run_until([&] { return waiting.is_pending() && b().is_starting() && b().run == 0; }));
    app.run_foreground_until_idle();
    with([](Browser& b, auto& cx) { b.stop(cx); });
    ASSERT_TRUE(app.run_until([&] { return !waiting.is_pending(); }, std::chrono::seconds(30)));
    // Whoever waited for the start gets an error rather than a connection to a browser that is
    // being thrown away.
    base::Result<CdpConnection> outcome = waiting.take().value();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(), "the browser was stopped");
    EXPECT_TRUE(b().state.is(BrowserState::Kind::NotRunning));
    EXPECT_FALSE(b().is_connected());
    // A later start is a start of its own.
    page();
    EXPECT_TRUE(b().state.is(BrowserState::Kind::Running));
}

TEST_F(RealBrowser, an_unused_browser_stops_after_ten_idle_minutes_unless_shown) {
    page();
    // Nine minutes, one short of the limit. The 20 minutes that follow are spent shown and do not
    // stop the browser. Hiding it starts the count afresh: it still runs at 600 seconds and is
    // gone by 660, so the stop may come up to a minute after the limit.
    app.advance_clock(std::chrono::seconds(540));
    EXPECT_TRUE(b().state.is(BrowserState::Kind::Running));
    with([](Browser& b, auto& cx) { b.set_visible(true, cx); });
    app.advance_clock(std::chrono::seconds(1200));
    EXPECT_TRUE(b().state.is(BrowserState::Kind::Running));
    with([](Browser& b, auto& cx) { b.set_visible(false, cx); });
    app.advance_clock(std::chrono::seconds(600));
    EXPECT_TRUE(b().state.is(BrowserState::Kind::Running));
    app.advance_clock(std::chrono::seconds(60));
    EXPECT_TRUE(b().state.is(BrowserState::Kind::NotRunning));
}

TEST_F(RealBrowser, keys_reach_a_text_field_as_typed) {
    open_and_wait("data:text/html,<input id=before><textarea id=t>abcd</textarea>");
    // What the page must show after one key, starting from "abcd" with the caret at 1. A period
    // gives "a.bcd" and caret 2; backspace removes the "a" and leaves caret 0; shift tab changes
    // neither text nor caret but moves the focus to the field before.
    struct Case {
        const char* name;
        KeyPress press;
        std::string value;
        int caret;
        std::string focused = "t";
    };
    auto typed = [](const char* text) {
        KeyPress press;
        press.key = text;
        press.key_char = text;
        return press;
    };
    auto named = [](const char* key, bool shift = false) {
        KeyPress press;
        press.key = key;
        press.shift = shift;
        return press;
    };
    // With AltGr the key pressed and the character it makes differ. The "@" has to come from
    // key_char; text taken from key would be a "q".
    KeyPress alt_gr;
    alt_gr.key = "q";
    alt_gr.key_char = "@";
    // The punctuation is chosen with care: these character codes are also the Windows virtual key
    // codes of editing keys. A period is 46, as Delete is, and a percent sign is 37, as Left is.
    // If a character code were passed on as a key code, the caret would move or text would vanish.
    const Case cases[] = {
        {"period", typed("."), "a.bcd", 2},
        {"parenthesis", typed("("), "a(bcd", 2},
        {"apostrophe", typed("'"), "a'bcd", 2},
        {"percent", typed("%"), "a%bcd", 2},
        {"ampersand", typed("&"), "a&bcd", 2},
        {"dollar", typed("$"), "a$bcd", 2},
        {"hash", typed("#"), "a#bcd", 2},
        {"exclamation", typed("!"), "a!bcd", 2},
        {"e acute", typed("\u00e9"), "a\u00e9bcd", 2},
        {"AltGr text", alt_gr, "a@bcd", 2},
        {"enter", named("enter"), "a\nbcd", 2},
        {"backspace", named("backspace"), "bcd", 0},
        {"left", named("left"), "abcd", 0},
        {"right", named("right"), "abcd", 2},
        {"home", named("home"), "abcd", 0},
        {"end", named("end"), "abcd", 4},
        {"shift tab", named("tab", true), "abcd", 1, "before"},
    };
    CdpConnection connection = page();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text, focus and caret are set anew for each case, so no case depends on the one before,
        // not even on one that moved the focus away.
        evaluate(
            "(() => { const t = document.getElementById('t'); t.value = 'abcd'; t.focus(); "
            "t.setSelectionRange(1, 1); return 1; })()");
        with([&](Browser& b, auto& cx) { b.send_key(c.press, cx); });
        // A key event is answered once the page has handled it.
        ASSERT_TRUE(app.run_until([&] { return connection.waiting_commands() == 0; }));
        Json seen = evaluate(
            "(() => { const t = document.getElementById('t'); "
            "return [t.value, t.selectionStart, document.activeElement.id]; })()");
        EXPECT_EQ(seen, (Json::array({c.value, c.caret, c.focused})));
    }
}

TEST_F(RealBrowser, console_objects_read_as_their_preview_with_the_line_that_logged_them) {
    qm_test::PageServer server(
        std::map<std::string, std::string>{{"/log.html",
                                            "<title>log</title>\n<script>\n"
                                            "console.log('hello', 42, {a: 1});\n"
                                            "console.log([1, 2], {s: 'x', n: null, o: {}}, new Map());\n"
                                            "console.log('%s has %d items%c', 'cart', 3, 'color: red', [1, , 3]);\n"
                                            "</script>"}});
    open_and_wait(server.url("/log.html"));
    // Finds an entry by its exact text. The pointer leads into the log itself, so it is looked up
    // again for each check instead of being kept while the app runs and the log may change.
    auto logged = [&](const std::string& text) -> const ConsoleEntry* {
        for (const ConsoleEntry& e : b().log.console)
            if (e.text == text) return &e;
        return nullptr;
    };
    ASSERT_TRUE(app.run_until([&] { return logged("hello 42 {a: 1}") != nullptr; }, std::chrono::seconds(20)))
        << b().console_text(10, false);
    // rfind with position 0 is a test for a prefix. The 3 is the line of the first console.log,
    // after the title and the script tag; the column after it is left open.
    EXPECT_EQ(logged("hello 42 {a: 1}")->location.value_or("").rfind(server.url("/log.html:3:"), 0), 0u)
        << logged("hello 42 {a: 1}")->location.value_or("none");
    ASSERT_TRUE(app.run_until([&] { return logged("(2) [1, 2] {s: 'x', n: null, o: {\u2026}} Map(0)") != nullptr; },
                              std::chrono::seconds(20)))
        << b().console_text(10, false);
    // The format takes 'cart' for %s and 3 for %d, and %c swallows the colour without printing
    // anything. The array is left over and follows as a preview, its hole shown as "empty".
    ASSERT_TRUE(app.run_until([&] { return logged("cart has 3 items (3) [1, empty, 3]") != nullptr; },
                              std::chrono::seconds(20)))
        << b().console_text(10, false);
    // The browser asks for the page's icon itself; the server has none.
    const std::string icon = server.url("/favicon.ico");
    ASSERT_TRUE(
        app.run_until([&] { return logged("GET " + icon + " 404 (Not Found)") != nullptr; }, std::chrono::seconds(20)))
        << b().console_text(10, false);
    EXPECT_EQ(logged("GET " + icon + " 404 (Not Found)")->location, icon + ":1");
}

TEST_F(RealBrowser, a_reload_the_server_answers_with_304_is_listed_as_304) {
    qm_test::PageServer server(std::map<std::string, std::string>{{"/cached.html", "<title>cached</title>same"}});
    // With an ETag the browser can ask on reload whether its copy is still good, and the server
    // may answer 304 without a body.
    server.set_etag("/cached.html", "v1");
    const std::string address = server.url("/cached.html");
    open_and_wait(address);
    // Searches from the newest entry back, so after the reload it finds the second request for
    // this address and not the first one's 200.
    auto last_status = [&]() -> std::optional<std::uint16_t> {
        for (auto it = b().log.network.rbegin(); it != b().log.network.rend(); ++it)
            if (it->url == address) return it->status;
        return std::nullopt;
    };
    ASSERT_TRUE(app.run_until([&] { return last_status() == 200; }, std::chrono::seconds(20)));
    with([](Browser& b, auto& cx) { b.reload(cx); });
    ASSERT_TRUE(app.run_until([&] { return last_status() == 304; }, std::chrono::seconds(20)))
        << b().network_text(10, false);
    // The response event, whichever order it came in, leaves the 304 alone.
    app.run_until_idle();
    EXPECT_EQ(last_status(), 304);
}

TEST_F(RealBrowser, a_burst_of_console_lines_leaves_the_drop_entry_in_the_log) {
    open_and_wait("data:text/html,burst");
    const CdpConnection connection = page();
    with([](Browser& b, auto& cx) { b.run_script("for (let i = 0; i < 5000; i++) console.log('line ' + i)", cx); });
    // The loop stands still meanwhile, so the queue fills beyond its limit;
    // the pipe's reader queues on a thread of its own.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The app must not run inside this loop, because it would take events off the queue and the
    // queue might never fill. The limit is therefore on the real clock; the app's own clock is not
    // being moved.
    while (connection.dropped_events() == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(connection.dropped_events(), 0u) << "the burst never filled the queue";
    auto has_drop_entry = [&] {
        for (const ConsoleEntry& e : b().log.console)
            if (e.text.find("page events were left out") != std::string::npos) return true;
        return false;
    };
    // The first take carries the note, before the lines that were kept.
    ASSERT_TRUE(app.run_until(has_drop_entry, std::chrono::seconds(60)));
    // The last of the 5000 lines must arrive although others were dropped. Waiting for it also
    // makes sure the log has settled before its size is checked: it holds the newest 1000 entries.
    ASSERT_TRUE(app.run_until([&] { return b().log.console.back().text == "line 4999"; }, std::chrono::seconds(60)));
    EXPECT_EQ(b().log.console.size(), 1000u);
}

}  // namespace
}  // namespace browser
