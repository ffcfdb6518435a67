// Painting only what changed: a window painted a piece at a time, over what
// it painted before, looks pixel for pixel like one painted whole, and a
// change in one place does not paint the rest again.

#include <gtest/gtest.h>

#include <QPainter>

#include "gui/input.h"
#include "gui/list_element.h"
#include "gui/tests/test_views.h"

namespace gui::tests {
namespace {

// A chat: rows in a list that follows its end, and an input below them.
struct Chat {
    std::vector<std::string> texts;
    ListState state;
    TextInput input{{.placeholder = "Ask"}};
    Element render(Window& w, runtime::Context<Chat>&) {
        const bool dark = w.appearance() == Appearance::Dark;
        return div()
            .flex_col()
            .size_full()
            .text_color(dark ? QColor(230, 230, 230) : QColor(20, 20, 20))
            .child(list(state,
                        [this](std::size_t i, Window&, runtime::App&) {
                            return div()
                                .id("row-" + std::to_string(i))
                                .p(px(4))
                                .rounded(px(4))
                                .hover(PaintStyle().bg(QColor(200, 60, 60)))
                                .child(texts[i]);
                        })
                       .id("rows")
                       .flex_1())
            .child(div()
                       .id("composer")
                       .p(px(6))
                       .border_t()
                       .border_color(Qt::gray)
                       .child(text_input(input).id("composer-input").w_full()));
    }
};

QImage painted_whole(Window& w) {
    QImage image(w.viewport_size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    w.paint(painter);
    return image;
}

// What a backing store does: it keeps its pixels and paints the damage.
struct Backing {
    QImage image;
    QRegion damage;
    void update(Window& w) {
        damage = w.take_damage();
        if (image.size() != w.viewport_size().toSize()) {
            image = QImage(w.viewport_size().toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::magenta);
        }
        QPainter painter(&image);
        w.paint(painter, damage);
    }
};

struct Fixture {
    runtime::TestApp app;
    runtime::Entity<Chat> chat = app.new_entity<Chat>([](runtime::Context<Chat>&) {
        Chat c;
        c.state = ListState(40, {.follow = ListFollow::End});
        for (int i = 0; i < 40; ++i) c.texts.push_back("row " + std::to_string(i) + " says a few words");
        return c;
    });
    testing::TestWindow w{app, chat, {320, 400}};
    Backing backing;

    Fixture() { backing.update(w.window()); }
    void edit(const std::function<void(Chat&)>& fn) {
        chat.update(app, [&](Chat& c, runtime::Context<Chat>& cx) {
            fn(c);
            cx.notify();
        });
        w.draw();
    }
    QRectF rows() { return w.bounds("rows"); }
};

TEST(Damage, painting_the_damage_over_the_last_painting_looks_like_painting_it_whole) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> change;
        // Whether the rows of the list may be painted again.
        bool touches_rows;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](Fixture&) {}, false},
        {"typing",
         [](Fixture& f) {
             f.w.click("composer-input");
             f.w.type("hello");
         },
         false},
        {"the caret blinking", [](Fixture& f) { f.w.advance(Window::caret_blink_interval); }, false},
        {"hover", [](Fixture& f) { f.w.hover("row-38"); }, true},
        {"hover moving on", [](Fixture& f) { f.w.hover("row-37"); }, true},
        {"a streaming row growing",
         [](Fixture& f) {
             f.edit([](Chat& c) {
                 c.texts.back() += " and then some more words, enough to wrap onto another line of the row";
                 c.state.remeasure({39, 40});
             });
         },
         true},
        {"a row added",
         [](Fixture& f) {
             f.edit([](Chat& c) {
                 c.texts.push_back("a new row");
                 c.state.splice({40, 40}, 1);
             });
         },
         true},
        {"scrolling", [](Fixture& f) { f.w.scroll("rows", QPointF(0, 90)); }, true},
        {"a dark theme",
         [](Fixture& f) {
             f.w.window().set_appearance(Appearance::Dark);
             f.w.window().redraw();
             f.w.draw();
         },
         true},
        {"a smaller window",
         [](Fixture& f) {
             f.w.resize({300, 380});
         },
         true},
    };
    Fixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(f);
        f.backing.update(f.w.window());
        EXPECT_EQ(f.backing.image, painted_whole(f.w.window()));
        if (!c.touches_rows) {
            EXPECT_FALSE(f.backing.damage.intersects(f.rows().toAlignedRect().adjusted(0, 0, 0, -2)))
                << "damage: " << f.backing.damage.boundingRect().y() << " to "
                << f.backing.damage.boundingRect().bottom();
        }
    }
}

TEST(Damage, hover_paints_the_rows_it_leaves_and_enters_and_nothing_else) {
    Fixture f;
    auto row = [&](int i) { return f.w.bounds("row-" + std::to_string(i)).toAlignedRect(); };
    f.w.hover("row-38");
    f.backing.update(f.w.window());
    EXPECT_TRUE(f.backing.damage.intersects(row(38)));
    EXPECT_FALSE(f.backing.damage.intersects(row(35)));

    f.w.hover("row-34");
    f.backing.update(f.w.window());
    EXPECT_TRUE(f.backing.damage.intersects(row(38)));
    EXPECT_TRUE(f.backing.damage.intersects(row(34)));
    EXPECT_FALSE(f.backing.damage.intersects(row(36)));
    EXPECT_FALSE(f.backing.damage.intersects(row(31)));
    EXPECT_EQ(f.backing.image, painted_whole(f.w.window()));
}

// A view that gives the focus while it is being drawn, as a menu does the
// first time it shows.
struct FocusWhileDrawn {
    TextInput input{{.placeholder = "Find"}};
    bool give_focus = false;
    Element render(Window& w, runtime::Context<FocusWhileDrawn>&) {
        if (give_focus) w.focus(input.focus_handle());
        return div().size_full().child(
            div().id("row").group("row").hover(PaintStyle().bg(Qt::red)).child(text_input(input).id("field").w_full()));
    }
};

// On screen a focus change paints at once; in the middle of a frame that
// would paint a tree half built.
TEST(Damage, a_focus_given_while_a_frame_is_built_paints_after_the_frame) {
    runtime::TestApp app;
    auto view = app.new_entity<FocusWhileDrawn>([](runtime::Context<FocusWhileDrawn>&) { return FocusWhileDrawn{}; });
    auto w = Window::open(app, view, {.title = "Focus", .size = {240, 80}, .centered = false});
    app.run_until_idle();
    // What the pointer is over is read by painting: it names nodes of the
    // frame that the next frame takes apart.
    w->dispatch_mouse_move(MouseMoveEvent{w->frame().find("field")->bounds.center(), std::nullopt, {}});
    app.run_until_idle();
    view.update(app, [](FocusWhileDrawn& v, runtime::Context<FocusWhileDrawn>& cx) {
        v.give_focus = true;
        cx.notify();
    });
    app.run_until_idle();
    EXPECT_TRUE(w->is_focused(*view.read(app).input.focus_handle().state()));
    EXPECT_NE(w->frame().find("field"), nullptr);
}

}  // namespace
}  // namespace gui::tests
