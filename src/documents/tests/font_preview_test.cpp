/*
 * Opens font files as documents and checks both what the drawn preview says and how often it
 * registers a font. The fixture puts a recording text system into the application's globals, so
 * the tests can count registrations without touching real fonts. Its open() writes or copies a
 * file, opens it, puts a window on the document, runs the pending work, draws, and returns the
 * message or else the title. The last test uses the program's own text system instead and can save
 * a picture.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// Tests that need a real font skip themselves when this file is absent, so they pass on a machine
// without it.
const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Takes every font and then lists its family.
class RecordingTextSystem final : public theme::TextSystem {
public:
    // Counts calls, not files: one call with three fonts adds one.
    int registered = 0;
    std::vector<std::string> families;
    base::Result<void> register_fonts(std::span<const theme::FontFile> files) override {
        for (const auto& file : files) families.emplace_back(file.name);
        ++registered;
        return {};
    }
    std::vector<std::string> family_names() override { return families; }
};

struct FontPreviewTest : ::testing::Test {
    // Declared before the window, so it is destroyed after it: the window is built on this
    // fixture's app and document.
    testing::DocumentFixture f;
    std::shared_ptr<RecordingTextSystem> text_system = std::make_shared<RecordingTextSystem>();
    FontPreviewTest() {
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
        // The global shares ownership with the fixture's pointer, so the tests can read the
        // counter and swap the family list while the preview uses the same object.
        f.app.set_global(theme::FontSetup{.text_system = text_system, .builtin_fonts = {}});
    }
    // With copy_of set, bytes is ignored. A message wins over the title, so a failed preview
    // returns its reason and the comparison in the test prints it.
    std::string open(const std::string& name, std::optional<fs::path> copy_of, const std::string& bytes = {}) {
        const fs::path path = f.dir.path() / name;
        if (copy_of)
            fs::copy_file(*copy_of, path, fs::copy_options::overwrite_existing);
        else
            f.dir.write(name, bytes);
        f.open(path);
        window.emplace(f.app, f.doc, QSizeF{720, 480});
        // The text is read from the drawn frame, so the work has to finish before the draw; the
        // other way round the frame would show an earlier state.
        f.app.run_until_idle();
        window->draw();
        return window->exists("font-message") ? window->text("font-message") : window->text("font-title");
    }
    std::optional<gui::testing::TestWindow> window;
};

TEST_F(FontPreviewTest, a_font_registers_once_and_shows_its_family_facts_and_samples) {
    if (!fs::exists(dejavu)) GTEST_SKIP() << "no DejaVu fonts here";
    EXPECT_EQ(open("face.ttf", dejavu), "DejaVu Sans Aa");
    EXPECT_EQ(text_system->registered, 1);
    EXPECT_TRUE(window->text("font-facts").starts_with("Bold · ")) << window->text("font-facts");
    EXPECT_TRUE(window->exists("font-sample-56"));
    EXPECT_EQ(window->text("font-characters").size(), 94u);
    // Set in the file's own face: bold, not the family's regular one.
    for (const char* id : {"font-title", "font-characters"}) {
        EXPECT_EQ(window->get(id).text.weight, 700) << id;
        EXPECT_FALSE(window->get(id).text.italic) << id;
    }
    // The same family again, in another case: nothing more is registered.
    text_system->families = {"dejavu sans"};
    EXPECT_EQ(open("again.ttf", dejavu), "DejaVu Sans Aa");
    // Still the one call from the first open. The list now holds only the lower-case name, so the
    // family was found without regard to case; an exact comparison would have made this 2.
    EXPECT_EQ(text_system->registered, 1);
}

TEST_F(FontPreviewTest, what_is_no_font_says_why) {
    EXPECT_EQ(open("random.ttf", std::nullopt, "random bytes, not a font"), "Not a font: unknown magic");
    EXPECT_EQ(text_system->registered, 0);
}

TEST_F(FontPreviewTest, a_large_file_is_refused_from_its_first_bytes_or_its_size_before_it_is_read) {
    // Sparse: 800 MB on the size, nothing on the disk.
    const auto sparse = [&](const std::string& name, std::string_view head) {
        // Growing the file after the write leaves the head in place and fills the rest with zeros.
        const fs::path path = f.dir.write(name, head);
        fs::resize_file(path, 800'000'000);
    };
    // The length is given because the literal begins with a zero byte; taken as a C string it
    // would be empty.
    sparse("huge.ttf", std::string_view("\x00\x01\x00\x00", 4));
    sparse("other.ttf", "PK\x03\x04");
    f.open(f.dir.path() / "huge.ttf");
    window.emplace(f.app, f.doc, QSizeF{720, 480});
    f.app.run_until_idle();
    window->draw();
    // 800,000,000 / 1,048,576 is 762.9, shown as 763.
    EXPECT_EQ(window->text("font-message"), "The font file holds 763 MB, more than the 64 MB a preview reads.");
    f.open(f.dir.path() / "other.ttf");
    window.emplace(f.app, f.doc, QSizeF{720, 480});
    f.app.run_until_idle();
    window->draw();
    // This file is just as large, yet the answer is about its first bytes: they are judged before
    // the size.
    EXPECT_EQ(window->text("font-message"), "Not a font: unknown magic");
    EXPECT_EQ(text_system->registered, 0);
}

TEST(FontPreviewDrawn, the_program_text_system_draws_the_samples) {
    if (!fs::exists(dejavu)) GTEST_SKIP() << "no DejaVu fonts here";
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
    f.app.set_global(theme::FontSetup{.text_system = theme::qt_text_system(), .builtin_fonts = {}});
    const fs::path path = f.dir.path() / "face.ttf";
    fs::copy_file(dejavu, path);
    f.open(path);
    gui::testing::TestWindow window(f.app, f.doc, {720, 520});
    f.app.run_until_idle();
    window.draw();
    ASSERT_TRUE(window.exists("font-title")) << (window.exists("font-message") ? window.text("font-message") : "");
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "font_preview.png").string()));
}

}  // namespace
}  // namespace documents
