/*
 * Builds the pane's element tree anew from the panel's state, the surface's current frame and the
 * device manager. render stacks the toolbar, the screen area and the drawers, and lays
 * render_overlay over the picture. The overlay tests the manager's state in a fixed order, from
 * the SDK lookup down to no device at all, and the first match decides what the user sees. Button
 * and action callbacks run later, so they reach the panel through a weak handle and change state
 * there instead of touching the elements.
 */
#include "device_views/devices_panel.h"

#include <fmt/format.h>

#include "device_views/emulator_dialog.h"
#include "device_views/panel_parts.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "ui/empty_state.h"
#include "ui/loader.h"

// The pane: the toolbar, the screen area that keeps the picture's shape with
// the overlay that says why there is no live screen, and the drawers.

namespace device_views {

using devices::screen::NavButton;
using gui::rem;

namespace {

gui::Element status_line(gui::Window& window, runtime::App& app, std::string text) {
    return gui::div()
        .id("devices-status")
        .flex_row()
        .items_center()
        .gap(gui::px(8))
        .child(ui::Loader{.id = "devices-loader"}.render(window, app))
        .child(gui::div()
                   .text_size(rem(0.875))
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::text(std::move(text))));
}

gui::Element buttons_row() { return gui::div().flex_row().flex_wrap().justify_center().gap(gui::px(8)); }

}  // namespace

gui::Element DevicesPanel::render(gui::Window& window, Cx& cx) {
    auto weak = cx.weak_entity();
    // Wraps a panel method as an action handler. It captures the weak handle, so an action that
    // fires after the panel is gone does nothing, and the handler does not keep the panel alive.
    const auto with = [weak](auto fn) {
        return [weak, fn](const auto&, gui::Window&, runtime::App& app) {
            weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { fn(p, cx); });
        };
    };
    // ToggleMirror looks at p.screen when the action fires, not when the pane is drawn: a set
    // screen means mirroring is on, so the handler asks for the opposite.
    auto pane =
        gui::div()
            .id("devices-pane")
            .key_context(key_context)
            .size_full()
            .flex_col()
            .bg(kit::color(cx.app(), "background"))
            .text_color(kit::color(cx.app(), "foreground"))
            .on_action<Back>(with([](DevicesPanel& p, Cx& cx) { p.press_nav(NavButton::Back, cx); }))
            .on_action<Home>(with([](DevicesPanel& p, Cx& cx) { p.press_nav(NavButton::Home, cx); }))
            .on_action<RecentApps>(with([](DevicesPanel& p, Cx& cx) { p.press_nav(NavButton::RecentApps, cx); }))
            .on_action<ToggleMirror>(with([](DevicesPanel& p, Cx& cx) { p.set_mirror(!p.screen.has_value(), cx); }));
    pane.child(render_toolbar(window, cx));
    // The picture keeps the device's shape: the surface gets the largest
    // box of that shape the area holds, centred.
    auto holder = gui::div().absolute().inset(gui::px(0)).flex_col().items_center().justify_center();
    const auto& frame = surface.read(cx.app()).frame();
    // Zero sizes are kept out because the scale divides by the frame's sides, and a zero area
    // would shrink the surface to nothing. m_area is filled in by on_layout below, so until the
    // first layout has been reported the surface takes the whole area.
    if (frame && frame->width() > 0 && frame->height() > 0 && m_area.width() > 0 && m_area.height() > 0) {
        // The smaller ratio wins, so neither side overflows. A 1080 by 2400 frame in a 540 by 800
        // area gives 0.5 and 0.333; the picture becomes 360 by 800 with empty strips left and
        // right.
        const double scale = std::min(m_area.width() / frame->width(), m_area.height() / frame->height());
        holder.child(gui::div()
                         .w(gui::px(static_cast<float>(frame->width() * scale)))
                         .h(gui::px(static_cast<float>(frame->height() * scale)))
                         .child(gui::view(surface)));
    } else {
        holder.child(gui::div().size_full().child(gui::view(surface)));
    }
    auto area = gui::div().id("device-screen").grow().relative().overflow_hidden();
    // The area's size is known only after layout, one step too late for the render that asked for
    // it. The callback stores it and asks for another render, which then computes the box. The
    // equality test ends the cycle: without it, layout and notify would keep setting each other
    // off.
    area.on_layout([weak](const QRectF& bounds, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) {
            if (bounds.size() == p.m_area) return;
            p.m_area = bounds.size();
            cx.notify();
        });
    });
    area.child(std::move(holder));
    // Added after the holder, so that the overlay lies on top of the picture.
    area.child(render_overlay(window, cx));
    pane.child(std::move(area));
    pane.child(render_drawers(window, cx));
    return pane;
}

// The order of the returns is the logic: each test may rely on the earlier ones having failed.
// When moving one, check which messages it would now hide.
gui::Element DevicesPanel::render_overlay(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto& m = manager.read(app);
    auto weak = cx.weak_entity();
    // The wrapper fills the area and paints the background colour, so a message hides whatever
    // frame the surface still holds behind it.
    auto overlay = [&](gui::Element content) {
        return gui::div()
            .id("devices-overlay")
            .absolute()
            .inset(gui::px(0))
            .flex_col()
            .items_center()
            .justify_center()
            .p(rem(1.5))
            .bg(kit::color(app, "background"))
            .child(std::move(content));
    };
    // Comes before the adb test because an empty adb means "not found" only once the lookup has
    // ended.
    if (m.sdk_lookup_running) return overlay(status_line(window, app, "Looking for the Android SDK\u2026"));
    if (!m.adb)
        return overlay(ui::EmptyState{.icon = QString("icons/smartphone.svg"),
                                      .title = "Android SDK not found",
                                      .description = "Android platform tools were not found. Install Android Studio "
                                                     "(or the SDK command-line tools), or set ANDROID_HOME to your SDK "
                                                     "folder, then reopen this pane."}
                           .render(window, app));
    // Several emulators may be starting at once; the line names the first in the list.
    if (!m.starting.empty())
        return overlay(
            status_line(window, app, "Starting " + m.starting.front() + "\u2026 the first boot can take a minute."));
    // Holds a copy of the selected device. It stays empty when nothing is selected, and also when
    // the selected serial is no longer in the device list; without a mirrored screen, both cases
    // end at the "No device connected" card.
    std::optional<devices::Device> chosen;
    if (m.selected)
        for (const auto& d : m.devices)
            if (d.serial == *m.selected) {
                chosen = d;
                break;
            }
    // The title shows the raw state, so a device in state "offline" reads as its name followed by
    // "is offline". Only "unauthorized" has steps the user can take on the phone.
    if (chosen && !chosen->online())
        return overlay(ui::EmptyState{.icon = QString("icons/triangle-alert.svg"),
                                      .title = display_name(*chosen) + " is " + chosen->state,
                                      .description = chosen->state == "unauthorized"
                                                         ? "Unlock the phone and allow USB debugging for this computer."
                                                         : "The device is not ready yet."}
                           .render(window, app));
    if (screen) {
        // The error is tested before the frame, since the surface may still hold an old picture
        // from before the failure.
        if (screen_error)
            return overlay(ui::EmptyState{.icon = QString("icons/triangle-alert.svg"),
                                          .title = "The screen is not available",
                                          .description = *screen_error}
                               .render(window, app));
        if (!surface.read(app).frame()) return overlay(status_line(window, app, "Connecting to the screen\u2026"));
        // A bare element without the overlay's background leaves the live picture visible.
        return gui::div();
    }
    if (chosen) {
        auto row = buttons_row();
        row.child(kit::button(window, "card-mirror")
                      .label("Mirror screen")
                      .icon("icons/smartphone.svg")
                      .primary()
                      .small()
                      .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                          weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) { p.set_mirror(true, cx); });
                      }));
        row.child(kit::button(window, "card-logcat")
                      .label("Logcat")
                      .icon("icons/scroll-text.svg")
                      .outline()
                      .small()
                      .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                          weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) {
                              // The card's button should open the log, and toggling a drawer that
                              // is already open would close it. The Files button below has the
                              // same guard.
                              if (p.drawer != Drawer::Logcat) p.toggle_drawer(Drawer::Logcat, cx);
                          });
                      }));
        row.child(kit::button(window, "card-files")
                      .label("Files")
                      .icon("icons/folder-open.svg")
                      .outline()
                      .small()
                      .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                          weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) {
                              if (p.drawer != Drawer::Files) p.toggle_drawer(Drawer::Files, cx);
                          });
                      }));
        const std::string kind = chosen->emulator ? "Emulator" : "Phone";
        return overlay(
            ui::EmptyState{.icon = QString(chosen->emulator ? "icons/tablet-smartphone.svg" : "icons/smartphone.svg"),
                           .title = display_name(*chosen),
                           .description = kind + " connected. Mirror its screen to see and use it here, or "
                                                 "read its log and files without it. Agents can use it "
                                                 "either way.",
                           .action = std::move(row)}
                .render(window, app));
    }
    auto row = buttons_row();
    // The click handlers below outlive this call, so they capture copies: this handle, and the
    // emulator's name instead of a reference into m.
    auto manager_handle = manager;
    // At most three start buttons fit the card: five emulators give start-avd-0 to start-avd-2,
    // and an empty list gives none.
    for (std::size_t i = 0; i < std::min<std::size_t>(m.avds.size(), 3); ++i) {
        auto button =
            kit::button(window, fmt::format("start-avd-{}", i))
                .label(spaced(m.avds[i]))
                .icon("icons/play.svg")
                .small()
                .on_click([manager_handle, name = m.avds[i]](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                    manager_handle.update(
                        app, [&](devices::DeviceManager& dm, runtime::Context<devices::DeviceManager>& mcx) {
                            // The name passed is the raw one from the list; spaced() is applied to
                            // the label alone, because the emulator is known by its underscored
                            // name. The call may return nothing, so the result is tested before it
                            // is detached.
                            if (auto started = dm.start_emulator(name, mcx)) started->detach();
                        });
                });
        // The card has one primary button: the first emulator if there is one, otherwise "New
        // emulator" below.
        if (i == 0)
            button.primary();
        else
            button.outline();
        row.child(std::move(button));
    }
    auto make_one = kit::button(window, "new-avd")
                        .label("New emulator")
                        .icon("icons/plus.svg")
                        .small()
                        .on_click([manager_handle](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                            NewEmulator::open(manager_handle, w, app);
                        });
    if (m.avds.empty())
        make_one.primary();
    else
        make_one.ghost();
    row.child(std::move(make_one));
    return overlay(ui::EmptyState{.icon = QString("icons/tablet-smartphone.svg"),
                                  .title = "No device connected",
                                  .description = m.avds.empty() ? "Make an emulator, or connect a phone with USB "
                                                                  "debugging on. Agents can use it too."
                                                                : "Start an emulator, or connect a phone with USB "
                                                                  "debugging on. Agents can use it too.",
                                  .action = std::optional<gui::Element>(std::move(row))}
                       .render(window, app));
}

}  // namespace device_views
