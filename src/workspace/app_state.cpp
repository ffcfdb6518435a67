/*
 * Keeps the application's shared state, which is the store handle and the ways to find the open
 * windows, and carries settings from a request to the store and onto the screen. Start-up loads
 * the saved settings and installs the state as a global, which the later operations read, so it
 * has to run before them. Most changes are written first and take effect once the store has
 * accepted them. Zoom, chat width and turning a feature on take effect at once while the write
 * goes on in the background. Changes end by redrawing the open windows.
 */
#include "workspace/app_state.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/assert.h"
#include "base/log.h"
#include "env/shells.h"
#include "kit/appearance.h"
#include "store/paths.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "workspace/operations/typed_settings.h"

namespace workspace {

namespace {

// No null check is needed here, because open_windows has already dropped null entries.
void redraw_all(const AppState& state) {
    for (gui::Window* window : state.open_windows()) window->redraw();
}

}  // namespace

void AppState::init(runtime::App& app, store::StoreHandle store, AppWindows windows) {
    app.set_global(AppState(std::move(store), std::move(windows)));
}

// Joins the windows reported by the callback with those added one by one, without listing a window
// twice. The pointers are a snapshot for immediate use, not for keeping.
std::vector<gui::Window*> AppState::open_windows() const {
    std::vector<gui::Window*> windows;
    if (m_windows.open) windows = m_windows.open();
    for (const auto& added : m_added) {
        // Two things can be missing: the owner of the shared pointer may be gone, or the window
        // pointer inside it may be null. Both are skipped.
        auto alive = added.lock();
        if (alive && *alive && std::ranges::find(windows, *alive) == windows.end()) windows.push_back(*alive);
    }
    // The callback's own list is not checked on the way in, so its nulls are removed here.
    std::erase(windows, nullptr);
    return windows;
}

// Without the global state there is nothing to add to, and the call does nothing.
void AppState::add_window(runtime::App& app, std::weak_ptr<gui::Window*> window) {
    if (!app.has_global<AppState>()) return;
    // Removing first keeps one entry per window when the same one is added again, and sweeps out
    // expired entries on the way.
    remove_window(app, window);
    app.update_global<AppState>([&](AppState& state) { state.m_added.push_back(std::move(window)); });
}

void AppState::remove_window(runtime::App& app, const std::weak_ptr<gui::Window*>& window) {
    if (!app.has_global<AppState>()) return;
    app.update_global<AppState>([&](AppState& state) {
        // Windows gone meanwhile go too.
        std::erase_if(state.m_added, [&](const std::weak_ptr<gui::Window*>& added) {
            // Compares owners instead of locked pointers. That still recognises the entry when the
            // window has already expired, where locking would give null for every dead window
            // alike.
            const bool same = !added.owner_before(window) && !window.owner_before(added);
            return same || added.expired();
        });
    });
}

gui::Window* AppState::main_window() const { return m_windows.main ? m_windows.main() : nullptr; }

// All reads from the store come before init, which takes the handle by move. A missing, unreadable
// or refused setting does not stop the start.
void AppState::load_at_start(runtime::App& app, store::StoreHandle store, AppWindows windows) {
    install_disabled_features(app, store::get_json_setting(store, features_key));

    // These defaults stay in force when nothing is stored or the stored text does not parse.
    theme::Preferences preferences;
    if (auto text = store::get_setting(store, preferences_key)) {
        if (auto read = parse_preferences(*text)) {
            preferences = std::move(*read);
            // Upgraded sizes are written back. If that write fails, this run still uses the
            // upgraded values and the stored ones stay as they were.
            if (preferences.upgrade_sizes()) {
                if (auto saved = save_preferences(store, preferences); !saved)
                    QM_WARN("saving the preferences failed: {}", saved.error().with_causes());
            }
        }
    }

    // Light and dark were once stored as such; they now stand for the theme
    // they showed on a light window.
    Appearance choice = load_appearance(store);
    // A choice of Light or Dark is replaced in the store by the name of the theme it stands for. A
    // failed save leaves the old value, so the next start converts it again.
    if (choice.kind == Appearance::Kind::Light || choice.kind == Appearance::Kind::Dark) {
        Appearance named = Appearance::named(theme::theme_for_appearance(choice, false, preferences));
        if (auto saved = save_appearance(store, named); !saved)
            QM_WARN("saving the theme choice failed: {}", saved.error().with_causes());
    }

    env::set_preferred_shell(load_setting_string(store, shell_key));

    init(app, std::move(store), std::move(windows));
    app.set_global(std::move(preferences));

    // The folder is set before the reload, which would otherwise run without it.
    theme::Themes::global_mut(app, [](theme::Themes& themes) { themes.themes_dir = store::data_dir() / "themes"; });
    theme::Themes::reload(app);
}

// Puts preferences into effect without storing them. The global is replaced first because the kit
// calls are given only the app and have to find the new values there.
void AppState::use_preferences(runtime::App& app, theme::Preferences preferences) {
    app.set_global(std::move(preferences));
    kit::apply_preferences(app);
    for (gui::Window* window : global(app).open_windows()) kit::apply_preferences(app, window);
    redraw_all(global(app));
}

// Runs the write as a detached task and returns at once. The captures are held by value because
// the caller's variables may be gone when the answer arrives. The callback may be empty; otherwise
// it gets the result of success and failure alike.
void AppState::write_later(runtime::App& app, StoreWrite write, Saved saved) {
    app.spawn([write = std::move(write), saved = std::move(saved)](runtime::App& app) mutable -> runtime::Task<void> {
           // Named first: g++ 12 destroys a lambda made inside a co_await twice.
           auto job = store::write_later(app, global(app).store(), std::move(write));
           const base::Result<void> written = co_await std::move(job);
           if (saved) saved(written, app);
       })
        .detach();
}

namespace {

// The preferences asked for and not yet answered by the store.
struct PreferencesOnTheirWay {
    // The full preferences with every pending change applied. It counts only while writes are out;
    // at a count of zero the value is stale and the preferences in use are the base again.
    theme::Preferences asked;
    int count = 0;
};

}  // namespace

// Each write stores the whole set, so a second change must build on the first even before that is
// answered. If one call sets the font size and the next the chat width, the second starts from the
// set already asked for and writes both; starting from the preferences in use would lose the font
// size.
void AppState::change_preferences_later(runtime::App& app, const std::function<void(theme::Preferences&)>& change,
                                        Saved saved) {
    const auto* on_their_way = app.try_global<PreferencesOnTheirWay>();
    theme::Preferences preferences =
        on_their_way && on_their_way->count > 0 ? on_their_way->asked : theme::preferences(app);
    change(preferences);
    // Created only when absent. Setting it afresh would reset the count while earlier writes are
    // still unanswered.
    if (!on_their_way) app.set_global(PreferencesOnTheirWay{});
    app.update_global<PreferencesOnTheirWay>([&](PreferencesOnTheirWay& way) {
        way.asked = preferences;
        ++way.count;
    });
    write_later(
        app, [preferences](const store::StoreHandle& store) { return save_preferences(store, preferences); },
        [preferences, saved = std::move(saved)](const base::Result<void>& written, runtime::App& app) {
            // Counts down after a failure too. Otherwise the count would never return to zero, and
            // later changes would keep building on a set the store had refused.
            app.update_global<PreferencesOnTheirWay>([](PreferencesOnTheirWay& way) { --way.count; });
            // The screen follows the store: a refused set is logged and the preferences in use
            // stay.
            if (written)
                use_preferences(app, preferences);
            else
                QM_WARN("saving preferences failed: {}", written.error().with_causes());
            if (saved) saved(written, app);
        });
}

// Gives callers that cannot await a way to run choose_theme. A failure is logged there, so it is
// only passed on here.
void AppState::save_theme_choice_later(runtime::App& app, Appearance appearance, Saved saved) {
    app.spawn([appearance = std::move(appearance),
               saved = std::move(saved)](runtime::App& app) mutable -> runtime::Task<void> {
           auto choosing = choose_theme(app, std::move(appearance));
           const base::Result<void> chosen = co_await std::move(choosing);
           if (saved) saved(chosen, app);
       })
        .detach();
}

void AppState::save_shell_choice_later(runtime::App& app, std::string shell, Saved saved) {
    write_later(
        app, [shell](const store::StoreHandle& store) { return save_setting_string(store, shell_key, shell); },
        [shell, saved = std::move(saved)](const base::Result<void>& written, runtime::App& app) {
            if (written) {
                // The new shell becomes the preferred one only after it is stored, so a refused
                // choice leaves the running program as it was.
                env::set_preferred_shell(shell);
                redraw_all(global(app));
            } else {
                QM_WARN("saving the shell choice failed: {}", written.error().with_causes());
            }
            if (saved) saved(written, app);
        });
}

// The opposite order to change_preferences_later: the change is applied straight away, and a
// failed save does not take it back.
void AppState::change_preferences_for_the_run(runtime::App& app,
                                              const std::function<void(theme::Preferences&)>& change) {
    theme::Preferences preferences = theme::preferences(app);
    change(preferences);
    // The job captures its own copy, since the original is moved away in the next step.
    store::write_latest_in_background(
        app, global(app).store(), std::string(preferences_key), "saving the preferences",
        [preferences](const store::StoreHandle& store) { return save_preferences(store, preferences); });
    use_preferences(app, std::move(preferences));
}

void AppState::set_chat_width(runtime::App& app, theme::ChatWidth width) {
    change_preferences_for_the_run(app, [width](theme::Preferences& p) { p.chat_width = width; });
}

// Each size is held within its own limits separately. With the interface at 24 and code at 20, a
// step in gives 24 and 20.5, and a step out then gives 23.5 and 20, so the two do not always
// cancel out.
void AppState::zoom_in(runtime::App& app) {
    change_preferences_for_the_run(app, [](theme::Preferences& p) {
        p.ui_font_size = std::clamp(p.ui_font_size + 0.5f, 11.0f, 24.0f);
        p.code_font_size = std::clamp(p.code_font_size + 0.5f, 10.0f, 24.0f);
        p.terminal_font_size = std::clamp(p.terminal_font_size + 0.5f, 9.0f, 24.0f);
    });
}

// The lower limits differ, so at an interface size of 11 the terminal can still shrink towards 9.
void AppState::zoom_out(runtime::App& app) {
    change_preferences_for_the_run(app, [](theme::Preferences& p) {
        p.ui_font_size = std::clamp(p.ui_font_size - 0.5f, 11.0f, 24.0f);
        p.code_font_size = std::clamp(p.code_font_size - 0.5f, 10.0f, 24.0f);
        p.terminal_font_size = std::clamp(p.terminal_font_size - 0.5f, 9.0f, 24.0f);
    });
}

// Takes the sizes from a freshly made Preferences, so its defaults are stated in one place, and
// leaves the other preferences alone.
void AppState::reset_zoom(runtime::App& app) {
    change_preferences_for_the_run(app, [](theme::Preferences& p) {
        const theme::Preferences defaults;
        p.ui_font_size = defaults.ui_font_size;
        p.code_font_size = defaults.code_font_size;
        p.terminal_font_size = defaults.terminal_font_size;
    });
}

// With a time limit the write goes through write_within, without one it waits for the ordinary
// answer. The appearance is taken by value because the coroutine is suspended while the store
// works.
runtime::Task<base::Result<void>> AppState::choose_theme(runtime::App& app, Appearance appearance,
                                                         std::optional<std::chrono::milliseconds> answer_within) {
    std::function<base::Result<void>(const store::StoreHandle&)> write = [appearance](const store::StoreHandle& store) {
        return save_appearance(store, appearance);
    };
    auto job = answer_within ? store::write_within<void>(app, global(app).store(), *answer_within, std::move(write))
                             : store::write_later(app, global(app).store(), std::move(write));
    base::Result<void> saved = co_await std::move(job);
    if (!saved) QM_WARN("saving the theme choice failed: {}", saved.error().with_causes());
    // Done after a failure as well: the preview ends and the look is read back from the store, so
    // a refused choice does not stay on screen.
    theme::Themes::set_preview(app, std::nullopt);
    reapply_appearance(app);
    co_return saved;
}

// Takes the choice from the store, not from a caller, so it shows what was really saved. With no
// window open the choice is applied to the app itself.
void AppState::reapply_appearance(runtime::App& app) {
    const AppState& state = global(app);
    Appearance choice = load_appearance(state.store());
    auto windows = state.open_windows();
    for (gui::Window* window : windows) kit::apply_appearance(*window, choice);
    if (windows.empty()) kit::apply_appearance(app, choice);
    redraw_all(state);
}

void AppState::set_device_mirroring(runtime::App& app, const std::string& device, bool on, Saved saved) {
    write_later(
        app,
        [device, on](const store::StoreHandle& store) {
            // The map is read inside the job, not before it is queued, so devices stored by an
            // earlier job are kept. Switching off stores false for the device instead of removing
            // its entry.
            MirrorMap map = load_mirror_map(store);
            map.insert_or_assign(device, on);
            return save_mirror_map(store, map);
        },
        [saved = std::move(saved)](const base::Result<void>& written, runtime::App& app) {
            if (!written) QM_WARN("saving the device's mirroring failed: {}", written.error().with_causes());
            if (saved) saved(written, app);
        });
}

namespace {

// The switched-off list with the feature's name moved or gone, and whether
// the store took it.
std::pair<std::vector<std::string>, base::Result<void>> store_feature(const store::StoreHandle& store,
                                                                      std::string_view name, bool enabled) {
    std::vector<std::string> names = store::get_json_setting(store, features_key);
    // The name is removed before it may be added, so disabling twice leaves one entry. From x and
    // y, enabling y gives x, while disabling x gives y and then x.
    std::erase(names, name);
    if (!enabled) names.emplace_back(name);
    base::Json list = base::Json::array();
    for (const auto& n : names) list.push_back(n);
    auto saved = store::set_setting(store, features_key, list);
    if (!saved) QM_WARN("saving features failed: {}", saved.error().with_causes());
    // The new list is returned even when the write failed, so callers look at the result before
    // using it.
    return {std::move(names), std::move(saved)};
}

}  // namespace

// An index out of range ends the call before anything is written, and the callback is not called.
void AppState::set_feature_enabled_later(runtime::App& app, std::uint8_t feature, bool enabled, Saved saved) {
    if (!QM_ASSERT(feature < feature_names.size())) return;
    // Filled on the lane before its answer is posted back.
    auto names = std::make_shared<std::vector<std::string>>();
    write_later(
        app,
        [names, name = std::string(feature_names[feature]), enabled](const store::StoreHandle& store) {
            auto [stored, written] = store_feature(store, name, enabled);
            *names = std::move(stored);
            return written;
        },
        [names, saved = std::move(saved)](const base::Result<void>& written, runtime::App& app) {
            if (written) {
                // Installs the list as the job read and changed it, which includes what earlier
                // jobs stored. After a failure the features in use stay as they are.
                install_disabled_features(app, std::move(*names));
                redraw_all(global(app));
            }
            if (saved) saved(written, app);
        });
}

// Unlike the switch above, this does not wait for the store: the feature is on when the call
// returns, even if the background write fails later.
void AppState::turn_feature_on(runtime::App& app, std::uint8_t feature) {
    if (!QM_ASSERT(feature < feature_names.size())) return;
    const std::string_view name = feature_names[feature];
    const AppState& state = global(app);
    store::write_in_background(app, state.store(), fmt::format("keeping the feature {} on", name),
                               [name](const store::StoreHandle& s) { return store_feature(s, name, true).second; });
    // What is in use may differ from what is stored (an earlier refusal):
    // only this feature changes in it.
    std::vector<std::string> in_use;
    if (const auto* features = app.try_global<DisabledFeatures>()) in_use = features->names;
    std::erase(in_use, name);
    install_disabled_features(app, std::move(in_use));
    redraw_all(state);
}

// Asking for the mode already shown does nothing if a theme was chosen by name. If the choice was
// to follow the system, the active theme is saved by name, which pins it. For the other mode, the
// active theme's counterpart is saved.
void AppState::use_mode_appearance(runtime::App& app, theme::Mode mode) {
    theme::ThemeHandle active = theme::Themes::active_theme(app);
    const bool same_mode = active->mode == mode;
    if (same_mode && load_appearance(global(app).store()).kind != Appearance::Kind::System) return;
    std::string name = same_mode ? active->name : std::string(theme::counterpart(active->name, active->is_dark()));
    // A key has no row to tell a refusal in: the log has it, and the look stays.
    save_theme_choice_later(app, Appearance::named(std::move(name)), {});
}

// Replaces the whole list in memory; storing it and redrawing are left to the caller.
void install_disabled_features(runtime::App& app, std::vector<std::string> names) {
    app.set_global(DisabledFeatures{std::move(names)});
}

// A feature is on unless it is listed, so before any list is installed, and for a name nobody
// knows, the answer is true.
bool feature_enabled(const runtime::App& app, std::string_view name) {
    const auto* features = app.try_global<DisabledFeatures>();
    return !features || !features->contains(name);
}

}  // namespace workspace
