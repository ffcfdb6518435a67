/*
 * Draws a deck view that has an address but no web view, checks the words and button shown in the
 * page's place, and follows the click to the fake desktop, which records opened addresses. An
 * update then swaps the message on the same view.
 */
#include "slides_views/deck_view.h"

#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "runtime/test_app.h"

namespace slides_views {
namespace {

TEST(DeckView, without_a_web_view_it_sends_the_user_to_the_browser) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    auto view = app.new_entity<DeckView>([] {
        DeckView v;
        v.address = "http://127.0.0.1:23100/?app=1";
        return v;
    });
    gui::testing::TestWindow window(app, view);
    EXPECT_EQ(window.text("deck-view-message"),
              "On this system the deck opens in your browser. Edit it there; this chat works on the same deck.");
    EXPECT_EQ(window.tooltip_of("deck-open-browser"), "Open the deck in the browser");
    window.click("deck-open-browser");
    // Stops the test here if the click opened nothing, since the next line reads the first entry.
    ASSERT_EQ(services.desktop->opened.size(), 1u);
    EXPECT_EQ(services.desktop->opened[0].toString().toStdString(), "http://127.0.0.1:23100/?app=1");
    // A message of its own takes the words' place.
    view.update(app, [](DeckView& v, runtime::Context<DeckView>& cx) {
        v.message = "The board could not be opened.";
        cx.notify();
    });
    window.draw();
    EXPECT_EQ(window.text("deck-view-message"), "The board could not be opened.");
}

}  // namespace
}  // namespace slides_views
