#pragma once

// The Settings dialog's "Chrome extension" page: whether the user's Chrome
// is linked, where the extension's folder is, and the native host's set-up
// with its two buttons and the notice of the last one pressed.

#include <filesystem>
#include <optional>

#include "chrome_link/agent_chrome.h"
#include "chrome_link/chrome_registration.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace settings_views {

struct ChromeExtensionView {
    std::filesystem::path folder;
    browser::NativeHostStatus host_status;
    std::optional<browser::NativeHostNotice> host_notice;
    // Redraws the page whenever the link changes.
    runtime::Subscription watching_link;

    // Writes the extension's files first, so that the folder the page names
    // exists and is current.
    static runtime::Entity<ChromeExtensionView> make(gui::Window& window, runtime::App& app);

    void set_up_native_host(runtime::Context<ChromeExtensionView>& cx);
    void remove_native_host(runtime::Context<ChromeExtensionView>& cx);

    gui::Element render(gui::Window& window, runtime::Context<ChromeExtensionView>& cx);
};

// Hands the page's maker to the Settings dialog.
void install_chrome_extension_page(runtime::App& app);

}  // namespace settings_views
