/*
 * Guards the built-in icon set from three sides: the names written in the program's sources must
 * exist in it, its files must parse as SVG, and an icon must take the text colour when drawn. The
 * first check scans the source tree as plain text, so it needs the tree at QM_SOURCE_ROOT when the
 * test runs. The drawing check counts pixels in a screenshot instead of comparing it with a stored
 * picture.
 */
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <QDir>
#include <QSvgRenderer>

#include "kit/icons.h"
#include "kit/tests/kit_fixture.h"

namespace kit::tests {
namespace {

// Every "icons/<name>.svg" written in the sources, with the first file that
// names it.
std::map<std::string, std::string> icon_names_in_sources() {
    std::map<std::string, std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QM_SOURCE_ROOT)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        // Tests name missing icons on purpose; only the program's own names count.
        if (entry.path().parent_path().filename() == "tests") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string content = text.str();
        // The opening quote is part of the pattern, so a path counts only where a string literal
        // begins with it.
        const std::string_view start = "\"icons/";
        for (auto at = content.find(start); at != std::string::npos; at = content.find(start, at + 1)) {
            auto end = at + start.size();
            while (end < content.size() && ((content[end] >= 'a' && content[end] <= 'z') ||
                                            (content[end] >= '0' && content[end] <= '9') || content[end] == '-'))
                ++end;
            // A name counts if .svg and the closing quote follow directly. For "icons/close.svg"
            // found at 0, the scan stops at 12 and substr(1, 15) cuts out the path without its
            // quotes. emplace ignores a name already present, which keeps the first file.
            if (content.compare(end, 5, ".svg\"") == 0)
                names.emplace(content.substr(at + 1, end + 4 - at - 1), entry.path().string());
        }
    }
    return names;
}

TEST(Icons, every_icon_the_sources_name_is_in_the_built_in_set) {
    const auto names = icon_names_in_sources();
    // An empty result would let the loop below pass without checking anything.
    ASSERT_FALSE(names.empty());
    EXPECT_TRUE(names.contains("icons/close.svg"));  // the kit's own buttons name some
    for (const auto& [name, file] : names)
        EXPECT_TRUE(has_builtin_icon(QString::fromStdString(name))) << name << " (named in " << file << ")";
}

TEST(Icons, every_icon_of_the_set_is_a_readable_picture_and_the_two_odd_ones_are_there) {
    QDir dir(QString::fromLatin1(icon_resource_root) + "/icons");
    const QStringList files = dir.entryList(QDir::Files);
    // A wrong resource root would list no files and make the loop below pass unseen; the floor
    // rules that out.
    EXPECT_GT(files.size(), 100);
    for (const QString& file : files) {
        QSvgRenderer renderer(dir.filePath(file));
        EXPECT_TRUE(renderer.isValid()) << file.toStdString();
    }
    EXPECT_TRUE(has_builtin_icon("icons/close.svg"));
    EXPECT_TRUE(has_builtin_icon("icons/github.svg"));
    EXPECT_FALSE(has_builtin_icon(QStringLiteral("icons/x") + ".svg"));  // only under the name the program uses
}

TEST(Icons, an_icon_is_drawn_in_the_text_colour) {
    use_builtin_icons();
    runtime::TestApp app;
    auto view = make_view(app, [](gui::Window&) {
        return gui::div()
            .size_full()
            .bg(Qt::white)
            .text_color(QColor(200, 0, 0))
            .child(gui::svg("icons/plus.svg").id("plus").size(gui::px(48)));
    });
    gui::testing::TestWindow w(app, view, {64, 64});
    const QImage shot = w.screenshot();
    const QRect icon = w.bounds("plus").toRect();
    int tinted = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x) {
            // The screenshot may have more pixels than the window has units, so positions are
            // scaled: in a shot 128 pixels wide, x = 10 reads column 20.
            const QColor c = shot.pixelColor(x * shot.width() / 64, y * shot.height() / 64);
            // White paper fails on green (255) and an untinted black icon fails on red (0). The
            // limits sit loosely around (200, 0, 0) to admit slightly blended edge pixels.
            if (c.red() > 150 && c.green() < 80) ++tinted;
        }
    // The icon's square holds 48 x 48 = 2304 pixels, but a plus covers a small part of it, hence
    // the low bar.
    EXPECT_GT(tinted, 40);
}

}  // namespace
}  // namespace kit::tests
