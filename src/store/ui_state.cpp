#include "store/ui_state.h"

#include <cmath>
#include <functional>

#include "base/json.h"
#include "store/json_fields.h"

namespace store {

namespace {

using json_fields::quoted;
using json_fields::read;

// The fields in declared order, each with its reader.
template <typename F>
void for_each_field(ProjectUiState& s, F&& f) {
    f("context_tab", s.context_tab);
    f("context_panel_open", s.context_panel_open);
    f("session_id", s.session_id);
    f("open_files", s.open_files);
    f("active_file", s.active_file);
    f("chat_folded", s.chat_folded);
    f("tree_open", s.tree_open);
    f("chat_share", s.chat_share);
    f("preview", s.preview);
    f("closed_tabs", s.closed_tabs);
    f("result_tabs", s.result_tabs);
    f("hidden_tabs", s.hidden_tabs);
}

std::string optional_text(const std::optional<std::string>& v) { return v ? quoted(*v) : "null"; }
std::string optional_bool(const std::optional<bool>& v) { return v ? (*v ? "true" : "false") : "null"; }

template <typename T>
void write_list(std::string& out, const std::vector<T>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        if constexpr (std::is_same_v<T, std::string>) out += quoted(list[i]);
        else out += fmt::format("{}", list[i]);
    }
    out += ']';
}

}  // namespace

std::optional<ProjectUiState> parse_ui_state(std::string_view text) {
    auto value = json_fields::read_record_document(text);
    if (!value) return std::nullopt;
    ProjectUiState state;
    bool ok = true;
    if (value->is_object()) {
        for_each_field(state, [&](const char* key, auto& field) {
            if (!ok) return;
            if (auto it = value->find(key); it != value->end()) ok = read(*it, field);
        });
    } else if (value->is_array()) {
        if (value->size() > 12) return std::nullopt;
        std::size_t index = 0;
        for_each_field(state, [&](const char*, auto& field) {
            if (!ok || index >= value->size()) return;
            ok = read((*value)[index++], field);
        });
    } else {
        return std::nullopt;
    }
    if (!ok) return std::nullopt;
    return state;
}

std::string ui_state_to_json(const ProjectUiState& s) {
    std::string out;
    out.reserve(128);
    out += "{\"context_tab\":" + optional_text(s.context_tab);
    out += ",\"context_panel_open\":" + optional_bool(s.context_panel_open);
    out += ",\"session_id\":" + (s.session_id ? fmt::format("{}", *s.session_id) : std::string("null"));
    out += ",\"open_files\":";
    write_list(out, s.open_files);
    out += ",\"active_file\":" + optional_text(s.active_file);
    out += ",\"chat_folded\":" + optional_bool(s.chat_folded);
    out += ",\"tree_open\":" + optional_bool(s.tree_open);
    if (s.chat_share) out += ",\"chat_share\":" + (std::isfinite(*s.chat_share) ? fmt::format("{}", *s.chat_share) : std::string("null"));
    out += ",\"preview\":" + optional_text(s.preview);
    if (!s.closed_tabs.empty()) {
        out += ",\"closed_tabs\":";
        write_list(out, s.closed_tabs);
    }
    if (!s.result_tabs.empty()) {
        out += ",\"result_tabs\":";
        write_list(out, s.result_tabs);
    }
    if (!s.hidden_tabs.empty()) {
        out += ",\"hidden_tabs\":";
        write_list(out, s.hidden_tabs);
    }
    out += '}';
    return out;
}

base::Result<ProjectUiState> load_ui_state(const StoreHandle& store, std::int64_t project_id) {
    std::optional<std::string> text;
    {
        auto conn = store.lock_conn();
        text = QM_TRY(conn->query_row("SELECT ui_state FROM projects WHERE id = ?1", [](const Row& r) { return r.text_at(0); }, project_id));
    }
    if (!text) return ProjectUiState{};
    return parse_ui_state(*text).value_or(ProjectUiState{});
}

base::Result<void> save_ui_state(const StoreHandle& store, std::int64_t project_id, const ProjectUiState& state) {
    std::string text = ui_state_to_json(state);
    return store.execute("UPDATE projects SET ui_state = ?2 WHERE id = ?1", project_id, text);
}

}  // namespace store
