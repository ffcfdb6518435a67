#pragma once

// The Browser tool of a workspace: the built-in browser's live page under an
// address bar, its state when no page shows, the page's dialogs, and the
// drawer of its console and network logs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "gui/input.h"
#include "gui/keys/action.h"
#include "gui/window.h"
#include "media/live_tools.h"
#include "media/surface_view.h"
#include "runtime/app.h"
#include "workspace/root/actions.h"

namespace browser {

enum class DrawerTab : std::uint8_t { Console, Network };

// What the drawer sends to a chat: a title and the message.
struct ChatPayload {
    std::string title;
    std::string message;
};

class BrowserPanel {
public:
    using Cx = runtime::Context<BrowserPanel>;

    // The workspace's panel. Its browser is found or made first, so that it
    // outlives the panel to the program's end (what is still held then goes
    // newest first): a shown panel's release still tells its browser.
    static runtime::Entity<BrowserPanel> create(runtime::App& app, std::int64_t project_id);
    static BrowserPanel make(runtime::Entity<Browser> browser, Cx& cx);

    runtime::Entity<Browser> browser;
    runtime::Entity<media::SurfaceView> surface;
    runtime::Entity<media::LiveTools> tools;
    gui::TextInput address;
    // The address bar just took the focus: the press that gave it leaves
    // the whole address selected rather than a caret where it landed.
    bool select_address_on_press = false;
    bool errors_only = false;
    bool visible = false;
    std::optional<DrawerTab> drawer;
    // The toolbar's last measured width in whole pixels.
    std::optional<float> toolbar_width;

    void set_visible(bool shown, Cx& cx);
    void toggle_drawer(DrawerTab tab, Cx& cx);
    void toggle_errors_only(Cx& cx);
    // The open log as a message for the chat; none when it has no lines.
    std::optional<ChatPayload> log_for_chat(const runtime::App& app) const;
    void send_log_to_chat(Cx& cx);
    void open_address(const std::string& typed, gui::Window& window, Cx& cx);
    void choose_browser(gui::Window& window, Cx& cx);
    void track_width(const QRectF& bounds, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    void on_browser_event(const BrowserEvent& event, gui::Window* window, Cx& cx);
    void on_surface_event(const media::SurfaceEvent& event, Cx& cx);
    void pick_element(QPointF at, Cx& cx);

    std::vector<runtime::Subscription> m_subscriptions;
    runtime::Task<void> m_clipboard_task;
    runtime::Task<void> m_choose_task;
    runtime::Task<void> m_pick_task;
    // The window that draws the panel, which knows where the keys are.
    std::weak_ptr<gui::Window*> m_window;
};

// Whether the live tools go compact in a toolbar of `width` pixels at
// `rem` pixels: the rest of the toolbar needs 320 pixels at a 16-pixel rem
// beside the tools' full width.
inline constexpr float toolbar_room_beside_tools = 320;
bool compact_tools(std::optional<float> width, float rem, float tools_full_width);

// The overlay's texts for a state: title, text and the ids of its buttons.
struct StateOverlay {
    QString icon;
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
};
std::optional<StateOverlay> state_overlay(const Browser& browser);
std::string dialog_title(std::string_view kind);
// What the pane says over a page that asks for an HTTP sign-in: the whole
// address to type, taken from the page when it is the one that asked; a
// proxy's, which no address can answer, says so.
std::string sign_in_text(std::string_view host, std::string_view page, bool proxy);

// "Console" / "Console · 3" / "Console · 1 ✕": a drawer tab's label and
// whether it shows errors.
std::pair<std::string, bool> drawer_tab_label(std::string_view name, std::size_t total, std::size_t errors);

// One drawer row: its text, its colour's theme key, if any, and where it
// was logged ("page.html:12"), if known.
struct LogRow {
    std::string text;
    std::optional<std::string> color;
    std::optional<std::string> source;
};
// A console entry's place as a console's margin shows it: the file's name
// ("(index)" for a folder's address) and the line, from
// "<address>:<line>[:<column>]".
std::optional<std::string> console_source(std::string_view location);
inline constexpr std::size_t drawer_row_limit = 200;
std::vector<LogRow> console_rows(const PageLog& log, bool errors_only, std::size_t cap = drawer_row_limit);
std::vector<LogRow> network_rows(const PageLog& log, bool errors_only, std::size_t cap = drawer_row_limit);

// The message the drawer sends: "<title> from <address>:" and the last 60
// lines in a code block; none when there are no lines.
std::optional<std::string> log_text_for_chat(const Browser& browser, DrawerTab kind, bool errors_only);
// The browser's logs as one text for a workspace's gathering; none when empty.
std::optional<std::string> browser_logs_text(const Browser& browser);

}  // namespace browser
