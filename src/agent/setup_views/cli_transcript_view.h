#pragma once

// The read-only transcript of a session that an agent program keeps on disk
// itself, kept current while the program goes on writing it. A poll task
// runs a cycle every 2 seconds: find the session file when needed, read what
// was appended to it, and replace the entries from the first changed turn
// on. From the header the user can continue the session in a new chat with
// any supported agent.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli_sessions/cli_transcript.h"
#include "agent/cli_sessions/follower.h"
#include "agent/connection/supported_agents.h"
#include "agent/records/continue_in_chat.h"
#include "agent/records/thread_entry.h"
#include "agent/records/transcript_scroll.h"
#include "base/error.h"
#include "gui/element.h"
#include "gui/list/list_state.h"
#include "kit/markdown/view.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace gui {
class Window;
}

namespace agent {

// A one-shot search for the session file, run on a background thread.
using LocateJob = std::function<std::optional<std::filesystem::path>()>;
// Called on the UI thread at the start of a cycle that locates; none: no job.
using TranscriptLocator = std::function<std::optional<LocateJob>()>;

// Finds the listed session's file among the agent's sessions for a folder.
TranscriptLocator session_locator(std::string agent_id, std::string session_id, std::filesystem::path folder,
                                  EnvOverrides overrides);

// The note that tells a new agent that it takes over work begun with
// another, made from the shown entries by the chat's notes; none when the
// entries give nothing to take over.
using HandoverNote =
    std::function<std::optional<std::string>(const std::vector<ThreadEntry>& entries, std::string_view agent_name)>;

// What the background step of a cycle is given and gives back.
struct TranscriptCycleInput {
    std::optional<LocateJob> job;
    CliTranscriptFollower follower;
};
struct TranscriptCycleOutput {
    CliTranscriptFollower follower;
    std::optional<std::filesystem::path> path;
    std::optional<std::vector<CliTurn>> turns;
};
TranscriptCycleOutput read_transcript_cycle(TranscriptCycleInput input, TranscriptFormat format);

// The entry a turn at `position` of the session becomes.
ThreadEntry entry_of_turn(const CliTurn& turn, std::size_t position);

class CliTranscriptView {
public:
    using Cx = runtime::Context<CliTranscriptView>;
    static constexpr std::chrono::seconds poll_interval{2};
    static constexpr std::uint32_t located_every = 10;
    static constexpr std::uint32_t longest_locate_gap = 30;

    // Offers "Continue in a chat" and keeps locating; the chat hub clears both
    // for the sessions of its list.
    static runtime::Entity<CliTranscriptView> create(runtime::App& app, const SupportedAgent& agent,
                                                     TranscriptFormat format, TranscriptLocator locator,
                                                     HandoverNote handover);

    CliTranscriptView(const SupportedAgent& agent, TranscriptLocator locator, HandoverNote handover, Cx& cx);

    const SupportedAgent& agent() const { return *m_agent; }
    const std::vector<ThreadEntry>& entries() const { return m_entries; }
    const std::vector<CliTurn>& shown_turns() const { return m_shown_turns; }
    const std::optional<std::filesystem::path>& located_path() const { return m_located_path; }
    const runtime::Entity<TranscriptScroll>& scroll() const { return m_scroll; }
    std::uint32_t locate_every() const { return m_locate_every; }
    bool can_continue() const { return m_can_continue; }
    bool keep_locating() const { return m_keep_locating; }
    void set_can_continue(bool on, Cx& cx);
    void set_keep_locating(bool on);

    // The two steps of a cycle on the UI thread, around `read_transcript_cycle`.
    TranscriptCycleInput begin_cycle();
    void apply_cycle(TranscriptCycleOutput output, bool located, Cx& cx);

    // Emits ContinueInChat when the shown entries give a hand-over note.
    void continue_with(const SupportedAgent& agent, Cx& cx);
    // The continue menu's choice; fails when the view was closed meanwhile.
    [[nodiscard]] static base::Result<void> choose_continue_agent(const runtime::WeakEntity<CliTranscriptView>& view,
                                                                  const SupportedAgent& agent, runtime::App& app);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    void replace_entries_from(std::size_t start, std::vector<ThreadEntry> entries, Cx& cx);
    gui::Element render_entry(std::size_t index, gui::Window& window, runtime::App& app) const;

    const SupportedAgent* m_agent;
    TranscriptLocator m_locator;
    HandoverNote m_handover;
    std::vector<CliTurn> m_shown_turns;
    std::optional<std::filesystem::path> m_located_path;
    std::optional<CliTranscriptFollower> m_follower;
    std::vector<ThreadEntry> m_entries;
    // The Markdown view of each agent message, beside its entry.
    std::vector<std::optional<runtime::Entity<kit::markdown::MarkdownView>>> m_replies;
    runtime::Entity<TranscriptScroll> m_scroll;
    std::uint32_t m_cycles_since_locate = 0;
    std::uint32_t m_locate_every = 0;
    bool m_can_continue = true;
    bool m_keep_locating = true;
    runtime::Task<void> m_poll;
};

}  // namespace agent
