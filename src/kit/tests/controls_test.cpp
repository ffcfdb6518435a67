/*
 * Runs the smaller controls in a test window with a simulated pointer, keyboard and clock, and
 * checks what they report and draw. All tests but the key hint one use Bench, which holds the app,
 * fake services, view and window. For the toggles, the radio group and the slider, the value lives
 * in the test's locals: a callback writes it, and rerender draws the control again with it. Scroll
 * positions and input text live in handles that the test owns and can read directly.
 */
#include <gtest/gtest.h>

#include "gui/list_element.h"
#include "gui/testing/fake_services.h"
#include "kit/copy_button.h"
#include "kit/indicators.h"
#include "kit/key_hint.h"
#include "kit/label.h"
#include "kit/scrollbar.h"
#include "kit/slider.h"
#include "kit/tests/kit_fixture.h"
#include "kit/text_field.h"
#include "kit/toggles.h"
#include "theme/appearance.h"

namespace kit::tests {
namespace {

using gui::testing::TestWindow;
using namespace std::chrono_literals;

// A window over a view that a test re-renders after changing what it draws.
struct Bench {
    // Members are destroyed in reverse order, so the window goes first and the app, which the
    // others depend on, goes last.
    runtime::TestApp app;
    gui::testing::FakeServices services;
    runtime::Entity<FnView> view;
    std::unique_ptr<TestWindow> w;
    explicit Bench(std::function<gui::Element(gui::Window&)> build, QSizeF size = {400, 300}) {
        // The fakes go in before the view and window exist, so what a control copies ends up in
        // services.clipboard, where a test can read it.
        services.install(app);
        install_themes(app);
        view = make_view(app, std::move(build));
        w = std::make_unique<TestWindow>(app, view, size);
    }
    // Needed after a callback has changed a plain local, because nothing watches those; the notify
    // makes the next draw build the view again.
    void rerender() {
        app.notify(view.entity_id());
        w->draw();
    }
};

TEST(CopyButton, copies_the_text_of_the_moment_and_shows_the_check_until_the_first_click_has_passed) {
    // Counts the calls for "copy" and "copy-off" together, so one total covers both the clicks
    // that must ask for the text and the disabled one that must not.
    int asked = 0;
    std::string text = "first";
    int row_clicks = 0;
    Bench b([&](gui::Window& w) {
        return gui::div()
            .id("row")
            .p(gui::px(10))
            .on_click([&](auto&, auto&, auto&) { ++row_clicks; })
            .child(copy_button(w, "copy").tooltip("Copy the source").value([&](gui::Window&, runtime::App&) {
                ++asked;
                return text;
            }))
            .child(copy_button(w, "copy-labelled").label("Copy").value([](auto&, auto&) { return std::string("x"); }))
            .child(copy_button(w, "copy-off").label("Copy").disabled().value([&](auto&, auto&) {
                ++asked;
                return std::string("never");
            }));
    });
    const auto& clipboard = b.services.clipboard;
    EXPECT_EQ(asked, 0);  // never while drawing
    EXPECT_EQ(b.w->get("copy-icon").element->source, "icons/copy.svg");

    b.w->click("copy");
    EXPECT_EQ(clipboard->text->plain, "first");
    // The button sits inside a clickable row, and its click must not also count as a click on the
    // row.
    EXPECT_EQ(row_clicks, 0);
    EXPECT_EQ(b.w->get("copy-icon").element->source, "icons/check.svg");
    EXPECT_EQ(b.w->get("copy").element->label, "Copy the source");

    b.w->advance(1000ms);
    text = "second";
    b.w->click("copy");
    EXPECT_EQ(clipboard->text->plain, "second");
    // This is 1500 ms after the first click but only 500 ms after the second, so a second click
    // does not make the check last longer.
    b.w->advance(500ms);  // the first click's reset
    EXPECT_EQ(b.w->get("copy-icon").element->source, "icons/copy.svg");

    b.w->click("copy-labelled");
    EXPECT_EQ(b.w->text("copy-labelled"), "Copied");
    // Both buttons come from the same function; the copied state belongs to one id and must not
    // spread to the other.
    EXPECT_EQ(b.w->get("copy-icon").element->source, "icons/copy.svg");  // the other one stays idle
    b.w->advance(copied_duration);
    EXPECT_EQ(b.w->text("copy-labelled"), "Copy");

    b.w->click("copy-off");
    // The two come from the two clicks on "copy". Had the disabled button asked for its text, this
    // would be 3.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(b.w->text("copy-off"), "Copy");
}

TEST(Toggles, report_the_change_the_owner_applies_and_a_disabled_one_reports_none) {
    bool checked = false, on = false, off_box = false;
    Bench b([&](gui::Window& w) {
        return gui::div()
            .flex_col()
            .p(gui::px(10))
            .gap(gui::px(8))
            .child(checkbox(w, "wrap").label("Soft wrap").checked(checked).on_change([&](bool v, auto&, auto&) {
                checked = v;
            }))
            .child(switch_(w, "sync").label("Sync").checked(on).on_change([&](bool v, auto&, auto&) { on = v; }))
            .child(
                checkbox(w, "locked").label("Locked").disabled().on_change([&](bool v, auto&, auto&) { off_box = v; }));
    });
    b.w->click("wrap");
    EXPECT_TRUE(checked);
    // The callback only wrote the local; the box is filled once it is built again with checked set
    // to true.
    b.rerender();
    EXPECT_EQ(background_of(b.w->get("wrap-box")), color(b.app, "primary.background"));
    EXPECT_EQ(b.w->get("wrap").element->checked, true);
    b.w->click("wrap");
    // The box was redrawn as checked, so the second click must report the opposite.
    EXPECT_FALSE(checked);

    // Kept from before the click, as the check at the end needs the thumb's place in the off
    // state.
    const float thumb_off = float(b.w->bounds("sync-thumb").left());
    b.w->click("sync");
    EXPECT_TRUE(on);
    b.rerender();
    EXPECT_EQ(background_of(b.w->get("sync-track")), color(b.app, "primary.background"));
    b.w->advance(200ms);  // the thumb slides over
    // At rest the thumb stops 2 px short of the track's right end.
    EXPECT_NEAR(b.w->bounds("sync-thumb").right(), b.w->bounds("sync-track").right() - 2, 0.5);
    EXPECT_GT(b.w->bounds("sync-thumb").left(), thumb_off);

    b.w->click("locked");
    EXPECT_FALSE(off_box);
    EXPECT_FALSE(b.w->enabled("locked"));
}

TEST(Toggles, a_radio_group_chooses_by_click_and_by_the_arrow_keys_with_the_focus) {
    // Starts empty, so the group is first drawn with nothing chosen.
    std::optional<std::size_t> chosen;
    gui::FocusHandle focus;
    Bench b([&](gui::Window& w) {
        return gui::div()
            .p(gui::px(10))
            .child(radio_group(w, "mode")
                       .items({"Ask", "Edit", "Plan"})
                       .selected(chosen)
                       .track_focus(focus)
                       .on_change([&](std::size_t i, auto&, auto&) { chosen = i; }));
    });
    // An item's id is the group's id and its index, so this is "Edit".
    b.w->click("mode-1");
    EXPECT_EQ(chosen, 1u);
    b.rerender();
    EXPECT_EQ(b.w->get("mode-1").element->checked, true);
    EXPECT_EQ(b.w->get("mode-0").element->checked, false);
    focus.focus(b.w->window());
    b.w->draw();
    // The group takes the focus as a whole, and the ring shows on the circle of the chosen item.
    EXPECT_EQ(b.w->get("mode-1-circle").style().border_color, color(b.app, "ring"));
    // Starting from 1, down gives 2, down again wraps round to 0, and up wraps back to 2. Each
    // step redraws, so that the next key starts from the new choice.
    for (auto [key, expected] : {std::pair{"down", 2u}, {"down", 0u}, {"up", 2u}}) {
        b.w->press(key);
        EXPECT_EQ(chosen, expected) << key;
        b.rerender();
    }
}

TEST(Slider, a_press_a_drag_and_the_arrow_keys_report_values_held_to_the_range_and_step) {
    float value = 14;
    int releases = 0;
    gui::FocusHandle focus;
    Bench b([&](gui::Window& w) {
        return gui::div()
            .w(gui::px(220))
            .p(gui::px(10))
            .child(slider(w, "size")
                       .range(10, 30)
                       .step(1)
                       .value(value)
                       .track_focus(focus)
                       .on_change([&](float v, auto&, auto&) { value = v; })
                       .on_release([&](float, auto&, auto&) { ++releases; }));
    });
    b.w->draw();  // the track's bounds are known from the first layout on
    const QRectF track = b.w->bounds("size");
    // 14 lies (14 - 10) / 20 = 0.2 of the way along the range.
    EXPECT_NEAR(b.w->bounds("size-thumb").center().x(), track.left() + track.width() * 0.2, 0.5);
    // 0.76 of the track is 10 + 0.76 * 20 = 25.2, which the step of 1 brings to 25.
    b.w->click_at({track.left() + track.width() * 0.76, track.center().y()});
    EXPECT_EQ(value, 25);
    b.rerender();
    b.w->press_at({track.left() + track.width() * 0.5, track.center().y()});
    // The pointer ends 50 px past the track; the drag goes on outside it, and the value is held at
    // the maximum of 30.
    b.w->move_pressed({track.right() + 50, track.center().y()});
    b.w->release_at({track.right() + 50, track.center().y()});
    EXPECT_EQ(value, 30);
    // The click and the drag each ended in one release, wherever it was.
    EXPECT_EQ(releases, 2);
    b.rerender();
    b.w->press("right");  // at the end already
    EXPECT_EQ(value, 30);
    b.w->press("left");
    EXPECT_EQ(value, 29);

    struct Case {
        float x, min, max, step, expected;
    };
    // The track runs from 0 to 100. A step of 0 means no snapping, so 50 gives exactly 0.5. With a
    // step of 2.5, 33 is 3.3 and goes to the nearest step, 2.5. Positions off either end give that
    // end's value, and a range whose minimum is above its maximum still gives 5 at its middle.
    for (const Case& c : {Case{-5, 0, 1, 0, 0}, Case{50, 0, 1, 0, 0.5f}, Case{33, 0, 10, 2.5f, 2.5f},
                          Case{200, 0, 10, 0, 10}, Case{50, 10, 0, 0, 5}})
        EXPECT_FLOAT_EQ(Slider::value_at(c.x, 0, 100, c.min, c.max, c.step), c.expected) << c.x;
}

TEST(ScrollArea, the_thumb_follows_the_offset_and_dragging_it_scrolls) {
    gui::ScrollHandle handle;
    Bench b(
        [&](gui::Window& w) {
            std::vector<gui::Element> rows;
            for (int i = 0; i < 40; ++i) rows.push_back(gui::div().h(gui::px(25)).child("Row " + std::to_string(i)));
            return gui::div().size_full().child(
                scroll_area(w, "list", handle, gui::div().flex_col().children(std::move(rows))).h(gui::px(200)));
        },
        {300, 200});
    b.w->draw();
    // Forty rows of 25 px make 1000 px; the 200 px view leaves 800 to scroll.
    EXPECT_FLOAT_EQ(float(handle.max_offset().y()), 800.0f);
    // The thumb takes the share of the track that the view takes of the content: 200 * 200 / (200
    // + 800) = 40.
    auto [start, length] = scrollbar_thumb(200, 200, 800, 0);
    EXPECT_FLOAT_EQ(start, 0);
    EXPECT_FLOAT_EQ(length, 40);
    // With nothing to scroll, the thumb fills the whole track.
    EXPECT_EQ(scrollbar_thumb(200, 200, 0, 0), std::make_pair(0.0f, 200.0f));
    // At the largest offset the thumb ends flush with the track: 200 - 40 = 160.
    EXPECT_FLOAT_EQ(scrollbar_thumb(200, 200, 800, 800).first, 160);
    // The share alone would be about 0.1 px here, too small to see or grab.
    EXPECT_FLOAT_EQ(scrollbar_thumb(200, 50, 100000, 0).second, 20);  // never thinner than the minimum

    const QRectF bar = b.w->bounds("list-scrollbar");
    b.w->hover("list");
    // At offset 0 the thumb covers 0 to 40, so a press at 10 grabs it instead of paging.
    b.w->press_at({bar.center().x(), 10});
    b.w->move_pressed({bar.center().x(), 90});  // 80 px of the 160 px the thumb can travel
    b.w->release_at({bar.center().x(), 90});
    // Half of the thumb's travel is half of the 800 px that can be scrolled.
    EXPECT_FLOAT_EQ(float(handle.offset().y()), 400.0f);
    b.w->click_at({bar.center().x(), 195});  // below the thumb: a page down
    // The thumb now covers 80 to 120, so 195 is on the track beneath it. A page adds 180 px, less
    // than the 200 px view, so a little of the old content stays in sight.
    EXPECT_FLOAT_EQ(float(handle.offset().y()), 580.0f);
}

// The window paints again only what it sees change; a bar that reads the
// pointer as it paints must be among it as the pointer enters and leaves.
TEST(ScrollBars, are_drawn_again_as_the_pointer_enters_and_leaves_their_area) {
    gui::ScrollHandle handle;
    gui::ListState list(40);
    Bench b(
        [&](gui::Window& w) {
            std::vector<gui::Element> rows;
            for (int i = 0; i < 40; ++i) rows.push_back(gui::div().h(gui::px(25)).child("Row " + std::to_string(i)));
            auto item = [](std::size_t i, gui::Window&, runtime::App&) {
                return gui::div().h(gui::px(25)).child("Item " + std::to_string(i));
            };
            return gui::div()
                .size_full()
                .flex_row()
                .items_start()
                .child(scroll_area(w, "plain", handle, gui::div().flex_col().children(std::move(rows)))
                           .w(gui::px(150))
                           .h(gui::px(200)))
                .child(
                    list_scroll_area(w, "items", list, gui::list(list, item).flex_1()).w(gui::px(150)).h(gui::px(200)));
        },
        {300, 300});
    // Done after Bench has installed the themes, so there is an applied theme to change. In this
    // mode the bar's look depends on where the pointer is.
    b.app.update_global<theme::AppliedTheme>(
        [](theme::AppliedTheme& t) { t.scrollbar_display = theme::ScrollbarDisplay::Hover; });
    b.w->draw();
    // Taking the damage also clears it. The first call in each pass throws away what earlier
    // drawing left, so each check sees only the damage of the move just before it.
    for (const std::string area : {"plain", "items"}) {
        (void)b.w->window().take_damage();
        const QRectF bar = b.w->bounds(area + "-scrollbar");
        // Left of the middle, so the pointer enters the area without touching the bar.
        b.w->move_mouse(b.w->bounds(area).center() - QPointF(40, 0));
        EXPECT_TRUE(b.w->window().take_damage().intersects(bar.toAlignedRect())) << area << " entered";
        b.w->move_mouse(bar.center());
        EXPECT_TRUE(b.w->window().take_damage().intersects(bar.toAlignedRect())) << area << " bar hovered";
        // Both areas are 200 px high in a 300 px window, so this point is beneath them.
        b.w->move_mouse({150, 290});
        EXPECT_TRUE(b.w->window().take_damage().intersects(bar.toAlignedRect())) << area << " left";
    }
}

TEST(TextField, shows_the_ring_while_its_input_has_the_keyboard_and_takes_the_typing) {
    gui::TextInputOptions one_line;
    one_line.placeholder = "Branch name";
    gui::TextInput name(one_line);
    gui::TextInputOptions multi;
    multi.mode = gui::InputMode::MultiLine;
    multi.keeping = gui::not_kept("a test's input");
    multi.rows = {3, 6};
    gui::TextInput notes(multi);
    Bench b([&](gui::Window& w) {
        return gui::div()
            .flex_col()
            .p(gui::px(10))
            .gap(gui::px(8))
            .child(text_field(w, "name", name).prefix_icon("icons/git-branch.svg"))
            .child(text_area(w, "notes", notes));
    });
    EXPECT_EQ(b.w->get("name").style().border_color, color(b.app, "input.border"));
    // A click on the frame's padding, beside the text, still focuses the input.
    const QRectF frame = b.w->bounds("name");
    b.w->click_at({frame.right() - 2, frame.center().y()});
    // No rerender is needed: the click itself brings the focus and a frame that shows it.
    EXPECT_EQ(b.w->get("name").style().border_color, color(b.app, "ring"));
    b.w->type("fix/build");
    // The typed text goes into the TextInput that the test owns, so it is read from there and not
    // from the drawn field.
    EXPECT_EQ(name.text(), "fix/build");
    // The notes are still empty, so the extra height comes from the rows asked for and not from
    // any text.
    EXPECT_GT(b.w->bounds("notes").height(), frame.height() * 1.5);
}

TEST(Indicators, the_spinner_turns_on_the_clock_and_the_divider_carries_its_label) {
    Bench b([&](gui::Window& w) {
        return gui::div()
            .flex_col()
            .p(gui::px(10))
            .gap(gui::px(8))
            .child(spinner(w, "busy").large())
            .child(divider(w).label("or").id("rule"))
            .child(skeleton(w, "placeholder").w(gui::rem(6)).h(gui::rem(1)))
            .child(label(w, "Muted").muted().id("hint"));
    });
    EXPECT_EQ(b.w->bounds("busy").size(), QSizeF(24, 24));
    // Cropped to the spinner, so a change elsewhere in the window cannot make the two pictures
    // differ.
    const QImage before = b.w->screenshot().copy(b.w->bounds("busy").toRect());
    // A quarter turn, because a whole one would bring the spinner back to where it started.
    b.w->advance(spinner_turn / 4);
    const QImage after = b.w->screenshot().copy(b.w->bounds("busy").toRect());
    EXPECT_NE(before, after);
    EXPECT_EQ(b.w->text("rule"), "or");
    EXPECT_EQ(b.w->get("hint").text.color, color(b.app, "muted.foreground"));
    // Only red, green and blue are compared, so the placeholder's opacity may differ from the
    // token's.
    EXPECT_EQ(background_of(b.w->get("placeholder")).rgb(), color(b.app, "skeleton.background").rgb());
}

QM_ACTION(kit_tests, OpenPalette, "Open the palette.");

TEST(KeyHint, shows_the_binding_of_the_named_context_from_the_live_key_map) {
    runtime::TestApp app;
    install_themes(app);
    // An empty key map is in place before the first draw, so the first check covers an action with
    // no binding at all.
    app.set_global(gui::Keymap{});
    const gui::AnyAction open(OpenPalette{});
    auto view = make_view(app, [&](gui::Window& w) {
        gui::Element row = gui::div().id("row").flex_row();
        // With no binding for the context there is no hint, and the child is left out; whether
        // "hint" exists is therefore the answer the checks read.
        if (auto hint = action_key_hint(w, open, "Workspace")) row.child(gui::div().id("hint").child(std::move(*hint)));
        return row;
    });
    TestWindow w(app, view, {300, 100});
    EXPECT_FALSE(w.exists("hint"));
    // Adds one binding to the live key map and draws again. Bindings pile up from call to call, so
    // the order of the calls below matters.
    auto bind = [&](std::string_view keys, std::string_view context) {
        app.update_global<gui::Keymap>(
            [&](gui::Keymap& k, runtime::App&) { k.add_bindings({*gui::KeyBinding::make(keys, open, context)}); });
        app.notify(view.entity_id());
        w.draw();
    };
    bind("ctrl-shift-p", "Terminal");
    EXPECT_FALSE(w.exists("hint"));  // bound, but not where the hint looks
    // The hint asks about "Workspace" alone, where the condition holds because Terminal is absent.
    bind("secondary-k", "Workspace && !Terminal");
    EXPECT_EQ(w.text("hint"), "Ctrl+K");
    bind("ctrl-k ctrl-p", "Workspace");  // the binding added last names the key
    EXPECT_EQ(w.text("hint"), "Ctrl+K Ctrl+P");
    // Neither later binding applies in Terminal, so the first one added still names the key there.
    EXPECT_EQ(action_key_label(app.global<gui::Keymap>(), open, "Terminal"), "Ctrl+Shift+P");
}

}  // namespace
}  // namespace kit::tests
