// What a view draws from: element state kept under the place that asked for
// it (a view, or a list's row), the models a view observes, and the focus.
// Whatever a view or a row did not read does not draw it again.

#include <map>

#include <gtest/gtest.h>

#include "gui/list_element.h"
#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

// Changes the count and notifies in the same update; the notification is what has the readers of
// the count drawn again with the new number.
void bump(runtime::Entity<int> count, runtime::App& app) {
    count.update(app, [](int& n, runtime::Context<int>& cx) {
        ++n;
        cx.notify();
    });
}

// A row that counts its clicks in element state under one id, whichever
// list it is in; the view around the lists keeps a count under that id too.
Element counting_row(const std::string& list, std::size_t i, Window& w) {
    // The handler below captures this same handle, so a click raises the very count that the row
    // shows.
    auto clicks = w.use_state<int>("clicks", [] { return 0; });
    const std::string id = list + "-" + std::to_string(i);
    return div()
        .id(id)
        .h(px(20))
        .on_click([clicks](const ClickEvent&, Window&, runtime::App& app) { bump(clicks, app); })
        .child(std::to_string(clicks.read(w.app())));
}

TEST(ElementState, a_rows_state_is_its_own_apart_from_other_rows_other_lists_and_the_view) {
    runtime::TestApp app;
    ListState left(3), right(3);
    auto lists = make_view(app, [&](Window& w) {
        auto clicks = w.use_state<int>("clicks", [] { return 0; });
        auto row = [](std::string name) {
            // The name is captured by value because the row builder outlives the call that made
            // it.
            return [name](std::size_t i, Window& w, runtime::App&) { return counting_row(name, i, w); };
        };
        return div()
            .flex_col()
            .size_full()
            .child(div()
                       .id("view")
                       .h(px(20))
                       .on_click([clicks](const ClickEvent&, Window&, runtime::App& a) { bump(clicks, a); })
                       .child(std::to_string(clicks.read(w.app()))))
            .child(list(left, row("left")).id("left").h(px(100)))
            .child(list(right, row("right")).id("right").h(px(100)));
    });
    testing::TestWindow w(app, lists, {300, 300});
    w.click("left-1");
    w.click("left-1");
    w.click("right-1");
    w.click("view");
    // Four clicks in all: two on left-1, one on right-1 and one on the view. If the shared id
    // "clicks" led to one shared count, every text would read 4 instead.
    const std::map<std::string, std::string> shown = {{"left-0", "0"},  {"left-1", "2"},  {"left-2", "0"},
                                                      {"right-0", "0"}, {"right-1", "1"}, {"view", "1"}};
    for (const auto& [id, text] : shown) EXPECT_EQ(w.text(id), text) << id;

    // The view renders again (the lists are made anew): each row finds its own.
    lists.update(app, [](FnView&, runtime::Context<FnView>& cx) { cx.notify(); });
    w.draw();
    for (const auto& [id, text] : shown) EXPECT_EQ(w.text(id), text) << id;
}

// Checks keys in two stages: first that place, view, row and id all count towards a key, then that
// dropping keys does not free them for reuse by later requests.
TEST(StateKeys, one_key_per_place_and_id_and_forgotten_keys_never_come_back_as_others) {
    StateKeys keys;
    const auto view = runtime::EntityId{7};
    const StateScope in_view = keys.view_scope("panel/body", view);
    const StateScope row = keys.row_scope("panel/body/rows", view, 3);
    const StateKey open = keys.key(in_view, "open");
    struct Case {
        const char* what;
        StateKey key;
        bool same;
    };
    // All these keys are made before keep_only runs, so the list also serves at the end as the set
    // of keys that a new one must not repeat.
    const std::vector<Case> cases = {
        {"asked again", keys.key(keys.view_scope("panel/body", view), "open"), true},
        {"another id", keys.key(in_view, "closed"), false},
        {"another view", keys.key(keys.view_scope("panel/body", runtime::EntityId{8}), "open"), false},
        {"another place", keys.key(keys.view_scope("panel", view), "open"), false},
        {"a row of the list", keys.key(row, "open"), false},
        {"another row", keys.key(keys.row_scope("panel/body/rows", view, 4), "open"), false},
        {"another list's row", keys.key(keys.row_scope("panel/other", view, 3), "open"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.key == open, c.same) << c.what;
    EXPECT_EQ(keys.describe(open), "panel/body~7/open");
    // A row's description puts its index between the place and the view: row 3 of the list in view
    // 7 gives "@3~7", where a plain view scope gives "~7".
    EXPECT_EQ(keys.describe(keys.key(row, "open")), "panel/body/rows@3~7/open");

    const StateKey in_row = keys.key(row, "open");
    // Keeps the keys for which the predicate is true, here just "open"; in_row and the other cases
    // are forgotten.
    keys.keep_only([&](StateKey k) { return k == open; });
    // A kept key is found again through a scope built anew from the same place and view.
    EXPECT_EQ(keys.key(keys.view_scope("panel/body", view), "open"), open);
    const StateKey again = keys.key(keys.row_scope("panel/body/rows", view, 3), "open");
    // Same place, view, row and id as in_row, yet a different key, so whoever still holds the
    // forgotten key cannot reach the new state with it.
    EXPECT_NE(again, in_row);
    for (const Case& c : cases) EXPECT_NE(again, c.key) << c.what;
}

// A model with two parts that says which one changed.
struct Doc {
    enum class Part { Title, Body };
    struct Changed {
        Part part;
    };
    std::string title = "Title";
    std::string body = "Body";
    // Emits the event but does not call notify; the test's own helper does that in the same
    // update, so both kinds of observer are served.
    void set(Part part, std::string text, runtime::Context<Doc>& cx) {
        (part == Part::Title ? title : body) = std::move(text);
        cx.emit(Changed{part});
    }
};

// A panel of a header that observes the title only, a body that observes the
// whole model, and a footer that observes nothing.
struct Panel {
    runtime::Entity<Doc> doc;
    // Looked at only while the header and body render, so switching it has no effect until each
    // has rendered once more.
    bool observe = true;
    std::map<std::string, int> renders;
};

TEST(Observation, a_view_renders_again_for_what_it_observes_and_a_view_that_did_not_is_reused) {
    runtime::TestApp app;
    auto doc = app.new_entity<Doc>();
    // A plain local captured by reference, not an entity: changing it does not make a view render.
    Panel panel{doc, true, {}};
    auto header = make_view(app, [&](Window& w) {
        ++panel.renders["header"];
        // The filter decides for each Changed event whether the header renders again. Body changes
        // return false, and the notify call that goes with them must not draw the header either.
        if (panel.observe)
            w.observe<Doc::Changed>(doc, [](const Doc::Changed& c) { return c.part == Doc::Part::Title; });
        return div().id("header").h(px(20)).child(doc.read(app).title);
    });
    auto body = make_view(app, [&](Window& w) {
        ++panel.renders["body"];
        // Without a filter any change to the model counts, so the body renders for a new title
        // too, although it shows only the body text.
        if (panel.observe) w.observe(doc);
        return div().id("body").flex_col().child(doc.read(app).body).child(div().id("body-inner").h(px(10)));
    });
    auto footer = make_view(app, [&](Window&) {
        ++panel.renders["footer"];
        return div().id("footer").h(px(20)).child("footer");
    });
    auto root = make_view(app, [&](Window&) {
        return div().flex_col().size_full().child(view(header)).child(view(body)).child(view(footer));
    });
    testing::TestWindow w(app, root, {300, 200});
    // One change and one frame per call, so the render counts can be compared after each step.
    auto set = [&](Doc::Part part, std::string text) {
        doc.update(app, [&](Doc& d, runtime::Context<Doc>& cx) {
            d.set(part, std::move(text), cx);
            cx.notify();
        });
        w.draw();
    };
    // Finds the element's layout node in the last frame and tells whether it was taken over from
    // the frame before instead of being laid out again.
    auto carried = [&](std::string_view id) { return w.window().frame().layout.node(w.get(id).layout).carried; };

    struct Case {
        const char* what;
        Doc::Part part;
        std::string text;
        std::map<std::string, int> renders;
        std::vector<std::string> kept;  // laid out in the last frame and taken over as they were
    };
    // The cases run in order on the same views and their counts add up. Each view starts at 1 from
    // the first frame; the body change brings the body to 2, then the title change brings the
    // header to 2 and the body to 3.
    const std::vector<Case> cases = {
        {"the body changed",
         Doc::Part::Body,
         "Body 2",
         {{"header", 1}, {"body", 2}, {"footer", 1}},
         {"header", "footer"}},
        {"the title changed", Doc::Part::Title, "Title 2", {{"header", 2}, {"body", 3}, {"footer", 1}}, {"footer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(c.part, c.text);
        EXPECT_EQ(panel.renders, c.renders);
        EXPECT_EQ(w.text(c.part == Doc::Part::Title ? "header" : "body"), c.text);
        for (const auto& id : c.kept) EXPECT_TRUE(carried(id)) << id;
    }

    // Renders that no longer observe the model are not drawn again by it.
    panel.observe = false;
    // Both views have to render once with the flag off, since observations belong to the render
    // that made them: a render that asks for none leaves the view with none.
    for (const auto& v : {header, body}) v.update(app, [](FnView&, runtime::Context<FnView>& cx) { cx.notify(); });
    w.draw();
    // Taken after that extra render, so the comparison covers only the two model changes that
    // follow. The views still read the model, which shows that reading alone does not subscribe
    // them.
    const std::map<std::string, int> before = panel.renders;
    set(Doc::Part::Title, "Title 3");
    set(Doc::Part::Body, "Body 3");
    EXPECT_EQ(panel.renders, before);
}

TEST(Observation, a_row_that_observes_a_model_is_drawn_again_alone) {
    runtime::TestApp app;
    auto doc = app.new_entity<Doc>();
    std::map<std::size_t, int> renders;
    ListState state(4);
    auto rows = make_view(app, [&](Window&) {
        return div().flex_col().size_full().child(
            list(state,
                 [&](std::size_t i, Window& w, runtime::App& a) {
                     ++renders[i];
                     // Called while a row is being built, so the observation belongs to row 2 and
                     // not to the view around the list.
                     if (i == 2) w.observe(doc);
                     return div().id("row-" + std::to_string(i)).h(px(20)).child(i == 2 ? doc.read(a).body : "row");
                 })
                .id("rows")
                .flex_1());
    });
    testing::TestWindow w(app, rows, {300, 200});
    // Later counts are compared with these, so the test does not depend on how often the first
    // frame builds a row.
    const auto first = renders;
    doc.update(app, [](Doc& d, runtime::Context<Doc>& cx) {
        // Written directly, without Doc::set, so no Changed event goes out and the notification
        // alone has to bring row 2 up to date.
        d.body = "changed";
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.text("row-2"), "changed");
    EXPECT_EQ(renders[2], first.at(2) + 1);
    for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(renders[i], first.at(i)) << i;
    // The list can build one row again without its view rendering: this count stays at the 1 of
    // the first frame.
    EXPECT_EQ(rows.read(app).renders, 1);
}

// Moving the focus draws again what asked where it is, and nothing else: a
// view that tracks a handle without reading it, a row that did not ask.
TEST(Focus, moving_it_renders_again_only_the_views_and_rows_that_read_it) {
    runtime::TestApp app;
    FocusHandle field, other;
    std::map<std::size_t, int> row_renders;
    ListState state(3);
    // Asking is_focused during the render is what ties this view to the focus.
    auto reader = make_view(app, [&](Window& w) {
        return div().id("reader").child(field.is_focused(w) ? "field focused" : "field not focused");
    });
    // Only attaches the handles so that a click can focus these elements. It never asks where the
    // focus is, so its render count must stay at 1.
    auto tracker = make_view(app, [&](Window&) {
        return div()
            .flex_col()
            .child(div().id("field").h(px(20)).track_focus(field))
            .child(div().id("other").h(px(20)).track_focus(other));
    });
    auto rows = make_view(app, [&](Window&) {
        return div().flex_col().h(px(100)).child(list(state,
                                                      [&](std::size_t i, Window& w, runtime::App&) {
                                                          ++row_renders[i];
                                                          // The && below stops before is_focused for rows 0
                                                          // and 2, so those rows never ask about the focus at
                                                          // all.
                                                          const bool asks = i == 1;
                                                          return div()
                                                              .id("row-" + std::to_string(i))
                                                              .h(px(20))
                                                              .child(asks && other.is_focused(w) ? "other" : "-");
                                                      })
                                                     .id("rows")
                                                     .flex_1());
    });
    auto root = make_view(app, [&](Window&) {
        return div().flex_col().size_full().child(view(reader)).child(view(tracker)).child(view(rows));
    });
    testing::TestWindow w(app, root, {300, 300});
    const int reader_first = reader.read(app).renders;
    const auto rows_first = row_renders;

    w.click("field");
    EXPECT_EQ(w.text("reader"), "field focused");
    EXPECT_EQ(reader.read(app).renders, reader_first + 1);
    w.click("other");
    EXPECT_EQ(w.text("reader"), "field not focused");
    EXPECT_EQ(w.text("row-1"), "other");
    EXPECT_EQ(reader.read(app).renders, reader_first + 2);
    EXPECT_EQ(tracker.read(app).renders, 1);
    EXPECT_EQ(rows.read(app).renders, 1);
    // Two moves, two renders: row 1 asks about "other" only, whose answer is false both before and
    // after the first click, yet that move counts as well.
    EXPECT_EQ(row_renders[1], rows_first.at(1) + 2);
    EXPECT_EQ(row_renders[0], rows_first.at(0));
    EXPECT_EQ(row_renders[2], rows_first.at(2));
}

}  // namespace
}  // namespace gui::tests
