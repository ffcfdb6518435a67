#pragma once

// The quick chat: a small window of its own with one chat panel over the
// Chats workspace, summoned from anywhere by the app-wide
// `workspace::QuickChat` action (the system-wide key, `quillmarch
// quick-chat`, the `app.quick_chat` control method). Its chat survives a
// restart through the setting "quick_chat.session", and "Open in
// Quillmarch" hands the chat over to the main window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QRectF>

#include "agent/panel/chat_panel.h"
#include "base/error.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/subscription.h"
#include "runtime/task.h"
#include "store/handle.h"

namespace kit {
class WindowTheme;
}

namespace workspace::quick_chat {

inline constexpr std::string_view quick_chat_bounds_key = "quick_chat.bounds";
inline constexpr float default_width = 440;
inline constexpr float default_height = 560;
inline constexpr float min_width = 320;
inline constexpr float min_height = 240;
inline constexpr float header_height = 40;
// The save of the bounds waits for the move or resize to pause this long.
inline constexpr std::chrono::milliseconds bounds_save_pause{500};

// The window's place and size as saved, in logical pixels.
struct Saved {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const Saved&, const Saved&) = default;
};
// {"x":..,"y":..,"width":..,"height":..}, or the four numbers as an array in
// that order; none for JSON null and anything else.
std::optional<Saved> read_saved_bounds(std::string_view text);
std::string saved_bounds_json(const Saved& saved);
// The saved bounds raised to the least size, kept when the 40-high strip at
// their top lies over a display; else the default size centred on the
// primary display.
Saved choose_bounds(const std::optional<Saved>& saved, const std::vector<QRectF>& displays, const QRectF& primary);

class QuickChatWindow {
public:
    using Cx = runtime::Context<QuickChatWindow>;

    // A view over the Chats workspace (made when missing) that shows the
    // remembered chat when it is still stored.
    [[nodiscard]] static base::Result<runtime::Entity<QuickChatWindow>> create(runtime::App& app,
                                                                               store::StoreHandle store);

    QuickChatWindow(store::StoreHandle store, std::int64_t workspace_id)
        : store(std::move(store)), workspace_id(workspace_id) {}
    QuickChatWindow(QuickChatWindow&&) = default;
    QuickChatWindow& operator=(QuickChatWindow&&) = default;

    store::StoreHandle store;
    // The Chats workspace, whose chats the quick chat's are.
    std::int64_t workspace_id = 0;
    runtime::Entity<agent::ChatPanel> chat_panel;
    gui::FocusHandle focus;
    std::vector<runtime::Subscription> subscriptions;
    // The bounds of the last move or resize, written once moving pauses.
    std::optional<Saved> pending_bounds;
    std::optional<runtime::Task<void>> save_task;

    gui::Element render(gui::Window& window, Cx& cx);

    void bounds_changed(Saved bounds, Cx& cx);
    // Hands the pending bounds, if any, to the store's writer lane, tried
    // again while the database is locked.
    void save_bounds(runtime::App& app);

    // The chat the panel shows: the stored chat being opened, else the row
    // of its current chat; none for a chat that has no row yet.
    std::optional<std::int64_t> chat_shown(const runtime::App& app) const;
    // "quick-chat-new" and `quick_chat::NewQuickChat`.
    void new_chat(Cx& cx);
    // "quick-chat-open": remembers the chat and, after this event, shows it
    // in the main window and hides this one.
    void open_in_main_window(Cx& cx);
    // A remembered chat deleted elsewhere gives way to a new chat.
    void check_session(Cx& cx);
    // Each time the window comes on screen.
    void shown(Cx& cx);
    void on_panel_event(const agent::ChatPanelEvent& event, Cx& cx);
};

// How tests put the quick chat on a window: one of theirs that is never
// shown, which they keep. Without it the program opens a top-level window
// on the display and keeps it itself.
struct QuickChatHost {
    std::function<base::Result<gui::Window*>(runtime::App&, const runtime::Entity<QuickChatWindow>&)> open;
};

// The application's quick chat, made on first show and kept (hidden) after.
struct QuickChatRecord {
    runtime::Entity<QuickChatWindow> view;
    gui::Window* window = nullptr;
    // The program's own window and its theme; none for a host's window.
    std::shared_ptr<gui::Window> owned;
    std::shared_ptr<kit::WindowTheme> theme;
    bool shown = false;
    // Of the program's windows it was the one activated last, though another
    // program (the browser) may be in front now.
    bool last_active = false;
    runtime::Subscription activation;
    // Its place among the windows that take the preferences pushed to all.
    std::weak_ptr<gui::Window*> listed;
    runtime::Subscription quit;
    // Tells the view of the window's moves and resizes.
    std::shared_ptr<QObject> bounds_watch;
};

// Shows the quick chat, making it on first use, and brings it forward with
// the focus in its composer.
[[nodiscard]] base::Result<void> open_quick_chat(runtime::App& app);
// The same, for those who only log a failure.
void show_quick_chat(runtime::App& app);
// Hides it; its chat goes on. Nothing while hidden.
void hide_quick_chat(runtime::App& app);
// What `workspace::QuickChat` does: shows it, brings it forward when it is
// shown behind another window, or hides it when it is the active window.
void toggle_quick_chat(runtime::App& app);
bool quick_chat_shown(const runtime::App& app);
// Lets go of the window and its view (at quit).
void drop_quick_chat(runtime::App& app);

}  // namespace workspace::quick_chat
