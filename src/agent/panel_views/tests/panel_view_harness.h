#pragma once

// The chat panel drawn as a screen draws it, over the panel harness: the
// fonts, themes, icons, keymap and fake platform services, a set-up that
// finds every agent installed, a detection that finds only the programs
// named, the harness's panel, and a root view that draws it. The drawing's tests and the composer's benchmark start
// from it.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/panel/tests/panel_harness.h"
#include "agent/panel_views/chat_panel_view.h"
#include "agent/panel_views/setup_states.h"
#include "agent/setup/installed.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace agent::panel_test {

template <class Link>
class PanelViewHarness : public PanelHarness<Link> {
public:
    PanelViewHarness() : PanelViewHarness(runtime::TestApp::Options{}) {}
    // With a real pool of shared workers, for what runs on other threads.
    explicit PanelViewHarness(runtime::TestApp::Options app_options) : PanelHarness<Link>(app_options) {
        runtime::TestApp& app = this->app;
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        keymap.add_bindings(chat_key_bindings());
        app.set_global(std::move(keymap));
        kit::use_builtin_icons();
        services.install(app);
        // The machine's own set-up is not what is looked at.
        app.set_global(SetupProbe{[](const SupportedAgent& agent) {
            return std::vector<SetupStep>{
                SetupStep{std::nullopt, fmt::format("{} is installed", agent.name), "", StepState::Done}};
        }});
        // A detection the panel starts looks up the harness's programs, never the machine's.
        InstalledDetection detection;
        detection.surroundings.commands =
            CommandLookup{.find_program = [this](std::string_view name) -> std::optional<std::filesystem::path> {
                              ++looked_up;
                              if (std::ranges::find(programs, name) == programs.end()) return std::nullopt;
                              return std::filesystem::path("/fake/bin") / name;
                          },
                          .own_executable = [](std::string_view) -> base::Result<std::filesystem::path> {
                              return base::fail("No program of its own in a test.");
                          }};
        app.set_global(std::move(detection));
        this->make_panel();
        root = gui::testing::make_view(app, [this](gui::Window& w) {
            return gui::div().size_full().child(render_chat_panel(this->panel, w, this->app, options));
        });
    }
    ~PanelViewHarness() {
        root = {};
        this->release();
    }

    gui::testing::TestWindow window(QSizeF size, float rem = 16.0f) {
        return gui::testing::TestWindow(this->app, root, size, rem);
    }

    // The programs the fake detection finds, and how often it looked.
    std::vector<std::string> programs;
    int looked_up = 0;
    gui::testing::FakeServices services;
    PanelViewOptions options;
    runtime::Entity<gui::testing::FnView> root;
};

}  // namespace agent::panel_test
