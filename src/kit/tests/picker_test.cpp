/*
 * Tests the picker dialog by typing, pressing keys and clicking in a test window, with two
 * delegates that supply the rows. Typing makes the picker call the delegate's search, whose task
 * replaces the delegate's rows and then reports through results_changed. The picker hands its
 * selection back through select, and confirm acts on the index last stored there. Both delegates
 * write to the fixture's log, so a test can check what was done as well as what is shown. Searches
 * run as tasks, so the app has to go idle before filtered rows are read.
 */
#include "kit/picker.h"

#include <gtest/gtest.h>

#include "kit/tests/overlay_fixture.h"

namespace kit::tests {
namespace {

using namespace std::chrono_literals;

// Filters a fixed list by substring; a search of "slow" takes 100 ms.
struct Fruits : PickerDelegate {
    std::vector<std::string> all{"apple", "banana", "cherry", "mango"};
    std::vector<std::string> rows = all;
    std::optional<IndexPath> selected;
    std::vector<std::string>* log;
    explicit Fruits(std::vector<std::string>* l) : log(l) {}

    std::size_t row_count() const override { return rows.size(); }
    runtime::Task<void> search(std::string query, runtime::WeakEntity<Picker> picker, runtime::App& app) override {
        // The coroutine is a lambda without captures that gets what it needs as parameters.
        // Parameters are kept in the coroutine's frame across the wait, while captures would die
        // with the temporary lambda at the end of this statement. The list is passed by value for
        // the same reason; app is a reference and must outlive the task.
        return [](std::string query, runtime::WeakEntity<Picker> picker, runtime::App& app,
                  std::vector<std::string> all) -> runtime::Task<void> {
            if (query.starts_with("slow")) co_await app.timer(100ms);
            std::vector<std::string> found;
            // The "slow" prefix only asks for the delay and is cut off before matching: "slowzz"
            // looks for "zz", and a bare "slow" looks for the empty string, which matches every
            // fruit.
            for (const auto& f : all)
                if (f.find(query.starts_with("slow") ? query.substr(4) : query) != std::string::npos)
                    found.push_back(f);
            (void)picker.update(app, [&](Picker& p, runtime::Context<Picker>& cx) {
                // The new rows go in before results_changed, so that the picker does not work from
                // the old list when it is told of the change.
                p.delegate_as<Fruits>().rows = std::move(found);
                p.results_changed(cx, true);
            });
        }(std::move(query), std::move(picker), app, all);
    }
    std::optional<gui::Element> render_row(const IndexPath& index, gui::Window& w, runtime::App&) const override {
        if (index.row >= rows.size()) return std::nullopt;
        // An empty selected equals no index, so without a selection no row is drawn as selected.
        return picker_row(w, selected == index).child(rows[index.row]);
    }
    void select(std::optional<IndexPath> index) override { selected = index; }
    void confirm(bool, const PickerPlace& place) override {
        // With no selection, or one past the end of the filtered rows, this returns before
        // close_dialog, so the dialog stays open and nothing is logged.
        if (!selected || selected->row >= rows.size()) return;
        place.close_dialog();
        log->push_back("open " + rows[selected->row]);
    }
    void cancel(const PickerPlace& place) override {
        place.close_dialog();
        log->push_back("cancel");
    }
};

// Members are built in the order they are declared: the picker needs app and log, and the window
// needs app and page. The constructor's body runs after them, so the themes and the keymap are
// installed once the window already exists.
struct PickerTest : ::testing::Test {
    PickerTest() {
        install_themes(app);
        install_keymap(app);
    }
    runtime::TestApp app;
    std::vector<std::string> log;
    runtime::Entity<Picker> picker = Picker::create(app, std::make_unique<Fruits>(&log), "Find a fruit\u2026");
    runtime::Entity<FnView> page = make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    gui::testing::TestWindow w{app, page, {800, 600}};
    const Fruits& fruits() { return picker.read(app).delegate_as<Fruits>(); }
};

TEST_F(PickerTest, types_moves_and_confirms_the_selected_row) {
    open_picker_dialog(w.window(), picker);
    w.draw();
    EXPECT_EQ(w.text("picker-row-0"), "apple");
    ASSERT_TRUE(w.exists("picker-row-3"));
    w.type("an");
    // The search is a task, so the rows change only once it has run.
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(fruits().rows, (std::vector<std::string>{"banana", "mango"}));
    EXPECT_EQ(fruits().selected, (IndexPath{0, 0, 0}));
    w.press("down");
    // The first number is the section and the second the row within it. Fruits does not override
    // the section methods, so its rows are in section 0.
    EXPECT_EQ(fruits().selected, (IndexPath{0, 1, 0}));
    w.press("down");  // wraps
    EXPECT_EQ(fruits().selected, (IndexPath{0, 0, 0}));
    // Up from row 0 of two wraps to row 1, so Enter opens "mango" and not "banana".
    w.press("up");
    w.press("enter");
    EXPECT_EQ(log, (std::vector<std::string>{"open mango"}));
    EXPECT_EQ(w.window().dialog_count(), 0u);
}

TEST_F(PickerTest, a_click_confirms_its_row_and_escape_cancels) {
    open_picker_dialog(w.window(), picker);
    w.draw();
    // No key has moved the selection, and confirm reads selected rather than being given a row, so
    // "cherry" in the log shows that the click selected row 2 first.
    w.click("picker-row-2");
    EXPECT_EQ(log, (std::vector<std::string>{"open cherry"}));
    open_picker_dialog(w.window(), picker);
    w.draw();
    w.press("escape");
    EXPECT_EQ(log.back(), "cancel");
    EXPECT_EQ(w.window().dialog_count(), 0u);
}

TEST_F(PickerTest, only_the_newest_search_applies_and_enter_on_no_rows_does_nothing) {
    open_picker_dialog(w.window(), picker);
    w.draw();
    w.type("slowa");  // each keystroke a search; all but the last are dropped
    w.press("backspace");
    // The field now holds "slowzz", so this search waits 100 ms and then finds no fruit containing
    // "zz".
    w.type("zz");
    app.run_until_idle();
    // Going idle does not move the clock, so the search is still waiting on its timer; 200 ms
    // takes it past the 100 ms.
    app.advance_clock(200ms);
    w.draw();
    EXPECT_TRUE(fruits().rows.empty());
    EXPECT_EQ(w.text("picker-empty"), "No results found.");
    EXPECT_FALSE(fruits().selected.has_value());
    w.press("enter");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(w.window().dialog_count(), 1u);
}

// Two titled sections and an untitled one, filtered synchronously by the
// search task; an empty section keeps its place but shows nothing.
struct Shelves : PickerDelegate {
    struct Shelf {
        std::string title;
        std::vector<std::string> all;
        std::vector<std::string> rows;
    };
    std::vector<Shelf> shelves{{"Fruit", {"apple", "pear"}, {}}, {"", {"leek"}, {}}, {"Nuts", {"pecan"}, {}}};
    std::optional<IndexPath> selected;
    std::vector<std::string>* log;
    explicit Shelves(std::vector<std::string>* l) : log(l) {
        // The table above leaves rows empty, so they are filled here for the counts to be right
        // before a search has run.
        for (auto& shelf : shelves) shelf.rows = shelf.all;
    }

    std::size_t row_count() const override {
        std::size_t n = 0;
        for (const auto& shelf : shelves) n += shelf.rows.size();
        return n;
    }
    std::size_t section_count() const override { return shelves.size(); }
    std::size_t section_row_count(std::size_t s) const override { return shelves[s].rows.size(); }
    std::string section_title(std::size_t s) const override { return shelves[s].title; }
    // Unlike Fruits, this filters the shelves in place inside update and never waits, so it needs
    // no copy of the items.
    runtime::Task<void> search(std::string query, runtime::WeakEntity<Picker> picker, runtime::App& app) override {
        return [](std::string query, runtime::WeakEntity<Picker> picker, runtime::App& app) -> runtime::Task<void> {
            (void)picker.update(app, [&](Picker& p, runtime::Context<Picker>& cx) {
                for (auto& shelf : p.delegate_as<Shelves>().shelves) {
                    shelf.rows.clear();
                    for (const auto& item : shelf.all)
                        if (item.find(query) != std::string::npos) shelf.rows.push_back(item);
                }
                p.results_changed(cx, true);
            });
            // Without this the lambda would contain no coroutine keyword and would be a plain
            // function that returns no task.
            co_return;
        }(std::move(query), std::move(picker), app);
    }
    std::optional<gui::Element> render_row(const IndexPath& index, gui::Window& w, runtime::App&) const override {
        return picker_row(w, selected == index).child(shelves[index.section].rows[index.row]);
    }
    void select(std::optional<IndexPath> index) override { selected = index; }
    // This does not close the dialog, which lets the test press Enter and then go on to try Escape
    // in the same picker.
    void confirm(bool, const PickerPlace&) override {
        if (selected) log->push_back(shelves[selected->section].rows[selected->row]);
    }
    void cancel(const PickerPlace& place) override {
        place.close_dialog();
        log->push_back("cancel");
    }
};

TEST_F(PickerTest, sections_show_titles_over_their_rows_and_the_selection_skips_them_round_the_ends) {
    auto shelves = Picker::create(app, std::make_unique<Shelves>(&log),
                                  PickerOptions{.placeholder = "Find", .escape_clears_query = true});
    open_picker_dialog(w.window(), shelves);
    app.run_until_idle();
    w.draw();
    const auto& d = shelves.read(app).delegate_as<Shelves>();
    EXPECT_EQ(w.text("picker-section-0"), "Fruit");
    EXPECT_FALSE(w.exists("picker-section-1"));  // untitled
    EXPECT_EQ(w.text("picker-section-2"), "Nuts");
    // Row ids count on through the sections: apple 0, pear 1, leek 2, pecan 3. An IndexPath starts
    // again in each section, so the same pecan is {2, 0, 0}.
    EXPECT_EQ(w.text("picker-row-3"), "pecan");
    EXPECT_EQ(d.selected, (IndexPath{0, 0, 0}));
    w.press("up");  // from the first row to the last
    EXPECT_EQ(d.selected, (IndexPath{2, 0, 0}));
    w.press("down");
    EXPECT_EQ(d.selected, (IndexPath{0, 0, 0}));
    // Two steps from apple: first to pear at {0, 1, 0}, then over the section boundary to leek at
    // {1, 0, 0}.
    w.press("down");
    w.press("down");
    EXPECT_EQ(d.selected, (IndexPath{1, 0, 0}));

    // A section whose rows all went shows no title.
    w.type("pe");
    // "pe" leaves pear and pecan, so pecan's id drops from row 3 to row 1 while its section keeps
    // number 2. The selection was on leek, which is gone, and returns to the first row.
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(w.text("picker-section-0"), "Fruit");
    EXPECT_FALSE(w.exists("picker-section-1"));
    EXPECT_EQ(w.text("picker-row-1"), "pecan");
    EXPECT_EQ(d.selected, (IndexPath{0, 0, 0}));
    w.press("enter");
    EXPECT_EQ(log, (std::vector<std::string>{"pear"}));

    // Escape empties the field first, and closes the picker only then.
    w.press("escape");
    // Emptying the field leads to another search, which must finish before the fourth row is back.
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(shelves.read(app).query_input().text(), "");
    EXPECT_TRUE(w.exists("picker-row-3"));
    EXPECT_EQ(w.window().dialog_count(), 1u);
    w.press("escape");
    EXPECT_EQ(log.back(), "cancel");
    EXPECT_EQ(w.window().dialog_count(), 0u);
}

}  // namespace
}  // namespace kit::tests
