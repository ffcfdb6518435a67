/*
 * Builds the run bar's pop-up menus and the two text dialogs behind their "…" entries. The
 * handlers hold a weak handle to the run and go through it when clicked, so an open menu or dialog
 * does not keep the run alive. For a typed variant or link, the menu entry opens the prompt, the
 * prompt passes its input to the matching confirm function, and that function's result says
 * whether the dialog closes.
 */
#include "android_views/run_menus.h"

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "ui/text_prompt.h"

namespace android_views {

using android_run::AndroidRun;

kit::PopupMenu module_menu(kit::PopupMenu menu, const std::vector<std::string>& names, std::size_t chosen,
                           const RunHandle& run) {
    // The position in `names` is what the run is told to select, so the list has to be in the
    // order of the run's modules. If `chosen` lies outside the list, no entry is ticked.
    for (std::size_t i = 0; i < names.size(); ++i)
        menu.item({.label = names[i],
                   .id = "android-module-" + std::to_string(i),
                   .checked = i == chosen,
                   .on_click = [run, i](gui::Window&, runtime::App& app) {
                       run.update_if_live(
                           app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) { r.select_module(cx, i); });
                   }});
    return menu;
}

kit::PopupMenu variant_menu(kit::PopupMenu menu, const std::vector<std::string>& names, const std::string& current,
                            const RunHandle& run) {
    menu.max_height(22.5f);
    // Variants are told apart by name, not by position. Each click carries its own copy of the
    // name, because `names` is a reference that need not last until the click. A `current` that
    // was typed by hand and is not in the list leaves the listed entries unticked.
    for (std::size_t i = 0; i < names.size(); ++i)
        menu.item({.label = names[i],
                   .id = "android-variant-" + std::to_string(i),
                   .checked = names[i] == current,
                   .on_click = [run, name = names[i]](gui::Window&, runtime::App& app) {
                       run.update_if_live(
                           app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) { r.select_variant(cx, name); });
                   }});
    // With no listed variants the separator would be the first thing in the menu, so it is left
    // out.
    if (!names.empty()) menu.separator();
    menu.item({.label = "Other\u2026",
               .id = "android-variant-other",
               .on_click = [run](gui::Window& window, runtime::App& app) { ask_variant(run, window, app); }});
    return menu;
}

kit::PopupMenu app_actions_menu(kit::PopupMenu menu, const RunHandle& run) {
    using android_run::AppAction;
    // Covers the entries that differ just in label, id and action. The link entry is written out
    // below because its click needs the window for a dialog. The click handler copies `run` and
    // `action`, as it outlives this call.
    const auto entry = [&](std::string label, std::string id, AppAction action) {
        menu.item({.label = std::move(label),
                   .id = std::move(id),
                   .on_click = [run, action](gui::Window&, runtime::App& app) {
                       run.update_if_live(
                           app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) { r.run_app_action(action, cx); });
                   }});
    };
    entry("Force stop", "android-app-stop", AppAction::ForceStop);
    entry("Clear data", "android-app-clear", AppAction::ClearData);
    entry("Grant its permissions", "android-app-grant", AppAction::GrantPermissions);
    menu.item({.label = "Open a link\u2026",
               .id = "android-app-link",
               .on_click = [run](gui::Window& window, runtime::App& app) { ask_link(run, window, app); }});
    entry("App info on the device", "android-app-info", AppAction::AppInfo);
    menu.separator();
    entry("Uninstall", "android-app-uninstall", AppAction::Uninstall);
    return menu;
}

void ask_variant(const RunHandle& run, gui::Window& window, runtime::App&) {
    ui::prompt_dialog(window, {.field = gui::TextInput({.placeholder = "As Gradle names it, e.g. freeStagingDebug"}),
                               .title = "Build variant",
                               .ok_label = "Use",
                               .on_confirm = std::make_shared<ui::PromptConfirm>(
                                   [run](const gui::TextInput& input, gui::Window&, runtime::App& app) {
                                       return confirm_variant(input, run, app);
                                   })});
}

bool confirm_variant(const gui::TextInput& input, const RunHandle& run, runtime::App& app) {
    const std::string name(base::trim_unicode_space(input.text()));
    if (name.empty()) return false;
    // After trimming, " freeDebug " is "freeDebug" and gets selected; "free-debug" fails on the
    // hyphen, so the run keeps the variant it had.
    const bool word = std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (word)
        run.update_if_live(app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) { r.select_variant(cx, name); });
    return true;
}

}  // namespace android_views

namespace android_views {

void ask_link(const RunHandle& run, gui::Window& window, runtime::App&) {
    ui::prompt_dialog(window,
                      {.field = gui::TextInput({.placeholder = "myapp://item/42 or https://example.com/item/42"}),
                       .title = "Open a link in the app",
                       .ok_label = "Open",
                       .on_confirm = std::make_shared<ui::PromptConfirm>(
                           [run](const gui::TextInput& input, gui::Window&, runtime::App& app) {
                               return confirm_link(input, run, app);
                           })});
}

// Unlike a variant name, the link's form is not checked here. Blank input returns false, which
// keeps the dialog open; other text returns true whether or not the run still lives.
bool confirm_link(const gui::TextInput& input, const RunHandle& run, runtime::App& app) {
    std::string link(base::trim_unicode_space(input.text()));
    if (link.empty()) return false;
    run.update_if_live(app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) { r.open_link(std::move(link), cx); });
    return true;
}

}  // namespace android_views
