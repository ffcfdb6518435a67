/*
 * Shows a stored agent session as a list of entries and keeps the list in step with the session
 * file. In each cycle begin_cycle hands the follower to a background job, read_transcript_cycle
 * does the file work there, and apply_cycle takes the follower back and compares the new turns
 * with those shown. The entries, their Markdown views and the scroll's row count change together
 * in replace_entries_from, because drawing looks all three up by the same index. The poll, the
 * menu and the list rows hold the view weakly and do nothing once it is gone.
 */
#include "agent/setup_views/cli_transcript_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "gui/list_element.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "store/paths.h"
#include "ui/empty_state.h"

namespace agent {
namespace {

namespace fs = std::filesystem;
using Cx = CliTranscriptView::Cx;

// Runs the cycles one after another until the view is gone. The timer starts after a cycle has
// been applied, so two cycles do not overlap and a slow read delays the next one.
runtime::Task<void> poll(runtime::WeakEntity<CliTranscriptView> weak, runtime::App& app, TranscriptFormat format) {
    for (;;) {
        auto input = weak.update(app, [](CliTranscriptView& view) { return view.begin_cycle(); });
        if (!input) co_return;
        // Taken before the input is moved into the job below. It tells apply_cycle whether a
        // search was part of this cycle, since an output without a path looks the same either way.
        const bool located = input->job.has_value();
        auto job = app.background().spawn(
            [in = std::move(*input), format]() mutable { return read_transcript_cycle(std::move(in), format); });
        TranscriptCycleOutput output = co_await std::move(job);
        auto applied = weak.update(
            app, [&](CliTranscriptView& view, Cx& cx) { view.apply_cycle(std::move(output), located, cx); });
        // The view may have been closed while the file was being read; the output is then dropped
        // and the loop ends.
        if (!applied) co_return;
        co_await app.timer(CliTranscriptView::poll_interval);
    }
}

// Names the new chat after the first line of the first user message: "Fix build\r\nnow" gives "Fix
// build". The fallback is for sessions without a user message; one with empty text gives an empty
// title.
std::string title_of(const std::vector<ThreadEntry>& entries) {
    for (const ThreadEntry& entry : entries) {
        const auto* user = std::get_if<UserMessage>(&entry);
        if (!user) continue;
        std::string_view line = user->text;
        if (const std::size_t feed = line.find('\n'); feed != std::string_view::npos) line = line.substr(0, feed);
        if (line.ends_with('\r')) line.remove_suffix(1);
        return std::string(line);
    }
    return "Terminal session";
}

}  // namespace

TranscriptLocator session_locator(std::string agent_id, std::string session_id, fs::path folder,
                                  EnvOverrides overrides) {
    return [agent_id = std::move(agent_id), session_id = std::move(session_id), folder = std::move(folder),
            overrides = std::move(overrides)]() -> std::optional<LocateJob> {
        // The job gets its own copies of the search values, because it runs on another thread and
        // the locator is called again for later searches.
        return LocateJob([agent_id, session_id, folder, overrides] {
            return find_cli_session_path(agent_id, folder, overrides, session_id);
        });
    };
}

// Works on what it is given and touches no view state, so it can run off the UI thread. Without a
// job, or when the search finds nothing, it goes on reading with the follower it received.
TranscriptCycleOutput read_transcript_cycle(TranscriptCycleInput input, TranscriptFormat format) {
    CliTranscriptFollower follower = std::move(input.follower);
    if (input.job && *input.job) {
        // A session found under another path starts over there; one not found
        // leaves the follower where it was.
        if (std::optional<fs::path> found = (*input.job)();
            found && !(follower.path && store::same_path(*follower.path, *found))) {
            // What was read so far belongs to the other file, so the path is set on a fresh
            // follower. A search that finds the same path keeps the follower and its progress.
            follower = CliTranscriptFollower{};
            follower.path = std::move(*found);
        }
    }
    TranscriptCycleOutput output;
    // When refresh returns false the turns stay empty, which apply_cycle takes as "leave the
    // entries alone". An engaged but empty list would instead clear them.
    if (follower.refresh(format)) output.turns = transcript_turns(follower.transcript, format);
    output.path = follower.path;
    output.follower = std::move(follower);
    return output;
}

ThreadEntry entry_of_turn(const CliTurn& turn, std::size_t position) {
    switch (turn.kind) {
        case CliTurnKind::User:
            return UserMessage{turn.text, {}, std::nullopt};
        case CliTurnKind::Agent:
            return AgentMessageEntry{turn.text};
        case CliTurnKind::Tool:
            break;
    }
    ToolEntry tool;
    // The id comes from the turn's place in the whole session, so the caller must pass that and
    // not the place within a changed tail. The turn at position 7 becomes "cli-7".
    tool.id = fmt::format("cli-{}", position);
    tool.title = turn.text;
    tool.kind = ToolKind::Other;
    tool.status = ToolStatus::Done;
    return ToolCallEntry{std::move(tool)};
}

runtime::Entity<CliTranscriptView> CliTranscriptView::create(runtime::App& app, const SupportedAgent& agent,
                                                             TranscriptFormat format, TranscriptLocator locator,
                                                             HandoverNote handover) {
    auto view = app.new_entity<CliTranscriptView>(
        [&](Cx& cx) { return CliTranscriptView(agent, std::move(locator), std::move(handover), cx); });
    // The poll starts once the entity exists, as it needs a weak handle to it. Being weak, the
    // handle does not let the stored task keep its own view alive.
    view.update(app, [format](CliTranscriptView& shown, Cx& cx) {
        shown.m_poll = cx.spawn([format](runtime::WeakEntity<CliTranscriptView> self, runtime::App& a) {
            return poll(std::move(self), a, format);
        });
    });
    return view;
}

// The agent is kept by address and must outlive the view. The scroll starts with 0 rows to match
// the empty entries.
CliTranscriptView::CliTranscriptView(const SupportedAgent& agent, TranscriptLocator locator, HandoverNote handover,
                                     Cx& cx)
    : m_agent(&agent),
      m_locator(std::move(locator)),
      m_handover(std::move(handover)),
      m_scroll(TranscriptScroll::create(cx.app(), 0)) {}

void CliTranscriptView::set_can_continue(bool on, Cx& cx) {
    if (m_can_continue == on) return;
    m_can_continue = on;
    cx.notify();
}

// Nothing is redrawn, since drawing does not depend on this flag; begin_cycle reads it at the next
// cycle. When it is off, searching stops as soon as a path is known.
void CliTranscriptView::set_keep_locating(bool on) { m_keep_locating = on; }

TranscriptCycleInput CliTranscriptView::begin_cycle() {
    TranscriptCycleInput input;
    // Both counters start at 0, so the first cycle searches at once.
    if (m_cycles_since_locate >= m_locate_every && (m_keep_locating || !m_located_path) && m_locator) {
        input.job = m_locator();
        // A locator that gives no job leaves the count as it is, so it is asked again at the next
        // cycle.
        if (input.job) m_cycles_since_locate = 0;
    }
    ++m_cycles_since_locate;
    input.follower = m_follower ? std::move(*m_follower) : CliTranscriptFollower{};
    // Moving the value out leaves the optional engaged, so it is reset. Until apply_cycle returns
    // the follower the view has none, and a cycle begun in between would start reading from
    // nothing.
    m_follower.reset();
    return input;
}

void CliTranscriptView::apply_cycle(TranscriptCycleOutput output, bool located, Cx& cx) {
    // While nothing is found the gap grows from 0 to 2, 4, 8, 16 and then 30 cycles, where the
    // limit cuts off 32. A found file sets it to 10 cycles, about 20 seconds at the 2 second
    // interval.
    if (located) {
        // Found, the file is looked for again now and then in case the
        // program moved it; not found, less and less often.
        m_locate_every =
            output.path ? located_every : std::min(longest_locate_gap, std::max<std::uint32_t>(m_locate_every, 1) * 2);
    }
    // Path and follower are stored before the early returns below, so reading progress is kept
    // even when no entry changes.
    m_located_path = std::move(output.path);
    m_follower = std::move(output.follower);
    if (!output.turns) return;

    std::vector<CliTurn>& turns = *output.turns;
    // Counts the leading turns that are unchanged. With A B C shown and A B X D read, it stops at
    // 2, and X and D replace C.
    std::size_t same = 0;
    while (same < turns.size() && same < m_shown_turns.size() && turns[same] == m_shown_turns[same]) ++same;
    // Both lengths are compared because the session may have become shorter: A read after A B also
    // matches to its end, yet B must go.
    if (same == turns.size() && same == m_shown_turns.size()) return;
    std::vector<ThreadEntry> made;
    made.reserve(turns.size() - same);
    // Runs before the turns are moved into m_shown_turns, and passes the full index so that tool
    // ids match their positions.
    for (std::size_t i = same; i < turns.size(); ++i) made.push_back(entry_of_turn(turns[i], i));
    m_shown_turns = std::move(turns);
    replace_entries_from(same, std::move(made), cx);
    cx.notify();
}

// Keeps the first `start` entries with their Markdown views and puts the given ones after them.
// m_entries and m_replies must stay equally long; entries that are not agent messages get an empty
// reply to hold the place.
void CliTranscriptView::replace_entries_from(std::size_t start, std::vector<ThreadEntry> entries, Cx& cx) {
    // Read before the resize, because the scroll is told below about the rows it had until now.
    const std::size_t old_count = m_entries.size();
    start = std::min(start, old_count);
    m_entries.resize(start);
    m_replies.resize(start);
    for (ThreadEntry& entry : entries) {
        std::optional<runtime::Entity<kit::markdown::MarkdownView>> reply;
        if (const auto* agent_text = std::get_if<AgentMessageEntry>(&entry)) {
            reply = cx.app().new_entity<kit::markdown::MarkdownView>(
                [&] { return kit::markdown::MarkdownView(agent_text->text.str()); });
        }
        // The reply is built before the entry is moved, since agent_text points into that entry.
        m_replies.push_back(std::move(reply));
        m_entries.push_back(std::move(entry));
    }
    const std::size_t added = m_entries.size() - start;
    m_scroll.update(cx.app(), [&](TranscriptScroll& scroll, runtime::Context<TranscriptScroll>& scx) {
        scroll.replace_rows(start, old_count, added, scx);
    });
}

// `agent` is the one to continue with, while the note is given the name of the agent whose session
// is shown. Without a hand-over function or a note, no event is sent. The event carries the
// agent's address, so the agent must outlive its handling.
void CliTranscriptView::continue_with(const SupportedAgent& agent, Cx& cx) {
    if (!m_handover) return;
    std::optional<std::string> note = m_handover(m_entries, m_agent->name);
    if (!note) return;
    cx.emit(ContinueInChat{&agent, std::move(*note), title_of(m_entries)});
}

// Fails when the view can no longer be updated. A session that gives no note still counts as
// success.
base::Result<void> CliTranscriptView::choose_continue_agent(const runtime::WeakEntity<CliTranscriptView>& view,
                                                            const SupportedAgent& agent, runtime::App& app) {
    QM_TRY(view.update(app, [&](CliTranscriptView& shown, Cx& cx) { shown.continue_with(agent, cx); }));
    return {};
}

gui::Element CliTranscriptView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    // An empty session returns here without the header, so continuing is not offered until there
    // are entries.
    if (m_entries.empty()) {
        return gui::div()
            .id("cli-transcript-empty")
            .size_full()
            .flex_col()
            .items_center()
            .justify_center()
            .child(ui::EmptyState{.title = "Nothing in this session yet."}.render(window, app));
    }

    auto self = cx.weak_entity();
    gui::Element header = gui::div()
                              .id("cli-transcript-header")
                              .flex_row()
                              .items_center()
                              .gap(gui::rem(0.5))
                              .px(gui::rem(1))
                              .py(gui::rem(0.5))
                              .border_b()
                              .border_color(kit::color(app, "border"))
                              .child(kit::label(window, "Read only").id("cli-transcript-read-only").small().muted())
                              .child(gui::div().flex_1());
    if (m_can_continue) {
        gui::Element trigger = kit::button(window, "cli-transcript-continue")
                                   .label("Continue in a chat")
                                   .tooltip("A new chat that starts from this session, with any agent")
                                   .small()
                                   .outline();
        header.child(kit::dropdown_menu(
            "cli-transcript-continue-menu", std::move(trigger),
            [self](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                // The click handler keeps a reference to the row, which relies on the supported
                // agents staying in place while the menu is open.
                for (const SupportedAgent& row : supported_agents()) {
                    menu.item({.label = std::string(row.name),
                               .id = fmt::format("cli-transcript-continue-{}", row.id),
                               .on_click = [self, &row](gui::Window&, runtime::App& a) {
                                   // A view closed meanwhile has nobody to tell.
                                   (void)CliTranscriptView::choose_continue_agent(self, row, a);
                               }});
                }
                return menu;
            },
            window, app, kit::Anchor::TopRight));
    }

    return gui::div()
        .id("cli-transcript-view")
        .size_full()
        .flex_col()
        .child(std::move(header))
        .child(gui::list(m_scroll.read(app).list(),
                         [self](std::size_t index, gui::Window& w, runtime::App& a) -> gui::Element {
                             // The list asks for rows later, when the view may be gone; an empty
                             // element then stands in for the row.
                             auto shown = self.upgrade();
                             if (!shown) return gui::div();
                             return shown.read(a).render_entry(index, w, a);
                         })
                   .id("cli-transcript")
                   .flex_1());
}

gui::Element CliTranscriptView::render_entry(std::size_t index, gui::Window& window, runtime::App& app) const {
    const std::string id = fmt::format("cli-entry-{}", index);
    gui::Element row = gui::div().id(id).w_full().px(gui::rem(1)).py(gui::rem(0.375));
    // The list takes its row count from the scroll's state and not from m_entries, so an index
    // past the end gives an empty row.
    if (index >= m_entries.size()) return row;
    const ThreadEntry& entry = m_entries[index];
    if (const auto* user = std::get_if<UserMessage>(&entry)) {
        return row.child(gui::div()
                             .id(id + "-user")
                             .w_full()
                             .px(gui::rem(0.75))
                             .py(gui::rem(0.5))
                             .rounded(gui::rem(0.5))
                             .bg(kit::color(app, "secondary.background"))
                             .border()
                             .border_color(kit::color(app, "border"))
                             .child(kit::label(window, user->text).id(id + "-text")));
    }
    // Agent messages are drawn through their stored Markdown view, so the text is not turned into
    // a new view at every draw.
    if (index < m_replies.size() && m_replies[index]) return row.child(gui::view(*m_replies[index]));
    if (const auto* call = std::get_if<ToolCallEntry>(&entry)) {
        return row.child(
            gui::div()
                .id(id + "-tool")
                .w_full()
                .flex_row()
                .items_center()
                .gap(gui::rem(0.5))
                .child(
                    gui::svg("icons/wrench.svg").size(gui::rem(0.875)).text_color(kit::color(app, "muted.foreground")))
                .child(gui::div()
                           .flex_1()
                           .min_w(gui::px(0))
                           .child(kit::label(window, call->tool.title).id(id + "-title").small().muted().truncate())));
    }
    // An entry of another kind keeps its place as an empty row, so later indexes still match.
    return row;
}

}  // namespace agent
