#include "workspace/app/app_actions.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "agent/panel/chat_panel.h"
#include "agent/thread/kept_chats.h"
#include "base/log.h"
#include "control/server.h"
#include "gui/keys/dispatch.h"
#include "kit/dialog.h"
#include "store/kept_typing.h"
#include "store/unstored_writes.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/companion/page_close.h"
#include "workspace/root/actions.h"
#include "workspace/root/window_close.h"
#include "workspace/root/windows.h"
#include "workspace/screen/quick_chat/quick_chat_window.h"

namespace workspace {

namespace {

// The ending under way, if any.
struct QuitRound {
    bool unasked = false;
    std::set<std::string, std::less<>> answered;
    // The keeping of `quit_unasked` is under way: every question is behind.
    bool keeping = false;
    // No loop turns and no window can be drawn again.
    bool display_gone = false;
};

// The windows go as the ending's keeping starts, not once it is over: the
// keeping may wait seconds for another program's hold on the database, and a
// window the user closed must not stand there unanswering, nor take more
// typing that the keeping would miss.
void hide_windows_for_the_keeping() {
    std::vector<QPointer<QWidget>> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible()) shown.emplace_back(widget);
    for (auto& widget : shown)
        if (widget) widget->hide();
}

// The windows of ours that stay above the others (the quick chat, the
// companions) step down while a quit question is up, so that they cover
// neither the question nor its window; a cancelled quit puts them back.
struct SteppedDown {
    std::vector<QPointer<QWidget>> windows;
};

void step_back_up(runtime::App& app) {
    if (!app.has_global<SteppedDown>()) return;
    std::vector<QPointer<QWidget>> stepped;
    app.update_global<SteppedDown>([&](SteppedDown& down) { stepped = std::exchange(down.windows, {}); });
    for (auto& top : stepped) {
        if (!top) continue;
        const bool shown = top->isVisible();
        top->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (shown) top->show();
    }
}

// What the quit's last keeping did, for the line an ending that nobody
// answers writes last.
struct QuitKeeping {
    std::size_t typed_forms = 0;
    std::size_t typed_lost = 0;
    std::optional<std::string> typed_failure;
    bool writes_unstored = false;
    // What the background writes the database never took name, lost now.
    std::vector<std::string> background_lost;
};

void keep_typed_beside_database(runtime::App& app) {
    const std::size_t forms = store::unwritten_typed().forms;
    auto kept = store::keep_unwritten_typed_beside();
    if (!kept) QM_ERROR("quitting loses typed text: {}", kept.error().with_causes());
    app.update_global<QuitKeeping>([&](QuitKeeping& keeping) {
        keeping.typed_forms = forms;
        // The keeper still holds what nothing took.
        keeping.typed_lost = kept ? 0 : std::min(forms, store::unwritten_typed().forms);
        if (!kept) keeping.typed_failure = kept.error().with_causes();
    });
}

// What the questions would have named, handed to the keeper before the
// quit's keeping waits for it.
void keep_unanswered_work(runtime::App& app) {
    const auto* keeps = app.try_global<UnansweredKeeps>();
    if (!keeps) return;
    for (const auto& keep : keeps->keepers) keep(app);
}

}  // namespace

void keep_when_nobody_answers(runtime::App& app, std::function<void(runtime::App&)> keep) {
    if (!app.has_global<UnansweredKeeps>()) app.set_global(UnansweredKeeps{});
    app.update_global<UnansweredKeeps>([&](UnansweredKeeps& keeps) { keeps.keepers.push_back(std::move(keep)); });
}

void keep_as_the_keeping_starts(runtime::App& app, std::function<void(runtime::App&)> keep) {
    if (!app.has_global<KeptAsTheKeepingStarts>()) app.set_global(KeptAsTheKeepingStarts{});
    app.update_global<KeptAsTheKeepingStarts>(
        [&](KeptAsTheKeepingStarts& keeps) { keeps.keepers.push_back(std::move(keep)); });
}

void end_program(runtime::App& app, Ending ending) {
    if (app.is_quitting()) return;
    if (!app.has_global<QuitRound>()) app.set_global(QuitRound{});
    // The keeping under way ends the program anyway (the last window's close
    // that its hiding may bring among it).
    if (app.global<QuitRound>().keeping) return;
    if (can_ask(ending)) {
        // A signal's ending goes on without anyone's answer.
        if (app.global<QuitRound>().unasked) return;
        const auto* check = app.try_global<QuitCheck>();
        if (check && check->may_quit && !check->may_quit(app)) return;
        quit_unasked(app);
        return;
    }
    // No loop turns again once the display is gone: everything is kept now,
    // before the caller ends the process.
    if (ending == Ending::DisplayGone) {
        app.update_global<QuitRound>([](QuitRound& round) { round.display_gone = true; });
        keep_unanswered_work(app);
        return quit_unasked(app);
    }
    if (app.global<QuitRound>().unasked) return;
    app.update_global<QuitRound>([](QuitRound& round) { round.unasked = true; });
    // Nobody can answer, but what the pages hold is still theirs to send.
    settle_pages_then(app, unasked_settle_limit, [](runtime::App& a) {
        keep_unanswered_work(a);
        quit_unasked(a);
    });
}

std::string what_the_quit_kept(const runtime::App& app) {
    const auto* keeping = app.try_global<QuitKeeping>();
    if (!keeping) return "nothing was kept: the quit's keeping did not run";
    const auto* chats = app.try_global<agent::ChatsKeptAtQuit>();
    const bool chats_lost = chats && chats->lost > 0;
    if (!keeping->typed_failure && !keeping->writes_unstored && !chats_lost && keeping->background_lost.empty())
        return "what was unsaved is kept";
    std::vector<std::string> parts;
    if (keeping->typed_failure) {
        parts.push_back(fmt::format("the typed text of {} of {} form(s) is kept, the rest is lost: {}",
                                    keeping->typed_forms - keeping->typed_lost, keeping->typed_forms,
                                    *keeping->typed_failure));
    } else {
        parts.push_back(fmt::format("the typed text of {} form(s) is kept", keeping->typed_forms));
    }
    if (keeping->writes_unstored) parts.push_back("some asked writes are not stored: the database did not answer");
    if (!keeping->background_lost.empty())
        parts.push_back(fmt::format("the database did not take, and quitting loses: {}",
                                    fmt::join(keeping->background_lost, "; ")));
    // The quit's callbacks keep the chats the store refused beside it.
    if (chats_lost)
        parts.push_back(fmt::format("the words of {} of {} chat(s) the store refused are kept, the rest is lost: {}",
                                    chats->kept, chats->kept + chats->lost, chats->failure.value_or("")));
    else if (chats && chats->kept > 0)
        parts.push_back(fmt::format("{} chat(s) the store refused are kept beside the database", chats->kept));
    return fmt::format("{}", fmt::join(parts, "; "));
}

void mark_quit_answered(runtime::App& app, std::string_view question) {
    if (!app.has_global<QuitRound>()) app.set_global(QuitRound{});
    app.update_global<QuitRound>([&](QuitRound& round) { round.answered.emplace(question); });
}

void quit_answered(runtime::App& app, std::string_view question) {
    mark_quit_answered(app, question);
    end_program(app, Ending::Asked);
}

bool was_answered(const runtime::App& app, std::string_view question) {
    const auto* round = app.try_global<QuitRound>();
    return round && round->answered.contains(question);
}

void quit_cancelled(runtime::App& app) {
    if (app.has_global<QuitRound>()) app.update_global<QuitRound>([](QuitRound& round) { round.answered.clear(); });
    step_back_up(app);
    if (const auto* cancelled = app.try_global<QuitCancelled>())
        for (const auto& undo : std::vector(cancelled->undo)) undo(app);
}

OwnQuitQuestion bring_quit_question_forward(runtime::App& app, gui::Window& asking, std::string_view question) {
    QWidget* front = asking.widget() ? asking.widget()->window() : nullptr;
    std::vector<QPointer<QWidget>> stepping;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != front && top->isVisible() && top->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            stepping.emplace_back(top);
    for (auto& top : stepping) {
        if (!top) continue;
        top->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        // Changing the flags hides a shown window.
        top->show();
    }
    if (!app.has_global<SteppedDown>()) app.set_global(SteppedDown{});
    app.update_global<SteppedDown>(
        [&](SteppedDown& down) { down.windows.insert(down.windows.end(), stepping.begin(), stepping.end()); });
    if (front) front->raise();
    asking.activate();
    return OwnQuitQuestion(std::string(question));
}

std::uint64_t confirm_quit(runtime::App& app, gui::Window& asking, QuitQuestion question) {
    (void)bring_quit_question_forward(app, asking, question.id);
    // A question that says nothing more walks the road again, answered.
    if (!question.on_quit) question.on_quit = [id = question.id](runtime::App& a) { quit_answered(a, id); };
    return kit::confirm(
        asking, kit::Confirmation{
                    .id = std::move(question.id),
                    .title = std::move(question.title),
                    .message = std::move(question.message),
                    .confirm_label = "Quit",
                    .cancel_label = "Cancel",
                    .danger = true,
                    .on_confirm = [quit = std::move(question.on_quit)](gui::Window&, runtime::App& a) { quit(a); },
                    .on_cancel =
                        [stay = std::move(question.on_stay)](gui::Window&, runtime::App& a) {
                            if (stay) stay(a);
                            quit_cancelled(a);
                        },
                    .default_button = kit::Confirmation::Default::Cancel});
}

void when_quit_cancelled(runtime::App& app, std::function<void(runtime::App&)> undo) {
    if (!app.has_global<QuitCancelled>()) app.set_global(QuitCancelled{});
    app.update_global<QuitCancelled>([&](QuitCancelled& cancelled) { cancelled.undo.push_back(std::move(undo)); });
}

void quit_unasked(runtime::App& app) {
    if (app.is_quitting()) return;
    if (!app.has_global<QuitRound>()) app.set_global(QuitRound{});
    if (app.global<QuitRound>().keeping) return;
    app.update_global<QuitRound>([](QuitRound& round) { round.keeping = true; });
    // The keeping may hold this thread for seconds: a control call is
    // answered at once by its own thread rather than wait for it, and none
    // runs now that the program ends.
    control::refuse_calls(app, std::string(quitting_refusal));
    const auto* state = app.try_global<AppState>();
    // What the forms kept as it was typed, and what the chats would not
    // send, is on disk before the program ends. A short hold of another
    // program on the database is waited out first.
    agent::keep_chat_input_for_next_start(app);
    if (!app.global<QuitRound>().display_gone) hide_windows_for_the_keeping();
    if (const auto* keeps = app.try_global<KeptAsTheKeepingStarts>())
        for (const auto& keep : std::vector(keeps->keepers)) keep(app);
    const bool typed = store::finish_keeping_typed(kept_typing_limit);
    // The writes asked of the store's writer lane run before it ends with the
    // program, which would drop those not started.
    const bool asked = !state || store::finish_lane_writes(state->store(), kept_typing_limit);
    // From here on no lock is waited out, the writes under way included:
    // what the store refuses now is kept beside the database instead.
    if (state) state->store().stop_waiting_for_locks();
    app.set_global(QuitKeeping{});
    if (!asked && state && !store::finish_lane_writes(state->store(), refused_at_once_limit)) {
        QM_WARN("quitting before every asked write was stored: the database did not answer in time");
        app.update_global<QuitKeeping>([](QuitKeeping& keeping) { keeping.writes_unstored = true; });
    }
    // A background write the database refused waits to be tried again, which
    // the quit ends: what can be kept for the next start (a workspace's
    // layout) goes with the typed text, and the log says what is lost.
    const store::UnstoredAtQuit unstored = store::keep_background_writes_not_stored(app);
    if (!unstored.kept.empty())
        QM_INFO("kept for the next start what the database did not take: {}", fmt::join(unstored.kept, "; "));
    if (!typed || !unstored.kept.empty()) {
        if (!store::finish_keeping_typed(refused_at_once_limit))
            QM_WARN("the store did not take every typed text: what it refused goes beside the database");
    }
    keep_typed_beside_database(app);
    if (!unstored.lost.empty()) {
        QM_WARN("quitting loses what the database did not take: {}", fmt::join(unstored.lost, "; "));
        app.update_global<QuitKeeping>([&](QuitKeeping& keeping) { keeping.background_lost = unstored.lost; });
    }
    // The chats keep what the store refuses in the quit callbacks.
    app.quit();
}

namespace {

// Whether a workspace window other than `top` is open: closing `top` then
// closes one window, and the program goes on in the other.
bool another_workspace_window_open(const runtime::App& app, const QWidget* top) {
    for (gui::Window* window : workspace_windows(app)) {
        const QWidget* widget = window->widget();
        if (widget && widget->window() != top && widget->window()->isVisible()) return true;
    }
    return false;
}

}  // namespace

void guard_workspace_window_close(gui::Window& window, runtime::App& app) {
    QWidget* widget = window.widget();
    if (!widget) return;
    QPointer<QWidget> top = widget->window();
    guard_close(window, [top, id = window.id(), &app] {
        if (app.is_quitting() || !top) return true;
        // The program goes on in the other window: only what this one holds
        // alone goes with it, and that is asked about here.
        if (another_workspace_window_open(app, top)) return may_close_one_of_several(app, id);
        // Asked once the close event is over: the questions open dialogs in
        // this very window.
        app.defer([](runtime::App& a) { end_program(a, Ending::MainWindowClosed); });
        return false;
    });
}

void register_app_actions(runtime::App& app) {
    gui::AppActionHandlers handlers;
    if (const auto* installed = app.try_global<gui::AppActionHandlers>()) handlers = *installed;
    runtime::App* self = &app;
    handlers.on_action<ZoomIn>([self](const ZoomIn&, gui::ActionEvent&) { AppState::zoom_in(*self); });
    handlers.on_action<ZoomOut>([self](const ZoomOut&, gui::ActionEvent&) { AppState::zoom_out(*self); });
    handlers.on_action<ResetZoom>([self](const ResetZoom&, gui::ActionEvent&) { AppState::reset_zoom(*self); });
    handlers.on_action<ChatWidthNormal>([self](const ChatWidthNormal&, gui::ActionEvent&) {
        AppState::set_chat_width(*self, theme::ChatWidth::Comfortable);
    });
    handlers.on_action<ChatWidthWide>(
        [self](const ChatWidthWide&, gui::ActionEvent&) { AppState::set_chat_width(*self, theme::ChatWidth::Wide); });
    handlers.on_action<ChatWidthFull>(
        [self](const ChatWidthFull&, gui::ActionEvent&) { AppState::set_chat_width(*self, theme::ChatWidth::Full); });
    // The check runs after the current effects, so that what the pick
    // started is settled before the windows are asked.
    // The quick chat's window opens once the key that asked is handled.
    handlers.on_action<QuickChat>([self](const QuickChat&, gui::ActionEvent&) {
        self->defer([](runtime::App& app) { quick_chat::toggle_quick_chat(app); });
    });
    handlers.on_action<Quit>([self](const Quit&, gui::ActionEvent&) { self->defer(quit_when_allowed); });
    app.set_global(std::move(handlers));
}

}  // namespace workspace
