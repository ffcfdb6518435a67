/*
 * Drives windows with clicks, keys, typed text and an advanced clock, and checks what surrounds or
 * covers the views: dialogs, notifications, clipboard, path prompts, appearance and presses
 * outside a popover. Apart from the portal mapping, each test builds its own app and window, acts
 * on them, and draws where a change has to reach the screen. Callbacks write into locals of the
 * test, so their order and their absence can be checked too.
 */
#include <cstdlib>

#include <gtest/gtest.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "gui/input.h"
#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

// The screen under the dialogs: an element that can hold the focus, and a button whose count
// reveals whether a click got through to it.
struct Screen {
    FocusHandle editor;
    TextInput name{{.placeholder = "Name"}};
    std::vector<std::string>* log;
    int clicks = 0;
    Element render(Window&, runtime::Context<Screen>& cx) {
        // The click handler belongs to elements this entity renders, so it holds the entity weakly
        // rather than keeping it alive. The result of update is dropped because there is nothing
        // to do if the entity has gone.
        auto weak = cx.weak_entity();
        return div().flex_col().children({
            div().id("editor").h(px(30)).bg(Qt::white).track_focus(editor),
            div().id("button").h(px(30)).bg(Qt::gray).on_click([weak](const ClickEvent&, Window&, runtime::App& app) {
                (void)weak.update(app, [](Screen& s) { ++s.clicks; });
            }),
        });
    }
};

TEST(Dialogs, EnterConfirmsEscapeCancelsAndTheFocusComesBack) {
    runtime::TestApp app;
    std::vector<std::string> log;
    auto screen = app.new_entity<Screen>([&] { return Screen{{}, TextInput({.placeholder = "Name"}), &log, 0}; });
    testing::TestWindow w(app, screen, {600, 400});
    w.click("editor");
    const FocusHandle editor = screen.read(app).editor;
    ASSERT_TRUE(editor.is_focused(w.window()));

    // Copies of a TextInput share their text: the dialog draws its own copy, and on_confirm reads
    // what was typed there through this one.
    TextInput name = screen.read(app).name;
    auto open = [&] {
        w.window().open_dialog(
            [name](Window&, runtime::App&) {
                return div().w(px(200)).p(px(10)).bg(Qt::white).child(text_input(name).id("name"));
            },
            {.id = "rename",
             .on_confirm = [&](Window&, runtime::App&) { log.push_back("confirm " + name.text()); },
             .on_cancel = [&](Window&, runtime::App&) { log.push_back("cancel"); },
             .initial_focus = name.focus_handle()});
        // Draws at once so that the dialog is on screen before the test types or clicks.
        w.draw();
    };
    open();
    EXPECT_TRUE(w.visible("rename"));
    // Runs only when the variable is set, and undoes its changes afterwards. Without clearing the
    // input, the log below would begin with "confirm draftnotes".
    if (const char* dir = std::getenv("QM_GUI_SCREENSHOT_DIR")) {
        w.window().notify(Notification{"shot", "Saved.", NotificationKind::Success, std::nullopt, {}, false});
        w.type("draft");
        w.screenshot().save(QString(dir) + "/dialog.png");
        w.window().dismiss_notification("shot");
        w.press("secondary-a backspace");
    }
    EXPECT_FALSE(editor.is_focused(w.window()));
    // Typed without clicking the input first: initial_focus has already moved the focus there.
    w.type("notes");
    w.press("enter");  // a single-line input submits, and nothing takes the submit: the dialog confirms
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_TRUE(editor.is_focused(w.window()));

    open();
    w.press("escape");  // the input lets Escape go on to the dialog
    EXPECT_EQ(w.window().dialog_count(), 0u);
    EXPECT_TRUE(editor.is_focused(w.window()));

    open();
    w.click("button");  // the backdrop keeps the click from the screen and cancels
    EXPECT_EQ(screen.read(app).clicks, 0);
    EXPECT_EQ(w.window().dialog_count(), 0u);
    // One entry per dialog, in order: Enter, Escape, then the click on the backdrop. Confirming
    // therefore does not also call on_cancel when the dialog closes.
    EXPECT_EQ(log, (std::vector<std::string>{"confirm notes", "cancel", "cancel"}));
}

TEST(Notifications, ShowUntilTheirTimeIsUpAndReplaceTheirNamesakes) {
    runtime::TestApp app;
    std::vector<std::string> log;
    auto screen = app.new_entity<Screen>([&] { return Screen{{}, TextInput(TextInputOptions{}), &log, 0}; });
    testing::TestWindow w(app, screen, {600, 400});
    auto note = [](std::string id, std::string text, NotificationKind kind, std::optional<runtime::Duration> after) {
        Notification n;
        n.id = std::move(id);
        n.text = std::move(text);
        n.kind = kind;
        n.auto_dismiss = after;
        return n;
    };
    w.window().notify(note("saved", "Saved.", NotificationKind::Success, std::chrono::seconds(5)));
    w.window().notify(note("failed", "Saving failed.", NotificationKind::Error, std::nullopt));
    // Takes the place of the first "saved" instead of joining it, so three calls leave two
    // notifications.
    w.window().notify(note("saved", "Saved again.", NotificationKind::Success, std::chrono::seconds(5)));
    w.draw();
    EXPECT_EQ(w.text("saved"), "Saved again.");
    EXPECT_EQ(w.window().notification_count(), 2u);
    // Moves the app's test clock, not real time. "failed" was given no time of its own, so it
    // stays until it is dismissed by id.
    w.advance(std::chrono::seconds(5));
    EXPECT_FALSE(w.exists("saved"));
    EXPECT_TRUE(w.exists("failed"));
    w.window().dismiss_notification("failed");
    w.draw();
    EXPECT_EQ(w.window().notification_count(), 0u);
}

// A bar at the top whose controls must stay in reach keeps the
// notifications below it, wherever its layout puts its bottom edge.
TEST(Notifications, StandBelowTheBarThatKeepsThemOut) {
    runtime::TestApp app;
    float bar_height = 40;
    auto view = make_view(app, [&](Window&) {
        return div().flex_col().size_full().child(
            div().id("bar").h(px(bar_height)).flex_none().on_layout([](const QRectF& bounds, Window& w, runtime::App&) {
                w.keep_notifications_below(float(bounds.bottom()));
            }));
    });
    testing::TestWindow w(app, view, {600, 400});
    Notification n;
    n.id = "saved";
    n.text = "Saved.";
    w.window().notify(n);
    w.draw();
    EXPECT_GE(w.bounds("saved").top(), 40);
    bar_height = 64;
    // The view reads bar_height by reference and nothing announces the change, so the redraw has
    // to be requested.
    w.window().redraw();
    w.draw();
    // The new edge is reported while the first draw lays the bar out; the second gives the
    // notifications a frame that starts with the limit at 64.
    w.draw();
    EXPECT_GE(w.bounds("saved").top(), 64);
}

}  // namespace
}  // namespace gui::tests

#include "gui/appearance.h"
#include "gui/testing/fake_services.h"

namespace gui::tests {
namespace {

TEST(Services, TheWindowsClipboardIsTheInstalledOneAndPromptsAnswerLater) {
    runtime::TestApp app;
    testing::FakeServices fakes;
    // Comes before the window is made, so that copying in the window goes to the fake clipboard
    // and not to the system's.
    fakes.install(app);
    TextInput input(TextInputOptions{});
    auto v =
        make_view(app, [input](Window&) { return div().flex_col().child(text_input(input).id("field").h(px(20))); });
    testing::TestWindow w(app, v);
    w.click("field");
    w.type("copied");
    w.press("secondary-a secondary-c");
    // An assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(fakes.clipboard->text);
    EXPECT_EQ(fakes.clipboard->text->plain, "copied");

    std::optional<std::vector<QString>> chosen;
    services(app).paths->prompt({.folders = true, .confirm_label = "Open", .start_folder = {}},
                                [&](std::optional<std::vector<QString>> paths) { chosen = std::move(paths); });
    EXPECT_FALSE(chosen);  // nothing waits for the answer
    // Runs the callback given to prompt, which writes to chosen by reference; the answer is there
    // as soon as this call returns.
    fakes.paths->answer(std::vector<QString>{"/tmp/project"});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->front(), "/tmp/project");
}

TEST(Services, TheSystemClipboardWritesPlainTextAndHtmlAndReadsTextBack) {
    runtime::TestApp app;
    testing::TestWindow w(app, make_view(app, [](Window&) { return div(); }));
    TextClipboard& clipboard = w.window().clipboard();  // the system's: nothing else is installed
    EXPECT_EQ(&clipboard, services(app).clipboard.get());

    // The pair is plain text and HTML, so "<" is escaped only in the second. The three bytes are
    // the euro sign in UTF-8, which shows that text outside ASCII survives the way to Qt and back.
    clipboard.write({"a < b \xE2\x82\xAC", "a &lt; b \xE2\x82\xAC"});
    EXPECT_EQ(clipboard.read_text(), "a < b \xE2\x82\xAC");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->html(), QString::fromUtf8("a &lt; b \xE2\x82\xAC"));

    clipboard.write({"plain only", ""});
    // An empty HTML part is left out altogether, and the HTML of the earlier write is gone as
    // well.
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml());
    QGuiApplication::clipboard()->clear();
    // A cleared clipboard reads as no text, which callers can tell from an empty string.
    EXPECT_EQ(clipboard.read_text(), std::nullopt);
}

TEST(Services, ThePortalsColourSchemeMapsToDarkLightOrNoPreference) {
    EXPECT_EQ(AppearanceWatcher::dark_from_portal(1), true);
    EXPECT_EQ(AppearanceWatcher::dark_from_portal(2), false);
    EXPECT_EQ(AppearanceWatcher::dark_from_portal(0), std::nullopt);
    // A value outside the known ones is treated like 0, as no preference, and not forced to dark
    // or light.
    EXPECT_EQ(AppearanceWatcher::dark_from_portal(7), std::nullopt);
}

// The test never notifies the view itself, so the text can turn "dark" only if the appearance
// change makes the view render again.
TEST(Appearance, ChangesReachTheCallbacksAndRenderTheViewsAgain) {
    runtime::TestApp app;
    int renders = 0;
    auto v = make_view(app, [&](Window& w) {
        ++renders;
        return div().id("root").child(w.appearance() == Appearance::Dark ? "dark" : "light");
    });
    testing::TestWindow w(app, v);
    std::vector<Appearance> seen;
    auto sub = w.window().on_appearance_changed([&](Appearance a, Window&, runtime::App&) { seen.push_back(a); });
    w.window().system_appearance_changed(Appearance::Dark);
    w.draw();
    EXPECT_EQ(w.text("root"), "dark");
    EXPECT_EQ(seen, (std::vector<Appearance>{Appearance::Dark}));
    w.window().set_appearance(Appearance::Light);  // the user's choice wins over the system's
    w.draw();
    EXPECT_EQ(w.text("root"), "light");
}

TEST(Popovers, APressOutsideReachesTheElementAfterWhatWasPressed) {
    runtime::TestApp app;
    std::vector<std::string> log;
    auto v = make_view(app, [&](Window&) {
        // Each handler owns a copy of its label but refers to the shared log, so the entries keep
        // the order in which the handlers ran.
        auto note = [&log](std::string what) {
            return [&log, what](const MouseDownEvent&, Window&, runtime::App&) { log.push_back(what); };
        };
        return div()
            .size_full()
            .child(div().id("button").size(px(40)).bg(Qt::gray).on_mouse_down(note("button")))
            .child(div()
                       .id("popover")
                       .size(px(40))
                       .on_mouse_down_out(note("outside"))
                       .child(div().id("inside").size(px(20)).bg(Qt::white).on_mouse_down(note("inside"))));
    });
    testing::TestWindow w(app, v);
    w.click("inside");
    w.click("button");
    // The first press lies within the popover, so it logs "inside" without "outside". The second
    // logs "button" before "outside": the pressed element hears of it first, then the popover.
    EXPECT_EQ(log, (std::vector<std::string>{"inside", "button", "outside"}));
}

}  // namespace
}  // namespace gui::tests
