#include "workspace/screen/room_width.h"

#include <gtest/gtest.h>

#include <map>

#include "gui/testing/test_window.h"
#include "runtime/test_app.h"

namespace workspace {
namespace {

// A region whose width the test sets, and what each of its renders saw.
struct Room {
    float width = 300.4f;
    std::vector<std::optional<float>> seen;

    gui::Element render(gui::Window& window, runtime::Context<Room>&) {
        auto [measured, probe] = room_width("room", window);
        seen.push_back(measured);
        return gui::div().child(
            gui::div().id("room").relative().w(gui::px(width)).h(gui::px(20)).child(std::move(probe)));
    }
};

TEST(RoomWidth, sees_the_width_one_frame_late_and_redraws_only_on_a_rounded_change) {
    runtime::TestApp app;
    auto room = app.new_entity<Room>([] { return Room{}; });
    gui::testing::TestWindow w(app, room, {800, 100});
    w.draw();
    // The first render knows no width; the measurement brings one more frame.
    auto seen = room.read(app).seen;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::nullopt);
    EXPECT_EQ(seen[1], 300.0f);

    const auto redraw_at = [&](float width) {
        (void)room.update(app, [&](Room& r, runtime::Context<Room>& cx) {
            r.width = width;
            cx.notify();
        });
        const std::size_t before = room.read(app).seen.size();
        w.draw();
        w.draw();
        return room.read(app).seen.size() - before;
    };
    // 300.49 still rounds to 300: the render it was asked for, and no other.
    EXPECT_EQ(redraw_at(300.49f), 1u);
    EXPECT_EQ(room.read(app).seen.back(), 300.0f);
    // 300.5 rounds away from zero to 301: one frame more, which sees it.
    EXPECT_EQ(redraw_at(300.5f), 2u);
    EXPECT_EQ(room.read(app).seen.back(), 301.0f);
}

// A region as wide as its window, with what each window's renders saw.
struct WideRoom {
    std::map<const gui::Window*, std::optional<float>> last_seen;

    gui::Element render(gui::Window& window, runtime::Context<WideRoom>&) {
        auto [measured, probe] = room_width("room", window);
        last_seen[&window] = measured;
        return gui::div().size_full().child(gui::div().relative().w_full().h(gui::px(20)).child(std::move(probe)));
    }
};

TEST(RoomWidth, keeps_one_width_per_window_under_the_same_id) {
    runtime::TestApp app;
    auto room = app.new_entity<WideRoom>([] { return WideRoom{}; });
    gui::testing::TestWindow narrow(app, room, {400, 100});
    gui::testing::TestWindow wide(app, room, {600, 100});
    narrow.draw();
    wide.draw();
    EXPECT_EQ(room.read(app).last_seen.at(&narrow.window()), 400.0f);
    EXPECT_EQ(room.read(app).last_seen.at(&wide.window()), 600.0f);
}

}  // namespace
}  // namespace workspace
