/*
 * Builds the settings page that lists the supported agents, those whose program was found apart
 * from those still to install, and stores what the user changes about them. Drawing reads the
 * setup answers, an entity refreshed on a timer, and the view's own copy of the stored profiles.
 * An edit takes latest(), changes one part and goes through save(), which writes in the background
 * and adopts the new profiles once the write succeeded. At most one row is open, and its form
 * fields belong to the view, so toggle_agent() must fill them before save_agent() reads them.
 */
#include "agent/setup_views/agents_view.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent/setup_views/agent_icon.h"
#include "base/text.h"
#include "kit/button.h"
#include "kit/looks.h"
#include "kit/menu.h"
#include "kit/tabs.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "store/writer_lane.h"
#include "ui/tip.h"

namespace agent {

namespace {

gui::TextInput single_line(std::string placeholder) {
    return gui::TextInput({.mode = gui::InputMode::SingleLine, .placeholder = std::move(placeholder)});
}

// The placeholder is held twice, in the input's options and in its model, and both have to change
// together. The first assignment copies because the second moves the string away.
void set_placeholder(const gui::TextInput& input, std::string placeholder) {
    input.state()->options.placeholder = placeholder;
    input.model().set_placeholder(std::move(placeholder));
}

// Takes the colour by value, so the caller keeps the full one for the text and gets a 15% version
// to put behind it.
QColor faint(QColor color) {
    color.setAlphaF(0.15f);
    return color;
}

// No choice means that the agent follows the setting for all agents. The menu's button and its
// items both take their words from here, so they cannot differ.
std::string_view open_as_label(const std::optional<OpenAs>& choice) {
    if (!choice) return "As all agents";
    return *choice == OpenAs::Cli ? "CLI" : "Chat";
}

// What the header shows as the agent's command line: the arguments as
// stored, without the quotes the field adds.
std::string command_line(const SupportedAgent& agent, const Profile& profile) {
    // A command of nothing but spaces counts as not set, and the agent's usual one is shown. With
    // the usual command "tool" and the argument "--verbose" the line reads "tool --verbose". An
    // argument that contains a space looks like two here, so the line is for reading and not for
    // splitting again.
    std::string_view command = base::trim_unicode_space(profile.command);
    std::string line(command.empty() ? agent.command : command);
    for (const auto& argument : profile.arguments) {
        line += ' ';
        line += argument;
    }
    return line;
}

// The label column has a fixed width so that the fields of all rows start at the same place. The
// field takes the rest, and its minimum width of zero lets it shrink below its content in a narrow
// window.
gui::Element field_row(std::string label, std::string hint, gui::Element field, runtime::App& app) {
    return gui::div()
        .flex_row()
        .items_start()
        .gap(gui::rem(0.75))
        .child(gui::div()
                   .flex_col()
                   .flex_none()
                   .w(gui::rem(10))
                   .gap(gui::rem(0.125))
                   .child(gui::div().text_sm().child(std::move(label)))
                   .child(gui::div().text_xs().text_color(kit::color(app, "muted.foreground")).child(std::move(hint))))
        .child(gui::div().flex_1().min_w(gui::px(0)).child(std::move(field)));
}

// A section's title with the number of rows under it.
gui::Element section_heading(const runtime::App& app, const std::string& id, std::string title, std::size_t count) {
    return gui::div()
        .id(id)
        .flex_row()
        .items_baseline()
        .gap(gui::rem(0.375))
        .mt(gui::rem(0.5))
        .child(gui::div().text_sm().font_semibold().child(std::move(title)))
        .child(gui::div()
                   .id(id + "-count")
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(std::to_string(count)));
}

// The agent's own program was found: its first step is not one still to do.
// A failure said under what it is about, in the small danger-coloured line.
gui::Element failure_line(std::string id, const std::string& message, const runtime::App& app) {
    return gui::div().id(std::move(id)).text_xs().text_color(kit::color(app, "danger.background")).child(message);
}

// An agent without any steps counts as not found, and the check for that must come first, since
// front() on an empty vector is undefined. Any state of the first step other than Needed counts as
// found.
bool program_found(const std::vector<SetupStep>& steps) {
    return !steps.empty() && steps.front().state != StepState::Needed;
}

}  // namespace

// The profiles are read through m_options and not through the parameter, which has been moved from
// by then. This needs m_options to be declared before m_profiles in the class, as members are
// initialised in the order of their declaration.
AgentsView::AgentsView(Options options, runtime::Entity<SetupAnswers> answers)
    : m_options(std::move(options)),
      m_profiles(agent_profiles(m_options.store)),
      m_answers(std::move(answers)),
      m_command(single_line(std::string(command_placeholder))),
      m_arguments(single_line("Added to every start, e.g. --verbose")),
      m_environment(gui::TextInput({.mode = gui::InputMode::MultiLine,
                                    .placeholder = "NAME=value, one a line",
                                    .rows = {2, 6},
                                    .enter = gui::EnterKey::NewLine,
                                    .keeping = gui::not_kept("an agent's settings, stored by the form's Save")})),
      m_account_name(single_line("Name, e.g. Work")),
      m_account_environment(single_line("What it is started with, e.g. CLAUDE_CONFIG_DIR=~/.claude-work")) {}

// Builds the view inside its entity's context, because the observer and the refresh task both need
// that context to reach the view later.
runtime::Entity<AgentsView> AgentsView::create(runtime::App& app, Options options) {
    return app.new_entity<AgentsView>([&](runtime::Context<AgentsView>& cx) {
        AgentsView view(std::move(options), SetupAnswers::of(app));
        // What the program does not know yet is looked at once, so that the
        // page never opens showing every agent as missing; later looks run
        // in the background and redraw the page only when something changed.
        view.m_answers.update(app, [](SetupAnswers& answers, SetupAnswers::Cx& acx) {
            answers.look_now_at_missing(acx);
            answers.refresh_all(acx);
        });
        // The answers are an entity of their own, so a change in them does not redraw this page by
        // itself. The observer passes it on.
        view.m_answers_watch =
            cx.observe(view.m_answers, [](AgentsView&, runtime::Context<AgentsView>& vcx) { vcx.notify(); });
        // Waits before it asks, as the answers have just been refreshed above. The task holds the
        // view only weakly, since a strong reference in an endless loop would keep a closed page
        // alive for good.
        view.m_refresh = cx.spawn([](runtime::WeakEntity<AgentsView> self, runtime::App& app) -> runtime::Task<void> {
            while (true) {
                co_await app.timer(steps_interval);
                const auto alive = self.update(app, [](AgentsView& view, runtime::Context<AgentsView>& vcx) {
                    view.m_answers.update(
                        vcx.app(), [](SetupAnswers& answers, SetupAnswers::Cx& acx) { answers.refresh_all(acx); });
                });
                // The update reports failure once the view is gone, and that is the loop's only
                // way out.
                if (!alive) co_return;
            }
        });
        return view;
    });
}

// Returns a changed copy and stores nothing; the caller hands it to save(). A profile equal to a
// default one is removed instead of stored, so an agent set back to its defaults leaves no entry
// behind. Removing an entry that does not exist does nothing.
Profiles AgentsView::with_profile(std::string_view agent_id, Profile profile) const {
    Profiles next = latest();
    if (profile == Profile{})
        next.agents.erase(std::string(agent_id));
    else
        next.agents[std::string(agent_id)] = std::move(profile);
    return next;
}

void AgentsView::toggle_agent(std::string_view agent_id, runtime::Context<AgentsView>& cx) {
    // A press on the open row closes it. Text typed into its settings fields but not saved is
    // lost, because the next opening fills them again from the profile.
    if (m_open_agent == agent_id) {
        m_open_agent.reset();
        cx.notify();
        return;
    }
    m_open_agent = std::string(agent_id);
    // The account fields are shared by the rows; a refusal was about the row that closed.
    m_account_message.reset();
    const Profile profile = profile_of(m_profiles, agent_id);
    const SupportedAgent* agent = supported_agent(agent_id);
    // The usual command stands as the placeholder, so an empty field shows what will be started.
    // An id that is not among the supported agents gets an empty placeholder.
    set_placeholder(m_command, agent ? std::string(agent->command) : std::string());
    m_command.model().set_text(profile.command);
    // Arguments and environment are edited as text. save_agent() turns them back with
    // split_words() and parse_environment(), so each pair of functions has to agree on the format.
    m_arguments.model().set_text(arguments_text(profile.arguments));
    m_environment.model().set_text(environment_text(profile.environment));
    cx.notify();
}

// Stores the form of the open row. It does nothing when no row is open, as the fields then belong
// to no agent.
void AgentsView::save_agent(runtime::Context<AgentsView>& cx) {
    if (!m_open_agent) return;
    // Starts from the agent's latest profile and replaces only the three fields of this form, so
    // that its accounts and its choice of chat or CLI are kept.
    Profile profile = profile_of(latest(), *m_open_agent);
    // A blank field is stored as an empty command, which stands for the agent's usual one.
    profile.command = std::string(base::trim_unicode_space(m_command.text()));
    profile.arguments = split_words(m_arguments.text());
    profile.environment = parse_environment(m_environment.text());
    save(with_profile(*m_open_agent, std::move(profile)), cx);
}

// Both fields are checked before anything is changed, and only the first refusal is shown. The
// typed text stays in the fields after a refusal or a failed save, so that it can be corrected or
// tried again.
void AgentsView::add_account(std::string_view agent_id, runtime::Context<AgentsView>& cx) {
    const std::string name(base::trim_unicode_space(m_account_name.text()));
    auto environment = parse_environment(m_account_environment.text());
    if (name.empty()) {
        m_account_message = "Give the account a name.";
        cx.notify();
        return;
    }
    // Text from which no NAME=value entry could be read ends here as well, not just an empty
    // field.
    if (environment.empty()) {
        m_account_message = "Say what the account is started with, as NAME=value (the folder it keeps its sign-in in).";
        cx.notify();
        return;
    }
    Profile profile = profile_of(latest(), agent_id);
    (void)profile.add_account(name);
    // The new account is the last in the list, so its environment is set through back() before the
    // profile is handed on. Name and environment are thus stored in one write.
    profile.accounts.back().environment = std::move(environment);
    save(with_profile(agent_id, std::move(profile)), cx,
         [](AgentsView& view, bool saved, runtime::Context<AgentsView>&) {
             if (!saved) {
                 // save() has put the failure into the page's message. Taking it out of there
                 // shows it once, below the account fields, and not at the top of the page as
                 // well.
                 view.m_account_message = std::exchange(view.m_message, std::nullopt);
                 return;
             }
             // The fields are emptied only after the account has been stored.
             view.m_account_message.reset();
             view.m_account_name.model().set_text("");
             view.m_account_environment.model().set_text("");
         });
}

void AgentsView::remove_account(std::string_view agent_id, std::string_view account_id,
                                runtime::Context<AgentsView>& cx) {
    Profile profile = profile_of(latest(), agent_id);
    // Matches by id and not by name, the same id that the row's remove button carries. An id that
    // is not in the list leaves the accounts as they are.
    std::erase_if(profile.accounts, [&](const Account& a) { return a.id == account_id; });
    save(with_profile(agent_id, std::move(profile)), cx);
}

// An empty choice makes the agent follow the setting for all agents again. If nothing else in its
// profile differs from the defaults, with_profile() then drops its entry.
void AgentsView::set_agent_open_as(std::string_view agent_id, std::optional<OpenAs> choice,
                                   runtime::Context<AgentsView>& cx) {
    Profile profile = profile_of(latest(), agent_id);
    profile.open_as = choice;
    save(with_profile(agent_id, std::move(profile)), cx);
}

// Changes the setting for all agents only. An agent with a choice of its own keeps it, since the
// profiles are not touched.
void AgentsView::set_open_as(OpenAs choice, runtime::Context<AgentsView>& cx) {
    Profiles next = latest();
    next.open_as = choice;
    save(std::move(next), cx);
}

// Writes the whole set of profiles in the background and reports back on the view. The optional
// `after` is told whether the write succeeded, and is not called if the view has gone by then.
void AgentsView::save(Profiles next, runtime::Context<AgentsView>& cx, AfterSave after) {
    // Numbers the asks so that a finished write can tell whether it was the newest. If save 2 is
    // asked for while save 1 is being written, the end of save 1 finds m_saves at 2 and leaves
    // m_asked alone; the end of save 2 clears it.
    const std::uint64_t ask = ++m_saves;
    m_asked = next;
    // The write gets its own copy of the profiles, because the task below moves `next` in and
    // gives it to the view afterwards.
    auto saving = store::write_later(cx.app(), m_options.store,
                                     [next](const store::StoreHandle& s) { return write_profiles(next, s); });
    // The task is detached, so no one has to hold it, and it refers to the view weakly, so a write
    // under way does not keep a closed page alive.
    cx.spawn([saving = std::move(saving), next = std::move(next), ask, after = std::move(after)](
                 runtime::WeakEntity<AgentsView> weak, runtime::App& app) mutable -> runtime::Task<void> {
          base::Result<void> saved = co_await std::move(saving);
          (void)weak.update(app, [&](AgentsView& view, runtime::Context<AgentsView>& vcx) {
              if (ask == view.m_saves) view.m_asked.reset();
              if (saved) {
                  // The page takes the new profiles over only now, so until the write is done, and
                  // after a failure, it goes on showing what was stored before. A success also
                  // clears the message of an earlier failure.
                  view.m_profiles = std::move(next);
                  view.m_message.reset();
              } else {
                  view.m_message = fmt::format("Could not save: {}", saved.error().with_causes());
              }
              // Runs after the message has been set, because add_account() takes it from there,
              // and before the redraw, so that both changes appear together.
              if (after) after(view, saved.has_value(), vcx);
              vcx.notify();
          });
      }).detach();
}

// Makes the small menu in an agent's row that chooses between chat, CLI and the setting for all
// agents.
gui::Element AgentsView::open_as_menu(const SupportedAgent& agent, const Profile& profile, gui::Window& window,
                                      runtime::Context<AgentsView>& cx) {
    auto self = cx.weak_entity();
    const std::string id = fmt::format("agent-opens-{}", agent.id);
    const std::optional<OpenAs> current = profile.open_as;
    gui::Element trigger = kit::button(window, id + "-button")
                               .xsmall()
                               .ghost()
                               .label(std::string(open_as_label(current)))
                               .icon(QStringLiteral("icons/chevron-down.svg"))
                               .tooltip("How a new session with this agent opens");
    // The menu is filled after this method has returned, so the callback owns its strings and the
    // current choice instead of referring to the parameters.
    kit::PopupMenu::Fill fill = [self, id, agent_id = std::string(agent.id), current](
                                    kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
        // The keys become part of the item ids, such as "agent-opens-" with the agent's id and
        // "-chat". The empty choice comes first and is the one ticked for an agent without a
        // choice of its own.
        const std::pair<const char*, std::optional<OpenAs>> choices[] = {
            {"all", std::nullopt}, {"chat", OpenAs::Chat}, {"cli", OpenAs::Cli}};
        for (const auto& [key, choice] : choices) {
            menu.item({.label = std::string(open_as_label(choice)),
                       .id = fmt::format("{}-{}", id, key),
                       .checked = choice == current,
                       .on_click = [self, agent_id, choice](gui::Window&, runtime::App& app) {
                           (void)self.update(app, [&](AgentsView& view, runtime::Context<AgentsView>& cx) {
                               view.set_agent_open_as(agent_id, choice, cx);
                           });
                       }});
        }
        return menu;
    };
    // A press on the choice stays with it: the row neither opens nor closes.
    return gui::div()
        .flex_none()
        .on_mouse_down([](const gui::MouseDownEvent&, gui::Window& w, runtime::App&) { w.stop_propagation(); })
        .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App&) { w.stop_propagation(); })
        .child(kit::dropdown_menu(id, std::move(trigger), std::move(fill), window, cx, kit::Anchor::TopRight));
}

// Lists the added accounts, each with its name, its environment on one line and a button to remove
// it. The agent's own sign-in is not among them, and with no accounts the list is just an empty
// element.
gui::Element AgentsView::account_rows(const SupportedAgent& agent, const Profile& profile, gui::Window& window,
                                      runtime::Context<AgentsView>& cx) {
    auto self = cx.weak_entity();
    gui::Element list = gui::div().id(fmt::format("agent-accounts-list-{}", agent.id)).flex_col().gap(gui::rem(0.25));
    for (const Account& account : profile.accounts) {
        std::string environment = environment_text(account.environment);
        // Puts two spaces in place of each line break, so that the environment fits the row's
        // single, truncated line. In "A=1\nB=2" the break is at 3; the text becomes "A=1  B=2" and
        // the search goes on at 5, just past the two spaces.
        for (auto at = environment.find('\n'); at != std::string::npos; at = environment.find('\n', at + 2))
            environment.replace(at, 1, "  ");
        list.child(
            gui::div()
                .id(fmt::format("agent-account-{}-{}", agent.id, account.id))
                .flex_row()
                .items_center()
                .gap(gui::rem(0.5))
                .child(gui::div().flex_none().text_sm().child(account.name))
                .child(gui::div()
                           .flex_1()
                           .min_w(gui::px(0))
                           .truncate()
                           .text_xs()
                           .font_family(kit::active_theme(cx).mono_font_family)
                           .text_color(kit::color(cx, "muted.foreground"))
                           .child(std::move(environment)))
                .child(kit::icon_button(window, fmt::format("agent-account-remove-{}-{}", agent.id, account.id),
                                        QStringLiteral("icons/close.svg"))
                           .xsmall()
                           .tooltip(ui::wrap_tip_text(
                               "Remove the account here (its sign-in and sessions stay where the agent keeps them)"))
                           .on_click([self, agent_id = std::string(agent.id), account_id = account.id](
                                         const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                               (void)self.update(app, [&](AgentsView& view, runtime::Context<AgentsView>& cx) {
                                   // Both ids are copied into the handler, since a click comes
                                   // long after the loop's account reference has ended.
                                   view.remove_account(agent_id, account_id, cx);
                               });
                           })
                           .build()
                           .label(fmt::format("Remove the account {}", account.name))));
    }
    return list;
}

// Builds what an open row shows below its header: the setup card if steps remain, the settings
// form, then the accounts. The accounts are drawn from the stored profile, while the text fields
// show the view's inputs as toggle_agent() filled them or the user changed them.
gui::Element AgentsView::agent_body(const SupportedAgent& agent, const std::vector<SetupStep>& steps, bool ready,
                                    gui::Window& window, runtime::Context<AgentsView>& cx) {
    auto self = cx.weak_entity();
    const Profile profile = profile_of(m_profiles, agent.id);
    const std::string agent_id(agent.id);
    gui::Element body = gui::div()
                            .id(fmt::format("agent-body-{}", agent.id))
                            .flex_col()
                            .gap(gui::rem(0.5))
                            .px(gui::rem(0.75))
                            .pb(gui::rem(0.75))
                            .pt(gui::rem(0.25));
    // An agent that is ready gets no card, and its form comes first.
    if (!ready) body.child(setup_card(agent, steps, std::nullopt, window, cx));
    // These field ids name no agent, unlike the ids of the buttons. That works because only one
    // row can be open, so each field is drawn at most once.
    body.child(field_row("Command", "Its CLI, when not the usual one",
                         kit::text_field(window, "agent-field-command", m_command).small(), cx))
        .child(field_row("Arguments", "Added when its CLI starts",
                         kit::text_field(window, "agent-field-arguments", m_arguments).small(), cx))
        .child(field_row("Environment", "Set for it, as a chat and as its CLI",
                         kit::text_area(window, "agent-field-environment", m_environment).small(), cx))
        .child(gui::div().flex_row().justify_end().child(
            kit::button(window, fmt::format("agent-save-{}", agent.id))
                .small()
                .primary()
                .label("Save")
                .on_click([self](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                    (void)self.update(app,
                                      [](AgentsView& view, runtime::Context<AgentsView>& cx) { view.save_agent(cx); });
                })))
        .child(gui::div().text_sm().font_semibold().child("Accounts"))
        .child(gui::div()
                   .text_xs()
                   .text_color(kit::color(cx, "muted.foreground"))
                   .child(fmt::format("A second sign-in of {}: what it is started with, usually the folder it keeps "
                                      "its sign-in and sessions in. You pick the account when a session starts, and "
                                      "a session stays in it.",
                                      agent.name)))
        .child(account_rows(agent, profile, window, cx))
        .child(
            gui::div()
                .flex_row()
                .items_center()
                .gap(gui::rem(0.5))
                .child(gui::div()
                           .w(gui::rem(10))
                           .flex_none()
                           .child(kit::text_field(window, "agent-account-name", m_account_name).small()))
                .child(gui::div()
                           .flex_1()
                           .min_w(gui::px(0))
                           .child(kit::text_field(window, "agent-account-environment", m_account_environment).small()))
                .child(kit::button(window, fmt::format("agent-account-add-{}", agent.id))
                           .small()
                           .label("Add account")
                           .on_click([self, agent_id](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                               (void)self.update(app, [&](AgentsView& view, runtime::Context<AgentsView>& cx) {
                                   view.add_account(agent_id, cx);
                               });
                           })));
    // There is one account message for the whole view. It appears only in the open row, and
    // toggle_agent() clears it when another row is opened.
    if (m_account_message) body.child(failure_line("agent-account-message", *m_account_message, cx));
    return body;
}

// Builds an agent's section: a header that acts as a button, and below it the body while the row
// is open.
gui::Element AgentsView::agent_row(const SupportedAgent& agent, const std::vector<SetupStep>& steps,
                                   gui::Window& window, runtime::Context<AgentsView>& cx) {
    auto self = cx.weak_entity();
    const Profile profile = profile_of(m_profiles, agent.id);
    const bool ready = steps_all_clear(steps);
    // With no open agent the optional is empty and equals no id, so every row is closed.
    const bool open = m_open_agent == agent.id;
    const QColor muted = kit::color(cx, "muted.foreground");
    // The badge uses this colour for its text and a faint version of it as its background.
    const QColor badge = kit::color(cx, ready ? "success.background" : "warning.background");

    gui::Element texts = gui::div()
                             .flex_col()
                             .flex_1()
                             .min_w(gui::px(0))
                             .gap(gui::rem(0.125))
                             .child(gui::div().text_sm().font_medium().child(std::string(agent.name)))
                             .child(gui::div()
                                        .id(fmt::format("agent-command-{}", agent.id))
                                        .truncate()
                                        .text_xs()
                                        .font_family(kit::active_theme(cx).mono_font_family)
                                        .text_color(muted)
                                        .child(command_line(agent, profile)));
    // The agent's own sign-in counts as one, so two added accounts show as "3 accounts". Without
    // added accounts the line is left out.
    if (!profile.accounts.empty())
        texts.child(gui::div()
                        .id(fmt::format("agent-accounts-{}", agent.id))
                        .text_xs()
                        .text_color(muted)
                        .child(fmt::format("{} accounts", profile.accounts.size() + 1)));

    // Click and keyboard share this handler, so they cannot come to act differently. It looks the
    // view up through the weak reference and does nothing once the page is gone.
    auto toggle = [self, agent_id = std::string(agent.id)](gui::Window&, runtime::App& app) {
        (void)self.update(app,
                          [&](AgentsView& view, runtime::Context<AgentsView>& cx) { view.toggle_agent(agent_id, cx); });
    };
    // The first drawing of a row creates its focus handle and later ones find the same handle
    // again. A new one on each drawing would lose the keyboard focus.
    const gui::FocusHandle& focus = m_row_focus[std::string(agent.id)];
    gui::Element header =
        gui::div()
            .id(fmt::format("agent-row-{}", agent.id))
            .track_focus(focus)
            .when(focus.is_focused(window), [&](gui::Element& e) { e.bg(kit::color(cx, "muted.background")); })
            .on_key_down([toggle](gui::KeyDownEvent& event, gui::Window& w, runtime::App& app) {
                const auto& k = event.keystroke();
                // Only a plain Enter or Space works the row. Other keys, and these two with a
                // modifier, are left to go on to other handlers.
                if (!k.modifiers.none() || (k.key != "enter" && k.key != "space")) return;
                // Stopped only for a key that was used, so that the same press does not also act
                // on something further out.
                event.stop_propagation();
                toggle(w, app);
            })
            .role(gui::AccessRole::Button)
            .label(fmt::format("{} settings", agent.name))
            .flex_row()
            .items_center()
            .gap(gui::rem(0.625))
            .px(gui::rem(0.75))
            .py(gui::rem(0.5))
            .cursor_pointer()
            .hover(gui::PaintStyle().bg(kit::color(cx, "muted.background")))
            .on_click([toggle](const gui::ClickEvent&, gui::Window& w, runtime::App& app) { toggle(w, app); })
            .child(agent_icon(agent, 1.25f))
            .child(std::move(texts))
            .child(open_as_menu(agent, profile, window, cx))
            .child(gui::div()
                       .id(fmt::format("agent-badge-{}", agent.id))
                       .flex_none()
                       .px(gui::rem(0.5))
                       .py(gui::rem(0.0625))
                       .rounded_full()
                       .text_xs()
                       .text_color(badge)
                       .bg(faint(badge))
                       .child(ready ? "Ready" : "Needs setting up"))
            .child(gui::svg(open ? QStringLiteral("icons/chevron-down.svg") : QStringLiteral("icons/chevron-right.svg"))
                       .id(fmt::format("agent-chevron-{}", agent.id))
                       .size(gui::rem(1))
                       .flex_none()
                       .text_color(muted));

    // Header and body share one border, and what would reach past the section's edge is clipped,
    // such as the header's fill while it is hovered or focused.
    gui::Element row = gui::div()
                           .id(fmt::format("agent-section-{}", agent.id))
                           .flex_col()
                           .flex_none()
                           .set(kit::bordered_look(cx))
                           .overflow_hidden()
                           .child(std::move(header));
    // The body is placed beside the header and not inside it, so that clicks and keys in the form
    // do not reach the header's handlers and close the row.
    if (open) row.child(agent_body(agent, steps, ready, window, cx));
    return row;
}

gui::Element AgentsView::render(gui::Window& window, runtime::Context<AgentsView>& cx) {
    return gui::div().id("agents-page").flex_col().w_full().child(open_as_card(window, cx));
}

// Builds the whole content of the page: the setting for all agents with any failure to save, then
// the installed agents, then those not installed.
gui::Element AgentsView::open_as_card(gui::Window& window, runtime::Context<AgentsView>& cx) {
    auto self = cx.weak_entity();
    std::vector<std::pair<const SupportedAgent*, std::vector<SetupStep>>> agents;
    const SetupAnswers& answers = m_answers.read(cx.app());
    for (const SupportedAgent& agent : supported_agents()) {
        // An agent without answers has no steps to point to and gets an empty list, which
        // program_found() takes as not found. The steps are copied, so the rows below do not
        // depend on a reference into the answers while they use the context.
        const std::vector<SetupStep>* steps = answers.steps(agent.id);
        agents.emplace_back(&agent, steps ? *steps : std::vector<SetupStep>{});
    }

    gui::Element text =
        gui::div()
            .flex_col()
            .flex_1()
            .min_w(gui::px(0))
            .gap(gui::rem(0.125))
            .child(gui::div().id("agents-open-as-title").text_sm().font_semibold().child("Open agents as"))
            .child(gui::div()
                       .text_xs()
                       .text_color(kit::color(cx, "muted.foreground"))
                       .child("How a new session opens: in the chat, or in the agent's own CLI. "
                              "Either way it is one conversation, and Chat | CLI in a session's "
                              "header goes to the other."));
    // The position in the list carries the meaning: 0 is Chat and 1 is CLI. The selected index and
    // the handler below both rely on it, so the order of the two buttons cannot change alone. The
    // selection comes from the stored profiles and so moves only once the write has succeeded.
    gui::Element choice =
        kit::segmented_buttons(
            "agents-open-as",
            {{.id = "agents-open-as-chat", .label = "Chat"}, {.id = "agents-open-as-cli", .label = "CLI"}},
            m_profiles.open_as == OpenAs::Cli ? 1 : 0,
            [self](std::size_t index, gui::Window&, runtime::App& app) {
                (void)self.update(app, [&](AgentsView& view, runtime::Context<AgentsView>& cx) {
                    view.set_open_as(index == 1 ? OpenAs::Cli : OpenAs::Chat, cx);
                });
            },
            kit::Size::small())
            .render(window, cx);
    gui::Element card = gui::div().id("agents-open-as-card").flex_col().w_full().gap(gui::rem(1));
    card.child(gui::div()
                   .id("agents-open-as-header")
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.75))
                   .child(std::move(text))
                   .child(gui::div().flex_none().child(std::move(choice))));
    // Shows the last failed save. A failure while adding an account is not shown here, as
    // add_account() moves it to the open row.
    if (m_message) card.child(failure_line("agents-message", *m_message, cx));

    // The count decides which sections appear and gives both headings their numbers. With five
    // agents of which two were found, they say 2 and 3; with none or all found, one section is
    // left out.
    const auto found =
        static_cast<std::size_t>(std::ranges::count_if(agents, [](const auto& a) { return program_found(a.second); }));
    if (found > 0) {
        gui::Element section = gui::div().id("agents-installed-section").flex_col().gap(gui::rem(0.5));
        section.child(section_heading(cx, "agents-installed", "Installed", found));
        // Uses the same test as the count, so the heading always matches the rows below it. The
        // agents keep the order of supported_agents().
        for (const auto& [agent, steps] : agents)
            if (program_found(steps)) section.child(agent_row(*agent, steps, window, cx));
        card.child(std::move(section));
    }
    if (found < agents.size()) {
        std::vector<std::pair<const SupportedAgent*, bool>> install_pairs;
        // Passes on every agent with its flag, including those found, so install_rows() sees the
        // complete list and not just the missing ones.
        for (const auto& [agent, steps] : agents) install_pairs.emplace_back(agent, program_found(steps));
        gui::Element section = gui::div().id("agents-not-installed-section").flex_col().gap(gui::rem(0.5));
        section.child(section_heading(cx, "agents-not-installed", "Not installed", agents.size() - found))
            .children(install_rows(install_pairs, m_options.install, window, cx));
        card.child(std::move(section));
    }
    return card;
}

}  // namespace agent
