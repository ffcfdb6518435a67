#pragma once

// The companion character: one entity for the whole program, with at most
// one small window above every other window, in a bottom corner of a
// display, while another window of the program is open. It keeps the
// user's choices, what the agents are doing (told once a second by the
// attention loop) and its menu, and opens a new window whenever what the
// window was placed for changes; a window is never moved in place.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QRectF>

#include "base/error.h"
#include "companion/activity.h"
#include "companion/placement.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "store/handle.h"
#include "workspace/app/companion_screens.h"
#include "workspace/app/companion_settings.h"

namespace companion {

class Companion;
using Settings = workspace::CompanionSettings;

// Brings the program forward and opens what a card's key names; with no
// key, a workspace window.
using OpenHook = std::function<void(std::optional<std::string> key, runtime::App&)>;
// Gives a new companion window the workspace's theme before it is drawn.
using PrepareWindow = std::function<void(gui::Window&, runtime::App&)>;

// How the companion meets the desktop: the program's own, or a test's.
struct Desktop {
    std::function<std::vector<workspace::companion::Display>()> displays;
    // Whether a window of the program other than the companion's is open.
    std::function<bool(runtime::App&)> others_open;
    // Calls `closed` (deferred) whenever one of the program's other windows
    // has closed; given again at every sync, it watches each window once.
    std::function<void(runtime::App&, std::function<void(runtime::App&)> closed)> watch_closing;
    // A shown window at the bounds (screen coordinates) that draws the companion.
    std::function<base::Result<std::unique_ptr<gui::Window>>(runtime::App&, const runtime::Entity<Companion>&,
                                                             const QRectF& bounds, const PrepareWindow&)>
        open_window;
};
Desktop program_desktop();

class Companion {
public:
    using Cx = runtime::Context<Companion>;

    Companion(store::StoreHandle store, OpenHook open_hook, PrepareWindow prepare_window, Desktop desktop);

    Settings settings;
    Activity activity;

    // The menu: its page (or `menu_closed`), open exactly while
    // `menu_opened_at` holds when it was opened or last turned a page.
    std::uint8_t menu_page = menu_closed;
    std::optional<runtime::Instant> menu_opened_at;
    std::optional<runtime::Task<void>> menu_close_task;

    // The placement a window is being opened for.
    std::optional<Placement> pending_placement;
    struct Shown {
        std::unique_ptr<gui::Window> window;
        Placement placement;
        QRectF bounds;
    };
    std::optional<Shown> window;
    std::optional<runtime::Task<void>> ticker;
    // The cards as last drawn, whose last one a click on the character opens.
    std::vector<Card> drawn_cards;

    // ----- Settings
    void change_settings(const std::function<void(Settings&)>& change, Cx& cx);
    void hide(Cx& cx);

    // ----- Activity
    void set_activity(const ActivityUpdate& update, Cx& cx);
    void show_demo(Cx& cx);
    std::vector<Card> cards(runtime::Instant now) const { return activity.cards(now); }
    Pose pose(runtime::Instant now) const;
    void open_card(std::optional<std::string> key, Cx& cx);
    void dismiss_card(const Card& card, Cx& cx);
    void ensure_ticker(Cx& cx);
    bool tick(Cx& cx);

    // ----- Window
    void sync_window(Cx& cx);
    void close_window(Cx& cx);
    void window_opened(base::Result<std::unique_ptr<gui::Window>> opened, const Placement& placement,
                       const QRectF& bounds, Cx& cx);
    // The placement the view draws for in that window.
    Placement drawn_placement(const gui::Window& window, float font_size) const;

    // ----- Menu
    bool menu_open() const { return menu_opened_at.has_value(); }
    void set_menu_page(std::uint8_t page, Cx& cx);
    void toggle_menu(Cx& cx);
    void menu_hover_changed(bool hovered, Cx& cx);
    std::vector<workspace::companion::Display> displays() const { return m_desktop.displays(); }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    store::StoreHandle m_store;
    OpenHook m_open_hook;
    PrepareWindow m_prepare_window;
    Desktop m_desktop;
    // The placement whose failed opening was already warned of.
    std::optional<Placement> m_warned;
};

// The one companion of the program.
struct GlobalCompanion {
    runtime::Entity<Companion> entity;
};

// Makes the companion once; a second call changes nothing. It opens no
// window itself: the first activity update after a workspace window opened does.
void open_companion_window(store::StoreHandle store, OpenHook open_hook, PrepareWindow prepare_window,
                           runtime::App& app, Desktop desktop = program_desktop());
// The attention loop's update; dropped before the companion exists.
void report_activity(const ActivityUpdate& update, runtime::App& app);
// "Show what it does".
void try_companion(runtime::App& app);
// The running companion's choices, or the defaults before it exists.
Settings current_settings(const runtime::App& app);

// Makes the companion from the program's store with the workspace's open
// hook and window preparation, and connects it to the attention loop, the
// settings page and the companion button.
void install(runtime::App& app, Desktop desktop = program_desktop());

}  // namespace companion
