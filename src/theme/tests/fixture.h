#pragma once

// Test support for the theme sets: a test application with the registry set
// up from the built-in set, a fake text system, and the log captured.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/test_app.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "theme/fonts.h"
#include "theme/themes.h"

namespace theme::test {

class FakeTextSystem final : public TextSystem {
public:
    bool fail = false;
    std::vector<std::string> families = {"DejaVu Sans", ".System UI", "Segoe UI", "Arial", "Arial", "arial"};
    int registrations = 0;

    base::Result<void> register_fonts(std::span<const FontFile> files) override {
        ++registrations;
        registered = files.size();
        if (fail) return base::fail("the fonts are broken");
        return {};
    }
    std::vector<std::string> family_names() override { return families; }
    std::string system_family() override { return desktop; }
    std::size_t registered = 0;
    std::string desktop;
};

// The log of the theme sets, captured while it lives.
struct LogCapture : qm_test::LogCapture {
    LogCapture() : qm_test::LogCapture("warn,qm_theme=info") {}
};

struct ThemesFixture {
    runtime::TestApp app;
    std::shared_ptr<FakeTextSystem> fonts = std::make_shared<FakeTextSystem>();

    ThemesFixture() {
        app.set_global(FontSetup{fonts, {}});
        Themes::init(app);
    }
    const Themes& themes() const { return Themes::global(app); }
};

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace theme::test
