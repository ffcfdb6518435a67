/*
 * Draws a board of task cards in columns, with filter chips above and buttons on the cards, and
 * answers the clicks made there. bridge_view asks bridge_columns for the current board, picks a
 * column count from the measured width, and renders columns, which in turn render cards. The state
 * between draws lives in root.bridge: the cached board, its timer, the followed chats, the chosen
 * filter and the unfolded columns. Click handlers reach the workspace through a weak handle,
 * change that state or the workspace, and a later draw reads the result. install_bridge_hooks
 * stands apart: it registers callbacks as app globals.
 */
#include "workspace/bridge/bridge_view.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <QUrl>

#include "agent/connection/supported_agents.h"
#include "agent/hub/workspace_chats.h"
#include "agent/setup_views/agent_icon.h"
#include "agent/terminal_agents/registry.h"
#include "base/log.h"
#include "base/shown_text.h"
#include "github_view/inbox.h"
#include "gui/measure.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/indicators.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "terminal/terminal.h"
#include "ui/time_labels.h"
#include "workspace/app/workspace_menus.h"
#include "workspace/bridge/window_backdrop.h"
#include "workspace/github/github_screen.h"
#include "workspace/operations/palette_pick.h"
#include "workspace/operations/refresh.h"
#include "workspace/root/actions.h"
#include "workspace/root/workspace.h"

namespace workspace::bridge {

namespace {

// Wall-clock time, used for filing items into columns. The age of the cached board is measured
// with app.clock() instead, so the two must not be compared with each other.
std::int64_t wall_ms(const runtime::App& app) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(app.system_now().time_since_epoch()).count();
}

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 faded by
// 0.45 ends at 0.225. The colour is taken by value, so the caller's own stays as it was.
QColor faded(QColor colour, float alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

gui::Element icon(const char* path, QColor colour, float size = 0.75f) {
    return gui::svg(QString::fromUtf8(path)).size(gui::rem(size)).flex_none().text_color(colour);
}

gui::Element dot(QColor colour, float size) {
    return gui::div().size(gui::rem(size)).flex_none().rounded_full().bg(colour);
}

// A click inside a card goes no further than the control it hit.
template <class F>
gui::ClickHandler stopping(F f) {
    // The card is itself clickable and opens its item. Without the stop, pressing a button on it
    // would run the button's work and then open the card as well.
    return [f = std::move(f)](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
        window.stop_propagation();
        f(window, app);
    };
}

// The workspace may be gone by the time a click or timer arrives, so the result of the update is
// dropped. Callers pass lambdas that capture their locals by reference, so f has to run before
// this returns and must not be stored for later.
void with_root(const runtime::WeakEntity<Workspace>& root, runtime::App& app,
               const std::function<void(Workspace&, runtime::Context<Workspace>&)>& f) {
    (void)root.update(app, [&](Workspace& w, runtime::Context<Workspace>& cx) { f(w, cx); });
}

}  // namespace

// A chosen workspace that is no longer listed counts as no filter, but the choice itself is left
// in root.bridge.workspace, so it applies again if the workspace is listed again. An empty result
// means all workspaces.
std::optional<std::int64_t> effective_filter(const Workspace& root) {
    if (root.bridge.workspace && root.is_listed(*root.bridge.workspace)) return root.bridge.workspace;
    return std::nullopt;
}

// Adds a plain "s" for anything but one, zero included: "1 file", "0 files", "3 files". It suits
// only nouns with that plural.
std::string count_noun(std::uint64_t count, std::string_view noun) {
    return count == 1 ? fmt::format("1 {}", noun) : fmt::format("{} {}s", count, noun);
}

// Gives the text that makes a card's element ids distinct: a chat with id 42 gives "42", a
// terminal agent its own key, and preparing number 3 in workspace 7 gives "preparing-7-3".
std::string card_key(const CardKind& kind, std::int64_t workspace_id) {
    return std::visit(
        [workspace_id](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            // The last branch takes whatever is neither of the first two, and reads its number. A
            // new kind of card without such a field stops the build here, while one that has it
            // would silently share the "preparing" prefix.
            if constexpr (std::is_same_v<K, ChatCard>)
                return std::to_string(k.chat);
            else if constexpr (std::is_same_v<K, TerminalAgentCard>)
                return k.key;
            else
                return fmt::format("preparing-{}-{}", workspace_id, k.number);
        },
        kind);
}

// Turns the width into 1, 2 or 4 columns, measured in rem so that a larger font folds the board
// sooner. At 16 px per rem, 500 px is 31.25 rem and gives 1, 900 px is 56.25 and gives 2, 1000 px
// is 62.5 and gives 4. The result is never 0, which bridge_view needs because it steps its loop by
// it.
std::size_t grid_columns(std::optional<float> width, float rem) {
    // With no width measured yet the full four columns are assumed. The rem test also keeps the
    // division below from dividing by zero.
    if (!width || rem <= 0) return 4;
    const float in_rem = *width / rem;
    if (in_rem < 34) return 1;
    if (in_rem < 62) return 2;
    return 4;
}

namespace {

// The board hears every chat of the listed workspaces: one that starts,
// changes its state, asks or ends draws it again at once, not a second later.
void follow_workspace_chats(Workspace& root, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    // Collects the chats seen in this pass, so that the last step can tell which followed entries
    // no longer belong to a listed workspace.
    std::set<runtime::EntityId> listed;
    for (const store::Project& project : root.workspaces) {
        auto chats = agent::ChatHub::find_chat(app, project.id);
        // A workspace may have no chats entity yet. It is passed over here and picked up by a
        // later call, since bridge_columns runs this each time.
        if (!chats) continue;
        listed.insert(chats.entity_id());
        // This runs on each draw, so an entity already followed must be skipped or its observers
        // would pile up.
        if (root.bridge.followed.contains(chats.entity_id())) continue;
        root.bridge.followed.emplace(chats.entity_id(),
                                     cx.observe(chats, [](Workspace& w, runtime::Context<Workspace>& wcx) {
                                         // Nothing is lost by returning early: when the bridge is
                                         // drawn next, bridge_columns compares the live mark
                                         // itself and rebuilds if it has moved.
                                         if (w.front.kind != FrontView::Kind::Bridge || !w.bridge.board) return;
                                         // Chats also notify about changes that leave the live
                                         // mark as it was. Those do not touch the board, so no
                                         // redraw is asked for.
                                         if (live_mark(w, wcx.app()) == w.bridge.board->live) return;
                                         // The board is dropped before the notification, so that
                                         // the draw it causes finds none and builds a new one.
                                         w.bridge.board.reset();
                                         wcx.notify();
                                     }));
    }
    // Lets go of the observers of workspaces that are no longer listed. Should one be listed
    // again, the loop above follows its chats anew.
    std::erase_if(root.bridge.followed, [&](const auto& entry) { return !listed.contains(entry.first); });
}

}  // namespace

// Returns the cached board, or builds a new one when the cache no longer fits. The columns are
// shared and const, so a caller can go on drawing from them even if a click resets
// root.bridge.board meanwhile.
BoardColumns bridge_columns(Workspace& root, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    follow_workspace_chats(root, cx);
    const std::optional<std::int64_t> filter = effective_filter(root);
    // Items carry their colours with them, so a board built for one theme mode cannot be reused
    // for the other.
    const bool dark = kit::active_theme(app).mode == theme::Mode::Dark;
    const runtime::Instant now = app.clock().now();
    const std::uint64_t live = live_mark(root, app);
    BridgeState& state = root.bridge;
    // Any one difference is enough to rebuild: no board, another mode, filter or live mark, or too
    // great an age. The age is only taken when now is not before built_at, so a clock that reads
    // earlier does not produce a negative age.
    const bool stale = !state.board || state.board->dark != dark || state.board->filter != filter ||
                       state.board->live != live ||
                       (now >= state.board->built_at && now - state.board->built_at >= board_max_age);
    if (stale) {
        std::vector<BridgeItem> items = bridge_items(root, false, app);
        // Has to be read before the items are moved into file_into_columns on the next line. It is
        // also taken before the filter applies, so a filter that hides all the cards still leaves
        // any_cards true.
        const bool any = !items.empty();
        auto columns = std::make_shared<const BridgeColumns>(file_into_columns(std::move(items), filter, wall_ms(app)));
        state.board = BridgeBoard{
            .built_at = now, .columns = columns, .filter = filter, .dark = dark, .any_cards = any, .live = live};
        return {.columns = std::move(columns), .any_cards = any, .filter = filter};
    }
    // One timer at a time: draws that come while a job is pending leave it alone instead of adding
    // another.
    if (!state.job || !state.job->is_pending()) {
        // A clock that reads earlier than built_at counts as age zero, which makes the wait the
        // full board_max_age and never more.
        const runtime::Duration age = now >= state.board->built_at ? now - state.board->built_at : runtime::Duration{};
        // Waits for what is left of the board's life: if board_max_age were 1000 ms, a board 300
        // ms old would wait 700 ms.
        const runtime::Duration delay = age >= board_max_age ? runtime::Duration{} : board_max_age - age;
        state.job = app.spawn([weak = cx.weak_entity(), delay](runtime::App& a) -> runtime::Task<void> {
            co_await a.timer(delay);
            // A window closed meanwhile has nothing left to draw.
            (void)weak.update(a, [](Workspace& w, runtime::Context<Workspace>& wcx) {
                w.bridge.job.reset();
                wcx.notify();
            });
        });
    }
    return {.columns = state.board->columns, .any_cards = state.board->any_cards, .filter = filter};
}

// Opens what a card stands for, by its kind. Both the card's own click and its "Open" or "Answer"
// button end up here, so they lead to the same place.
void open_item(const runtime::WeakEntity<Workspace>& root, const CardKind& kind, std::int64_t workspace_id,
               bool from_review, gui::Window& window, runtime::App& app) {
    with_root(root, app, [&](Workspace& w, runtime::Context<Workspace>& cx) {
        if (const auto* chat = std::get_if<ChatCard>(&kind)) {
            // A chat from a review is opened by its id alone. Other chats are opened together with
            // the workspace they belong to.
            if (from_review)
                open_chat_session(w, chat->chat, window, cx);
            else
                w.open_chat_of_workspace(workspace_id, chat->chat, window, cx);
            w.focus_front_view(window, cx.app());
        } else if (std::holds_alternative<PreparingCard>(kind)) {
            // A preparing card has no chat to show yet, so it leads to the GitHub view.
            show_github_view(w, window, cx);
            w.focus_front_view(window, cx.app());
        } else if (const auto* agent = std::get_if<TerminalAgentCard>(&kind)) {
            w.show_terminal_agent(workspace_id, agent->key, window, cx);
        }
    });
}

namespace {

// What the state of an item changes in the look of its card. The accent colours the detail line,
// and stopped picks the label of the button in the "needs you" column.
struct Look {
    QColor accent;
    QColor border;
    // When empty, the card draws no detail line at all.
    std::optional<std::string> detail;
    bool stopped = false;
};

// Empty status text is treated like missing text. Only a failed item has a sentence to fall back
// on, so its card has a detail line in any case; the others go without one.
Look look_of(const BridgeItem& item, const runtime::App& app) {
    const bool has_text = item.status.text && !item.status.text->empty();
    switch (item.status.state) {
        case agent::ChatState::Failed: {
            const QColor danger = kit::color(app, "danger.background");
            return {danger, faded(danger, 0.45f), has_text ? *item.status.text : "Stopped with an error.", true};
        }
        case agent::ChatState::Asking: {
            const QColor warning = kit::color(app, "warning.background");
            return {warning, faded(warning, 0.45f), has_text ? item.status.text : std::nullopt, false};
        }
        default:
            return {kit::color(app, "muted.foreground"), kit::color(app, "border"),
                    has_text ? item.status.text : std::nullopt, false};
    }
}

// Words for the tooltip of the pull request chip. Only failures are counted, as in "2 checks
// failed"; missing checks read "no checks".
std::string checks_text(const task_facts::PullFacts& pull) {
    if (!pull.checks) return "no checks";
    switch (pull.checks->state) {
        case task_facts::Checks::State::Passed:
            return "checks passed";
        case task_facts::Checks::State::Failed:
            return count_noun(pull.checks->failed, "check") + " failed";
        case task_facts::Checks::State::Pending:
            return "checks running";
    }
    return "no checks";
}

// Goes with checks_text: the same states, as a colour for the chip's dot. Where there are no
// checks the result is empty and no dot is drawn.
std::optional<QColor> checks_colour(const task_facts::PullFacts& pull, const runtime::App& app) {
    if (!pull.checks) return std::nullopt;
    switch (pull.checks->state) {
        case task_facts::Checks::State::Passed:
            return kit::color(app, "success.background");
        case task_facts::Checks::State::Failed:
            return kit::color(app, "danger.background");
        case task_facts::Checks::State::Pending:
            return kit::color(app, "warning.background");
    }
    return std::nullopt;
}

// Only a web address from GitHub's answer is handed to the desktop.
void open_pull_address(const std::string& url, runtime::App& app) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QStringLiteral("https") || address.host().isEmpty()) {
        // The {:?} format writes the address quoted and escaped, so line breaks or control
        // characters in it cannot break up the log line.
        QM_WARN("not opening the pull request's address {:?}: only https addresses are opened", url);
        return;
    }
    // A failure to open is only logged; the user gets no message on the card.
    if (auto opened = gui::services(app).desktop->open_url(address); !opened)
        QM_WARN("opening the pull request failed: {}", opened.error().with_causes());
}

// Builds the line of branch, changes, tests, screenshots and pull request. Each part is added only
// if it is known, and with no facts, branch or pull request the card gets no row.
std::optional<gui::Element> facts_row(const BridgeItem& item, const std::string& key, runtime::App& app) {
    std::optional<task_facts::FolderFacts> folder;
    if (item.folder) folder = task_facts::TaskFacts::for_folder(item.folder->path, app);
    // branch and pull point into the local folder value, so they are valid only within this call.
    // Whatever a click handler needs later has to be copied out, as the chip does with the url.
    const auto* branch = folder && folder->branch ? &*folder->branch : nullptr;
    const auto* pull = folder && folder->pull ? &*folder->pull : nullptr;
    if (!item.facts && !branch && !pull) return std::nullopt;
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element row = gui::div()
                           .id("bridge-facts-" + key)
                           .flex_row()
                           .flex_wrap()
                           .items_center()
                           .gap_x(gui::rem(0.625))
                           .gap_y(gui::rem(0.125))
                           .text_xs()
                           .text_color(muted);
    if (branch)
        row.child(gui::div()
                      .flex_row()
                      .items_center()
                      .gap(gui::rem(0.25))
                      .max_w(gui::rem(11.875))
                      .child(icon("icons/git-branch.svg", muted))
                      .child(gui::div().truncate().child(*branch)));
    // With no files changed the whole part is left out, so a card never shows "+0 −0 0 files".
    if (item.facts && item.facts->files > 0)
        row.child(gui::div()
                      .flex_row()
                      .gap(gui::rem(0.25))
                      .child(gui::div()
                                 .text_color(kit::color(app, "success.background"))
                                 .child(fmt::format("+{}", item.facts->added)))
                      .child(gui::div()
                                 .text_color(kit::color(app, "danger.background"))
                                 .child(fmt::format("\u2212{}", item.facts->removed)))
                      .child(count_noun(item.facts->files, "file")));
    // An unset tests_ok means there is no result to tell, and nothing is shown. That differs from
    // false, which is drawn as a failure.
    if (item.facts && item.facts->tests_ok) {
        const bool ok = *item.facts->tests_ok;
        std::string text;
        // Counts are optional. Three passed tests read "3 tests passed", and without a count it is
        // just "Tests passed". A failed run with a failure count of 0 reads "Tests failed", not "0
        // tests failed".
        if (ok)
            text =
                item.facts->tests_passed ? count_noun(*item.facts->tests_passed, "test") + " passed" : "Tests passed";
        else
            text = item.facts->tests_failed && *item.facts->tests_failed > 0
                       ? count_noun(*item.facts->tests_failed, "test") + " failed"
                       : "Tests failed";
        const QColor colour = kit::color(app, ok ? "success.background" : "danger.background");
        row.child(gui::div()
                      .flex_row()
                      .items_center()
                      .gap(gui::rem(0.25))
                      .text_color(colour)
                      .child(icon("icons/flask-conical.svg", colour))
                      .child(std::move(text)));
    }
    if (item.facts && item.facts->screenshots > 0)
        row.child(gui::div()
                      .flex_row()
                      .items_center()
                      .gap(gui::rem(0.25))
                      .child(icon("icons/camera.svg", muted))
                      .child(count_noun(item.facts->screenshots, "screenshot")));
    if (pull) {
        // The words go into the tooltip only, for example "Pull request #12, 2 checks failed.
        // Opens it in the browser."; the chip itself shows the number and a coloured dot.
        const std::string checks = checks_text(*pull);
        gui::Element chip =
            gui::div()
                .id("bridge-pull-" + key)
                .flex_row()
                .items_center()
                .gap(gui::rem(0.25))
                .cursor_pointer()
                .hover(gui::PaintStyle{}.text_colored(kit::color(app, "foreground")))
                .tooltip(fmt::format("{} #{}, {}. Opens it in the browser.",
                                     pull->draft ? "Draft pull request" : "Pull request", pull->number, checks))
                .on_click(stopping([url = pull->url](gui::Window&, runtime::App& a) { open_pull_address(url, a); }))
                .child(icon("icons/git-pull-request.svg", muted))
                .child(fmt::format("#{}", pull->number));
        if (auto colour = checks_colour(*pull, app)) chip.child(dot(*colour, 0.4375f));
        row.child(std::move(chip));
    }
    return row;
}

// How strongly a button stands out. styled turns these into the kit's ghost, secondary and primary
// buttons.
enum class Style : std::uint8_t { Quiet, Ordinary, Emphasised };

// Takes the button by value and moves it back out, so the call can stand at the head of a chain of
// further settings.
kit::Button styled(kit::Button button, Style style) {
    switch (style) {
        case Style::Quiet:
            return std::move(button.ghost());
        case Style::Ordinary:
            return std::move(button.secondary());
        case Style::Emphasised:
            return std::move(button.primary());
    }
    return button;
}

// Whether the card's one line of the question is all of it: a short title
// that draws as it reads, with no command or input beneath it. Only such a
// question is answered from the card; any other is read in its chat first.
bool whole_on_card(const agent::PermissionRequest& request) {
    constexpr std::size_t card_line = 60;
    return !request.detail && !base::shown_line_problem(request.title, {.characters = card_line});
}

// Makes the buttons at the foot of a card. A card in the "needs you" column always gets a row, one
// in Review only if a chat can be marked done, and cards in the other columns get none.
std::optional<gui::Element> action_row(BridgeColumn column, const BridgeItem& item, const std::string& key,
                                       bool stopped, const runtime::WeakEntity<Workspace>& root, gui::Window& window,
                                       runtime::App& app) {
    gui::Element row = gui::div().flex_row().flex_wrap().gap(gui::rem(0.375)).items_center();
    // The click comes long after this draw, so the closure copies the fields it needs from the
    // item instead of keeping a reference to it.
    const auto open = [root, kind = item.kind, workspace = item.workspace_id, review = item.from_review](
                          gui::Window& w, runtime::App& a) { open_item(root, kind, workspace, review, w, a); };
    if (column == BridgeColumn::NeedsYou) {
        // The pointer serves this draw only. The handlers below capture the request entity itself
        // and look it up again when clicked.
        const agent::PermissionRequest* request = item.permission ? &item.permission->read(app) : nullptr;
        // Answers are offered on the card only for a question still pending that is plain choices:
        // one with a form, a plan or no options goes to the single button in the else branch, as
        // does an item with no request at all.
        if (request && request->pending() && !request->form && !request->plan && !request->options.empty() &&
            whole_on_card(*request)) {
            for (std::size_t i = 0; i < request->options.size(); ++i) {
                const agent::PermissionChoice& option = request->options[i];
                // An option flagged once is quiet wherever it stands. Of the others, the one at
                // index 0 is emphasised and the rest are ordinary, so if the first option is a
                // once option, no button in the row is emphasised.
                const Style style = option.once ? Style::Quiet : i == 0 ? Style::Emphasised : Style::Ordinary;
                // The button answers the request it was drawn from: a
                // newer question that came since is not answered blind.
                row.child(styled(kit::button(window, fmt::format("bridge-choose-{}-{}", key, i)), style)
                              .label(option.name)
                              .small()
                              .on_click(stopping([root, request = *item.permission, id = option.id](gui::Window&,
                                                                                                    runtime::App& a) {
                                  // The choice is made by the option's id, not by its place in the
                                  // row, so it does not depend on the order the options were drawn
                                  // in.
                                  request.update(
                                      a, [&](agent::PermissionRequest& r,
                                             runtime::Context<agent::PermissionRequest>& rcx) { r.choose(rcx, id); });
                                  // Runs after the request's update has ended, not inside it. The
                                  // board is reset because the cached columns still hold the card
                                  // as unanswered; the notification then has it filed afresh.
                                  with_root(root, a, [](Workspace& w, runtime::Context<Workspace>& cx) {
                                      w.bridge.board.reset();
                                      cx.notify();
                                  });
                              }))
                              .build());
            }
            // Shares its id with the button in the else branch below. Only one of the two is drawn
            // for a card, so the ids do not clash.
            row.child(kit::button(window, "bridge-answer-" + key)
                          .label("Open")
                          .ghost()
                          .small()
                          .tooltip("Read the chat before answering")
                          .on_click(stopping(open))
                          .build());
        } else {
            // Also serves failed items, which land here without a question to answer; stopped
            // gives them a label that fits.
            row.child(kit::button(window, "bridge-answer-" + key)
                          .label(stopped ? "See what happened" : "Answer")
                          .primary()
                          .small()
                          .on_click(stopping(open))
                          .build());
        }
        return row;
    }
    if (column != BridgeColumn::Review) return std::nullopt;
    // Stays empty when the item has no chat that could be marked done, and then the whole row is
    // left out.
    std::optional<std::int64_t> chat;
    std::string done_tip = "Mark this task as done";
    const auto* chat_kind = std::get_if<ChatCard>(&item.kind);
    // Three cases lead to a chat id: a chat with a session, a chat from a review, and a terminal
    // agent with a session, which uses the session's id because its card holds only a key.
    if (chat_kind && item.session) {
        chat = chat_kind->chat;
        if (item.has_folder)
            row.child(kit::button(window, "bridge-review-" + key)
                          .label("Review changes")
                          .secondary()
                          .small()
                          .on_click(stopping(
                              [root, workspace = item.workspace_id, id = *chat](gui::Window& w, runtime::App& a) {
                                  // The chat has to be opened first: ShowChanges carries no chat
                                  // of its own, so it is sent only once the right one is in front.
                                  with_root(root, a, [&](Workspace& r, runtime::Context<Workspace>& cx) {
                                      r.open_chat_of_workspace(workspace, id, w, cx);
                                  });
                                  w.dispatch_action(ShowChanges{});
                              }))
                          .build());
    } else if (chat_kind && item.from_review) {
        chat = chat_kind->chat;
        done_tip = "Mark this review as done (it stays in Reviews)";
    } else if (std::holds_alternative<TerminalAgentCard>(item.kind) && item.session) {
        chat = item.session->id;
    }
    if (!chat) return std::nullopt;
    row.child(kit::button(window, "bridge-done-" + key)
                  .label("Done")
                  .icon(QStringLiteral("icons/check.svg"))
                  .ghost()
                  .small()
                  .tooltip(std::move(done_tip))
                  .on_click(stopping([root, pair = std::pair{item.workspace_id, *chat}](gui::Window&, runtime::App& a) {
                      // Workspace and chat travel as one pair in a list of one. The menu of the
                      // Review column makes the same call with many pairs.
                      with_root(root, a, [&](Workspace& w, runtime::Context<Workspace>& cx) {
                          mark_chats_settled(w, {pair}, cx);
                      });
                  }))
                  .build());
    return row;
}

// Builds the task menu in the corner of a card. It needs a session for its id and title, so cards
// without one have no menu. The group is the card's id, which ties the menu's visibility to
// hovering that card.
std::optional<gui::Element> chat_menu(const BridgeItem& item, const std::string& group,
                                      const runtime::WeakEntity<Workspace>& root, gui::Window& window,
                                      runtime::App& app) {
    if (!item.session) return std::nullopt;
    const std::string id = fmt::format("chat-menu-{}", item.session->id);
    // Why the task cannot be acted on just now, handed to fill_chat_menu. Asking or working comes
    // before any other blocker, and with neither the reason stays empty.
    std::optional<std::string> reason;
    if (item.status.state == agent::ChatState::Asking || item.status.state == agent::ChatState::Working)
        reason = "still working";
    else if (item.blocker)
        reason = std::string(*item.blocker);
    // A copy of what the menu needs, since the menu is filled after this draw, when the item may
    // be gone. The pin state, done mark and reason are likewise those of the moment of drawing.
    const ChatRef chat{.id = item.session->id, .title = item.session->title, .workspace_id = item.workspace_id};
    gui::Element trigger = kit::button(window, id)
                               .icon(QStringLiteral("icons/ellipsis.svg"))
                               .icon_only()
                               .ghost()
                               .xsmall()
                               .tooltip("Task menu")
                               .build();
    gui::Element menu = kit::dropdown_menu(
        "menu:" + id, std::move(trigger),
        [root, chat, pin = item.pinned ? PinState::Pinned : PinState::NotPinned, done = item.marked_done, reason](
            kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            return fill_chat_menu(std::move(menu), root, chat, pin, done, reason);
        },
        window, app, kit::Anchor::BottomLeft);
    // Hidden until the pointer is over the card. The wrapper swallows mouse presses and clicks
    // itself, with an empty handler, so that one that hits its area but misses the button does not
    // open the card behind it.
    return gui::div()
        .absolute()
        .top(gui::rem(0.5))
        .right(gui::rem(0.5))
        .invisible()
        .group_hover(group, gui::PaintStyle{}.visible())
        .on_mouse_down([](const gui::MouseDownEvent&, gui::Window& w, runtime::App&) { w.stop_propagation(); })
        .on_click(stopping([](gui::Window&, runtime::App&) {}))
        .child(std::move(menu));
}

}  // namespace

// Builds one card from top to bottom: header, title, detail, facts, buttons. The id doubles as the
// hover group that reveals the menu, so it must be unique on the board.
gui::Element render_bridge_card(const BridgeItem& item, BridgeColumn column, const runtime::WeakEntity<Workspace>& root,
                                gui::Window& window, runtime::App& app) {
    const std::string key = card_key(item.kind, item.workspace_id);
    const std::string id = "bridge-card-" + key;
    const Look look = look_of(item, app);
    const QColor muted = kit::color(app, "muted.foreground");
    QColor background = kit::color(app, "secondary.background");
    if (column == BridgeColumn::Done) background = faded(background, 0.45f);

    // A zero minimum width lets the row shrink below its content; without it the long labels
    // inside would widen the card instead of being truncated.
    gui::Element header =
        gui::div().flex_row().items_center().gap(gui::rem(0.375)).text_xs().text_color(muted).min_w(gui::px(0));
    if (item.colour) header.child(dot(kit::qcolor(*item.colour), 0.4375f));
    header.child(gui::div().flex_none().max_w(gui::rem(10)).truncate().child(item.workspace_label));
    header.child("\u00B7");
    // An agent id that is not known borrows another agent's icon, while the name beside it still
    // comes from the item's own id. If that lookup fails as well, the icon is left out.
    const agent::SupportedAgent* agent = agent::supported_agent(item.status.agent_id);
    if (!agent) agent = agent::supported_agent("claude");
    if (agent) header.child(agent::agent_icon(*agent, 0.75f));
    header.child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(std::string(agent_name(item.status.agent_id))));
    if (item.pinned) header.child(icon("icons/pin.svg", muted));
    header.child(gui::div().flex_none().child(ui::short_date_label(app.clock(), item.time)));

    gui::Element title = gui::div().flex_row().items_center().gap(gui::rem(0.375));
    // A dot marks a result not seen yet and a spinner a running task; other states put nothing
    // before the title.
    if (item.status.state == agent::ChatState::Unseen)
        title.child(dot(kit::color(app, "success.background"), 0.5f));
    else if (item.status.state == agent::ChatState::Working)
        title.child(kit::spinner(window, "bridge-running-" + key).xsmall().build());
    title.child(
        gui::div().text_size(gui::rem(0.875)).font_medium().line_clamp(2).flex_1().min_w(gui::px(0)).child(item.title));

    gui::Element card =
        gui::div()
            .id(id)
            .group(id)
            .relative()
            .flex_col()
            .p(gui::rem(0.75))
            .gap(gui::rem(0.5))
            .border(1)
            .border_color(look.border)
            .rounded(gui::px(kit::active_theme(app).radius))
            .bg(background)
            .cursor_pointer()
            .hover(gui::PaintStyle{}.border_colored(faded(muted, 0.5f)))
            .on_click([root, kind = item.kind, workspace = item.workspace_id, review = item.from_review](
                          const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                open_item(root, kind, workspace, review, w, a);
            })
            .child(std::move(header))
            .child(std::move(title));
    if (look.detail)
        card.child(gui::div()
                       .text_xs()
                       .text_color(look.accent)
                       .line_clamp(3)
                       .child(base::with_hidden_shown(*look.detail, false)));
    // The order of these calls is the order down the card. The menu is the exception: it places
    // itself absolutely in the corner of the card, which is relative for that purpose, and takes
    // up no room.
    if (auto facts = facts_row(item, key, app)) card.child(std::move(*facts));
    if (auto row = action_row(column, item, key, look.stopped, root, window, app)) card.child(std::move(*row));
    if (auto menu = chat_menu(item, id, root, window, app)) card.child(std::move(*menu));
    return card;
}

namespace {

// Colour of the dot in a column's header. Done leaves the switch and takes the muted colour at the
// end.
QColor accent_of(BridgeColumn column, const runtime::App& app) {
    switch (column) {
        case BridgeColumn::NeedsYou:
            return kit::color(app, "warning.background");
        case BridgeColumn::Working:
            return kit::color(app, "primary.background");
        case BridgeColumn::Review:
            return kit::color(app, "success.background");
        case BridgeColumn::Done:
            break;
    }
    return kit::color(app, "muted.foreground");
}

// Collects the items that can be marked done in one go; those without a chat id are left out, so
// the list may be shorter than the items. Each pair is workspace first, chat second. Both are
// plain integers, so a swap would compile unnoticed.
std::vector<std::pair<std::int64_t, std::int64_t>> review_pairs(const std::vector<BridgeItem>& items) {
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    for (const BridgeItem& item : items) {
        if (item.session)
            pairs.emplace_back(item.workspace_id, item.session->id);
        else if (const auto* chat = std::get_if<ChatCard>(&item.kind); chat && item.from_review)
            pairs.emplace_back(item.workspace_id, chat->chat);
    }
    return pairs;
}

std::size_t waiting_reviews(const Workspace& root, const runtime::App& app) {
    // The number comes from the GitHub view's model. As long as that view does not exist the count
    // is taken as 0 and no line is shown.
    if (!root.github_view) return 0;
    const auto model = root.github_view->read(app).model;
    return model.read(app).inbox_pulls(github_view::InboxGroup{0}).size();
}

}  // namespace

// Draws a header with the full count, then the cards, folded to the first few unless the user has
// opened the column. With four columns side by side each list scrolls by itself; with fewer, the
// grid around them scrolls.
gui::Element render_bridge_column(const ColumnContext& context, BridgeColumn column,
                                  const std::vector<BridgeItem>& items, gui::Window& window, runtime::App& app) {
    const ColumnTexts& texts = column_texts(column);
    const std::string key(texts.key);
    // The set holds the keys of the unfolded columns, so a column is folded until its key is put
    // in.
    const bool expanded = context.root->bridge.keys.contains(key);
    // The sizes are unsigned, so the smaller case is caught before subtracting, as it would
    // otherwise wrap to a huge number. If folded_cards were 5, 8 items would leave 3 hidden and 4
    // items none.
    const std::size_t hidden = expanded || items.size() < folded_cards ? 0 : items.size() - folded_cards;
    const QColor muted = kit::color(app, "muted.foreground");

    gui::Element header = gui::div().flex_row().items_center().gap(gui::rem(0.5)).px(gui::rem(0.25));
    header.child(dot(accent_of(column, app), 0.5f))
        .child(gui::div().font_semibold().text_sm().child(std::string(texts.title)))
        .child(gui::div().text_xs().text_color(muted).child(std::to_string(items.size())));

    gui::Element list = gui::div().id("bridge-list-" + key).flex_col().gap(gui::rem(0.5));
    // The zero minimum height lets the list become shorter than its cards, which is what makes it
    // scroll instead of pushing the column past the window.
    if (context.side_by_side == 4) list.flex_1().min_h(gui::px(0)).overflow_y_scroll();
    bool reviews_line = false;
    if (column == BridgeColumn::Review) {
        // The count covers all pull requests waiting, not those of one workspace, so the line is
        // left out while a filter is on.
        if (const std::size_t waiting = context.filtered ? 0 : waiting_reviews(*context.root, app); waiting > 0) {
            reviews_line = true;
            list.child(gui::div()
                           .id("bridge-reviews")
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.5))
                           .p(gui::rem(0.5))
                           .border(1)
                           .border_color(kit::color(app, "border"))
                           .rounded(gui::px(kit::active_theme(app).radius))
                           .text_xs()
                           .cursor_pointer()
                           .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
                           .on_click(stopping([root = context.handle](gui::Window& w, runtime::App& a) {
                               with_root(root, a, [&](Workspace& r, runtime::Context<Workspace>& cx) {
                                   show_github_view(r, w, cx);
                               });
                           }))
                           .child(icon("icons/git-pull-request.svg", muted))
                           .child(gui::div().flex_1().child(
                               waiting == 1 ? std::string("1 pull request waits for your review")
                                            : fmt::format("{} pull requests wait for your review", waiting)))
                           .child(icon("icons/chevron-right.svg", muted)));
        }
        // The menu appears only from two on; a single task has its own "Done" button. The pairs
        // come from all items of the column, so "Mark all" also covers cards that are folded away.
        if (auto pairs = review_pairs(items); pairs.size() >= 2) {
            // Taken before the pairs are moved into the menu's closure, after which the vector
            // here can no longer be counted.
            const std::size_t count = pairs.size();
            gui::Element trigger = kit::button(window, "bridge-review-menu")
                                       .icon(QStringLiteral("icons/ellipsis.svg"))
                                       .icon_only()
                                       .ghost()
                                       .xsmall()
                                       .tooltip("Ready for review menu")
                                       .build();
            header.child(gui::div().flex_1());
            header.child(kit::dropdown_menu(
                "menu:bridge-review-menu", std::move(trigger),
                [root = context.handle, pairs = std::move(pairs), count](kit::PopupMenu menu, gui::Window&,
                                                                         runtime::Context<kit::PopupMenu>&) {
                    // Acts on the pairs gathered when the column was drawn, so a task that arrives
                    // while the menu is open is not marked along with them.
                    return std::move(menu).item({.label = fmt::format("Mark all {} as done", count),
                                                 .on_click = [root, pairs](gui::Window&, runtime::App& a) {
                                                     with_root(root, a,
                                                               [&](Workspace& w, runtime::Context<Workspace>& cx) {
                                                                   mark_chats_settled(w, pairs, cx);
                                                               });
                                                 }});
                },
                window, app, kit::Anchor::BottomLeft));
        }
    }
    const std::size_t shown = expanded ? items.size() : std::min(items.size(), folded_cards);
    for (std::size_t i = 0; i < shown; ++i)
        list.child(render_bridge_card(items[i], column, context.handle, window, app));
    // The line about waiting reviews already fills the column, so the empty text shows only when
    // neither it nor a card is there.
    if (items.empty() && !reviews_line)
        list.child(gui::div().px(gui::rem(0.25)).text_xs().text_color(muted).child(std::string(texts.empty)));
    // Here a folded column hides at least one card, so the label never reads "Show 0 more".
    if (items.size() > folded_cards)
        list.child(kit::button(window, "bridge-more-" + key)
                       .label(expanded ? std::string("Show fewer") : fmt::format("Show {} more", hidden))
                       .ghost()
                       .small()
                       .on_click([root = context.handle, key](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                           with_root(root, a, [&](Workspace& w, runtime::Context<Workspace>& cx) {
                               // A toggle in one line: erase returns 0 when the key was not in the
                               // set, and then it is put in.
                               if (!w.bridge.keys.erase(key)) w.bridge.keys.insert(key);
                               cx.notify();
                           });
                       })
                       .build());
    gui::Element element =
        gui::div().id("bridge-column-" + key).flex_col().w_full().gap(gui::rem(0.5)).min_w(gui::px(0));
    if (context.side_by_side == 4) element.h_full().min_h(gui::px(0));
    return element.child(std::move(header)).child(std::move(list));
}

namespace {

// One choice in the filter row; an empty workspace stands for all of them. The click only stores
// the choice and notifies: bridge_columns then finds the filter different from that of the cached
// board and rebuilds, so no reset is needed here.
gui::Element filter_chip(const runtime::WeakEntity<Workspace>& root, std::string id, std::string label,
                         std::optional<theme::Hsla> colour, bool selected, std::optional<std::int64_t> workspace,
                         const runtime::App& app) {
    gui::Element chip = gui::div()
                            .id(std::move(id))
                            .flex_row()
                            .items_center()
                            .gap(gui::rem(0.375))
                            .h(gui::rem(1.625))
                            .px(gui::rem(0.625))
                            .rounded_full()
                            .border(1)
                            .text_xs()
                            .cursor_pointer()
                            .selected(selected)
                            .on_click([root, workspace](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                                with_root(root, a, [&](Workspace& w, runtime::Context<Workspace>& cx) {
                                    w.bridge.workspace = workspace;
                                    cx.notify();
                                });
                            });
    // Both looks keep the one-pixel border, transparent when not selected, so a chip does not
    // change size when it is picked.
    if (selected)
        chip.bg(kit::color(app, "secondary.active.background"))
            .border_color(kit::color(app, "border"))
            .text_color(kit::color(app, "foreground"));
    else
        chip.bg(kit::color(app, "background"))
            .border_color(QColor(0, 0, 0, 0))
            .text_color(kit::color(app, "muted.foreground"))
            .hover(gui::PaintStyle{}.text_colored(kit::color(app, "foreground")));
    if (colour) chip.child(dot(kit::qcolor(*colour), 0.4375f));
    return chip.child(std::move(label));
}

// Offers each workspace for a new chat, and for a new task only those found in git_workspaces.
// Names and ids are copied into the menu's closure, so they are those of the moment of drawing.
gui::Element new_task_button(const Workspace& root, const runtime::WeakEntity<Workspace>& handle, gui::Window& window,
                             runtime::App& app) {
    std::vector<ChatPlace> chats;
    std::vector<ChatPlace> tasks;
    for (const store::Project& project : root.workspaces) {
        chats.push_back({.workspace_id = project.id, .name = project.name});
        if (root.git_workspaces.contains(project.id))
            tasks.push_back({.workspace_id = project.id, .name = project.name});
    }
    gui::Element trigger =
        kit::button(window, "bridge-new-task").label("New task").icon(QStringLiteral("icons/plus.svg")).small().build();
    return kit::dropdown_menu(
        "menu:bridge-new-task", std::move(trigger),
        [handle, chats = std::move(chats), tasks = std::move(tasks)](kit::PopupMenu menu, gui::Window&,
                                                                     runtime::Context<kit::PopupMenu>&) {
            return fill_new_chat_menu(std::move(menu), handle, chats, tasks);
        },
        window, app, kit::Anchor::BottomRight);
}

// Shown when there is nothing to put in columns. Its buttons dispatch actions through the window,
// so unlike the rest of the board they need no handle to the workspace.
gui::Element empty_board(gui::Window& window, runtime::App& app) {
    gui::Element buttons = gui::div()
                               .flex_row()
                               .gap(gui::rem(0.5))
                               .child(kit::button(window, "bridge-open-folder")
                                          .label("Open a folder")
                                          .icon(QStringLiteral("icons/folder-open.svg"))
                                          .primary()
                                          .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
                                              w.dispatch_action(AddProject{});
                                          })
                                          .build())
                               .child(kit::button(window, "bridge-new-chat")
                                          .label("New chat")
                                          .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App&) {
                                              w.dispatch_action(NewSession{});
                                          })
                                          .build());
    gui::Element texts =
        gui::div()
            .id("bridge-empty")
            .size_full()
            .flex_col()
            .items_center()
            .justify_center()
            .gap(gui::rem(0.75))
            .p(gui::rem(2))
            .child(gui::div().text_lg().font_semibold().child("Nothing under way yet"))
            .child(gui::div()
                       .max_w(gui::rem(28))
                       .text_center()
                       .text_sm()
                       .text_color(kit::color(app, "muted.foreground"))
                       .child("Open a folder to work on it with agents, or start a chat that needs none. Every task "
                              "shows here, with what it needs from you."))
            .child(std::move(buttons));
    return gui::div()
        .flex_1()
        .min_h(gui::px(0))
        .child(backdrop_surface(window, app).child(std::move(texts)).render(window, app));
}

}  // namespace

// Draws the whole bridge. The board is fetched first and held in a local, so the columns stay
// alive until the draw is over.
gui::Element bridge_view(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    const runtime::WeakEntity<Workspace> handle = cx.weak_entity();
    const BoardColumns board = bridge_columns(root, cx);
    // The probe does the measuring and must be placed in the drawn tree, as it is in inner below.
    // Until there is a width, grid_columns assumes four columns.
    auto [width, probe] = gui::measure_width("bridge-width", window);
    const std::size_t per_row = grid_columns(width, window.rem_size());

    gui::Element header = gui::div()
                              .flex_row()
                              .items_center()
                              .gap(gui::rem(0.5))
                              .pl(gui::rem(0.25))
                              .child(gui::div().text_size(gui::rem(1.125)).font_semibold().child("Bridge"));
    // With a single workspace there is nothing to choose between, so the chips are left out.
    if (root.workspaces.size() >= 2) {
        gui::Element chips = gui::div().flex_row().flex_wrap().items_center().gap(gui::rem(0.375)).min_w(gui::px(0));
        // Selection follows the filter in force, not the stored choice: if the chosen workspace is
        // no longer listed, "All workspaces" is the chip that lights up.
        chips.child(
            filter_chip(handle, "bridge-all", "All workspaces", std::nullopt, !board.filter, std::nullopt, app));
        const bool dark = kit::active_theme(app).mode == theme::Mode::Dark;
        for (const store::Project& project : root.workspaces) {
            std::optional<theme::Hsla> colour;
            // The scratch workspace gets no colour, so its chip has no dot.
            if (project.id != root.scratch_id) colour = card_colour(project, dark);
            chips.child(filter_chip(handle, fmt::format("bridge-filter-{}", project.id), project.name, colour,
                                    board.filter == project.id, project.id, app));
        }
        header.child(std::move(chips));
    }
    header.child(gui::div().flex_1());
    header.child(new_task_button(root, handle, window, app));

    gui::Element content;
    // The empty board needs both: no workspaces and no cards. Since any_cards is counted before
    // filtering, a filter that matches nothing still shows the columns with their empty texts.
    if (!root.workspaces.empty() || board.any_cards) {
        const ColumnContext context{
            .root = &root, .handle = handle, .filtered = board.filter.has_value(), .side_by_side = per_row};
        gui::Element grid = gui::div().id("bridge-columns").flex_col().gap(gui::rem(0.75)).flex_1().min_h(gui::px(0));
        if (per_row < 4) grid.overflow_y_scroll();
        // Splits the columns into rows. With four columns and two per row, first is 0 and then 2,
        // giving rows of columns 0, 1 and 2, 3; with four per row there is a single row.
        for (std::size_t first = 0; first < column_count; first += per_row) {
            gui::Element row = gui::div().flex_row().gap(gui::rem(0.75)).items_start();
            // A single row takes the full height so that its lists can scroll on their own.
            // Several rows keep their natural height and leave scrolling to the grid.
            if (per_row == 4) row.flex_1().min_h(gui::px(0)).items_stretch();
            // The second test guards a last row that is not full. The index is used both as the
            // BridgeColumn value and as the place in the columns, so the two orders must stay the
            // same. A basis of zero gives all columns in a row equal widths, whatever they
            // contain.
            for (std::size_t i = first; i < first + per_row && i < column_count; ++i)
                row.child(gui::div()
                              .flex_col()
                              .flex_1()
                              .basis(gui::px(0))
                              .min_w(gui::px(0))
                              .child(render_bridge_column(context, static_cast<BridgeColumn>(i), board.columns->at(i),
                                                          window, app)));
            grid.child(std::move(row));
        }
        content = std::move(grid);
    } else {
        content = empty_board(window, app);
    }

    gui::Element inner = gui::div()
                             .relative()
                             .size_full()
                             .flex_col()
                             .pt(gui::rem(0.75))
                             .px(gui::rem(1))
                             .pb(gui::rem(1))
                             .gap(gui::rem(0.75))
                             .child(std::move(probe))
                             .child(std::move(header))
                             .child(std::move(content));
    return gui::div()
        .id("bridge")
        .size_full()
        .pr(gui::rem(0.5))
        .pb(gui::rem(0.375))
        .child(backdrop_surface(window, app).child(std::move(inner)).render(window, app));
}

// Registers what other parts of the program call: what happens when a chat is marked done, and
// where the palette gets its live chats. ChatDoneHooks is set as a whole, while PaletteHooks keeps
// what was installed before.
void install_bridge_hooks(runtime::App& app) {
    // A finished agent program whose chat is marked done goes back to idle,
    // and its terminal's done mark is put away.
    app.set_global(ChatDoneHooks{.marked_done = [](runtime::App& a, std::int64_t workspace, std::int64_t chat) {
        // The user's click wins over a finished turn still unseen: the card
        // goes to Done at once, and only a turn that ends later brings it back.
        if (auto chats = agent::ChatHub::find_chat(a, workspace))
            chats.update(a, [&](agent::WorkspaceChats& c, agent::WorkspaceChats::Cx& ccx) { c.mark_seen(ccx, chat); });
        // Without terminal agents there is nothing more to settle. The chat has been marked as
        // seen by then, which must happen in either case.
        if (!a.has_global<agent::TerminalAgents>()) return;
        // Carries the terminal out of the update below, so that it is changed only after the
        // update of the agents has ended. The handle is weak because the terminal may already be
        // closed.
        runtime::WeakEntity<terminal::Terminal> settled;
        a.update_global<agent::TerminalAgents>([&](agent::TerminalAgents& all) {
            // Looks for the chat by id among finished agents only. One that is working again keeps
            // its state and its terminal's mark.
            auto entry = std::ranges::find_if(all.entries, [&](const agent::TerminalAgent& e) {
                return e.chat_id == chat && e.state == agent::TerminalAgentState::Finished;
            });
            // With no match settled stays empty, so the upgrade below yields nothing and no
            // terminal is touched.
            if (entry == all.entries.end()) return;
            entry->state = agent::TerminalAgentState::Idle;
            settled = entry->terminal;
        });
        if (auto terminal = settled.upgrade())
            terminal.update(
                a, [](terminal::Terminal& t, runtime::Context<terminal::Terminal>& tcx) { t.clear_done_mark(tcx); });
    }});

    PaletteHooks hooks;
    // Starts from the hooks already installed, if any, so that only live_chats is replaced and the
    // other callbacks are not wiped out.
    if (const auto* installed = app.try_global<PaletteHooks>()) hooks = *installed;
    hooks.live_chats = [](const Workspace& root, runtime::App& a) {
        std::vector<PaletteLiveChat> chats;
        for (const BridgeItem& item : bridge_items(root, true, a)) {
            // A chat card holds its id itself, and other cards take it from their session. Items
            // with neither, such as a terminal agent without a session, cannot be opened as a chat
            // and are skipped.
            std::optional<std::int64_t> chat;
            if (const auto* card = std::get_if<ChatCard>(&item.kind))
                chat = card->chat;
            else if (item.session)
                chat = item.session->id;
            if (!chat) continue;
            // The state crosses over as a bare number, so whoever reads it must interpret it by
            // the same ChatState values. Items from a review are flagged open_by_id, in line with
            // open_item, which opens those without their workspace.
            chats.push_back({.state = static_cast<std::uint8_t>(item.status.state),
                             .title = item.title,
                             .second = item.workspace_label,
                             .chat = *chat,
                             .workspace = item.workspace_id,
                             .open_by_id = item.from_review});
        }
        return chats;
    };
    app.set_global(std::move(hooks));
}

}  // namespace workspace::bridge
