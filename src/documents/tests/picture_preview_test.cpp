#include <cstdlib>

#include <QImage>

#include <gtest/gtest.h>

#include "documents/tests/document_fixture.h"
#include "editing/large/view_state.h"
#include "gui/testing/test_window.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

TEST(PicturePreviewTest, an_image_file_shows_its_picture_with_its_facts_or_why_it_cannot) {
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    QImage image(400, 100, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    const fs::path file = f.dir.path() / "wide.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {300, 200});
    for (int i = 0; i < 3; ++i) {
        f.app.run_until_idle();
        window.draw();
    }
    ASSERT_TRUE(window.exists("picture-frame"));
    EXPECT_EQ(window.text("picture-facts"), "400 × 100 · PNG · " + editing::large::format_size(fs::file_size(file)));
    // Fitted within the pane's padding, never wider than the pane.
    EXPECT_LE(window.bounds("picture-frame").width(), 300 - 48 + 2);
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "picture_preview.png").string()));

    f.dir.write("broken.png", "not a picture");
    f.open(f.dir.path() / "broken.png");
    gui::testing::TestWindow broken(f.app, f.doc, {300, 200});
    f.app.run_until_idle();
    broken.draw();
    EXPECT_TRUE(broken.text("picture-message").starts_with("The picture could not be read"));
}

}  // namespace
}  // namespace documents
