/*
 * Converts the companion's settings between their struct and a JSON record, and moves them to and
 * from the store. Reading checks the text member by member, while every write goes through one
 * function that builds the record. A change made by the user starts from the running companion's
 * settings, is written first, and reaches the companion through its installed hooks only after the
 * write succeeded.
 */
#include "workspace/app/companion_settings.h"

#include <array>
#include <optional>
#include <span>

#include "base/log.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"

namespace workspace::companion {

namespace {

// A word's position is the number the settings hold, so "ninja" is 3. Reordering a list would
// change what those numbers mean; the words themselves are what gets stored.
constexpr std::array<std::string_view, 6> character_words = {"dog", "duck", "cat", "ninja", "knight", "robot"};
constexpr std::array<std::string_view, 3> size_words = {"small", "medium", "large"};
constexpr std::array<std::string_view, 2> corner_words = {"bottom_right", "bottom_left"};
constexpr std::array<std::string_view, 6> known_members = {"on",     "character",      "size",
                                                           "corner", "colour_at_rest", "screen"};

// A variant is its word, or an object whose one member is the word with null:
// the form older writers used.
std::optional<std::uint8_t> variant_of(const base::Json& value, std::span<const std::string_view> words) {
    std::string word;
    if (value.is_string()) {
        word = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        word = value.begin().key();
    } else {
        return std::nullopt;
    }
    // The match is exact, so "Dog" is not found and gives no variant.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == word) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

// One bad known member rejects the whole text: a valid "size" beside a numeric "on" is lost too. A
// known member that is absent is no fault and keeps its default.
std::optional<CompanionSettings> read_strictly(std::string_view text) {
    auto document = base::parse_json_document(text);
    if (!document || !document->value.is_object()) return std::nullopt;
    // Repeats are counted in the document's member list: {"on":true,"on":false} counts "on" twice
    // and is refused. Only known names are counted, so a repeated unknown one does not cause a
    // refusal here.
    for (std::string_view known : known_members) {
        int seen = 0;
        for (const auto& member : document->members) seen += member.key == known;
        if (seen > 1) return std::nullopt;
    }
    CompanionSettings settings;
    for (const auto& [key, value] : document->value.items()) {
        if (key == "on" || key == "colour_at_rest") {
            if (!value.is_boolean()) return std::nullopt;
            (key == "on" ? settings.on : settings.colour_at_rest) = value.get<bool>();
        } else if (key == "character" || key == "size" || key == "corner") {
            // The same key picks both the word list and, below, the field that takes the result,
            // so the two choices must stay in step.
            const auto words = key == "character" ? std::span<const std::string_view>(character_words)
                               : key == "size"    ? std::span<const std::string_view>(size_words)
                                                  : std::span<const std::string_view>(corner_words);
            auto variant = variant_of(value, words);
            if (!variant) return std::nullopt;
            (key == "character" ? settings.character : key == "size" ? settings.size : settings.corner) = *variant;
        } else if (key == "screen") {
            if (!value.is_string()) return std::nullopt;
            settings.screen = value.get<std::string>();
        } else {
            // An unknown member is kept whatever its type, and record_of writes it back.
            settings.further[key] = value;
        }
    }
    return settings;
}

// A number beyond the list gives its first word, so a size of 7 is written as "small", not as the
// default "medium". This keeps the index within the list.
std::string_view word_of(std::uint8_t value, std::span<const std::string_view> words) {
    return words[value < words.size() ? value : 0];
}

// The known members are set first and a further member is added only if its name is still free, so
// an entry "size" in `further` cannot override the real size.
base::Json record_of(const CompanionSettings& settings) {
    base::Json record = base::Json::object();
    record["on"] = settings.on;
    record["character"] = word_of(settings.character, character_words);
    record["size"] = word_of(settings.size, size_words);
    record["corner"] = word_of(settings.corner, corner_words);
    record["colour_at_rest"] = settings.colour_at_rest;
    record["screen"] = settings.screen;
    if (settings.further.is_object())
        for (const auto& [key, value] : settings.further.items())
            if (!record.contains(key)) record[key] = value;
    return record;
}

}  // namespace

std::string settings_text(const CompanionSettings& settings) { return base::to_json_text(record_of(settings)); }

CompanionSettings read_settings(std::string_view text) { return read_strictly(text).value_or(CompanionSettings{}); }

// A setting that could not be had and a text that fails the strict reading end alike, in the
// defaults.
CompanionSettings load_settings(const store::StoreHandle& store) {
    auto text = store::get_setting(store, companion_key);
    return text ? read_settings(*text) : CompanionSettings{};
}

base::Result<void> save_settings(const store::StoreHandle& store, const CompanionSettings& settings) {
    // The settings write takes the connection's lock for the statement and
    // refreshes the read cache only after it succeeded.
    return store::set_setting(store, companion_key, record_of(settings));
}

// The record is built here, before the write is queued, and the job owns it. The caller may change
// or drop its settings afterwards without affecting what is written.
void save_settings_in_background(runtime::App& app, const store::StoreHandle& store,
                                 const CompanionSettings& settings) {
    store::write_latest_in_background(app, store, std::string(companion_key), "keeping the companion's settings",
                                      [record = record_of(settings)](const store::StoreHandle& s) {
                                          return store::set_setting(s, companion_key, record);
                                      });
}

// The hook is tested as well as the host, because calling an empty std::function throws.
CompanionSettings current_settings(const runtime::App& app) {
    const auto* host = app.try_global<CompanionHost>();
    return host && host->current ? host->current(app) : CompanionSettings{};
}

// The change runs at once on a copy, before the write is queued, so `change` need not outlive this
// call. `saved` is moved into the later callback, so what it captures must still be valid then.
// When there is no companion to edit, neither of them is called.
void change_setting(const std::function<void(CompanionSettings&)>& change,
                    std::function<void(const base::Result<void>&, runtime::App&)> saved, runtime::App& app) {
    const auto* found = app.try_global<CompanionHost>();
    if (!found || !found->edit) return;
    CompanionSettings next = current_settings(app);
    change(next);
    AppState::write_later(
        app, [next](const store::StoreHandle& store) { return save_settings(store, next); },
        [next, saved = std::move(saved)](const base::Result<void>& written, runtime::App& app) {
            // A failed write is logged and skips the companion, which keeps its earlier record.
            // The host is looked up again on success, as it may have gone while the write was
            // waiting.
            if (!written) {
                QM_LOG_TO(companion_log_target, base::log::Level::Warn, "keeping the companion's settings: {}",
                          written.error().with_causes());
            } else if (const auto* found = app.try_global<CompanionHost>(); found && found->edit) {
                // The host may be replaced while it runs the change.
                const CompanionHost host = *found;
                // The whole record is replaced by the one that was written, not just the changed
                // choice, and it must be in place before `follow` acts on it.
                host.edit([&](CompanionSettings& settings) { settings = next; }, app);
                if (host.follow) host.follow(app);
            }
            // Runs after the companion has followed, and also when the write failed or the host is
            // gone.
            if (saved) saved(written, app);
        });
}

}  // namespace workspace::companion
