/*
 * Checks how an address is cut to its origin, which navigations a view may follow, and which
 * refused addresses reach the desktop. Refused addresses travel through a channel: on_navigation
 * and on_new_window send into it, and open_outside_links reads from it. One test drains the
 * receiving end itself, and another feeds the sending end and lets the task run out.
 */
#include "webview/navigation.h"

#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "runtime/test_app.h"

namespace webview {
namespace {

// The text is cut, not tidied: capitals and a default port stay. The slashes right after the
// scheme's colon do not count as a path, but a later one does, so data:text/html becomes
// data:text.
TEST(Origin, is_the_url_up_to_the_first_path_query_or_fragment_as_written) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://127.0.0.1:4100/a/b?c#d", "http://127.0.0.1:4100"},
        {"http://127.0.0.1:4100", "http://127.0.0.1:4100"},
        {"https://user@Host.example:443?q", "https://user@Host.example:443"},
        {"http://h#frag", "http://h"},
        {"mailto:a@b/c", "mailto:a@b"},
        {"data:text/html,<p>x</p>", "data:text"},
        {"about:blank", "about:blank"},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
}

// The host goes to lower case, and a port is dropped only where it is its own scheme's default:
// 443 goes from https but stays on http.
TEST(Origin, of_the_start_address_is_taken_as_the_engine_writes_it) {
    EXPECT_EQ(start_origin_of("http://LOCALHOST:80/x"), "http://localhost");
    EXPECT_EQ(start_origin_of("https://Example.ORG:443/"), "https://example.org");
    EXPECT_EQ(start_origin_of("http://127.0.0.1:4100/?q=1"), "http://127.0.0.1:4100");
    EXPECT_EQ(start_origin_of("http://127.0.0.1:443/"), "http://127.0.0.1:443");
}

TEST(Navigation, lets_the_start_origin_and_about_pages_through_and_refuses_the_rest_in_order) {
    auto [sender, receiver] = runtime::unbounded_channel<std::string>();
    const std::string start = "http://127.0.0.1:4100";
    // Another port or another name for the same machine is another origin. The about scheme needs
    // its colon and lower case.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://127.0.0.1:4100/other?x", true},
        {"http://127.0.0.1:4101/", false},
        {"http://localhost:4100/", false},
        {"about:blank", true},
        {"about:", true},
        {"about", false},
        {"ABOUT:blank", false},
        {"data:text/html,hi", false},
    };
    std::vector<std::string> refused;
    for (const auto& [url, allowed] : cases) EXPECT_EQ(on_navigation(start, url, sender), allowed) << url;
    // A new window is refused even on the start origin, so this address joins the queue last.
    on_new_window(start + "/popup", sender);
    while (auto url = receiver.try_recv()) refused.push_back(*url);
    EXPECT_EQ(refused, (std::vector<std::string>{"http://127.0.0.1:4101/", "http://localhost:4100/", "about",
                                                 "ABOUT:blank", "data:text/html,hi", start + "/popup"}));
}

TEST(Navigation, opens_only_web_addresses_and_what_was_queued_before_the_channel_closed) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    auto [sender, receiver] = runtime::unbounded_channel<std::string>();
    auto task = app.spawn(open_outside_links(std::move(receiver), app));
    for (const char* url :
         {"https://a.example/", "mailto:x@y", "HTTP://b.example/", "javascript:1", "http://c.example/"})
        (void)sender.send(url);
    // The closed sending end lets the task finish once it has read what was queued.
    sender.reset();
    app.run_until_idle();
    EXPECT_FALSE(task.is_pending());
    ASSERT_EQ(services.desktop->opened.size(), 2u);
    EXPECT_EQ(services.desktop->opened[0], QUrl("https://a.example/"));
    EXPECT_EQ(services.desktop->opened[1], QUrl("http://c.example/"));
}

}  // namespace
}  // namespace webview
