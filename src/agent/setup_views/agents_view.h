#pragma once

// The agents page: how new sessions open, and per installed agent its own
// choice, command, arguments, environment and accounts, with whether it is
// ready; the agents that are not installed get their install rows. It is the
// one editor of the stored profiles: every change is saved at once.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/profiles.h"
#include "agent/connection/supported_agents.h"
#include "agent/setup/setup_answers.h"
#include "agent/setup/setup_checks.h"
#include "agent/setup_views/setup_view.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace agent {

class AgentsView {
public:
    struct Options {
        store::StoreHandle store;
        // None: the install rows offer only the command to copy.
        std::optional<InstallAgent> install;
    };
    // How often the page asks for the agents' set-up answers again while it
    // is shown; they are the application's `SetupAnswers`, which the chat's
    // set-up card shows too.
    static constexpr std::chrono::seconds steps_interval{5};
    static runtime::Entity<AgentsView> create(runtime::App& app, Options options);

    AgentsView(Options options, runtime::Entity<SetupAnswers> answers);

    // Opens the agent's row (filling the fields from its stored profile) or
    // closes it when it is open.
    void toggle_agent(std::string_view agent_id, runtime::Context<AgentsView>& cx);
    // The open row's command, arguments and environment, as typed.
    void save_agent(runtime::Context<AgentsView>& cx);
    // An account from the shared account fields, for this agent.
    void add_account(std::string_view agent_id, runtime::Context<AgentsView>& cx);
    void remove_account(std::string_view agent_id, std::string_view account_id, runtime::Context<AgentsView>& cx);
    void set_agent_open_as(std::string_view agent_id, std::optional<OpenAs> choice, runtime::Context<AgentsView>& cx);
    void set_open_as(OpenAs choice, runtime::Context<AgentsView>& cx);
    // Writes the profiles on the store's writer lane and shows them once
    // written; a failure leaves the page showing what is stored, with the
    // message line telling why, and the fields as typed. `after` hears the
    // answer (whether it was written) before the page is drawn again.
    using AfterSave = std::function<void(AgentsView&, bool saved, runtime::Context<AgentsView>&)>;
    void save(Profiles next, runtime::Context<AgentsView>& cx, AfterSave after = {});

    gui::Element render(gui::Window& window, runtime::Context<AgentsView>& cx);
    // "Open agents as": the choice of how new sessions open, then the
    // installed agents' rows and the others' install rows, each section
    // counted. The page is this card; the welcome tour shows it too.
    gui::Element open_as_card(gui::Window& window, runtime::Context<AgentsView>& cx);

    const Profiles& profiles() const { return m_profiles; }
    const std::optional<std::string>& open_agent() const { return m_open_agent; }
    const std::optional<std::string>& message() const { return m_message; }
    const gui::TextInput& command_field() const { return m_command; }
    const gui::TextInput& arguments_field() const { return m_arguments; }
    const gui::TextInput& environment_field() const { return m_environment; }
    const gui::TextInput& account_name_field() const { return m_account_name; }
    const gui::TextInput& account_environment_field() const { return m_account_environment; }

    static constexpr std::string_view command_placeholder = "The agent's own command";

private:
    // The page's profiles with this one kept, or the agent's entry dropped
    // when nothing is left in it.
    Profiles with_profile(std::string_view agent_id, Profile profile) const;
    // What the next change starts from: the last profiles asked to be
    // written while their write is under way, so that a second change made
    // before the first is answered keeps the first.
    const Profiles& latest() const { return m_asked ? *m_asked : m_profiles; }
    gui::Element agent_row(const SupportedAgent& agent, const std::vector<SetupStep>& steps, gui::Window& window,
                           runtime::Context<AgentsView>& cx);
    gui::Element agent_body(const SupportedAgent& agent, const std::vector<SetupStep>& steps, bool ready,
                            gui::Window& window, runtime::Context<AgentsView>& cx);
    gui::Element open_as_menu(const SupportedAgent& agent, const Profile& profile, gui::Window& window,
                              runtime::Context<AgentsView>& cx);
    gui::Element account_rows(const SupportedAgent& agent, const Profile& profile, gui::Window& window,
                              runtime::Context<AgentsView>& cx);

    Options m_options;
    Profiles m_profiles;
    std::optional<Profiles> m_asked;
    std::uint64_t m_saves = 0;
    runtime::Entity<SetupAnswers> m_answers;
    runtime::Subscription m_answers_watch;
    std::optional<runtime::Task<void>> m_refresh;
    gui::TextInput m_command;
    gui::TextInput m_arguments;
    gui::TextInput m_environment;
    gui::TextInput m_account_name;
    gui::TextInput m_account_environment;
    std::optional<std::string> m_open_agent;
    std::optional<std::string> m_message;
    // The account form's refusal, shown under the form.
    std::optional<std::string> m_account_message;
    // The rows' headers take the keyboard as the buttons they are.
    std::map<std::string, gui::FocusHandle, std::less<>> m_row_focus;
};

}  // namespace agent
