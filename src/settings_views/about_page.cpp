/*
 * Builds the About page of the settings dialog as three groups: the program and its data, the
 * welcome tour, and updates. Most rows are closures that draw a line of text with at most one
 * button, and they ask for the version, the update state or the tour's opener each time they are
 * drawn, so the page holds no copies that could grow old. The update row turns the current state
 * into a text and one button, and a click goes through a single switch to the matching action. The
 * two update settings are switches over a getter and a setter.
 */
#include <QUrl>

#include <fmt/format.h>

#include "base/log.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "kit/tooltip.h"
#include "settings_views/pages.h"
#include "settings_views/settings_dialog.h"
#include "store/paths.h"
#include "ui/home_path.h"
#include "ui/links.h"
#include "workspace/app/settings_values.h"
#include "workspace/app/update_status.h"
#include "workspace/updates/feed.h"

namespace settings_views {

namespace {

constexpr std::string_view product = "Quillmarch";
// The licence, a setting of the build.
constexpr std::string_view licence = QM_LICENCE;
using workspace::updates::latest_release_page;
using workspace::updates::repository_page;

// Hands the address to the desktop service. A failure goes to the log with its causes and is not
// shown on the page.
void open_page(const std::string& address, runtime::App& app) {
    if (auto opened = gui::services(app).desktop->open_url(QUrl(QString::fromStdString(address))); !opened)
        QM_WARN("opening the project's page failed: {}", opened.error().with_causes());
}

// A line of small secondary text, drawn whole by the page, with its one button.
gui::Element drawn_line(std::string id, std::string text, std::optional<gui::Element> button, runtime::App& app) {
    // The text starts from a width of zero and grows into what the button leaves. Its minimum of
    // zero lets it become narrower than its words, so a long text does not push the button out of
    // the row. With a root size of 16 pixels the line is at least 28 pixels tall and its text 14.
    // The button is moved out of the optional inside the last lambda, which is meant to run only
    // when there is one.
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.75f))
        .w_full()
        // As tall as a line with a button, so that the lines keep one rhythm.
        .min_h(gui::rem(1.75f))
        .child(gui::div()
                   .grow()
                   .basis(gui::px(0))
                   .min_w(gui::px(0))
                   .text_size(gui::rem(0.875f))
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::text(std::move(text))))
        .when(button.has_value(), [&](gui::Element& line) { line.child(std::move(*button)); });
}

kit::SettingsRow drawn_row(std::string id, kit::RowDraw draw) {
    return kit::SettingsRow::view(std::move(id), std::move(draw));
}

// Carries out what the update button offered. The switch has no default, so that a compiler can
// warn when a new kind of click is added and not handled here.
void press(workspace::UpdateClick click, runtime::App& app) {
    using workspace::UpdateClick;
    // None does nothing; the update row gives its button no handler in that case, so it is here to
    // complete the switch.
    switch (click) {
        case UpdateClick::None:
            return;
        case UpdateClick::Check:
            workspace::check_for_updates_now(app);
            return;
        case UpdateClick::Download:
            workspace::start_update_download(app);
            return;
        case UpdateClick::Restart:
            workspace::restart_to_update(app);
            return;
        case UpdateClick::OpenRelease:
            open_page(latest_release_page(), app);
            return;
    }
}

// Everything the row shows comes from one UpdateLine, worked out from the current state and the
// program's version at each drawing. Text, label, look and click therefore belong to the same
// state.
gui::Element update_row(gui::Window& window, runtime::App& app) {
    const workspace::UpdateLine line = workspace::update_line(workspace::update_state(app), program_version());
    kit::Button button = kit::button(window, line.id);
    button.label(line.button).small();
    // Only these two looks change the button; with any other it stays the plain small one.
    if (line.look == workspace::UpdateButtonLook::Primary) button.primary();
    if (line.look == workspace::UpdateButtonLook::Loading) button.loading();
    // The kind of click is copied when the row is drawn, so the button does what its label says
    // even if the state has moved on before the next frame.
    if (line.click != workspace::UpdateClick::None)
        button.on_click(
            [click = line.click](const gui::ClickEvent&, gui::Window&, runtime::App& app) { press(click, app); });
    gui::Element row = drawn_line("about-update", line.text, button.build(), app);
    // A failure is one sentence; what each source answered shows on hover.
    if (!line.details.empty()) row.tooltip(kit::tooltip(line.details));
    return row;
}

// Makes a switch from two plain functions. Their pointers are copied into the closures, so nothing
// here has to outlive the call. The row's setter also receives the window, which these settings
// have no use for and which is dropped.
kit::SettingsRow update_switch(std::string title, bool (*get)(const runtime::App&), void (*set)(bool, runtime::App&)) {
    return kit::SettingsRow::switch_(std::move(title),
                                     {.get = [get](runtime::App& app) { return get(app); },
                                      .set = [set](bool on, gui::Window&, runtime::App& app) { set(on, app); }});
}

}  // namespace

// Only the dialog's handle is taken from the arguments. The rows are drawn after this function has
// returned and are given their own window and app then, so they must not hold references to these
// parameters.
Groups about_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    kit::SettingsGroup here;
    here.rows.push_back(drawn_row("about-version", [](gui::Window&, runtime::App& app) {
        return drawn_line("about-version-line",
                          fmt::format("{} {} \u00b7 {} licence", product, program_version(), licence), std::nullopt,
                          app);
    }));
    // The label is the folder's path in a form meant for reading, while the button asks for the
    // real path again when clicked. The label must not be used as a path.
    here.rows.push_back(drawn_row("about-data", [](gui::Window& window, runtime::App& app) {
        return drawn_line("about-data-line", "Your data: " + ui::home_path_label(store::data_dir()),
                          kit::button(window, "open-data-folder")
                              .label("Open")
                              .icon("icons/folder-open.svg")
                              .small()
                              .on_click([](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                                  ui::reveal_path(app, store::data_dir());
                              })
                              .build(),
                          app);
    }));
    here.rows.push_back(drawn_row("about-privacy", [](gui::Window&, runtime::App& app) {
        return drawn_line("about-privacy-line",
                          fmt::format("Everything stays on this computer: there is no {} server.", product),
                          std::nullopt, app);
    }));

    // The tour's button waits for the tour; its line and words are there already.
    kit::SettingsGroup tour;
    // The dialog's handle is copied into the closure, and again into the click handler, since both
    // run later. The words at the end let the settings' search find the row by terms that its text
    // lacks, such as "onboarding".
    tour.rows.push_back(
        drawn_row("about-tour", [layer = dialog.dialog](gui::Window& window, runtime::App& app) {
            // Stays empty while no opener is set or its function is empty; the line is then drawn
            // without a button.
            std::optional<gui::Element> show;
            const auto* opener = app.try_global<workspace::TourOpener>();
            if (opener && opener->open)
                show = kit::button(window, "show-welcome-tour")
                           .label("Show")
                           .icon("icons/sparkles.svg")
                           .small()
                           .on_click([layer](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
                               // The settings close first, so that the tour does not open beneath
                               // them or get closed in their place. The opener is then looked up
                               // afresh: the pointer from the drawing is not kept, as the global
                               // may have been replaced or removed by the time of the click.
                               window.close_dialog(layer);
                               const auto* opener = app.try_global<workspace::TourOpener>();
                               if (opener && opener->open) opener->open(window, app);
                           })
                           .build();
            return drawn_line("about-tour-line", fmt::format("The welcome tour: what {} has, in a few cards.", product),
                              std::move(show), app);
        }).search({"tour", "welcome", "cards", "new", "onboarding"}));

    kit::SettingsGroup updates{.title = "Updates"};
    // The function fits the row's draw signature as it is, so the update state is read again at
    // every drawing and the row follows a check or a download.
    updates.rows.push_back(drawn_row("about-update-row", update_row));
    updates.rows.push_back(drawn_row("about-repository", [](gui::Window& window, runtime::App& app) {
        return drawn_line("about-repository-line", "Release notes, every download and the source are on GitHub.",
                          kit::button(window, "open-repository")
                              .label("GitHub")
                              .icon("icons/github.svg")
                              .small()
                              .on_click([](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                                  // The constant is copied into a string because open_page takes
                                  // one; the release page reaches the same function from the
                                  // update button.
                                  open_page(std::string(repository_page), app);
                              })
                              .build(),
                          app);
    }));
    // The getter and setter are the workspace's own, so the page keeps no copy of the setting and
    // a change made elsewhere shows at the next drawing.
    updates.rows.push_back(
        update_switch("Check for updates automatically", workspace::auto_check_updates_value,
                      workspace::set_auto_check_updates)
            .with_help("At start and every six hours, from the project's GitHub releases. Nothing about you is sent.")
            .search({"update", "version", "release", "github", "mirror"}));
    // A setting of its own beside the automatic check: each switch has its own getter and setter,
    // and turning one here does not write the other.
    updates.rows.push_back(
        update_switch("Install updates automatically", workspace::auto_install_updates_value,
                      workspace::set_auto_install_updates)
            .with_help("A new version downloads in the background and installs when you quit. Each download is "
                       "verified against the release's signed manifest.")
            .search({"update", "install", "download"}));

    // The groups are returned in the order in which the page lists them, with the updates last.
    return {std::move(here), std::move(tour), std::move(updates)};
}

}  // namespace settings_views
