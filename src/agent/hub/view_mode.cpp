/*
 * Holds the chats' view mode in an application global and mirrors it to the settings store as a
 * JSON string. Loading decodes the stored text into the global; choosing sets the global first and
 * then queues the write, so the new mode shows without waiting for the database.
 */
#include "agent/hub/view_mode.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace agent {

namespace {
// Both tables are indexed by the enumerator's number, and decoding casts a found index back, so
// their order must match that of ChatViewMode.
constexpr std::array<std::string_view, 3> names = {"detailed", "normal", "summary"};
constexpr std::array<std::string_view, 3> labels = {"Detailed: every step", "Normal: steps folded into runs",
                                                    "Summary: replies and changes only"};
}  // namespace

std::string_view view_mode_name(ChatViewMode mode) { return names[static_cast<std::size_t>(mode)]; }
std::string_view view_mode_label(ChatViewMode mode) { return labels[static_cast<std::size_t>(mode)]; }

ChatViewMode decode_view_mode(const std::optional<std::string>& stored) {
    if (!stored) return ChatViewMode::Normal;
    auto value = base::parse_json(*stored);
    // The text detailed without its JSON quotes does not parse, and a bare 1 is no string; both
    // give Normal.
    if (!value || !value->is_string()) return ChatViewMode::Normal;
    const auto& name = value->get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<ChatViewMode>(i);
    return ChatViewMode::Normal;
}

ChatViewMode view_mode(const runtime::App& app) {
    const auto* global = app.try_global<ViewModeGlobal>();
    return global ? global->mode : ChatViewMode::Normal;
}

void set_view_mode(runtime::App& app, ChatViewMode mode) { app.set_global(ViewModeGlobal{mode}); }

void load_view_mode(runtime::App& app, const store::StoreHandle& store) {
    // A mode already set in this run wins over the stored one.
    if (app.has_global<ViewModeGlobal>()) return;
    set_view_mode(app, decode_view_mode(store::get_setting(store, view_mode_key)));
}

void choose_view_mode(runtime::App& app, const store::StoreHandle& store, ChatViewMode mode) {
    set_view_mode(app, mode);
    // On the store's writer lane, tried again while the database is locked;
    // the log has a refusal.
    store::write_in_background(app, store, "saving the chat view mode",
                               [name = std::string(view_mode_name(mode))](const store::StoreHandle& s) {
                                   return store::set_setting(s, view_mode_key, base::Json(name));
                               });
}

}  // namespace agent
