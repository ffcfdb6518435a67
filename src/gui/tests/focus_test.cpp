/*
 * Checks the order of keyboard focus, the blinking of the caret, the sideways scrolling of a
 * one-line input and the reports of held modifier keys. Each test puts a small view into a
 * TestWindow, sends it keys, clicks or a step of time, and reads the result from the window or
 * from the input's render state. Steps build on one another: focus, blink phase, scroll offset and
 * held keys carry over from line to line, so a step put in between changes what the later ones
 * should expect.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include <QKeyEvent>

#include "gui/input.h"
#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

using namespace std::chrono_literals;

// Holds three places where Tab may stop, one of them nested in another, and two it must pass over:
// a disabled element and a child of a hidden one.
struct Form {
    TextInput first{{.placeholder = "First"}};
    FocusHandle panel;
    TextInput second{{.mode = InputMode::MultiLine, .placeholder = "Second", .keeping = not_kept("a test's input")}};
    FocusHandle off;
    Element render(Window&, runtime::Context<Form>&) {
        return div().flex_col().children({
            text_input(first).id("first").w(px(200)),
            div().id("panel").h(px(20)).bg(Qt::white).track_focus(panel).child(
                text_input(second).id("second").w(px(200))),
            div().id("off").h(px(20)).bg(Qt::white).track_focus(off).disabled(),
            div().id("hidden").hidden().child(div().track_focus(FocusHandle())),
        });
    }
};

TEST(Focus, TabAndShiftTabGoRoundInTreeOrderWithinTheDialogInFront) {
    runtime::TestApp app;
    auto form = app.new_entity<Form>();
    testing::TestWindow w(app, form);
    const Form& f = form.read(app);
    // The disabled and hidden handles have no name here, so a Tab that wrongly stopped on either
    // would read "other", while no focus at all reads "none".
    auto focused = [&] {
        if (f.first.focus_handle().is_focused(w.window())) return "first";
        if (f.panel.is_focused(w.window())) return "panel";
        if (f.second.focus_handle().is_focused(w.window())) return "second";
        return w.window().focused() ? "other" : "none";
    };
    w.press("tab");
    EXPECT_STREQ(focused(), "first");
    w.press("tab");  // the element that holds an input comes before it
    EXPECT_STREQ(focused(), "panel");
    w.press("tab");  // a multi-line input lets Tab go on as well
    EXPECT_STREQ(focused(), "second");
    w.press("tab");  // past the disabled and the hidden ones, round to the first
    EXPECT_STREQ(focused(), "first");
    // Going back from the first wraps to the end, where the hidden and the disabled element are
    // passed over again before the second input is reached.
    w.press("shift-tab");
    EXPECT_STREQ(focused(), "second");

    TextInput a({.placeholder = "A"}), b({.placeholder = "B"});
    // The builder holds copies of a and b while the checks below ask the outer ones, so this
    // relies on a copy of a TextInput sharing its focus handle.
    w.window().open_dialog(
        [a, b](Window&, runtime::App&) {
            return div().flex_col().children({text_input(a).id("a").w(px(100)), text_input(b).id("b").w(px(100))});
        },
        {.id = "dialog", .on_confirm = {}, .on_cancel = {}, .initial_focus = a.focus_handle()});
    w.draw();
    // Goes to b and not to a, because initial_focus has already put the focus on a.
    w.press("tab");
    EXPECT_TRUE(b.focus_handle().is_focused(w.window()));
    w.press("tab");  // stays inside the dialog
    EXPECT_TRUE(a.focus_handle().is_focused(w.window()));
}

TEST(Caret, BlinksOnTheClockOnlyWhileAnInputIsFocusedInAnActiveWindow) {
    runtime::TestApp app;
    auto form = app.new_entity<Form>();
    testing::TestWindow w(app, form);
    // The caret is asked about by render state, which tells the window which input is meant.
    const TextInputRender& input = *form.read(app).first.state();
    EXPECT_FALSE(w.window().caret_blinking());  // nothing is focused: no timer
    w.click("first");
    EXPECT_TRUE(w.window().caret_shown(input));
    EXPECT_TRUE(w.window().caret_blinking());
    w.advance(Window::caret_blink_interval);
    EXPECT_FALSE(w.window().caret_shown(input));
    w.advance(Window::caret_blink_interval);
    EXPECT_TRUE(w.window().caret_shown(input));

    // Typing shows it at once and holds it still for an interval.
    w.advance(Window::caret_blink_interval - 100ms);
    EXPECT_TRUE(w.window().caret_shown(input));
    // The two steps add up to 100 ms past the interval, so the caret has just gone out when the
    // typing starts.
    w.advance(200ms);
    EXPECT_FALSE(w.window().caret_shown(input));
    w.type("x");
    EXPECT_TRUE(w.window().caret_shown(input));
    // Shows that typing starts a new interval. Had the old one run on, its next turn would come
    // 100 ms before a full interval had passed and hide the caret by now.
    w.advance(Window::caret_blink_interval - 1ms);
    EXPECT_TRUE(w.window().caret_shown(input));

    w.window().activation_changed(false);
    EXPECT_FALSE(w.window().caret_shown(input));
    EXPECT_FALSE(w.window().caret_blinking());
    // No click or Tab comes before this, so the blinking can only resume because the input kept
    // its focus while the window was inactive.
    w.window().activation_changed(true);
    EXPECT_TRUE(w.window().caret_blinking());

    w.press("tab");  // to the panel, which is no input
    EXPECT_FALSE(w.window().caret_blinking());
    w.window().blur();
    EXPECT_FALSE(w.window().caret_blinking());
}

struct OneLine {
    TextInput input{{.placeholder = "Path"}};
    Element render(Window&, runtime::Context<OneLine>&) {
        return div().p(px(10)).child(text_input(input).id("path").w(px(120)).bg(QColor(245, 245, 248)));
    }
};

TEST(TextInputElement, ASingleLineScrollsSidewaysToKeepTheCursorInView) {
    runtime::TestApp app;
    auto view = app.new_entity<OneLine>();
    testing::TestWindow w(app, view, {200, 60});
    const TextInputRender& input = *view.read(app).input.state();
    w.click("path");
    w.type("short");
    // Text that fits in the 120 px field must not move at all.
    EXPECT_EQ(input.scroll_x, 0.0f);
    w.type("/a/rather/long/path/to/somewhere/far");
    const QRectF content = w.get("path").content;
    // caret_rect counts from the start of the shaped text, so taking off scroll_x gives the place
    // inside the content box. The text is plain ASCII, so its size is also the position after its
    // last character.
    const float caret_x = float(input.shaped->caret_rect(int(input.model.text().size())).left()) - input.scroll_x;
    EXPECT_GT(input.scroll_x, 0.0f);
    EXPECT_LE(caret_x + Window::caret_width, content.width() + 0.01);  // the cursor at the right edge, in view
    // The lower bound keeps the scrolling from overshooting: the caret must be in view, yet within
    // 10 px of the right edge.
    EXPECT_GE(caret_x, content.width() - 10);
    // The picture is for looking at only; no check depends on it.
    if (const char* dir = std::getenv("QM_GUI_SCREENSHOT_DIR"))
        w.screenshot().save(QString(dir) + "/input-scrolled.png");

    w.press("home");
    EXPECT_EQ(input.scroll_x, 0.0f);
    w.press("end");
    EXPECT_GT(input.scroll_x, 0.0f);
    // A click lands where the text is drawn, scrolled.
    w.click_at(QPointF(content.left() + 1, content.center().y()));
    // End left the cursor after the last character and the click is 1 px inside the left edge. A
    // hit test without scroll_x would give 0, and an ignored click would give the full size, so
    // both bounds are needed.
    const std::size_t at = input.model.cursor();
    EXPECT_GT(at, 0u);
    EXPECT_LT(at, input.model.text().size());
}

TEST(Modifiers, EveryElementThatAsksHearsEachChangeOfTheHeldKeysAndLosingTheKeyboardLetsGoOfAll) {
    runtime::TestApp app;
    std::vector<std::string> heard;
    // Writes ctrl before shift whatever the order of the presses; any other modifier held alone
    // reads "none".
    auto name = [](const Modifiers& m) {
        std::string s = m.control ? "ctrl" : "";
        if (m.shift) s += s.empty() ? "shift" : "+shift";
        return s.empty() ? std::string("none") : s;
    };
    auto view = make_view(app, [&](Window&) {
        auto listen = [&](std::string who) {
            // who is captured by value because the handler outlives the call to listen; heard and
            // name are locals of the test and outlive the window.
            return [&heard, &name, who](const ModifiersChangedEvent& e, Window&, runtime::App&) {
                heard.push_back(who + ":" + name(e.previous) + ">" + name(e.modifiers));
            };
        };
        // Neither has the focus; both hear it, outer first.
        return div().on_modifiers_changed(listen("outer")).child(div().on_modifiers_changed(listen("inner")));
    });
    testing::TestWindow w(app, view);
    w.window().activation_changed(true);
    auto key = [&](QEvent::Type type, int k, Qt::KeyboardModifiers held) {
        QKeyEvent event(type, k, held);
        if (type == QEvent::KeyPress)
            (void)w.window().dispatch_key_press(event);
        else
            w.window().dispatch_key_release(event);
    };
    // The platform may or may not count the key itself in the event's
    // modifiers; either way the change is the same.
    key(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    key(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    key(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);  // no change
    // The event still lists Shift although Shift is the key let go, and the change must come out
    // as ctrl+shift to ctrl all the same.
    key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    // Control is still down here and no release follows, so losing activation has to report ctrl
    // to none itself.
    w.window().activation_changed(false);
    w.window().activation_changed(false);  // nothing held any more
    // Six changes heard by two listeners make twelve entries; the Tab press and the second
    // deactivation add none.
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "outer:none>ctrl", "inner:none>ctrl", "outer:ctrl>ctrl+shift", "inner:ctrl>ctrl+shift",
                         "outer:ctrl+shift>ctrl", "inner:ctrl+shift>ctrl", "outer:ctrl>none", "inner:ctrl>none",
                         "outer:none>ctrl", "inner:none>ctrl", "outer:ctrl>none", "inner:ctrl>none"}));
    EXPECT_EQ(w.window().held_modifiers(), Modifiers{});
}

}  // namespace
}  // namespace gui::tests
