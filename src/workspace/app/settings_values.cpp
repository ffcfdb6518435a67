/*
 * Reads and writes the values behind the rows of the settings pages. Reads come from the live
 * theme preferences, the companion's settings or the store; writes are handed to AppState or
 * companion::change_setting, and a callback receives the outcome. For a settings row that callback
 * is saved_row, which records or clears a refusal in the global RowSaveErrors and redraws the open
 * windows, so that a page can show what row_save_error returns. The tables of rows pair a label
 * with accessors, which lets one pick function serve a whole table. A row's title is also the key
 * of its error, so the title used in a write must be the one the page asks about. Updates, the
 * agents' check and the quick chat shortcut go through globals that may be absent.
 */
#include "workspace/app/settings_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "env/shells.h"
#include "gui/window.h"
#include "kit/theme.h"
#include "store/settings.h"
#include "workspace/app_state.h"
#include "workspace/operations/typed_settings.h"

namespace workspace {

namespace {

const store::StoreHandle& store_of(const runtime::App& app) { return AppState::global(app).store(); }

// True or false as stored; none when missing or not a flag.
std::optional<bool> stored_flag(const runtime::App& app, std::string_view key) {
    // Only a JSON true or false counts: a stored 1 or "true" in quotes gives none, just like a
    // missing or unreadable setting. The callers then supply their own default.
    auto text = store::get_setting(store_of(app), key);
    if (!text) return std::nullopt;
    auto value = base::parse_json(*text);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

// The member pointer is copied into the closure, so one template serves each enum field of the
// preferences. The value is narrowed to a byte, which requires enumerators between 0 and 255.
template <class E>
std::function<std::uint8_t(const theme::Preferences&)> read_enum(E theme::Preferences::*field) {
    return [field](const theme::Preferences& p) { return static_cast<std::uint8_t>(p.*field); };
}
// The cast back to the enum checks nothing, so the byte must be one of the field's enumerators.
// pick_choice keeps to this by passing only values from the row's own choices.
template <class E>
std::function<void(theme::Preferences&, std::uint8_t)> write_enum(E theme::Preferences::*field) {
    return [field](theme::Preferences& p, std::uint8_t value) { p.*field = static_cast<E>(value); };
}

// The list is indexed by the value itself and not by its position among the choices. A value past
// the end gives an empty name, so a number without a name does not read outside the list.
std::function<std::string(std::uint8_t)> names(std::vector<std::string> by_value) {
    return [by_value = std::move(by_value)](std::uint8_t value) {
        return value < by_value.size() ? by_value[value] : std::string();
    };
}

// This list and accent_json_names below share one index, the number of the theme::Accent: 4 is
// "Red" here and "red" there. A new accent needs an entry at the same place in both.
constexpr std::array<std::string_view, 10> accent_names = {"Theme's own", "Blue",  "Violet", "Pink", "Red",
                                                           "Orange",      "Amber", "Green",  "Teal", "Graphite"};
constexpr std::array<std::string_view, 10> accent_json_names = {"theme",  "blue",  "violet", "pink", "red",
                                                                "orange", "amber", "green",  "teal", "graphite"};
// The position is the number report_stream_quality receives, and the words are what
// saved_stream_quality compares with, so both must change along with this list.
constexpr std::array<std::string_view, 4> stream_qualities = {"low", "medium", "high", "full"};

// The rows whose last write was refused, by title.
struct RowSaveErrors {
    // The transparent comparison lets row_save_error search with a string_view without building a
    // string at each lookup.
    std::map<std::string, std::string, std::less<>> by_row;
};

void note_saved(std::string_view row, const base::Result<void>& saved, runtime::App& app) {
    // A success with no errors recorded has nothing to clear, so the global is not created for it.
    // Once a refusal has created it, a later success removes that row's entry, and a second
    // refusal replaces the message.
    if (saved && !app.has_global<RowSaveErrors>()) return;
    if (!app.has_global<RowSaveErrors>()) app.set_global(RowSaveErrors{});
    app.update_global<RowSaveErrors>([&](RowSaveErrors& errors) {
        if (saved)
            errors.by_row.erase(std::string(row));
        else
            errors.by_row.insert_or_assign(std::string(row), "Could not save: " + saved.error().with_causes());
    });
}

// The row's answer, when the store gives it.
AppState::Saved saved_row(std::string_view row) {
    // The title is copied because the answer comes after the caller has returned, when the viewed
    // text may be gone.
    return [row = std::string(row)](const base::Result<void>& saved, runtime::App& app) {
        note_saved(row, saved, app);
        // The message is read while drawing, so the windows must draw again for it to appear or
        // vanish.
        for (gui::Window* window : AppState::global(app).open_windows()) window->redraw();
    };
}

// Callers such as pick_ui_font pass a change that refers to their own arguments, so it has to be
// applied before this call returns. The answer that comes later relies only on the copied title.
void change_row(std::string_view row, const std::function<void(theme::Preferences&)>& change, runtime::App& app) {
    AppState::change_preferences_later(app, change, saved_row(row));
}

// A setting of the row's own, written on the store's writer lane; `what`
// names it in the log.
void save_row_setting(std::string_view row, std::string_view what, std::string_view key, base::Json value,
                      runtime::App& app, AppState::Saved then = {}) {
    // Two closures leave here: the first does the write and owns its copies of the key and the
    // value, the second receives the result. Neither may hold the string_views, since both can
    // outlive the caller.
    AppState::write_later(
        app,
        [key = std::string(key), value = std::move(value)](const store::StoreHandle& store) {
            return store::set_setting(store, key, value);
        },
        [row = std::string(row), what = std::string(what), then = std::move(then)](const base::Result<void>& saved,
                                                                                   runtime::App& app) {
            if (!saved) QM_WARN("saving {} failed: {}", what, saved.error().with_causes());
            // The row's error is brought up to date before the caller's own step runs. That step
            // runs after a refusal too and is handed the result, so it must look at it if the
            // difference matters.
            saved_row(row)(saved, app);
            if (then) then(saved, app);
        });
}

}  // namespace

// None means that the row's last answered write succeeded or that none was refused so far; it does
// not tell whether a write is still under way.
std::optional<std::string> row_save_error(std::string_view row, const runtime::App& app) {
    const auto* errors = app.try_global<RowSaveErrors>();
    if (!errors) return std::nullopt;
    auto found = errors->by_row.find(row);
    if (found == errors->by_row.end()) return std::nullopt;
    return found->second;
}

// Any kind other than a named theme is shown as "system", the value theme_choices gives to "Match
// system". pick_theme_row makes the same translation the other way.
std::string theme_row_value(const runtime::App& app) {
    Appearance choice = load_appearance(store_of(app));
    return choice.kind == Appearance::Kind::Named ? choice.name : std::string("system");
}

void pick_theme_row(std::string_view picked, runtime::App& app) {
    AppState::save_theme_choice_later(
        app, picked == "system" ? Appearance::system() : Appearance::named(std::string(picked)), saved_row("Theme"));
}

std::string ui_font_value(const runtime::App& app) { return theme::preferences(app).ui_font; }

void pick_ui_font(std::string_view picked, runtime::App& app) {
    change_row(
        "Interface font", [&](theme::Preferences& p) { p.ui_font = std::string(picked); }, app);
}

void pick_code_font(std::string_view picked, runtime::App& app) {
    change_row(
        "Code font", [&](theme::Preferences& p) { p.code_font = std::string(picked); }, app);
}

std::string tab_size_value(const runtime::App& app) { return std::to_string(theme::preferences(app).editor.tab_size); }

// Takes whole decimal numbers only and leaves the setting alone for anything else. "+4" gives 4,
// since from_chars would refuse the sign that is removed here; "-4" fails because the target is
// unsigned.
void pick_tab_size(std::string_view picked, runtime::App& app) {
    if (picked.starts_with('+')) picked.remove_prefix(1);
    if (picked.empty()) return;
    std::uint64_t size = 0;
    auto [end, error] = std::from_chars(picked.data(), picked.data() + picked.size(), size);
    // Both tests are needed: "4x" parses as 4 without an error but stops before the end, while a
    // number too large for 64 bits reports an error.
    if (error != std::errc() || end != picked.data() + picked.size()) return;
    change_row(
        "Tab size", [size](theme::Preferences& p) { p.editor.tab_size = size; }, app);
}

std::string shell_value(const runtime::App&) { return env::preferred_shell().value_or(std::string()); }

// What is saved is the shell's label as shell_choices offers it, not the path of its program.
void pick_shell(std::string_view picked, runtime::App& app) {
    AppState::save_shell_choice_later(app, std::string(picked), saved_row("Shell"));
}

std::string preferred_browser_value(const runtime::App& app) {
    auto text = store::get_setting(store_of(app), browser_preferred_key);
    // A missing setting, unreadable JSON, a value that is no string and any string but "built_in"
    // all end at the Chrome label below.
    if (text) {
        auto value = base::parse_json(*text);
        if (value && value->is_string() && *value == "built_in") return "Built-in browser";
    }
    return "Chrome (Quillmarch Chrome)";
}

// Translates the label shown back to the stored word. The labels must stay identical to those
// preferred_browser_value returns; an unknown label writes nothing.
void pick_preferred_browser(std::string_view picked, runtime::App& app) {
    std::string_view value;
    if (picked == "Built-in browser")
        value = "built_in";
    else if (picked == "Chrome (Quillmarch Chrome)")
        value = "chrome";
    else
        return;
    save_row_setting("Preferred browser", "the preferred browser", browser_preferred_key,
                     base::Json(std::string(value)), app);
}

// On unless the store holds false: a missing or unreadable setting counts as true. The two update
// switches below have the same default.
bool agents_check_updates_value(const runtime::App& app) {
    return stored_flag(app, agents_check_updates_key).value_or(true);
}

void set_agent_update_check(bool on, runtime::App& app) {
    // The switch shows what the store holds at its next draw, so a refused
    // write is seen there; the log says why.
    save_row_setting("Look for new versions of the agents' CLIs", "the agents' update check", agents_check_updates_key,
                     base::Json(on), app, [on](const base::Result<void>&, runtime::App& app) {
                         // The global is looked up when the store has answered and not when the
                         // switch was turned, and both it and its entry may be absent.
                         if (const auto* check = app.try_global<AgentUpdateCheck>(); check && check->changed)
                             check->changed(on, app);
                     });
}

bool auto_check_updates_value(const runtime::App& app) {
    return stored_flag(app, updates_auto_check_key).value_or(true);
}

void set_auto_check_updates(bool on, runtime::App& app) {
    save_row_setting("Check for updates automatically", "the automatic update check", updates_auto_check_key,
                     base::Json(on), app);
}

bool auto_install_updates_value(const runtime::App& app) {
    return stored_flag(app, updates_auto_install_key).value_or(true);
}

void set_auto_install_updates(bool on, runtime::App& app) {
    save_row_setting("Install updates automatically", "the automatic update install", updates_auto_install_key,
                     base::Json(on), app);
}

// The last number of a row is its smallest size; the largest is common to the rows and stands in
// pick_number. The table is static, so references to its rows stay valid until the program ends.
const std::vector<NumberRow>& number_rows() {
    static const std::vector<NumberRow> rows = {
        {"Interface size", &theme::Preferences::ui_font_size, 11},
        {"Code size", &theme::Preferences::code_font_size, 10},
        {"Font size", &theme::Preferences::terminal_font_size, 10},
    };
    return rows;
}

void pick_number(const NumberRow& row, double picked, runtime::App& app) {
    // For "Interface size", 8 becomes 11, 30 becomes 24 and 13.5 stays. A row's lowest size must
    // not exceed 24, because std::clamp requires its lower bound to be no greater than the upper
    // one.
    const float size = static_cast<float>(std::clamp(picked, static_cast<double>(row.lowest), 24.0));
    change_row(
        row.label, [&](theme::Preferences& p) { p.*row.field = size; }, app);
}

const std::vector<SwitchRow>& switch_rows() {
    using P = theme::Preferences;
    // Each row carries its reader and its writer, and the two must name the same field, or the
    // switch would show one setting and change another.
    static const std::vector<SwitchRow> rows = {
        {"Names under the icons", [](const P& p) { return p.rail_names; }, [](P& p, bool on) { p.rail_names = on; }},
        {"Wrap long lines", [](const P& p) { return p.editor.soft_wrap; },
         [](P& p, bool on) { p.editor.soft_wrap = on; }},
        {"Line numbers", [](const P& p) { return p.editor.line_numbers; },
         [](P& p, bool on) { p.editor.line_numbers = on; }},
        {"Indent guides", [](const P& p) { return p.editor.indent_guides; },
         [](P& p, bool on) { p.editor.indent_guides = on; }},
        {"Code folding", [](const P& p) { return p.editor.folding; }, [](P& p, bool on) { p.editor.folding = on; }},
    };
    return rows;
}

bool switch_value(const SwitchRow& row, const runtime::App& app) { return row.get(theme::preferences(app)); }

void set_switch(const SwitchRow& row, bool on, runtime::App& app) {
    change_row(
        row.label, [&](theme::Preferences& p) { row.set(p, on); }, app);
}

const std::vector<ChoiceRow>& preference_choice_rows() {
    using P = theme::Preferences;
    // The second member lists the values in the order offered, while the names are indexed by
    // value. "Auto save" with {2, 0, 1} is therefore offered as "Off", "After a pause", "When
    // leaving the editor". Reordering the names instead of the values would change what a stored
    // number means.
    static const std::vector<ChoiceRow> rows = {
        {"Density",
         {0, 1, 2},
         names({"Compact", "Comfortable", "Spacious"}),
         read_enum(&P::density),
         write_enum(&P::density)},
        {"Corners", {0, 1, 2}, names({"Square", "Subtle", "Rounded"}), read_enum(&P::corners), write_enum(&P::corners)},
        {"Auto save",
         {2, 0, 1},
         names({"After a pause", "When leaving the editor", "Off"}),
         [](const P& p) { return static_cast<std::uint8_t>(p.editor.auto_save); },
         [](P& p, std::uint8_t value) { p.editor.auto_save = static_cast<theme::AutoSave>(value); }},
        {"Reading width",
         {0, 1, 2},
         names({"Normal", "Wide", "Full"}),
         read_enum(&P::chat_width),
         write_enum(&P::chat_width)},
    };
    return rows;
}

// Empty when the value held in the preferences has no name in the row.
std::string choice_value(const ChoiceRow& row, const runtime::App& app) {
    return row.name_of(row.get(theme::preferences(app)));
}

// The page hands back a name, so the value is found by naming each choice in turn: "Off" under
// "Auto save" matches the first choice and writes 2. Names within a row must differ, as the first
// match wins, and an unknown name changes nothing.
void pick_choice(const ChoiceRow& row, std::string_view picked, runtime::App& app) {
    for (std::uint8_t value : row.choices) {
        if (row.name_of(value) != picked) continue;
        change_row(
            row.label, [&](theme::Preferences& p) { row.set(p, value); }, app);
        return;
    }
}

// An accent outside the list gives an empty view. The text returned is a literal, so the view can
// be kept.
std::string_view accent_name(theme::Accent accent) {
    const auto index = static_cast<std::size_t>(accent);
    return index < accent_names.size() ? accent_names[index] : std::string_view();
}

void pick_accent(theme::Accent accent, runtime::App& app) {
    change_row(
        "Accent", [accent](theme::Preferences& p) { p.accent = accent; }, app);
}

std::string_view accent_json_name(theme::Accent accent) {
    const auto index = static_cast<std::size_t>(accent);
    return index < accent_json_names.size() ? accent_json_names[index] : std::string_view();
}

gui::Element accent_swatches(gui::Window&, runtime::App& app) {
    // Both are read once for the row: the current accent decides which swatch gets its outline,
    // and the mode decides which variant of each colour is drawn.
    const theme::Accent current = theme::preferences(app).accent;
    const bool dark = kit::active_theme(app).mode == theme::Mode::Dark;
    gui::Element row = gui::div().id("accent-swatches").flex_row().flex_wrap().items_center().gap(gui::rem(0.375f));
    for (std::size_t i = 0; i < accent_names.size(); ++i) {
        // The position is cast straight to the accent, which requires the accents to be numbered
        // from 0 in the order of accent_names.
        const auto accent = static_cast<theme::Accent>(i);
        // Only the chosen swatch shows its outline.
        QColor ring = kit::color(app, "foreground");
        // The border is made transparent instead of being left out, so each swatch keeps the same
        // two-pixel frame and the row does not shift when another is picked.
        if (accent != current) ring.setAlphaF(0);
        gui::Element swatch = gui::div()
                                  .id(fmt::format("accent-{}", accent_names[i]))
                                  .size(gui::rem(1.25f))
                                  .rounded_full()
                                  .p(gui::px(2))
                                  .border(2)
                                  .border_color(ring)
                                  .cursor_pointer()
                                  .tooltip(std::string(accent_names[i]))
                                  .on_click([accent](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                                      pick_accent(accent, app);
                                  });
        // The theme's own accent is no colour of its own: an outline.
        if (const auto base = theme::accent_color(accent, dark))
            swatch.child(gui::div().size_full().rounded_full().bg(kit::qcolor(*base)));
        else
            swatch.child(gui::div().size_full().rounded_full().border(1).border_color(kit::color(app, "border")));
        row.child(std::move(swatch));
    }
    return row;
}

const std::vector<CompanionChoiceRow>& companion_choice_rows() {
    using C = CompanionSettings;
    // These rows work like preference_choice_rows but on the companion's settings. "Colour" stands
    // for a flag: false reads as 0, "Grey at rest", and any value but 0 is written as true.
    static const std::vector<CompanionChoiceRow> rows = {
        {"Character",
         {0, 1, 2, 3, 4, 5},
         names({"Dog", "Duck", "Cat", "Ninja", "Knight", "Robot"}),
         [](const C& s) { return s.character; },
         [](C& s, std::uint8_t v) { s.character = v; }},
        {"Size",
         {0, 1, 2},
         names({"Small", "Medium", "Large"}),
         [](const C& s) { return s.size; },
         [](C& s, std::uint8_t v) { s.size = v; }},
        {"Colour",
         {0, 1},
         names({"Grey at rest", "Always in colour"}),
         [](const C& s) { return static_cast<std::uint8_t>(s.colour_at_rest); },
         [](C& s, std::uint8_t v) { s.colour_at_rest = v != 0; }},
        {"Corner",
         {0, 1},
         names({"Bottom right", "Bottom left"}),
         [](const C& s) { return s.corner; },
         [](C& s, std::uint8_t v) { s.corner = v; }},
    };
    return rows;
}

// The value comes from the companion's current settings, the ones change_setting alters, and not
// from the theme preferences.
std::string companion_choice_value(const CompanionChoiceRow& row, const runtime::App& app) {
    return row.name_of(row.get(companion::current_settings(app)));
}

void pick_companion_choice(const CompanionChoiceRow& row, std::string_view picked, runtime::App& app) {
    for (std::uint8_t value : row.choices) {
        if (row.name_of(value) != picked) continue;
        // The closure refers to the row, so pass one from companion_choice_rows, whose table lasts
        // until the program ends. The value is copied, since the loop variable does not last.
        companion::change_setting([&row, value](CompanionSettings& s) { row.set(s, value); }, saved_row(row.label),
                                  app);
        return;
    }
}

void set_companion_shown(bool on, runtime::App& app) {
    companion::change_setting([on](CompanionSettings& s) { s.on = on; }, saved_row("Show the companion"), app);
}

void pick_companion_screen(std::string screen, runtime::App& app) {
    // The change moves the string out of this function's parameter, so it must run before the call
    // returns and no more than once.
    companion::change_setting([&screen](CompanionSettings& s) { s.screen = std::move(screen); }, saved_row("Screen"),
                              app);
}

const std::vector<FeatureRow>& feature_rows() {
    // The number identifies the feature and is its index in feature_names; the order of the rows
    // is only the order shown, which is why 3 stands between 7 and 8.
    static const std::vector<FeatureRow> rows = {
        {0, "Files", "The folder tree and the editor."},
        {1, "Git", "Changes to review, branches, history and stashes."},
        {2, "PRs", "The repository's pull requests."},
        {4, "Browser", "A browser agents can drive, in Preview."},
        {5, "Devices", "Android emulators and phones, in Preview."},
        {6, "Run", "Run configurations and the ports they open."},
        {7, "Tests", "UI tests in plain words, run in the browser or on a device."},
        {3, "Terminal", "Terminals in the workspace's folder."},
        {8, "Logcat", "The log of the Android device in use."},
    };
    return rows;
}

bool feature_switch_value(std::uint8_t feature, const runtime::App& app) {
    // The number is used as an index just below, so one out of range is answered with false before
    // it gets there.
    if (!QM_ASSERT(feature < feature_names.size())) return false;
    const std::string_view name = feature_names[feature];
    // The store lists the features that are off, so a name not found means on. The global is
    // preferred when it exists; the stored list is read only without it.
    if (const auto* features = app.try_global<DisabledFeatures>()) return !features->contains(name);
    const std::vector<std::string> stored = store::get_json_setting(store_of(app), features_key);
    return std::ranges::find(stored, name) == stored.end();
}

void set_feature_switch(std::uint8_t feature, bool on, runtime::App& app) {
    // The table is searched for the title under which a refusal is shown. A feature without a row
    // is left unchanged.
    for (const FeatureRow& row : feature_rows())
        if (row.feature == feature) AppState::set_feature_enabled_later(app, feature, on, saved_row(row.title));
}

namespace {

void reapply_quick_chat_shortcut(runtime::App& app) {
    if (const auto* shortcut = app.try_global<QuickChatShortcut>(); shortcut && shortcut->apply) shortcut->apply(app);
}

// The "Shortcut" row's three buttons: the key is applied again with what the
// store holds once it answered, and a refusal is told under the row.
void save_quick_chat_shortcut(base::Json value, runtime::App& app) {
    // The shortcut is applied again in the answer and not right after this call, because until
    // then the store may still hold the old combination. The step ignores the result, so after a
    // refusal the key is applied from what the store kept.
    save_row_setting("Shortcut", "the quick chat shortcut", quick_chat_shortcut_key, std::move(value), app,
                     [](const base::Result<void>&, runtime::App& app) { reapply_quick_chat_shortcut(app); });
}

}  // namespace

void record_quick_chat_shortcut(std::string_view combination, runtime::App& app) {
    save_quick_chat_shortcut(base::Json(std::string(combination)), app);
}

// Stores null where record_quick_chat_shortcut stores a string, so a reset can be told apart from
// a recorded combination.
void reset_quick_chat_shortcut(runtime::App& app) { save_quick_chat_shortcut(base::Json(nullptr), app); }

void turn_off_quick_chat_shortcut(runtime::App& app) { save_quick_chat_shortcut(base::Json(std::string()), app); }

namespace {

// The devices tool's choices are its toolbar's and menu's, with no row to
// tell a refusal under: the window says it where the user acted.
AppState::Saved told_in_window(std::string what) {
    // Gives a callback like saved_row, but one that records nothing: a success is silent, and a
    // refusal becomes a notice that names the setting and the cause.
    return [what = std::move(what)](const base::Result<void>& saved, runtime::App& app) {
        if (saved) return;
        // The window is looked up when the answer arrives, as it may have closed since the choice
        // was made; without one the refusal is not shown.
        gui::Window* window = AppState::global(app).main_window();
        if (!window) return;
        window->notify(
            gui::Notification{.id = "device-choice-refused",
                              .text = fmt::format("Could not save {}: {}", what, saved.error().with_causes()),
                              .kind = gui::NotificationKind::Error,
                              .auto_dismiss = std::chrono::seconds(5),
                              .content = {},
                              .own_card = false});
    };
}

}  // namespace

void check_for_updates_now(runtime::App& app) {
    // The hook is looked up inside the deferred call, so what counts is whether it is installed
    // when that call runs.
    app.defer([](runtime::App& app) {
        if (const auto* check = app.try_global<UpdateCheck>(); check && check->check_now) check->check_now(app);
    });
}

// Three outcomes: none when no update check is installed, a default state when one is installed
// but offers no state, and otherwise what it reports. Callers can thus tell an absent updater from
// one with nothing to say.
std::optional<UpdateState> update_state(const runtime::App& app) {
    const auto* updates = app.try_global<UpdateCheck>();
    if (!updates) return std::nullopt;
    return updates->state ? updates->state(app) : UpdateState{};
}

// Unlike the check and the restart, this calls the hook directly, within the caller's own turn.
void start_update_download(runtime::App& app) {
    if (const auto* updates = app.try_global<UpdateCheck>(); updates && updates->start_download)
        updates->start_download(app);
}

void restart_to_update(runtime::App& app) {
    app.defer([](runtime::App& app) {
        if (const auto* updates = app.try_global<UpdateCheck>(); updates && updates->restart_to_update)
            updates->restart_to_update(app);
    });
}

StreamQuality saved_stream_quality(const runtime::App& app) {
    // Medium is the fallback, so it has no test of its own: "medium", a missing setting and an
    // unknown word all give it.
    const std::string text = load_setting_string(store_of(app), stream_quality_key);
    if (text == "low") return StreamQuality::Low;
    if (text == "high") return StreamQuality::High;
    if (text == "full") return StreamQuality::Full;
    return StreamQuality::Medium;
}

bool saved_logcat_wrap(const runtime::App& app) { return load_setting_bool(store_of(app), logcat_wrap_key); }

void report_stream_quality(std::uint8_t quality, runtime::App& app) {
    // Numbers without a word are dropped before the write is queued, which keeps the index in the
    // closure valid: 2 is stored as "high", and 4 is ignored.
    if (quality >= stream_qualities.size()) return;
    AppState::write_later(
        app,
        [quality](const store::StoreHandle& store) {
            return save_setting_string(store, stream_quality_key, stream_qualities[quality]);
        },
        told_in_window("the stream quality"));
}

void report_mirroring(const std::string& device, bool on, runtime::App& app) {
    // A refusal is told in the main window, as for the stream quality, because no settings row
    // stands for this choice.
    AppState::set_device_mirroring(app, device, on, told_in_window("the device's mirroring"));
}

}  // namespace workspace
