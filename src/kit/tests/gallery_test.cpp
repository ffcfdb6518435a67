#include <filesystem>

#include <gtest/gtest.h>

#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/tests/gallery.h"
#include "kit/tests/gallery_overlays.h"
#include "kit/tests/kit_fixture.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"

namespace kit::tests {
namespace {

// One line a section; the overlays and the Markdown view add theirs here.
const std::vector<GallerySection (*)()> sections = {
    buttons_section,  copy_buttons_section, labels_section,       text_fields_section, toggles_section,
    sliders_section,  indicators_section,   scroll_area_section,  menus_section,       context_menu_section,
    tabs_section,     resizable_section,    dialogs_section,      prompts_section,     notifications_section,
    tooltips_section, hover_card_section,   color_picker_section,
};

std::filesystem::path gallery_dir() { return std::filesystem::path(QM_GALLERY_DIR); }

// Draws a section on the page it would have in a window of the theme, and
// writes the part of it that holds the section.
QImage shoot(const GallerySection& section, bool dark) {
    runtime::TestApp app;
    app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
    theme::init_fonts(app);
    theme::Themes::init(app);
    use_builtin_icons();
    auto view = make_view(app, [&section](gui::Window& w) {
        return gui::div()
            .size_full()
            .items_start()
            .p(gui::rem(1.5))
            .child(gui::div().id("gallery-section").child(section.build(w)));
    });
    gui::testing::TestWindow w(app, view, {900, 700});
    WindowTheme follow(w.window(), [dark](const runtime::App&) {
        return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
    });
    w.draw();
    if (section.pose) section.pose(w);
    w.draw();
    const QRectF content = w.bounds("gallery-section").adjusted(-24, -24, 24, 24);
    const QImage shot = w.screenshot();
    const qreal scale = shot.width() / w.window().viewport_size().width();
    return shot.copy(QRectF(content.topLeft() * scale, content.size() * scale).toRect().intersected(shot.rect()));
}

TEST(Gallery, draws_every_component_in_the_dark_and_the_light_theme) {
    std::filesystem::create_directories(gallery_dir());
    for (auto make : sections) {
        for (bool dark : {true, false}) {
            // Fresh for each theme, so that the state one posed is not the other's.
            const GallerySection section = make();
            SCOPED_TRACE(section.name + (dark ? " dark" : " light"));
            const QImage shot = shoot(section, dark);
            ASSERT_FALSE(shot.isNull());
            EXPECT_GT(shot.width(), 60);
            EXPECT_GT(shot.height(), 40);
            const auto file = gallery_dir() / (section.name + (dark ? "-dark.png" : "-light.png"));
            EXPECT_TRUE(shot.save(QString::fromStdString(file.string())));
        }
    }
}

}  // namespace
}  // namespace kit::tests
