/*
 * Keeps one small floating window in step with the settings, the agents' activity and the menu.
 * Changes go through the Companion entity and end in sync_window, which works out the placement
 * wanted and compares it with the one shown or pending. A difference leads to a deferred opening,
 * and window_opened then swaps the new window in and retires the old one. A ticker runs while
 * something moves and calls sync_window at each step, so cards that come and go with time also
 * change the window. At the end, install creates the entity and connects it to the rest of the
 * program through globals.
 */
#include "companion/companion.h"

#include <map>

#include <QGuiApplication>

#include "base/log.h"
#include "companion/sprites.h"
#include "kit/theme.h"
#include "workspace/app_state.h"
#include "workspace/root/windows.h"
#include "workspace/screen/attention.h"
#include "workspace/screen/companion_button.h"

namespace companion {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Sets the pace of the animation and also how finely expiry is noticed: a bubble or menu can
// outlast its time by about one step.
constexpr auto ticker_step = milliseconds(280);
constexpr auto menu_close_delay = milliseconds(900);
constexpr auto menu_life = seconds(30);

#define QM_COMPANION_LOG(level, ...) QM_LOG_TO(workspace::companion_log_target, level, __VA_ARGS__)

// A window goes on the next turn of the event loop: it may be the one whose
// click got here, and a window is never deleted under its own event.
void retire(std::unique_ptr<gui::Window> window, runtime::App& app) {
    // Callers may pass an empty pointer; then there is nothing to close or delete.
    if (!window) return;
    window->close();
    app.spawn([held = std::shared_ptr<gui::Window>(std::move(window))](runtime::App& a) mutable -> runtime::Task<void> {
           // A zero timer still suspends the task, so the reset below runs after the current event
           // has been handled.
           co_await a.timer(runtime::Duration{});
           held.reset();
       })
        .detach();
}

// Gives a copy, or none when the display with this id is no longer connected.
std::optional<workspace::companion::Display> find_display(const std::vector<workspace::companion::Display>& displays,
                                                          const std::string& id) {
    for (const auto& display : displays)
        if (display.id == id) return display;
    return std::nullopt;
}

}  // namespace

// Members are initialised in the order the class declares them, so settings has to stand before
// m_store there: it reads the handle that m_store moves from.
Companion::Companion(store::StoreHandle store, OpenHook open_hook, PrepareWindow prepare_window, Desktop desktop)
    : settings(workspace::companion::load_settings(store)),
      m_store(std::move(store)),
      m_open_hook(std::move(open_hook)),
      m_prepare_window(std::move(prepare_window)),
      m_desktop(std::move(desktop)) {}

// ----- Settings

void Companion::change_settings(const std::function<void(Settings&)>& change, Cx& cx) {
    // The change is applied in memory first, so the save and the sync both see the new values. The
    // notify is needed for settings outside Placement, such as the character, which leave the
    // window as it is and only need a redraw.
    change(settings);
    workspace::companion::save_settings_in_background(cx.app(), m_store, settings);
    sync_window(cx);
    cx.notify();
}

void Companion::hide(Cx& cx) {
    // The window closes within this call, through the first branch of sync_window, and the choice
    // is saved like other settings.
    change_settings([](Settings& s) { s.on = false; }, cx);
}

// ----- Activity

void Companion::set_activity(const ActivityUpdate& update, Cx& cx) {
    const bool changed = activity.apply(update, cx.now());
    // Runs even when apply reports no change: an ended turn adds a bubble, and one more card can
    // call for a different placement.
    sync_window(cx);
    if (changed) cx.notify();
}

void Companion::show_demo(Cx& cx) {
    activity.start_demo(cx.now());
    // No demonstration cards exist in the first three seconds. This sync gets the ticker going,
    // and a later tick finds the two cards and asks for the larger placement.
    sync_window(cx);
    cx.notify();
}

Pose Companion::pose(runtime::Instant now) const {
    Pose pose = activity.pose(now, settings.colour_at_rest);
    // Activity leaves the sprite null, so a pose has to come from here to be drawable. The cell
    // size keeps its default.
    pose.sprite = &sprite_of(settings.character);
    return pose;
}

void Companion::open_card(std::optional<std::string> key, Cx& cx) {
    std::optional<std::string> target = activity.open(key);
    // Deferred so that the hook runs after this entity's update has ended and may itself reach the
    // companion. It is called without a key too, for a demonstration card or a click with no card,
    // and the hook decides what that means.
    cx.defer([hook = m_open_hook, target = std::move(target)](runtime::App& app) {
        if (hook) hook(target, app);
    });
    sync_window(cx);
    cx.notify();
}

void Companion::dismiss_card(const Card& card, Cx& cx) {
    activity.dismiss(card);
    sync_window(cx);
    cx.notify();
}

void Companion::ensure_ticker(Cx& cx) {
    const bool moving = activity.animates(cx.now(), menu_open());
    // A pending placement counts as a window, so the ticker is not stopped while a replacement is
    // still being opened.
    if (!moving || (!window && !pending_placement)) {
        ticker.reset();
        return;
    }
    // A running ticker is left alone. Restarting it on each sync would begin the wait anew, and
    // frequent updates could then hold the animation still.
    if (ticker) return;
    ticker = cx.spawn([](runtime::WeakEntity<Companion> self, runtime::App& app) -> runtime::Task<void> {
        for (;;) {
            co_await app.timer(ticker_step);
            bool go_on = false;
            // The task holds the entity weakly, so it does not keep the companion alive; a failed
            // update means the entity is gone.
            if (!self.update(app, [&](Companion& c, Cx& ccx) { go_on = c.tick(ccx); })) co_return;
            if (!go_on) break;
        }
        (void)self.update(app, [](Companion& c, Cx& ccx) {
            // Back to the first frame for the next run. Clearing the handle below lets
            // ensure_ticker start that run.
            c.activity.tick = 0;
            ccx.notify();
            c.ticker.reset();
        });
    });
}

bool Companion::tick(Cx& cx) {
    const runtime::Instant now = cx.now();
    // Must come before the sync and the final check: both look at the bubbles, and expired ones
    // would otherwise still count as cards and as movement.
    activity.step(now);
    // The time counts from the last page change, as set_menu_page records a new start for each
    // page it opens.
    if (menu_opened_at && now - *menu_opened_at > menu_life) menu_opened_at.reset();
    sync_window(cx);
    cx.notify();
    return activity.animates(now, menu_open());
}

// ----- Window

void Companion::sync_window(Cx& cx) {
    runtime::App& app = cx.app();
    if (!settings.on) {
        // Cleared so that turning the companion on again does not bring back an old menu.
        menu_opened_at.reset();
        close_window(cx);
        return;
    }
    // Asked on each sync, because windows opened since the last one need watching too. An
    // implementation therefore has to cope with repeated calls, as program_desktop does by
    // remembering the roots it watches.
    if (m_desktop.watch_closing)
        m_desktop.watch_closing(app, [self = cx.weak_entity()](runtime::App& a) {
            (void)self.update(a, [](Companion& c, Cx& ccx) {
                // One window closing is not enough: the companion goes when no other window is
                // left.
                if (!c.m_desktop.others_open(ccx.app())) c.close_window(ccx);
            });
        });
    if (!m_desktop.others_open(app)) {
        close_window(cx);
        return;
    }
    // Past shown_cards the count in the placement stays fixed and only more_cards tells of the
    // rest, so further cards do not cause a new window. The theme's font size is part of the
    // placement, so changing it does.
    const std::size_t total = activity.cards(cx.now()).size();
    const auto displays = m_desktop.displays();
    Placement placement{.display = std::nullopt,
                        .menu_rows = std::nullopt,
                        .cards = static_cast<std::uint32_t>(std::min<std::size_t>(total, shown_cards)),
                        .font_size = kit::active_theme(app).font_size,
                        .corner = settings.corner,
                        .more_cards = total > shown_cards,
                        .size = settings.size};
    // If the saved screen is not connected, the display stays unset and the main one is used
    // below. The setting itself is not touched, so the companion returns once that screen is back.
    if (!settings.screen.empty())
        for (const auto& display : displays)
            if (!display.uuid.empty() && display.uuid == settings.screen) {
                placement.display = display.id;
                break;
            }
    if (menu_open()) placement.menu_rows = menu_rows(MenuPage(menu_page), displays.size());
    const auto chosen_display = [&]() -> std::optional<workspace::companion::Display> {
        if (placement.display) return find_display(m_desktop.displays(), *placement.display);
        for (const auto& display : displays)
            if (display.main) return display;
        return std::nullopt;
    };
    // This opening is already on its way; asking again would queue a second one.
    if (pending_placement == placement) {
        ensure_ticker(cx);
        return;
    }
    if (window && window->placement == placement) {
        // A new resolution or panel can leave the window off its work area:
        // only then is it placed anew.
        const auto shown_on = chosen_display();
        // The bounds compared are those the window was opened with. With no display to check
        // against, the window also stays where it is.
        if (!shown_on || shown_on->work_area.contains(window->bounds)) {
            ensure_ticker(cx);
            return;
        }
    }
    const std::optional<workspace::companion::Display> chosen = chosen_display();
    if (!chosen) {
        close_window(cx);
        return;
    }
    const QRectF bounds = window_bounds(placement, chosen->work_area);
    // Set before deferring, as it serves as the ticket for the opening: the deferred call goes
    // ahead only if it still finds this same placement. A later sync that wants another one, or
    // close_window, changes it and so cancels this request.
    pending_placement = placement;
    cx.defer([self = cx.weak_entity(), placement, bounds, open = m_desktop.open_window,
              prepare = m_prepare_window](runtime::App& a) {
        auto entity = self.upgrade();
        if (!entity || entity.read(a).pending_placement != placement) return;
        // Called outside an entity update, because the new window takes the entity as its view and
        // may read it while it is being built.
        auto opened = open(a, entity, bounds, prepare);
        entity.update(a, [&](Companion& c, Cx& ccx) { c.window_opened(std::move(opened), placement, bounds, ccx); });
    });
}

void Companion::close_window(Cx& cx) {
    // Also cancels an opening that is deferred but has not run yet.
    pending_placement.reset();
    if (window) {
        // The window is taken out and the record cleared before it is closed, so anything that
        // runs during the close already finds no window here.
        std::unique_ptr<gui::Window> old = std::move(window->window);
        window.reset();
        retire(std::move(old), cx.app());
    }
    ticker.reset();
}

void Companion::window_opened(base::Result<std::unique_ptr<gui::Window>> opened, const Placement& placement,
                              const QRectF& bounds, Cx& cx) {
    pending_placement.reset();
    if (opened) {
        // Moving from an optional leaves it engaged with emptied contents, so the next line has to
        // assign a whole new record. The old window is retired after the new one is in place,
        // which avoids a gap with nothing on screen.
        std::optional<Shown> previous = std::move(window);
        window = Shown{.window = std::move(*opened), .placement = placement, .bounds = bounds};
        if (previous) retire(std::move(previous->window), cx.app());
        m_warned.reset();
    } else if (m_warned != placement) {
        // Every sync asks again; one warning says it, the rest are for debugging.
        QM_COMPANION_LOG(base::log::Level::Warn, "the companion could not be shown: {}", opened.error().with_causes());
        // Only the latest failed placement is remembered. Failures for A, A, B, A give warn,
        // debug, warn, warn; a success clears the memory. A window shown before the failure is
        // kept with its old placement, so the next sync tries again.
        m_warned = placement;
    } else {
        QM_COMPANION_LOG(base::log::Level::Debug, "the companion could not be shown: {}", opened.error().with_causes());
    }
    ensure_ticker(cx);
    cx.notify();
}

Placement Companion::drawn_placement(const gui::Window& drawn, float font_size) const {
    // Windows are told apart by address, since during a swap the old and the new one can both be
    // drawn. One that is not recorded yet, as while it is being opened, gets the pending
    // placement.
    if (window && window->window.get() == &drawn) return window->placement;
    if (pending_placement) return *pending_placement;
    return Placement{.display = std::nullopt,
                     .menu_rows = std::nullopt,
                     .cards = 0,
                     .font_size = font_size,
                     .corner = settings.corner,
                     .more_cards = false,
                     .size = settings.size};
}

// ----- Menu

void Companion::set_menu_page(std::uint8_t page, Cx& cx) {
    menu_page = page;
    if (page == menu_closed)
        menu_opened_at.reset();
    else
        menu_opened_at = cx.now();
    // Choosing a page cancels a close that was counting down since the pointer left.
    menu_close_task.reset();
    sync_window(cx);
    cx.notify();
}

void Companion::toggle_menu(Cx& cx) { set_menu_page(menu_open() ? menu_closed : std::uint8_t(MenuPage::Main), cx); }

void Companion::menu_hover_changed(bool hovered, Cx& cx) {
    // Coming back within 900 ms keeps the menu open. Leaving again starts a full new wait, as the
    // new task replaces the held one.
    if (hovered || !menu_open()) {
        menu_close_task.reset();
        return;
    }
    menu_close_task = cx.spawn([](runtime::WeakEntity<Companion> self, runtime::App& app) -> runtime::Task<void> {
        co_await app.timer(menu_close_delay);
        (void)self.update(app, [](Companion& c, Cx& ccx) { c.set_menu_page(menu_closed, ccx); });
    });
}

// ----- Entry points

Desktop program_desktop() {
    return Desktop{
        .displays = [] { return workspace::companion::connected_displays(); },
        .others_open = [](runtime::App& app) { return !workspace::workspace_windows(app).empty(); },
        .watch_closing =
            [](runtime::App& app, std::function<void(runtime::App&)> closed) {
                // The roots watched so far, by entity; a root's window closes with it.
                struct Watched {
                    std::map<runtime::EntityId, runtime::Subscription> roots;
                };
                // Created on first use and kept as a global, so later calls find the roots that
                // are already watched.
                if (!app.has_global<Watched>()) app.set_global(Watched{});
                for (const auto& root : workspace::Windows::workspaces(app)) {
                    if (app.global<Watched>().roots.contains(root.entity_id())) continue;
                    const runtime::EntityId id = root.entity_id();
                    // The subscription is stored in the map, which keeps the observer alive until
                    // the root is released.
                    auto subscription = app.observe_release(root, [closed, id](workspace::Workspace&, runtime::App& a) {
                        // Deferred for two reasons: erasing the entry destroys the subscription
                        // whose callback is running, and the release should be complete before
                        // closed asks which windows are still open.
                        a.defer([closed, id](runtime::App& later) {
                            later.update_global<Watched>([id](Watched& w) { w.roots.erase(id); });
                            closed(later);
                        });
                    });
                    app.update_global<Watched>([&](Watched& w) { w.roots.emplace(id, std::move(subscription)); });
                }
            },
        .open_window = [](runtime::App& app, const runtime::Entity<Companion>& entity, const QRectF& bounds,
                          const PrepareWindow& prepare) -> base::Result<std::unique_ptr<gui::Window>> {
            // Only X11 lets a program place a window at screen coordinates
            // and keep it above the others.
            if (QGuiApplication::platformName() != QStringLiteral("xcb"))
                return base::fail(fmt::format("the desktop ({}) cannot keep a window above the others",
                                              QGuiApplication::platformName().toStdString()));
            auto window = std::make_unique<gui::Window>(app, gui::AnyView(entity),
                                                        gui::WindowOptions{.title = QStringLiteral("Companion"),
                                                                           .size = bounds.size(),
                                                                           .min_size = {0, 0},
                                                                           .centered = false,
                                                                           .rem_size = kit::active_theme(app).font_size,
                                                                           .headless = false,
                                                                           .embedded = false,
                                                                           .floating = bounds.topLeft()});
            // Preparation and background come before show, so the window first appears already set
            // up.
            if (prepare) prepare(*window, app);
            window->set_background(gui::WindowBackground::Transparent);
            window->show();
            return window;
        }};
}

void open_companion_window(store::StoreHandle store, OpenHook open_hook, PrepareWindow prepare_window,
                           runtime::App& app, Desktop desktop) {
    // The first call wins; a later one leaves the existing companion and its hooks as they are. No
    // window is opened here: that waits for the first sync_window that finds the setting on and
    // another window open.
    if (app.has_global<GlobalCompanion>()) return;
    auto entity = app.new_entity<Companion>([&] {
        return Companion(std::move(store), std::move(open_hook), std::move(prepare_window), std::move(desktop));
    });
    app.set_global(GlobalCompanion{.entity = entity});
}

void report_activity(const ActivityUpdate& update, runtime::App& app) {
    const auto* global = app.try_global<GlobalCompanion>();
    // An update that arrives before the companion exists is dropped, not kept for later.
    if (!global) return;
    global->entity.update(app, [&](Companion& c, Companion::Cx& cx) { c.set_activity(update, cx); });
}

void try_companion(runtime::App& app) {
    const auto* global = app.try_global<GlobalCompanion>();
    if (!global) return;
    global->entity.update(app, [](Companion& c, Companion::Cx& cx) { c.show_demo(cx); });
}

Settings current_settings(const runtime::App& app) {
    const auto* global = app.try_global<GlobalCompanion>();
    // Without a companion, callers get the default settings, not the stored ones.
    return global ? global->entity.read(app).settings : Settings{};
}

namespace {

// Maps the attention module's activity to the companion's own types. An error takes precedence
// over a stop: an item with both flags gets outcome 1 and its card reads as stopped with an error.
ActivityUpdate update_of(const workspace::attention::CompanionActivity& activity) {
    ActivityUpdate update{.waiting = {}, .events = {}, .working = activity.working};
    for (const auto& item : activity.waiting)
        update.waiting.push_back({.key = item.id, .title = item.title, .detail = item.text});
    for (const auto& ended : activity.ended)
        update.events.push_back({.key = ended.id,
                                 .title = ended.title,
                                 .detail = ended.text,
                                 .outcome = std::uint8_t(ended.error     ? 1
                                                         : ended.stopped ? 2
                                                                         : 0)});
    return update;
}

}  // namespace

void install(runtime::App& app, Desktop desktop) {
    const auto* state = app.try_global<workspace::AppState>();
    // The store comes from the application state, so without it nothing is installed, neither the
    // companion nor the globals below.
    if (!state) return;
    open_companion_window(
        state->store(),
        [](std::optional<std::string> key, runtime::App& a) {
            if (key)
                workspace::bring_main_window_forward(a, *key);
            else
                workspace::bring_main_window_forward(a);
        },
        workspace::prepare_companion_window, app, std::move(desktop));
    app.set_global(workspace::CompanionHost{.current = [](const runtime::App& a) { return current_settings(a); },
                                            .edit =
                                                [](const std::function<void(Settings&)>& edit, runtime::App& a) {
                                                    // Changes the settings in memory only. Unlike
                                                    // change_settings it neither saves nor syncs, so the
                                                    // window keeps its old placement until follow or
                                                    // another sync runs.
                                                    if (const auto* global = a.try_global<GlobalCompanion>())
                                                        global->entity.update(a,
                                                                              [&](Companion& c) { edit(c.settings); });
                                                },
                                            .follow =
                                                [](runtime::App& a) {
                                                    if (const auto* global = a.try_global<GlobalCompanion>())
                                                        global->entity.update(a, [](Companion& c, Companion::Cx& cx) {
                                                            c.sync_window(cx);
                                                            cx.notify();
                                                        });
                                                }});
    app.set_global(workspace::CompanionDemo{.show_demo = try_companion});
    // Checked once, at install: the attention global has to exist by now for activity to reach the
    // companion this way.
    if (app.has_global<workspace::attention::Attention>())
        app.update_global<workspace::attention::Attention>([](workspace::attention::Attention& attention) {
            attention.sources.companion_activity = [](runtime::App& a,
                                                      const workspace::attention::CompanionActivity& activity) {
                report_activity(update_of(activity), a);
            };
        });
}

}  // namespace companion
