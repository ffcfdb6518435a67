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
#include "runtime/test_app.h"
#include "theme/fonts.h"
#include "theme/themes.h"
#include "workspace/app_state.h"
#include "workspace/root/windows.h"
#include "workspace/tests/store_fixture.h"

namespace workspace::testing {

class NoFonts final : public theme::TextSystem {
public:
    base::Result<void> register_fonts(std::span<const theme::FontFile>) override { return {}; }
    std::vector<std::string> family_names() override { return {"DejaVu Sans"}; }
};

struct Blank {
    gui::Element render(gui::Window&, runtime::Context<Blank>&) { return gui::div().id("blank").size_full(); }
};

class AppFixture : public StoreTest {
protected:
    explicit AppFixture(std::size_t background_threads = 0) : StoreTest(background_threads) {
        app.set_global(theme::FontSetup{std::make_shared<NoFonts>(), {}});
        theme::Themes::init(app);
        services.install(app);
    }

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
    // The fixture's window as the window registry finds it by its id, for
    // what answers later (a store write's refusal told in it).
    void register_window() {
        app.set_global(WindowFrames{
            .open = {},
            .find = [this](std::uint64_t id) -> gui::Window* {
                return window && id == window->window().id() ? &window->window() : nullptr;
            },
            .active = {},
            .activate_application = {},
        });
    }
    void write(std::string_view key, std::string_view text) { write_raw(key, text); }

    gui::testing::FakeServices services;
    std::optional<gui::testing::TestWindow> window;
};

}  // namespace workspace::testing
