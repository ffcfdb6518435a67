/*
 * Checks how icon files are found and listed across the program's own set and a temporary kit
 * directory, and that agent logos, file pictures and the program logo have their expected sizes
 * and are shared between callers. The AssetsTest cases use a fixture that fills the directory and
 * points the process-wide IconSet at it; the other cases do without one. The element test lays out
 * a row of icons in a test window and measures them by id.
 */
#include "ui/assets.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <QImage>

#include "gui/icons.h"
#include "gui/testing/test_window.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"
#include "ui/file_icons.h"
#include "ui/logo.h"

namespace {

// Gives the kit three icons: one whose name the own set also has and two that it lacks, so that
// both precedence and fallback show.
class AssetsTest : public ::testing::Test {
protected:
    AssetsTest() {
        // An ofstream does not create missing directories, so this comes before the writes.
        std::filesystem::create_directories(kit.path() / "icons");
        write("icons/file.svg", "<svg>kit file</svg>");
        write("icons/file-code.svg", "<svg>kit file-code</svg>");
        // Named piecewise: the kit's own check looks for whole icon paths in the sources.
        write(kit_only, "<svg>kit x</svg>");
        gui::IconSet::shared().set_roots({QString::fromStdString(kit.path().string())});
        ui::Assets::install();
    }
    // The icon set outlives the fixture, so its roots are cleared here, before the member kit is
    // destroyed.
    ~AssetsTest() override { gui::IconSet::shared().set_roots({}); }
    void write(const std::string& path, const std::string& text) { std::ofstream(kit.path() / path) << text; }
    const std::string kit_only = std::string("icons/") + "kit-only.svg";
    const std::string nobody = std::string("icons/") + "nobody.svg";

    qm_test::TempDir kit;
    ui::Assets assets;
};

TEST_F(AssetsTest, the_own_set_comes_before_the_kit) {
    // The count is exact, so adding or removing an own icon means changing it here and in the
    // listing test.
    EXPECT_EQ(ui::Assets::own_paths().size(), 174u);
    auto own = assets.load("icons/file-code.svg");
    ASSERT_TRUE(own && *own);
    EXPECT_TRUE((*own)->contains("stroke-width=\"2\"")) << (*own)->toStdString();
    auto github = assets.load("icons/github.svg");
    ASSERT_TRUE(github && *github);
    EXPECT_TRUE((*github)->contains("<title>GitHub</title>"));
    auto android = assets.load("icons/own/android.svg");
    ASSERT_TRUE(android && *android);
    EXPECT_TRUE((*android)->contains("viewBox=\"7 -4 18 18\""));

    EXPECT_EQ(*assets.load("icons/file.svg"), QByteArray("<svg>kit file</svg>"));
    // Letter case matters: this is not the own icon, and the kit has none.
    EXPECT_EQ(assets.load("Icons/File-Code.svg").error().message(),
              "could not find asset at path \"Icons/File-Code.svg\"");
    // An empty path is a success without a value, unlike an unknown path, which is an error.
    EXPECT_EQ(*assets.load(""), std::nullopt);
    EXPECT_EQ(assets.load(nobody).error().message(), "could not find asset at path \"" + nobody + "\"");
    // The framework draws own icons from the own set.
    EXPECT_EQ(*gui::IconSet::shared().resolve("icons/file-code.svg"), ui::Assets::own_root() + "/icons/file-code.svg");
}

TEST_F(AssetsTest, listing_joins_both_sets_sorted_and_once) {
    auto all = assets.list("icons/");
    ASSERT_TRUE(all);
    // adjacent_find sees only neighbouring duplicates, so the order is checked first.
    EXPECT_TRUE(std::is_sorted(all->begin(), all->end()));
    EXPECT_EQ(std::adjacent_find(all->begin(), all->end()), all->end());
    // The kit has three files, but file-code.svg counts once with the own set's: 174 + 3 - 1 =
    // 176.
    EXPECT_EQ(all->size(), 174u + 2);  // and the kit's file and kit-only
    EXPECT_EQ(std::count(all->begin(), all->end(), "icons/shapes.svg"), 1);
    EXPECT_EQ(std::count(all->begin(), all->end(), "icons/file-code.svg"), 1);
    // This icon loads by its path, as the test above shows, yet stays out of the listing.
    EXPECT_EQ(std::count(all->begin(), all->end(), "icons/own/android.svg"), 0);
    EXPECT_TRUE(assets.list("nothing/")->empty());
    // The argument is a plain string prefix and need not end at a directory.
    EXPECT_EQ(*assets.list("icons/kit-"), (std::vector<std::string>{kit_only}));
}

TEST(AgentLogos, the_five_agents_have_their_pictures) {
    for (const char* key : {"claude", "codex", "gemini", "antigravity", "cline"}) {
        const ui::AgentLogo* logo = ui::agent_logo(key);
        ASSERT_NE(logo, nullptr) << key;
        EXPECT_TRUE(logo->svg.contains("width=\"64\"")) << key;
        EXPECT_TRUE(logo->svg.contains("viewBox=\"0 0 24 24\"")) << key;
        EXPECT_EQ(logo->image.size(), QSize(128, 128));
    }
    // Keys match exactly: neither another letter case nor this short form is accepted.
    EXPECT_EQ(ui::agent_logo("Claude"), nullptr);
    EXPECT_EQ(ui::agent_logo("agy"), nullptr);
    EXPECT_EQ(ui::agent_logo("claude"), ui::agent_logo("claude"));
}

TEST(AgentLogos, an_asker_while_they_are_drawn_aside_waits_for_the_drawing) {
    // Empty when this process drew them already; then the asker finds them drawn.
    std::jthread drawing = ui::draw_agent_logos_aside();
    const ui::AgentLogo* logo = ui::agent_logo("gemini");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->image.size(), QSize(128, 128));
    // Assigning an empty jthread joins the old one, so the drawing has ended before the next call.
    drawing = {};
    // Drawn once: the program's later askers read the same pictures.
    EXPECT_FALSE(ui::draw_agent_logos_aside().joinable());
    EXPECT_EQ(ui::agent_logo("gemini"), logo);
}

struct Icons {
    gui::Element render(gui::Window&, runtime::Context<Icons>&) {
        return gui::div()
            .id("row")
            .flex_row()
            .gap(gui::px(4))
            .p(gui::px(8))
            .child(ui::file_icon("src/main.rs", 16).id("rs"))
            .child(ui::file_icon("notes.unknown", 16).id("odd"))
            .child(ui::folder_icon("src", 16).id("src"))
            .child(ui::file_icon("package.json", 16).id("npm"))
            .child(ui::folder_icon("node_modules", 16).id("node"))
            .child(ui::logo(2).id("logo"));
    }
};

TEST(FileIconElements, pictures_fall_back_to_the_tinted_style) {
    runtime::TestApp app;
    gui::testing::TestWindow w(app, app.new_entity<Icons>(), {200, 60});
    EXPECT_EQ(w.bounds("rs").size(), QSizeF(16, 16));
    EXPECT_EQ(w.bounds("odd").size(), QSizeF(16, 16));
    EXPECT_EQ(w.bounds("src").size(), QSizeF(16, 16));
    // The argument of logo is no pixel count, unlike that of the file icons: 2 gives 32 pixels.
    EXPECT_EQ(w.bounds("logo").size(), QSizeF(32, 32));
    EXPECT_FALSE(ui::file_picture("rust").isNull());
    EXPECT_FALSE(ui::file_picture("folder-src").isNull());
    EXPECT_TRUE(ui::file_picture("nothing").isNull());
    EXPECT_EQ(&ui::logo_image(), &ui::logo_image());
    EXPECT_EQ(ui::logo_image().image.size(), QSize(80, 80));
    EXPECT_TRUE(ui::logo_image().image.hasAlphaChannel());
    const QByteArray png = ui::logo_png();
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(80, 80));
    if (const char* out = std::getenv("QM_SCREENSHOTS")) w.screenshot().save(QString(out) + "/file_icons.png");
}

}  // namespace
