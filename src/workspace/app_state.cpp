#include "workspace/app_state.h"

#include <algorithm>

#include "base/log.h"
#include "kit/appearance.h"
#include "store/paths.h"
#include "store/settings.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace workspace {

namespace {

void redraw_all(const AppState& state) {
    for (gui::Window* window : state.open_windows()) window->redraw();
}

}  // namespace

void AppState::init(runtime::App& app, store::StoreHandle store, AppWindows windows) {
    app.set_global(AppState(std::move(store), std::move(windows)));
}

std::vector<gui::Window*> AppState::open_windows() const {
    if (!m_windows.open) return {};
    auto windows = m_windows.open();
    std::erase(windows, nullptr);
    return windows;
}

gui::Window* AppState::main_window() const { return m_windows.main ? m_windows.main() : nullptr; }

void AppState::load_saved_state(runtime::App& app) {
    const AppState& state = global(app);
    theme::Preferences preferences;
    if (auto text = store::get_setting(state.store(), preferences_key)) {
        if (auto read = parse_preferences(*text)) {
            preferences = std::move(*read);
            if (preferences.upgrade_sizes()) {
                if (auto saved = save_preferences(state.store(), preferences); !saved)
                    QM_WARN("saving the preferences failed: {}", saved.error().with_causes());
            }
        }
    }
    app.set_global(std::move(preferences));

    // Light and dark were once stored as such; they now stand for the theme
    // they showed on a light window.
    Appearance choice = load_appearance(state.store());
    if (choice.kind == Appearance::Kind::Light || choice.kind == Appearance::Kind::Dark) {
        Appearance named = Appearance::named(theme::theme_for_appearance(choice, false, theme::preferences(app)));
        if (auto saved = save_appearance(state.store(), named); !saved)
            QM_WARN("saving the theme choice failed: {}", saved.error().with_causes());
    }

    theme::Themes::global_mut(app, [](theme::Themes& themes) { themes.themes_dir = store::data_dir() / "themes"; });
    theme::Themes::reload(app);
}

void AppState::use_preferences(runtime::App& app, theme::Preferences preferences) {
    app.set_global(std::move(preferences));
    kit::apply_preferences(app);
    for (gui::Window* window : global(app).open_windows()) kit::apply_preferences(app, window);
    redraw_all(global(app));
}

void AppState::change_preferences(runtime::App& app, const std::function<void(theme::Preferences&)>& change) {
    theme::Preferences preferences = theme::preferences(app);
    change(preferences);
    if (auto saved = save_preferences(global(app).store(), preferences); !saved)
        QM_WARN("saving preferences failed: {}", saved.error().with_causes());
    use_preferences(app, std::move(preferences));
}

void AppState::set_chat_width(runtime::App& app, theme::ChatWidth width) {
    change_preferences(app, [width](theme::Preferences& p) { p.chat_width = width; });
}

void AppState::zoom_in(runtime::App& app) {
    change_preferences(app, [](theme::Preferences& p) {
        p.ui_font_size = std::clamp(p.ui_font_size + 0.5f, 11.0f, 24.0f);
        p.code_font_size = std::clamp(p.code_font_size + 0.5f, 10.0f, 24.0f);
        p.terminal_font_size = std::clamp(p.terminal_font_size + 0.5f, 9.0f, 24.0f);
    });
}

void AppState::zoom_out(runtime::App& app) {
    change_preferences(app, [](theme::Preferences& p) {
        p.ui_font_size = std::clamp(p.ui_font_size - 0.5f, 11.0f, 24.0f);
        p.code_font_size = std::clamp(p.code_font_size - 0.5f, 10.0f, 24.0f);
        p.terminal_font_size = std::clamp(p.terminal_font_size - 0.5f, 9.0f, 24.0f);
    });
}

void AppState::reset_zoom(runtime::App& app) {
    change_preferences(app, [](theme::Preferences& p) {
        const theme::Preferences defaults;
        p.ui_font_size = defaults.ui_font_size;
        p.code_font_size = defaults.code_font_size;
        p.terminal_font_size = defaults.terminal_font_size;
    });
}

void AppState::set_appearance(runtime::App& app, const Appearance& appearance) {
    if (auto saved = save_appearance(global(app).store(), appearance); !saved)
        QM_WARN("saving the theme choice failed: {}", saved.error().with_causes());
    theme::Themes::set_preview(app, std::nullopt);
    reapply_appearance(app);
}

void AppState::reapply_appearance(runtime::App& app) {
    const AppState& state = global(app);
    Appearance choice = load_appearance(state.store());
    auto windows = state.open_windows();
    for (gui::Window* window : windows) kit::apply_appearance(*window, choice);
    if (windows.empty()) kit::apply_appearance(app, choice);
    redraw_all(state);
}

void AppState::show_notification(runtime::App& app, gui::Notification notification) {
    if (gui::Window* main = global(app).main_window()) main->notify(std::move(notification));
}

void AppState::set_device_mirroring(runtime::App& app, const std::string& device, bool on) {
    const AppState& state = global(app);
    MirrorMap map = load_mirror_map(state.store());
    map.insert_or_assign(device, on);
    if (auto saved = save_mirror_map(state.store(), map); !saved)
        QM_WARN("saving the device mirroring choice failed: {}", saved.error().with_causes());
}

void AppState::set_shell(runtime::App& app, std::string_view shell) {
    if (auto saved = save_setting_string(global(app).store(), shell_key, shell); !saved)
        QM_WARN("saving the shell choice failed: {}", saved.error().with_causes());
}

}  // namespace workspace
