#include "device_views/emulator_dialog.h"

#include <fmt/format.h>

#include "devices/avd_files.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/menu.h"
#include "kit/notification.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "ui/text_prompt.h"

namespace device_views {

using devices::AvdScreen;
using devices::DeviceManager;
using devices::SystemImage;
using runtime::App;

std::string_view screen_label(AvdScreen screen) {
    return screen == AvdScreen::Phone ? "Phone (1080 \u00d7 2400)" : "Tablet (2560 \u00d7 1600)";
}

std::string image_label(const SystemImage& image) {
    return fmt::format("API {} \u00b7 {} \u00b7 {}", image.api_level, image.tag_display, image.abi);
}

std::string default_emulator_name(const std::vector<SystemImage>& images) {
    return images.empty() ? "Phone" : fmt::format("Phone API {}", images.front().api_level);
}

void NewEmulator::select_image(std::size_t index, Cx& cx) {
    selected_image = index;
    cx.notify();
}

void NewEmulator::choose_screen(AvdScreen screen, Cx& cx) {
    avd_screen = screen;
    cx.notify();
}

void NewEmulator::set_create_error(std::string text, Cx& cx) {
    create_error = std::move(text);
    cx.notify();
}

namespace {

gui::Element field(const App& app, std::string label, gui::Element control) {
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.25f))
        .child(gui::div().text_xs().text_color(kit::color(app, "muted.foreground")).child(std::move(label)))
        .child(std::move(control));
}

gui::Element screen_buttons(gui::Window& window, runtime::WeakEntity<NewEmulator> dialog, AvdScreen current) {
    gui::Element row = gui::div().flex_row().gap(gui::rem(0.5f));
    for (AvdScreen screen : {AvdScreen::Phone, AvdScreen::Tablet}) {
        const std::string label(screen_label(screen));
        kit::Button button = kit::button(window, label)
                                 .label(label)
                                 .small()
                                 .on_click([dialog, screen](const gui::ClickEvent&, gui::Window&, App& app) {
                                     dialog.update_if_live(app, [&](NewEmulator& d, NewEmulator::Cx& cx) {
                                         d.choose_screen(screen, cx);
                                     });
                                 });
        if (screen == current)
            button.primary().selected();
        else
            button.outline();
        row.child(std::move(button));
    }
    return row;
}

}  // namespace

gui::Element NewEmulator::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    auto weak = cx.weak_entity();
    gui::Element body = gui::div()
                            .id("new-emulator")
                            .w_full()
                            .flex_col()
                            .gap(gui::rem(0.75f))
                            .text_color(kit::color(app, "foreground"));
    if (system_images.empty()) {
        return body.child(gui::div()
                              .id("avd-no-images")
                              .text_sm()
                              .whitespace_normal()
                              .child("No Android system images are installed. Install one in Android Studio (Tools "
                                     "\u2192 SDK Manager \u2192 "
                                     "SDK Platforms, \u201cShow package details\u201d), then come back."));
    }
    body.child(
        field(app, "Name", gui::div().w_full().child(kit::text_field(window, "avd-name", avd_name_input).build())));
    const std::size_t chosen = std::min(selected_image, system_images.size() - 1);
    auto images = system_images;
    body.child(field(
        app, "System image",
        kit::dropdown_menu(
            "avd-image-menu",
            kit::button(window, "avd-image").label(image_label(system_images[chosen])).icon("icons/chevron-down.svg"),
            [weak, images, chosen](kit::PopupMenu menu, gui::Window&, auto&) {
                for (std::size_t i = 0; i < images.size(); ++i)
                    menu.item({.label = image_label(images[i]),
                               .id = fmt::format("avd-image-{}", i),
                               .checked = i == chosen,
                               .on_click = [weak, i](gui::Window&, App& a) {
                                   weak.update_if_live(a, [&](NewEmulator& d, Cx& dcx) { d.select_image(i, dcx); });
                               }});
                return menu;
            },
            window, cx.app())));
    body.child(field(app, "Screen", screen_buttons(window, weak, avd_screen)));
    if (create_error)
        body.child(gui::div()
                       .id("avd-error")
                       .text_xs()
                       .whitespace_normal()
                       .role(gui::AccessRole::Alert)
                       .text_color(kit::color(app, "danger.background"))
                       .child(*create_error));
    return body;
}

bool create_and_start(const runtime::Entity<NewEmulator>& dialog, bool has_images,
                      const runtime::Entity<DeviceManager>& manager, gui::Window& window, App& app) {
    if (!has_images) return true;
    const NewEmulator& d = dialog.read(app);
    const std::string name = d.avd_name_input.text();
    const SystemImage image = d.system_images[std::min(d.selected_image, d.system_images.size() - 1)];
    const AvdScreen screen = d.avd_screen;
    base::Result<std::string> made = manager.update(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
        return m.create_avd(name, image, screen, cx);
    });
    if (!made) {
        dialog.update(app,
                      [&](NewEmulator& e, NewEmulator::Cx& cx) { e.set_create_error(made.error().with_causes(), cx); });
        return false;
    }
    manager.update(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
        if (auto started = m.start_emulator(*made, cx)) started->detach();
    });
    kit::notify(window, kit::Notification{.id = "emulator-made",
                                          .title = std::nullopt,
                                          .message = fmt::format("Made {}; it is starting.", name),
                                          .kind = gui::NotificationKind::Success});
    return true;
}

runtime::Entity<NewEmulator> NewEmulator::open(runtime::Entity<DeviceManager> manager, gui::Window& window, App& app) {
    const std::optional<std::filesystem::path> sdk = manager.read(app).sdk_paths.sdk;
    std::vector<SystemImage> images = sdk ? devices::scan_system_images(*sdk) : std::vector<SystemImage>{};
    gui::TextInput name;
    name.model().set_text(default_emulator_name(images));
    const bool has_images = !images.empty();
    auto dialog = app.new_entity<NewEmulator>([&](Cx&) {
        NewEmulator d;
        d.system_images = std::move(images);
        d.avd_name_input = name;
        return d;
    });
    auto number = std::make_shared<std::uint64_t>(0);
    // A click beside the name field (a screen button, say) gives the keys to
    // the body rather than to the dialog, whose own Enter would only close it.
    const gui::FocusHandle body_focus;
    auto on_ok = [dialog, has_images, manager, number](gui::Window& w, App& a) {
        if (create_and_start(dialog, has_images, manager, w, a)) w.close_dialog(*number);
    };
    *number = kit::open_dialog(
        window, kit::Dialog{.id = "new-emulator-dialog",
                            .title = "New emulator",
                            .body = [dialog, on_ok, body_focus](gui::Window&, App&) -> gui::Element {
                                return gui::div()
                                    .flex_col()
                                    .w_full()
                                    .track_focus(body_focus)
                                    .on_action<gui::menu::Confirm>(
                                        [on_ok](const gui::menu::Confirm&, gui::Window& w, App& a) { on_ok(w, a); })
                                    .child(gui::view(dialog));
                            },
                            .width = gui::rem(28.75f),
                            .buttons = has_images ? ui::dialog_footer("Create and start", true, on_ok)
                                                  : ui::dialog_footer("Close", false, on_ok),
                            .close_button = false,
                            .initial_focus = name.focus_handle()});
    return dialog;
}

}  // namespace device_views
