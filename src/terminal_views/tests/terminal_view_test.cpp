/*
 * Runs real programs in a pseudo-terminal and checks what the terminal's view draws for them and
 * what they receive from it. A harness sets up the app with fake services, starts a program and
 * wraps it in a view; a test window then lays the view out, draws it and sends keys, wheel, mouse
 * and input method events. Output arrives in real time while the app's timers follow a clock moved
 * by hand, so a test waits for a text on the screen before it draws or types. Results are read
 * from the drawn frame, from the emulator, or from a program that prints its input as hex.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include <QInputMethodEvent>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "platform/pty.h"
#include "terminal/terminal.h"
#include "terminal/terminal_hub.h"
#include "terminal_views/terminal_actions.h"
#include "terminal_views/terminal_view.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace {

using terminal::Terminal;
using terminal::TerminalView;

// The tests declare the harness before their terminals, views and windows, so those are destroyed
// first and `app` outlives them. Among the members `app` comes first for the same reason: it is
// destroyed last.
struct ViewHarness {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    qm_test::TempDir home;
    qm_test::TempDir folder;

    ViewHarness() {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        // All bindings are gathered in one keymap before it is moved into the app, since `keymap`
        // is not usable as the source of further bindings afterwards.
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        keymap.add_bindings(terminal::terminal_key_bindings());
        app.set_global(std::move(keymap));
        kit::use_builtin_icons();
        services.install(app);
        terminal::install_terminal_clipboard(app);
    }
    ~ViewHarness() {
        // Work left behind by the test's destroyed views and terminals runs first, then the wait
        // gives background work ten seconds to end. The temporary folders are removed after this
        // body, because members are destroyed once it has finished.
        app.run_until_idle();
        EXPECT_TRUE(platform::wait_for_background_ends(std::chrono::seconds(10)));
    }

    // The limit is real time, as the programs are real processes. Each turn lets the app run for
    // up to 20 ms and then moves its clock by 50 ms, so that timers in the app come due as well.
    // App timers therefore may run faster than the wall clock during a wait.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (app.run_until(done, std::chrono::milliseconds(20))) return true;
            app.advance_clock(std::chrono::milliseconds(50));
        }
        // One last look, for a condition that came true in the last turn after `run_until` had
        // given up.
        return done();
    }

    runtime::Entity<Terminal> start(std::filesystem::path program, std::vector<std::string> arguments) {
        // HOME is the harness's own temporary folder, so programs find no personal settings there,
        // and the UTF-8 locale makes them treat multi-byte text as characters.
        platform::EnvironmentMap env{
            {"HOME", home.path().string()}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
        auto started = Terminal::spawn(
            {.program = std::move(program), .arguments = std::move(arguments), .cwd = folder.path(), .extra_env = {}},
            env);
        // An EXPECT, because an ASSERT returns without a value and cannot stand in a function that
        // returns one. The message is evaluated on failure alone, so `error()` is not asked of a
        // successful start.
        EXPECT_TRUE(started) << started.error().with_causes();
        return app.new_entity<Terminal>(
            [&](runtime::Context<Terminal>& cx) { return Terminal::make(std::move(*started), cx); });
    }
    runtime::Entity<TerminalView> view_of(const runtime::Entity<Terminal>& t) {
        return app.new_entity<TerminalView>(
            [&](runtime::Context<TerminalView>& cx) { return TerminalView::make(t, cx); });
    }
    std::string screen(const runtime::Entity<Terminal>& t) { return t.read(app).screen_text(); }
};

// Without QM_SCREENSHOTS in the environment nothing is written. The folder it names has to exist,
// as saving an image does not create one.
void save_screenshot(gui::testing::TestWindow& w, const std::string& name) {
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        w.screenshot().save(QString::fromStdString(std::string(out) + "/" + name));
}

TEST(TerminalView, fits_the_grid_to_the_view_and_draws_merged_runs) {
    ViewHarness h;
    // The doubled backslashes leave `\033` for the shell's printf to turn into the escape byte.
    // The final sleep keeps the program alive, so the terminal does not exit while the test draws;
    // most shell commands below end in it for this reason.
    auto t = h.start("/bin/sh", {"-c", "printf '\\033[31mred\\033[0m plain \\033[1;44mbold\\033[0m'; sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 400});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("bold") != std::string::npos; }));
    w.draw();
    const auto& v = view.read(h.app);
    // 14 × 1.35 is 18.9, which rounds to 19.
    EXPECT_EQ(v.line_height(), 19.0f) << "14 px at 1.35";
    // The expected grid is worked out from the drawn bounds and the view's own cell size, so the
    // check holds for whatever advance the font has.
    auto [columns, rows] = terminal::grid_size(w.bounds("terminal-grid").size(), v.cell_width(), v.line_height());
    EXPECT_EQ(t.read(h.app).columns, columns);
    EXPECT_EQ(t.read(h.app).rows, rows);
    // Each row opens with the marks that keep it left to right.
    EXPECT_EQ(w.text("terminal").substr(0, 26), "\u200e\u202dred plain bold      ");
    // A width of 10 holds one column of 8 and a height of 0 holds no row; both are raised to the
    // minimum of 2 columns and 1 row.
    EXPECT_EQ(terminal::grid_size({10, 0}, 8, 19), (std::pair{2, 1}));
    save_screenshot(w, "terminal-runs.png");
}

TEST(TerminalView, keys_reach_the_program_and_the_wheel_scrolls_the_history) {
    ViewHarness h;
    // The word `raw` is printed after `stty` has run, so seeing it means the mode is set. `od -N
    // 4` then takes exactly four bytes, which are the four keys sent below: a, b, Ctrl+C and
    // Enter.
    auto t = h.start("/bin/sh", {"-c",
                                 "i=0; while [ $i -lt 100 ]; do echo line $i; i=$((i+1)); done; "
                                 "stty raw -echo; echo raw; od -An -c -N 4; sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 300});
    // Keys typed before the terminal is raw would be the line discipline's
    // (Ctrl+C a signal that ends the shell), not the program's.
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("raw") != std::string::npos; }));
    view.read(h.app).focus_handle().focus(w.window());
    w.draw();
    // 95 px are five lines of 19 px. A positive distance goes back into the history, and the
    // display offset counts the lines between the view and the bottom.
    w.scroll("terminal", {0, 19 * 5});
    EXPECT_EQ(t.read(h.app).term->with([](terminal::Emulator& e) { return e.display_offset(); }), 5);
    w.type("ab");
    w.press("ctrl-c");
    EXPECT_EQ(t.read(h.app).term->with([](terminal::Emulator& e) { return e.display_offset(); }), 0)
        << "typing brings the view back to the bottom";
    w.press("enter");
    // `od -c` prints each byte in a field four wide: the letters as they are, Ctrl+C as octal 003
    // and Enter as `\r`. The carriage return stays one because raw mode does not turn it into a
    // newline.
    EXPECT_TRUE(h.wait_for([&] { return h.screen(t).find("a   b 003  \\r") != std::string::npos; })) << h.screen(t);
}

TEST(TerminalView, a_new_touch_gesture_forgets_the_fraction_of_a_line_the_last_one_left) {
    ViewHarness h;
    auto t = h.start("/bin/sh", {"-c", "i=0; while [ $i -lt 100 ]; do echo line $i; i=$((i+1)); done; sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 300});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("line 99") != std::string::npos; }));
    w.draw();
    auto offset = [&] { return t.read(h.app).term->with([](terminal::Emulator& e) { return e.display_offset(); }); };
    const QPointF at = w.bounds("terminal").center();
    // 0.6 of a line, so one step alone moves nothing while two add up to 1.2 and move one line,
    // leaving 0.2.
    const double half = view.read(h.app).line_height() * 0.6;
    w.scroll_at(at, {0, half}, gui::ScrollPhase::Moved);
    // Had the 0.6 of the step before been kept, this one would reach 1.2 and scroll. The starting
    // step's own 0.6 still counts: the offset becomes 1 below because the next step adds to it.
    w.scroll_at(at, {0, half}, gui::ScrollPhase::Started);
    EXPECT_EQ(offset(), 0);
    w.scroll_at(at, {0, half}, gui::ScrollPhase::Moved);
    EXPECT_EQ(offset(), 1) << "within a gesture the fractions add up";
}

TEST(TerminalView, find_bar_menu_and_copy) {
    ViewHarness h;
    auto t = h.start("/bin/sh", {"-c", "echo 'an Error here'; echo 'nothing'; sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 300});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("nothing") != std::string::npos; }));
    view.read(h.app).focus_handle().focus(w.window());
    w.draw();
    w.press("ctrl-shift-f");
    ASSERT_TRUE(w.exists("terminal-find-input"));
    // The query is in lower case and the screen has `Error`, so finding it needs a search that
    // ignores case here. The match also becomes the terminal's selection, which is how the test
    // reads its text.
    w.type("error");
    EXPECT_TRUE(view.read(h.app).find()->current_match);
    EXPECT_FALSE(w.exists("terminal-find-none"));
    EXPECT_EQ(t.read(h.app).selection_text(), "Error");
    save_screenshot(w, "terminal-find.png");
    w.type("x");
    EXPECT_TRUE(w.exists("terminal-find-none")) << "no match for errorx";
    // Escape closes the bar and drops the selection that showed the match, so the copy below
    // cannot pick up a selection left by the search.
    w.press("escape");
    EXPECT_FALSE(w.exists("terminal-find"));
    EXPECT_EQ(t.read(h.app).selection_text(), std::nullopt);

    t.read(h.app).term->with([](terminal::Emulator& e) {
        // Column 4 of `an Error here` is the first `r`. A semantic selection grows from that cell
        // to the whole word, so starting it is enough and no end point is set.
        e.start_selection(terminal::SelectionType::Semantic, {0, 4}, terminal::Side::Left);
    });
    view.update(h.app, [&](TerminalView& v) { v.copy(h.app); });
    ASSERT_TRUE(h.services.clipboard->text);
    EXPECT_EQ(h.services.clipboard->text->plain, "Error");
}

TEST(TerminalView, enter_in_the_find_bar_steps_to_older_matches_and_shift_enter_to_newer_ones) {
    ViewHarness h;
    auto t = h.start("/bin/sh", {"-c", "echo 'error one'; echo 'error two'; echo done; sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 300});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("done") != std::string::npos; }));
    view.read(h.app).focus_handle().focus(w.window());
    w.draw();
    w.press("ctrl-shift-f");
    w.type("error");
    auto match_line = [&] { return view.read(h.app).find()->current_match.value().start.line; };
    EXPECT_EQ(match_line(), 1) << "the first step goes up from the screen's end";
    w.press("enter");
    EXPECT_EQ(match_line(), 0);
    w.press("shift-enter");
    EXPECT_EQ(match_line(), 1);
    EXPECT_EQ(view.read(h.app).find()->input.text(), "error") << "no new line in the query";
}

TEST(TerminalView, a_curly_underline_is_drawn_as_a_wave_and_the_others_straight) {
    ViewHarness h;
    // SGR 4:3 is the curly underline, 4 the single and 4:2 the double one.
    auto t = h.start("/bin/sh", {"-c",
                                 "printf '\\033[4:3mwavy\\033[0m \\033[4msingle\\033[0m \\033[4:2mdouble\\033[0m'; "
                                 "sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 200});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("double") != std::string::npos; }));
    w.draw();
    EXPECT_TRUE(w.exists("terminal-waves"));
    save_screenshot(w, "terminal-underlines.png");
    // A second terminal with a straight underline alone is needed to show that such a line makes
    // no waves, because the first window has them for its curly text anyway.
    auto plain = h.start("/bin/sh", {"-c", "printf '\\033[4msingle\\033[0m'; sleep 30"});
    auto plain_view = h.view_of(plain);
    gui::testing::TestWindow w2(h.app, plain_view, {640, 200});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(plain).find("single") != std::string::npos; }));
    w2.draw();
    EXPECT_FALSE(w2.exists("terminal-waves"));
}

// The runs of the first grid row whose text starts with `prefix`.
std::vector<gui::TextRun> row_runs(const gui::testing::TestWindow& w, std::string_view prefix) {
    // Nodes of a frame name their children by index: the grid's children are rows and a row's
    // children are texts. The runs of a text are joined before the comparison, since a prefix may
    // span several. The result is a copy, so it stays valid when the window draws again.
    const auto& frame = w.frame();
    for (int row : w.get("terminal-grid").children)
        for (int child : frame.nodes[static_cast<std::size_t>(row)].children) {
            const auto& runs = frame.nodes[static_cast<std::size_t>(child)].element->runs;
            std::string text;
            for (const auto& run : runs) text += run.text;
            // Past the marks that keep every row left to right.
            if (text.starts_with("\u200e\u202d" + std::string(prefix))) return runs;
        }
    // Empty when no text matches. Callers that index the result assert its size first; one that
    // joins the runs just gets an empty string.
    return {};
}

TEST(TerminalView, dim_text_and_kept_lines_are_drawn_at_two_thirds_of_the_text_alpha) {
    ViewHarness h;
    // The shell stops in `read` until the Return written below, so the kept lines are in the
    // emulator before the program prints its own.
    auto t = h.start("/bin/sh", {"-c", "read x; printf 'plain \\033[2mfaint\\033[0m $ '; sleep 30"});
    // As a kept terminal comes back: the old text first, then the program's.
    t.read(h.app).term->with(
        [](terminal::Emulator& e) { e.write_local(terminal::kept_display_text("$ make test\nall 12 passed\n")); });
    // The terminal's driver is in its default mode here and turns the carriage return into the
    // newline that ends `read`.
    t.read(h.app).write("\r");
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 200});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("faint") != std::string::npos; })) << h.screen(t);
    w.draw();
    save_screenshot(w, "terminal-dim.png");

    // The row is drawn as three runs: `plain ` in the normal colour, `faint` dimmed, and the rest
    // after the reset. The index checks below depend on this split.
    const auto fresh = row_runs(w, "plain");
    ASSERT_GE(fresh.size(), 3u);
    ASSERT_EQ(fresh[1].text, "faint");
    const QColor normal = *fresh[0].style.color;
    const QColor dim = *fresh[1].style.color;
    // `QColor::rgb()` leaves the alpha out, so this line compares the hue and the next one the
    // fading: a text alpha of 1 would become 0.66.
    EXPECT_EQ(dim.rgb(), normal.rgb());
    EXPECT_NEAR(dim.alphaF(), normal.alphaF() * 0.66, 0.01);
    EXPECT_EQ(*fresh[2].style.color, normal) << "the prompt after the reset";
    // The third text is the line that `kept_display_text` adds to mark where the last run's output
    // ends; it is faded like the kept lines.
    for (std::string_view kept : {"$ make test", "all 12 passed", "\u2500\u2500 from the last run"}) {
        const auto runs = row_runs(w, kept);
        ASSERT_FALSE(runs.empty()) << kept;
        EXPECT_NEAR(runs[0].style.color->alphaF(), normal.alphaF() * 0.66, 0.01) << kept;
    }
}

// A window that settles lays the view out narrower first: the kept rows
// are drawn whole again once it has its own width.
TEST(TerminalView, kept_rows_are_drawn_whole_again_after_a_narrower_first_layout) {
    ViewHarness h;
    auto t = h.start("/bin/sh", {"-c", "sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {1000, 200});
    // Lays out, fits the grid, and draws what the new grid holds.
    auto settle = [&] {
        w.draw();
        h.app.run_until_idle();
        // The first draw may have built its rows from the grid's old size, as the grid is fitted
        // to the bounds that the layout finds. Marking the view as changed makes the second draw
        // build them anew.
        view.update(h.app, [](TerminalView&, runtime::Context<TerminalView>& cx) { cx.notify(); });
        w.draw();
    };
    settle();
    const int columns = t.read(h.app).columns;
    ASSERT_GT(columns, 40);
    std::string long_line;
    // Thirty characters more than a row holds, so the line wraps onto a second row even at full
    // width. The running alphabet makes a lost or shifted piece show in the comparison.
    for (int i = 0; i < columns + 30; ++i) long_line.push_back(static_cast<char>('a' + i % 26));
    // Exactly one full row, the edge case that must fill its last column without wrapping.
    const std::string row(static_cast<std::size_t>(columns), 'R');
    t.read(h.app).term->with(
        [&](terminal::Emulator& e) { e.write_local(terminal::kept_display_text(long_line + "\n" + row)); });
    w.resize({500, 200});
    settle();
    // Makes sure that the grid really became narrower; otherwise nothing would have been wrapped
    // anew and the checks below would prove nothing.
    ASSERT_LT(t.read(h.app).columns, columns);
    w.resize({1000, 200});
    settle();
    ASSERT_EQ(t.read(h.app).columns, columns);
    auto drawn = [&](std::string_view prefix) {
        std::string text;
        for (const auto& run : row_runs(w, prefix)) text += run.text;
        return text;
    };
    // The first row can show just the first `columns` characters of the long line; its other 30
    // are on the next row.
    EXPECT_NE(drawn(long_line.substr(0, 8)).find(long_line.substr(0, static_cast<std::size_t>(columns))),
              std::string::npos);
    EXPECT_NE(drawn("RRRR").find(row), std::string::npos);
    t.read(h.app).term->with([](terminal::Emulator& e) { e.select_all(); });
    // The long line takes two rows but has no newline inside the selected text: a wrapped line is
    // joined again, and the one newline expected is the one that was written.
    EXPECT_NE(t.read(h.app).selection_text().value_or("").find(long_line + "\n" + row), std::string::npos);
}

TEST(TerminalView, a_row_that_starts_with_hebrew_is_drawn_from_its_first_column_with_its_marks) {
    ViewHarness h;
    // Hebrew, then Latin; and a letter with a combining acute accent.
    auto t = h.start("/bin/sh", {"-c", "printf '\327\251\327\234\327\225\327\235 abc\\nabe\\314\\201\\n'; sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 200});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("ab") != std::string::npos; })) << h.screen(t);
    w.draw();
    // The ink of the first row lies in its first columns, not at the right.
    const QImage shot = w.screenshot();
    const QRectF grid = w.bounds("terminal-grid");
    const float cell = view.read(h.app).cell_width();
    const int top = static_cast<int>(grid.top()),
              bottom = static_cast<int>(grid.top() + view.read(h.app).line_height());
    // Two pixels in from the right edge and two down from the top, far beyond the row's eight
    // cells, so the sample is the colour of an empty cell when the row is drawn from the left.
    const QColor background = shot.pixelColor(static_cast<int>(grid.right()) - 2, top + 2);
    // Stays -1 when no pixel differs from the background. The assertion below needs this, since an
    // empty row would pass the comparison with the limit.
    int right_ink = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = static_cast<int>(grid.left()); x < static_cast<int>(grid.right()); ++x)
            if (shot.pixelColor(x, y) != background) right_ink = std::max(right_ink, x);
    ASSERT_GE(right_ink, 0) << "the row was drawn";
    // Four Hebrew letters, a blank and `abc` make eight cells; the limit of twelve leaves four to
    // spare. A row laid out from right to left would have ink near the grid's right edge instead.
    EXPECT_LT(right_ink, grid.left() + 12 * cell) << "the row is drawn from the left, over its eight cells";
    const auto marked = row_runs(w, "ab");
    ASSERT_FALSE(marked.empty());
    // Eleven bytes: three for each of the two direction marks, three for `abe` and two for the
    // combining accent. The accent must follow its letter in the same run.
    EXPECT_EQ(marked.front().text.substr(0, 11), "\u200e\u202dabe\xcc\x81");
}

// Characters the terminal's font lacks come from fonts of other widths: the
// cells after them still start at their own columns, as a grid draws them.
TEST(TerminalView, cells_after_a_fallback_or_wide_glyph_are_drawn_at_their_own_columns) {
    ViewHarness h;
    // x, Devanagari KA, y z, a blank, a wide ideograph over two columns, w.
    auto t = h.start("/bin/sh", {"-c", "printf 'x\340\244\225yz \344\270\255w\n'; sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 200});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find('w') != std::string::npos; })) << h.screen(t);
    w.draw();
    const auto& frame = w.frame();
    const QRectF grid = w.bounds("terminal-grid");
    const float cell = view.read(h.app).cell_width();
    // Where each character's cell begins, read from the texts of the first
    // row: a text's characters are cells side by side from its left edge.
    std::map<std::string, double> column_of;
    const int first_row = w.get("terminal-grid").children.front();
    for (int child : frame.nodes[static_cast<std::size_t>(first_row)].children) {
        const auto& node = frame.nodes[static_cast<std::size_t>(child)];
        std::string text;
        for (const auto& run : node.element->runs) text += run.text;
        // UTF-32 gives one element per character, so the loop below counts characters and not
        // UTF-8 bytes.
        const std::u32string chars = QString::fromStdString(text).toStdU32String();
        // The text's left edge as a column; for example, a text that starts five cell widths into
        // the grid gives 5.
        double at = (node.bounds.left() - grid.left()) / cell;
        for (char32_t c : chars) {
            // The direction marks are characters of the text but take up no cell, so they must not
            // advance the column.
            if (c == U'\u200e' || c == U'\u202d' || c == U'\u202c') continue;
            std::string key;
            base::append_utf8(key, c);
            // `emplace` keeps the first place found, so a blank that occurs several times does not
            // overwrite its entry.
            column_of.emplace(key, at);
            // Adds one column even for the wide ideograph. If `w` came right after it in the same
            // text it would be counted at 6, so the 7 expected below fails unless `w` has been
            // placed at its own column.
            at += 1;
        }
    }
    const std::pair<const char*, double> expected[] = {{"x", 0}, {"\u0915", 1}, {"y", 2},
                                                       {"z", 3}, {"\u4e2d", 5}, {"w", 7}};
    for (const auto& [character, column] : expected) {
        ASSERT_TRUE(column_of.contains(character)) << character;
        EXPECT_NEAR(column_of[character], column, 0.01) << character;
    }
}

TEST(TerminalView, ctrl_click_on_a_path_opens_it) {
    ViewHarness h;
    auto t = h.start("/bin/sh", {"-c", "echo 'fail at src/main.cpp:12:5 now'; sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 300});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("now") != std::string::npos; }));
    w.draw();
    std::vector<terminal::TerminalViewEvent> events;
    auto subscription = h.app.subscribe<terminal::TerminalViewEvent>(
        view, [&](const terminal::TerminalViewEvent& e) { events.push_back(e); });
    const auto grid = w.bounds("terminal-grid");
    const float cw = view.read(h.app).cell_width();
    // `src` begins at column 8, after `fail at `, so 10.5 cells is the middle of the `c` at column
    // 10. The press is inside the path and not at its start, so the link has to be found from one
    // of its cells.
    w.click_at({grid.x() + cw * 10.5, grid.y() + 5}, Qt::ControlModifier);
    ASSERT_EQ(events.size(), 1u);
    auto* open = std::get_if<terminal::OpenLink>(&events[0]);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->link, (terminal::Link{terminal::FileLink{"src/main.cpp", 12}}));
}

// Real programs drawn: pictures for a person to look at.
TEST(TerminalView, screenshots_of_ls_vim_and_htop) {
    ViewHarness h;
    std::filesystem::create_directories(h.folder.path() / "folder");
    std::ofstream(h.folder.path() / "notes.txt") << "hello\n";
    std::ofstream(h.folder.path() / "run.sh") << "#!/bin/sh\n";
    ::chmod((h.folder.path() / "run.sh").c_str(), 0755);
    std::ofstream(h.folder.path() / "main.cpp") << "#include <cstdio>\n\n// A comment\nint main() {\n"
                                                   "    std::printf(\"hello %d\\n\", 42);\n    return 0;\n}\n";
    {
        auto t = h.start("/bin/ls", {"--color=always", "-l", "-a"});
        auto view = h.view_of(t);
        gui::testing::TestWindow w(h.app, view, {800, 300});
        // `ls` has ended before the window draws, so this also shows that the screen of an exited
        // program can still be drawn.
        ASSERT_TRUE(h.wait_for([&] { return t.read(h.app).exited; }));
        w.draw();
        EXPECT_NE(w.text("terminal").find("notes.txt"), std::string::npos);
        save_screenshot(w, "terminal-ls.png");
    }
    {
        // `-u NONE` keeps vim from reading a vimrc and `-N` turns Vi compatibility off, so the
        // picture does not depend on the machine's settings.
        auto t = h.start("/usr/bin/vim", {"-u", "NONE", "-N", "-c", "syntax on", "-c", "set number", "main.cpp"});
        auto view = h.view_of(t);
        gui::testing::TestWindow w(h.app, view, {800, 400});
        // Drawing inside the condition fits the terminal's grid to the window while vim is
        // starting, so that it paints for the final size.
        ASSERT_TRUE(h.wait_for([&] {
            w.draw();
            return h.screen(t).find("return 0;") != std::string::npos;
        })) << h.screen(t);
        // The condition is never true, so this simply runs the app for 300 ms while vim finishes
        // painting. The result is false by design and is ignored.
        h.wait_for([] { return false; }, std::chrono::milliseconds(300));
        w.draw();
        EXPECT_TRUE(t.read(h.app).term->with([](terminal::Emulator& e) { return e.modes().alternate_screen; }));
        save_screenshot(w, "terminal-vim.png");
        // Escape leaves whatever mode vim is in, `:q!` quits without saving, and the carriage
        // return runs the command.
        t.read(h.app).write("\x1b:q!\r");
        EXPECT_TRUE(h.wait_for([&] { return t.read(h.app).exited; }));
    }
    {
        auto t = h.start("/usr/bin/htop", {});
        auto view = h.view_of(t);
        gui::testing::TestWindow w(h.app, view, {900, 450});
        ASSERT_TRUE(h.wait_for([&] {
            w.draw();
            return h.screen(t).find("PID") != std::string::npos;
        })) << h.screen(t);
        // The header with `PID` can be there before the process rows are, so the app runs for
        // another half second before the picture is taken.
        h.wait_for([] { return false; }, std::chrono::milliseconds(500));
        w.draw();
        save_screenshot(w, "terminal-htop.png");
        t.read(h.app).write("q");
        EXPECT_TRUE(h.wait_for([&] { return t.read(h.app).exited; }));
    }
}

}  // namespace

namespace {

// A raw-mode program that switches mouse reporting on and prints what it
// reads as hex, one read a line.
constexpr const char* mouse_echo = R"(
import os, sys, tty
fd = sys.stdin.fileno()
tty.setraw(fd)
os.write(1, b"\x1b[?1049h\x1b[?1000h\x1b[?1006h\x1b[?1007hready\r\n")
while True:
    data = os.read(fd, 4096)
    os.write(1, b"got " + data.hex().encode() + b"\r\n")
    if data == b"q": break
)";

std::string hex(std::string_view bytes) {
    std::string out;
    // The loop takes `unsigned char` because a plain `char` may be signed, and a byte from 0x80 up
    // would then be formatted as a negative number. The escape byte, for example, gives `1b`.
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

// Everything the program read, whichever reads it came in.
std::string received(const std::string& screen) {
    // One key or report may arrive split over several reads, or several in one read. Joining the
    // parts makes the result independent of that: `got 1b5b` and `got 41` on two lines give
    // `1b5b41`.
    std::string all;
    std::size_t at = 0;
    while ((at = screen.find("got ", at)) != std::string::npos) {
        at += 4;
        std::size_t end = screen.find('\n', at);
        // The last line may have no newline behind it; its part then runs to the end of the
        // screen's text.
        all += screen.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return all;
}

TEST(TerminalView, clicks_and_the_wheel_are_reported_to_a_program_that_asks) {
    ViewHarness h;
    auto t = h.start("/usr/bin/python3", {"-c", mouse_echo});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 300});
    // The program writes `ready` in the same write as its mode switches and after them, so once it
    // is on the screen, mouse reporting is on.
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("ready") != std::string::npos; })) << h.screen(t);
    w.draw();
    const auto grid = w.bounds("terminal-grid");
    const float cw = view.read(h.app).cell_width();
    const float lh = view.read(h.app).line_height();
    w.click_at({grid.x() + cw * 2.5, grid.y() + lh * 1.5});
    // The click falls in column 2 and row 1 counted from 0, which the report gives as 3;2 counted
    // from 1. The final `M` stands for the press and `m` for the release.
    EXPECT_TRUE(h.wait_for([&] { return received(h.screen(t)) == hex("\x1b[<0;3;2M\x1b[<0;3;2m"); })) << h.screen(t);
    // Two lines of wheel give two reports, one per line. Button 64 is the wheel turned up, and the
    // pointer is in the first cell, hence 1;1.
    w.scroll_at({grid.x() + cw * 0.5, grid.y() + lh * 0.5}, {0, lh * 2});
    EXPECT_TRUE(h.wait_for([&] {
        return received(h.screen(t)) == hex("\x1b[<0;3;2M\x1b[<0;3;2m\x1b[<64;1;1M\x1b[<64;1;1M");
    })) << h.screen(t);
    EXPECT_EQ(t.read(h.app).selection_text(), std::nullopt) << "a reported press starts no selection";
    // The program ends on a read that is exactly `q`. The waits above have seen all earlier input
    // echoed, so nothing is left to arrive together with it.
    t.read(h.app).write("q");
    EXPECT_TRUE(h.wait_for([&] { return t.read(h.app).exited; }));
}

}  // namespace

namespace {

TEST(TerminalView, dragging_above_the_view_scrolls_back_and_the_selection_follows) {
    ViewHarness h;
    auto t = h.start("/bin/sh", {"-c", "i=0; while [ $i -lt 60 ]; do echo line $i; i=$((i+1)); done; sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 300});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("line 59") != std::string::npos; }));
    w.draw();
    const auto grid = w.bounds("terminal-grid");
    const float lh = view.read(h.app).line_height();
    auto offset = [&] { return t.read(h.app).term->with([](terminal::Emulator& e) { return e.display_offset(); }); };
    w.press_at({grid.x() + 30, grid.y() + lh * 3.5});
    w.move_pressed({grid.x() + 30, grid.y() - 4});
    // The autoscroll moves one line every 60 ms, so 180 ms of the app's clock bring the offset to
    // 3. It goes on without further mouse events while the pointer rests above the grid.
    w.advance(std::chrono::milliseconds(60 * 3));
    EXPECT_EQ(offset(), 3);
    // The button is still down, so this continues the selection and ends the scrolling alone.
    w.move_pressed({grid.x() + 30, grid.y() + lh * 1.5});
    w.advance(std::chrono::milliseconds(60 * 3));
    EXPECT_EQ(offset(), 3) << "back inside, the scrolling stops";
    w.release_at({grid.x() + 30, grid.y() + lh * 1.5});
    // The pressed end stays with its text while the view scrolls, and lines above the screen's top
    // have negative numbers. Lines -2 to 3 are six rows, with five newlines between them.
    auto text = t.read(h.app).selection_text();
    ASSERT_TRUE(text);
    // From the pressed row (line 3) up to row 1 of the view scrolled back by 3 (line -2).
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 5) << *text;
}

}  // namespace

namespace {

TEST(TerminalView, a_drag_stops_scrolling_once_the_view_lost_the_focus) {
    ViewHarness h;
    auto t = h.start("/bin/sh", {"-c", "i=0; while [ $i -lt 60 ]; do echo line $i; i=$((i+1)); done; sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 300});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("line 59") != std::string::npos; }));
    w.draw();
    const auto grid = w.bounds("terminal-grid");
    auto offset = [&] { return t.read(h.app).term->with([](terminal::Emulator& e) { return e.display_offset(); }); };
    w.press_at({grid.x() + 30, grid.y() + 40});
    w.move_pressed({grid.x() + 30, grid.y() - 4});
    w.advance(std::chrono::milliseconds(60 * 2));
    ASSERT_EQ(offset(), 2);
    // The button is still down and the pointer still above the grid, so the lost focus alone has
    // to end the loop. Three more steps would have brought the offset to 5.
    w.window().blur();
    w.advance(std::chrono::milliseconds(60 * 3));
    EXPECT_EQ(offset(), 2);
}

// Echoes, in hexadecimal, every read of its raw input.
constexpr const char* raw_echo = R"(
import os, sys, tty
fd = sys.stdin.fileno()
tty.setraw(fd)
os.write(1, b"ready\r\n")
while True:
    data = os.read(fd, 4096)
    os.write(1, b"got " + data.hex().encode() + b"\r\n")
    if data.endswith(b"q"): break
)";

TEST(TerminalView, an_input_methods_composition_shows_at_the_cursor_and_only_its_commits_reach_the_program) {
    ViewHarness h;
    auto t = h.start("/usr/bin/python3", {"-c", raw_echo});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 300});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("ready") != std::string::npos; })) << h.screen(t);
    view.read(h.app).focus_handle().focus(w.window());
    w.draw();

    // Composed text that is not committed: the view draws it over the grid and the program
    // receives none of it.
    w.input_method("ni");
    ASSERT_TRUE(w.exists("terminal-preedit"));
    EXPECT_EQ(w.text("terminal-preedit"), "ni");
    save_screenshot(w, "terminal-preedit.png");
    const auto grid = w.bounds("terminal-grid");
    const auto cursor = t.read(h.app).term->with([](terminal::Emulator& e) { return e.cursor(); });
    // The composition begins exactly at the cursor's cell, which is its column and line times the
    // cell size, measured from the grid's corner.
    EXPECT_EQ(w.bounds("terminal-preedit").topLeft(), QPointF(grid.x() + cursor.column * view.read(h.app).cell_width(),
                                                              grid.y() + cursor.line * view.read(h.app).line_height()));
    // The committed text is empty already, so the check below cannot tell by itself whether the
    // key was sent. The bytes compared at the end can: they contain one Left, the one pressed
    // after the composition.
    w.press("left");
    EXPECT_EQ(view.read(h.app).text_input().committed(), "") << "a key the input method composes with is not sent";

    w.input_method("", QString::fromUtf8("\u4f60"));
    EXPECT_FALSE(w.exists("terminal-preedit"));
    w.type("a");
    EXPECT_EQ(view.read(h.app).text_input().committed(), "\u4f60a");
    // A commit that replaces the last character it wrote.
    QInputMethodEvent replace;
    // The replaced range starts one unit before the cursor and is one unit long, so the `a` is
    // taken back. The program sees this as one DEL followed by `x`.
    replace.setCommitString("x", -1, 1);
    w.window().dispatch_input_method(replace);
    EXPECT_EQ(view.read(h.app).text_input().committed(), "\u4f60x");
    w.press("left");
    EXPECT_EQ(view.read(h.app).text_input().committed(), "") << "an encoded key ends what can be replaced";
    w.type("q");
    // The ideograph, `a`, DEL, `x`, the Left key's `ESC [ D` and `q`, in the order they were sent.
    // Neither the composed `ni` nor the first Left is among them.
    EXPECT_TRUE(h.wait_for([&] { return received(h.screen(t)) == hex("\u4f60a\x7fx\x1b[Dq"); })) << h.screen(t);
}

TEST(TerminalView, paste_and_ask_hold_shift_and_prefer_copied_files_and_the_trimmed_screen) {
    ViewHarness h;
    auto t = h.start("/usr/bin/python3", {"-c", mouse_echo});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 300});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("ready") != std::string::npos; })) << h.screen(t);
    view.read(h.app).focus_handle().focus(w.window());
    w.draw();
    // Text and files are both on the clipboard, and the files win. A path with a blank is put in
    // quotes, and each path is followed by a blank so that the next word stays apart.
    h.services.clipboard->text = gui::ClipboardText{.plain = "ignored text", .html = {}};
    h.services.clipboard->paths = {"/tmp/a b.png", "/tmp/plain.txt"};
    w.press("ctrl-shift-v");
    EXPECT_TRUE(h.wait_for([&] { return received(h.screen(t)) == hex("\"/tmp/a b.png\" /tmp/plain.txt "); }))
        << h.screen(t);
    // With no files left the same key pastes the text. The screen keeps the earlier output, so the
    // expected string grows from check to check.
    h.services.clipboard->paths.clear();
    w.press("ctrl-shift-v");
    EXPECT_TRUE(h.wait_for([&] {
        return received(h.screen(t)) == hex("\"/tmp/a b.png\" /tmp/plain.txt ignored text");
    })) << h.screen(t);
    // The plain keys are the program's: vim's block selection, the clear key.
    w.press("ctrl-v");
    w.press("ctrl-l");
    EXPECT_TRUE(h.wait_for([&] {
        return received(h.screen(t)) == hex("\"/tmp/a b.png\" /tmp/plain.txt ignored text\x16\x0c");
    })) << h.screen(t);

    std::vector<terminal::TerminalViewEvent> events;
    auto subscription = h.app.subscribe<terminal::TerminalViewEvent>(
        view, [&](const terminal::TerminalViewEvent& e) { events.push_back(e); });
    // Nothing is selected, so the question is about the screen's text. The blank rows below the
    // output are trimmed, which the check for a final newline shows.
    w.press("ctrl-shift-l");
    ASSERT_EQ(events.size(), 1u);
    auto* ask = std::get_if<terminal::AskAbout>(&events[0]);
    ASSERT_TRUE(ask);
    EXPECT_TRUE(ask->text.starts_with("ready\n")) << ask->text;
    EXPECT_FALSE(ask->text.ends_with("\n"));
    t.read(h.app).write("q");
    EXPECT_TRUE(h.wait_for([&] { return t.read(h.app).exited; }));
}

}  // namespace

namespace {

// The move comes first to put the pointer at the place of the click, with no button held. The draw
// at the end is needed because the menu can be looked up only in a frame drawn after it opened.
void right_click(gui::testing::TestWindow& w, QPointF at) {
    w.window().dispatch_mouse_move({at, std::nullopt, {}});
    w.window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
    w.window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
    w.draw();
}

TEST(TerminalView, the_context_menu_follows_the_selection) {
    ViewHarness h;
    auto t = h.start("/bin/sh", {"-c", "echo some output; sleep 30"});
    auto view = h.view_of(t);
    gui::testing::TestWindow w(h.app, view, {640, 300});
    ASSERT_TRUE(h.wait_for([&] { return h.screen(t).find("output") != std::string::npos; }));
    w.draw();
    right_click(w, {100, 100});
    ASSERT_TRUE(w.exists("popup-menu"));
    // Without a selection there is nothing to copy, so the first item is there but disabled, and
    // the item about the chat names the screen.
    EXPECT_FALSE(w.enabled("popup-menu-item-0"));
    EXPECT_EQ(w.text("popup-menu-item-0").substr(0, 4), "Copy");
    // Each label is compared by its beginning, 28 bytes here, so whatever text follows it in the
    // item does not matter.
    EXPECT_EQ(w.text("popup-menu-item-5").substr(0, 28), "Ask in Chat About the Screen");
    save_screenshot(w, "terminal-menu.png");
    // Closes the first menu, so that the second right click opens one built after the selection
    // was made.
    w.press("escape");
    view.update(h.app, [&](TerminalView& v) { v.select_all(h.app); });
    right_click(w, {100, 100});
    EXPECT_TRUE(w.enabled("popup-menu-item-0"));
    EXPECT_EQ(w.text("popup-menu-item-5").substr(0, 31), "Ask in Chat About the Selection");
}

}  // namespace
