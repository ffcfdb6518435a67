/*
 * Draws a small panel in a test window to check the tint of a drop zone under dragged files and
 * the height kept for a measured element. The panel's probe reports its height to a
 * `MeasuredHeight` entity, and the fixture has the panel observe that entity, so a notification
 * there asks for another render. The second test counts renders to see that this circle comes to
 * rest.
 */
#include "agent/transcript/drop_zone.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QUrl>

#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "gui/view.h"
#include "kit/theme.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace agent {
namespace {

// A probe of fixed height above a zone taking the remaining space. The zone has handlers for both
// paths and dragged entries.
struct Panel {
    runtime::Entity<MeasuredHeight> height;
    float box = 120.4f;
    int renders = 0;
    gui::Element render(gui::Window&, runtime::Context<Panel>& cx) {
        ++renders;
        gui::Element zone =
            gui::div()
                .id("zone")
                .size_full()
                .on_drop_paths([](const std::vector<QString>&, gui::Window&, runtime::App&) {})
                .on_drop<kit::DraggedEntries>([](const kit::DraggedEntries&, gui::Window&, runtime::App&) {});
        drop_highlight(zone, cx.app());
        gui::Element probe = gui::div().id("probe").w_full().flex_none().h(gui::px(box));
        measure_height(probe, height.downgrade());
        return gui::div().size_full().flex_col().child(std::move(probe)).child(std::move(zone));
    }
};

class DropZone : public ::testing::Test {
protected:
    runtime::TestApp app;
    gui::testing::FakeServices services;
    runtime::Entity<MeasuredHeight> height = app.new_entity<MeasuredHeight>();
    runtime::Entity<Panel> panel;
    std::unique_ptr<gui::testing::TestWindow> w;

    DropZone() {
        services.install(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::light(), false);
        panel = app.new_entity<Panel>([this](runtime::Context<Panel>& cx) {
            Panel made{height};
            // Ties the height back to the panel: if an unchanged height notified too, drawing
            // would keep causing more drawing.
            cx.observe(height, [](Panel&, runtime::Context<Panel>& pcx) { pcx.notify(); }).detach();
            return made;
        });
        w = std::make_unique<gui::testing::TestWindow>(app, panel, QSizeF(300, 400));
        app.run_until_idle();
        w->draw();
    }
    // Paints the window into an image of the window's own size and reads the pixel at the zone's
    // centre. The painter is ended before the image is read.
    QColor zone_colour() {
        QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        w->window().paint(painter);
        painter.end();
        const QPointF centre = w->bounds("zone").center();
        return image.pixelColor(centre.toPoint());
    }
};

TEST_F(DropZone, files_from_the_system_tint_the_zone_in_the_ring_colour_until_they_leave) {
    const QColor normal = zone_colour();
    ASSERT_TRUE(w->drag_urls_over("zone", {QUrl::fromLocalFile("/tmp/a.txt")}));
    // `rgb()` leaves the alpha out, so only the colour channels are compared.
    EXPECT_EQ(zone_colour().rgb(), kit::color(app, "ring").rgb());
    w->drag_urls_leave();
    w->draw();
    EXPECT_EQ(zone_colour().rgb(), normal.rgb());
}

TEST_F(DropZone, the_measured_height_is_kept_in_whole_pixels_and_an_equal_one_redraws_nothing) {
    EXPECT_EQ(height.read(app).height(), std::optional<float>(120));
    // Counted after the fixture's first draw, which already stored 120 for 120.4. The idle run
    // between two draws lets a queued notification show up as an extra render.
    const int renders = panel.read(app).renders;
    w->draw();
    app.run_until_idle();
    w->draw();
    EXPECT_EQ(panel.read(app).renders, renders);

    panel.update(app, [](Panel& p, runtime::Context<Panel>& cx) {
        p.box = 120.3f;  // rounds to the same pixel
        cx.notify();
    });
    w->draw();
    app.run_until_idle();
    EXPECT_EQ(height.read(app).height(), std::optional<float>(120));
    panel.update(app, [](Panel& p, runtime::Context<Panel>& cx) {
        p.box = 150;
        cx.notify();
    });
    w->draw();
    app.run_until_idle();
    EXPECT_EQ(height.read(app).height(), std::optional<float>(150));
}

}  // namespace
}  // namespace agent
