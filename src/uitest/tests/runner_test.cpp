/*
 * Checks the UI test runner from single steps up to whole queues. Small tests cover pure work: the
 * request a step becomes, the comparison of two pictures, the filling of placeholders and the
 * checks on screen text. The Replay fixture then runs test cases against a test app whose browser
 * methods are canned handlers that log their calls, so reports can be compared with what was
 * asked. The Recording tests go the other way: control calls become steps, and a save puts typed
 * passwords in the credential store and placeholders in the test file. The credential backend, the
 * data folder variable and the app's recording slot are shared state, so tests set them before
 * use.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "base/base64.h"
#include "control/client.h"
#include "control/registry.h"
#include "control/server.h"
#include "env/program_lookup.h"
#include "media/frame.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "store/credentials.h"
#include "test_support/refusing_credentials.h"
#include "test_support/temp_dir.h"
#include "uitest/control.h"
#include "uitest/runner/hub.h"
#include "uitest/runner/install.h"
#include "uitest/runner/look.h"
#include "uitest/runner/recording.h"
#include "uitest/runner/requests.h"
#include "uitest/runner/run.h"
#include "uitest/runner/support.h"
#include "uitest/secrets.h"
#include "uitest/test_files.h"

namespace uitest {
namespace {

using namespace std::chrono_literals;
using base::Json;

// A picture of solid colour in B, G, R, A order.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t blue = 10) {
    // The width is widened to size_t first, so the product is not worked out in 32 bits.
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = blue;
        pixels[i + 1] = 20;
        pixels[i + 2] = 30;
        // Full opacity, so the pictures differ only where a test changes the blue byte.
        pixels[i + 3] = 255;
    }
    return pixels;
}
// Changes only the blue byte of one pixel, four bytes per pixel in row order. With the default
// blue of 10 a change of 100 gives 110; the cast back to a byte would wrap above 255.
void poke(std::vector<std::uint8_t>& pixels, std::uint32_t w, std::uint32_t x, std::uint32_t y, int blue_change) {
    pixels[(std::size_t{y} * w + x) * 4] =
        static_cast<std::uint8_t>(pixels[(std::size_t{y} * w + x) * 4] + blue_change);
}
// Goes through the product's own encoder, so the tests that read these files back also exercise
// real PNG data.
std::string png_of(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) {
    auto png = media::encode_frame(media::bgra_image(w, h, std::move(pixels))).value();
    return std::string(png.begin(), png.end());
}

// The parameters are compared as JSON text, so the order of the keys counts as well as their
// values.
TEST(StepRequests, each_kind_maps_to_its_method_and_params_in_order) {
    struct Row {
        Step step;
        std::optional<std::string> serial;
        const char* method;
        const char* params;
    };
    // Browser rows end in project_id and quiet, device rows in serial, which is null when no
    // device is named. Infinity becomes null because JSON has no such number. An Element with only
    // a role gives browser.type no target and no wait_ms, while one with a name gives both.
    const Row rows[] = {
        {steps::Open{"http://a"}, {}, "browser.open", R"({"url":"http://a","project_id":-3,"quiet":true})"},
        {steps::Click{Element{.role = "button", .name = "Add"}},
         {},
         "browser.click",
         R"({"target":{"role":"button","name":"Add"},"wait_ms":10000,"project_id":-3,"quiet":true})"},
        {steps::Click{Element{.selector = "#go"}},
         {},
         "browser.click",
         R"({"target":{"selector":"#go"},"wait_ms":10000,"project_id":-3,"quiet":true})"},
        {steps::ClickAt{1.5, std::numeric_limits<double>::infinity()},
         {},
         "browser.click",
         R"({"x":1.5,"y":null,"project_id":-3,"quiet":true})"},
        {steps::Type{"hi", {}, true},
         {},
         "browser.type",
         R"({"text":"hi","submit":true,"project_id":-3,"quiet":true})"},
        {steps::Type{"hi", Element{.role = "textbox"}, false},
         {},
         "browser.type",
         R"({"text":"hi","submit":false,"project_id":-3,"quiet":true})"},
        {steps::Type{"hi", Element{.name = "Email"}, false},
         {},
         "browser.type",
         R"({"text":"hi","submit":false,"target":{"name":"Email"},"wait_ms":10000,"project_id":-3,"quiet":true})"},
        {steps::Press{"Enter"}, {}, "browser.press", R"({"key":"Enter","project_id":-3,"quiet":true})"},
        {steps::Scroll{300}, {}, "browser.scroll", R"({"dy":300.0,"project_id":-3,"quiet":true})"},
        {steps::Launch{"com.a"}, {}, "device.launch", R"({"package":"com.a","serial":null})"},
        {steps::Tap{5, 6, Mark{.desc = "Menu"}, ScreenSize{1080, 2400}}, "emu-1", "device.tap",
         R"({"x":5,"y":6,"screen":[1080,2400],"id":"","text":"","desc":"Menu","wait_ms":10000,"serial":"emu-1"})"},
        {steps::Tap{5, 6, {}, {}}, {}, "device.tap", R"({"x":5,"y":6,"screen":null,"serial":null})"},
        {steps::Swipe{1, 2, 3, 4, {}},
         {},
         "device.swipe",
         R"({"x1":1,"y1":2,"x2":3,"y2":4,"screen":null,"serial":null})"},
        {steps::TypeText{"x"}, {}, "device.type", R"({"text":"x","wait_ms":10000,"serial":null})"},
        {steps::Key{"BACK"}, {}, "device.key", R"({"key":"BACK","serial":null})"},
    };
    for (const Row& row : rows) {
        // The project id is passed through as it is, even a negative one like -3.
        auto request = step_request(row.step, -3, row.serial);
        ASSERT_TRUE(request) << row.method;
        EXPECT_EQ(request->method, row.method);
        EXPECT_EQ(base::to_json_text(request->params), row.params) << row.method;
    }
    // Checks have no request of their own: the runner judges them from what the screen shows, so a
    // caller must handle the empty result.
    for (const Step& check : {Step{steps::ExpectText{"a"}}, Step{steps::ExpectNoText{"a"}}, Step{steps::ExpectUrl{"a"}},
                              Step{steps::ExpectLook{"look-1", {}}}})
        EXPECT_FALSE(step_request(check, 1, {}));
}

// The expected boxes fit 16-pixel cells widened by 8 on each side and cut at the picture's edge.
// Pixel (20, 20) lies in the cell from 16 to 32, which widens to 8 to 40, so its box is {8, 8, 32,
// 32}. At (0, 0) the left and top are cut at 0, leaving 24 by 24.
TEST(LookComparison, counts_boxes_and_sizes) {
    const std::uint32_t w = 64, h = 64;
    struct Row {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> changed;
        int blue_change;
        std::vector<Area> ignored;
        // The count of changed pixels outside the ignored areas, not the size of the boxes.
        std::uint32_t pixels;
        std::vector<Area> areas;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> twelve, thirteen;
    // Indexes 0 to 11 go into twelve and only 12 goes into thirteen, so the insert below is what
    // makes thirteen hold its full 13 pixels.
    for (std::uint32_t i = 0; i < 13; ++i) (i < 12 ? twelve : thirteen).emplace_back(i, 40);
    thirteen.insert(thirteen.begin(), twelve.begin(), twelve.end());
    // The blue rows fix the tolerance: a change of 24 counts as equal and 25 as changed. The
    // ignored area spans 16 to 23 on both axes, so it covers both changed pixels and neither a
    // count nor a box is left.
    const Row rows[] = {
        {"equal", {}, 100, {}, 0, {}},
        {"twelve", twelve, 100, {}, 12, {{0, 24, 24, 32}}},
        {"thirteen", thirteen, 100, {}, 13, {{0, 24, 24, 32}}},
        {"corner", {{0, 0}}, 100, {}, 1, {{0, 0, 24, 24}}},
        {"inner", {{20, 20}}, 100, {}, 1, {{8, 8, 32, 32}}},
        {"ignored", {{20, 20}, {21, 21}}, 100, {{16, 16, 8, 8}}, 0, {}},
        {"blue by 24", {{5, 5}}, 24, {}, 0, {}},
        {"blue by 25", {{5, 5}}, 25, {}, 1, {{0, 0, 24, 24}}},
    };
    const std::vector<std::uint8_t> before = solid(w, h);
    for (const Row& row : rows) {
        std::vector<std::uint8_t> after = before;
        for (auto [x, y] : row.changed) poke(after, w, x, y, row.blue_change);
        const Visual visual = look::compare_pictures({w, h, before}, {w, h, after}, row.ignored);
        EXPECT_EQ(visual.pixels, row.pixels) << row.name;
        EXPECT_EQ(visual.areas, row.areas) << row.name;
        // The changed share is a fraction of the whole picture, not a percentage: 12 pixels of 64
        // × 64 = 4096 give about 0.003.
        EXPECT_FLOAT_EQ(visual.changed, static_cast<float>(row.pixels) / (w * h)) << row.name;
        EXPECT_FALSE(visual.resized);
    }
    // Pictures of different sizes are not matched pixel by pixel. The whole larger one counts as
    // changed, 100 × 101 = 10100 pixels and a share of 1, and no boxes are given.
    const auto tall = solid(100, 101), square = solid(100, 100);
    const Visual resized = look::compare_pictures({100, 100, square}, {100, 101, tall}, {});
    EXPECT_TRUE(resized.resized);
    EXPECT_EQ(resized.pixels, 10100u);
    EXPECT_EQ(resized.changed, 1.0f);
    EXPECT_TRUE(resized.areas.empty());
}

// The diff path given by the caller also decides the other name: 004-diff.png leads to a copy of
// the accepted picture as 004-accepted.png in the same run folder, so the run keeps what it was
// compared with.
TEST(LookComparison, files_that_differ_leave_a_red_diff_and_the_accepted_copy) {
    qm_test::TempDir dir;
    const std::uint32_t w = 40, h = 30;
    auto after = solid(w, h);
    // Twenty pixels in row 3 change, so (5, 3) below is a changed pixel and (5, 4), one row down,
    // is not.
    for (std::uint32_t x = 0; x < 20; ++x) poke(after, w, x, 3, 100);
    dir.write("base/look-1.png", png_of(w, h, solid(w, h)));
    dir.write("run/004.png", png_of(w, h, after));
    const auto visual = look::compare_files(dir.path() / "base/look-1.png", dir.path() / "run/004.png", {},
                                            dir.path() / "run/004-diff.png");
    ASSERT_TRUE(visual);
    EXPECT_EQ(visual->pixels, 20u);
    // The names in the visual are bare file names, relative to the run folder, not full paths.
    EXPECT_EQ(visual->diff, "004-diff.png");
    EXPECT_EQ(visual->accepted, "004-accepted.png");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "run/004-accepted.png"));
    std::ifstream in(dir.path() / "run/004-diff.png", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto diff = media::decode_image(bytes).value();
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) { return diff.picture->image.pixel(int(x), int(y)); };
    EXPECT_EQ(pixel(5, 3), qRgba(235, 40, 50, 255));
    // Unchanged pixels are faded: each channel is divided by 3 and raised by 160. Red 30, green 20
    // and blue 10 become 170, 166 and 163 in whole-number division, so the red marks stand out.
    EXPECT_EQ(pixel(5, 4), qRgba(30 / 3 + 160, 20 / 3 + 160, 10 / 3 + 160, 255));
    // With no accepted picture on disk there is nothing to compare, so the result is empty rather
    // than a full difference.
    EXPECT_FALSE(look::compare_files(dir.path() / "base/none.png", dir.path() / "run/004.png", {},
                                     dir.path() / "run/x-diff.png"));
}

TEST(LookComparison, ignorable_areas_widen_and_take_in_the_element) {
    // Each area grows by 48 pixels left and right and 8 above and below, cut at 0. The first spans
    // 10 to 30, so it becomes 0 to 78. The third, widened to 52 to 168 across, is then joined with
    // its element, 90 to 290, which is not widened itself: 52 to 290 is 238 wide. The two lists go
    // together by position, and equal areas are kept apart.
    EXPECT_EQ(ignorable_areas({{10, 4, 20, 20}, {100, 50, 20, 20}, {100, 50, 20, 20}},
                              {std::nullopt, std::nullopt, Area{90, 40, 200, 30}}),
              (std::vector<Area>{{0, 0, 78, 32}, {52, 42, 116, 36}, {52, 40, 238, 38}}));
}

// fill_secrets takes the text, the project and a lookup for variables. It gives either the filled
// text with the values it used, or an Unfilled that says why the step cannot be typed.
TEST(RunSupport, placeholders_fill_from_kept_passwords_and_test_variables) {
    auto kept = std::make_shared<store::MemoryCredentials>();
    // fill_secrets is not handed a store, so it finds passwords through this shared backend, which
    // has to be set first.
    store::set_credential_backend(kept);
    ASSERT_TRUE(store::save_credential(secrets::credential_name(1, "password-2"), "hunter2"));
    // The test's own variables: the login environment is taken once a
    // process, by whichever test reads it first.
    const auto variable = [](std::string_view name) -> std::optional<std::string> {
        if (name == "TEST_USER") return "ada";
        return std::nullopt;
    };
    const auto filled = [&](std::string_view text, std::int64_t project) {
        return fill_secrets(text, project, variable);
    };
    auto one = filled("{{env:TEST_USER}}/{{secret:password-2}}", 1);
    ASSERT_TRUE(std::holds_alternative<FilledText>(one));
    EXPECT_EQ(std::get<FilledText>(one).text, "ada/hunter2");
    // The values come back in the order they were put in, so a caller knows which strings to hide
    // from reports.
    EXPECT_EQ(std::get<FilledText>(one).values, (std::vector<std::string>{"ada", "hunter2"}));
    // Passwords are kept per project: the one saved for project 1 is not found from project 2,
    // although the name is the same.
    auto other = filled("{{secret:password-2}}", 2);
    ASSERT_TRUE(std::holds_alternative<Unfilled>(other));
    EXPECT_EQ(unfilled_text(std::get<Unfilled>(other)),
              "This step types a saved password (\u201cpassword-2\u201d) that is not on this computer yet: enter it, "
              "then run again.");
    // HOME is turned down for its name, with a different answer from E2E_UNSET below, which has a
    // permitted name and merely no value.
    auto home = filled("{{env:HOME}}", 1);
    EXPECT_EQ(unfilled_text(std::get<Unfilled>(home)),
              "HOME is not typed: only variables meant for tests are (with TEST or E2E in the name, like "
              "E2E_PASSWORD).");
    // Only complete, known placeholders are replaced. Stray braces, an unknown word in braces and
    // an unclosed placeholder stay as typed, and a later valid one is still filled.
    EXPECT_EQ(std::get<FilledText>(filled("a {{ b {{nope}} {{env:TEST_USER}}", 1)).text, "a {{ b {{nope}} ada");
    EXPECT_EQ(std::get<FilledText>(filled("open {{secret:x", 1)).text, "open {{secret:x");
    auto unset = filled("{{env:E2E_UNSET}}", 1);
    ASSERT_TRUE(std::holds_alternative<Unfilled>(unset));
    EXPECT_TRUE(std::holds_alternative<unfilled::EnvMissing>(std::get<Unfilled>(unset)));
    store::set_credential_backend(nullptr);
}

TEST(RunSupport, local_addresses_and_screen_checks) {
    // The port is always written out, taken from the scheme when the address names none: 443 for
    // https and 80 for http. A subdomain of localhost counts as local, IPv6 keeps its brackets,
    // and a public host gives nothing.
    EXPECT_EQ(local_address("http://localhost:3000/a"), "localhost:3000");
    EXPECT_EQ(local_address("https://app.localhost/"), "app.localhost:443");
    EXPECT_EQ(local_address("http://127.0.0.1"), "127.0.0.1:80");
    EXPECT_EQ(local_address("http://[::1]:8080/"), "[::1]:8080");
    EXPECT_EQ(local_address("http://example.com"), std::nullopt);
    // Text checks ignore case and treat a run of spaces or line breaks as one space, so "  Sign
    // In\n" holds "sign in". An address check looks for a part of the address but minds case:
    // "Cart" does not match /cart.
    EXPECT_TRUE(check_screen(steps::ExpectText{"sign in"}, "  Sign  In\n", ""));
    EXPECT_FALSE(check_screen(steps::ExpectNoText{"sign in"}, "SIGN IN", ""));
    EXPECT_FALSE(check_screen(steps::ExpectUrl{"Cart"}, "", "http://a/cart"));
    EXPECT_TRUE(check_screen(steps::ExpectUrl{"cart"}, "", "http://a/cart"));
}

// Runs test cases without a browser. SetUp registers plain answers for the calls a web run makes,
// and a test calls handle() again to give a method another answer.
class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUILLMARCH_DATA_DIR", m_data.path().c_str(), 1);
        // The screenshot answer is the same 8 by 6 picture on each call, so the picture size in
        // reports is known and two runs look alike.
        m_png = base::base64_encode(png_of(8, 6, solid(8, 6)));
        handle("browser.clear_sites");
        handle("browser.clear_cache");
        handle("browser.emulate");
        handle("browser.open");
        handle("browser.type");
        handle("browser.screenshot", [this](const Json&) -> base::Result<Json> {
            return Json{{"images", Json::array({Json{{"data", m_png}}})}};
        });
    }
    void TearDown() override { ::unsetenv("QUILLMARCH_DATA_DIR"); }

    // Registers a method that logs its call and then answers. The default answer is an empty
    // object, which the runner takes as success.
    void handle(
        const std::string& method,
        std::function<base::Result<Json>(const Json&)> answer = [](const Json&) -> base::Result<Json> {
            return Json::object();
        }) {
        control::ControlRegistry::register_method(
            m_app, method, control::MethodKind::Immediate,
            control::immediate_handler([this, method, answer](const Json& params, runtime::App&) {
                // Logged before the answer is made, so calls that fail are counted too, and
                // m_calls and m_params stay in step by index.
                m_calls.push_back(method);
                m_params.push_back(params);
                return answer(params);
            }));
    }
    // Drives a task to its end by moving the app's clock, at most 2000 times 100 ms, or 200 s of
    // clock time. Waits and time limits inside the runner pass without real waiting. T has to be a
    // Result, since a task that does not end is turned into a failure.
    template <class T>
    T finish(runtime::Task<T> task) {
        task = m_app.spawn(std::move(task));
        for (int i = 0; i < 2000 && task.is_pending(); ++i) m_app.advance_clock(100ms);
        auto value = task.take();
        if (!value) return base::fail("the task did not end");
        return std::move(*value);
    }

    // Declared before the app, so the folder is destroyed after it.
    qm_test::TempDir m_data;
    runtime::TestApp m_app;
    std::string m_png;
    std::vector<std::string> m_calls;
    std::vector<Json> m_params;
};

TEST_F(Replay, a_failing_click_fails_its_step_and_skips_the_rest_and_the_report_reads_back) {
    handle("browser.click", [](const Json&) -> base::Result<Json> { return base::fail("no element matches"); });
    handle("browser.text", [](const Json&) -> base::Result<Json> { return Json{{"text", "Count: 0"}}; });
    // The report has one entry more than the test has steps, because entry 0 is the opening of the
    // page. The failing click is therefore entry 3 and the check after it entry 4.
    TestCase test{"Counter", "", Target::web("http://example.test/"), {}, {}};
    test.steps = {steps::Type{"{{secret:none}}", {}, false}, steps::ExpectText{"count: 0"}};
    auto kept = std::make_shared<store::MemoryCredentials>();
    store::set_credential_backend(kept);
    // Saved under project 4, the id the run below is given; under another id the typing step could
    // not be filled.
    ASSERT_TRUE(store::save_credential(secrets::credential_name(4, "none"), "s3cret"));
    test.steps.push_back(steps::Click{Element{.name = "Add"}});
    test.steps.push_back(steps::ExpectText{"Count: 1"});
    std::vector<StepProgress> progress;
    // The callback writes to the local list by reference, which holds because finish() ends the
    // run before the list goes away.
    auto on_step = std::make_shared<const std::function<void(const StepProgress&, runtime::App&)>>(
        [&](const StepProgress& p, runtime::App&) { progress.push_back(p); });
    const auto folder = m_data.path() / "test-runs/4/counter/1";
    auto report = finish(run_test(m_app, test, 4, Variant{built_in_screens()[0]}, 0, folder, on_step));
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_GE(m_calls.size(), 3u);
    EXPECT_EQ(m_calls[0], "browser.clear_sites");
    EXPECT_EQ(base::to_json_text(m_params[0]), R"({"urls":["http://example.test/"],"project_id":4,"quiet":true})");
    EXPECT_EQ(m_calls[1], "browser.emulate");
    EXPECT_EQ(base::to_json_text(m_params[1]),
              R"({"width":1280,"height":800,"mobile":false,"project_id":4,"quiet":true})");
    // Looks up the index of the typing call, so that its parameters can be read from the matching
    // place in m_params. The browser gets the real password, while the report checked below keeps
    // the placeholder.
    const auto typed = std::find(m_calls.begin(), m_calls.end(), "browser.type") - m_calls.begin();
    EXPECT_EQ(m_params[typed]["text"], "s3cret");
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "browser.click"), 1) << "a click waits, so never again";
    // The failure does not cut the run short: after the skipped step it still makes its closing
    // browser.emulate call.
    EXPECT_EQ(m_calls.back(), "browser.emulate");

    ASSERT_EQ(report->steps.size(), 5u);
    EXPECT_EQ(report->steps[0].screenshot, "000.png");
    EXPECT_EQ(report->steps[1].step, (Step{steps::Type{"{{secret:none}}", {}, false}}));
    EXPECT_EQ(report->steps[3].outcome, StepOutcome::Failed);
    // The handler's "no element matches" is made into a sentence, with a capital and a full stop.
    EXPECT_EQ(report->steps[3].error, "No element matches.");
    EXPECT_EQ(report->steps[4].outcome, StepOutcome::Skipped);
    EXPECT_EQ(report->steps[4].screenshot, std::nullopt);
    const std::array<std::uint32_t, 2> size{8, 6};
    EXPECT_EQ(report->picture, size);
    EXPECT_EQ(progress.size(), 4u);
    // The report written to the run folder must read back equal in every field that takes part in
    // the comparison, so a new field has to be both written and read.
    EXPECT_EQ(read_report(folder), *report);
    EXPECT_EQ(report_text(*report).find("s3cret"), std::string::npos);
    store::set_credential_backend(nullptr);
}

TEST_F(Replay, an_echoed_password_is_hidden_and_nothing_answering_locally_is_the_start_hint) {
    auto kept = std::make_shared<store::MemoryCredentials>();
    store::set_credential_backend(kept);
    ASSERT_TRUE(store::save_credential(secrets::credential_name(4, "password"), "s3cret"));
    handle("browser.type", [](const Json& params) -> base::Result<Json> {
        // The error repeats the typed text, as a real page or driver might, so the password would
        // reach the report if the runner did not replace it.
        return base::fail("could not type " + params["text"].get<std::string>());
    });
    TestCase test{
        "Login", "", Target::web("http://example.test/"), {}, {steps::Type{"{{secret:password}}", {}, false}}};
    auto report = finish(run_test(m_app, test, 4, {}, 0, m_data.path() / "run", {}));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->steps[1].error, "Could not type (the saved password).");
    store::set_credential_backend(nullptr);

    // Finds a local port with nothing behind it: binding to port 0 lets the system choose a free
    // one, getsockname tells which, and the socket is closed without ever listening.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ::close(fd);
    // Emptied so that the check below shows that the second run stops before it makes a single
    // browser call.
    m_calls.clear();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    TestCase local{"Local", "", Target::web("http://" + host + "/"), {}, {steps::Click{Element{.name = "Go"}}}};
    auto stopped = finish(run_test(m_app, local, 4, Variant{built_in_screens()[0]}, 0, m_data.path() / "local", {}));
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(stopped->steps[0].error,
              "Nothing answers at " + host + ": the app is not running. Start it, then run again.");
    // The hint carries the host and port on their own, so the panel need not pick them out of the
    // message. Entry 0 fails without a screenshot, as no page was opened.
    EXPECT_EQ(stopped->steps[0].hint, Hint{hints::StartApp{host}});
    EXPECT_EQ(stopped->steps[0].screenshot, std::nullopt);
    EXPECT_EQ(stopped->steps[1].outcome, StepOutcome::Skipped);
}

TEST_F(Replay, twenty_one_runs_leave_twenty_run_folders) {
    TestCase test{"Open", "", Target::web("http://example.test/"), false, {}};
    for (int i = 0; i < 21; ++i) {
        // The numbers are padded to four digits, so sorting by name gives the order of the runs.
        // After the 21st run the oldest folder, 0000, is the one removed.
        auto folder = m_data.path() / "test-runs/4/open" / fmt::format("{:04}", i);
        ASSERT_TRUE(finish(run_once(m_app, test, 4, folder, {}, {})));
    }
    EXPECT_EQ(m_calls.front(), "browser.clear_cache");
    std::size_t left = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(m_data.path() / "test-runs/4/open")) ++left;
    EXPECT_EQ(left, 20u);
    EXPECT_FALSE(std::filesystem::exists(m_data.path() / "test-runs/4/open/0000"));
}

TEST_F(Replay, a_text_check_waits_for_its_text_and_fails_at_the_limit) {
    int readings = 0;
    // The text is "Loading" for two readings and "Ready now" from the third on, so the first wait
    // has to read exactly three times.
    handle("browser.text", [&](const Json&) -> base::Result<Json> {
        return Json{{"text", ++readings >= 3 ? "Ready now" : "Loading"}};
    });
    EXPECT_TRUE(finish(wait_for_screen_check(m_app, steps::ExpectText{"ready"}, 1, {}, false)));
    EXPECT_EQ(readings, 3);
    // Measured on the app's own clock, which finish() moves on, so the 8 s limit costs the test
    // hardly any real time.
    const auto start = m_app.now();
    auto never = finish(wait_for_screen_check(m_app, steps::ExpectText{"Gone"}, 1, {}, false));
    ASSERT_FALSE(never);
    EXPECT_GE(m_app.now() - start, 8s);
    // The message quotes the last text read, which tells a reader what was there instead.
    EXPECT_EQ(never.error().message(), "\u201cGone\u201d did not show within 8 s. The screen shows: Ready now");
}

TEST_F(Replay, a_look_check_has_no_visual_until_a_look_is_accepted_then_compares) {
    TestCase test{"Look", "", Target::web("http://example.test/"), false, {steps::ExpectLook{"look-1", {}}}};
    auto first = finish(run_test(m_app, test, 4, {}, 0, m_data.path() / "r1", {}));
    ASSERT_TRUE(first);
    // A look check with no accepted picture passes and leaves the visual empty. It must not be
    // read as "compared and equal", which is what the second run gives.
    EXPECT_EQ(first->steps[1].outcome, StepOutcome::Passed);
    EXPECT_EQ(first->steps[1].visual, std::nullopt);
    // The accepted picture is found by project, test and screen variant; a run with an empty
    // Variant uses "default".
    const auto baseline = look::accepted_folder(4, "look", "default");
    std::filesystem::create_directories(baseline);
    // Accepting is just a copy: the screenshot of entry 1, 001.png, becomes look-1.png, the name
    // held by the step. The next run gets the same canned picture, so nothing differs.
    std::filesystem::copy_file(m_data.path() / "r1/001.png", baseline / "look-1.png");
    auto second = finish(run_test(m_app, test, 4, {}, 0, m_data.path() / "r2", {}));
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->steps[1].visual);
    EXPECT_FALSE(second->steps[1].visual->differs());
    EXPECT_EQ(run_summary({*second}).text, "Passed.");
    EXPECT_EQ(run_summary({*first}).text, "Passed. Accept how it looks, and later runs compare with it.");
}

TEST_F(Replay, the_queue_runs_a_batch_in_order_and_a_stop_drops_what_waits) {
    handle("browser.click");
    m_calls.clear();
    const auto test = [](const char* name) {
        return RunJob{jobs::UiTest{
            TestCase{name, "", Target::web("http://example.test/"), false, {steps::Click{Element{.name = "Go"}}}},
            {},
            false}};
    };
    // The project's own suite is a real cargo crate, found as the Tests
    // panel finds it.
    if (!env::find_program("cargo")) GTEST_SKIP() << "cargo is not installed, so no real suite can be queued";
    // A small crate with one passing and one failing test, so that the exit code, the cases and
    // the failed names all have something to show.
    qm_test::TempDir project;
    project.write("Cargo.toml", "[package]\nname = \"cart\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    project.write("src/lib.rs",
                  "#[cfg(test)]\nmod tests {\n    #[test] fn adds() { assert_eq!(1 + 2, 3); }\n"
                  "    #[test] fn fails() { assert_eq!(1 + 2, 4); }\n}\n");
    const std::vector<Suite> suites = find_suites(project.path());
    ASSERT_EQ(suites.size(), 1u);
    ASSERT_EQ(suites[0].kind, SuiteKind::Cargo);
    // Asking again for project 4 gives the same shared state, so the queue and the panel see one
    // set of counts.
    auto runs = TestRunHub::runs_for(4, m_app);
    EXPECT_EQ(TestRunHub::runs_for(4, m_app).read(m_app).project_id, 4);
    enqueue_runs(runs, {RunJob{jobs::SuiteRun{suites[0], {}}}, test("One"), test("Two")}, m_app);
    EXPECT_EQ(runs.read(m_app).total, 3u);
    // Waits until the suite and "One" are done, which leaves "Two" for the stop. The limit is long
    // because cargo really builds the crate.
    ASSERT_TRUE(m_app.run_until([&] { return runs.read(m_app).done == 2; }, 180s));
    auto result = read_suite_result(4, suites[0].id);
    ASSERT_TRUE(result);
    // Cargo's exit code when a test fails.
    EXPECT_EQ(result->exit, 101);
    std::vector<std::pair<std::string, CaseOutcome>> cases;
    for (const Case& c : result->cases) cases.emplace_back(c.name, c.outcome);
    // Rust runs tests on several threads, so the order of the cases can change from run to run.
    std::ranges::sort(cases);
    EXPECT_EQ(cases, (std::vector<std::pair<std::string, CaseOutcome>>{{"tests::adds", CaseOutcome::Passed},
                                                                       {"tests::fails", CaseOutcome::Failed}}))
        << result->output;
    // Failed suites are named by label. "One" is absent, so it passed.
    EXPECT_EQ(runs.read(m_app).failed_names, std::vector<std::string>{suites[0].label});
    stop_runs(runs, m_app);
    m_app.run_until_idle();
    const WorkspaceTestRuns& after = runs.read(m_app);
    EXPECT_FALSE(after.current);
    EXPECT_TRUE(after.queue.empty());
    // A stopped run is not counted as done: the two finished before the stop remain the total.
    EXPECT_EQ(after.done, 2u);
    EXPECT_EQ(after.pending_notice, (PanelNotice{"Stopped.", false}));

    enqueue_runs(runs, {test("Three")}, m_app);
    m_app.run_until([&] { return !runs.read(m_app).current; }, 10s);
    // If the run is still going, the clock is moved on by at most 50 × 100 ms = 5 s, so waits
    // inside it can end.
    for (int i = 0; i < 50 && runs.read(m_app).current; ++i) m_app.advance_clock(100ms);
    // A batch added to an idle queue starts the counts again, so the total is 1 and not 4.
    EXPECT_EQ(runs.read(m_app).total, 1u);
    EXPECT_EQ(runs.read(m_app).pending_notice, (PanelNotice{"Passed.", false}));
    EXPECT_TRUE(runs.read(m_app).unseen);

    // The result ended behind the screen: only bringing the screen forward
    // shows it, once.
    int redraws = 0;
    auto watch = m_app.observe(runs, [&](runtime::App&) { ++redraws; });
    // Tells the state whether the screen is in front, and returns true only when that call made an
    // unseen result seen. A repeat returns false and causes no redraw.
    const auto in_front = [&](bool shown) {
        return runs.update(m_app, [&](WorkspaceTestRuns& r, runtime::Context<WorkspaceTestRuns>& cx) {
            return note_screen_in_front(r, cx, shown);
        });
    };
    EXPECT_FALSE(in_front(false));
    EXPECT_TRUE(runs.read(m_app).unseen);
    EXPECT_TRUE(in_front(true));
    m_app.run_until_idle();
    EXPECT_EQ(redraws, 1);
    EXPECT_FALSE(runs.read(m_app).unseen);
    EXPECT_FALSE(in_front(true));
    m_app.run_until_idle();
    EXPECT_EQ(redraws, 1);

    enqueue_runs(runs, {test("Four")}, m_app);
    m_app.run_until([&] { return !runs.read(m_app).current; }, 10s);
    for (int i = 0; i < 50 && runs.read(m_app).current; ++i) m_app.advance_clock(100ms);
    EXPECT_EQ(runs.read(m_app).done, 1u);
    // The screen was last reported to be in front, so a result that ends now counts as seen at
    // once.
    EXPECT_FALSE(runs.read(m_app).unseen);
}

TEST(Recording, calls_become_steps_with_numbered_secrets_and_a_second_recording_is_refused) {
    qm_test::TempDir data;
    runtime::TestApp app;
    ASSERT_TRUE(open_recording(7, data.path() / "t.json", {}, app));
    // A recording in the same workspace is refused with "here" in the message; the pipe test below
    // gets the wording for another workspace.
    EXPECT_EQ(open_recording(7, data.path() / "u.json", {}, app).error().message(),
              "A test is already being recorded here: stop it first.");
    const auto call = [&](const char* method, const char* params, const char* reply) {
        // Goes straight to the observer with a made-up reply, so no browser or device is needed.
        control::ControlRegistry::notify_observer(method, Json::parse(params), Json::parse(reply), app);
    };
    call("browser.click", R"({"project_id":7})", R"({"element":{"role":"button","name":"Add"}})");
    // This call and the next two leave no step: one belongs to another project, one names no
    // project, and one is quiet, the mark the runner puts on its own browser calls.
    call("browser.click", R"({"project_id":8,"selector":"#x"})", "{}");
    call("browser.click", R"({"selector":"#x"})", "{}");
    call("browser.click", R"({"project_id":7,"quiet":true,"selector":"#x"})", "{}");
    call("browser.type", R"({"project_id":7,"text":"pw1"})", R"({"secret":true,"element":{"name":"Password"}})");
    // Typing a second time into the same field replaces the earlier step, so one step remains. Its
    // number is the index in the list of secrets: pw2 is {{secret:?1}}, and pw1 stays at index 0
    // so that numbers already given do not shift.
    call("browser.type", R"({"project_id":7,"text":"pw2"})", R"({"secret":true,"element":{"name":"Password"}})");
    // Device calls are recorded without a project id. Fractions are rounded to the nearest pixel:
    // 10.5 becomes 11 and 20.49 becomes 20.
    call("device.tap", R"({"x":10.5,"y":20.49})", R"({"screen":[1080.0,2400]})");
    // The look check comes without a name, and the recorder numbers it itself, hence "look-1".
    call("test.expect", R"({"kind":"look"})", "{}");
    // A reply that tells no element leaves the element as the call named it.
    call("browser.click", R"({"project_id":7,"target":{"role":"button","name":"Add to cart","nth":1}})", "{}");
    call("browser.type", R"({"project_id":7,"name":"Your name","text":"Ada"})", R"({"text":"Typed."})");
    // A reference into the slot, good only until the recording is stopped.
    const TestRecording& recording = *app.global<TestRecordingSlot>().current;
    EXPECT_EQ(recording.steps,
              (std::vector<Step>{steps::Click{Element{.role = "button", .name = "Add"}},
                                 steps::Type{"{{secret:?1}}", Element{.name = "Password"}, false},
                                 steps::Tap{11, 20, {}, {}}, steps::ExpectLook{"look-1", {}},
                                 steps::Click{Element{.role = "button", .name = "Add to cart", .nth = 1}},
                                 steps::Type{"Ada", Element{.name = "Your name"}, false}}));
    EXPECT_EQ(recording.secrets, (std::vector<std::string>{"pw1", "pw2"}));
    EXPECT_TRUE(stop_device_recording(app));
    EXPECT_FALSE(app.global<TestRecordingSlot>().current);
}

TEST(Recording, calls_over_the_control_pipe_are_recorded_and_failed_ones_are_not) {
    qm_test::TempDir dir;
    // Background threads are needed because here a real server answers on the pipe.
    runtime::TestApp app{{.background_threads = 2}};
    using control::ControlRegistry;
    ControlRegistry::register_method(
        app, "browser.click", control::MethodKind::Immediate,
        control::immediate_handler([](const Json& params, runtime::App&) -> base::Result<Json> {
            // A call with a selector fails, which gives the recorder a failed click that it has to
            // leave out.
            if (params.contains("selector")) return base::fail("no element matches");
            return Json{{"element", {{"role", "button"}, {"name", "Add"}}}};
        }));
    ControlRegistry::register_method(app, "browser.type", control::MethodKind::Immediate,
                                     control::immediate_handler([](const Json&, runtime::App&) -> base::Result<Json> {
                                         return Json{{"element", {{"name", "Password"}}}};
                                     }));
    const auto name_file = dir.path() / "control.pipe";
    ASSERT_TRUE(control::start_control_server(name_file, app, dir.path()));
    ASSERT_TRUE(open_recording(5, dir.path() / "t.json", {}, app));
    // The client waits for each reply, and the replies come from the app on this thread, so the
    // client has to run on another one. The app is driven until the client is finished.
    auto done = std::async(std::launch::async, [&] {
        auto client = control::open_client(name_file);
        if (!client) return false;
        const bool clicked = control::control_call(*client, "browser.click", Json{{"project_id", 5}}).has_value();
        const bool failed =
            !control::control_call(*client, "browser.click", Json{{"project_id", 5}, {"selector", "#x"}});
        // Here the call itself says the text is secret, where the test above had the reply say so.
        // Either way the text becomes a placeholder.
        const bool typed =
            control::control_call(*client, "browser.type", Json{{"project_id", 5}, {"text", "pw"}, {"secret", true}})
                .has_value();
        return clicked && failed && typed;
    });
    app.run_until([&] { return done.wait_for(0s) == std::future_status::ready; });
    ASSERT_TRUE(done.get());
    const TestRecording& recording = *app.global<TestRecordingSlot>().current;
    EXPECT_EQ(recording.steps, (std::vector<Step>{steps::Click{Element{.role = "button", .name = "Add"}},
                                                  steps::Type{"{{secret:?0}}", Element{.name = "Password"}, false}}));
    EXPECT_EQ(recording.secrets, (std::vector<std::string>{"pw"}));
    auto second = app.block_on(begin_recording(6, dir.path() / "u.json", {}, app));
    // The outer value only says that the task ended; the refusal is in the Result inside it.
    ASSERT_TRUE(second);
    EXPECT_EQ(second->error().message(), "A test is already being recorded: stop it first.");
    (void)stop_device_recording(app);
}

TEST(Recording, saving_keeps_the_passwords_first_and_writes_their_placeholders) {
    qm_test::TempDir folder;
    auto kept = std::make_shared<store::MemoryCredentials>();
    store::set_credential_backend(kept);
    // The name "password" is taken before the save. A new password therefore gets the next name,
    // password-2, while a typed one equal to the kept value reuses the old name.
    ASSERT_TRUE(store::save_credential(secrets::credential_name(3, "password"), "older"));
    // The list of names is one text with a name on each line. It ends in a line break here, and
    // the save must not turn that into an empty name.
    ASSERT_TRUE(store::save_credential(secrets::credential_name(3, "names"), "password\n"));
    // The folder is held before create_test writes into it and before the save updates the file
    // there.
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder.path())));
    const auto file = create_test(folder.path(), TestCase{"Login", "types pw1", Target::web("http://a"), {}, {}});
    ASSERT_TRUE(file);
    // The placeholders ?0 and ?1 point at "pw1" and "older" by index. Saving swaps them for
    // lasting names.
    TestRecording recording{
        3, *file, {steps::Type{"{{secret:?0}}", {}, false}, steps::TypeText{"{{secret:?1}}"}}, {"pw1", "older"}};
    auto saved = save_recording_into_test(recording);
    ASSERT_TRUE(saved) << saved.error().message();
    const auto test = read_test_file(*file).value();
    EXPECT_EQ(test.steps, (std::vector<Step>{steps::Type{"{{secret:password-2}}", {}, false},
                                             steps::TypeText{"{{secret:password}}"}}));
    // The description is searched as well, so a password repeated there does not end up in the
    // test file.
    EXPECT_EQ(test.description, "types (the saved password)");
    EXPECT_EQ(store::read_credential(secrets::credential_name(3, "password-2")).value(), "pw1");
    EXPECT_EQ(store::read_credential(secrets::credential_name(3, "names")).value(), "password\npassword-2");
    store::set_credential_backend(nullptr);
}

TEST(Recording, a_save_the_secret_store_refuses_keeps_the_recording_and_a_later_save_writes_every_step) {
    qm_test::TempDir folder;
    runtime::TestApp app{{.background_threads = 1}};
    // Sets up the TestRunner global through which the recording is ended and discarded below.
    install_test_runner(app);
    ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(folder.path())));
    const auto file = create_test(folder.path(), TestCase{"Login", "", Target::web("http://a"), {}, {}});
    ASSERT_TRUE(file);
    const std::vector<Step> steps = {steps::Type{"{{secret:?0}}", {}, false}, steps::Click{Element{.name = "Go"}}};
    ASSERT_TRUE(open_recording(3, *file, steps, app));
    // The steps handed to open_recording already hold {{secret:?0}}, but no password was recorded,
    // so the value it points at is put in by hand.
    app.update_global<TestRecordingSlot>([](TestRecordingSlot& slot) { slot.current->secrets = {"pw1"}; });
    // Ends the recording and waits for the answer. The default is a full save, and a save that
    // does not finish in 30 s is reported as "no answer" instead of blocking the test.
    const auto save = [&](RecordingEnd how = RecordingEnd::save) {
        auto saving = app.global<TestRunner>().end_recording(app, how);
        EXPECT_TRUE(saving);
        auto saved = app.block_on(std::move(*saving), 30s);
        return saved ? std::move(*saved) : base::Result<SavedRecording>(base::fail("no answer"));
    };

    // This store refuses to keep anything, so the save has to fail before the file is written.
    store::set_credential_backend(std::make_shared<qm_test::RefusingCredentials>());
    auto refused = save();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with(
        "The typed password could not be kept in the secret store, so the test is not saved: the recording goes on."))
        << refused.error().message();
    ASSERT_TRUE(app.global<TestRecordingSlot>().current) << "the recording is kept";
    EXPECT_EQ(app.global<TestRecordingSlot>().current->steps, steps);
    // Nothing was written: the file has no steps, and the recording with its passwords can be
    // saved again.
    EXPECT_TRUE(read_test_file(*file)->steps.empty());

    // The two ways out that the refusal names: without the step that types
    // the password, or nothing at all.
    auto without = save(RecordingEnd::save_without_passwords);
    ASSERT_TRUE(without) << without.error().message();
    EXPECT_EQ(without->steps, (std::vector<Step>{steps::Click{Element{.name = "Go"}}}));
    EXPECT_EQ(read_test_file(*file)->steps, without->steps);
    EXPECT_FALSE(app.global<TestRecordingSlot>().current);
    ASSERT_TRUE(open_recording(3, *file, steps, app));
    EXPECT_FALSE(app.global<TestRunner>().discard_recording(4, app)) << "another workspace's recording stays";
    EXPECT_TRUE(app.global<TestRunner>().discard_recording(3, app));
    EXPECT_FALSE(app.global<TestRecordingSlot>().current);
    // Discarding drops the recording alone; the test file keeps the one step from the save before.
    EXPECT_EQ(read_test_file(*file)->steps, without->steps);

    ASSERT_TRUE(open_recording(3, *file, steps, app));
    app.update_global<TestRecordingSlot>([](TestRecordingSlot& slot) { slot.current->secrets = {"pw1"}; });
    // The same recording is saved again with a store that works. Both steps are written, taking
    // the place of the single one in the file, and only then is the slot emptied.
    store::set_credential_backend(std::make_shared<store::MemoryCredentials>());
    auto saved = save();
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(read_test_file(*file)->steps.size(), 2u);
    EXPECT_FALSE(app.global<TestRecordingSlot>().current);
    store::set_credential_backend(nullptr);
}

}  // namespace
}  // namespace uitest
