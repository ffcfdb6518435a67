#pragma once

// The Settings dialog's "Chrome extension" page: the set-up guide with its
// step cards and drawings, the native host's set-up and removal, and the
// workflows the user recorded in Chrome with their row actions.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chrome_link/agent_chrome.h"
#include "chrome_link/chrome_registration.h"
#include "chrome_link/workflows.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace settings_views {

struct WorkflowRename {
    std::uint64_t id = 0;
    gui::TextInput input;
};

struct ChromeExtensionView {
    std::filesystem::path folder;
    browser::NativeHostStatus host_status;
    std::optional<browser::NativeHostNotice> host_notice;
    // The user's own choice to show or hide the set-up steps.
    std::optional<bool> steps_choice;

    // The saved workflows as last read, and the link's change count then.
    std::vector<browser::Workflow> workflows;
    std::uint64_t workflows_revision = 0;
    std::set<std::uint64_t> shown_steps;
    std::optional<WorkflowRename> renaming;
    std::optional<std::uint64_t> confirm_delete;
    std::optional<std::string> workflow_error;

    // Redraws the page whenever the link changes, and reads the workflows
    // again when their count moved.
    runtime::Subscription watching_link;

    // Writes the extension's files first, so that the folder the page names
    // exists and is current.
    static runtime::Entity<ChromeExtensionView> make(gui::Window& window, runtime::App& app);

    void set_up_native_host(runtime::Context<ChromeExtensionView>& cx);
    void remove_native_host(runtime::Context<ChromeExtensionView>& cx);
    void toggle_setup_steps(bool shown, runtime::Context<ChromeExtensionView>& cx);

    void toggle_steps(std::uint64_t id, runtime::Context<ChromeExtensionView>& cx);
    void start_rename(std::uint64_t id, gui::Window& window, runtime::Context<ChromeExtensionView>& cx);
    void save_rename(runtime::Context<ChromeExtensionView>& cx);
    void cancel_rename(runtime::Context<ChromeExtensionView>& cx);
    void ask_delete(std::uint64_t id, runtime::Context<ChromeExtensionView>& cx);
    void delete_confirmed(std::uint64_t id, runtime::Context<ChromeExtensionView>& cx);
    void keep_workflow(runtime::Context<ChromeExtensionView>& cx);
    // Hands a copy to the workspace: a drafted test, or a schedule.
    static void use_workflow(const browser::Workflow& workflow, bool schedule, gui::Window& window, runtime::App& app);
    void workflows_changed(runtime::Context<ChromeExtensionView>& cx);

    gui::Element render(gui::Window& window, runtime::Context<ChromeExtensionView>& cx);
    gui::Element render_workflows(gui::Window& window, runtime::Context<ChromeExtensionView>& cx);
};

// "<n> steps · <site> · recorded <day> <Mon> <year>", the date in UTC.
std::string workflow_facts(const browser::Workflow& workflow);
std::string address_site(std::string_view address);
std::string utc_date(std::int64_t ms);

// One card of the guide: an optional numbered badge (a check once done), the
// title over the body, and the drawing beside them or, when narrow, below.
gui::Element step_card(std::optional<unsigned> step, bool done, std::string title, gui::Element body,
                       std::optional<gui::Element> picture, runtime::App& app);

// The whole page: headline, set-up steps, the tour, the workflows, the note.
gui::Element render_extension_guide(ChromeExtensionView& view, gui::Window& window,
                                    runtime::Context<ChromeExtensionView>& cx);

// The guide's drawings, made of boxes and text, one per card.
enum class GuideDrawing : std::uint8_t {
    Link,
    DeveloperMode,
    LoadUnpacked,
    PinIt,
    Popup,
    TabGroup,
    PageMenu,
    Composer
};
gui::Element guide_drawing(GuideDrawing drawing, runtime::App& app);

// Hands the page's maker to the Settings dialog.
void install_chrome_extension_page(runtime::App& app);

}  // namespace settings_views
