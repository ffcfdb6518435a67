#include "android_views/run_menus.h"

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "ui/text_prompt.h"

namespace android_views {

using android_run::AndroidRun;

kit::PopupMenu module_menu(kit::PopupMenu menu, const std::vector<std::string>& names, std::size_t chosen,
                           const RunHandle& run) {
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
    for (std::size_t i = 0; i < names.size(); ++i)
        menu.item({.label = names[i],
                   .id = "android-variant-" + std::to_string(i),
                   .checked = names[i] == current,
                   .on_click = [run, name = names[i]](gui::Window&, runtime::App& app) {
                       run.update_if_live(
                           app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) { r.select_variant(cx, name); });
                   }});
    if (!names.empty()) menu.separator();
    menu.item({.label = "Other\u2026",
               .id = "android-variant-other",
               .on_click = [run](gui::Window& window, runtime::App& app) { ask_variant(run, window, app); }});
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
    const bool word = std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (word)
        run.update_if_live(app, [&](AndroidRun& r, runtime::Context<AndroidRun>& cx) { r.select_variant(cx, name); });
    return true;
}

}  // namespace android_views
