#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "chrome_link/chrome_registration.h"
#include "gui/keys/keymap.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "settings_views/chrome_extension_view.h"
#include "settings_views/settings_dialog.h"
#include "test_support/temp_dir.h"
#include "workspace/app/tests/app_fixture.h"

namespace settings_views {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test.
struct Variable {
    Variable(const char* name, const std::string& value) : name(name) {
        if (const char* old = std::getenv(name)) before = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~Variable() {
        if (before)
            ::setenv(name, before->c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    std::optional<std::string> before;
};

class ChromeExtensionPage : public workspace::testing::AppFixture {
protected:
    ChromeExtensionPage()
        : data("QUILLMARCH_DATA_DIR", (m_root.path() / "data").string()),
          config("XDG_CONFIG_HOME", (m_root.path() / "config").string()),
          chrome_config("CHROME_CONFIG_HOME", ""),
          program("APPIMAGE", (m_root.path() / "Quillmarch.AppImage").string()) {
        ::unsetenv("CHROME_CONFIG_HOME");
        load();
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        app.set_global(std::move(keymap));
        kit::use_builtin_icons();
        install_chrome_extension_page(app);
        window.emplace(app, app.new_entity<workspace::testing::Blank>(), QSizeF(1200, 900));
        workspace::SettingsOpening opening;
        opening.start = workspace::SettingsStart::ChromeExtension;
        dialog = open_settings_dialog(std::move(opening), window->window(), app);
        window->draw();
    }
    void click(std::string_view id) {
        window->click(id);
        app.run_until_idle();
        window->draw();
    }

    qm_test::TempDir m_root;
    Variable data;
    Variable config;
    Variable chrome_config;
    Variable program;
    std::shared_ptr<SettingsDialog> dialog;
};

TEST_F(ChromeExtensionPage, sets_the_host_up_and_removes_it_with_a_notice_each_time) {
    auto& w = *window;
    EXPECT_TRUE(fs::exists(m_root.path() / "data/chrome-extension/manifest.json"));
    EXPECT_EQ(w.text("chrome-extension-host"), "Chrome cannot start Quillmarch's host yet.");
    EXPECT_EQ(w.text("chrome-extension-set-up"), "Set up");
    EXPECT_FALSE(w.exists("chrome-extension-notice"));

    click("chrome-extension-set-up");
    EXPECT_EQ(w.text("chrome-extension-notice"),
              "Set up for Google Chrome, Chromium, Microsoft Edge, Brave. Load the extension (below) if you have not, "
              "then restart Chrome once.");
    EXPECT_EQ(w.text("chrome-extension-host"),
              "Chrome can start Quillmarch's host in Google Chrome, Chromium, Microsoft Edge, Brave.");
    EXPECT_EQ(w.text("chrome-extension-set-up"), "Set up again");
    EXPECT_TRUE(fs::exists(m_root.path() / "config/chromium/NativeMessagingHosts/com.tamberline.quillmarch.json"));

    click("chrome-extension-remove");
    EXPECT_EQ(w.text("chrome-extension-notice"),
              "Removed. Remove the extension in chrome://extensions too, if you like.");
    EXPECT_EQ(w.text("chrome-extension-host"), "Chrome cannot start Quillmarch's host yet.");
    EXPECT_FALSE(fs::exists(m_root.path() / "config/chromium/NativeMessagingHosts/com.tamberline.quillmarch.json"));

    // A file where a browser's folder belongs makes set-up fail with its path.
    fs::remove_all(m_root.path() / "config/microsoft-edge");
    m_root.write("config/microsoft-edge", "in the way");
    click("chrome-extension-set-up");
    EXPECT_TRUE(w.text("chrome-extension-notice")
                    .starts_with("writing " + (m_root.path() / "config/microsoft-edge/NativeMessagingHosts").string()))
        << w.text("chrome-extension-notice");
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        w.screenshot().save(QString::fromStdString(std::string(out) + "/chrome-extension-page.png"));
}

}  // namespace
}  // namespace settings_views
