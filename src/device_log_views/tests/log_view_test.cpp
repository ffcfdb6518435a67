// The log view through its element tree, fed lines without a device.

#include "device_log_views/log_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "device_log_views/row_element.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/menu.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace device_log_views {
namespace {

namespace logcat = devices::logcat;

// The buffer marker at index 0 becomes no row, so entry n is row n - 1: "red warning" at index 3
// is row 2, and the last entry is row 5. The start line ties pid 4242 to com.example.app, which
// the package terms and the row menu rely on; pid 1600 gets no name. Adding or moving a line
// shifts the row numbers used throughout the tests.
const std::vector<std::string> phone_lines = {
    "--------- beginning of main",
    "12-18 10:02:00.100  1000  1000 I ActivityManager: Start proc 4242:com.example.app/u0a123 for activity "
    "{com.example.app/.MainActivity}",
    "12-18 10:02:00.200  4242  4242 D Example: key=value here",
    "12-18 10:02:00.300  4242  4250 W Example: red warning",
    "12-18 10:02:01.003  4242  4242 E AndroidRuntime: at com.example.app.MainActivity.onCreate(MainActivity.kt:12)",
    "12-18 10:02:01.100  1000  1010 W ActivityManager: Killing 4242:com.example.app/u0a123 (adj 900): crash",
    "12-18 10:02:01.400  1600  1600 I  Other : the rest of the phone",
};

// Holds a view in a test window and a detached reader that stays unattached until show_reader, so
// a test can also look at the view with no device. Events the view sends out are kept in seen and
// sent, in order of arrival.
class LogView : public testing::Test {
protected:
    // The members, the window included, are already constructed when this body runs, so icons,
    // theme and services are put in place after the view exists.
    LogView() {
        kit::use_builtin_icons();
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        services.install(app);
        events = app.subscribe<LogcatViewEvent>(view,
                                                [this](const LogcatViewEvent& e, runtime::App&) { seen.push_back(e); });
        sends = app.subscribe<SendToChat>(view, [this](const SendToChat& s, runtime::App&) { sent.push_back(s); });
    }

    // Goes through the reader, as device output would, and then draws, because the element lookups
    // read the tree of the latest draw.
    void feed(const std::vector<std::string>& lines) {
        reader.update(app, [&](Logcat& l, runtime::Context<Logcat>& cx) { l.append(lines, cx); });
        window.draw();
    }
    // The name given here is the one that later heads the text sent to the chat. Each call feeds
    // the phone lines again, so rows 0 to 5 hold only after a single call on a fresh reader.
    void show_reader() {
        view.update(app, [&](LogcatView& v, LogcatView::Cx& cx) { v.set_logcat(reader, "Pixel 7", cx); });
        feed(phone_lines);
    }
    void filter(std::string_view text) {
        view.update(app, [&](LogcatView& v, LogcatView::Cx& cx) { v.set_filter_text(text, cx); });
        window.draw();
    }
    const LogcatView& v() { return view.read(app); }
    // Just right of the start of byte `column` of a row's message.
    QPointF in_message(std::uint64_t row, std::size_t column) {
        // The row number is the one in the element id, which after eviction is no longer the
        // position in the list.
        const gui::FrameNode& node = window.get(fmt::format("logcat-row-{}-message", row));
        const double x = node.shaped->caret_rect(static_cast<int>(column)).x();
        // Half a unit to the right puts the point inside the character instead of on the edge
        // between two. The fixed 5 below the top stays on the first line of a wrapped message, so
        // columns should come from that line.
        return {node.content.left() + x + 0.5, node.content.top() + 5};
    }
    // Move, down and up share one point, so this is a press without a drag. The click count is
    // handed over as given: 2 stands for a double click with no single click sent before it.
    void mouse(QPointF at, gui::MouseButton button, int clicks = 1, Qt::KeyboardModifiers modifiers = {}) {
        window.window().dispatch_mouse_move({at, std::nullopt, {}});
        window.window().dispatch_mouse_down({at, button, modifiers, clicks});
        window.window().dispatch_mouse_up({at, button, modifiers, clicks});
        window.draw();
    }
    // Labels come in the order of the ids listed here, not in screen order. Items that are not
    // drawn are skipped, so a closed menu gives an empty list.
    std::vector<std::string> menu_labels() {
        std::vector<std::string> labels;
        for (const char* id : {"logcat-menu-copy", "logcat-menu-copy-message", "logcat-menu-send",
                               "logcat-menu-only-tag", "logcat-menu-hide-tag", "logcat-menu-only-process"}) {
            if (window.exists(id)) labels.push_back(window.text(id));
        }
        return labels;
    }

    // Members are destroyed in reverse order, so the app, declared first, outlives the entities,
    // the window and the subscriptions that use it.
    runtime::TestApp app;
    gui::testing::FakeServices services;
    runtime::Entity<LogcatView> view = LogcatView::create(app);
    runtime::Entity<Logcat> reader = Logcat::detached(app, "emulator-5554");
    gui::testing::TestWindow window{app, view, {900, 400}};
    std::vector<LogcatViewEvent> seen;
    std::vector<SendToChat> sent;
    // Declared after seen and sent so that the subscriptions go first; their callbacks write into
    // those two vectors through this.
    runtime::Subscription events, sends;
};

TEST_F(LogView, without_a_reader_the_toolbar_stays_and_says_when_the_log_starts) {
    EXPECT_TRUE(v().follow());
    EXPECT_TRUE(v().wrap());
    EXPECT_EQ(v().filter_text(), "");
    EXPECT_TRUE(v().visible_lines(app).lines.empty());
    EXPECT_EQ(window.text("logcat-empty"), "Logcat starts when a device is chosen.");
    EXPECT_EQ(window.text("logcat-level"), "Verbose");
    EXPECT_EQ(window.text("logcat-app"), "All apps");
    EXPECT_EQ(window.tooltip_of("logcat-wrap"), "Long messages wrap (off: one line each, scrolled sideways)");
    EXPECT_EQ(window.tooltip_of("logcat-follow"), "Following new lines (scroll up to stop)");
    EXPECT_EQ(window.get("logcat-clear").element->label, "Clear logcat");
    // No reader is attached, so there is nothing to clear; the click only has to be tolerated.
    window.click("logcat-clear");
    EXPECT_FALSE(window.exists("logcat-filter-clear")) << "the clear button shows only over text";
}

TEST_F(LogView, typed_terms_narrow_the_rows_and_a_new_filter_starts_following_again) {
    show_reader();
    EXPECT_TRUE(window.exists("logcat-row-0"));
    EXPECT_TRUE(window.exists("logcat-row-5"));
    EXPECT_FALSE(window.exists("logcat-row-6")) << "the buffer marker is no row";
    // The elements' texts are joined without gaps: time, level, tag, message. The date, pid and
    // tid of the device line are not among them.
    EXPECT_EQ(window.text("logcat-row-2"), "10:02:00.300WExamplered warning");

    window.click("logcat-toolbar");
    mouse(in_message(2, 1), gui::MouseButton::Left);
    EXPECT_FALSE(v().follow()) << "a press on a row stops following";
    window.click("logcat-filter-input");
    window.type("level:warn tag:ActivityManager");
    window.draw();
    EXPECT_EQ(window.text("logcat-level"), "Warning");
    ASSERT_TRUE(window.exists("logcat-row-0"));
    EXPECT_NE(window.text("logcat-row-0").find("Killing 4242"), std::string::npos);
    EXPECT_FALSE(window.exists("logcat-row-1"));
    EXPECT_TRUE(v().follow());
    // A selection is made of row numbers, which would point at other lines once the filter has
    // renumbered the rows.
    EXPECT_FALSE(v().selection());
    EXPECT_TRUE(window.exists("logcat-filter-clear"));

    window.click("logcat-filter-clear");
    EXPECT_EQ(v().filter_text(), "");
    // A reader with lines but no match has its own text, different from the one shown when no
    // device is chosen.
    filter("no-such-word");
    EXPECT_EQ(window.text("logcat-empty"), "No lines match.");
}

TEST_F(LogView, the_first_list_of_own_apps_fills_an_empty_filter_once) {
    show_reader();
    const auto own = [&](std::vector<std::string> packages) {
        view.update(app, [&](LogcatView& lv, LogcatView::Cx& cx) { lv.set_own_packages(packages, cx); });
        window.draw();
    };
    // With no own package known, package:mine can match nothing, and the empty text says why
    // instead of the general "No lines match."
    filter("package:mine");
    EXPECT_EQ(window.text("logcat-empty"), "No app of this project is known yet. Run it once, or pick an app.");
    EXPECT_EQ(window.text("logcat-app"), "This project");
    filter("");
    // Both conditions hold here: the filter is empty and no list has come before.
    own({"com.example.app"});
    EXPECT_EQ(v().filter_text(), "package:mine");
    EXPECT_TRUE(window.exists("logcat-row-0"));
    // The filter is empty again, but the one automatic fill is used up, so a user who cleared it
    // keeps seeing the whole log.
    filter("");
    own({"com.example.app", "x.y"});
    EXPECT_EQ(v().filter_text(), "") << "later lists leave the filter alone";

    // The fixture's view has already had its first list, so the other case needs a fresh view:
    // text typed before the first list arrives must survive it.
    auto typed = LogcatView::create(app);
    typed.update(app, [&](LogcatView& lv, LogcatView::Cx& cx) {
        lv.set_filter_text("boom", cx);
        lv.set_own_packages({"a.b"}, cx);
    });
    EXPECT_EQ(typed.read(app).filter_text(), "boom");
}

TEST_F(LogView, the_level_menu_checks_the_level_in_force_and_rewrites_its_term) {
    show_reader();
    window.click("logcat-level");
    EXPECT_EQ(window.text("logcat-level-0"), "Verbose and above");
    EXPECT_EQ(window.text("logcat-level-3"), "Warning and above");
    // The menu stops at index 4. Fatal can still be typed as a term, and the toolbar label follows
    // it although no entry stands for it.
    EXPECT_FALSE(window.exists("logcat-level-5"));
    window.click("logcat-level-3");
    // The pick ends its term with a blank; without it the next typed word would run into the level
    // and read "level:warningKilling".
    EXPECT_EQ(v().filter_text(), "level:warning ");
    // A word typed after a pick is a term of its own: the level still holds.
    window.click("logcat-filter-input");
    window.press("end");
    window.type("Killing");
    window.draw();
    EXPECT_EQ(v().filter_text(), "level:warning Killing");
    EXPECT_EQ(window.text("logcat-level"), "Warning");
    ASSERT_TRUE(window.exists("logcat-row-0"));
    EXPECT_NE(window.text("logcat-row-0").find("Killing 4242"), std::string::npos);
    // Three rows are at warning or above, but only one of them contains "Killing", so both terms
    // are in force.
    EXPECT_FALSE(window.exists("logcat-row-1"));
    filter("boom level:fatal");
    EXPECT_EQ(window.text("logcat-level"), "Fatal");
    // Builds the menu directly with no level given, which is how a level without an entry is
    // passed, so that each entry's check mark can be read.
    kit::PopupMenu::Fill fill = [weak = view.downgrade(), this](kit::PopupMenu menu, gui::Window&,
                                                                runtime::Context<kit::PopupMenu>&) {
        return LogcatView::level_menu(std::move(menu), std::nullopt, weak);
    };
    auto menu = kit::PopupMenu::build(window.window(), app, fill);
    ASSERT_EQ(menu.read(app).entry_count(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(menu.read(app).entry_item(i).checked) << i;
    // Index 0 is Verbose, which hides nothing, so choosing it removes the level term instead of
    // writing one: "boom level:fatal" becomes "boom " with its blank kept.
    view.update(app, [](LogcatView& lv, LogcatView::Cx& cx) { lv.choose_level(0, cx); });
    EXPECT_EQ(v().filter_text(), "boom ");
}

TEST_F(LogView, the_row_menu_narrows_to_the_tag_or_process_of_the_pressed_line) {
    show_reader();
    // The tag's blanks are not part of it.
    mouse(in_message(5, 2), gui::MouseButton::Right);
    EXPECT_EQ(menu_labels(), (std::vector<std::string>{"Copy", "Copy message", "Send to chat", "Only tag Other",
                                                       "Hide tag Other", "Only process 1600"}));
    ASSERT_TRUE(v().selection());
    EXPECT_EQ(v().selection()->start(), (LogPosition{5, 0})) << "an unselected row is selected whole";

    window.click("logcat-menu-hide-tag");
    EXPECT_EQ(v().filter_text(), "-tag:Other ");
    // Calls the view directly because the hidden row is no longer there to be pressed.
    view.update(app, [](LogcatView& lv, LogcatView::Cx& cx) { lv.exclude_term("-tag:Other", cx); });
    EXPECT_EQ(v().filter_text(), "-tag:Other ") << "hiding a tag twice adds it once";

    filter("");
    mouse(in_message(2, 2), gui::MouseButton::Right);
    ASSERT_FALSE(menu_labels().empty());
    // Row 2 comes from pid 4242, whose name is known from the start line, so the last item offers
    // the package. For pid 1600 above it could offer only the number.
    EXPECT_EQ(menu_labels().back(), "Only com.example.app");
    window.click("logcat-menu-only-process");
    EXPECT_EQ(v().filter_text(), "package:com.example.app ");
    // The two blanks are deliberate input: picking a tag takes the old tag term out, appends the
    // new one at the end and leaves no doubled blank behind.
    filter("tag:Other  pid:1600");
    mouse(in_message(0, 2), gui::MouseButton::Right);
    window.click("logcat-menu-only-tag");
    EXPECT_EQ(v().filter_text(), "pid:1600 tag:Other ");
    mouse(in_message(0, 2), gui::MouseButton::Right);
    window.click("logcat-menu-copy-message");
    EXPECT_EQ(services.clipboard->read_text(), "the rest of the phone");
}

TEST_F(LogView, clicks_select_words_and_rows_and_copy_takes_the_row_text_or_whole_lines) {
    show_reader();
    // "key=value here": the equals sign ends a word, dots do not.
    mouse(in_message(1, 1), gui::MouseButton::Left, 2);
    // Selection columns count from the start of the whole row text, time and tag included, so the
    // offset of the message has to be added: "key" is bytes 0 to 3 of the message.
    const auto row1_message = logcat::row_text(v().visible_lines(app).lines[1]).message_range.start;
    EXPECT_EQ(*v().selection(), (LogSelection{{1, row1_message}, {1, row1_message + 3}}));
    // Byte 20 is the first e of "example". The word runs from byte 11 to 38, so colon, dots and
    // slash all belong to it.
    mouse(in_message(0, 20), gui::MouseButton::Left, 2);
    window.press("ctrl-c");
    EXPECT_EQ(services.clipboard->read_text(), "4242:com.example.app/u0a123");

    // Column 40 lies past the 11 bytes of "red warning"; a triple click takes the whole row
    // whatever the column.
    mouse(in_message(2, 40), gui::MouseButton::Left, 3);
    window.press("ctrl-c");
    EXPECT_EQ(services.clipboard->read_text(), "12-18 10:02:00.300  4242  4250 W Example: red warning")
        << "a whole row copies the line as the device wrote it";

    // From the middle of one row to the middle of the next: the row texts' pieces.
    mouse(in_message(1, 4), gui::MouseButton::Left);
    // Shift keeps the start set by the first press and moves the end. Byte 4 of "key=value here"
    // is the v and byte 3 of "red warning" follows "red". Partly selected rows copy the row text,
    // so the second line has no date or pid.
    mouse(in_message(2, 3), gui::MouseButton::Left, 1, Qt::ShiftModifier);
    window.press("ctrl-c");
    EXPECT_EQ(services.clipboard->read_text(), "value here\n10:02:00.300 W Example: red");

    window.press("escape");
    EXPECT_FALSE(v().selection());
    window.press("ctrl-a");
    EXPECT_EQ(v().selection()->start(), (LogPosition{0, 0}));
    EXPECT_EQ(v().selection()->end().row, 5u);
}

TEST_F(LogView, a_click_on_a_source_reference_opens_it_and_a_drag_over_it_only_selects) {
    show_reader();
    const std::string message(v().visible_lines(app).lines[3].message());
    // Searching with ".kt" skips the class name earlier in the message, where "MainActivity" is
    // followed by ".onCreate". Two bytes further on is inside the reference.
    const std::size_t at = message.find("MainActivity.kt") + 2;
    mouse(in_message(3, at), gui::MouseButton::Left);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(std::get<view_event::OpenSource>(seen[0]),
              (view_event::OpenSource{"MainActivity.kt", "com.example.app.MainActivity", 12}));
    // The drag starts on the same spot that opened the source above, so the count staying at 1
    // shows that the movement alone makes the difference.
    window.drag(in_message(3, at), in_message(3, at + 4));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(v().selection()->empty());
}

TEST_F(LogView, send_to_chat_fences_the_selected_lines_or_the_last_shown) {
    view.update(app, [](LogcatView& lv, LogcatView::Cx& cx) { lv.send_to_chat(cx); });
    EXPECT_TRUE(sent.empty()) << "nothing shown, nothing sent";
    show_reader();
    mouse(in_message(4, 1), gui::MouseButton::Left, 3);
    window.click("logcat-send");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].label, "logcat");
    // The line inside the fence is the device's own, with date and pids, because the triple click
    // selected the whole row.
    EXPECT_EQ(sent[0].text,
              "Logcat from Pixel 7:\n```\n12-18 10:02:01.100  1000  1010 W ActivityManager: Killing "
              "4242:com.example.app/u0a123 (adj 900): crash\n```");
    window.press("escape");
    window.click("logcat-send");
    // "Start proc" is in row 0, so the text reaches back to the oldest of the six rows shown.
    EXPECT_NE(sent[1].text.find("Start proc"), std::string::npos) << "without a selection, the last shown";
}

TEST_F(LogView, turning_wrap_off_scrolls_sideways_and_tells_the_screen) {
    show_reader();
    EXPECT_FALSE(window.exists("logcat-sideways"));
    window.click("logcat-wrap");
    EXPECT_FALSE(v().wrap());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(std::get<view_event::WrapChanged>(seen[0]).wrap);
    ASSERT_TRUE(window.exists("logcat-sideways"));
    EXPECT_EQ(window.tooltip_of("logcat-wrap"), "Wrap long messages");
    const RowLook look = row_look(window.window(), app);
    // The list takes the width its widest message needs, but at least that of the scrolling area
    // around it. The bounds are narrowed to float to compare with the float width.
    EXPECT_FLOAT_EQ(static_cast<float>(window.bounds("logcat-list").width()),
                    std::max(sideways_width(v().widest_message(), look.advance, 16),
                             static_cast<float>(window.bounds("logcat-sideways").width())));
    window.click("logcat-wrap");
    // Turning wrap on again must reset the sideways offset, or the wrapped rows would be drawn
    // shifted to the left.
    EXPECT_EQ(v().sideways_scroll().offset(), QPointF(0, 0));
}

TEST_F(LogView, rows_leaving_the_reader_leave_the_front_of_the_list_and_new_ones_join_its_end) {
    show_reader();
    std::vector<std::string> many;
    // With the six phone rows this makes 20006; the reader keeps 20000, so exactly those six are
    // evicted.
    for (int i = 0; i < 20000; ++i) many.push_back(fmt::format("12-18 10:03:00.000  1600  1600 I Bulk: line {}", i));
    feed(many);
    const auto shown = v().visible_lines(app);
    EXPECT_EQ(shown.lines.size(), 20000u);
    EXPECT_EQ(shown.evicted, 6u);
    EXPECT_EQ(v().list_state().item_count(), 20000u);
    EXPECT_TRUE(v().list_state().is_at_end()) << "following keeps the newest row in view";
    // Eviction does not renumber: the newest row keeps number 20005 = 6 + 19999, although the list
    // has only 20000 items.
    EXPECT_NE(window.text("logcat-row-20005").find("line 19999"), std::string::npos);

    view.update(app, [](LogcatView& lv, LogcatView::Cx& cx) { lv.toggle_follow(cx); });
    feed({"12-18 10:04:00.000  1600  1600 I Bulk: one more"});
    // One row joined the end and one left the front, so the count alone would not reveal a change.
    EXPECT_EQ(v().list_state().item_count(), 20000u);
    EXPECT_GT(v().list_state().distance_from_end(), 0.0f) << "not following, the list stays where it was";
}

TEST_F(LogView, the_app_picker_opens_with_an_empty_search_and_keeps_pid_terms) {
    show_reader();
    view.update(app, [](LogcatView& lv, LogcatView::Cx& cx) {
        lv.set_installed_packages({"com.example.app", "org.other.tool"}, cx);
        lv.set_own_packages({"com.example.app"}, cx);
    });
    filter("pid:12 package:x");
    window.click("logcat-app");
    // Lets work queued by the click finish before the draw that the lookups read.
    app.run_until_idle();
    window.draw();
    EXPECT_TRUE(v().app_picker_open());
    EXPECT_TRUE(window.exists("logcat-app-mine"));
    // Typing without a click first shows that the picker's search has the focus, and the capitals
    // show that case is ignored. While a search is on, the fixed "all" entry is hidden too.
    window.type("TOOL");
    window.draw();
    EXPECT_FALSE(window.exists("logcat-app-all"));
    EXPECT_FALSE(window.exists("logcat-app-com.example.app"));
    window.click("logcat-app-org.other.tool");
    // Only the package term is replaced; pid:12 is kept and the new term goes to the end with its
    // blank.
    EXPECT_EQ(v().filter_text(), "pid:12 package:org.other.tool ");
    EXPECT_FALSE(v().app_picker_open());

    window.click("logcat-app");
    app.run_until_idle();
    window.draw();
    EXPECT_EQ(v().app_picker().read(app).search().text(), "") << "every opening starts with an empty search";
    window.type("zzz");
    window.draw();
    EXPECT_EQ(window.text("logcat-app-none"), "No app of that name is installed.");
    // The picture is written only when the variable names a folder; the checks above do not depend
    // on it.
    if (const char* out = std::getenv("QM_SCREENSHOTS")) {
        window.screenshot().save(QString::fromStdString((std::filesystem::path(out) / "logcat-picker.png").string()));
    }
}

}  // namespace
}  // namespace device_log_views
