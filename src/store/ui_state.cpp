/*
 * Turns a project's screen state into JSON and back, and stores it in the project's row. Reading
 * goes by key position, through field_keys and with_field, while ui_state_to_json names each key
 * itself. A state that missed its store is put among the kept typed text under a key ending in the
 * project id. put_back_kept_ui_states later parses each such entry and saves it to its row, and
 * forgets it once it is saved or found unreadable.
 */
#include "store/ui_state.h"

#include <cmath>

#include <charconv>

#include <fmt/format.h>

#include "base/json.h"
#include "store/json_fields.h"
#include "store/kept_typing.h"
#include "store/log_targets.h"

namespace store {

namespace {

// The position of a key here is its case number in with_field: "chat_share" stands at 7, and case
// 7 hands over s.chat_share. A new key needs its case at the same position, or default takes it
// for opening_files, and it needs a line in ui_state_to_json.
constexpr std::string_view field_keys[] = {"context_tab",  "context_panel_open", "session_id",  "open_files",
                                           "active_file",  "chat_folded",        "tree_open",   "chat_share",
                                           "preview",      "closed_tabs",        "result_tabs", "hidden_tabs",
                                           "opening_files"};

template <typename Use>
bool with_field(ProjectUiState& s, std::size_t i, Use&& use) {
    switch (i) {
        case 0:
            return use(s.context_tab);
        case 1:
            return use(s.context_panel_open);
        case 2:
            return use(s.session_id);
        case 3:
            return use(s.open_files);
        case 4:
            return use(s.active_file);
        case 5:
            return use(s.chat_folded);
        case 6:
            return use(s.tree_open);
        case 7:
            return use(s.chat_share);
        case 8:
            return use(s.preview);
        case 9:
            return use(s.closed_tabs);
        case 10:
            return use(s.result_tabs);
        case 11:
            return use(s.hidden_tabs);
        default:
            return use(s.opening_files);
    }
}

template <typename T>
base::Json optional_json(const std::optional<T>& v) {
    return v ? base::Json(*v) : base::Json(nullptr);
}

// The share as the shortest text that reads back as the same float, the way
// it has always been stored (0.3, not the double nearest the float).
base::Json share_json(float share) {
    // JSON has no infinity or NaN, so such a share is written as null.
    if (!std::isfinite(share)) return nullptr;
    // 0.3f is printed as 0.3 and parsed to the double 0.3; widened directly it would become
    // 0.30000001192092896.
    auto number = base::parse_json(fmt::format("{}", share));
    return number ? std::move(*number) : base::Json(static_cast<double>(share));
}

}  // namespace

std::optional<ProjectUiState> parse_ui_state(std::string_view text) {
    auto value = json_fields::read_record_document(text);
    if (!value) return std::nullopt;
    return json_fields::read_record<ProjectUiState>(
        *value, field_keys, [](ProjectUiState& s, std::size_t i, auto&& use) { return with_field(s, i, use); });
}

std::string ui_state_to_json(const ProjectUiState& s) {
    base::Json out = base::Json::object();
    out["context_tab"] = optional_json(s.context_tab);
    out["context_panel_open"] = optional_json(s.context_panel_open);
    out["session_id"] = optional_json(s.session_id);
    out["open_files"] = s.open_files;
    out["active_file"] = optional_json(s.active_file);
    out["chat_folded"] = optional_json(s.chat_folded);
    out["tree_open"] = optional_json(s.tree_open);
    // An unset share leaves its key out, whereas the other unset optionals are written as null.
    if (s.chat_share) out["chat_share"] = share_json(*s.chat_share);
    out["preview"] = optional_json(s.preview);
    if (!s.closed_tabs.empty()) out["closed_tabs"] = s.closed_tabs;
    if (!s.result_tabs.empty()) out["result_tabs"] = s.result_tabs;
    if (!s.hidden_tabs.empty()) out["hidden_tabs"] = s.hidden_tabs;
    if (!s.opening_files.empty()) out["opening_files"] = s.opening_files;
    return base::to_json_text(out);
}

base::Result<ProjectUiState> load_ui_state(const StoreHandle& store, std::int64_t project_id) {
    std::optional<std::string> text;
    text = QM_TRY(store.with_reader([&](Connection& conn) {
        return conn.query_row(
            "SELECT ui_state FROM projects WHERE id = ?1", [](const Row& r) { return r.text_at(0); }, project_id);
    }));
    if (!text) return ProjectUiState{};
    return parse_ui_state(*text).value_or(ProjectUiState{});
}

base::Result<void> save_ui_state(const StoreHandle& store, std::int64_t project_id, const ProjectUiState& state) {
    std::string text = ui_state_to_json(state);
    // An UPDATE that matches no row is no error to SQLite, so the state of a project that is gone
    // changes nothing.
    return store.execute("UPDATE projects SET ui_state = ?2 WHERE id = ?1", project_id, text);
}

namespace {

constexpr std::string_view kept_ui_state_field = "ui_state";

}  // namespace

void keep_ui_state_for_next_start(const StoreHandle& store, std::int64_t project_id, const ProjectUiState& state) {
    keep_typed(store, fmt::format("{}{}", kept_ui_state_prefix, project_id),
               {{std::string(kept_ui_state_field), ui_state_to_json(state)}});
}

void put_back_kept_ui_states(const StoreHandle& store) {
    for (const std::string& key : kept_typed_keys(store, kept_ui_state_prefix)) {
        // For "ui_state.unstored.42" this leaves "42", a view into key.
        const std::string_view id_text = std::string_view(key).substr(kept_ui_state_prefix.size());
        std::int64_t id = 0;
        // from_chars stops at the first character that is no digit without reporting an error:
        // "42x" gives 42 with end at the x. The check below therefore also wants end to be the end
        // of the text; an empty or overflowing id shows in read.
        const auto [end, read] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
        const TypedFields fields = kept_typed(store, key);
        const auto text = fields.find(kept_ui_state_field);
        const std::optional<ProjectUiState> state = text == fields.end() ? std::nullopt : parse_ui_state(text->second);
        if (read != std::errc() || end != id_text.data() + id_text.size() || !state) {
            STORE_LOG_WARN(log_target::settings,
                           "a workspace's layout kept when Quillmarch last ended does not read "
                           "({}), and is let go",
                           key);
            // The same text would fail to read again at the next start, so it is not kept.
            forget_typed(store, key);
            continue;
        }
        if (auto saved = save_ui_state(store, id, *state); !saved) {
            STORE_LOG_WARN(log_target::settings,
                           "the layout of workspace {} kept when Quillmarch last ended could not be stored, and "
                           "stays kept: {}",
                           id, saved.error().with_causes());
            continue;
        }
        // Comes after the save has succeeded: the other way round, a failed save would lose the
        // kept copy.
        forget_typed(store, key);
    }
}

}  // namespace store
