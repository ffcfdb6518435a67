// A phone test run from the Tests panel on the fake phone, through the real
// device methods and a private adb server: the panel's own Run queues it,
// the queue asks for the device in front and replays every step on it, and
// the run ends with its summary while the program lives on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "devices/control.h"
#include "devices/manager.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "test_support/fake_phone.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "uitest/report.h"
#include "uitest/test_files.h"
#include "uitest_views/tests_panel.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Members are destroyed in reverse order, so m_app, declared last, goes first, while the phone,
// the adb server and both temporary folders still exist. Its two background threads therefore
// never outlive what they talk to.
class PhoneRun : public ::testing::Test {
protected:
    // The member initialisers have already run here, so m_app exists before the environment
    // variable is set; the variable has to be in place before the store and device methods are set
    // up below.
    PhoneRun() {
        ::setenv("QUILLMARCH_DATA_DIR", m_data.path().c_str(), 1);
        kit::use_builtin_icons();
        theme::Themes::init(m_app);
        theme::apply_appearance(m_app, theme::AppearanceChoice::dark(), true);
        // The hook gives a fixed adb path and leaves the SDK and emulator paths empty, so no SDK
        // is searched for on the machine running the test.
        m_app.set_global(devices::ManagerHooks{
            .find_sdk = [] { return devices::SdkPaths{.sdk = {}, .adb = fs::path("/usr/bin/adb"), .emulator = {}}; },
            .on_tracker_pause = {}});
        devices::register_device_methods(m_app, store::StoreHandle::open(m_data.path() / "q.db").value());
    }
    ~PhoneRun() override {
        // The manager global may be absent, so it is looked up with try_global. Tracking is
        // stopped first and the app then run until idle, so that work still pending ends before
        // the members go.
        if (const auto* kept = m_app.try_global<devices::DeviceManagerGlobal>())
            kept->manager.update(m_app, [](devices::DeviceManager& m) { m.stop_tracking(); });
        m_app.run_until_idle();
        ::unsetenv("QUILLMARCH_DATA_DIR");
    }

    // Runs the application, its clock moved with the wall clock, until the
    // queue has no job or 90 s have passed.
    bool until_idle(const runtime::Entity<WorkspaceTestRuns>& runs) {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        // Each turn waits up to 5 ms of real time, then moves the app's clock by the same 5 ms, so
        // timed waits inside the app come due at roughly real pace. On a timeout the job is still
        // current and the result is false.
        while (runs.read(m_app).current && std::chrono::steady_clock::now() < deadline) {
            m_app.run_until([&] { return !runs.read(m_app).current; }, 5ms);
            if (runs.read(m_app).current) m_app.advance_clock(5ms);
        }
        return !runs.read(m_app).current;
    }

    qm_test::TempDir m_data;
    qm_test::TempDir m_folder;
    qm_test::AdbServer m_server;
    qm_test::FakePhone m_phone;
    runtime::TestApp m_app{{.background_threads = 2}};
};

TEST_F(PhoneRun, run_in_the_panel_replays_every_step_on_the_phone_in_front_and_ends_with_its_summary) {
    ASSERT_TRUE(m_phone.ready());
    ASSERT_EQ(m_server.adb({"connect", m_phone.address()}).status, 0);
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(m_folder.path())));
    auto path = create_test(m_folder.path(), TestCase{.name = "Phone ok",
                                                      .description = "",
                                                      .target = Target::android("com.example.app"),
                                                      .clean = false,
                                                      .steps = {steps::TypeText{"Ada"}, steps::ExpectText{"OK"}}});
    ASSERT_TRUE(path) << path.error().message();

    auto panel = TestsPanel::create(5, m_folder.path(), m_app);
    gui::testing::TestWindow window(m_app, panel, {1000, 700});
    panel.update(m_app, [](TestsPanel& p, TestsPanel::Cx& cx) { p.reload(cx); });
    window.draw();
    ASSERT_EQ(panel.read(m_app).loaded().tests.size(), 1u);
    panel.update(m_app, [&](TestsPanel& p, TestsPanel::Cx& cx) { p.select(selection::UiTest{*path}, cx); });
    window.draw();
    window.click("test-run");
    const auto runs = panel.read(m_app).test_runs();
    // until_idle returns true at once when there is no job, so this check is what tells a finished
    // run from one that never started.
    ASSERT_EQ(runs.read(m_app).total, 1u) << "the click queued one run";
    ASSERT_TRUE(until_idle(runs));
    window.draw();

    const WorkspaceTestRuns& after = runs.read(m_app);
    EXPECT_EQ(after.done, 1u);
    EXPECT_TRUE(after.failed_names.empty());
    const auto report = newest_reports(5, test_slug("Phone ok"));
    // This must stop the test on failure, because front() on an empty list is undefined.
    ASSERT_FALSE(report.empty());
    const Report& first = report.front().report;
    EXPECT_EQ(first.device, m_phone.address());
    // The test file has two steps but the report holds three: the run adds one of its own.
    ASSERT_EQ(first.steps.size(), 3u);
    for (const StepResult& step : first.steps) EXPECT_EQ(step.outcome, StepOutcome::Passed) << step.error.value_or("");
    const std::vector<std::string> shell = m_phone.lines();
    // The phone logs other commands too, so one matching line is enough; it shows that the text
    // really reached the device, whatever the report says.
    EXPECT_TRUE(std::ranges::any_of(shell, [](const std::string& l) { return l.find("input text 'Ada'") != l.npos; }))
        << ::testing::PrintToString(shell);
}

}  // namespace
}  // namespace uitest
