/*
 * Loads the built-in font files through the Qt text system and checks that both built-in families
 * can then be found by name. The FontSetup global has to be installed before load_builtin_fonts
 * runs.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/test_app.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"

namespace theme {
namespace {

TEST(QtFonts, TheBuiltInFamiliesRegisterInOneCall) {
    std::vector<FontFile> files = builtin_font_files();
    ASSERT_EQ(files.size(), 10u);
    runtime::TestApp app;
    auto text_system = qt_text_system();
    app.set_global(FontSetup{text_system, files});
    ASSERT_TRUE(load_builtin_fonts(app));
    std::vector<std::string> families = text_system->family_names();
    for (std::string_view family : {builtin_ui_family, builtin_code_family})
        EXPECT_NE(std::find(families.begin(), families.end(), family), families.end()) << family;
}

}  // namespace
}  // namespace theme
