#pragma once

// A program's application state on a store in a temporary data folder, the
// built-in themes, fake platform services, and at most one window.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "platform/environment.h"
#include "runtime/test_app.h"
#include "store/settings.h"
#include "test_support/temp_dir.h"
#include "theme/fonts.h"
#include "theme/themes.h"
#include "workspace/app_state.h"

namespace workspace::testing {

class NoFonts final : public theme::TextSystem {
public:
    base::Result<void> register_fonts(std::span<const theme::FontFile>) override { return {}; }
    std::vector<std::string> family_names() override { return {"DejaVu Sans"}; }
};

struct Blank {
    gui::Element render(gui::Window&, runtime::Context<Blank>&) { return gui::div().id("blank").size_full(); }
};

class AppFixture : public ::testing::Test {
protected:
    explicit AppFixture(std::size_t background_threads = 0) : app({.background_threads = background_threads}) {
        platform::set_env_var("QUILLMARCH_DATA_DIR", data.path().string());
        auto opened =
            store::StoreHandle::open(data.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
        if (!opened) ADD_FAILURE() << opened.error().with_causes();
        handle.emplace(std::move(*opened));
        app.set_global(theme::FontSetup{std::make_shared<NoFonts>(), {}});
        theme::Themes::init(app);
        services.install(app);
    }
    ~AppFixture() override { platform::remove_env_var("QUILLMARCH_DATA_DIR"); }

    void load() {
        AppState::load_at_start(app, *handle,
                                AppWindows{.open = [this] { return windows(); },
                                           .main = [this] { return window ? &window->window() : nullptr; }});
    }
    std::vector<gui::Window*> windows() {
        if (!window) return {};
        return {&window->window()};
    }
    void open_window() { window.emplace(app, app.new_entity<Blank>(), QSizeF(600, 400)); }
    const store::StoreHandle& store() const { return *handle; }
    std::optional<std::string> stored(std::string_view key) const { return store::get_setting(store(), key); }
    void write(std::string_view key, std::string_view text) {
        {
            auto conn = store().lock_conn();
            ASSERT_TRUE(store::write_setting_row(*conn, key, text));
        }
        store::forget_setting(store(), key);
    }
    // While refused, every write of a setting fails.
    void refuse_writes(bool refuse) {
        auto conn = store().lock_conn();
        auto done = refuse ? conn->execute_batch(
                                 "CREATE TEMP TRIGGER refuse BEFORE INSERT ON settings "
                                 "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END;")
                           : conn->execute_batch("DROP TRIGGER temp.refuse");
        ASSERT_TRUE(done) << done.error().with_causes();
    }

    qm_test::TempDir data;
    runtime::TestApp app;
    std::optional<store::StoreHandle> handle;
    gui::testing::FakeServices services;
    std::optional<gui::testing::TestWindow> window;
};

}  // namespace workspace::testing
