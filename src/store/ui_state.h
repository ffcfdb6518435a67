#pragma once

// The screen state a workspace reopens with, kept as one JSON text in the
// `ui_state` column of its row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

namespace store {

struct ProjectUiState {
    std::optional<std::string> context_tab = {};
    std::optional<bool> context_panel_open = {};
    std::optional<std::int64_t> session_id = {};
    std::vector<std::string> open_files = {};
    std::optional<std::string> active_file = {};
    std::optional<bool> chat_folded = {};
    std::optional<bool> tree_open = {};
    std::optional<float> chat_share = {};
    std::optional<std::string> preview = {};
    std::vector<std::int64_t> closed_tabs = {};
    std::vector<std::string> result_tabs = {};
    std::vector<std::string> hidden_tabs = {};
    // The open files whose opening had not finished when the record was
    // written: a start that finds one here was preceded by a run that ended
    // while opening it, and does not open it again by itself.
    std::vector<std::string> opening_files = {};

    friend bool operator==(const ProjectUiState&, const ProjectUiState&) = default;
};

// The record from its text; none when the text does not read as one.
std::optional<ProjectUiState> parse_ui_state(std::string_view text);
// Compact JSON with the keys in declared order; chat_share and the last four
// lists only when present.
std::string ui_state_to_json(const ProjectUiState& state);

// The stored state; every field absent for a missing row or an unreadable text.
[[nodiscard]] base::Result<ProjectUiState> load_ui_state(const StoreHandle& store, std::int64_t project_id);
[[nodiscard]] base::Result<void> save_ui_state(const StoreHandle& store, std::int64_t project_id,
                                               const ProjectUiState& state);

// A layout the store had not taken when the program ended (another program
// held the database) is kept for the next start with the typed text
// (store/kept_typing.h), beside the database when the store refuses it,
// under this prefix and the workspace's id. Any thread.
inline constexpr std::string_view kept_ui_state_prefix = "ui_state.unstored.";
void keep_ui_state_for_next_start(const StoreHandle& store, std::int64_t project_id, const ProjectUiState& state);
// At the start, before any window reads a layout: each kept layout becomes
// its workspace's again, and is let go once stored; one the store still
// refuses stays kept for the start after. Blocking: the start's own.
void put_back_kept_ui_states(const StoreHandle& store);

}  // namespace store
