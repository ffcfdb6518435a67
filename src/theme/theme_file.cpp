/*
 * Converts theme files between JSON and the structs, and pairs each theme with its terminal
 * palette. parse_theme_file drives the reading: text to document, document to ThemeFile, then each
 * element to a ThemeEntry through a per-key reader. Both structs accept an object with named keys
 * or an array with values by position, and one key table serves both forms. QM_TRY passes the
 * first error straight up, so a bad member fails the whole file; the palette is the exception,
 * picked from the same document in a second pass.
 */
#include "theme/theme_file.h"

#include <cmath>

#include "theme/reading.h"

namespace theme {

std::string_view mode_name(Mode mode) { return mode == Mode::Dark ? "dark" : "light"; }

namespace {

// The match is exact, so "Dark" is refused as an unknown variant.
base::Result<Mode> read_mode(const base::Json& value) {
    std::string name = QM_TRY(reading::read_variant(value));
    if (name == "light") return Mode::Light;
    if (name == "dark") return Mode::Dark;
    return std::unexpected(reading::unknown_variant(name, "`light` or `dark`"));
}

// Null means absent, while a value of the wrong type is still an error. A key left out of an
// object never gets here, and its field keeps the default.
template <class T, class F>
base::Result<std::optional<T>> optional_of(const base::Json& value, F read) {
    if (value.is_null()) return std::optional<T>();
    return std::optional<T>(QM_TRY(read(value)));
}

// JSON has no spelling for infinity or NaN, so such a size is written as null and reads back as
// absent.
base::Json optional_size(const std::optional<float>& size) {
    if (!size || !std::isfinite(*size)) return nullptr;
    return static_cast<double>(*size);
}

template <class T>
base::Json optional_value(const std::optional<T>& value) {
    if (!value) return nullptr;
    return *value;
}

// The twelve keys in the order of writing and of the positional form.
enum EntryKey : std::size_t {
    // The values count up from 0 and serve as indices into entry_keys and into a positional array.
    // Moving one changes what existing positional files mean.
    IsDefault,
    Name,
    ModeKey,
    FontSize,
    FontFamily,
    MonoFontFamily,
    MonoFontSize,
    Radius,
    RadiusLg,
    Shadow,
    Colors,
    Highlight,
    // Must stay last: its value is the number of keys, which sizes the table and limits the
    // positional form.
    EntryKeyCount
};
// Has to follow the order of EntryKey: FontSize is 3 and entry_keys[3] is "font.size". A name too
// few still compiles and leaves an empty view at the end.
constexpr std::array<std::string_view, EntryKeyCount> entry_keys = {
    "is_default",     "name",   "mode",      "font.size", "font.family", "mono_font.family",
    "mono_font.size", "radius", "radius.lg", "shadow",    "colors",      "highlight"};

// Fills the one field that the index names. An error may leave the entry half filled, which does
// no harm because the callers then return the error and drop the entry.
base::Result<void> read_entry_member(ThemeEntry& entry, std::size_t key, const base::Json& value) {
    switch (key) {
        case IsDefault:
            // The default flag, the name and the mode have no absent state, so they go to their
            // readers without optional_of.
            entry.is_default = QM_TRY(reading::read_bool(value));
            break;
        case Name:
            entry.name = QM_TRY(reading::read_string(value));
            break;
        case ModeKey:
            entry.mode = QM_TRY(read_mode(value));
            break;
        case FontSize:
            entry.font_size = QM_TRY(optional_of<float>(value, reading::read_f32));
            break;
        case FontFamily:
            entry.font_family = QM_TRY(optional_of<std::string>(value, reading::read_string));
            break;
        case MonoFontFamily:
            entry.mono_font_family = QM_TRY(optional_of<std::string>(value, reading::read_string));
            break;
        case MonoFontSize:
            entry.mono_font_size = QM_TRY(optional_of<float>(value, reading::read_f32));
            break;
        case Radius:
            entry.radius = QM_TRY(optional_of<std::uint64_t>(value, reading::read_u64));
            break;
        case RadiusLg:
            entry.radius_lg = QM_TRY(optional_of<std::uint64_t>(value, reading::read_u64));
            break;
        case Shadow:
            entry.shadow = QM_TRY(optional_of<bool>(value, reading::read_bool));
            break;
        case Colors:
            entry.colors = QM_TRY(ThemeColors::from_json(value));
            break;
        case Highlight:
            entry.highlight = QM_TRY(HighlightStyle::from_json(value));
            break;
        // Not reached from ThemeEntry::from_json, which passes only indices below EntryKeyCount.
        default:
            break;
    }
    return {};
}

}  // namespace

// Starts from the defaults and overwrites what the document gives. An object may leave out any
// key; an array may stop early, so [true, "Night"] sets the flag and the name and leaves the mode
// light.
base::Result<ThemeEntry> ThemeEntry::from_json(const base::Json& value) {
    ThemeEntry entry;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // A key that matches no table name falls out of this loop without an error, which is
            // how "terminal" gets skipped.
            for (std::size_t i = 0; i < EntryKeyCount; ++i) {
                if (entry_keys[i] == key) {
                    QM_TRY(read_entry_member(entry, i, member));
                    break;
                }
            }
        }
        return entry;
    }
    if (value.is_array()) {
        // Checked before any element is read, so thirteen values are refused outright and the
        // index stays within the key table.
        if (value.size() > EntryKeyCount) return std::unexpected(reading::too_long(value.size()));
        for (std::size_t i = 0; i < value.size(); ++i) QM_TRY(read_entry_member(entry, i, value[i]));
        return entry;
    }
    return std::unexpected(reading::invalid_type(value, "struct ThemeConfig"));
}

// The keys are spelled out here rather than taken from entry_keys, so a new key has to be added in
// both places and in read_entry_member. The nulls written for absent optionals read back as absent
// through optional_of.
base::Json ThemeEntry::to_json() const {
    base::Json object = base::Json::object();
    object.emplace("is_default", is_default);
    object.emplace("name", name);
    object.emplace("mode", std::string(mode_name(mode)));
    object.emplace("font.size", optional_size(font_size));
    object.emplace("font.family", optional_value(font_family));
    object.emplace("mono_font.family", optional_value(mono_font_family));
    object.emplace("mono_font.size", optional_size(mono_font_size));
    object.emplace("radius", optional_value(radius));
    object.emplace("radius.lg", optional_value(radius_lg));
    object.emplace("shadow", optional_value(shadow));
    object.emplace("colors", colors.to_json());
    object.emplace("highlight", highlight ? highlight->to_json() : base::Json(nullptr));
    return object;
}

// Each call allocates a new entry, so two handles from here are equal in content but not as
// pointers.
ThemeHandle empty_theme() { return std::make_shared<const ThemeEntry>(); }

namespace {

// Makes exactly one entry per element, in order. parse_theme_file relies on this when it matches
// entries to elements by index.
base::Result<std::vector<ThemeEntry>> read_themes(const base::Json& value) {
    if (!value.is_array()) return std::unexpected(reading::invalid_type(value, "a sequence"));
    std::vector<ThemeEntry> themes;
    themes.reserve(value.size());
    for (const auto& element : value) themes.push_back(QM_TRY(ThemeEntry::from_json(element)));
    return themes;
}

// The case numbers are positions in file_keys, and the two must change together.
base::Result<void> read_file_member(ThemeFile& file, std::size_t key, const base::Json& value) {
    switch (key) {
        case 0:
            file.name = QM_TRY(reading::read_string(value));
            break;
        case 1:
            file.author = QM_TRY(optional_of<std::string>(value, reading::read_string));
            break;
        case 2:
            file.url = QM_TRY(optional_of<std::string>(value, reading::read_string));
            break;
        case 3:
            file.themes = QM_TRY(read_themes(value));
            break;
        default:
            break;
    }
    return {};
}

constexpr std::array<std::string_view, 4> file_keys = {"name", "author", "url", "themes"};

}  // namespace

// No key is required: an object without "themes" gives a file with an empty list, not an error.
base::Result<ThemeFile> ThemeFile::from_json(const base::Json& value) {
    ThemeFile file;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            for (std::size_t i = 0; i < file_keys.size(); ++i) {
                if (file_keys[i] == key) {
                    QM_TRY(read_file_member(file, i, member));
                    break;
                }
            }
        }
        return file;
    }
    if (value.is_array()) {
        if (value.size() > file_keys.size()) return std::unexpected(reading::too_long(value.size()));
        for (std::size_t i = 0; i < value.size(); ++i) QM_TRY(read_file_member(file, i, value[i]));
        return file;
    }
    return std::unexpected(reading::invalid_type(value, "struct ThemeSet"));
}

// Replaces the parser's error with one built by format_error from its message, so callers see a
// single style of error.
base::Result<base::Json> parse_theme_json(std::string_view text) {
    auto value = base::parse_json(text, reading::json_options());
    if (!value) return std::unexpected(reading::format_error(value.error().message()));
    return value;
}

// Needs the document twice, because ThemeEntry has no place for the palette that sits inside each
// theme's object.
base::Result<std::vector<ParsedTheme>> parse_theme_file(std::string_view text) {
    base::Json document = QM_TRY(parse_theme_json(text));
    ThemeFile file = QM_TRY(ThemeFile::from_json(document));
    // Points into the document, which therefore has to outlive the loop. A file in positional form
    // gets a null pointer here, and its themes come out without palettes.
    const base::Json* elements = document.is_object() ? base::json_array(document, "themes") : nullptr;
    std::vector<ParsedTheme> themes;
    themes.reserve(file.themes.size());
    for (std::size_t i = 0; i < file.themes.size(); ++i) {
        // Moves the entry out, leaving the one in the file hollow; only the length of that list is
        // used from then on.
        ParsedTheme parsed{std::move(file.themes[i]), std::nullopt};
        // A theme written as a positional array has no named members, so it can't carry a palette
        // even in a file that is an object.
        if (elements && i < elements->size() && (*elements)[i].is_object()) {
            if (const base::Json* terminal = base::json_member((*elements)[i], "terminal")) {
                // A palette that does not read leaves the theme without one.
                if (auto palette = TerminalColors::from_json(*terminal)) parsed.terminal = std::move(*palette);
            }
        }
        themes.push_back(std::move(parsed));
    }
    return themes;
}

std::string render_theme_file(const base::Json& document) {
    std::string text = base::to_json_text_pretty(document);
    text.push_back('\n');
    return text;
}

}  // namespace theme
