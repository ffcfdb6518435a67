#pragma once

// The rows of a chat's transcript: an entry's body by its kind, or in the
// normal view mode a folded run of tool calls as its header, in the common
// frame of a row (the space above, the agent's name at the start of each of
// its turns, the column width, the footer of a finished turn and the
// working line of a running one). Drawing reads the thread and the pane's
// state and changes nothing; every click becomes an update of the thread,
// of the pane or a dialog.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/thread_entry.h"
#include "agent/thread/chat_thread.h"
#include "agent/transcript/transcript_list.h"
#include "agent/transcript/transcript_pane.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "theme/preferences.h"

namespace agent::entry_view {

// Row `row` of the pane's chat, an entry or a folded run of tool calls (the
// pane's `rows()`); an empty element past the end and once the chat went.
gui::Element render_row(const runtime::Entity<TranscriptPane>& pane, std::size_t row, gui::Window& window,
                        runtime::App& app);

// The row callback of a chat's transcript list: an agent message gets its
// reply view back before its row is drawn. Holds the pane weakly.
std::shared_ptr<const TranscriptRowRenderer> transcript_rows(runtime::WeakEntity<TranscriptPane> pane);

// The space above an entry in pixels, before the density factor.
float entry_gap(const std::vector<ThreadEntry>& entries, std::size_t index);
float density_factor(theme::Density density);
// The widest a row may be in rem; none for the whole width.
std::optional<float> chat_width_rem(theme::ChatWidth width);

// The entry is not a user message and follows one, or comes first.
bool starts_agent_turn(const std::vector<ThreadEntry>& entries, std::size_t index);
// The entry is the last of a turn: the last one while no turn runs, or the
// one before a user message.
bool closes_turn(const std::vector<ThreadEntry>& entries, std::size_t index, bool turn_running);

// "59s", "1m 01s", "62m 05s".
std::string elapsed_text(std::chrono::seconds elapsed);

struct Activity {
    std::optional<std::chrono::seconds> elapsed;
    std::optional<std::string> label;
};
// What the running turn does now: the running tool (with its running
// subagent step), "Thinking" or "Writing"; none when no turn runs.
std::optional<Activity> current_activity(const ChatThread& thread, runtime::Instant now);
// The title of the newest question still waiting for the user.
std::optional<std::string> pending_question(const ChatThread& thread, const runtime::App& app);
// The working line's text.
std::string working_text(const ChatThread& thread, runtime::Instant now, const runtime::App& app);

// Asks "Restore files?" and restores the checkpoint with the label on confirm.
void confirm_restore(const runtime::Entity<ChatThread>& thread, std::string checkpoint, std::string label,
                     gui::Window& window, runtime::App& app);

// One button per sign-in method, ids "sign-in-<8 × index + position>".
gui::Element sign_in_buttons(const runtime::Entity<ChatThread>& thread, const std::vector<SignInMethod>& methods,
                             std::size_t index, gui::Window& window, runtime::App& app);

}  // namespace agent::entry_view
