// The chat's body under the transcript: the status line, subagents, queued
// prompts and the composer box with its bar of pickers, usage, stop and send.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "agent/connection/profiles.h"
#include "agent/hub/view_mode.h"
#include "agent/panel/chat_panel.h"
#include "agent/panel_views/panel_drawing.h"
#include "agent/panel_views/panel_width.h"
#include "agent/panel_views/rules_card.h"
#include "agent/setup/installed.h"
#include "agent/setup_views/agent_icon.h"
#include "base/text.h"
#include "gui/input.h"
#include "gui/keys/action.h"
#include "gui/keys/keystroke.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/popover.h"
#include "kit/theme.h"
#include "theme/preferences.h"
#include "ui/loader.h"
#include "ui/tip.h"

namespace agent {
namespace {

using gui::px;
using gui::rem;
using runtime::App;
using runtime::WeakEntity;

// Runs fn on the panel's thread from a menu handler, going through the panel because the handler
// holds a weak handle to that and none to the thread. Menus outlive the draw that made them, so
// they keep this handle instead of a reference.
template <class F>
void on_thread(const WeakEntity<ChatPanel>& weak, App& app, F&& fn) {
    // Both lambdas capture by reference, so fn and the panel have to be used before the update
    // calls return. Nothing here may be stored for later.
    weak.update_if_live(app, [&](ChatPanel& p, ChatPanel::Cx& cx) {
        p.thread().update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) { fn(t, tcx); });
    });
}

// Falls back to the first row of the table for a thread whose agent id is not in it, so callers
// get a row without a null check. The table must not be empty, and it must outlive the menus: the
// chat menu keeps the address of the row returned here.
const SupportedAgent& agent_row(const ChatThread& thread) {
    if (const SupportedAgent* row = supported_agent(thread.agent_id())) return *row;
    return supported_agents().front();
}

QColor muted(const App& app) { return kit::color(app, "muted.foreground"); }

// Two layers of black at a tenth: offset, blur, spread.
void soft_shadow(gui::Element& e, float y1, float b1, float s1, float y2, float b2, float s2) {
    // An alpha of 26 out of 255 is about 0.10. The first layer goes down before the second, both
    // straight below the element since the x offset is 0.
    e.shadow(gui::BoxShadow{QColor(0, 0, 0, 26), QPointF(0, y1), b1, s1});
    e.shadow(gui::BoxShadow{QColor(0, 0, 0, 26), QPointF(0, y2), b2, s2});
}

// Looks for a message from the user anywhere in the thread, so entries of other kinds alone leave
// the account open to change. composer_bar locks the account picker on this.
bool holds_user_message(const ChatThread& thread) {
    return std::ranges::any_of(thread.entries(),
                               [](const ThreadEntry& e) { return std::holds_alternative<UserMessage>(e); });
}

// The two flags leave their items out altogether instead of greying them. Each handler copies the
// weak handle, because it runs on a later click, when this call's references are gone.
kit::PopupMenu fill_attach_menu(kit::PopupMenu menu, const WeakEntity<ChatPanel>& weak, bool screenshot,
                                bool shared_tabs) {
    if (screenshot)
        menu.item({.label = "Screenshot of browser or device",
                   .icon = "icons/camera.svg",
                   .on_click = [weak](gui::Window&, App& app) {
                       weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.add_screenshot(cx); });
                   }});
    menu.item({.label = "Recent logs", .icon = "icons/scroll-text.svg", .on_click = [weak](gui::Window&, App& app) {
                   weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.add_recent_logs(cx); });
               }});
    if (shared_tabs)
        menu.item({.label = "Tabs you shared in Chrome",
                   .id = "attach-shared-tabs",
                   .icon = "icons/globe.svg",
                   .on_click = [weak](gui::Window&, App& app) {
                       weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.load_shared_tabs(false, cx); });
                   }});
    return std::move(menu)
        .item({.label = "File (type @path)",
               .icon = "icons/file.svg",
               .on_click =
                   [weak](gui::Window&, App& app) {
                       weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.add_file_mention(cx); });
                   }})
        .separator()
        .item({.label = "Run with several agents",
               .icon = "icons/git-compare-arrows.svg",
               .on_click = [weak](gui::Window&, App& app) {
                   weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.run_with_several_agents(cx); });
               }});
}

// One line of the account menu. The id is what the thread is given and what the check mark is
// decided by; the label is only shown.
struct AccountChoice {
    std::string id;
    std::string label;
};

// Compares ids, not labels, so two accounts with the same name are still told apart. A current id
// that matches none of the choices leaves the menu without a check mark.
kit::PopupMenu fill_account_menu(kit::PopupMenu menu, const std::vector<AccountChoice>& choices,
                                 const std::string& current, const WeakEntity<ChatPanel>& weak) {
    for (const AccountChoice& choice : choices) {
        // The id is copied into the handler: the choice belongs to the caller's list, which need
        // not exist any more when the item is clicked.
        menu.item({.label = choice.label,
                   .checked = choice.id == current,
                   .on_click = [weak, id = choice.id](gui::Window&, App& app) {
                       on_thread(weak, app, [&](ChatThread& t, ChatThread::Cx& cx) { t.set_account(id, cx); });
                   }});
    }
    return menu;
}

// What the chat's ⋯ menu is built from, taken when its button is drawn.
struct MoreMenuInputs {
    // The options of category Other. Model, effort and mode have their own controls in the bar and
    // are not repeated here.
    std::vector<AgentOption> other_options;
    // With no folder the item for the standing permissions is left out.
    std::optional<std::filesystem::path> rules_folder;
    // Points into the table of supported agents and is dereferenced unchecked, so it has to be set
    // before fill_more_menu runs.
    const SupportedAgent* agent = nullptr;
    WeakEntity<ChatPanel> panel;
    store::StoreHandle store;
    // Governs both "Compact chat" and "Continue with". composer_bar sets it when the chat is idle
    // and has started.
    bool can_continue = false;
    theme::ChatWidth width = theme::ChatWidth::Comfortable;
    ChatViewMode view_mode = ChatViewMode::Normal;
};

// The chat's ⋯ menu: the agent's remaining options and its rules, what can be
// done with the chat as a whole, and how chats are shown.
kit::PopupMenu fill_more_menu(kit::PopupMenu menu, const MoreMenuInputs& in) {
    const WeakEntity<ChatPanel> weak = in.panel;
    menu.id("chat-more-menu-list");
    // The agent's heading and the separator after it belong to this section, so they appear only
    // if at least one item will stand between them. A rules folder without other options is
    // enough.
    if (!in.other_options.empty() || in.rules_folder) {
        menu.label(std::string(in.agent->name));
        for (const AgentOption& option : in.other_options) {
            // The option is captured by value, as the builder of the submenu can run after the
            // loop's reference has ended. The title carries the current value, so it can be read
            // without opening the submenu.
            menu.submenu(
                fmt::format("{}: {}", option.name, value_label(option)),
                [option, weak](kit::PopupMenu sub, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                    return fill_option_menu(std::move(sub), option, weak);
                },
                "icons/sliders-horizontal.svg", "more-option-" + option.id);
        }
        if (in.rules_folder)
            menu.item({.label = "Always allowed here\u2026",
                       .id = "more-rules",
                       .icon = "icons/shield-check.svg",
                       .on_click = [folder = *in.rules_folder](gui::Window& window, App& app) {
                           open_rules_card(window, app, folder);
                       }});
        menu.separator();
    }
    menu.label("This chat");
    // Stays in its place when it can't be used, greyed out, so the items below don't move.
    menu.item({.label = "Compact chat",
               .id = "more-compact",
               .icon = "icons/fold-vertical.svg",
               .disabled = !in.can_continue,
               .on_click = [weak](gui::Window&, App& app) {
                   weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.compact_chat(cx); });
               }});
    // A submenu can't be shown greyed here, so the other branch adds a plain disabled item with
    // the same label, icon and id.
    if (in.can_continue) {
        // A string of its own for the builder to capture, so that the lambda depends neither on
        // the inputs nor on the row they point to.
        const std::string own = std::string(in.agent->id);
        menu.submenu(
            "Continue with",
            [own, weak](kit::PopupMenu sub, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                for (const SupportedAgent& row : supported_agents()) {
                    // Continuing with the agent the chat already has is not offered.
                    if (row.id == own) continue;
                    // The handler captures the row by reference. That refers to the element of the
                    // table, not to the loop variable, so it stays good for as long as the table
                    // itself does.
                    sub.item({.label = std::string(row.name),
                              .id = fmt::format("continue-with-{}", row.id),
                              .on_click = [weak, &row](gui::Window&, App& app) {
                                  weak.update_if_live(
                                      app, [&](ChatPanel& p, ChatPanel::Cx& cx) { p.continue_with(row, cx); });
                              }});
                }
                return sub;
            },
            "icons/redo-2.svg", "more-continue");
    } else {
        menu.item({.label = "Continue with", .id = "more-continue", .icon = "icons/redo-2.svg", .disabled = true});
    }
    menu.separator();
    menu.label("View");
    // The enum's value serves as the index into chat_width_labels and is compared with the index
    // passed to choose_chat_width. Enumerators and labels therefore have to keep the same order.
    const auto width = static_cast<std::size_t>(in.width);
    menu.submenu(
        fmt::format("Width: {}", chat_width_labels[width]),
        [width](kit::PopupMenu sub, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            for (std::size_t i = 0; i < chat_width_labels.size(); ++i)
                sub.item({.label = std::string(chat_width_labels[i]),
                          .id = fmt::format("chat-width-{}", i),
                          .checked = i == width,
                          .on_click = [i](gui::Window& window, App& app) { choose_chat_width(i, window, app); }});
            return sub;
        },
        "icons/move-horizontal.svg", "more-width");
    // These two arrays, view_modes and the values of ChatViewMode run in parallel: the cast below
    // picks the title, and the item at index i stores view_modes[i]. A new mode needs an entry in
    // all of them and a higher bound in the loop.
    static constexpr const char* short_names[] = {"Detailed", "Normal", "Summary"};
    static constexpr const char* mode_texts[] = {"Detailed: every step", "Normal: steps folded into runs",
                                                 "Summary: replies and changes only"};
    const auto mode = static_cast<std::size_t>(in.view_mode);
    menu.submenu(
        fmt::format("Show: {}", short_names[mode]),
        [mode, store = in.store](kit::PopupMenu sub, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            for (std::size_t i = 0; i < 3; ++i)
                sub.item({.label = mode_texts[i],
                          .id = fmt::format("view-mode-{}", i),
                          .checked = i == mode,
                          .on_click = [store, i](gui::Window& window, App& app) {
                              // The title and the check mark come from the view mode read while
                              // the bar is drawn, so the window is asked for a new frame once the
                              // choice is stored.
                              choose_view_mode(app, store, view_modes[i]);
                              window.redraw();
                          }});
            return sub;
        },
        "icons/eye.svg", "more-view");
    return menu;
}

}  // namespace

// One select or toggle of the session as a small button with a menu. The tooltip names the option
// and its value in both forms, which keeps the value readable when the bar is too narrow and
// show_label is false.
gui::Element option_picker(gui::Window& window, runtime::App& app, const AgentOption& option,
                           runtime::WeakEntity<ChatPanel> panel, bool show_label) {
    const std::string label = value_label(option);
    std::string tip = fmt::format("{}: {}", option.name, label);
    // Added for the mode option alone, as it is the one with a key to switch it.
    if (option.category == OptionCategory::Mode) tip += " (" + gui::keystroke_label("shift-tab") + " switches)";
    // The ids for the button, the trigger and the menu all derive from this one. An option with id
    // "x" gives "option-x-button", "option-x" and "option-x-menu", and its list is
    // "option-x-choices", so option ids must be unique within the chat.
    const std::string id = "option-" + option.id;
    kit::Button button = kit::button(window, id + "-button").icon(option_icon(option.category)).ghost().xsmall();
    if (show_label) button.label(label);
    gui::Element trigger = button.build().tooltip(ui::text_tooltip(tip)).id(id);
    // The builder keeps its own copy of the option, so an open menu lists the choices as they were
    // when the button was drawn.
    return kit::dropdown_menu(
        id + "-menu", std::move(trigger),
        [option, panel](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            return fill_option_menu(std::move(menu), option, panel);
        },
        window, app, kit::Anchor::BottomLeft);
}

// Shared by the pickers in the bar and the submenus of the chat menu, so a choice has the same
// effect from either place.
kit::PopupMenu fill_option_menu(kit::PopupMenu menu, const AgentOption& option, runtime::WeakEntity<ChatPanel> panel) {
    menu.id("option-" + option.id + "-choices");
    // Pairs of value and shown name. Toggles and selects are both brought into this form, and one
    // loop then builds the items for either.
    std::vector<std::pair<std::string, std::string>> pairs;
    // A toggle has no list of its own, so its two values are spelled out as the text that
    // option.current is compared with. For anything else std::get expects an OptionSelect and
    // throws if the variant holds another kind.
    if (option.is_toggle()) {
        pairs = {{"true", "On"}, {"false", "Off"}};
    } else {
        for (const OptionChoice& choice : std::get<OptionSelect>(option.kind).choices)
            pairs.emplace_back(choice.value, choice.name);
    }
    for (auto& [value, name] : pairs) {
        menu.item({.label = name,
                   .checked = value == option.current,
                   .on_click = [panel, id = option.id, value](gui::Window&, App& app) {
                       // on_thread would not do here, since the panel is needed again once the
                       // thread is done.
                       panel.update_if_live(app, [&](ChatPanel& p, ChatPanel::Cx& cx) {
                           p.thread().update(cx.app(), [&](ChatThread& t, ChatThread::Cx& tcx) {
                               t.set_session_option(id, value, tcx);
                           });
                           // Comes after the thread's update, so the panel refreshes from the
                           // option's new value and not the old one.
                           p.refresh_agent_state(cx);
                       });
                   }});
    }
    return menu;
}

// Gives nothing while the session has reported no usage or there is no text for the tooltip, and
// the caller then adds no element. The full form has a bar, the label and the cost; the short form
// has the label alone, which turns coloured when the context fills up.
std::optional<gui::Element> usage_meter(const PanelFrame& f, bool full) {
    const auto& usage = f.thread.session_usage();
    if (!usage) return std::nullopt;
    std::string tip = usage_tooltip(*usage);
    if (tip.empty()) return std::nullopt;
    // Without a ratio the label shows input and output tokens added up, in place of a percentage.
    const std::optional<float> ratio = context_ratio(*usage);
    std::string label;
    QColor level;
    if (ratio) {
        // Rounded for display only: a ratio of 0.704 reads "70%" but is already above the 0.7
        // limit below and gets the warning colour.
        label = fmt::format("{:.0f}%", 100.0f * *ratio);
        // Both limits are exclusive and the higher one is tested first. 0.95 gives danger, 0.9
        // exactly gives warning, and 0.7 exactly still gives info.
        level = kit::color(f.app, *ratio > 0.9f   ? "danger.background"
                                  : *ratio > 0.7f ? "warning.background"
                                                  : "info.background");
    } else {
        // Held at the largest count rather than wrapping past it.
        std::uint64_t total = 0;
        if (__builtin_add_overflow(usage->input_tokens, usage->output_tokens, &total))
            total = std::numeric_limits<std::uint64_t>::max();
        label = compact_count(total);
    }
    gui::Element meter = gui::div()
                             .id("chat-usage")
                             .flex_none()
                             .flex_row()
                             .items_center()
                             .gap(rem(0.375))
                             .text_xs()
                             .text_color(muted(f.app))
                             .tooltip(ui::text_tooltip(std::move(tip)));
    // The ratio is required as well as the room, because level is given a colour only when there
    // is one. The inner div takes that share of the track: at 0.4 it fills 0.9 of the 2.25 rem.
    if (full && ratio)
        meter.child(gui::div()
                        .id("chat-usage-bar")
                        .w(rem(2.25))
                        .h(rem(0.25))
                        .rounded_full()
                        .bg(kit::color(f.app, "muted.background"))
                        .child(gui::div().h_full().w(gui::fraction(*ratio)).rounded_full().bg(level)));
    gui::Element text = gui::div().id("chat-usage-label").child(std::move(label));
    // With no bar to carry the colour, the label takes it over, but only above 0.7. Below that it
    // keeps the muted colour of the whole meter.
    if (!full && ratio && *ratio > 0.7f) text.text_color(level);
    meter.child(std::move(text));
    // A cost of zero is left out, not shown as a zero amount.
    if (full && usage->cost > 0) meter.child(gui::div().child(cost_text(usage->cost, usage->currency)));
    return meter;
}

// The agent and model shown, and the picker it opens.
gui::Element model_choice(const PanelFrame& f, const SupportedAgent& agent, const std::string& model_label,
                          bool label_fits) {
    // The icon and the chevron are drawn at any width; the label is what gives way. Even when it
    // fits it is cut at 9.375 rem, and the tooltip has the whole text.
    gui::Element model_content = gui::div().flex_row().items_center().gap(rem(0.375)).child(agent_icon(agent, 0.875f));
    if (label_fits)
        model_content.child(
            gui::div().id("model-label").max_w(rem(9.375)).truncate().text_xs().font_medium().child(model_label));
    model_content.child(gui::svg("icons/chevron-down.svg").size(rem(0.75)).text_color(muted(f.app)));
    gui::Element model_button =
        gui::div()
            .id("choose-model")
            .flex_row()
            .items_center()
            .h(rem(1.5))
            .px(rem(0.375))
            .rounded(px(kit::active_theme(f.app).radius))
            .cursor_pointer()
            .hover(hover_fill(kit::color(f.app, "list.hover.background")))
            .tooltip(ui::text_tooltip(fmt::format("Agent and model: {} \u00b7 {}", agent.name, model_label)))
            .label("Agent and model")
            .child(std::move(model_content));
    // The content shows the picker view held by the frame, captured by value since the popover
    // draws it later. A frame without a picker gives an empty div.
    return kit::Popover{
        .id = "model-picker",
        .trigger = std::move(model_button),
        .anchor = kit::Anchor::BottomLeft,
        .content = [picker = f.picker](
                       kit::PopoverState&, gui::Window&,
                       runtime::Context<kit::PopoverState>&) { return picker ? gui::view(*picker) : gui::div(); }}
        .render(f.window, f.app);
}

// The account the session runs in: a menu to choose it before the session
// starts, its name after.
gui::Element account_choice(const PanelFrame& f, const SupportedAgent& agent, const Profile& profile,
                            const std::string& account, const std::string& account_label, bool label_fits,
                            bool account_locked) {
    const auto weak = f.weak;
    // Used by the locked form only. The button further down sets its label or icon through its own
    // builder.
    gui::Element shown = label_fits ? gui::Element(account_label) : gui::svg("icons/key-round.svg").size(rem(0.75));
    // The locked form is a plain element with no handler and no menu, so the account can't be
    // changed from here, and the tooltip says why.
    if (account_locked) {
        return gui::div()
            .id("session-account")
            .flex_none()
            .px(rem(0.25))
            .text_xs()
            .text_color(muted(f.app))
            .tooltip(ui::text_tooltip(
                fmt::format("Account: {}. A session stays in the account it started in.", account_label)))
            .child(std::move(shown));
    }
    // "Default" goes in ahead of the profile's accounts, so there is a way back to it after one of
    // them was chosen.
    std::vector<AccountChoice> choices{{"", "Default"}};
    for (const Account& a : profile.accounts) choices.push_back({a.id, a.name});
    kit::Button button = kit::button(f.window, "choose-account")
                             .ghost()
                             .xsmall()
                             .tooltip(ui::wrap_tip_text(fmt::format("Account: {}. The {} account this session runs in",
                                                                    account_label, agent.name)));
    if (label_fits)
        button.label(account_label);
    else
        button.icon("icons/key-round.svg").icon_only();
    // The choices and the account are copied into the builder, because the vector is local to this
    // call and the account is a reference from the caller.
    return kit::dropdown_menu(
        "account-menu", button.build().label(fmt::format("Account: {}", account_label)),
        [choices, account, weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            return fill_account_menu(std::move(menu), choices, account, weak);
        },
        f.window, f.app, kit::Anchor::BottomLeft);
}

// The usage meter, Stop while the agent works, and Send or Queue.
gui::Element stop_and_send(const PanelFrame& f, bool idle, bool force_stop, bool show_send, bool full_usage) {
    const auto weak = f.weak;
    gui::Element right = gui::div().flex_row().items_center().gap(rem(0.25));
    // The meter may be absent, and then the buttons stand alone without a gap in front of them.
    if (auto meter = usage_meter(f, full_usage)) right.child(std::move(*meter));
    // Stop and the send button do not exclude each other. Idle shows Send, a busy agent with an
    // empty composer shows Stop, and a busy agent with text shows Stop and Queue.
    if (!idle) {
        kit::Button stop = kit::icon_button(f.window, "stop-agent", "icons/square.svg").small().secondary();
        // Changes the colour and the wording only. The click calls stop_agent in both cases, so
        // what a further press does is decided by the panel and not by this button.
        if (force_stop)
            stop.danger().tooltip("Not stopping. Press to end the agent's process");
        else
            stop.tooltip("Stop");
        right.child(stop.build()
                        .rounded(px(9999))
                        .label(force_stop ? "Force stop" : "Stop")
                        .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
                            weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.stop_agent(cx); });
                        }));
    }
    if (show_send) {
        // Send and Queue are one button under one id. Icon, tooltip and label follow idle, while
        // the click calls submit either way and leaves it to the panel what becomes of the text.
        kit::Button send =
            kit::icon_button(f.window, "send-message", idle ? "icons/arrow-up.svg" : "icons/list-plus.svg")
                .small()
                .primary()
                .tooltip(idle ? "Send (" + gui::keystroke_label("enter") + "). " +
                                    gui::keystroke_label("secondary-enter") + " sends and starts a new chat"
                              : "Queue (" + gui::keystroke_label("enter") + "): sent when the agent finishes");
        right.child(send.build()
                        .rounded(px(9999))
                        .label(idle ? "Send" : "Queue")
                        .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
                            weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.submit(cx); });
                        }));
    }
    return right;
}

// Collects the labels first, lets fit_composer_bar decide which of them have room, and only then
// builds the controls. A control with a label has to be known to that call too, or the bar is
// measured without it.
gui::Element composer_bar(const PanelFrame& f, bool has_text, bool agents_available) {
    const ChatThread& t = f.thread;
    const SupportedAgent& agent = agent_row(t);
    // A sign-in under way is a start: messages wait and Stop gives up on it.
    const bool idle = t.phase() == TurnPhase::Idle && !t.signing_in_since();
    // Null when the agent has no option of that category. They point to options owned by the
    // thread and are used within this draw; the menus that last longer hold copies.
    const AgentOption* model = first_option(t.options(), OptionCategory::Model);
    const AgentOption* effort = first_option(t.options(), OptionCategory::Effort);
    const AgentOption* mode = first_option(t.options(), OptionCategory::Mode);
    // An agent that offers no model option is shown by its own name.
    const std::string model_label = model ? value_label(*model) : std::string(agent.name);

    const Profile profile = profile_of(cached_profiles(), agent.id);
    const std::string& account = t.turn().account;
    // The first is what the fit is worked out with, the second is what is drawn. Both stay unset
    // for a profile without accounts, so the bar neither reserves room for the account nor draws
    // it.
    std::optional<std::string> fit_account;
    std::optional<std::string> account_label;
    if (!profile.accounts.empty()) {
        fit_account = "Default";
        // An empty account is shown as "Default". One with an id shows that id until the loop
        // finds the account and puts its name in place.
        account_label = account.empty() ? std::string("Default") : account;
        for (const Account& a : profile.accounts)
            if (a.id == account) fit_account = account_label = a.name;
    }
    // A session keeps the account it started in, so the choice closes as soon as a start is under
    // way and stays closed once the user has sent a message, even when the chat is idle again.
    const bool account_locked = !idle || holds_user_message(t);
    // The answer depends on the current time, so it is asked again at each draw.
    const bool force_stop = t.offers_force_stop(f.app.now());
    // With no agent installed there is nothing to send to. While the agent is busy the button
    // queues text, so it needs some; when idle it is shown with an empty composer too.
    const bool show_send = agents_available && (idle || has_text);

    // Labels are passed as optionals so that a missing control takes no width. stop_and_send is
    // true when the agent is busy and there is text, the case in which two buttons need room.
    const BarFit fit = fit_composer_bar({.width = f.measured_width,
                                         .model_label = model_label,
                                         .account_label = fit_account,
                                         .effort_label = effort ? std::optional(value_label(*effort)) : std::nullopt,
                                         .mode_label = mode ? std::optional(value_label(*mode)) : std::nullopt,
                                         .has_usage = t.session_usage().has_value(),
                                         .stop_and_send = has_text && !idle});
    const auto weak = f.weak;

    // A minimum width of zero and the clipping let this row become narrower than its contents.
    // Otherwise long labels would push the chat menu and the send button out of the bar.
    gui::Element controls =
        gui::div().id("composer-controls").flex_row().items_center().gap(rem(0.25)).min_w(px(0)).overflow_hidden();
    controls.child(kit::dropdown_menu(
        "attach-menu",
        kit::icon_button(f.window, "attach", "icons/plus.svg").xsmall().tooltip("Attach").build().label("Attach"),
        [weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>& mcx) {
            // What the chat can reach is asked when the menu opens.
            const auto live = weak.upgrade();
            // The panel can be gone by the time the menu is built. Both questions then answer no,
            // and the menu leaves those two items out.
            const bool screenshot = live && live.read(mcx.app()).offers_screenshot();
            const bool tabs = live && live.read(mcx.app()).offers_shared_tabs();
            return fill_attach_menu(std::move(menu), weak, screenshot, tabs);
        },
        f.window, f.app, kit::Anchor::BottomLeft));

    controls.child(model_choice(f, agent, model_label, fit.model));

    if (account_label)
        controls.child(account_choice(f, agent, profile, account, *account_label, fit.account, account_locked));
    if (effort) controls.child(option_picker(f.window, f.app, *effort, weak, fit.effort));
    if (mode) controls.child(option_picker(f.window, f.app, *mode, weak, fit.mode));

    MoreMenuInputs more_inputs{.other_options = {},
                               .rules_folder = std::nullopt,
                               .agent = &agent,
                               .panel = weak,
                               .store = f.panel.store(),
                               .can_continue = idle && ChatPanel::has_started(t),
                               .width = theme::preferences(f.app).chat_width,
                               .view_mode = view_mode(f.app)};
    // Copies the options, since the menu is built from them after this draw.
    for (const AgentOption& o : t.options())
        if (o.category == OptionCategory::Other) more_inputs.other_options.push_back(o);
    // The rules item is offered for this one agent id and only in a workspace without github. In
    // other chats the folder stays unset and fill_more_menu skips the item.
    if (agent.id == "claude" && !f.panel.workspace().github) more_inputs.rules_folder = t.spec().folder;
    // Unlike the attach menu, this one works from values captured at the draw, so its checks and
    // disabled items show the state the button was drawn in.
    gui::Element more = kit::dropdown_menu(
        "chat-more-menu",
        kit::icon_button(f.window, "chat-more", "icons/ellipsis.svg")
            .xsmall()
            .tooltip("More")
            .build()
            .label("Chat menu"),
        [more_inputs](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            return fill_more_menu(std::move(menu), more_inputs);
        },
        f.window, f.app, kit::Anchor::BottomLeft);

    gui::Element right = stop_and_send(f, idle, force_stop, show_send, fit.full_usage);

    // The left half takes the free space and can shrink, with clipping on the controls alone. The
    // chat menu beside them and the usage, Stop and Send on the right are flex_none and keep their
    // size.
    return gui::div()
        .id("composer-bar")
        .flex_row()
        .items_center()
        .px(rem(0.5))
        .pb(rem(0.5))
        .gap(rem(0.5))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .flex_1()
                   .min_w(px(0))
                   .gap(rem(0.25))
                   .child(gui::div().min_w(px(0)).overflow_hidden().child(std::move(controls)))
                   .child(gui::div().flex_none().child(std::move(more))))
        .child(gui::div().flex_none().child(std::move(right)));
}

// The index is the message's place in the queue at this draw. It names the row's elements and goes
// back to the panel with an edit or removal, so the rows have to be drawn anew whenever the queue
// changes.
gui::Element queued_row(const PanelFrame& f, std::size_t index, const std::string& text, bool can_steer) {
    const auto weak = f.weak;
    QColor bg = kit::color(f.app, "secondary.background");
    // Scales the theme's alpha instead of setting it, so a colour that is already translucent gets
    // fainter in proportion: 1.0 becomes 0.6 and 0.5 becomes 0.3.
    bg.setAlphaF(bg.alphaF() * 0.6f);
    gui::Element row = gui::div()
                           .id(fmt::format("queued-{}", index))
                           .flex_row()
                           .items_center()
                           .gap(rem(0.5))
                           .py(rem(0.25))
                           .px(rem(0.5))
                           .rounded(px(kit::active_theme(f.app).radius))
                           .border(1)
                           .border_color(kit::color(f.app, "border"))
                           .bg(bg)
                           .text_xs()
                           .child(gui::svg("icons/clock.svg").size(rem(0.75)).text_color(muted(f.app)))
                           .child(gui::div()
                                      .id(fmt::format("queued-text-{}", index))
                                      .flex_1()
                                      .min_w(px(0))
                                      .truncate()
                                      .child(queued_line(text)));
    // Only the head of the queue can be sent at once, and send_queued_now therefore takes no
    // index. Whether it joins the current turn or stops the agent first is told by can_steer in
    // the tooltip.
    if (index == 0)
        row.child(
            kit::button(f.window, "send-queued-now-0")
                .label("Send now")
                .ghost()
                .xsmall()
                .tooltip(can_steer ? "Add this to what the agent is doing now" : "Stop the agent and send this now")
                .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
                    weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.send_queued_now(cx); });
                }));
    row.child(kit::icon_button(f.window, fmt::format("edit-queued-{}", index), "icons/pencil.svg")
                  .xsmall()
                  .tooltip("Edit")
                  .on_click([weak, index](const gui::ClickEvent&, gui::Window&, App& app) {
                      weak.update_if_live(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { p.edit_queued(index, cx); });
                  })
                  .build()
                  .label("Edit the queued message"));
    row.child(kit::icon_button(f.window, fmt::format("remove-queued-{}", index), "icons/close.svg")
                  .xsmall()
                  .tooltip("Remove")
                  .on_click([weak, index](const gui::ClickEvent&, gui::Window&, App& app) {
                      weak.update_if_live(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { p.remove_queued(index, cx); });
                  })
                  .build()
                  .label("Remove the queued message"));
    return row;
}

// Gives nothing when the chat has no subagent calls, and also when none is running and the list is
// closed. A list the user has opened stays after the last one finishes, so it doesn't vanish while
// being read.
std::optional<gui::Element> subagents_strip(const PanelFrame& f) {
    const auto calls = f.thread.agent_calls();
    if (calls.empty()) return std::nullopt;
    // A call counts as running only while the chat itself is in one of these two phases. One that
    // still looks unfinished after the turn has ended would otherwise keep its loader turning.
    const bool working = f.thread.phase() == TurnPhase::Running || f.thread.phase() == TurnPhase::AgentTurn;
    std::size_t running = 0;
    for (const auto& [index, entry] : calls)
        if (working && subagent_running(*entry)) ++running;
    const std::size_t n = calls.size();
    const bool open = f.panel.subagents_open();
    const char* plural = n == 1 ? "" : "s";
    std::string text;
    // With three calls, all running gives "3 subagents running" and one running gives "1 of 3
    // subagents running". The second form needs no singular, because some but not all can run only
    // if there are at least two.
    if (working && running > 0)
        text = running == n ? fmt::format("{} subagent{} running", n, plural)
                            : fmt::format("{} of {} subagents running", running, n);
    else if (open)
        text = fmt::format("{} subagent{} finished", n, plural);
    else
        return std::nullopt;
    const auto weak = f.weak;
    const float radius = kit::active_theme(f.app).radius;
    const QColor hover = kit::color(f.app, "list.hover.background");
    gui::Element chip =
        gui::div()
            .id("subagents-chip")
            .flex_row()
            .items_center()
            .self_start()
            .gap(rem(0.375))
            .px(rem(0.5))
            .h(rem(1.5))
            .rounded(px(radius))
            .cursor_pointer()
            .hover(hover_fill(hover))
            .text_xs()
            .text_color(muted(f.app))
            .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
                weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.toggle_subagents(cx); });
            });
    // Same condition as the running text above, so the loader never stands beside "finished".
    if (working && running > 0) chip.child(ui::Loader{.id = "subagents-loader"}.render(f.window, f.app));
    chip.child(std::move(text))
        .child(gui::svg(open ? "icons/chevron-down.svg" : "icons/chevron-up.svg").size(rem(0.75)));
    gui::Element strip = gui::div().id("subagents").flex_col().gap(rem(0.125)).child(std::move(chip));
    // Closed, the strip is just the chip, whose click toggles the list.
    if (!open) return strip;
    for (const auto& [index, entry] : calls) {
        // The same test as in the count above, so the rows with a loader add up to the number on
        // the chip. The status is looked at only for rows that are not live: failed gets a cross,
        // any other a check.
        const bool live = working && subagent_running(*entry);
        gui::Element mark =
            live ? ui::Loader{.id = fmt::format("subagent-loader-{}", index)}.render(f.window, f.app)
            : entry->status == ToolStatus::Failed
                ? gui::svg("icons/close.svg").size(rem(0.75)).text_color(kit::color(f.app, "danger.background"))
                : gui::svg("icons/check.svg").size(rem(0.75)).text_color(kit::color(f.app, "success.background"));
        strip.child(gui::div()
                        .id(fmt::format("subagent-row-{}", index))
                        .flex_row()
                        .items_center()
                        .gap(rem(0.5))
                        .px(rem(0.5))
                        .h(rem(1.75))
                        .rounded(px(radius))
                        .cursor_pointer()
                        .hover(hover_fill(hover))
                        .text_xs()
                        .on_click([pane = f.transcript, index](const gui::ClickEvent&, gui::Window&, App& app) {
                            // Without a transcript pane there is nothing to scroll and the click
                            // does nothing. The index comes with the call from agent_calls and is
                            // handed on as the entry to reveal; it is not the row's position in
                            // this list.
                            if (!pane) return;
                            (void)pane->update(
                                app, [&](TranscriptPane& p, TranscriptPane::Cx& cx) { p.reveal_entry(index, cx); });
                        })
                        .child(std::move(mark))
                        .child(gui::div().max_w(rem(13.75)).truncate().child(tool_display_title(entry->title)))
                        .child(gui::div()
                                   .flex_1()
                                   .min_w(px(0))
                                   .truncate()
                                   .text_color(muted(f.app))
                                   .child(subagent_detail(*entry).value_or("")))
                        .child(gui::div()
                                   .flex_none()
                                   .text_color(muted(f.app))
                                   .child(fmt::format("{} steps", entry->children.size()))));
    }
    return strip;
}

// Stacks the column from top to bottom: status, subagents, queue, notice and the composer box. The
// parts above the box are added only when they have something to show, so an idle chat leaves no
// empty gaps there.
gui::Element render_body(const PanelFrame& f, const runtime::Entity<ComposerView>& composer) {
    const ChatThread& t = f.thread;
    // Three states: no value means it is not known which agents are installed, an empty list means
    // there are none. Only the empty list makes agents_available false, so Send is not withheld
    // while the answer is unknown.
    const std::optional<AgentRows> installed = installed_agents();
    const bool agents_available = !(installed && installed->empty());
    // Passes the unknown state on as no value instead of folding it into a yes or no, so
    // status_text can tell "none installed" from "not known".
    const std::optional<std::string> status =
        status_text(f.panel, t, installed ? std::optional(!installed->empty()) : std::nullopt, f.app.now());
    // Spaces and line breaks alone count as no text, so they bring up no Queue button while the
    // agent works.
    const bool has_text = !base::trim_unicode_space(f.panel.composer().text()).empty();

    const theme::ChatWidth width = theme::preferences(f.app).chat_width;
    gui::Element column = gui::div().id("chat-body-column").flex_col().w_full().gap(rem(0.375));
    // Any other width sets no limit, and the column then fills the body. The limits are maximums,
    // so in a narrow panel the column still shrinks.
    if (width == theme::ChatWidth::Comfortable) column.max_w(rem(47.5));
    if (width == theme::ChatWidth::Wide) column.max_w(rem(62.5));

    // The install hint is the one status that waits on nothing: drawn still,
    // so that an idle window with no agent draws no frames for it.
    if (status)
        column.child(
            gui::div()
                .id("agent-status-line")
                .px(rem(0.5))
                .text_xs()
                .text_color(muted(f.app))
                .child((agents_available ? gui::shimmer_text(*status) : gui::text(*status)).id("agent-status")));
    if (auto strip = subagents_strip(f)) column.child(std::move(*strip));
    if (!t.queue().empty()) {
        // Asked once for all rows, although only the first one uses it.
        const bool can_steer = t.can_steer();
        gui::Element queued = gui::div().id("queued-messages").flex_col().gap(rem(0.25));
        for (std::size_t i = 0; i < t.queue().size(); ++i) queued.child(queued_row(f, i, t.queue()[i].text, can_steer));
        column.child(std::move(queued));
    }
    if (f.panel.notice())
        column.child(gui::div()
                         .id("chat-prepare-failed")
                         .flex_row()
                         .items_center()
                         .px(rem(0.5))
                         .gap(rem(0.375))
                         .text_xs()
                         .text_color(kit::color(f.app, "danger.background"))
                         .child(gui::svg("icons/triangle-alert.svg").size(rem(0.875)))
                         .child(gui::div().flex_1().min_w(px(0)).child(*f.panel.notice())));

    const auto weak = f.weak;
    // Being relative makes the box the frame of reference for the waiting note below, which is
    // placed by its bottom edge at the full height of the box and so sits just above it.
    gui::Element box = gui::div()
                           .id("composer-box")
                           .flex_col()
                           .relative()
                           .rounded(px(kit::active_theme(f.app).radius_lg))
                           .border(1)
                           .border_color(kit::color(f.app, "input.border"))
                           .bg(kit::color(f.app, "background"));
    // The negative spreads draw both layers in at the sides, so the shadow shows mainly under the
    // box.
    soft_shadow(box, 4, 6, -1, 2, 4, -2);
    box.child(composer_area(composer));
    box.child(composer_bar(f, has_text, agents_available));
    // Laid over the space above the box rather than in the column, so that
    // neither the transcript's rows nor the composer move while it shows.
    if (const std::optional<std::string>& waiting = f.panel.compose_wait())
        box.child(gui::div()
                      .id("composer-waiting")
                      .absolute()
                      .bottom(gui::fraction(1.0f))
                      .right(px(0))
                      .max_w(gui::fraction(1.0f))
                      .mb(rem(0.25))
                      .flex_row()
                      .items_center()
                      .gap(rem(0.375))
                      .px(rem(0.5))
                      .py(rem(0.125))
                      .rounded(px(kit::active_theme(f.app).radius))
                      .bg(kit::color(f.app, "background"))
                      .text_xs()
                      .text_color(muted(f.app))
                      .child(gui::svg("icons/clock.svg").flex_none().size(rem(0.75)))
                      .child(gui::div().id("composer-waiting-text").min_w(px(0)).child(*waiting)));
    column.child(std::move(box));
    // Drops are taken by the whole column and not just by the box, so the status line, the
    // subagents and the queued rows are part of the target too.
    take_drops(column, f.weak, f.app);

    // The row spans the panel and centres the column, which matters once the column has reached
    // its maximum width. flex_none keeps the body from being squeezed when the transcript above
    // needs room.
    return gui::div()
        .id("chat-body")
        .flex_row()
        .w_full()
        .flex_none()
        .justify_center()
        .pt(rem(0.25))
        .px(rem(1.25))
        .pb(rem(1.0))
        .child(std::move(column));
}

}  // namespace agent
