#pragma once

// The files an agent's turn changed: the diff card of one file's change, the
// merged diffs of a stretch of entries, and the dialog that lists a turn's
// changed files, one card per file with its edits merged.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/cli_sessions/file_diff.h"
#include "agent/records/thread_entry.h"
#include "agent/thread/chat_thread.h"
#include "gui/element.h"
#include "gui/list/list_state.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace agent::entry_view {

// Over the tool calls' own diffs and those of their direct children, as
// `tally_turn_changes` counts them: one record per path in order of first
// appearance, later edits' lines appended and their counts added.
std::vector<FileDiff> merge_turn_diffs(std::span<const ThreadEntry> entries);

// The folder part (up to and with the last "/" or "\") and the name of a
// path, shown relative to the project folder when it lies inside it.
std::pair<std::string, std::string> split_display_path(std::string_view path,
                                                       const std::optional<std::filesystem::path>& folder);

gui::Element diff_card(const FileDiff& diff, std::string_view id_base,
                       const std::optional<std::filesystem::path>& folder, gui::Window& window, runtime::App& app);

// A turn's changed files as the dialog lists them; a snapshot taken at the click.
class TurnChanges {
public:
    TurnChanges(std::vector<FileDiff> files, std::string root);

    const std::vector<FileDiff>& files() const { return *m_files; }
    gui::Element render(gui::Window& window, runtime::Context<TurnChanges>& cx);

private:
    std::shared_ptr<const std::vector<FileDiff>> m_files;
    std::shared_ptr<const std::string> m_root;
    gui::ListState m_list;
};

// The "Review changes" click: the dialog of entries [first, last] of the
// thread, titled as the footer reads. Nothing when the range no longer fits.
void open_turn_changes(std::string title, const runtime::Entity<ChatThread>& thread, std::size_t first,
                       std::size_t last, gui::Window& window, runtime::App& app);

}  // namespace agent::entry_view
