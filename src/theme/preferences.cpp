/*
 * Turns the user's preferences into JSON and back, and brings font sizes saved under older
 * defaults up to the present ones. Each choice with a fixed set of values has a table of names
 * that serves both directions and the error text. Reading starts from the defaults and replaces
 * what the JSON holds, so a missing key keeps its default, while one bad value fails the whole
 * read. `upgrade_sizes` is a separate step that relies on the `sizes_version` found by reading, so
 * it belongs after it.
 */
#include "theme/preferences.h"

#include <array>
#include <utility>

#include "runtime/app.h"
#include "theme/reading.h"

namespace theme {

namespace {

// A table of enumeration values and their JSON names. A value may stand in several rows: reading
// accepts each of its names, and writing uses the first. `expected` is text for the error message
// only and has to be kept in step with the rows by hand.
template <class E, std::size_t N>
struct Names {
    std::array<std::pair<E, std::string_view>, N> values;
    std::string_view expected;

    std::string_view name_of(E value) const {
        for (const auto& [v, name] : values)
            if (v == value) return name;
        // A value that is in no row is written as the first name in the table, so the output is
        // always a name that `read` accepts.
        return values[0].second;
    }
    base::Result<E> read(const base::Json& json) const {
        if (!json.is_string()) return std::unexpected(reading::invalid_type(json, "a string"));
        const auto& text = json.get_ref<const std::string&>();
        // The comparison is exact and case-sensitive: "Square" is refused where "square" is meant.
        for (const auto& [v, name] : values)
            if (name == text) return v;
        return std::unexpected(reading::unknown_variant(text, expected));
    }
};

constexpr Names<Corners, 3> corners_names{
    {{{Corners::Square, "square"}, {Corners::Subtle, "subtle"}, {Corners::Rounded, "rounded"}}},
    "one of `square`, `subtle`, `rounded`"};
constexpr Names<DarkStyle, 2> dark_style_names{{{{DarkStyle::Classic, "classic"}, {DarkStyle::Warm, "warm"}}},
                                               "`classic` or `warm`"};
// "narrow" was an older name of the comfortable width.
constexpr Names<ChatWidth, 4> chat_width_names{{{{ChatWidth::Comfortable, "comfortable"},
                                                 {ChatWidth::Wide, "wide"},
                                                 {ChatWidth::Full, "full"},
                                                 {ChatWidth::Comfortable, "narrow"}}},
                                               "one of `comfortable`, `wide`, `full`, `narrow`"};
// The array size counts rows, not distinct values. A row too few would leave an empty name paired
// with the first enumeration value, which `read` would then accept for an empty string.
constexpr Names<Accent, 10> accent_names{{{{Accent::Theme, "theme"},
                                           {Accent::Blue, "blue"},
                                           {Accent::Violet, "violet"},
                                           {Accent::Pink, "pink"},
                                           {Accent::Red, "red"},
                                           {Accent::Orange, "orange"},
                                           {Accent::Amber, "amber"},
                                           {Accent::Green, "green"},
                                           {Accent::Teal, "teal"},
                                           {Accent::Graphite, "graphite"}}},
                                         "one of `theme`, `blue`, `violet`, `pink`, `red`, `orange`, `amber`, "
                                         "`green`, `teal`, `graphite`"};
constexpr Names<Density, 3> density_names{
    {{{Density::Compact, "compact"}, {Density::Comfortable, "comfortable"}, {Density::Spacious, "spacious"}}},
    "one of `compact`, `comfortable`, `spacious`"};
constexpr Names<AutoSave, 3> auto_save_names{
    {{{AutoSave::AfterPause, "after_pause"}, {AutoSave::OnFocusLoss, "on_focus_loss"}, {AutoSave::Off, "off"}}},
    "one of `after_pause`, `on_focus_loss`, `off`"};

// The number is read at 64 bits first so that the range can be checked before narrowing; a plain
// cast would turn 4294967296 into 0.
base::Result<std::uint32_t> read_u32(const base::Json& value) {
    std::uint64_t n = QM_TRY(reading::read_u64(value));
    if (n > 0xffffffffu) return std::unexpected(reading::invalid_value(reading::unexpected(value), "u32"));
    return static_cast<std::uint32_t>(n);
}

// Starts from the default editor settings, so a partial object changes only the keys it has.
// Unknown keys are passed over here and not collected, unlike those of the outer object.
base::Result<EditorPreferences> read_editor(const base::Json& value) {
    if (!value.is_object()) return std::unexpected(reading::invalid_type(value, "struct EditorPreferences"));
    EditorPreferences editor;
    for (const auto& [key, member] : value.items()) {
        if (key == "tab_size")
            editor.tab_size = QM_TRY(reading::read_u64(member));
        else if (key == "soft_wrap")
            editor.soft_wrap = QM_TRY(reading::read_bool(member));
        else if (key == "line_numbers")
            editor.line_numbers = QM_TRY(reading::read_bool(member));
        else if (key == "indent_guides")
            editor.indent_guides = QM_TRY(reading::read_bool(member));
        else if (key == "folding")
            editor.folding = QM_TRY(reading::read_bool(member));
        else if (key == "auto_save")
            editor.auto_save = QM_TRY(auto_save_names.read(member));
    }
    return editor;
}

base::Json write_editor(const EditorPreferences& editor) {
    base::Json object = base::Json::object();
    object.emplace("tab_size", editor.tab_size);
    object.emplace("soft_wrap", editor.soft_wrap);
    object.emplace("line_numbers", editor.line_numbers);
    object.emplace("indent_guides", editor.indent_guides);
    object.emplace("folding", editor.folding);
    object.emplace("auto_save", std::string(auto_save_names.name_of(editor.auto_save)));
    return object;
}

}  // namespace

base::Result<Preferences> Preferences::from_json(const base::Json& value) {
    if (!value.is_object()) return std::unexpected(reading::invalid_type(value, "struct Preferences"));
    Preferences p;
    // Set before the loop so that preferences without this key count as version 0, the oldest,
    // whatever version a default object carries. Otherwise their old sizes could be taken for
    // current ones and `upgrade_sizes` would leave them alone.
    p.sizes_version = 0;
    for (const auto& [key, member] : value.items()) {
        if (key == "ui_font")
            p.ui_font = QM_TRY(reading::read_string(member));
        else if (key == "ui_font_size")
            p.ui_font_size = QM_TRY(reading::read_f32(member));
        else if (key == "code_font")
            p.code_font = QM_TRY(reading::read_string(member));
        else if (key == "code_font_size")
            p.code_font_size = QM_TRY(reading::read_f32(member));
        else if (key == "terminal_font_size")
            p.terminal_font_size = QM_TRY(reading::read_f32(member));
        else if (key == "corners")
            p.corners = QM_TRY(corners_names.read(member));
        else if (key == "editor")
            p.editor = QM_TRY(read_editor(member));
        else if (key == "dark_theme")
            p.dark_theme = QM_TRY(dark_style_names.read(member));
        else if (key == "chat_width")
            p.chat_width = QM_TRY(chat_width_names.read(member));
        else if (key == "rail_names")
            p.rail_names = QM_TRY(reading::read_bool(member));
        else if (key == "accent")
            p.accent = QM_TRY(accent_names.read(member));
        else if (key == "density")
            p.density = QM_TRY(density_names.read(member));
        else if (key == "sizes_version")
            p.sizes_version = QM_TRY(read_u32(member));
        else
            p.extra[key] = member;
    }
    return p;
}

// Writes every known key, also those that still have their default. Sizes are widened to double,
// which holds each float exactly.
base::Json Preferences::to_json() const {
    base::Json object = base::Json::object();
    object.emplace("ui_font", ui_font);
    object.emplace("ui_font_size", static_cast<double>(ui_font_size));
    object.emplace("code_font", code_font);
    object.emplace("code_font_size", static_cast<double>(code_font_size));
    object.emplace("terminal_font_size", static_cast<double>(terminal_font_size));
    object.emplace("corners", std::string(corners_names.name_of(corners)));
    object.emplace("editor", write_editor(editor));
    object.emplace("dark_theme", std::string(dark_style_names.name_of(dark_theme)));
    object.emplace("chat_width", std::string(chat_width_names.name_of(chat_width)));
    object.emplace("rail_names", rail_names);
    object.emplace("accent", std::string(accent_names.name_of(accent)));
    object.emplace("density", std::string(density_names.name_of(density)));
    object.emplace("sizes_version", static_cast<std::uint64_t>(sizes_version));
    // Puts back the keys that reading did not know, so settings written by another version of the
    // program survive a load and a save. This runs last and assigns, so a key in `extra` that
    // equals a known one would replace it; `from_json` never stores such a key there.
    for (const auto& [key, member] : extra.items()) object[key] = member;
    return object;
}

// Moves a size to the present default only if it still equals the default of its saved version,
// since any other size was the user's choice. With version 0, an interface size of 14 and a code
// size of 16, the first changes and the second stays. The result is true whenever the version was
// raised, even if no size moved; a second call then returns false.
bool Preferences::upgrade_sizes() {
    if (sizes_version >= current_sizes_version) return false;
    // The defaults of versions 0 and 1: interface, code and terminal.
    float old_ui = sizes_version == 0 ? 14.0f : 18.0f;
    // The terminal shared the code font's default in both versions, so this value serves for both
    // below. Every older version other than 0 is treated as 1, so a further change of defaults
    // needs its own case here.
    float old_code = sizes_version == 0 ? 13.0f : 15.0f;
    const Preferences defaults;
    // Exact comparison of floats works here because these whole numbers have exact float values.
    if (ui_font_size == old_ui) ui_font_size = defaults.ui_font_size;
    if (code_font_size == old_code) code_font_size = defaults.code_font_size;
    if (terminal_font_size == old_code) terminal_font_size = defaults.terminal_font_size;
    sizes_version = current_sizes_version;
    return true;
}

// Returns a copy, so changing the result does not change the application's preferences. Before the
// global is set, the caller gets the defaults and nothing is stored in the application.
Preferences preferences(const runtime::App& app) {
    if (const auto* global = app.try_global<Preferences>()) return *global;
    return Preferences{};
}

}  // namespace theme
