/*
 * Turns the workspace's settings into JSON text and back, and stores them. Preferences are read
 * strictly and give an error that can be shown, while the appearance and the mirror map fall back
 * to a default when their text does not read. There are two ways to write: the save functions
 * write at once and report failure, and the keep functions remember the value first and leave the
 * writing to the background.
 */
#include "workspace/records.h"

#include <array>
#include <charconv>
#include <cmath>

#include "store/settings.h"
#include "store/writer_lane.h"
#include "workspace/error.h"

namespace workspace {

namespace {

base::Error format_error(std::string message) { return base::Error(WorkspaceErrorKind::Format, std::move(message)); }

// A size as the shortest decimal that reads back as the same float, held as
// the double of that decimal so that the writer prints those digits.
base::Json size_json(float size) {
    // An infinity or NaN has no shortest decimal to look for, so it is passed on as it is.
    if (!std::isfinite(size)) return static_cast<double>(size);
    std::array<char, 32> digits{};
    // The float 13.1 widened directly is about 13.10000038. Here it is written as "13.1" and read
    // back as the double 13.1. The 32 characters are more than the shortest form of a float needs.
    auto written = std::to_chars(digits.data(), digits.data() + digits.size(), size);
    double value = 0;
    std::from_chars(digits.data(), written.ptr, value);
    return value;
}

// These names serve only the check for repeated keys. A preference missing here can still be read,
// but giving it twice would go unnoticed.
constexpr std::array<std::string_view, 13> preference_keys = {
    "ui_font", "ui_font_size", "code_font",    "code_font_size", "terminal_font_size",
    "corners", "editor",       "dark_theme",   "chat_width",     "rail_names",
    "accent",  "density",      "sizes_version"};
constexpr std::array<std::string_view, 6> editor_keys = {"tab_size",      "soft_wrap", "line_numbers",
                                                         "indent_guides", "folding",   "auto_save"};
constexpr std::array<std::string_view, 3> auto_save_names = {"after_pause", "on_focus_loss", "off"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view key) {
    return std::find(names.begin(), names.end(), key) != names.end();
}

// A key of the record's own given twice; the parsed value keeps only one.
template <std::size_t N>
base::Result<void> refuse_repeated(const base::JsonDocument& doc, const std::array<std::string_view, N>& keys) {
    // Looks at the members as they stand in the text, where repeats are still visible. Keys
    // outside the given names are skipped, so they may repeat without an error.
    for (std::size_t i = 0; i < doc.members.size(); ++i) {
        if (!is_one_of(keys, doc.members[i].key)) continue;
        for (std::size_t j = i + 1; j < doc.members.size(); ++j)
            if (doc.members[j].key == doc.members[i].key)
                return base::fail(format_error(fmt::format("The key `{}` is given twice.", doc.members[i].key)));
    }
    return {};
}

// Returns a pointer into the document's member list, valid as long as the document; null if the
// key is absent.
const base::JsonMemberAt* member_at(const base::JsonDocument& doc, std::string_view key) {
    for (const auto& member : doc.members)
        if (member.key == key) return &member;
    return nullptr;
}

}  // namespace

std::string preferences_text(const theme::Preferences& preferences) {
    // The three sizes replace what to_json put there, so that the text holds the short decimals.
    base::Json json = preferences.to_json();
    json["ui_font_size"] = size_json(preferences.ui_font_size);
    json["code_font_size"] = size_json(preferences.code_font_size);
    json["terminal_font_size"] = size_json(preferences.terminal_font_size);
    return base::to_json_text(json);
}

base::Result<void> save_preferences(const store::StoreHandle& store, const theme::Preferences& preferences) {
    std::string text = preferences_text(preferences);
    {
        auto conn = store.lock_conn();
        // A failed write returns here, before the remembered value changes, so that value never
        // runs ahead of the stored row. The block ends first so that the connection is released
        // before remember_setting.
        QM_TRY(store::write_setting_row(*conn, preferences_key, text));
    }
    store::remember_setting(store, preferences_key, std::move(text));
    return {};
}

base::Result<theme::Preferences> parse_preferences(std::string_view text) {
    auto doc = base::parse_json_document(text);
    if (!doc) return base::fail(format_error(fmt::format("The preferences do not read: {}.", doc.error().message())));
    if (!doc->value.is_object()) return base::fail(format_error("The preferences are not a JSON object."));
    // Must come before the value is used: of {"accent": 1, "accent": 2} the parsed value shows one
    // accent and looks valid.
    QM_TRY(refuse_repeated(*doc, preference_keys));
    // Only the value is moved out; the member list stays in the document and is still used below.
    base::Json value = std::move(doc->value);
    if (const auto* editor = member_at(*doc, "editor"); editor && value["editor"].is_object()) {
        // The member list covers the outermost object only, so the editor's part is cut out by its
        // offsets and parsed again to find repeats inside it. The offsets count from the start of
        // this same text.
        auto inner =
            base::parse_json_document(text.substr(editor->value_begin, editor->value_end - editor->value_begin));
        if (!inner) return base::fail(format_error("The editor preferences do not read."));
        QM_TRY(refuse_repeated(*inner, editor_keys));
        // Any text that names no way of saving means not saving by itself.
        base::Json& editor_value = value["editor"];
        // Only a string is replaced, for example "sometimes" by "off". A value of another type is
        // left for from_json to judge.
        if (auto it = editor_value.find("auto_save"); it != editor_value.end() && it->is_string() &&
                                                      !is_one_of(auto_save_names, it->get_ref<const std::string&>()))
            *it = "off";
    }
    auto read = theme::Preferences::from_json(value);
    if (!read) return base::fail(format_error(fmt::format("The preferences do not read: {}.", read.error().message())));
    return std::move(*read);
}

std::string appearance_text(const Appearance& appearance) {
    switch (appearance.kind) {
        case Appearance::Kind::System:
            return base::to_json_text("system");
        case Appearance::Kind::Light:
            return base::to_json_text("light");
        case Appearance::Kind::Dark:
            return base::to_json_text("dark");
        case Appearance::Kind::Named:
            break;
    }
    // A named theme becomes an object such as {"theme":"Dusk"}, so a theme that happens to be
    // called "dark" cannot be confused with the plain string "dark".
    base::Json object = base::Json::object();
    object.emplace("theme", appearance.name);
    return base::to_json_text(object);
}

// Accepts three forms: "dark", {"dark":null} and {"theme":"Dusk"}. Anything else gives nullopt,
// and the caller picks the default.
std::optional<Appearance> parse_appearance(std::string_view text) {
    auto doc = base::parse_json_document(text);
    if (!doc) return std::nullopt;
    const base::Json& value = doc->value;
    auto simple = [](std::string_view name) -> std::optional<Appearance> {
        if (name == "system") return Appearance::system();
        if (name == "light") return Appearance::light();
        if (name == "dark") return Appearance::dark();
        return std::nullopt;
    };
    if (value.is_string()) return simple(value.get_ref<const std::string&>());
    // Counts the members in the text, not in the value: {"dark":null,"dark":null} is refused
    // although its value has a single key. This also makes sure that begin() below points to a
    // member.
    if (!value.is_object() || doc->members.size() != 1) return std::nullopt;
    // Through a named iterator: a binding into items() would outlive its temporary.
    const auto first = value.begin();
    const std::string& key = first.key();
    const base::Json& member = first.value();
    if (key == "theme") {
        if (!member.is_string()) return std::nullopt;
        return Appearance::named(member.get<std::string>());
    }
    if (!member.is_null()) return std::nullopt;
    return simple(key);
}

Appearance load_appearance(const store::StoreHandle& store) {
    auto text = store::get_setting(store, appearance_key);
    if (!text) return Appearance::system();
    // A text that does not read is treated like a missing one, so a damaged setting leads to the
    // system appearance and not to an error.
    return parse_appearance(*text).value_or(Appearance::system());
}

base::Result<void> save_appearance(const store::StoreHandle& store, const Appearance& appearance) {
    std::string text = appearance_text(appearance);
    {
        auto conn = store.lock_conn();
        // As with the preferences, the row is written first and the value is remembered only if
        // that succeeded.
        QM_TRY(store::write_setting_row(*conn, appearance_key, text));
    }
    store::remember_setting(store, appearance_key, std::move(text));
    return {};
}

base::Result<void> save_setting_string(const store::StoreHandle& store, std::string_view key, std::string_view text) {
    return store::set_setting(store, key, base::Json(std::string(text)));
}

base::Result<void> save_setting_id(const store::StoreHandle& store, std::string_view key,
                                   std::optional<std::int64_t> id) {
    // No id is stored as null under the key; the setting itself is not removed.
    return store::set_setting(store, key, id ? base::Json(*id) : base::Json(nullptr));
}

MirrorMap load_mirror_map(const store::StoreHandle& store) {
    auto text = store::get_setting(store, mirror_key);
    if (!text) return {};
    auto value = base::parse_json(*text);
    if (!value || !value->is_object()) return {};
    MirrorMap map;
    for (const auto& [device, on] : value->items()) {
        // One value that is not true or false discards the whole map, including the devices
        // already read.
        if (!on.is_boolean()) return {};
        map.insert_or_assign(device, on.get<bool>());
    }
    return map;
}

base::Result<void> save_mirror_map(const store::StoreHandle& store, const MirrorMap& map) {
    base::Json object = base::Json::object();
    // The object is built from the whole map and replaces the stored one, so a device missing from
    // the map is forgotten.
    for (const auto& [device, on] : map) object[device] = on;
    return store::set_setting(store, mirror_key, object);
}

void keep_setting(runtime::App& app, const store::StoreHandle& store, std::string_view key, const base::Json& value) {
    // Remembered before the write is queued, so the new value is known at once, even while the row
    // still holds the old one.
    store::remember_setting(store, key, base::to_json_text(value));
    store::write_latest_in_background(
        app, store, std::string(key), fmt::format("saving the setting {}", key),
        [key = std::string(key), value](const store::StoreHandle& s) { return store::set_setting(s, key, value); });
}

void keep_setting_string(runtime::App& app, const store::StoreHandle& store, std::string_view key,
                         std::string_view text) {
    keep_setting(app, store, key, base::Json(std::string(text)));
}

void keep_setting_id(runtime::App& app, const store::StoreHandle& store, std::string_view key,
                     std::optional<std::int64_t> id) {
    keep_setting(app, store, key, id ? base::Json(*id) : base::Json(nullptr));
}

base::Json text_reply(std::string_view sentence) {
    base::Json reply = base::Json::object();
    reply.emplace("text", std::string(sentence));
    return reply;
}

}  // namespace workspace
