// What a frame takes over from the last one: the rows of a list whose view
// did not render again, and the subtrees of views that did not render again.
// Each is drawn anew as soon as anything it was drawn from changed.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/input.h"
#include "gui/list_element.h"
#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

// A chat-like list of texts, and a counter beside it that changes on its own.
struct Texts {
    std::vector<std::string> texts;
    ListState state;
    QColor color = Qt::black;
    int rendered = 0;
    Element render(Window&, runtime::Context<Texts>&) {
        return div().flex_col().flex_1().child(list(state,
                                                    [this](std::size_t i, Window&, runtime::App&) {
                                                        ++rendered;
                                                        return div()
                                                            .id("row-" + std::to_string(i))
                                                            .text_color(color)
                                                            .hover(PaintStyle().bg(Qt::red))
                                                            .child(texts[i]);
                                                    })
                                                   .id("rows")
                                                   .flex_1());
    }
};

struct Counter {
    int value = 0;
    Element render(Window&, runtime::Context<Counter>&) {
        return div().id("counter").h(px(20)).child(std::to_string(value));
    }
};

struct Screen {
    runtime::Entity<Texts> texts;
    runtime::Entity<Counter> counter;
    Element render(Window&, runtime::Context<Screen>&) {
        return div().flex_col().size_full().child(view(texts)).child(view(counter));
    }
};

struct Fixture {
    runtime::TestApp app;
    runtime::Entity<Texts> texts = app.new_entity<Texts>([] {
        Texts t{{}, ListState(50), Qt::black, 0};
        for (int i = 0; i < 50; ++i) t.texts.push_back("row " + std::to_string(i));
        return t;
    });
    runtime::Entity<Counter> counter = app.new_entity<Counter>([] { return Counter{}; });
    runtime::Entity<Screen> screen = app.new_entity<Screen>([this] { return Screen{texts, counter}; });

    // Another view changes: a frame is drawn without the list's view.
    void tick() {
        counter.update(app, [](Counter& c, runtime::Context<Counter>& cx) {
            ++c.value;
            cx.notify();
        });
    }
    int rendered() { return texts.read(app).rendered; }
    void edit(const std::function<void(Texts&)>& fn) {
        texts.update(app, [&](Texts& t, runtime::Context<Texts>&) { fn(t); });
    }
};

TEST(FrameReuse, rows_of_an_unchanged_list_are_not_drawn_again_but_follow_every_change_of_their_item) {
    Fixture f;
    testing::TestWindow w(f.app, f.screen, {300, 200});
    const int first = f.rendered();
    ASSERT_GT(first, 0);
    for (int i = 0; i < 3; ++i) {
        f.tick();
        w.draw();
    }
    EXPECT_EQ(w.text("counter"), "3");
    EXPECT_EQ(f.rendered(), first);
    EXPECT_EQ(w.text("row-2"), "row 2");

    struct Case {
        const char* what;
        std::function<void(Texts&)> change;
        std::vector<std::pair<std::string, std::string>> shown;  // id, text
    };
    const std::vector<Case> cases = {
        {"an item remeasured",
         [](Texts& t) {
             t.texts[2] = "row 2, edited";
             t.state.remeasure({2, 3});
         },
         {{"row-1", "row 1"}, {"row-2", "row 2, edited"}, {"row-3", "row 3"}}},
        {"an item inserted",
         [](Texts& t) {
             t.texts.insert(t.texts.begin() + 2, "inserted");
             t.state.splice({2, 2}, 1);
         },
         {{"row-1", "row 1"}, {"row-2", "inserted"}, {"row-3", "row 2, edited"}, {"row-4", "row 3"}}},
        {"an item removed",
         [](Texts& t) {
             t.texts.erase(t.texts.begin() + 2);
             t.state.splice({2, 3}, 0);
         },
         {{"row-2", "row 2, edited"}, {"row-3", "row 3"}}},
        {"every item replaced",
         [](Texts& t) {
             for (auto& text : t.texts) text = "again";
             t.state.reset(t.texts.size());
         },
         {{"row-0", "again"}, {"row-4", "again"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.edit(c.change);
        f.tick();
        w.draw();
        for (const auto& [id, text] : c.shown) EXPECT_EQ(w.text(id), text) << id;
    }
}

TEST(FrameReuse, rows_are_drawn_again_for_a_new_width_a_theme_and_their_own_view) {
    Fixture f;
    testing::TestWindow w(f.app, f.screen, {300, 200});
    int before = f.rendered();

    w.resize({240, 200});
    EXPECT_GT(f.rendered(), before);
    EXPECT_EQ(w.bounds("row-1").width(), 240);

    // A theme switch is a redraw: every row reads its colours again.
    before = f.rendered();
    f.edit([](Texts& t) { t.color = Qt::blue; });
    w.window().redraw();
    w.draw();
    EXPECT_GT(f.rendered(), before);
    EXPECT_EQ(w.get("row-1").text.color, QColor(Qt::blue));

    // The list's own view renders again: its rows follow it.
    f.texts.update(f.app, [](Texts& t, runtime::Context<Texts>& cx) {
        t.texts[1] = "changed with a notice";
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.text("row-1"), "changed with a notice");
}

// The list's view renders again, so the list element is made anew: a row
// that draws the same keeps its laid-out nodes, and any that draws otherwise
// shows what it draws now.
TEST(FrameReuse, rows_of_a_list_made_anew_are_kept_while_they_draw_the_same) {
    Fixture f;
    testing::TestWindow w(f.app, f.screen, {300, 200});
    auto carried = [&](std::string_view id) { return w.window().frame().layout.node(w.get(id).layout).carried; };
    auto notify = [&](const std::function<void(Texts&)>& fn) {
        f.texts.update(f.app, [&](Texts& t, runtime::Context<Texts>& cx) {
            fn(t);
            cx.notify();
        });
        w.draw();
    };
    notify([](Texts&) {});
    EXPECT_TRUE(carried("row-1"));
    EXPECT_EQ(w.text("row-1"), "row 1");

    struct Case {
        const char* what;
        std::function<void(Texts&)> change;
        std::vector<std::pair<std::string, std::string>> shown;  // id, text
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"a text changed without a word to the list",
         [](Texts& t) { t.texts[2] = "row 2, edited"; },
         {{"row-1", "row 1"}, {"row-2", "row 2, edited"}},
         {"row-1", "row-3"}},
        {"an item inserted above others",
         [](Texts& t) {
             t.texts.insert(t.texts.begin() + 1, "inserted");
             t.state.splice({1, 1}, 1);
         },
         {{"row-0", "row 0"}, {"row-1", "inserted"}, {"row-3", "row 2, edited"}},
         {"row-0"}},
        {"nothing", [](Texts&) {}, {{"row-2", "row 1"}}, {"row-0", "row-1", "row-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notify(c.change);
        for (const auto& [id, text] : c.shown) EXPECT_EQ(w.text(id), text) << id;
        for (const auto& id : c.kept) EXPECT_TRUE(carried(id)) << id;
    }

    // A change of colour alone is drawn too.
    notify([](Texts& t) { t.color = Qt::blue; });
    EXPECT_EQ(w.get("row-1").text.color, QColor(Qt::blue));
    EXPECT_FALSE(carried("row-1"));
}

TEST(FrameReuse, a_kept_row_answers_with_the_handlers_of_its_latest_render) {
    runtime::TestApp app;
    int generation = 0;
    std::vector<int> clicks;
    ListState state(3);
    auto rows = make_view(app, [&](Window&) {
        return div().flex_col().size_full().child(
            list(state,
                 [&, seen = generation](std::size_t i, Window&, runtime::App&) {
                     return div()
                         .id("row-" + std::to_string(i))
                         .h(px(30))
                         .on_click(
                             [&clicks, seen](const ClickEvent&, Window&, runtime::App&) { clicks.push_back(seen); })
                         .child("row");
                 })
                .id("rows")
                .flex_1());
    });
    testing::TestWindow w(app, rows, {300, 200});
    w.click("row-1");
    for (generation = 1; generation <= 2; ++generation) {
        rows.update(app, [](FnView&, runtime::Context<FnView>& cx) { cx.notify(); });
        w.draw();
        EXPECT_TRUE(w.window().frame().layout.node(w.get("row-1").layout).carried);
        w.click("row-1");
    }
    EXPECT_EQ(clicks, (std::vector<int>{0, 1, 2}));
}

TEST(FrameReuse, a_kept_row_still_takes_hover_styles_and_its_own_state) {
    runtime::TestApp app;
    auto counter = app.new_entity<Counter>([] { return Counter{}; });
    int rendered = 0;
    ListState state(5);
    auto rows = make_view(app, [&](Window&) {
        return div().flex_col().size_full().child(
            list(state,
                 [&](std::size_t i, Window& w, runtime::App&) {
                     ++rendered;
                     const std::string id = "row-" + std::to_string(i);
                     auto hovered = w.use_state<bool>(id + "-hovered", [] { return false; });
                     const bool on = hovered.read(w.app());
                     return div()
                         .id(id)
                         .h(px(30))
                         .hover(PaintStyle().bg(Qt::red))
                         .on_hover([hovered](bool over, Window&, runtime::App& a) {
                             hovered.update(a, [over](bool& h, runtime::Context<bool>& cx) {
                                 h = over;
                                 cx.notify();
                             });
                         })
                         .child(on ? "over" : "away");
                 })
                .id("rows")
                .flex_1());
    });
    auto root =
        make_view(app, [&](Window&) { return div().flex_col().size_full().child(view(rows)).child(view(counter)); });
    testing::TestWindow w(app, root, {300, 200});
    const int first = rendered;
    counter.update(app, [](Counter& c, runtime::Context<Counter>& cx) {
        ++c.value;
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(rendered, first);

    w.hover("row-1");
    w.draw();
    EXPECT_EQ(w.text("row-1"), "over");
    EXPECT_EQ(w.text("row-2"), "away");
    EXPECT_EQ(w.window().effective_style(w.get("row-1")).background->color, QColor(Qt::red));
    w.hover("row-2");
    w.draw();
    EXPECT_EQ(w.text("row-1"), "away");
    EXPECT_EQ(w.text("row-2"), "over");
    EXPECT_FALSE(w.window().effective_style(w.get("row-1")).background);
}

TEST(FrameReuse, a_row_that_animates_is_drawn_in_every_frame) {
    runtime::TestApp app;
    auto counter = app.new_entity<Counter>([] { return Counter{}; });
    float target = 0;
    ListState state(3);
    auto rows = make_view(app, [&](Window&) {
        return div().flex_col().size_full().child(
            list(state,
                 [&](std::size_t i, Window& w, runtime::App&) {
                     const float shown = w.transition("fade", target, std::chrono::milliseconds(100), Easing::Linear);
                     return div().id("row-" + std::to_string(i)).child(std::to_string(std::lround(shown * 100)));
                 })
                .id("rows")
                .flex_1());
    });
    auto root =
        make_view(app, [&](Window&) { return div().flex_col().size_full().child(view(rows)).child(view(counter)); });
    testing::TestWindow w(app, root, {300, 200});
    EXPECT_EQ(w.text("row-0"), "0");
    target = 1;
    counter.update(app, [](Counter& c, runtime::Context<Counter>& cx) {
        ++c.value;
        cx.notify();
    });
    w.draw();
    // Animation frames come every frame interval: the third is at 50 ms.
    w.advance(std::chrono::milliseconds(60));
    EXPECT_EQ(w.text("row-0"), "50");
    w.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(w.text("row-0"), "100");
}

// A view whose entity did not notify keeps its laid-out subtree, but is laid
// out again when the room it is given changes, and shows the views inside it
// that changed.
TEST(FrameReuse, a_kept_view_is_laid_out_again_for_new_room_and_shows_changed_views_inside) {
    runtime::TestApp app;
    auto counter = app.new_entity<Counter>([] { return Counter{}; });
    int wide = 100;
    auto side = make_view(app, [&](Window&) { return div().id("side").w(px(float(wide))).h(px(10)); });
    auto text = make_view(app, [&](Window&) {
        return div()
            .id("text")
            .flex_col()
            .flex_1()
            .min_w(px(0))
            .child("a few words that wrap onto more lines when the room is narrow")
            .child(view(counter));
    });
    auto root =
        make_view(app, [&](Window&) { return div().flex_row().size_full().child(view(text)).child(view(side)); });
    testing::TestWindow w(app, root, {400, 300});
    const int text_renders = text.read(app).renders;
    const QRectF before = w.bounds("text");
    const double counter_top = w.bounds("counter").top();

    side.update(app, [&](testing::FnView&, runtime::Context<testing::FnView>& cx) {
        wide = 250;
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(text.read(app).renders, text_renders);
    EXPECT_EQ(w.bounds("text").width(), before.width() - 150);
    EXPECT_GT(w.bounds("counter").top(), counter_top);  // the text wraps onto more lines above it

    counter.update(app, [](Counter& c, runtime::Context<Counter>& cx) {
        c.value = 7;
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(text.read(app).renders, text_renders);
    EXPECT_EQ(w.text("counter"), "7");
}

// A view holding a list and a text input is taken over like any other while
// it does not render: its rows come from the list's kept rows, and the input,
// which changes with every edit without a render, is laid out again with
// what lies above it.
TEST(FrameReuse, a_kept_view_with_a_list_and_an_input_follows_the_inputs_edits) {
    runtime::TestApp app;
    auto counter = app.new_entity<Counter>([] { return Counter{}; });
    TextInput input({.mode = InputMode::MultiLine,
                     .placeholder = {},
                     .rows = {1, 5},
                     .enter = EnterKey::NewLine,
                     .keeping = not_kept("a test's input")});
    ListState state(3);
    int rows_rendered = 0;
    auto pane = make_view(app, [&](Window&) {
        return div()
            .flex_col()
            .flex_1()
            .child(text_input(input).id("input").w_full())
            .child(list(state,
                        [&](std::size_t i, Window&, runtime::App&) {
                            ++rows_rendered;
                            return div().id("row-" + std::to_string(i)).h(px(20)).child("row");
                        })
                       .id("rows")
                       .h(px(80)))
            .child(div().id("label").h(px(20)).child("below"));
    });
    auto root =
        make_view(app, [&](Window&) { return div().flex_col().size_full().child(view(pane)).child(view(counter)); });
    testing::TestWindow w(app, root, {300, 300});
    auto carried = [&](std::string_view id) { return w.window().frame().layout.node(w.get(id).layout).carried; };
    const int renders = pane.read(app).renders;
    const int rows_before = rows_rendered;
    const double label_top = w.bounds("label").top();
    const double input_height = w.bounds("input").height();

    counter.update(app, [](Counter& c, runtime::Context<Counter>& cx) {
        ++c.value;
        cx.notify();
    });
    w.draw();
    EXPECT_TRUE(carried("label"));
    EXPECT_TRUE(carried("row-1"));
    EXPECT_EQ(w.bounds("label").top(), label_top);

    input.model().set_text("one\ntwo\nthree");
    w.window().request_frame();
    w.draw();
    EXPECT_EQ(pane.read(app).renders, renders);
    EXPECT_EQ(rows_rendered, rows_before);
    EXPECT_TRUE(carried("label"));
    EXPECT_EQ(w.bounds("input").height(), 3 * input_height);
    EXPECT_EQ(w.bounds("label").top(), label_top + 2 * input_height);
    EXPECT_EQ(w.text("row-2"), "row");
}

// A view that renders again every frame: an element with an id that draws
// the same as in the last frame keeps its laid-out nodes and is not painted
// again, yet answers with its latest handlers and still takes hover styles;
// one that draws otherwise, or sits under a changed text style, is drawn anew.
TEST(FrameReuse, an_element_that_draws_the_same_keeps_its_nodes_and_its_pixels) {
    runtime::TestApp app;
    int generation = 0;
    std::string label = "one";
    QColor ink = Qt::black;
    std::vector<int> clicks;
    auto bar = [&](const std::string& id, std::string text) {
        return div()
            .id(id)
            .flex_row()
            .h(px(40))
            .p(px(10))
            .bg(QColor(240, 240, 240))
            .hover(PaintStyle().bg(QColor(200, 60, 60)))
            .on_click(
                [&clicks, seen = generation](const ClickEvent&, Window&, runtime::App&) { clicks.push_back(seen); })
            .child(div().id(id + "-text").child(std::move(text)));
    };
    auto root = make_view(app, [&](Window&) {
        return div()
            .flex_col()
            .size_full()
            .child(bar("steady", "always the same"))
            .child(bar("label", label))
            .child(div().text_color(ink).child(bar("inked", "the same words")));
    });
    testing::TestWindow w(app, root, {300, 200});
    auto carried = [&](std::string_view id) { return w.window().frame().layout.node(w.get(id).layout).carried; };
    (void)w.window().take_damage();

    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> kept;
        std::vector<std::string> drawn;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [] {}, {"steady", "steady-text", "label", "inked"}, {}},
        {"one text changed", [&] { label = "two"; }, {"steady", "inked"}, {"label", "label-text"}},
        {"an inherited colour changed", [&] { ink = Qt::blue; }, {"steady", "label"}, {"inked", "inked-text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++generation;
        c.change();
        root.update(app, [](FnView&, runtime::Context<FnView>& cx) { cx.notify(); });
        w.draw();
        const QRegion damage = w.window().take_damage();
        for (const auto& id : c.kept) {
            EXPECT_TRUE(carried(id)) << id;
            EXPECT_FALSE(damage.intersects(w.bounds(id).toAlignedRect().adjusted(2, 2, -2, -2))) << id;
        }
        for (const auto& id : c.drawn) EXPECT_FALSE(carried(id)) << id;
    }
    EXPECT_EQ(w.text("label"), "two");
    EXPECT_EQ(w.get("inked-text").text.color, QColor(Qt::blue));

    // Kept nodes answer with the latest handlers and take hover styles.
    w.click("steady");
    EXPECT_EQ(clicks, (std::vector<int>{generation}));
    w.hover("steady");
    EXPECT_TRUE(carried("steady"));
    EXPECT_EQ(w.screenshot().pixelColor(w.bounds("steady").topLeft().toPoint() + QPoint(1, 1)), QColor(200, 60, 60));

    // A new rem size lays everything out again.
    w.window().set_rem_size(20);
    w.draw();
    EXPECT_FALSE(carried("steady"));
}

// A row drawn again because its item changed (a reply that grew) keeps the
// layout of what inside it draws the same; a uniform list's rows, the first
// of which may be mounted only to be measured, take nothing over.
TEST(FrameReuse, inside_a_row_drawn_again_an_element_that_draws_the_same_keeps_its_layout) {
    struct Case {
        const char* what;
        bool uniform;
        bool kept;
    };
    for (const Case& c : {Case{"a variable list", false, true}, Case{"a uniform list", true, false}}) {
        SCOPED_TRACE(c.what);
        runtime::TestApp app;
        ListState state(1);
        UniformListState uniform;
        std::string grown = "a reply";
        auto row = [&](std::size_t, Window&, runtime::App&) {
            return div()
                .id("row")
                .flex_col()
                .child(div().id("steady").child("words that stay as they were"))
                .child(div().id("grows").child(grown));
        };
        auto root = make_view(app, [&](Window&) {
            Element rows = c.uniform ? uniform_list(uniform, 1, row) : list(state, row);
            return div().flex_col().size_full().child(std::move(rows).id("rows").flex_1());
        });
        testing::TestWindow w(app, root, {300, 200});
        auto carried = [&](std::string_view id) { return w.window().frame().layout.node(w.get(id).layout).carried; };
        grown += " that grew";
        state.remeasure({0, 1});
        root.update(app, [](FnView&, runtime::Context<FnView>& cx) { cx.notify(); });
        w.draw();
        EXPECT_EQ(w.text("grows"), "a reply that grew");
        EXPECT_EQ(carried("steady"), c.kept);
        EXPECT_FALSE(carried("grows"));
    }
}

// A reply drawn whole while it streamed, then cut down to what shows: the
// texts that only the larger frames drew, the kept ones among them, and the
// room of those frames' nodes and layout are given back, however many there
// were; drawn whole again, the texts in view are shaped in its first frame.
TEST(FrameReuse, a_frame_far_smaller_than_those_before_gives_back_their_texts_nodes_and_layout) {
    runtime::TestApp app;
    constexpr int many = 2000;
    constexpr int few = 10;
    int shown = many;
    // Short, as a table's cells are: a few characters that hold a layout.
    auto line = [](int i) { return fmt::format("cell {}", i); };
    auto reply = app.new_entity<FnView>([&] {
        return FnView{[&](Window&) {
                          Element column = div().flex_col();
                          for (int i = 0; i < shown; ++i)
                              column.child(div().id(fmt::format("line-{}", i)).child(line(i)));
                          return column;
                      },
                      0};
    });
    auto counter = app.new_entity<Counter>([] { return Counter{}; });
    auto screen = make_view(app, [&](Window&) {
        return div()
            .flex_col()
            .size_full()
            .child(view(counter))
            .child(div().flex_1().overflow_hidden().child(view(reply)));
    });
    testing::TestWindow w(app, screen, {300, 200});
    const TextSystem& texts = w.window().text_system();
    ASSERT_GE(texts.cached(), std::size_t(many));
    // Frames that take the reply over, which asks for none of its texts:
    // they are idle and held, past the budget of the idle.
    for (int i = 0; i < 3; ++i) {
        counter.update(app, [](Counter& c, runtime::Context<Counter>& cx) {
            ++c.value;
            cx.notify();
        });
        w.draw();
    }
    ASSERT_GE(texts.cached(), std::size_t(many));

    shown = few;
    for (int i = 0; i < 2; ++i) {
        reply.update(app, [](FnView&, runtime::Context<FnView>& cx) { cx.notify(); });
        w.draw();
    }
    EXPECT_EQ(w.text("line-9"), line(9));
    // What shows, and no more idle texts than their budget holds by what
    // each holds (more than a KiB), however few characters they have.
    EXPECT_LE(texts.cached(), TextSystem::idle_budget / 1024 + 4 * few);
    EXPECT_LE(w.frame().nodes.capacity(), LayoutTree::shrink_above);
    EXPECT_LE(w.frame().layout.capacity(), LayoutTree::shrink_above);

    shown = many;
    reply.update(app, [](FnView&, runtime::Context<FnView>& cx) { cx.notify(); });
    w.draw();
    for (int i : {0, few / 2}) {
        const FrameNode& text = w.get(fmt::format("line-{}", i));
        ASSERT_EQ(text.children.size(), 1u);
        const FrameNode& leaf = w.frame().nodes[std::size_t(text.children[0])];
        ASSERT_TRUE(leaf.shaped) << i;
        EXPECT_EQ(leaf.shaped->shown_text().toStdString(), line(i));
        EXPECT_EQ(leaf.shaped->pieces_estimated(), 0u) << "shaped, as it shows";
    }
}

}  // namespace
}  // namespace gui::tests
