#include "workspace/app/app_actions.h"

#include <array>
#include <utility>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "agent/panel/chat_panel.h"
#include "base/log.h"
#include "gui/keys/dispatch.h"
#include "store/kept_typing.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/companion/page_close.h"
#include "workspace/root/actions.h"
#include "workspace/screen/quick_chat/quick_chat_window.h"

namespace workspace {

void quit_when_allowed(runtime::App& app) {
    if (app.is_quitting()) return;
    const auto* check = app.try_global<QuitCheck>();
    if (check && check->may_quit && !check->may_quit(app)) return;
    quit_unasked(app);
}

void quit_unasked(runtime::App& app) {
    // What the forms kept as it was typed, and what the chats would not
    // send, is on disk before the program ends; a database held for longer
    // costs the last keep, not the quit.
    agent::keep_chat_input_for_next_start(app);
    if (!store::finish_keeping_typed(kept_typing_limit))
        QM_WARN("quitting before every typed text could be kept: the database did not answer in time");
    // The writes asked of the store's writer lane run before it ends with the
    // program, which would drop those not started.
    if (const auto* state = app.try_global<AppState>();
        state && !store::finish_lane_writes(state->store(), kept_typing_limit))
        QM_WARN("quitting before every asked write was stored: the database did not answer in time");
    app.quit();
}

namespace {

// Whether a window other than `top` is open for the user: closing `top`
// then closes one window, not the program.
bool another_window_open(const QWidget* top) {
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == top || !widget->isVisible()) continue;
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Window || type == Qt::Dialog) return true;
    }
    return false;
}

}  // namespace

void guard_last_window_close(gui::Window& window, runtime::App& app) {
    QWidget* widget = window.widget();
    if (!widget) return;
    QPointer<QWidget> top = widget->window();
    guard_close(window, [top, &app] {
        if (app.is_quitting() || !top || another_window_open(top)) return true;
        // Asked once the close event is over: the questions open dialogs in
        // this very window.
        app.defer(quit_when_allowed);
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
