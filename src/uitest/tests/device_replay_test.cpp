// An app test replayed through the real device methods on the fake phone,
// connected to a private adb server: every action step reaches the phone as
// the shell line that adb would give a real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "control/registry.h"
#include "devices/control.h"
#include "devices/manager.h"
#include "runtime/test_app.h"
#include "store/handle.h"
#include "test_support/fake_phone.h"
#include "test_support/temp_dir.h"
#include "uitest/runner/recording.h"
#include "uitest/runner/run.h"
#include "uitest/tests/wall_clock_run.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DeviceReplay : public ::testing::Test {
protected:
    DeviceReplay() {
        ::setenv("QUILLMARCH_DATA_DIR", m_root.mkdir("data").c_str(), 1);
        // Gives a fixed adb path and no SDK or emulator, so the test does not depend on an SDK
        // search on the machine.
        m_app.set_global(devices::ManagerHooks{
            .find_sdk = [] { return devices::SdkPaths{.sdk = {}, .adb = fs::path("/usr/bin/adb"), .emulator = {}}; },
            .on_tracker_pause = {}});
        devices::register_device_methods(m_app, store::StoreHandle::open(m_root.path() / "q.db").value());
    }
    // Tracking is stopped first and the queued work is then run to its end while the members are
    // still alive. The manager may not have been created in a test, hence the check for null. The
    // data folder variable goes last, so late work still finds it.
    ~DeviceReplay() override {
        if (const auto* kept = m_app.try_global<devices::DeviceManagerGlobal>())
            kept->manager.update(m_app, [](devices::DeviceManager& m) { m.stop_tracking(); });
        m_app.run_until_idle();
        ::unsetenv("QUILLMARCH_DATA_DIR");
    }

    // Runs the test as project 3, which matches the "test-runs/3" part of the folders passed in.
    // The phone is chosen by the address adb connected to. The phone and adb answer in real time,
    // so the run is finished on the wall clock.
    base::Result<Report> replay(const TestCase& test, const fs::path& folder) {
        const Variant device{variants::Device{m_phone.address(), "Fake Phone"}};
        return uitest::testing::finish_on_wall_clock(m_app, run_once(m_app, test, 3, folder, device, {}));
    }

    // Members are destroyed in reverse order: the app goes first, then the phone and the adb
    // server, and the folder that holds their files last.
    qm_test::TempDir m_root;
    qm_test::AdbServer m_server;
    qm_test::FakePhone m_phone;
    runtime::TestApp m_app;
};

TEST_F(DeviceReplay, every_device_step_reaches_the_phone_and_a_text_check_reads_its_screen) {
    ASSERT_TRUE(m_phone.ready());
    ASSERT_EQ(m_server.adb({"connect", m_phone.address()}).status, 0);
    // The fourth value is the clean flag; it is what makes the launch below clear the app's data.
    TestCase test{"Sign in", "", Target::android("com.example.app"), true, {}};
    // The first tap was recorded at 50, 60, but its mark decides and it lands on "OK" at 100, 200.
    // The second has no mark: 540, 1200 on a 540 by 1200 screen becomes 1080, 2400 on the phone,
    // twice as large each way.
    test.steps = {steps::Launch{"com.example.app"},
                  steps::Tap{.x = 50, .y = 60, .mark = Mark{.id = "", .text = "OK", .desc = ""}, .screen = {}},
                  steps::Tap{.x = 540, .y = 1200, .mark = {}, .screen = ScreenSize{540, 1200}},
                  steps::TypeText{"Ada"},
                  steps::Key{"back"},
                  steps::Swipe{.x1 = 500, .y1 = 1800, .x2 = 500, .y2 = 600, .screen = {}},
                  steps::ExpectText{"OK"},
                  steps::ExpectNoText{"Welcome"}};

    const fs::path folder = m_root.path() / "data/test-runs/3/sign-in/1";
    auto report = replay(test, folder);
    ASSERT_TRUE(report) << report.error().message();
    // Results and steps match one to one, as an app test gets no Open step in front. The loop
    // below indexes by this.
    ASSERT_EQ(report->steps.size(), test.steps.size());
    for (std::size_t i = 0; i < report->steps.size(); ++i) {
        EXPECT_EQ(report->steps[i].outcome, StepOutcome::Passed) << i << ": " << report->steps[i].error.value_or("");
        // The file name is checked for presence before it is read through the optional on the next
        // line.
        ASSERT_TRUE(report->steps[i].screenshot) << i;
        EXPECT_TRUE(fs::is_regular_file(folder / *report->steps[i].screenshot)) << *report->steps[i].screenshot;
    }
    EXPECT_EQ(report->device, m_phone.address());
    // The report must also have been written to the folder, not just returned.
    EXPECT_TRUE(read_report(folder));

    // The first launch of a clean test starts afresh with the app's data
    // cleared; the tap by element hits the middle of "OK", the tap by point
    // is scaled from the screen it was taken on.
    const std::vector<std::string> shell = m_phone.lines();
    // Looks for a part of a line, so the swipe's end and duration can be left out below. It does
    // not check the order of the lines.
    const auto sent = [&](std::string_view part) {
        return std::ranges::any_of(shell, [&](const std::string& line) { return line.find(part) != line.npos; });
    };
    for (std::string_view part :
         {"am force-stop com.example.app", "pm clear com.example.app", "input tap 100 200", "input tap 1080 2400",
          "input text 'Ada'", "input keyevent 4", "input swipe 500 1800"})
        EXPECT_TRUE(sent(part)) << part << " was not sent; the phone heard:\n" << ::testing::PrintToString(shell);
}

TEST_F(DeviceReplay, a_tap_by_text_id_or_description_is_recorded_by_its_element_and_replayed_by_it) {
    ASSERT_TRUE(m_phone.ready());
    ASSERT_EQ(m_server.adb({"connect", m_phone.address()}).status, 0);
    struct Row {
        Json asked;
        Mark mark;
        std::string sent;
    };
    // The text "OK" and the id android:id/button1 both lead to 100, 200. The mark is expected to
    // hold just the field that was asked for, not everything known about the element.
    const Row rows[] = {
        {{{"text", "OK"}}, Mark{.id = "", .text = "OK", .desc = ""}, "input tap 100 200"},
        {{{"id", "android:id/button1"}}, Mark{.id = "android:id/button1", .text = "", .desc = ""}, "input tap 100 200"},
        {{{"desc", "Name"}}, Mark{.id = "", .text = "", .desc = "Name"}, "input tap 540 460"},
    };
    int run = 0;
    for (const Row& row : rows) {
        // The request names no device; the one connected phone takes the call.
        auto reply =
            uitest::testing::finish_on_wall_clock(m_app, control::call_method("device.tap", row.asked, m_app).reply);
        ASSERT_TRUE(reply) << reply.error().message();
        // The step is built from the request together with the reply, the way a recording does it,
        // and not by hand.
        const std::optional<Step> step = step_from_call("device.tap", row.asked, *reply);
        ASSERT_TRUE(step) << row.asked.dump();
        const auto* tap = std::get_if<steps::Tap>(&*step);
        ASSERT_TRUE(tap) << row.asked.dump();
        EXPECT_EQ(tap->mark, row.mark) << row.asked.dump();

        // The replay finds the element again: the phone hears the tap.
        m_phone.clear_record();
        TestCase test{"Tap", "", Target::android("com.example.app"), false, {*step}};
        // The counter gives each row a run folder of its own.
        auto report = replay(test, m_root.path() / fmt::format("data/test-runs/3/tap/{}", ++run));
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_EQ(report->steps.back().outcome, StepOutcome::Passed) << report->steps.back().error.value_or("");
        const std::vector<std::string> shell = m_phone.lines();
        // The phone's record was cleared after the first tap, so a match can come only from the
        // replay. Here the whole line has to be equal, not a part of it.
        EXPECT_NE(std::ranges::find(shell, row.sent), shell.end()) << row.asked.dump() << " sent:\n"
                                                                   << ::testing::PrintToString(shell);
    }
}

}  // namespace
}  // namespace uitest
