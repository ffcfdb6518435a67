/*
 * Carries a chat's option choices between the option list, the store and the agent's session. A
 * choice is shown at once and recorded in the chat's stored row, then sent to the agent if a
 * session is open; the answer comes back through finish_option_change, which either undoes the
 * choice or takes over the options the agent reports. Before a session exists, the list comes from
 * the starting options and the agent itself can still be switched.
 */
#include <chrono>

#include "agent/connection/agent_session.h"
#include "agent/connection/session_options.h"
#include "agent/connection/workspace_folders.h"
#include "agent/setup/cline.h"
#include "agent/thread/thread_tasks.h"

namespace agent {

namespace {

using Weak = runtime::WeakEntity<ChatThread>;
using Cx = ChatThread::Cx;

std::int64_t now_ms(const runtime::App& app) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(app.system_now().time_since_epoch()).count();
}

// The pointer leads into the vector, so it holds only until that list is replaced, as
// apply_config_options does. An unknown id gives null.
AgentOption* find_option(std::vector<AgentOption>& options, std::string_view id) {
    for (AgentOption& option : options)
        if (option.id == id) return &option;
    return nullptr;
}

// Holds its own copies, because the request finishes after the caller has returned; old_value is
// what a refusal goes back to.
struct OptionChange {
    SessionRequest request;
    std::string id;
    std::string name;
    std::string new_value;
    std::string old_value;
};

runtime::Task<void> change_option(Weak weak, runtime::App& app, OptionChange change,
                                  std::shared_ptr<ChatConnection> link) {
    // This failure stands if the link has no start to wait for, so finish_option_change gets an
    // outcome on every path.
    base::Result<base::Json> outcome = base::fail(std::string(agent_exited_message));
    runtime::SharedTask<ReadyValue> ready = link->ready();
    if (!ready.is_empty()) {
        ReadyValue channel = co_await ready;
        if (!channel) {
            outcome = std::unexpected(channel.error());
        } else {
            CallResult answer = co_await link->request(change.request.method, std::move(change.request.params));
            if (answer)
                outcome = std::move(*answer);
            else
                outcome = base::fail(call_error_text(answer.error()));
        }
    }
    (void)weak.update(app, [&](ChatThread& thread, Cx& cx) {
        thread.finish_option_change(change.id, change.name, change.new_value, change.old_value, outcome, cx);
    });
}

bool has_user_entry(const std::vector<ThreadEntry>& entries) {
    for (const ThreadEntry& entry : entries)
        if (std::holds_alternative<UserMessage>(entry)) return true;
    return false;
}

}  // namespace

void ChatThread::set_session_option(const std::string& option_id, const std::string& value, Cx& cx) {
    const bool provider_pick = m_agent.info.id == "cline" && option_id == "provider";
    const LaunchEnvironment surroundings = m_services.launch_surroundings();
    std::optional<std::string> provider_before;
    const auto provider_now = [&] {
        return cline_current_provider(surroundings,
                                      saved_provider_choice(agent_preferences(m_services.store, "cline")));
    };
    // Read before the choice is saved, since the comparison below needs the provider that was in
    // force until now.
    if (provider_pick) provider_before = provider_now();
    // A fresh chat's choices become the agent's defaults for its next chats;
    // Cline's provider is one for all its chats.
    if (!has_user_entry(m_turn.entries) || provider_pick)
        set_agent_preference_later(cx.app(), m_services.store, m_agent.info.id, option_id, value);
    remember_option_choice(option_id, value, cx.app());
    if (provider_pick && provider_now() != provider_before) {
        // The restart updates the option list itself, so no request goes to the running session.
        restart_for_cline_provider(option_id, value, cx);
        return;
    }
    AgentOption* option = find_option(m_options, option_id);
    if (!option) return;
    std::string old_value = option->current;
    option->current = value;
    changed(cx);
    // Without an open session there is nobody to tell; the choice stays in the list and, if there
    // is one, the stored row.
    if (!m_connection || !m_turn.agent_session_id) return;
    OptionChange change{agent::set_session_option(*option, *m_turn.agent_session_id, value), option->id, option->name,
                        value, std::move(old_value)};
    // The task shares ownership of the link, so the connection object outlives a reset of
    // m_connection, while the chat is held only weakly and may go away before the answer.
    cx.spawn([change = std::move(change), link = m_connection](Weak weak, runtime::App& app) mutable {
          return change_option(std::move(weak), app, std::move(change), std::move(link));
      }).detach();
}

void ChatThread::finish_option_change(const std::string& option_id, const std::string& option_name,
                                      const std::string& new_value, const std::string& old_value,
                                      const base::Result<base::Json>& outcome, Cx& cx) {
    if (!outcome) {
        // Goes back only if the failed value is still shown. If the user went from low to high and
        // then to max, a late refusal of high finds max and leaves it.
        if (AgentOption* option = find_option(m_options, option_id); option && option->current == new_value)
            option->current = old_value;
        remember_option_choice(option_id, old_value, cx.app());
        std::string text;
        if (is_gemini_trust_refusal(m_agent.info.id, outcome.error().message()))
            text = gemini_trust_notice(m_spec.folder);
        else
            text = fmt::format("Could not change {}: {}", option_name, outcome.error());
        push_entry(notice(std::move(text), true), cx);
        return;
    }
    // An answer without configOptions is still a success: the value set beforehand stays.
    if (outcome->is_object()) {
        auto it = outcome->find("configOptions");
        if (it != outcome->end()) apply_config_options(*it, cx);
    }
}

void ChatThread::apply_config_options(const std::optional<base::Json>& config_options, Cx& cx) {
    if (!config_options) return;
    base::Json answer = base::Json::object();
    answer["configOptions"] = *config_options;
    std::vector<AgentOption> fresh;
    for (AgentOption& option : read_session_options(answer))
        if (option.source == OptionSource::ConfigOption) fresh.push_back(std::move(option));
    // An answer that yields no config options leaves the present list untouched instead of
    // emptying it.
    if (fresh.empty()) return;
    if (m_agent.info.id == "cline")
        cline_provider(fresh, saved_provider_choice(agent_preferences(m_services.store, "cline")),
                       m_services.launch_surroundings());
    // Options that came from the Models or Modes source are carried over unless the answer covers
    // their category. If it brings only a Model option, an old Modes entry of category Mode stays
    // while an old Models entry of category Model goes. Since fresh grows in the loop, a carried
    // entry also covers later ones of its category.
    for (const AgentOption& option : m_options) {
        if (option.source != OptionSource::Models && option.source != OptionSource::Modes) continue;
        bool covered = false;
        for (const AgentOption& other : fresh)
            if (other.category == option.category) covered = true;
        if (!covered) fresh.push_back(option);
    }
    // Has to precede the move below, which leaves fresh without its contents.
    save_agent_options_later(cx.app(), m_services.store, m_agent.info.id, fresh, m_agent.adapter_package,
                             now_ms(cx.app()));
    m_options = std::move(fresh);
    changed(cx);
}

void keep_session_options_later(runtime::App& app, const store::StoreHandle& store, std::int64_t chat,
                                std::map<std::string, std::string> options) {
    // The key is made per chat, chat 7 giving "chat.7.options", and each write carries the whole
    // map, so it doesn't depend on an earlier one.
    store::write_latest_in_background(app, store, fmt::format("chat.{}.options", chat), "keeping a chat's choices",
                                      [chat, options = std::move(options)](const store::StoreHandle& s) {
                                          return store::set_session_options(s, chat, options);
                                      });
}

void ChatThread::remember_option_choice(const std::string& option_id, const std::string& value, runtime::App& app) {
    if (!m_turn.stored_row) return;
    store::Session& row = *m_turn.stored_row;
    auto it = row.options.find(option_id);
    // Choosing the recorded value again causes no write. The row in memory is updated before the
    // write is queued, so the next call compares with the newest choice.
    if (it != row.options.end() && it->second == value) return;
    row.options.insert_or_assign(option_id, value);
    keep_session_options_later(app, m_services.store, row.id, row.options);
}

void ChatThread::refresh_options(Cx& cx) {
    std::vector<AgentOption> start =
        starting_options(m_services.store, m_agent.info.id, m_services.launch_surroundings());
    // With no session open or opening, the starting options replace the whole list. Afterwards the
    // list belongs to the session, and only an option's kind is taken from them.
    if (!m_turn.agent_session_id && m_session_task.is_empty()) {
        if (start == m_options) return;
        m_options = std::move(start);
        changed(cx);
        return;
    }
    bool kinds_changed = false;
    for (AgentOption& option : m_options) {
        for (const AgentOption& known : start) {
            if (known.id != option.id || known.source != option.source) continue;
            // The kind changes only if the current value is valid under the new one, so a refresh
            // never leaves an option holding a value its kind refuses.
            if (known.kind != option.kind && known.accepts(option.current)) {
                option.kind = known.kind;
                kinds_changed = true;
            }
            break;
        }
    }
    if (kinds_changed) changed(cx);
}

void ChatThread::switch_agent(ChatAgent next, Cx& cx) {
    // Switching is possible only while the chat is untouched: a session, an opening under way or
    // any entry ties it to its present agent.
    if (m_turn.agent_session_id || !m_session_task.is_empty() || !m_turn.entries.empty()) return;
    if (next.info.id == m_agent.info.id) return;
    if (m_turn.stored_row) {
        // The store is written first; if that fails, the chat keeps its old agent in memory too,
        // and the two still agree.
        if (auto stored = store::set_session_agent(m_services.store, m_turn.stored_row->id, next.info.id); !stored) {
            QM_THREAD_WARN("switching a chat's agent failed: {}", stored.error().with_causes());
            return;
        }
        m_turn.stored_row->agent_id = next.info.id;
    }
    m_agent = std::move(next);
    // The old link belongs to the previous agent, and so do the options, which are read anew under
    // the new id.
    m_connection.reset();
    m_options = starting_options(m_services.store, m_agent.info.id, m_services.launch_surroundings());
    changed(cx);
}

}  // namespace agent
