// A replay through the real built-in browser on a page served on loopback;
// skipped when no Chromium-family browser is installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "browser/browser.h"
#include "browser/hub.h"
#include "browser/own_scripts.h"
#include "browser/password_typing.h"
#include "chrome_link/page_methods.h"
#include "control/registry.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "store/credentials.h"
#include "store/handle.h"
#include "test_support/page_server.h"
#include "test_support/real_browser.h"
#include "test_support/temp_dir.h"
#include "uitest/runner/password_typist.h"
#include "uitest/runner/recording.h"
#include "uitest/runner/run.h"
#include "uitest/secrets.h"
#include "uitest/test_files.h"
#include "uitest/tests/wall_clock_run.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The count lives in the page: the script sets `n` to 0 on each load and the handler adds one
// before showing it, so the first click after a load reads "Clicked 1".
constexpr const char* counter_page = R"html(<!doctype html><title>Counter</title>
<button onclick="this.textContent = 'Clicked ' + (++window.n)">Press me</button><script>window.n = 0</script>)html";

// Gives each test its own temporary folder, store, app, browser and page server. Members are
// destroyed in reverse order, so the page server and the browser handle go before the app, and the
// temporary folder declared first goes last, after all that keeps paths in it.
class RealReplay : public ::testing::Test {
protected:
    void SetUp() override {
        auto program = qm_test::installed_browser();
        // The skip returns from here, so everything below stays unset. GoogleTest then leaves out
        // the test body but still runs TearDown.
        if (!program) GTEST_SKIP() << "no Chromium-family browser is installed";
        ::setenv("QUILLMARCH_DATA_DIR", m_root.mkdir("data").c_str(), 1);
        // The store must be open before the hub is installed, since the hub is handed a reference
        // to it.
        m_store = store::StoreHandle::open(m_root.path() / "db" / "quillmarch.db").value();
        browser::BrowserHub::install(m_app, *m_store, qm_test::test_launching(m_root.path() / "built-in", *program));
        // 5 is the project id used throughout: for this browser, the recordings, the replays and
        // the `project_id` of control calls. They must agree, or a replay would ask for a browser
        // other than the one stopped in TearDown.
        m_browser = browser::BrowserHub::browser_for(m_app, 5);
        browser::register_builtin_open(m_app);
        browser::register_builtin_page_methods(m_app);
    }
    void TearDown() override {
        // The handle is empty when SetUp skipped, so there is nothing to stop in that case.
        if (m_browser)
            m_browser.update(m_app, [](browser::Browser& b, runtime::Context<browser::Browser>& cx) { b.stop(cx); });
        // Work left by the stop is run out here, while the data directory variable is still set.
        m_app.run_until_idle();
        ::unsetenv("QUILLMARCH_DATA_DIR");
    }

    // Runs the test once on the first built-in screen and waits for it in real time, because a
    // real browser process has to answer. A step that fails is still a successful result holding a
    // report; the error side is for a run that gave no report, so callers check both.
    base::Result<Report> replay(const TestCase& test, const fs::path& folder) {
        return uitest::testing::finish_on_wall_clock(
            m_app, run_once(m_app, test, 5, folder, Variant{built_in_screens()[0]}, {}));
    }

    qm_test::TempDir m_root;
    runtime::TestApp m_app;
    std::optional<store::StoreHandle> m_store;
    runtime::Entity<browser::Browser> m_browser;
    // Serves the counter at "/" from the start; tests add paths or replace this page with `set`.
    qm_test::PageServer m_pages{{{"/", counter_page}}};
};

TEST_F(RealReplay, a_recorded_click_and_text_check_pass_then_fail_once_the_page_changed) {
    TestCase test{"Counter", "the button counts", Target::web(m_pages.url("/")), {}, {}};
    test.steps = {steps::Open{m_pages.url("/")}, steps::Click{Element{.selector = "button"}},
                  steps::ExpectText{"Clicked 1"}};

    const fs::path first = m_root.path() / "data/test-runs/5/counter/1";
    // Open loads the page with `n` at 0 and the click makes it 1, so the text check finds "Clicked
    // 1".
    auto passed = replay(test, first);
    ASSERT_TRUE(passed) << passed.error().message();
    ASSERT_EQ(passed->steps.size(), 3u);
    for (const StepResult& step : passed->steps) {
        EXPECT_EQ(step.outcome, StepOutcome::Passed) << step.error.value_or("");
        ASSERT_TRUE(step.screenshot);
        // Screenshot names are relative to the run folder, so they are joined to it before the
        // file is looked up.
        EXPECT_TRUE(fs::is_regular_file(first / *step.screenshot)) << *step.screenshot;
    }
    // Reads the report back from the run folder, which proves the run wrote it there and did not
    // only return it.
    auto written = read_report(first);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->steps.size(), 3u);

    // The new page keeps a button but shows other text once clicked. The same click therefore
    // still passes, and the failure falls on the text check alone.
    m_pages.set("/", R"html(<!doctype html><button onclick="this.textContent = 'Pressed'">Press me</button>)html");
    auto failed = replay(test, m_root.path() / "data/test-runs/5/counter/2");
    // The run itself succeeds here; the failure is in the outcome of the third step.
    ASSERT_TRUE(failed) << failed.error().message();
    ASSERT_EQ(failed->steps.size(), 3u);
    EXPECT_EQ(failed->steps[1].outcome, StepOutcome::Passed);
    EXPECT_EQ(failed->steps[2].outcome, StepOutcome::Failed);
    // The whole message is pinned: the wanted text in curly quotes, the wait, and what the screen
    // shows instead. The check waits out its 8 s before failing, so this test is slow by design.
    EXPECT_EQ(failed->steps[2].error.value_or(""),
              "\u201cClicked 1\u201d did not show within 8 s. The screen shows: Pressed.");
}

TEST_F(RealReplay, steps_find_their_elements_by_role_name_nearby_words_and_index) {
    // Two buttons share the name "Save" and differ only by the heading beside them. Each control
    // writes its own words into `out`, so the text check after each action tells which element was
    // really hit.
    m_pages.set("/form", R"html(<!doctype html><title>Form</title>
<section><h2>Cart</h2><button onclick="out.textContent = 'cart saved'">Save</button></section>
<section><h2>Profile</h2><button onclick="out.textContent = 'profile saved'">Save</button></section>
<label>Email <input oninput="out.textContent = 'typed ' + this.value"></label>
<a href="#help" onclick="out.textContent = 'help shown'">Help</a><p id="out"></p>)html");
    TestCase test{"Form", "", Target::web(m_pages.url("/form")), {}, {}};
    // `within` picks the second Save by its heading. The lowercase "save" matches both buttons,
    // and `nth` 0, counted from zero, takes the first, so the text turns to "cart saved". "Hel"
    // finds the link "Help" by part of its name.
    test.steps = {steps::Open{m_pages.url("/form")},
                  steps::Click{Element{.role = "button", .name = "Save", .within = "Profile"}},
                  steps::ExpectText{"profile saved"},
                  steps::Click{Element{.name = "save", .nth = 0}},
                  steps::ExpectText{"cart saved"},
                  steps::Type{"a@b.c", Element{.name = "Email"}, false},
                  steps::ExpectText{"typed a@b.c"},
                  steps::Click{Element{.role = "link", .name = "Hel"}},
                  steps::ExpectText{"help shown"}};

    auto report = replay(test, m_root.path() / "data/test-runs/5/form/1");
    ASSERT_TRUE(report) << report.error().message();
    // The loop below walks the report, so a run that stopped early would pass it unnoticed without
    // this size check.
    ASSERT_EQ(report->steps.size(), test.steps.size());
    for (std::size_t i = 0; i < report->steps.size(); ++i)
        EXPECT_EQ(report->steps[i].outcome, StepOutcome::Passed) << i << ": " << report->steps[i].error.value_or("");
}

TEST_F(RealReplay, a_click_and_a_typing_recorded_by_role_and_name_replay_and_pass) {
    m_pages.set("/shop", R"html(<!doctype html><title>Shop</title>
<button onclick="cart.textContent = 'In cart: ' + (++window.n)">Add to cart</button><script>window.n = 0</script>
<label>Your name <input oninput="hello.textContent = 'Hello ' + this.value"></label>
<p id="cart"></p><p id="hello"></p>)html");
    ASSERT_TRUE(open_recording(5, m_root.path() / "shop.json", {}, m_app));
    // As the control pipe does: the call, then the recording told of its answer.
    const auto act = [&](const char* method, Json params) {
        // `params` is a copy, so adding the project does not change the caller's object.
        params["project_id"] = 5;
        auto outcome = control::call_method(method, params, m_app);
        auto answer = uitest::testing::finish_on_wall_clock(m_app, std::move(outcome.reply));
        // This leaves only the lambda, so a failed call is never passed on to the recording.
        ASSERT_TRUE(answer) << method << ": " << answer.error().message();
        control::ControlRegistry::notify_observer(method, params, *answer, m_app);
    };
    act("browser.open", Json{{"url", m_pages.url("/shop")}});
    act("browser.click", Json{{"target", {{"role", "button"}, {"name", "Add to cart"}}}});
    act("browser.type", Json{{"name", "Your name"}, {"text", "Ada"}});
    std::optional<TestRecording> recorded = stop_device_recording(m_app);
    ASSERT_TRUE(recorded);
    // The recorded steps keep the role and name the calls used, not a selector worked out from the
    // page, and no extra steps appear.
    EXPECT_EQ(recorded->steps, (std::vector<Step>{steps::Open{m_pages.url("/shop")},
                                                  steps::Click{Element{.role = "button", .name = "Add to cart"}},
                                                  steps::Type{"Ada", Element{.name = "Your name"}, false}}));

    TestCase test{"Shop", "", Target::web(m_pages.url("/shop")), {}, {}};
    test.steps = recorded->steps;
    // The recording already clicked once, yet 1 is right: the replay's Open loads the page again
    // and resets `n` to 0.
    test.steps.push_back(steps::ExpectText{"In cart: 1"});
    test.steps.push_back(steps::ExpectText{"Hello Ada"});
    auto report = replay(test, m_root.path() / "data/test-runs/5/shop/1");
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_EQ(report->steps.size(), test.steps.size());
    for (std::size_t i = 0; i < report->steps.size(); ++i)
        EXPECT_EQ(report->steps[i].outcome, StepOutcome::Passed) << i << ": " << report->steps[i].error.value_or("");
}

// The road a sign-in takes into a test: the agent types the password while
// the test is recorded, the recording keeps it aside, and the replay types it
// again from the secret store; outside both, the field refuses the agent and
// says where that road starts.
TEST_F(RealReplay, a_password_typed_while_recording_is_kept_aside_and_typed_again_by_the_replay) {
    // The page greets by email only when the password is exactly "hunter2", so the final text
    // proves what was typed without reading the field.
    m_pages.set("/login", R"html(<!doctype html><title>Sign in</title>
<label>Email <input id="email"></label><label>Password <input id="pw" type="password"></label>
<button onclick="out.textContent = pw.value === 'hunter2' ? 'Welcome ' + email.value : 'Wrong password'">Sign in</button>
<p id="out"></p>)html");
    // Credentials go to a backend held in memory for this test, which must be in place before the
    // recording is saved and the password stored.
    auto kept = std::make_shared<store::MemoryCredentials>();
    store::set_credential_backend(kept);
    m_app.set_global(browser::PasswordTyping{password_typist});
    // Unlike a plain assertion, this hands the answer back so that a refusal can be examined. The
    // recording hears only of calls that succeeded.
    const auto call = [&](const char* method, Json params) {
        params["project_id"] = 5;
        auto outcome = control::call_method(method, params, m_app);
        auto answer = uitest::testing::finish_on_wall_clock(m_app, std::move(outcome.reply));
        if (answer) control::ControlRegistry::notify_observer(method, params, *answer, m_app);
        return answer;
    };
    const Json password = Json{{"selector", "#pw"}, {"text", "hunter2"}};
    ASSERT_TRUE(call("browser.open", Json{{"url", m_pages.url("/login")}}));
    // No recording is open yet, so typing into the password field must be refused with this exact
    // message.
    auto refused = call("browser.type", password);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), browser::builtin_password_refusal);

    const fs::path file = m_root.path() / "login.json";
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(m_root.path())));
    // The file must exist first: saving the recording puts the steps into this test, and it is
    // read back below.
    ASSERT_TRUE(write_test_file(file, TestCase{"Login", "signs in", Target::web(m_pages.url("/login")), {}, {}}));
    ASSERT_TRUE(open_recording(5, file, {}, m_app));
    // Opened again now that recording has begun, so that Open becomes step 0, the email step 1 and
    // the password step 2.
    ASSERT_TRUE(call("browser.open", Json{{"url", m_pages.url("/login")}}));
    ASSERT_TRUE(call("browser.type", Json{{"selector", "#email"}, {"text", "ada@example.com"}}));
    auto typed = call("browser.type", password);
    ASSERT_TRUE(typed) << typed.error().message();
    EXPECT_EQ(base::json_bool(*typed, "secret"), true);
    ASSERT_TRUE(call("browser.click", Json{{"target", {{"role", "button"}, {"name", "Sign in"}}}}));
    std::optional<TestRecording> recorded = stop_device_recording(m_app);
    ASSERT_TRUE(recorded);
    // Until it is saved, the recording carries the plain password in a list apart; saving swaps it
    // for a placeholder in the step and stores the value under the project's credential name.
    EXPECT_EQ(recorded->secrets, std::vector<std::string>{"hunter2"});
    auto saved = save_recording_into_test(std::move(*recorded));
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->steps.at(2), (Step{steps::Type{"{{secret:password}}", Element{.selector = "#pw"}, false}}));
    EXPECT_EQ(store::read_credential(secrets::credential_name(5, "password")).value(), "hunter2");
    // The recording is over: the agent is refused again.
    EXPECT_FALSE(call("browser.type", password));

    // The test is read from disk, so the replay starts from the placeholder and must fetch the
    // password from the credential store to reach the greeting.
    TestCase test = read_test_file(file).value();
    test.steps.push_back(steps::ExpectText{"Welcome ada@example.com"});
    auto report = replay(test, m_root.path() / "data/test-runs/5/login/1");
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_EQ(report->steps.size(), test.steps.size());
    for (std::size_t i = 0; i < report->steps.size(); ++i)
        EXPECT_EQ(report->steps[i].outcome, StepOutcome::Passed) << i << ": " << report->steps[i].error.value_or("");
    // The kept password the replay typed is the user's: the agent's script
    // is kept off the page, the runner's own look scripts are not.
    auto read = call("browser.evaluate", Json{{"expression", "document.getElementById('pw').value"}});
    // The dump is evaluated only when the assertion fails, which is when `read` does hold a value.
    ASSERT_FALSE(read) << read->dump();
    EXPECT_EQ(read.error().message(), browser::builtin_typed_password_refusal);
    auto still = uitest::testing::finish_on_wall_clock(
        m_app, browser::run_own_script(m_app, 5, browser::OwnScript::hold_still()));
    ASSERT_TRUE(still) << still.error().message();
    EXPECT_EQ(*still, Json(true));
    // The backend is not tied to `m_app`, so it has to be taken out by hand or it would stay set
    // for later tests.
    store::set_credential_backend(nullptr);
}

}  // namespace
}  // namespace uitest
