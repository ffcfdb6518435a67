/*
 * Drives the diagram card and the code block's buttons in a test window by clicking, hovering and
 * scrolling, then reads back bounds, enabled states and the fake clipboard. Fixture holds the app,
 * the services and the window, and CardHost can hide the card. An action shows in the bounds after
 * the next draw, so the cases draw before they measure; Fixture::click does that itself. Expected
 * picture sizes are the natural size times the zoom scale.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QBuffer>

#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "ui/code_block_actions.h"
#include "ui/diagram/card.h"

namespace {

// An SVG of the given size with its box inset by 4 on each side, hence the 8 taken off width and
// height. The percent signs in 50% and 55% survive arg() because no digit follows them.
std::shared_ptr<const ui::EncodedPicture> drawing(int w, int h) {
    const QString svg =
        QString(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%2" viewBox="0 0 %1 %2">)"
                R"(<rect x="4" y="4" width="%3" height="%4" rx="8" fill="#dbeafe" stroke="#2563eb" stroke-width="3"/>)"
                R"(<line x1="4" y1="4" x2="%3" y2="%4" stroke="#2563eb" stroke-width="2"/>)"
                R"(<text x="50%" y="55%" font-size="20" text-anchor="middle" fill="#1e3a8a">A to B</text></svg>)")
            .arg(w)
            .arg(h)
            .arg(w - 8)
            .arg(h - 8);
    return std::make_shared<const ui::EncodedPicture>(ui::EncodedPicture{ui::PictureKind::Svg, svg.toUtf8(), 7});
}

struct CardHost {
    ui::diagram::DiagramCard card;
    bool shown = true;
    gui::Element render(gui::Window& window, runtime::Context<CardHost>&) {
        auto root = gui::div().id("host").flex_col().w_full();
        if (shown) root.child(card.render(window, window.app()));
        return root;
    }
};

// Members are destroyed in reverse order, so the window goes before the host, the services and the
// app it was built with.
struct Fixture {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    runtime::Entity<CardHost> host;
    std::unique_ptr<gui::testing::TestWindow> w;

    Fixture(float width, float height, float window_width = 600,
            std::shared_ptr<const ui::EncodedPicture> picture = nullptr) {
        // A case that passes no picture gets a drawing whose own size equals the natural size.
        if (!picture) picture = drawing(int(width), int(height));
        services.install(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::light(), false);
        kit::use_builtin_icons();
        host = app.new_entity<CardHost>([&] {
            auto card = ui::diagram::DiagramCard::make("diagram-card-1", picture, width, height, "graph TD; A-->B");
            card.max_width = 680;
            return CardHost{card};
        });
        w = std::make_unique<gui::testing::TestWindow>(app, host, QSizeF(window_width, 700));
        w->draw();  // the viewport's width is known from the second frame on
    }
    void click(std::string_view id) {
        // The toolbar is hidden until the card is hovered, so the pointer goes there first.
        w->hover("diagram-card-1");
        w->click(id);
        w->draw();
    }
    QRectF view() { return w->bounds("diagram-view"); }
    QRectF picture() { return w->bounds("diagram-picture"); }
};

TEST(DiagramCard, fitted_card_shows_a_narrow_picture_at_natural_size_centred) {
    Fixture f(400, 100);
    EXPECT_FLOAT_EQ(f.picture().width(), 400);
    EXPECT_FLOAT_EQ(f.picture().height(), 100);
    EXPECT_FLOAT_EQ(f.picture().center().x(), 300);
    EXPECT_FALSE(f.w->enabled("diagram-card-1-fit")) << "fit is disabled while fitted";
    EXPECT_FALSE(f.w->visible("diagram-card-1-toolbar")) << "the toolbar shows only while hovered";
    f.w->hover("diagram-card-1");
    f.w->draw();
    EXPECT_TRUE(f.w->visible("diagram-card-1-toolbar"));
}

TEST(DiagramCard, zoom_buttons_step_from_the_fit_scale_within_the_limits) {
    Fixture f(400, 100);
    f.click("diagram-card-1-zoom-in");
    // One step multiplies the scale by 1.25, so 400 by 100 becomes 500 by 125.
    EXPECT_FLOAT_EQ(f.view().height(), 125);
    EXPECT_FLOAT_EQ(f.picture().width(), 500);
    EXPECT_TRUE(f.w->enabled("diagram-card-1-fit"));
    // Nine more steps from 1.25 would already pass the limit of 8, so the rest show that it holds.
    // The picture is then 800 high, while the view stops at 480.
    for (int i = 0; i < 20; ++i) f.click("diagram-card-1-zoom-in");
    EXPECT_FLOAT_EQ(f.picture().width(), 3200) << "stops at 8";
    EXPECT_FLOAT_EQ(f.view().height(), 480) << "then the card scrolls";
    for (int i = 0; i < 40; ++i) f.click("diagram-card-1-zoom-out");
    // 400 times 0.1; the tolerance allows for 0.1 having no exact float.
    EXPECT_NEAR(f.picture().width(), 40, 0.01) << "stops at 0.1";
    f.click("diagram-card-1-fit");
    EXPECT_FLOAT_EQ(f.picture().width(), 400);
    EXPECT_FALSE(f.w->enabled("diagram-card-1-fit"));
}

TEST(DiagramCard, zoom_keeps_the_anchored_point_in_place) {
    Fixture f(1200, 400);
    // 1200 is shrunk to the window's 600, so the scale is 0.5 and the height of 400 becomes 200.
    EXPECT_FLOAT_EQ(f.view().height(), 200) << "fitted at 0.5";
    f.click("diagram-card-1-zoom-in");
    EXPECT_FLOAT_EQ(f.view().height(), 250);
    EXPECT_FLOAT_EQ(f.picture().width(), 750);
    // 0.625 times 1200 is 750, which is 150 more than the window shows, and half of that lies on
    // each side.
    EXPECT_FLOAT_EQ(f.picture().left(), -75) << "the picture's middle stays in the middle";
    EXPECT_FLOAT_EQ(f.picture().top(), f.view().top());
    f.click("diagram-card-1-fit");
    EXPECT_FLOAT_EQ(f.picture().left(), 0);
    EXPECT_FLOAT_EQ(f.view().height(), 200);
}

TEST(DiagramCard, modified_scroll_zooms_and_is_consumed) {
    Fixture f(400, 100);
    const QPointF centre = f.view().center();
    f.w->window().dispatch_scroll_wheel({centre, QPointF(0, 0), Qt::ControlModifier, false, gui::ScrollPhase::None});
    f.w->draw();
    EXPECT_FLOAT_EQ(f.picture().width(), 400) << "a delta of 0 changes nothing";
    // The zero delta still ends the fitted state, though the scale is unchanged.
    EXPECT_FALSE(f.w->enabled("diagram-card-1-fit"));
    // The exponent is the delta times 0.004 after a cap at 100: 250 counts as 100, and exp(0.4)
    // takes 400 to about 596.7.
    f.w->window().dispatch_scroll_wheel({centre, QPointF(0, 250), Qt::ControlModifier, false, gui::ScrollPhase::None});
    f.w->draw();
    EXPECT_NEAR(f.picture().width(), 400 * std::exp(0.4f), 0.01) << "a wheel of 250 px moves as far as one of 100";
    f.w->window().dispatch_scroll_wheel({centre, QPointF(0, 100), {}, false, gui::ScrollPhase::None});
    f.w->draw();
    EXPECT_NEAR(f.picture().width(), 400 * std::exp(0.4f), 0.01) << "no modifier, no zoom";
    // The last value is the pinch's: 0.25 multiplies the scale by 1.25, to a width of about 745.9.
    f.w->window().dispatch_scroll_wheel({centre, QPointF(0, 0), {}, true, gui::ScrollPhase::None, 0.25f});
    f.w->draw();
    EXPECT_NEAR(f.picture().width(), 400 * std::exp(0.4f) * 1.25f, 0.01) << "a pinch zooms without a modifier";
}

TEST(DiagramCard, large_view_opens_fitted_in_a_dialog_with_its_own_zoom) {
    Fixture f(400, 100);
    // Zooms the card first, so that a large view sharing its zoom would not open fitted.
    f.click("diagram-card-1-zoom-in");
    f.click("diagram-card-1-expand");
    ASSERT_EQ(f.w->window().dialog_count(), 1u);
    EXPECT_TRUE(f.w->exists("diagram-card-1-large"));
    EXPECT_FALSE(f.w->exists("diagram-card-1-large-expand"));
    EXPECT_TRUE(f.w->visible("diagram-card-1-large-toolbar")) << "shown without hovering";
    EXPECT_FALSE(f.w->enabled("diagram-card-1-large-fit")) << "the large view starts fitted";
    const QRectF large = f.w->bounds("diagram-card-1-large");
    // The dialog's view takes 0.72 of the window's height of 700, which is 504.
    EXPECT_FLOAT_EQ(large.height(), 700 * 0.72f);

    f.w->click("diagram-card-1-large-zoom-in");
    f.w->draw();
    EXPECT_TRUE(f.w->enabled("diagram-card-1-large-fit"));
    f.w->window().close_top_dialog();
    f.w->draw();
    EXPECT_FLOAT_EQ(f.picture().width(), 500) << "the card kept its own zoom";
}

TEST(DiagramCard, copies_its_source_and_forgets_its_zoom_when_it_goes) {
    Fixture f(400, 100);
    f.click("diagram-card-1-copy");
    ASSERT_TRUE(f.services.clipboard->text);
    EXPECT_EQ(f.services.clipboard->text->plain, "graph TD; A-->B");

    f.click("diagram-card-1-zoom-in");
    f.host.update(f.app, [](CardHost& h, runtime::Context<CardHost>& cx) {
        h.shown = false;
        cx.notify();
    });
    // This frame without the card is what drops its zoom; hiding and showing it with no draw
    // between would leave the card in every frame.
    f.w->draw();
    f.host.update(f.app, [](CardHost& h, runtime::Context<CardHost>& cx) {
        h.shown = true;
        cx.notify();
    });
    f.w->draw();
    EXPECT_FLOAT_EQ(f.picture().width(), 400) << "a card that comes back starts fitted";

    const auto tiny = ui::diagram::DiagramCard::make("d", drawing(10, 10), 0, -3, "");
    EXPECT_EQ(tiny.width, 1);
    EXPECT_EQ(tiny.height, 1);
}

// A renderer's bitmap is finer than its natural size: it is decoded in the
// background and fills the natural box, not its own pixel size.
TEST(DiagramCard, a_bitmap_fills_its_natural_box_once_decoded) {
    // Twice the natural size each way, so drawing it pixel for pixel would be noticed.
    QImage red(400, 200, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    Fixture f(200, 100, 600,
              std::make_shared<const ui::EncodedPicture>(ui::EncodedPicture{ui::PictureKind::Png, png, 8}));
    // Each round finishes the pending background work and then draws, so a decode started by one
    // draw can show in a later one.
    for (int i = 0; i < 3; ++i) {
        f.app.run_until_idle();
        f.w->draw();
    }
    const QRectF box = f.picture();
    EXPECT_FLOAT_EQ(box.width(), 200);
    EXPECT_FLOAT_EQ(box.height(), 100);
    const QImage shot = f.w->screenshot();
    // Bounds are in window units and the screenshot may have more pixels, so points are scaled by
    // the ratio of the widths.
    const qreal scale = shot.width() / 600.0;
    EXPECT_EQ(shot.pixelColor((box.center() * scale).toPoint()), QColor(Qt::red));
    // Just outside the corner: red here would mean that the bitmap overflows its box.
    EXPECT_NE(shot.pixelColor(((box.topLeft() - QPointF(4, 4)) * scale).toPoint()), QColor(Qt::red));
}

TEST(DiagramCard, screenshot) {
    Fixture f(520, 260, 640);
    f.w->hover("diagram-card-1");
    f.w->draw();
    const QImage shot = f.w->screenshot();
    EXPECT_FALSE(shot.isNull());
    if (const char* out = std::getenv("QM_UI_SCREENSHOTS")) shot.save(QString(out) + "/diagram-card.png");
}

struct CodeHost {
    std::string language;
    gui::Element render(gui::Window& window, runtime::Context<CodeHost>&) {
        return gui::div().id("host").child(ui::code_block_actions("fn main() {}", language, window, window.app()));
    }
};

TEST(CodeBlockActions, show_the_language_as_written_and_copy_the_code) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    services.install(app);
    auto host = app.new_entity<CodeHost>([] { return CodeHost{"rust"}; });
    gui::testing::TestWindow w(app, host, {400, 100});
    EXPECT_EQ(w.text("code-language"), "rust");
    EXPECT_EQ(w.tooltip_of("copy-code"), "Copy");
    w.click("copy-code");
    ASSERT_TRUE(services.clipboard->text);
    EXPECT_EQ(services.clipboard->text->plain, "fn main() {}");

    host.update(app, [](CodeHost& h, runtime::Context<CodeHost>& cx) {
        // An empty language removes its label but leaves the copy button.
        h.language.clear();
        cx.notify();
    });
    w.draw();
    EXPECT_FALSE(w.exists("code-language"));
    EXPECT_TRUE(w.exists("copy-code"));
}

}  // namespace
