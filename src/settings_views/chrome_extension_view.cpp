#include "settings_views/chrome_extension_view.h"

#include <fmt/format.h>

#include "base/log.h"
#include "chrome_link/chrome_extension.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "ui/copy_notice.h"
#include "ui/home_path.h"
#include "workspace/app/settings_opening.h"

namespace settings_views {

namespace {

std::string link_text(const runtime::App& app) {
    auto chrome = browser::agent_chrome(app);
    if (!chrome) return "Agents' Chrome is not set up in this run.";
    const browser::BrowserStatus& status = chrome->read(app).browser;
    if (const auto* linked = std::get_if<browser::BrowserConnected>(&status))
        return fmt::format("Connected: agents can use the tabs you share in {}.", linked->name);
    if (const auto* failed = std::get_if<browser::BridgeFailed>(&status))
        return fmt::format("The extension cannot reach Quillmarch: {}", failed->text);
    return "Chrome is not connected. Set the extension up below, then keep Chrome open.";
}

std::string host_text(const browser::NativeHostStatus& status) {
    std::string text = status.browsers.empty()
                           ? std::string("Chrome cannot start Quillmarch's host yet.")
                           : fmt::format("Chrome can start Quillmarch's host in {}.", fmt::join(status.browsers, ", "));
    if (status.other_data_folder) text += " Some browsers start the host of another Quillmarch data folder.";
    return text;
}

gui::Element line(std::string id, std::string text, const char* colour, runtime::App& app) {
    return gui::div()
        .id(std::move(id))
        .text_size(gui::rem(0.875f))
        .text_color(kit::color(app, colour))
        .child(gui::text(std::move(text)));
}

}  // namespace

runtime::Entity<ChromeExtensionView> ChromeExtensionView::make(gui::Window&, runtime::App& app) {
    auto written = browser::write_chrome_extension();
    if (!written) QM_WARN("writing Quillmarch's Chrome extension: {}", written.error().with_causes());
    return app.new_entity<ChromeExtensionView>([&](runtime::Context<ChromeExtensionView>& cx) {
        ChromeExtensionView view;
        view.folder = browser::extension_folder();
        view.host_status = browser::native_host_status();
        if (auto chrome = browser::agent_chrome(app)) {
            view.watching_link = app.observe(*chrome, [self = cx.weak_entity()](runtime::App& app) {
                self.update_if_live(
                    app, [](ChromeExtensionView&, runtime::Context<ChromeExtensionView>& cx) { cx.notify(); });
            });
        }
        return view;
    });
}

void ChromeExtensionView::set_up_native_host(runtime::Context<ChromeExtensionView>& cx) {
    auto context = browser::native_host_context();
    host_notice = context ? browser::set_up_notice(browser::install_native_host(*context))
                          : browser::set_up_notice(base::fail(std::move(context).error()));
    host_status = browser::native_host_status();
    cx.notify();
}

void ChromeExtensionView::remove_native_host(runtime::Context<ChromeExtensionView>& cx) {
    auto context = browser::native_host_context();
    host_notice = context ? browser::removal_notice(browser::remove_native_host(*context))
                          : browser::removal_notice(base::fail(std::move(context).error()));
    host_status = browser::native_host_status();
    cx.notify();
}

gui::Element ChromeExtensionView::render(gui::Window& window, runtime::Context<ChromeExtensionView>& cx) {
    runtime::App& app = cx.app();
    auto self = cx.weak_entity();
    gui::Element page = gui::div().id("chrome-extension").flex_col().gap(gui::rem(0.75f)).w_full();
    page.child(line("chrome-extension-state", link_text(app), "foreground", app));
    page.child(
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.75f))
            .child(line("chrome-extension-folder", "The extension's folder: " + ui::home_path_label(folder),
                        "muted.foreground", app))
            .child(kit::button(window, "chrome-extension-copy-folder")
                       .label("Copy")
                       .small()
                       .on_click([path = folder.string()](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                           ui::copy_with_notice(app, path, "the extension's folder");
                       })));
    page.child(line("chrome-extension-host", host_text(host_status), "muted.foreground", app));
    page.child(gui::div()
                   .flex_row()
                   .gap(gui::rem(0.5f))
                   .child(kit::button(window, "chrome-extension-set-up")
                              .label(host_status.browsers.empty() ? "Set up" : "Set up again")
                              .primary()
                              .small()
                              .on_click([self](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                                  self.update_if_live(
                                      app, [](ChromeExtensionView& view, runtime::Context<ChromeExtensionView>& cx) {
                                          view.set_up_native_host(cx);
                                      });
                              }))
                   .child(kit::button(window, "chrome-extension-remove")
                              .label("Remove")
                              .small()
                              .on_click([self](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                                  self.update_if_live(
                                      app, [](ChromeExtensionView& view, runtime::Context<ChromeExtensionView>& cx) {
                                          view.remove_native_host(cx);
                                      });
                              })));
    if (host_notice)
        page.child(line("chrome-extension-notice", host_notice->message,
                        host_notice->ok ? "success.background" : "danger.background", app));
    return page;
}

void install_chrome_extension_page(runtime::App& app) {
    workspace::SettingsDialogs dialogs;
    if (const auto* installed = app.try_global<workspace::SettingsDialogs>()) dialogs = *installed;
    dialogs.chrome_extension_view = [](gui::Window& window, runtime::App& app) {
        return gui::AnyView(ChromeExtensionView::make(window, app));
    };
    app.set_global(std::move(dialogs));
}

}  // namespace settings_views
