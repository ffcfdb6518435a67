// The row above the mirrored screen. Its width-dependent choices use fixed
// widths per control and per character instead of measuring text, so that
// one width from the previous layout is all the row needs.

#include <cmath>

#include <fmt/format.h>

#include "device_views/devices_panel.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "ui/tip.h"

namespace device_views {

using devices::screen::NavButton;
using gui::rem;

// The result is the width the row would have if one rem were 16 px, so the fixed estimates below
// hold at any text scale: 600 px with a 20 px rem gives 480. A rem size of zero or less returns
// the width unchanged instead of dividing by it.
float width_at_16px_rem(float width, float rem_size) { return rem_size > 0 ? width / rem_size * 16.0f : width; }

// Adds fixed room for the rest of the row to the full width of the tools and folds them away when
// the sum is larger than the row. With tools of 200 the estimate is 490, or 518 with a notice, so
// a row of exactly 490 without a notice still shows them in full. Before the first layout there is
// no width, and the answer is false.
bool compact_live_tools(std::optional<float> width16, bool screen_running, float full_tools_width, bool notice_shown) {
    if (!width16 || !screen_running) return false;
    const float estimate = full_tools_width + 290.0f + (notice_shown ? 28.0f : 0.0f);
    return estimate > *width16;
}

// Subtracts the other controls from the row and divides the rest by 7.6 per character. For a width
// of 600 with a running screen, a device, no notice and tools of 200, the parts are 137, 48 and
// 209; 600 - 394 - 48 leaves 158, which is room for 20 characters.
std::size_t picker_label_room(float width16, bool screen_running, bool notice_shown, bool has_device,
                              float tools_width) {
    const float a = (screen_running ? 137.0f : 56.0f) + (notice_shown ? 24.0f : 0.0f);
    const float b = !has_device ? 0.0f : screen_running ? 48.0f : 108.0f;
    const float c = screen_running && tools_width > 0 ? tools_width + 9.0f : 0.0f;
    const float room = std::floor((width16 - (a + b + c) - 48.0f) / 7.6f);
    // A narrow row makes the room negative, and converting a negative float to an unsigned type is
    // undefined, so it becomes 0 first. The minimum of 4 also keeps the index room - 1 in
    // cut_label valid.
    return std::max<std::size_t>(4, room > 0 ? static_cast<std::size_t>(room) : 0);
}

// Returns nothing when the label fits, so the caller can tell a cut label from a whole one. The
// room must be at least 1.
std::optional<std::string> cut_label(std::string_view label, std::size_t room) {
    // Counted in Unicode scalar values: every byte that starts a UTF-8 sequence.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < label.size(); ++i)
        if ((static_cast<unsigned char>(label[i]) & 0xc0) != 0x80) starts.push_back(i);
    if (starts.size() <= room) return std::nullopt;
    // Keeps room - 1 characters, since the ellipsis takes the last place, and cuts where a
    // character starts so that no UTF-8 sequence is split. "Pixel 8 Pro" with room 7 is cut to
    // "Pixel ", loses the trailing space and becomes "Pixel…".
    std::string kept(label.substr(0, starts[room - 1]));
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t')) kept.pop_back();
    return kept + "\u2026";
}

// Builds the menu from the values in the input, not by reading the panel, and each action added
// here goes back to the panel through with_panel.
kit::PopupMenu device_more_menu(kit::PopupMenu menu, const MoreMenuInput& input, gui::Window&, runtime::App& app) {
    // The input carries the tools only when the row is compact, so their entries come first here
    // in place of the hidden bar.
    if (input.tools) menu = media::LiveTools::tools_menu(*input.tools, std::move(menu), app);
    auto panel = input.panel;
    // Wraps a panel call as a click handler. The handle is weak and copied into the handler,
    // because the menu can outlive both this function and the panel; a click after the panel is
    // gone does nothing.
    const auto with_panel = [panel](auto fn) {
        return [panel, fn](gui::Window&, runtime::App& app) {
            panel.update_if_live(app, [&](DevicesPanel& p, DevicesPanel::Cx& cx) { fn(p, cx); });
        };
    };
    menu.item({.label = "Install an APK\u2026",
               .id = "device-install-apk",
               .icon = QString("icons/package.svg"),
               .on_click = with_panel([](DevicesPanel& p, DevicesPanel::Cx& cx) { p.start_install(cx); })});
    menu.submenu(
        "Launch an app",
        [packages = input.packages, with_panel](kit::PopupMenu sub, gui::Window&, runtime::Context<kit::PopupMenu>&) {
            if (!packages || packages->empty()) return std::move(sub).label("No apps installed");
            sub.max_height(22.5f);
            for (std::size_t i = 0; i < packages->size(); ++i) {
                // The handler keeps the package name and not its index, so the click launches the
                // app shown on the row even if the list has changed since.
                sub.item({.label = (*packages)[i],
                          .id = fmt::format("device-launch-{}", i),
                          .on_click = with_panel([package = (*packages)[i]](DevicesPanel& p, DevicesPanel::Cx& cx) {
                              p.launch_package(package, cx);
                          })});
            }
            return sub;
        },
        QString("icons/play.svg"), "device-launch-menu");
    if (input.quality) {
        menu.submenu(
            "Stream quality",
            [current = *input.quality, with_panel](kit::PopupMenu sub, gui::Window&,
                                                   runtime::Context<kit::PopupMenu>&) {
                sub.label("Lower is smoother on a slow phone");
                // The values 0 to 3 are the ones quality_label names, with 1 falling to its
                // default case.
                for (std::uint8_t q = 0; q < 4; ++q) {
                    sub.item({.label = std::string(quality_label(q)),
                              .id = fmt::format("device-quality-{}", q),
                              .checked = q == current,
                              .on_click = with_panel(
                                  [q](DevicesPanel& p, DevicesPanel::Cx& cx) { p.set_stream_quality(q, cx); })});
                }
                return sub;
            },
            std::nullopt, "device-quality-menu");
    }
    return menu;
}

// The order of the steps matters: the last measured width decides whether the tools are compact,
// that decides how wide they are, and what is left decides how much of the picker's label fits.
// The first draw has no width yet and uses the full forms; the layout callback then reports one
// and the row is drawn again.
gui::Element DevicesPanel::render_toolbar(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto& m = manager.read(app);
    auto weak = cx.weak_entity();
    // Unlike current_device, this does not ask whether the device is online, so the picker still
    // names a selected device that is listed but offline.
    std::optional<devices::Device> chosen;
    if (m.selected)
        for (const auto& d : m.devices)
            if (d.serial == *m.selected) chosen = d;
    const bool running = screen.has_value();
    const std::optional<std::string> notice =
        running ? stream_notice(screen->read(app).video_mode(), screen->read(app).no_video_reason()) : std::nullopt;

    const std::optional<float> width16 =
        toolbar_width ? std::optional(width_at_16px_rem(*toolbar_width, window.rem_size())) : std::nullopt;
    // Asks for the width of the full tools even while they are compact. Using the current width
    // would let the choice undo itself, as folded tools would seem to fit.
    const bool compact = compact_live_tools(width16, running, tools.read(app).width(false, app), notice.has_value());
    // Notifies only on a change; otherwise every draw of the row would set off another
    // notification from the tools.
    if (tools.read(app).compact != compact)
        tools.update(app, [compact](media::LiveTools& t, media::LiveTools::Cx& tcx) {
            t.compact = compact;
            tcx.notify();
        });
    const float tools_width = running ? tools.read(app).width(compact, app) : 0.0f;

    std::string label = chosen ? display_name(*chosen) : m.devices.empty() ? "No device" : "Choose a device";
    std::optional<std::string> whole;
    if (width16) {
        // Whether a device counts depends on screen_serial and not on the chosen device, because
        // the controls at the right end are drawn under that same condition.
        const std::size_t room =
            picker_label_room(*width16, running, notice.has_value(), screen_serial.has_value(), tools_width);
        // The exchange puts the cut text in the label and keeps the full text in whole, which
        // later becomes the picker's tooltip.
        if (auto cut = cut_label(label, room)) whole = std::exchange(label, std::move(*cut));
    }
    const char* icon = !chosen || chosen->emulator                          ? "icons/tablet-smartphone.svg"
                       : devices::screen::is_network_device(chosen->serial) ? "icons/wifi.svg"
                                                                            : "icons/smartphone.svg";

    auto row =
        gui::div().id("device-toolbar").relative().flex_row().items_center().gap(rem(0.25)).px(rem(0.5)).py(rem(0.25));
    // Measures the row: its width is known only once it is laid out.
    row.child(gui::div()
                  .absolute()
                  .inset(gui::px(0))
                  .on_layout([weak](const QRectF& bounds, gui::Window&, runtime::App& app) {
                      weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) {
                          // This can ask for a new draw, which lays the row out again; the cycle
                          // ends because watch_toolbar_width ignores a width it already has.
                          p.watch_toolbar_width(static_cast<float>(bounds.width()), cx);
                      });
                  }));
    auto picker = kit::button(window, "device-picker").label(label).icon(icon).ghost().small();
    if (whole) picker.tooltip(ui::wrap_tip_text(*whole));
    auto manager_handle = manager;
    row.child(kit::dropdown_menu(
        "device-menu", picker,
        [manager_handle](kit::PopupMenu menu, gui::Window& w, runtime::App& a) {
            return device_menu(std::move(menu), manager_handle, w, a);
        },
        window, app));
    // An empty element that grows takes up the free space and pushes what follows to the right
    // end.
    row.child(gui::div().grow());
    const auto divider = [&] { return gui::div().flex_none().w(gui::px(1)).h(rem(1)).bg(kit::color(app, "border")); };
    if (running) {
        const auto nav = [&](const char* id, const char* icon_name, const char* tip, NavButton button) {
            return kit::icon_button(window, id, icon_name)
                .label(tip)
                .tooltip(ui::wrap_tip_text(tip))
                .small()
                .on_click([weak, button](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                    weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.press_nav(button, cx); });
                });
        };
        row.child(nav("device-back", "icons/chevron-left.svg", "Back", NavButton::Back));
        row.child(nav("device-home", "icons/house.svg", "Home", NavButton::Home));
        row.child(nav("device-recents", "icons/square.svg", "Recent apps", NavButton::RecentApps));
        row.child(divider());
        if (notice) {
            gui::Element warning = kit::icon_button(window, "device-slow-stream", "icons/triangle-alert.svg")
                                       .tooltip(ui::wrap_tip_text(*notice))
                                       .small();
            warning.text_color(kit::color(app, "warning.background"));
            row.child(std::move(warning));
        }
        // A width of 0 means there is nothing to show, so the divider after the tools is left out
        // as well.
        if (tools_width > 0) {
            row.child(gui::view(tools));
            row.child(divider());
        }
    }
    // These controls need a device the panel follows but not a running screen, so they stay
    // available while mirroring is off.
    if (screen_serial) {
        MoreMenuInput input{
            .panel = weak,
            .packages = packages,
            // An emulator's own stream has no quality to choose.
            .quality = running && !screen->read(app).has_emulator() ? std::optional(stream_quality) : std::nullopt,
            .tools = compact ? std::optional(tools) : std::nullopt};
        row.child(kit::dropdown_menu(
            "device-more-menu",
            kit::icon_button(window, "device-more", "icons/ellipsis.svg").tooltip(ui::wrap_tip_text("More")).small(),
            [input](kit::PopupMenu menu, gui::Window& w, runtime::App& a) {
                return device_more_menu(std::move(menu), input, w, a);
            },
            window, app));
        auto toggle = running ? kit::icon_button(window, "device-mirror", "icons/eye-off.svg")
                                    .tooltip("Stop mirroring: the device's screen is no longer shown here")
                              : kit::button(window, "device-mirror")
                                    .label("Mirror")
                                    .icon("icons/smartphone.svg")
                                    .ghost()
                                    .tooltip("Show the device's screen here, live");
        // The handler carries the state that was drawn, so a second click before the next draw
        // repeats the same request instead of reversing it.
        toggle.small().on_click([weak, running](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
            weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.set_mirror(!running, cx); });
        });
        if (running) toggle.label("Stop mirroring");
        row.child(std::move(toggle));
    }
    return row;
}

}  // namespace device_views
