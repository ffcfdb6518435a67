/*
 * Turns choices in the model picker and the agent menu into changes to the panel's current thread.
 * Picker rows are worked out again from the thread, the store and the search text for drawing and
 * for each key, so the highlight is just an index that may outlive the list it was set on. A chat
 * that has started is not switched to another agent in place: it gets a new thread, while an
 * unstarted one is switched. Handing over and compacting copy what they need from the old thread
 * first, then give its successor a pending note and a visible notice.
 */
#include "agent/panel/chat_panel.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent/connection/profiles.h"
#include "agent/notes/notes.h"
#include "agent/setup/installed.h"
#include "base/log.h"

// The agent, account and model of the panel's chat: the picker, the agent
// menu, the default agent, and handing a chat over or compacting it.

namespace agent {

void ChatPanel::set_picker_search(std::string text, Cx& cx) {
    // Another filter lists other rows: the highlight starts over at the first.
    m_picker.set_search(std::move(text));
    cx.notify();
}

// Sets the flag whatever the rows are; open_agent_menu is the way in that first checks there is
// something to choose.
void ChatPanel::set_agent_menu_open(bool open, Cx& cx) {
    m_picker.agent_menu_open = open;
    cx.notify();
}

ModelPickerData ChatPanel::model_picker_data(const runtime::App& app) const {
    const ChatThread& current = m_thread.read(app);
    const SupportedAgent& agent = supported_agent_or_first(current.agent_id());
    return ModelPickerData{options_by_agent(agent, current.options(), m_store), m_picker.search(), &agent,
                           has_started(current)};
}

std::vector<ModelRow> ChatPanel::model_picker_rows(const runtime::App& app) const {
    ModelPickerData data = model_picker_data(app);
    return model_rows(search_models(data.agents, data.search));
}

// The lambdas hold references to the local command lookup and to the app, so the surroundings must
// not be kept beyond this call.
ModelPickerFrame ChatPanel::model_picker_frame(const runtime::App& app) const {
    const CommandLookup commands = m_thread.read(app).services().launch_surroundings().commands;
    PickerSurroundings surroundings{
        .setup_error = [&commands](const SupportedAgent& agent) -> std::optional<std::string> {
            // Only the failure to resolve the agent's command is reported; nullopt means that it
            // can be started.
            auto resolved = resolve_agent_command(agent, commands);
            if (resolved) return std::nullopt;
            return resolved.error().message();
        },
        .load_of = [&app](std::string_view id) { return ModelLoads::load_of(id, app); },
        .preload_running = ModelLoads::is_running(app),
    };
    // The qualifier is needed: inside the class the member of the same name hides the free
    // function.
    return agent::model_picker_frame(model_picker_data(app), m_picker.selection, surroundings);
}

// A load already running is left to finish rather than joined by a second one.
void ChatPanel::refresh_models(Cx& cx) {
    if (!ModelLoads::is_running(cx.app())) preload_models_now(m_store, cx.app());
    cx.notify();
}

// The choice made in this panel comes before the stored one, because save_default_agent writes in
// the background and the store may still hold the previous agent.
const SupportedAgent& ChatPanel::default_for_new_chat() const {
    if (m_picker.default_choice)
        return choose_default_agent(base::to_json_text(base::Json(*m_picker.default_choice)), installed_agents());
    return default_agent(m_store);
}

void ChatPanel::save_default_agent(const SupportedAgent& agent, Cx& cx) {
    // Set before the write starts, so default_for_new_chat answers with the new agent at once. A
    // failed write does not take it back: the panel goes on using it and shows the notice.
    m_picker.default_choice = std::string(agent.id);
    // Detached: the setting is written even when the panel closes first.
    cx.spawn([db = m_store, id = std::string(agent.id), name = std::string(agent.name)](
                 runtime::WeakEntity<ChatPanel> weak, runtime::App& app) -> runtime::Task<void> {
          // Named first: g++ 12 destroys a capturing lambda made inside a
          // co_await expression twice.
          auto saving = app.background().spawn([db, id] { return set_default_agent(db, id); });
          base::Result<void> saved = co_await std::move(saving);
          if (saved) co_return;
          // Logged outside the weak update, so the failure is recorded even when the panel is gone
          // and no notice can be shown.
          QM_WARN("saving the default agent failed: {}", saved.error().with_causes());
          (void)weak.update(app, [&](ChatPanel& panel, Cx& pcx) {
              panel.m_notice =
                  fmt::format("Could not save {} as the default agent: {}", name, saved.error().with_causes());
              pcx.notify();
          });
      }).detach();
}

void ChatPanel::choose_agent(const SupportedAgent& agent, Cx& cx) {
    save_default_agent(agent, cx);
    m_thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) { t.switch_agent(chat_agent_of(agent), tcx); });
}

void ChatPanel::pick_agent(const SupportedAgent& agent, Cx& cx) {
    if (has_started(m_thread.read(cx.app()))) {
        // Saved before the fresh thread is made, so that default_for_new_chat already names this
        // agent by then.
        save_default_agent(agent, cx);
        fresh_thread(cx);
    } else {
        choose_agent(agent, cx);
    }
    refresh_agent_state(cx);
    focus_composer(cx);
}

// A row without a model picks just the agent. A model of the chat's own agent is set on the
// running thread, which therefore continues; a model of another agent is noted as that agent's
// preference before the switch to it.
void ChatPanel::pick_model_row(const ModelRow& row, Cx& cx) {
    if (!row.model) {
        pick_agent(*row.agent, cx);
    } else if (row.agent->id == m_thread.read(cx.app()).agent_id()) {
        m_thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) {
            t.set_session_option(row.model->option_id, row.model->value, tcx);
        });
        refresh_agent_state(cx);
    } else {
        set_agent_preference_later(cx.app(), m_store, row.agent->id, row.model->option_id, row.model->value);
        pick_agent(*row.agent, cx);
    }
    // Has to stay last: pick_agent ends by focusing the composer, and picking a row should leave
    // the keyboard in the picker.
    m_focus = PanelFocus::PickerSearch;
}

// Replaces the current thread with one made from the given spec, taking over the agent of the
// thread it replaces. So it must run after the agent is chosen, and before a note or notice is
// added, since those would stay on the replaced thread.
void ChatPanel::stay_in_lane(const ChatSpec& from, Cx& cx) {
    if (!from.lane) return;
    runtime::App& app = cx.app();
    replace_thread(ChatThread::create(app, chat_services(app, m_store), from, m_thread.read(app).agent()), cx);
}

void ChatPanel::continue_with_agent(const SupportedAgent& agent, std::string handover, std::string title,
                                    std::string_view old_agent_name, Cx& cx) {
    continue_with_agent(agent, std::move(handover), std::move(title), old_agent_name, ChatSpec{}, cx);
}

void ChatPanel::continue_with_agent(const SupportedAgent& agent, std::string handover, std::string title,
                                    std::string_view old_agent_name, const ChatSpec& from, Cx& cx) {
    save_default_agent(agent, cx);
    fresh_thread(cx);
    choose_agent(agent, cx);
    stay_in_lane(from, cx);
    m_thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) {
        // The note and the notice go in only now, once the thread is the final one. The note
        // carries the recap; the notice only tells the user about it.
        t.set_pending_note(std::move(handover), tcx);
        t.push_entry(agent::notice(fmt::format("Continuing \u201c{}\u201d from {}. {} gets a recap with your first "
                                               "message.",
                                               title, old_agent_name, agent.name),
                                   false),
                     tcx);
    });
    m_pending_title = fmt::format("{} \u00b7 {}", title, agent.name);
    hand_in_text(handover_prefill, cx);
    refresh_agent_state(cx);
    focus_composer(cx);
}

void ChatPanel::compact_chat(Cx& cx) {
    runtime::App& app = cx.app();
    const ChatThread& old = m_thread.read(app);
    if (!has_started(old)) return;
    // An agent that offers its own compact command does the work within its session, so the thread
    // stays and no recap is built.
    const bool own_command =
        std::ranges::any_of(old.available_commands(), [](const auto& command) { return command.first == "compact"; });
    if (own_command) {
        send_handed({.text = "/compact"}, cx);
        return;
    }
    // Copied, like the note and the spec below, because the old thread must not be read once
    // replace_thread has run.
    const std::string title = old.title();
    std::optional<std::string> note = compaction_note(old.entries(), old.agent().info.display_name, title);
    // With nothing to recap the chat is left exactly as it was.
    if (!note) return;
    const SupportedAgent& agent = supported_agent_or_first(old.agent_id());
    // The continuation takes the composer along: what was typed stays,
    // behind the suggested first line.
    const ChatSpec spec = old.spec().lane ? old.spec() : chat_spec();
    replace_thread(ChatThread::create(app, chat_services(app, m_store), spec, chat_agent_of(agent)), cx);
    m_thread.update(app, [&](ChatThread& t, ChatThread::Cx& tcx) {
        t.set_pending_note(std::move(*note), tcx);
        t.push_entry(agent::notice(fmt::format("A compacted continuation of \u201c{}\u201d: {} gets a recap of it with "
                                               "your first message.",
                                               title, agent.name),
                                   false),
                     tcx);
    });
    m_pending_title = fmt::format("{} (compacted)", title);
    hand_in_text("Continue where we left off.", cx);
    cx.emit(ChatPanelEvent{panel_event::Changed{}});
    refresh_agent_state(cx);
    focus_composer(cx);
}

void ChatPanel::continue_with(const SupportedAgent& agent, Cx& cx) {
    const ChatThread& old = m_thread.read(cx.app());
    auto handover = old.handover();
    if (!handover) return;
    // The name and the spec are copies, since continue_with_agent takes them by view and reference
    // and still uses them after the thread has been exchanged.
    const std::string old_name = old.agent().info.display_name;
    const ChatSpec from = old.spec();
    continue_with_agent(agent, std::move(handover->first), std::move(handover->second), old_name, from, cx);
}

void ChatPanel::start_with_account(const SupportedAgent& agent, std::string account, Cx& cx) {
    if (agent.id != m_thread.read(cx.app()).agent_id()) {
        if (has_started(m_thread.read(cx.app()))) {
            save_default_agent(agent, cx);
            fresh_thread(cx);
        } else {
            choose_agent(agent, cx);
        }
    }
    m_picker.agent_menu_open = false;
    // Comes after any change of thread or agent, so the account lands on the thread the panel now
    // shows.
    m_thread.update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) { t.set_account(std::move(account), tcx); });
    cx.notify();
}

std::vector<AccountRow> ChatPanel::agent_menu_rows(const runtime::App& app) const {
    std::vector<const SupportedAgent*> agents;
    // Until the installed agents are known, every supported agent is listed.
    if (auto installed = installed_agents()) {
        agents = std::move(*installed);
    } else {
        for (const SupportedAgent& row : supported_agents()) agents.push_back(&row);
    }
    const std::string& own = m_thread.read(app).agent_id();
    // The chat's own agent moves to the front and the rest keep their order: A, B, C with a chat
    // on C becomes C, A, B.
    std::stable_partition(agents.begin(), agents.end(), [&](const SupportedAgent* a) { return a->id == own; });
    return account_rows(agents, agent_profiles(m_store));
}

bool ChatPanel::open_agent_menu(Cx& cx) {
    // A single row offers no choice; false tells the caller that no menu was opened.
    if (!m_offers_agent_menu || agent_menu_rows(cx.app()).size() < 2) return false;
    m_picker.agent_menu_open = true;
    cx.notify();
    return true;
}

void ChatPanel::picker_key(PickerKey key, Cx& cx) {
    ModelPickerData data = model_picker_data(cx.app());
    std::vector<ModelMatch> matches = search_models(data.agents, data.search);
    std::vector<ModelRow> rows = model_rows(matches);
    switch (key) {
        case PickerKey::Next: {
            const std::size_t last = rows.empty() ? 0 : rows.size() - 1;
            // Stops at the last row instead of wrapping, and also pulls back a highlight left
            // beyond a list that has shrunk.
            m_picker.selection = std::min(m_picker.selection + 1, last);
            break;
        }
        case PickerKey::Pick:
            // The highlight can lie past the end, or the list be empty; then nothing is picked.
            if (m_picker.selection < rows.size()) pick_model_row(rows[m_picker.selection], cx);
            break;
        case PickerKey::NextAgent: {
            // Start is the row index at which each match begins, counted as one row per choice, or
            // one for a match without an option. It has to agree with how model_rows lays the rows
            // out. Matches of 3, 1 and 2 rows begin at 0, 3 and 4: from row 1 the highlight goes
            // to 3, from 3 to 4, and from 4 or 5 back to 0.
            std::size_t start = 0;
            std::optional<std::size_t> next;
            for (const ModelMatch& match : matches) {
                if (start > m_picker.selection) {
                    next = start;
                    break;
                }
                start += match.option ? match.choices.size() : 1;
            }
            m_picker.selection = next.value_or(0);
            break;
        }
        case PickerKey::Previous:
            // The index is unsigned, so going below zero would wrap to a huge value.
            if (m_picker.selection > 0) --m_picker.selection;
            break;
    }
    cx.notify();
}

void ChatPanel::picker_opened(bool open, Cx& cx) {
    if (open) {
        m_picker.selection = 0;
        // The search field exists only once this update has drawn the picker.
        cx.defer([weak = cx.weak_entity()](runtime::App& app) {
            (void)weak.update(app, [](ChatPanel& panel) { panel.m_focus = PanelFocus::PickerSearch; });
        });
    } else {
        focus_composer(cx);
    }
}

}  // namespace agent
