#pragma once

// Test support for the theme sets: a test application with the registry set
// up from the built-in set, a fake text system, and the log captured.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "runtime/test_app.h"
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
    std::size_t registered = 0;
};

// Sends the log to a file while it lives and reads back one target's lines.
class LogCapture {
public:
    LogCapture() {
        base::log::Config config;
        config.filter = "warn,qm_theme=info";
        config.environment_override = false;
        config.to_stderr = false;
        config.file_path = (m_folder.path() / "test.log").string();
        (void)base::log::init(config);
    }
    ~LogCapture() {
        base::log::Config config;
        config.environment_override = false;
        (void)base::log::init(config);
    }
    // The messages of one level ("WARN") and exact target, in order.
    std::vector<std::string> messages(const std::string& level, const std::string& target) const {
        base::log::flush();
        std::ifstream in(m_folder.path() / "test.log");
        std::vector<std::string> out;
        const std::string marker = " " + target + ": ";
        for (std::string line; std::getline(in, line);) {
            std::size_t head = line.find(marker);
            if (head == std::string::npos || line.substr(0, head).find(level) == std::string::npos) continue;
            out.push_back(line.substr(head + marker.size()));
        }
        return out;
    }

private:
    qm_test::TempDir m_folder;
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
