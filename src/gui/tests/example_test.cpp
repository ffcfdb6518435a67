// The worked example of ARCHITECTURE.md, kept compiling and passing.

#include <gtest/gtest.h>

#include "gui/icons.h"
#include "gui/measure.h"
#include "gui/testing/test_window.h"

namespace {

// The fields are static, so the name and description belong to the type, and a NewChat{} carries
// no data. The header binds its handler to this type.
struct NewChat {
    static constexpr std::string_view action_name = "chat::NewChat";
    static constexpr std::string_view action_description = "Start a new chat.";
};

struct Header {
    std::string title;
    int new_chats = 0;

    // Both results of measure_width are needed: the width decides the layout of this frame, and
    // the probe has to go into the tree to measure for the next one. A new width therefore shows
    // one frame late.
    gui::Element render(gui::Window& window, runtime::Context<Header>& cx) {
        // The width this header had in the last frame; none in the first.
        auto [width, probe] = gui::measure_width("header-width", window);
        // Scaled to a 16 px rem, so the limit grows with the text: at 16 px, 600 px gives 600 and
        // is wide; at 20 px, 480 px gives 384 and is narrow. Testing width first keeps the first
        // frame from reading an empty value.
        const bool wide = width && *width / window.rem_size() * 16 >= 400;
        auto self = cx.weak_entity();
        return gui::div()
            .id("header")
            .relative()  // the probe measures its positioning parent
            .flex_row()
            .items_center()
            .gap(gui::rem(0.25))
            .px(gui::rem(0.5))
            .key_context("Header")
            .on_action<NewChat>([self](const NewChat&, gui::Window&, runtime::App& app) {
                (void)self.update(app, [](Header& h, runtime::Context<Header>& cx) {
                    ++h.new_chats;
                    // Changing the count alone asks for no new frame; notify is what marks the
                    // view as changed.
                    cx.notify();
                });
            })
            .child(std::move(probe))
            .child(gui::div().id("header-title").flex_1().min_w(gui::px(0)).truncate().child(title))
            .when(wide, [](gui::Element& e) { e.child(gui::div().id("header-subtitle").child("All chats")); })
            .child(gui::svg("icons/plus.svg").id("new-chat").size(gui::rem(1)).tooltip("New chat"));
    }
};

TEST(Header, drops_its_subtitle_when_narrow_and_explains_the_button) {
    // Set before the window exists, because render asks for icons/plus.svg by a path relative to
    // these roots.
    gui::IconSet::shared().set_roots({QM_TEST_SOURCE_DIR "/tests/data"});
    runtime::TestApp app;
    auto header = app.new_entity<Header>([] { return Header{.title = "Fix the build"}; });
    gui::testing::TestWindow w(app, header, {300, 100});
    EXPECT_FALSE(w.exists("header-subtitle"));  // 300 px is narrow (and the first frame knows no width)
    w.resize({600, 100});
    EXPECT_TRUE(w.exists("header-subtitle"));  // one frame later
    w.hover("new-chat");
    w.advance(gui::Window::tooltip_delay);
    EXPECT_EQ(w.tooltip_text(), "New chat");
    w.window().dispatch_action(NewChat{});
    EXPECT_EQ(header.read(app).new_chats, 1);
}

}  // namespace
