/*
 * Checks when two addresses count as the same page, and how long picture_in_browser waits before
 * it asks for a picture. StandInBrowser registers handlers for the two browser methods, so it has
 * to exist before the picture task is spawned. Its handlers put each call in a list with the test
 * clock's time. That clock is moved by hand, so the waits can be checked to the millisecond.
 */
#include "workspace/app/artifact_pages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/base64.h"
#include "control/registry.h"
#include "runtime/test_app.h"

namespace workspace {
namespace {

// A fragment on either side is dropped before comparing, so "#slide-3" on the current page and
// "#top" on the asked address both still match. The query and the port count, and an empty current
// address matches no page.
TEST(ShowsAddress, ignores_the_fragment_only) {
    struct Case {
        const char* current;
        const char* address;
        bool shown;
    };
    const Case cases[] = {
        {"http://127.0.0.1:4100/?preview=1", "http://127.0.0.1:4100/?preview=1", true},
        {"http://127.0.0.1:4100/?preview=1#slide-3", "http://127.0.0.1:4100/?preview=1", true},
        {"http://127.0.0.1:4100/?preview=1", "http://127.0.0.1:4100/?preview=1#top", true},
        // The read-only preview is not the page itself, nor the other way round.
        {"http://127.0.0.1:4100/?preview=1", "http://127.0.0.1:4100/", false},
        {"http://127.0.0.1:4100/", "http://127.0.0.1:4100/?preview=1", false},
        {"http://127.0.0.1:4101/?preview=1", "http://127.0.0.1:4100/?preview=1", false},
        {"", "http://127.0.0.1:4100/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shows_address(c.current, c.address), c.shown) << c.current << " / " << c.address;
}

// The browser's two methods, answering at once and saying when they were
// called on the test clock.
struct StandInBrowser {
    explicit StandInBrowser(runtime::TestApp& app) : app(app) {
        auto record = [this](std::string name, base::Json answer) {
            return control::deferred_handler([this, name, answer](base::Json, runtime::App& a) {
                // Noted before the answering task is spawned, so the time is that of the call and
                // not of the answer.
                calls.push_back({name, this->app.fake_clock().now()});
                return a.spawn([answer]() -> control::MethodReply { co_return answer; });
            });
        };
        control::ControlRegistry::register_method(app, "browser.open", control::MethodKind::Deferred,
                                                  record("open", base::Json::object()));
        base::Json image = base::Json::object();
        // The hex escape ends at P, which is no hex digit: the data is the byte 0x89, then "PNG
        // page". That byte alone is not valid UTF-8, hence base64 inside the JSON.
        image["data"] = base::base64_encode(std::string_view("\x89PNG page"));
        base::Json shot = base::Json::object();
        shot["images"] = base::Json::array({image});
        control::ControlRegistry::register_method(app, "browser.screenshot", control::MethodKind::Deferred,
                                                  record("screenshot", shot));
    }
    struct Call {
        std::string name;
        runtime::Instant at;
    };
    runtime::TestApp& app;
    std::vector<Call> calls;
};

TEST(PictureInBrowser, waits_longer_for_a_page_already_shown_than_after_loading_one) {
    for (const bool shown : {true, false}) {
        runtime::TestApp app;
        StandInBrowser browser(app);
        const runtime::Instant start = app.fake_clock().now();
        auto picture = app.spawn(picture_in_browser(7, "http://127.0.0.1:4100/?preview=1", shown, app));
        // Lets the task reach its wait before the clock moves, so the wait counts from `start`.
        app.run_until_idle();
        const auto wait = shown ? draw_when_shown : draw_after_load;
        app.advance_clock(wait - std::chrono::milliseconds(1));
        EXPECT_TRUE(picture.is_pending()) << "no picture before the page had its time, shown " << shown;
        app.advance_clock(std::chrono::milliseconds(1));
        auto taken = app.block_on(picture);
        ASSERT_TRUE(taken && *taken) << (taken ? taken->error().with_causes() : "no answer");
        EXPECT_EQ(**taken, "\x89PNG page");
        ASSERT_EQ(browser.calls.size(), shown ? 1u : 2u) << "a shown page is not loaded again";
        if (!shown) {
            EXPECT_EQ(browser.calls[0].name, "open");
        }
        EXPECT_EQ(browser.calls.back().name, "screenshot");
        EXPECT_EQ(browser.calls.back().at - start, wait);
    }
    // The loop measures against these constants and would pass with other values, so the values
    // themselves are pinned here.
    EXPECT_EQ(draw_when_shown, std::chrono::milliseconds(1500));
    EXPECT_EQ(draw_after_load, std::chrono::milliseconds(600));
}

}  // namespace
}  // namespace workspace
