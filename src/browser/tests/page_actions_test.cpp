// The page actions in the real browser program over its pipe, on fixture
// pages served from loopback; the pages keep their own record of what
// happened. Skipped when no browser is installed.

#include "browser/page_actions.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/base64.h"
#include "browser/audit.h"
#include "browser/browser.h"
#include "browser/cdp_call.h"
#include "browser/emulation.h"
#include "browser/hub.h"
#include "browser/log_reports.h"
#include "browser/performance.h"
#include "platform/process.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "test_support/action_pages.h"
#include "test_support/page_server.h"
#include "test_support/real_browser.h"
#include "test_support/temp_dir.h"

namespace browser {
namespace {

using base::Json;
using namespace std::chrono_literals;

using qm_test::PageServer;

// The listeners sit on the window in the capture phase, so an event is noted before the target's
// own handler runs, as the element's id or else its tag name: a click on the button becomes
// `click:go`. The order of the fields matters, since the snapshot's numbers 1 to 3 are checked
// against it. The unlabelled file input and the lack of a meta description are findings that the
// audit test expects.
constexpr const char* form_page = R"html(<!doctype html><title>Form</title>
<script>window.events = []; const note = (e) => events.push(e.type + ':' + (e.target.id || e.target.tagName));
addEventListener('click', note, true); addEventListener('change', note, true);</script>
<label for=name>Name</label><input id=name>
<label for=secret>Password</label><input id=secret type=password>
<select id=fruit><option value=a>Apple</option><option value=p>Pear</option></select>
<input id=file type=file>
<div id=notes contenteditable=true></div>
<button id=go onclick="document.title='clicked'">Go</button>
<a id=away href="/long">Away</a>)html";

// confirm() holds the page's script until the dialog is answered, so `window.answer` is set only
// afterwards, to true or false according to the answer.
constexpr const char* dialog_page = R"html(<!doctype html><title>Dialogs</title>
<button id=ask onclick="window.answer = confirm('Sure?')">Ask</button>)html";

// The button is absent when the page has loaded and joins it 300 ms later, so a wait for `#late`
// has to look more than once.
constexpr const char* later_page = R"html(<!doctype html><title>Later</title>
<script>setTimeout(() => { const b = document.createElement('button'); b.id = 'late'; b.textContent = 'Late';
document.body.appendChild(b); }, 300);</script>)html";

// Doubled braces are literal braces to fmt::format; the single `{}` takes the address of the frame
// from the other origin. That frame must stay the second iframe, because a test picks it as child
// frame 1. A closed shadow root cannot be reached through its host's `shadowRoot`, so the script
// keeps both closed roots in window variables for the tests to use.
std::string frames_page(const std::string& other_origin) {
    return fmt::format(R"html(<!doctype html><title>Frames</title>
<input id=plain>
<iframe id=same src="/login"></iframe>
<iframe id=cross src="{}"></iframe>
<div id=host></div>
<script>host.attachShadow({{mode: 'open'}}).innerHTML = '<input id=inner type=password>';</script>
<div id=locked></div>
<script>window.closedRoot = locked.attachShadow({{mode: 'closed'}});
closedRoot.innerHTML = '<span id=deeper></span>';
window.deeperRoot = closedRoot.querySelector('#deeper').attachShadow({{mode: 'closed'}});
deeperRoot.innerHTML = '<input id=hidden type=password>';</script>)html",
                       other_origin);
}

// A built script whose map comes inline, as a data: address: its second line
// is line 3 of src/größe.ts, a name that is not ASCII.
std::string mapped_script() {
    // Each line of the built script has a single mapping, so an error at any column of it resolves
    // to that one source position: the throw inside boom() is expected at 1:1 and the call below
    // it at 3:1. Base64 lets the JSON, with its non-ASCII name, stand inside the address.
    const std::string map = R"({"version":3,"sources":["src/größe.ts"],"names":[],"mappings":"AAAA;AAEA"})";
    return "function boom() { return missing.value; }\nboom();\n//# sourceMappingURL=data:application/json;base64," +
           base::base64_encode(std::string_view(map)) + "\n";
}

// Both servers hand out this page under `/login`, so the same field can be met in a frame of the
// page's own origin and in one of another origin.
constexpr const char* login_page = R"html(<!doctype html><input id=pw type=password><input id=user>)html";

// Gives each test its own browser, store and pair of page servers. A test opens a page, runs
// actions as tasks through `run`, and then asks the page itself, through `page_value`, what really
// happened, so that an action's report is not the only evidence.
class PageActions : public ::testing::Test {
protected:
    void SetUp() override {
        auto program = qm_test::installed_browser();
        // GTEST_SKIP returns from here with `browser` still unset. The test body is then not run,
        // but TearDown is, which is why it checks the handle first.
        if (!program) GTEST_SKIP() << "no Chromium-family browser is installed";
        store = store::StoreHandle::open(dir.path() / "db" / "quillmarch.db").value();
        // The hub goes in before a browser is asked of it, and the launch settings take the same
        // temporary directory that holds the store, so nothing is kept from one test to the next.
        BrowserHub::install(app, *store, qm_test::test_launching(dir.path(), *program));
        browser = BrowserHub::browser_for(app, 3);
        other.set("/login", login_page);
        server.set("/login", login_page);
        // This page is set here and not in the server's initial list because it needs the address
        // of the other server.
        server.set("/frames", frames_page(other.url("/login")));
        server.set("/app.js", mapped_script());
    }

    // The stop is followed by a run until idle so that the work it leaves on the application is
    // done while the store, the application and the directory still exist.
    void TearDown() override {
        if (!browser) return;
        browser.update(app, [](Browser& b, runtime::Context<Browser>& cx) { b.stop(cx); });
        app.run_until_idle();
    }

    // Waits for the browser to be ready before every use, so tests need no start step of their
    // own. Each call makes a new PageTab around the browser's current session and its shared
    // watch; callbacks set on one tab are therefore not on the next, while an open dialog is seen
    // through all of them.
    PageTab tab() {
        auto started = app.block_on(Browser::ready(browser.downgrade(), app), 30s);
        PageTab tab{.session = started.value().value(), .watch = browser.read(app).page_watch};
        tab.settle = 50ms;
        return tab;
    }

    // The actions pause on the application's clock, which stands still in
    // tests: it is moved along with the wall clock while the browser works.
    template <class T>
    std::optional<T> drive(runtime::Task<T> task, std::chrono::seconds limit = 40s) {
        // Spawned, the task goes on by itself and this handle only observes it, which lets the
        // loop below alternate between the application's work and its clock.
        task = app.spawn(std::move(task));
        auto deadline = std::chrono::steady_clock::now() + limit;
        // The limit is counted in wall time, while the task's own pauses count on the
        // application's clock. Each turn gives real work up to 5 ms and then moves that clock by 5
        // ms, so a 500 ms timeout inside an action takes about 100 turns. The clock is left alone
        // once the task has ended.
        while (task.is_pending() && std::chrono::steady_clock::now() < deadline) {
            app.run_until([&] { return !task.is_pending(); }, 5ms);
            if (task.is_pending()) app.advance_clock(5ms);
        }
        // Empty when the limit passed with the task still pending; callers must check this before
        // they look at the result inside.
        return task.take();
    }

    // Folds a timeout into the same Result as a failed action, so a test has one thing to check. A
    // test that expects a refusal must therefore look at its kind or message as well, or a hang
    // would pass for one.
    base::Result<Json> run(runtime::Task<base::Result<Json>> task) {
        auto outcome = drive(std::move(task));
        if (!outcome) return base::fail("the action did not end");
        return std::move(*outcome);
    }

    // Uses EXPECT because a function that returns a value cannot use ASSERT. After a failure the
    // caller goes on with an empty Json.
    Json open(const std::string& path) {
        auto report = run(open_action(app, tab(), server.url(path)));
        EXPECT_TRUE(report) << report.error().with_causes();
        return report ? *report : Json();
    }

    // Evaluates in the page's own world, where the variables set by the fixture scripts are
    // visible. A promise is waited for and its outcome returned, which the fetch checks in the
    // emulation test depend on.
    Json page_value(const std::string& expression) {
        auto value = drive(evaluate_in_page(app, tab(), expression), 20s);
        EXPECT_TRUE(value && *value);
        return value && *value ? **value : Json();
    }

    // Members are destroyed in reverse order, so the directory must stay first: it has to outlive
    // the store whose database lies in it. For the same reason the application comes before the
    // browser handle.
    qm_test::TempDir dir;
    runtime::TestApp app;
    std::optional<store::StoreHandle> store;
    runtime::Entity<Browser> browser;
    PageServer server{{{"/form", form_page},
                       {"/long", qm_test::long_page},
                       {"/dialog", dialog_page},
                       {"/drag", qm_test::drag_page},
                       {"/later", later_page},
                       {"/moment", "<!doctype html><title>Just a moment...</title><p>Checking your browser"}}};
    // A second server has a port of its own, which makes it another origin, though still the same
    // site as long as both are reached as 127.0.0.1.
    PageServer other{{}};
};

TEST_F(PageActions, reads_the_form_and_fills_it_by_number_selector_and_words) {
    Json report = open("/form");
    EXPECT_EQ(report["title"], "Form");
    auto snapshot = run(snapshot_action(app, tab()));
    // The text after `<<` is evaluated only if the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(snapshot) << snapshot.error().with_causes();
    // Element numbers start at 1 and the array at 0: `[1]` is found at index 0.
    const Json& elements = (*snapshot)["elements"];
    ASSERT_GE(elements.size(), 6u);
    EXPECT_EQ(elements[0], "[1] input[text] \"Name\"");
    EXPECT_EQ(elements[1], "[2] input[password] \"Password\"");
    EXPECT_EQ(elements[2], "[3] select \"fruit\" = \"Apple\" of [\"Apple\", \"Pear\"]");

    // The number refers to the snapshot just taken, so a snapshot has to come before any use of
    // `ref`.
    TypeRequest typed{.text = "Ada", .target = Json{{"ref", 1}}};
    ASSERT_TRUE(run(type_action(app, tab(), typed)));
    EXPECT_EQ(page_value("document.querySelector('#name').value"), "Ada");

    // The option is found by its visible text regardless of case, and reported in the page's
    // spelling: "pear" gives "Pear", whose value in the page is `p`.
    auto chosen = run(select_action(app, tab(), Json{{"selector", "#fruit"}}, {"pear"}));
    ASSERT_TRUE(chosen) << chosen.error().with_causes();
    EXPECT_EQ((*chosen)["chosen"], Json::array({"Pear"}));

    auto clicked = run(click_action(app, tab(), ElementOrPoint{Json{{"text", "Go"}}}, "left", 1, 0));
    ASSERT_TRUE(clicked) << clicked.error().with_causes();
    EXPECT_EQ((*clicked)["title"], "clicked");
    // Leaving the name field for the button commits its text first.
    EXPECT_EQ(page_value("events.join(' ')"), "change:fruit change:name click:go");

    // The filled password is never shown, and a gone number says so.
    page_value("document.querySelector('#secret').value = 'hunter2'");
    auto again = run(snapshot_action(app, tab()));
    EXPECT_EQ((*again)["elements"][1], "[2] input[password] \"Password\" = (password, filled)");
    page_value("document.querySelector('#name').remove()");
    auto gone = run(click_action(app, tab(), ElementOrPoint{Json{{"ref", 1}}}, "left", 1, 0));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "element [1] is gone: read the page again (chrome_snapshot)");
}

TEST_F(PageActions, keys_never_go_into_a_password_field_in_any_frame_or_shadow_root) {
    open("/frames");
    ASSERT_EQ(page_value("document.querySelectorAll('iframe').length"), 2);
    struct Case {
        const char* name;
        const char* focus;
        bool refused;
    };
    // Each expression moves the focus by script, so the cases differ only in where the focused
    // field lives. For the frame and the shadow roots the page's own `document.activeElement`
    // names just the frame or the host, and the field is found only by going down from there. The
    // plain field shows that the guard lets ordinary typing through.
    const Case cases[] = {
        {"plain field", "document.querySelector('#plain').focus()", false},
        {"same-origin frame", "document.querySelector('#same').contentDocument.querySelector('#pw').focus()", true},
        {"open shadow root", "document.querySelector('#host').shadowRoot.querySelector('#inner').focus()", true},
        {"closed shadow roots, one in another", "deeperRoot.querySelector('#hidden').focus()", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page_value(c.focus);
        bool handed = false;
        PageTab t = tab();
        // The callback must fire exactly when the typing is refused; in the plain case it has to
        // stay silent.
        t.on_password_refused = [&] { handed = true; };
        auto typed = run(type_action(app, t, TypeRequest{.text = "x"}));
        EXPECT_EQ(!typed, c.refused);
        EXPECT_EQ(handed, c.refused);
        if (!typed) {
            EXPECT_TRUE(typed.error().is(PageActionErrorKind::PasswordField));
        }
        // A single key press is held to the same rule as typed text, on the same focus.
        auto pressed = run(press_action(app, t, "y"));
        EXPECT_EQ(!pressed, c.refused);
    }
    // Both snapshots list the fields of both kinds of shadow root, so an
    // agent sees the ones it may not type into, and never their values.
    page_value("deeperRoot.querySelector('#hidden').value = 'hunter2'");
    auto numbered = run(snapshot_action(app, tab()));
    ASSERT_TRUE(numbered) << numbered.error().with_causes();
    // Compares only the end of a line, so the element's number or any other lead-in does not
    // matter.
    const auto lists = [](const Json& snapshot, const std::string& line) {
        return std::ranges::find_if(snapshot["elements"], [&](const Json& e) {
                   return e.get<std::string>().ends_with(line);
               }) != snapshot["elements"].end();
    };
    EXPECT_TRUE(lists(*numbered, R"(input[password] "inner")")) << numbered->dump();
    EXPECT_TRUE(lists(*numbered, R"(input[password] "hidden" = (password, filled))")) << numbered->dump();
    EXPECT_EQ(numbered->dump().find("hunter2"), std::string::npos);
    auto named = run(selector_snapshot_action(app, tab()));
    ASSERT_TRUE(named) << named.error().with_causes();
    EXPECT_TRUE(lists(*named, R"(input[password] "inner")")) << named->dump();
    // A selector reaches no shadow root: the line says where to click.
    const auto hidden = std::ranges::find_if((*named)["elements"], [](const Json& e) {
        return e.get<std::string>().starts_with("in a shadow root of #locked (click it at x ") &&
               e.get<std::string>().ends_with(R"(): input[password] "hidden")");
    });
    ASSERT_NE(hidden, (*named)["elements"].end()) << named->dump();
    double x = 0;
    double y = 0;
    // sscanf counts the values it has read: 2 means the fixed words matched up to the second
    // number and both coordinates are usable for the click below.
    ASSERT_EQ(std::sscanf(hidden->get<std::string>().c_str(), "in a shadow root of #locked (click it at x %lf, y %lf",
                          &x, &y),
              2);
    // The last case above left the focus in this very field. Without the blur, the check after the
    // click would pass even if the click had landed nowhere.
    page_value("document.activeElement.blur(), true");
    ASSERT_TRUE(run(click_action(app, tab(), ElementOrPoint{PagePoint{x, y}}, "left", 1, 0)));
    EXPECT_EQ(page_value("deeperRoot.activeElement && deeperRoot.activeElement.id"), "hidden");
    // The focus now comes from a real click and not from a script, and the refusal has to be the
    // same.
    auto refused = run(type_action(app, tab(), TypeRequest{.text = "x"}));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(PageActionErrorKind::PasswordField));

    // A frame of another origin keeps its document to itself: only its own
    // world can say that its password field has the focus.
    auto frame_clicked = run(click_action(app, tab(), ElementOrPoint{Json{{"selector", "#cross"}}}, "left", 1, 0));
    ASSERT_TRUE(frame_clicked);
    PageTab t = tab();
    // The lambda is a temporary and dies before the coroutine ends, so it captures nothing: the
    // tab is passed by value and lives in the coroutine's own frame, and the application is a
    // reference to the fixture's member.
    auto focused = drive(
        [](runtime::App& app, PageTab t) -> runtime::Task<base::Result<Json>> {
            auto tree = co_await cdp_call(app, t.session, "Page.getFrameTree", Json::object());
            if (!tree) co_return base::fail(std::move(tree.error()));
            // Index 1 is the second iframe of the page, the one from the other origin; index 0 is
            // the same-origin one.
            std::string frame = (*tree)["frameTree"]["childFrames"][1]["frame"]["id"];
            co_return co_await evaluate_in_world(app, t, "document.querySelector('#pw').focus(), true", frame);
        }(app, t),
        20s);
    ASSERT_TRUE(focused && *focused) << (focused ? focused->error().with_causes() : "timed out");
    auto typed = run(type_action(app, t, TypeRequest{.text = "secret"}));
    ASSERT_FALSE(typed);
    // This tab has no `on_password_refused` callback, and the refusal carries the built-in
    // wording.
    EXPECT_EQ(typed.error().message(), builtin_password_refusal);
}

// Follows one such frame through everything the page itself gets: its console lines and requests
// are logged, its fields are listed in the snapshot, and its password field refuses keys.
TEST_F(PageActions, a_frame_of_another_site_is_watched_and_guarded_as_the_page_is) {
    // Another site runs in a process of its own: "localhost" is not the page's 127.0.0.1.
    other.set("/site",
              "<!doctype html><input id=pw type=password style='position:absolute;left:0;top:0;width:200px;"
              "height:40px' onfocus=\"parent.postMessage('focused', '*')\"><script>console.log('said in the frame'); "
              "console.error('failed in the frame');"
              "fetch('/missing-in-frame')</script>");
    std::string frame_address = other.url("/site");
    // Only the host changes, 9 characters long, and the port stays, so the same server answers. A
    // different port alone would not do, because a site is told by scheme and host without the
    // port.
    frame_address.replace(frame_address.find("127.0.0.1"), 9, "localhost");
    // The page cannot look into the frame, so the field's onfocus posts a message to the parent,
    // which sets `crossFocused`. That flag is the sign that the focus has arrived.
    server.set("/cross-site",
               "<!doctype html><style>body{margin:0}</style><iframe style='position:absolute;left:0;top:0;"
               "width:300px;height:100px;border:0' src='" +
                   frame_address +
                   "'></iframe><script>window.crossFocused = false; addEventListener('message', () => { "
                   "window.crossFocused = true; });</script>");
    open("/cross-site");
    // Console lines and requests reach the log in no fixed order, so both texts are read again
    // until each holds its phrase, or 20 s pass.
    const auto logged = [&](const std::string& console, const std::string& network) {
        return app.run_until(
            [&] {
                const Browser& b = browser.read(app);
                return b.console_text(50, false).find(console) != std::string::npos &&
                       b.network_text(50, true).find(network) != std::string::npos;
            },
            20s);
    };
    EXPECT_TRUE(logged("said in the frame", "/missing-in-frame")) << browser.read(app).console_text(50, false);
    EXPECT_TRUE(logged("failed in the frame", "404")) << browser.read(app).network_text(50, false);

    auto snapshot = run(selector_snapshot_action(app, tab()));
    ASSERT_TRUE(snapshot) << snapshot.error().with_causes();
    // No selector from the page reaches into this frame, so the line gives the frame's address and
    // says to click by coordinates.
    EXPECT_NE(snapshot->dump().find("in the frame " + frame_address + " (click it by x and y): #pw"), std::string::npos)
        << snapshot->dump();

    // Tab, not a click, takes the focus there: on a busy machine the browser
    // can take a click's focus back out of a frame of another process a
    // moment after it landed, and the keys then go nowhere at all.
    ASSERT_TRUE(run(press_action(app, tab(), "Tab")));
    // The focus reaches the frame's field in its own process's time: keys
    // sent before it lands go nowhere, and those after are what is checked.
    ASSERT_TRUE(app.run_until([&] { return page_value("window.crossFocused") == true; }, 20s));
    auto typed = run(type_action(app, tab(), TypeRequest{.text = "hunter2"}));
    ASSERT_FALSE(typed);
    EXPECT_TRUE(typed.error().is(PageActionErrorKind::PasswordField)) << typed.error().with_causes();
}

// Where the focus moves into a password field only once the keys go in (a
// page's own handler, or a click's focus still on its way into a frame),
// the keys are stopped at the field and the typing is refused.
TEST_F(PageActions, keys_that_reach_a_password_field_after_the_check_are_stopped_there) {
    server.set("/moves", "<!doctype html><input id=u onkeydown='pw.focus()'><input id=pw type=password>");
    open("/moves");
    ASSERT_TRUE(run(click_action(app, tab(), ElementOrPoint{Json{{"selector", "#u"}}}, "left", 1, 0)));
    // The check before typing sees the plain field `#u`; the first keydown then moves the focus to
    // `#pw`, where the letter itself would land. Typing slowly matters here, as the handler acts
    // on keydown. The last step types into the same `#u` without `slowly` and is accepted.
    auto typed = run(type_action(app, tab(), TypeRequest{.text = "abc", .slowly = true}));
    ASSERT_FALSE(typed);
    EXPECT_TRUE(typed.error().is(PageActionErrorKind::PasswordField)) << typed.error().with_causes();
    // The field must be empty, not merely short: even the first letter, whose own keydown moved
    // the focus, has to be stopped.
    EXPECT_EQ(page_value("pw.value"), "");
    // Typing where no password is in the way goes in as before.
    ASSERT_TRUE(run(type_action(app, tab(), TypeRequest{.text = "ada", .target = Json{{"selector", "#u"}}})));
}

TEST_F(PageActions, a_dialog_of_a_frame_of_another_site_is_the_pages_and_is_answered_where_it_opened) {
    // The button covers the frame's top left corner, so a click at 20, 20 hits it. The answer goes
    // to the parent as the text "true" or "false", and `ready` is sent once the frame's script has
    // run.
    other.set("/asks",
              "<!doctype html><button id=ask style='position:absolute;left:0;top:0;width:200px;height:40px' "
              "onclick=\"parent.postMessage(String(confirm('In the frame?')), '*')\">ask</button>"
              "<script>parent.postMessage('ready', '*')</script>");
    std::string frame_address = other.url("/asks");
    frame_address.replace(frame_address.find("127.0.0.1"), 9, "localhost");
    // The listener is added before the iframe is parsed, so the frame's first message cannot be
    // missed.
    server.set("/asks-in-frame",
               "<!doctype html><style>body{margin:0}</style><script>window.said = [];"
               "addEventListener('message', (e) => said.push(e.data))</script><iframe style='position:absolute;"
               "left:0;top:0;width:300px;height:100px;border:0' src='" +
                   frame_address + "'></iframe>");
    open("/asks-in-frame");
    // What the frame said, read until it is `wanted` (the frame's messages come in their own time).
    const auto said = [&](const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (page_value("said.join()") != wanted) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The condition is never true, so this just lets the application work for 20 ms before
            // the page is asked again.
            app.run_until([] { return false; }, 20ms);
        }
        return true;
    };
    ASSERT_TRUE(said("ready"));
    const std::string open_text =
        "A confirm dialog is open: \u201cIn the frame?\u201d. Ask the user to answer it in the Browser pane before "
        "doing anything else on this page.";
    // The pane answers one, the agent's dialog action the next.
    for (const bool by_pane : {true, false}) {
        SCOPED_TRACE(by_pane ? "the pane" : "the agent");
        // Clicks by coordinates because the button is in a document of another site, which a
        // selector in the page cannot reach.
        auto clicked = run(click_action(app, tab(), ElementOrPoint{PagePoint{20, 20}}, "left", 1, 0));
        ASSERT_FALSE(clicked);
        EXPECT_TRUE(clicked.error().is(PageActionErrorKind::DialogOpen)) << clicked.error().with_causes();
        EXPECT_EQ(clicked.error().message(), open_text);
        ASSERT_TRUE(browser.read(app).dialog);
        EXPECT_EQ(browser.read(app).dialog->message, "In the frame?");
        if (by_pane) {
            browser.update(app, [](Browser& b, runtime::Context<Browser>& cx) { b.answer_dialog(true, cx); });
        } else {
            auto answered = run(dialog_action(app, tab(), false, std::nullopt));
            ASSERT_TRUE(answered) << answered.error().with_causes();
        }
        // Both the browser's own record of the dialog and the watch's have to clear first. Actions
        // that read the page refuse while a dialog is open, so asking too early would fail.
        ASSERT_TRUE(app.run_until([&] { return !browser.read(app).dialog && !tab().watch->dialog; }, 20s));
        EXPECT_TRUE(said(by_pane ? "ready,true" : "ready,true,false")) << page_value("said.join()");
    }
}

// A browser may tell a frame's dialog on the frame's own session, which
// alone can then answer it: the answer goes where the dialog came from.
TEST(PageWatchDialog, is_answered_on_the_session_it_opened_on) {
    runtime::TestApp app;
    auto sessions = std::make_shared<std::vector<std::string>>();
    // The connection's send function has to reach the connection itself in order to reply, so both
    // share this holder, which is filled only after the function is made. That forms a cycle: the
    // holder owns the connection, which owns the function, which owns the holder.
    auto root = std::make_shared<std::optional<CdpConnection>>();
    *root = CdpConnection([sessions, root](std::string text) -> base::Result<void> {
        const Json message = base::parse_json(text).value();
        // Notes the session of each dialog answer; a command sent without a session would be noted
        // as an empty string and fail the comparison.
        if (message["method"] == "Page.handleJavaScriptDialog") sessions->push_back(message.value("sessionId", ""));
        (**root).handle_message(Json{{"id", message["id"]}, {"error", {{"message", "not here"}}}});
        return {};
    });
    const Json opening = {{"type", "alert"}, {"message", "hi"}};
    for (const auto& [came_on, answered_on] : {std::pair{"FRAME", "FRAME"}, {"PAGE", "PAGE"}}) {
        auto watch = std::make_shared<PageWatch>();
        // The frame is attached in both cases, so the second shows that merely having a frame
        // session does not draw the page's own dialog to it.
        watch->frame_attached("F1", "FRAME");
        watch->observe("Page.javascriptDialogOpening", opening, app.now(), came_on);
        ASSERT_TRUE(watch->dialog);
        sessions->clear();
        (void)app.block_on(
            dialog_action(app, PageTab{.session = (*root)->with_session("PAGE"), .watch = watch}, true, std::nullopt));
        EXPECT_EQ(*sessions, std::vector<std::string>{answered_on}) << came_on;
    }
    // Breaks the cycle between the holder and the send function, so both can be freed.
    root->reset();
}

// The form page is the counterexample: an ordinary page must bring neither the note nor the
// handover. The handover is counted, not just flagged, so a second call for the same page would
// fail too.
TEST_F(PageActions, a_page_that_asks_for_a_person_tells_the_agent_and_hands_the_tab_over) {
    for (const auto& [path, asks] : {std::pair{"/moment", true}, {"/form", false}}) {
        SCOPED_TRACE(path);
        int handed = 0;
        PageTab t = tab();
        t.on_person_check = [&] { ++handed; };
        auto report = run(open_action(app, t, server.url(path)));
        ASSERT_TRUE(report) << report.error().with_causes();
        bool noted = false;
        for (const Json& note : (*report)["notes"])
            noted = noted || note.get<std::string>().starts_with("The page asks to prove a person is here");
        EXPECT_EQ(noted, asks);
        EXPECT_EQ(handed, asks ? 1 : 0);
    }
}

TEST_F(PageActions, a_dialog_ends_the_click_and_is_then_answered) {
    open("/dialog");
    // The button's script is stuck inside confirm(), so a click that waited for it would not end;
    // the action ends with the dialog's text as its error instead.
    auto clicked = run(click_action(app, tab(), ElementOrPoint{Json{{"selector", "#ask"}}}, "left", 1, 0));
    ASSERT_FALSE(clicked);
    EXPECT_TRUE(clicked.error().is(PageActionErrorKind::DialogOpen));
    EXPECT_EQ(clicked.error().message(),
              "A confirm dialog is open: \u201cSure?\u201d. Ask the user to answer it in the Browser pane before "
              "doing anything else on this page.");
    // What reads the page waits on no script the dialog holds: it says so at once.
    const runtime::Instant asked = app.now();
    // A braced list is evaluated from left to right, so the reads run one after another with the
    // dialog open throughout. The bound below, on the application's clock, covers all of them
    // together.
    const base::Result<Json> reads[] = {run(snapshot_action(app, tab())), run(evaluate_in_world(app, tab(), "1")),
                                        run(screenshot_action(app, tab(), false, std::nullopt))};
    for (const base::Result<Json>& read : reads) {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), clicked.error().message());
    }
    EXPECT_LT(app.now() - asked, std::chrono::seconds(30));
    // The answer lets the held script go on, which is what sets `window.answer`. A second answer
    // then finds no dialog.
    auto answered = run(dialog_action(app, tab(), true, std::nullopt));
    ASSERT_TRUE(answered) << answered.error().with_causes();
    EXPECT_EQ(page_value("window.answer"), true);
    auto none = run(dialog_action(app, tab(), true, std::nullopt));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "No dialog is open on your page.");
}

TEST_F(PageActions, scrolls_drags_waits_and_goes_back) {
    open("/long");
    auto scrolled = run(scroll_action(app, tab(), 0, 900, std::nullopt));
    ASSERT_TRUE(scrolled) << scrolled.error().with_causes();
    EXPECT_GT((*scrolled)["scroll"]["y"].get<int>(), 0);
    // A step too large for the browser's input is bounded: the ones after
    // it are still answered, and the last goes all the way back up.
    Json last;
    for (double dy : {1e100, -900.0, -1e100}) {
        auto step = run(scroll_action(app, tab(), 0, dy, std::nullopt));
        ASSERT_TRUE(step) << dy << ": " << step.error().with_causes();
        last = *step;
    }
    EXPECT_EQ(last["scroll"]["y"].get<int>(), 0);

    open("/drag");
    auto dragged = run(drag_action(app, tab(), ElementOrPoint{Json{{"selector", "#source"}}},
                                   ElementOrPoint{Json{{"selector", "#target"}}}));
    ASSERT_TRUE(dragged) << dragged.error().with_causes();
    EXPECT_EQ(page_value("record.join(' ')"), "down dropped");

    open("/later");
    auto waited = run(wait_action(app, tab(), WaitRequest{.target = Json{{"selector", "#late"}}}));
    ASSERT_TRUE(waited) << waited.error().with_causes();
    // The timeout is reported in seconds: 500 ms reads as "0.5 s".
    auto never = run(wait_action(
        app, tab(), WaitRequest{.target = Json{{"selector", "#never"}}, .timeout = std::chrono::milliseconds(500)}));
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().message(), "still not there after 0.5 s");

    // The pages were opened in the order long, drag, later, so one step back from the last is the
    // drag page.
    auto back = run(history_action(app, tab(), "back"));
    ASSERT_TRUE(back) << back.error().with_causes();
    EXPECT_EQ((*back)["title"], "Drag");
}

TEST_F(PageActions, a_click_that_follows_a_link_reports_the_new_page) {
    open("/form");
    auto followed = run(click_action(app, tab(), ElementOrPoint{Json{{"selector", "#away"}}}, "left", 1, 0));
    ASSERT_TRUE(followed) << followed.error().with_causes();
    // The address is matched by a part of it: "/long" is enough, without host and port. The wait
    // is needed because the click may report before the new document is there.
    auto arrived = run(wait_action(app, tab(), WaitRequest{.url = "/long"}));
    ASSERT_TRUE(arrived) << arrived.error().with_causes();
    EXPECT_EQ((*arrived)["title"], "Long");
    // The agent world came back with the new document.
    auto snapshot = run(snapshot_action(app, tab()));
    ASSERT_TRUE(snapshot) << snapshot.error().with_causes();
    EXPECT_EQ((*snapshot)["title"], "Long");
}

TEST_F(PageActions, emulation_changes_the_page_until_it_is_reset) {
    open("/form");
    std::vector<std::string> noted;
    // The callbacks stand in for the place where the tab's emulation is noted: one label is added
    // for each setting, and `clear` empties the list on reset. They hold `noted` by reference, so
    // it must outlive both calls.
    devtools::EmulationNotes notes{.note = [&](const std::string& label) -> base::Result<void> {
                                       noted.push_back(label);
                                       return {};
                                   },
                                   .clear = [&]() -> base::Result<void> {
                                       noted.clear();
                                       return {};
                                   }};
    auto phone = run(devtools::emulate(app, tab(), Json{{"device", "phone"}, {"network", "offline"}}, notes));
    ASSERT_TRUE(phone) << phone.error().with_causes();
    EXPECT_EQ(noted, (std::vector<std::string>{"phone 390\u00d7844 at 3\u00d7", "offline network"}));
    // A mobile page without a viewport tag is laid out at 980 pixels; the screen is the phone's.
    EXPECT_EQ(page_value("screen.width"), 390);
    // Both outcomes are turned into words, so being offline comes back as the value "failed" and
    // not as a failed evaluation.
    EXPECT_EQ(page_value("fetch('/long').then(() => 'loaded', () => 'failed')"), "failed");
    auto reset = run(devtools::emulate(app, tab(), Json{{"reset", true}}, notes));
    ASSERT_TRUE(reset) << reset.error().with_causes();
    EXPECT_EQ((*reset)["text"], "The tab is back to normal: no emulation.");
    EXPECT_TRUE(noted.empty());
    // The real screen's width depends on the machine, so it is only checked that it is no longer
    // the phone's.
    EXPECT_NE(page_value("screen.width"), 390);
    EXPECT_EQ(page_value("fetch('/long').then(() => 'loaded', () => 'failed')"), "loaded");
}

TEST_F(PageActions, the_timeline_and_the_audit_scripts_read_a_real_page) {
    open("/form");
    // The report says the page was reloaded to measure, so nobody has touched the new document and
    // the interaction figure has no value to show.
    auto measured = run(devtools::measure_performance(app, tab(), true, true));
    ASSERT_TRUE(measured) << measured.error().with_causes();
    std::string report = (*measured)["text"];
    EXPECT_TRUE(report.starts_with("Performance of " + server.url("/form") + " (reloaded to measure)\n")) << report;
    EXPECT_NE(report.find("- Interaction to Next Paint: \u2014 (no interaction yet)"), std::string::npos) << report;
    EXPECT_NE(report.find("DOM elements."), std::string::npos) << report;
    EXPECT_NE(report.find("\nMain thread so far: script "), std::string::npos) << report;

    // The number of console errors comes from the callback, not from the page: the 2 given here is
    // the 2 in the last line checked.
    auto audited = run(devtools::audit(app, tab(), {}, [] { return base::Result<std::size_t>(2); }));
    ASSERT_TRUE(audited) << audited.error().with_causes();
    std::string found = (*audited)["text"];
    EXPECT_NE(found.find("Accessibility: "), std::string::npos) << found;
    EXPECT_NE(found.find("- Form field without a label \u2014 #file"), std::string::npos) << found;
    EXPECT_NE(found.find("\nSEO: "), std::string::npos) << found;
    EXPECT_NE(found.find("- No meta description\n"), std::string::npos) << found;
    EXPECT_NE(found.find("- 2 errors in the console (chrome_errors shows them)"), std::string::npos) << found;
}

TEST_F(PageActions, an_error_is_mapped_through_the_scripts_inline_map) {
    server.set("/errors", "<!doctype html><title>Errors</title><script src=\"/app.js\"></script>");
    open("/errors");
    std::vector<devtools::ErrorRecord> errors = devtools::newest_errors(browser.read(app).log, 20);
    ASSERT_FALSE(errors.empty());
    // The newest error must carry a script location, since that is what the map is applied to.
    ASSERT_TRUE(errors.back().location) << errors.back().text;
    // No folders are given, so no source can be found on disk and every mapped place is marked
    // "(not in the workspace)".
    auto mapped = run(devtools::map_errors(app, tab(), {}, errors));
    ASSERT_TRUE(mapped) << mapped.error().with_causes();
    std::string text = (*mapped)["text"];
    EXPECT_NE(text.find("missing is not defined"), std::string::npos) << text;
    EXPECT_NE(text.find("src/größe.ts:1:1 (not in the workspace)"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    at src/größe.ts:3:1 (not in the workspace)"), std::string::npos) << text;
    EXPECT_EQ(text.find("No source maps were found"), std::string::npos) << text;
}

// Reads the file byte by byte, white space included. A file that cannot be opened gives an empty
// string without any error, so a wrong path shows up later, as a page that logs no error.
std::string fixture_text(const std::string& name) {
    std::ifstream file(std::filesystem::path(QM_TEST_SOURCE_DIR) / "tests" / "fixtures" / "mapped_errors" / name);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(PageActions, a_thrown_error_names_the_line_of_the_typescript_it_was_built_from) {
    server.set("/ts/app.js", fixture_text("app.js"));
    server.set("/ts/app.js.map", fixture_text("app.js.map"));
    server.set("/ts", "<!doctype html><title>Orders</title><script src=\"/ts/app.js\"></script>");
    open("/ts");
    std::vector<devtools::ErrorRecord> errors = devtools::newest_errors(browser.read(app).log, 20);
    ASSERT_FALSE(errors.empty());
    // With the fixture folder as a workspace the sources are found, so places are named relative
    // to it, as in `app.ts:7:`, and without the "not in the workspace" mark.
    std::vector<std::filesystem::path> folders{std::filesystem::path(QM_TEST_SOURCE_DIR) / "tests" / "fixtures" /
                                               "mapped_errors"};
    auto mapped = run(devtools::map_errors(app, tab(), folders, errors));
    ASSERT_TRUE(mapped) << mapped.error().with_causes();
    std::string text = (*mapped)["text"];
    // `order.lines!.reduce` on line 7 of app.ts, called from line 12, called from line 16.
    EXPECT_NE(text.find("at orderTotal (app.ts:7:"), std::string::npos) << text;
    EXPECT_NE(text.find("at showTotals (app.ts:12:"), std::string::npos) << text;
    EXPECT_NE(text.find("at app.ts:16:"), std::string::npos) << text;
    EXPECT_EQ(text.find("not in the workspace"), std::string::npos) << text;
}

TEST(AgentKeys, names_and_combinations_become_the_two_key_events) {
    struct Case {
        const char* combination;
        Json down;
    };
    // Plain keys that produce text are sent as `keyDown` with the text; shortcuts and keys without
    // text are `rawKeyDown` and carry none. Modifiers are the protocol's bits, Alt 1, Control 2,
    // Meta 4 and Shift 8, so Control+Shift is 10. The key code of a letter is that of its capital,
    // 65 for `a`. `F05` is read as a number and becomes F5, and in `Control++` the last plus is
    // the key itself.
    const Case cases[] = {
        {"Enter",
         {{"type", "keyDown"},
          {"key", "Enter"},
          {"code", "Enter"},
          {"windowsVirtualKeyCode", 13},
          {"modifiers", 0},
          {"text", "\r"},
          {"unmodifiedText", "\r"}}},
        {"Control+Enter",
         {{"type", "rawKeyDown"},
          {"key", "Enter"},
          {"code", "Enter"},
          {"windowsVirtualKeyCode", 13},
          {"modifiers", 2}}},
        {"ctrl+a",
         {{"type", "rawKeyDown"},
          {"key", "a"},
          {"code", "KeyA"},
          {"windowsVirtualKeyCode", 65},
          {"modifiers", 2},
          {"commands", {"selectAll"}}}},
        {"Control+Shift+Z",
         {{"type", "rawKeyDown"},
          {"key", "Z"},
          {"code", "KeyZ"},
          {"windowsVirtualKeyCode", 90},
          {"modifiers", 10},
          {"commands", {"redo"}}}},
        {"7",
         {{"type", "keyDown"},
          {"key", "7"},
          {"code", "Digit7"},
          {"windowsVirtualKeyCode", 55},
          {"modifiers", 0},
          {"text", "7"},
          {"unmodifiedText", "7"}}},
        {"F05",
         {{"type", "rawKeyDown"}, {"key", "F5"}, {"code", "F5"}, {"windowsVirtualKeyCode", 116}, {"modifiers", 0}}},
        {"Esc",
         {{"type", "rawKeyDown"},
          {"key", "Escape"},
          {"code", "Escape"},
          {"windowsVirtualKeyCode", 27},
          {"modifiers", 0}}},
        {"Control++",
         {{"type", "rawKeyDown"}, {"key", "+"}, {"code", ""}, {"windowsVirtualKeyCode", 0}, {"modifiers", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.combination);
        auto events = combination_key_events(c.combination);
        ASSERT_TRUE(events) << events.error().message();
        // The whole object is compared, so a field too many, such as a text on a shortcut, fails
        // as much as a missing one.
        EXPECT_EQ((*events)[0], c.down);
        EXPECT_EQ((*events)[1]["type"], "keyUp");
        EXPECT_FALSE((*events)[1].contains("text"));
    }
    // Modifier names are lowercased before they are looked up, so the message says `hyper`, while
    // an unknown key is quoted as it was given. A combination that ends in a plus or a blank has
    // modifiers but no key.
    const std::pair<const char*, const char*> refused[] = {
        {"F13",
         "unknown key `F13`: a single character, or Enter, Tab, Escape, Backspace, Delete, Space, Arrow keys, "
         "Home, End, PageUp, PageDown, F1\u2013F12"},
        {"Del",
         "unknown key `Del`: a single character, or Enter, Tab, Escape, Backspace, Delete, Space, Arrow keys, "
         "Home, End, PageUp, PageDown, F1\u2013F12"},
        {"Hyper+a", "unknown modifier `hyper`: Alt, Control, Meta or Shift"},
        {"Control+", "give a key, like Enter or Control+A"},
        {"Shift+Alt+ ", "give a key, like Enter or Control+A"},
    };
    for (auto [combination, message] : refused) {
        auto events = combination_key_events(combination);
        ASSERT_FALSE(events) << combination;
        EXPECT_EQ(events.error().message(), message);
    }
    // `Super` is another name for Meta: both events must come out the same.
    auto super = combination_key_events("Super+Shift+K");
    ASSERT_TRUE(super) << super.error().message();
    EXPECT_EQ(*super, *combination_key_events("Meta+Shift+K"));
}

TEST(PageParams, a_dialog_is_named_with_the_article_its_kind_takes) {
    EXPECT_EQ(dialog_open_text("alert", "Saved.", "Go on."), "An alert dialog is open: \u201cSaved.\u201d. Go on.");
    EXPECT_EQ(dialog_open_text("confirm", "Sure?", "Go on."), "A confirm dialog is open: \u201cSure?\u201d. Go on.");
}

TEST(PageParams, targets_and_points_are_read_leniently) {
    // An element wins over a point when both are given, and the coordinates are dropped.
    auto target = element_or_point(Json{{"ref", 7}, {"x", 10}, {"y", 20}});
    ASSERT_TRUE(target);
    EXPECT_EQ(std::get<Json>(*target), (Json{{"ref", 7}}));
    // A null `ref` counts as not given, so the point is used; fractions and negative coordinates
    // are kept as they are.
    auto point = element_or_point(Json{{"ref", nullptr}, {"x", 10.5}, {"y", -3}});
    ASSERT_TRUE(point);
    EXPECT_EQ(std::get<PagePoint>(*point), (PagePoint{10.5, -3}));
    // One coordinate alone is not a point, and a value that is not an object gets the same message
    // as one with nothing in it.
    for (const Json& bad : {Json{{"x", 1}}, Json{{"ref", nullptr}}, Json::array()}) {
        auto missing = element_or_point(bad);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message(),
                  "name an element (`ref` from chrome_snapshot, `selector` or `text`), or give `x` and `y`");
    }
    EXPECT_EQ(required_string(Json::array(), "key").error().message(), "`key` is required");
    // NaN has no form in JSON, so it is written as null and the call remains valid script.
    EXPECT_EQ(js_call("__qmOverlay", "move", js_number(1.5), js_number(std::nan(""))),
              "window.__qmOverlay.move(1.5, null)");
    // Only the message is kept: the leading "Error: " and the stack lines after the first line are
    // removed.
    EXPECT_EQ(exception_text(Json{{"exception", {{"description", "Error: boom\n    at x"}}}}), "boom");
    // The limit counts bytes: the text has 4, as é takes two. A cut at 3 would split that letter,
    // so it moves back to 2 and leaves "ab" before the mark.
    EXPECT_EQ(cut_text("ab\u00e9", 3), "ab\n\u2026 (cut)");
}

}  // namespace
}  // namespace browser
