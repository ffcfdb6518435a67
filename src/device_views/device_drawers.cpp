/*
 * Builds the strip of drawers and the tab row beneath them from the state the panel already holds.
 * render_drawers is the way in: it looks at `drawer`, draws the log itself and hands the other two
 * kinds to render_layout and render_files. None of the three assigns a field of the panel; a click
 * goes through a weak handle to a method such as toggle_drawer, open_folder or toggle_node, or
 * emits an event. The lists behind `ui_rows`, `ui_nodes` and `files` are read without a null
 * check, so each must be set, if only to an empty list, before its drawer is drawn.
 */
#include "device_views/devices_panel.h"

#include <fmt/format.h>

#include "kit/button.h"
#include "kit/theme.h"
#include "ui/empty_state.h"

// The drawers under the screen and their tab row: the device log, the
// screen's elements from a layout dump and the device's files.

namespace device_views {

using gui::rem;

// Stacks the open drawer, if there is one, above the tab row, which is added last and drawn in
// every case. With `drawer` empty the strip is the tab row alone.
gui::Element DevicesPanel::render_drawers(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto weak = cx.weak_entity();
    auto strip = gui::div().id("device-drawers").flex_col();
    // The log comes from outside through `log_drawer`, and both the holder and its render function
    // must be set before the call. If either is missing, the next branch draws a placeholder with
    // the same id and the same height of 220 pixels, so the strip keeps its size once a log is
    // there.
    if (drawer == Drawer::Logcat && log_drawer && log_drawer->render) {
        strip.child(gui::div()
                        .id("device-logcat-drawer")
                        .h(gui::px(220))
                        .border_t(1.0f)
                        .border_color(kit::color(app, "border"))
                        .flex_col()
                        .child(log_drawer->render(window, app)));
    } else if (drawer == Drawer::Logcat) {
        strip.child(gui::div()
                        .id("device-logcat-drawer")
                        .h(gui::px(220))
                        .border_t(1.0f)
                        .border_color(kit::color(app, "border"))
                        .flex_col()
                        .items_center()
                        .justify_center()
                        .child(ui::EmptyState{.icon = QString("icons/scroll-text.svg"),
                                              .title = "No device log yet",
                                              .description = "The device's log shows here."}
                                   .render(window, app)));
    }
    // `drawer` holds one value at most, so no more than one of the drawers is added in a pass.
    if (drawer == Drawer::Files) strip.child(render_files(window, cx));
    if (drawer == Drawer::Layout) strip.child(render_layout(window, cx));
    auto tabs = gui::div().flex_row().items_center().gap(rem(0.25)).px(rem(0.5)).py(rem(0.25));
    struct Tab {
        const char* id;
        const char* label;
        const char* icon;
        Drawer which;
    };
    // The tabs live in a temporary array that ends with the loop, so the click handler copies
    // `which` instead of keeping a reference to the tab. A closed strip has an empty `drawer`,
    // which equals none of the three values, and so no tab is shown as selected.
    for (const Tab& tab : {Tab{"drawer-logcat", "Logcat", "icons/scroll-text.svg", Drawer::Logcat},
                           Tab{"drawer-layout", "Layout", "icons/list-tree.svg", Drawer::Layout},
                           Tab{"drawer-files", "Files", "icons/folder-open.svg", Drawer::Files}})
        tabs.child(kit::button(window, tab.id)
                       .label(tab.label)
                       .icon(tab.icon)
                       .ghost()
                       .xsmall()
                       .selected(drawer == tab.which)
                       .on_click([weak, which = tab.which](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                           weak.update_if_live(app, [which](DevicesPanel& p, Cx& cx) { p.toggle_drawer(which, cx); });
                       }));
    // An empty box that grows takes the free width, which puts the status and the tool buttons at
    // the far end of the row.
    tabs.child(gui::div().grow());
    if (drawer_status)
        tabs.child(gui::div()
                       .id("drawer-status")
                       .min_w(gui::px(0))
                       .truncate()
                       .text_size(rem(0.75))
                       .text_color(kit::color(app, "muted.foreground"))
                       .child(gui::text(*drawer_status)));
    // Shared form of the small icon buttons at the end of the row. It captures by reference and is
    // only called inside this method, while the click handler it makes outlives the method and
    // therefore holds its own copies of `weak` and `fn`.
    auto bar_button = [&](std::string id, QString icon, std::string tip, auto fn) {
        return kit::icon_button(window, std::move(id), std::move(icon))
            .ghost()
            .xsmall()
            .tooltip(std::move(tip))
            .on_click(
                [weak, fn](const gui::ClickEvent&, gui::Window&, runtime::App& app) { weak.update_if_live(app, fn); });
    };
    // This button only emits LogcatWholePane and leaves `drawer` as it is; giving the log the
    // whole pane is up to whoever subscribes to the panel.
    if (drawer == Drawer::Logcat)
        tabs.child(bar_button("drawer-logcat-tool", "icons/maximize-2.svg", "Give Logcat the whole pane",
                              [](DevicesPanel&, Cx& cx) { cx.emit(LogcatWholePane{}); }));
    if (drawer)
        tabs.child(
            bar_button("drawer-close", "icons/chevron-down.svg", "Close the drawer", [](DevicesPanel& p, Cx& cx) {
                // `drawer` is read again at the click, because it may have changed since the
                // button was drawn. Passing the drawer that is open now makes this the same action
                // as a click on its own tab.
                if (p.drawer) p.toggle_drawer(*p.drawer, cx);
            }));
    strip.child(std::move(tabs));
    return strip;
}

// Lists the elements of the last layout dump. `ui_nodes` holds the elements and `ui_rows` holds
// indexes into it, in the order to show: rows {4, 0} would draw the fifth element and then the
// first.
gui::Element DevicesPanel::render_layout(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto weak = cx.weak_entity();
    auto box = gui::div()
                   .id("device-layout-drawer")
                   .h(gui::px(220))
                   .border_t(1.0f)
                   .border_color(kit::color(app, "border"))
                   .flex_col();
    auto head = gui::div().flex_row().items_center().gap(rem(0.25)).px(rem(0.5)).py(rem(0.25));
    // Counts the entries of `ui_rows`, the rows chosen for display, not the whole of `ui_nodes`.
    head.child(gui::div()
                   .id("layout-count")
                   .grow()
                   .text_size(rem(0.75))
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::text(fmt::format("{} elements", ui_rows->size()))));
    head.child(kit::icon_button(window, "layout-refresh", "icons/refresh-cw.svg")
                   .tooltip("Read the screen again")
                   .xsmall()
                   .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                       weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) { p.read_screen(cx); });
                   }));
    box.child(std::move(head));
    auto list = gui::div().id("ui-node-rows").grow().overflow_y_scroll().flex_col().px(rem(0.25));
    const auto nodes = ui_nodes;
    const auto rows = ui_rows;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        // An index past the end of the nodes is skipped, so a row list that does not match the
        // node list cannot cause a read out of bounds.
        if ((*rows)[i] >= nodes->size()) continue;
        const devices::UiNode& node = (*nodes)[(*rows)[i]];
        // Keeps what follows the last mark: "android.widget.Button" cut at '.' gives "Button", and
        // "app:id/ok" cut at '/' gives "ok". Text without the mark comes back whole, and text that
        // ends in the mark gives an empty string.
        const auto cut = [](std::string_view text, char mark) {
            const auto at = text.rfind(mark);
            return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
        };
        const std::string short_class = cut(node.class_name, '.');
        const std::string short_id = cut(node.resource_id, '/');
        // Visible text is put in curly quotes to tell it from a content description, which stands
        // in without quotes when the text is empty. If both are empty, the label is empty and only
        // the class badge and the id identify the row.
        const std::string label = !node.text.empty() ? "\u201c" + node.text + "\u201d" : node.content_desc;
        // The selected row is found by its rectangle, not by its index, so two nodes with exactly
        // the same bounds are both highlighted.
        const bool selected = outlined == std::array<std::int32_t, 4>{node.left, node.top, node.right, node.bottom};
        // The id is built from the position in `ui_rows`, which makes it unique within one list;
        // after the rows change, the same id can belong to another element.
        auto row = gui::div()
                       .id(fmt::format("ui-node-{}", i))
                       .flex_row()
                       .items_center()
                       .gap(rem(0.5))
                       .h(rem(1.5))
                       .px(rem(0.5))
                       .rounded(gui::px(kit::active_theme(app).radius))
                       .cursor_pointer()
                       .text_size(rem(0.8125))
                       .tooltip(devices::ui_node_line(node));
        if (selected) row.bg(kit::color(app, "list.active.background"));
        // The badge background is the link colour at 14 percent of its own alpha, so an opaque
        // colour becomes 0.14 and one at 0.5 becomes 0.07. The text on it keeps the full colour.
        QColor badge = kit::color(app, "link");
        badge.setAlphaF(badge.alphaF() * 0.14f);
        row.child(gui::div()
                      .flex_none()
                      .px(rem(0.375))
                      .rounded(gui::px(kit::active_theme(app).radius))
                      .bg(badge)
                      .text_color(kit::color(app, "link"))
                      .child(gui::text(short_class)));
        row.child(gui::div().grow().min_w(gui::px(0)).truncate().child(gui::text(label)));
        if (!short_id.empty())
            row.child(gui::div()
                          .flex_none()
                          .text_color(kit::color(app, "muted.foreground"))
                          .child(gui::text("#" + short_id)));
        // `node` is a reference into the list, but the capture copies the whole element, so a
        // click still has its data after another read has replaced the list.
        row.on_click([weak, node](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
            weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.toggle_node(node, cx); });
        });
        list.child(std::move(row));
    }
    box.child(std::move(list));
    return box;
}

// Shows the folder at `files_path` with the entries in `files`. Folders open on a click; files
// show their size and a save button instead.
gui::Element DevicesPanel::render_files(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto weak = cx.weak_entity();
    auto drawer_box = gui::div()
                          .id("device-files-drawer")
                          .h(gui::px(220))
                          .border_t(1.0f)
                          .border_color(kit::color(app, "border"))
                          .flex_col();
    auto head = gui::div().flex_row().items_center().gap(rem(0.25)).px(rem(0.5)).py(rem(0.25));
    // Where parent_folder gives nothing there is no "Up" button. Otherwise the handler keeps the
    // parent worked out now, so the click goes to the folder above the one drawn.
    if (auto parent = devices::parent_folder(files_path)) {
        head.child(kit::button(window, "files-up")
                       .label("Up")
                       .icon("icons/arrow-up.svg")
                       .ghost()
                       .xsmall()
                       .on_click([weak, parent = *parent](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                           weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.open_folder(parent, cx); });
                       }));
    }
    head.child(gui::div()
                   .id("files-path")
                   .grow()
                   .min_w(gui::px(0))
                   .truncate()
                   .text_size(rem(0.75))
                   .child(gui::text(files_path)));
    head.child(kit::button(window, "files-upload")
                   .label("Upload")
                   .icon("icons/arrow-up.svg")
                   .ghost()
                   .xsmall()
                   .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                       weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) { p.start_upload(cx); });
                   }));
    drawer_box.child(std::move(head));
    auto list = gui::div().id("file-rows").grow().overflow_y_scroll().flex_col().px(rem(0.5));
    const auto rows = files;
    // At most 500 entries get a row: a folder of 1200 shows its first 500, one of 20 shows all.
    // The template argument is spelled out because the size and the literal have different types,
    // which std::min would not deduce.
    const std::size_t shown = std::min<std::size_t>(rows->size(), 500);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& row = (*rows)[i];
        auto line = gui::div()
                        .id(fmt::format("remote-file-{}", i))
                        .flex_row()
                        .items_center()
                        .gap(rem(0.5))
                        .py(gui::px(2))
                        .text_size(rem(0.8125));
        line.child(gui::svg(row.is_dir ? "icons/folder.svg" : "icons/file.svg")
                       .size(rem(0.875))
                       .text_color(kit::color(app, "muted.foreground")));
        line.child(gui::div().grow().min_w(gui::px(0)).truncate().child(gui::text(row.name)));
        if (row.is_dir) {
            // The full path is joined while drawing and captured by value, so the click opens the
            // folder this row stood for even if `files_path` has moved on.
            const std::string folder = devices::child_path(files_path, row.name);
            line.cursor_pointer().on_click([weak, folder](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.open_folder(folder, cx); });
            });
        } else {
            // A file already saved here can be dragged out to other programs.
            if (auto pulled = m_pulled.find(devices::child_path(files_path, row.name)); pulled != m_pulled.end()) {
                // `m_pulled` is keyed by the full path on the device, so a file of the same name
                // in another folder does not count as saved. The drag offers the local path stored
                // under that key.
                line.tooltip("Drag to another program to hand it the saved copy")
                    .on_drag(gui::OutgoingFiles{{QString::fromStdString(pulled->second.string())}});
            }
            line.child(gui::div()
                           .text_size(rem(0.75))
                           .text_color(kit::color(app, "muted.foreground"))
                           .child(gui::text(devices::format_size(row.size))));
            line.child(kit::icon_button(window, fmt::format("pull-file-{}", i), "icons/arrow-down-to-line.svg")
                           .tooltip("Save to Downloads")
                           .xsmall()
                           .on_click([weak, name = row.name](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                               weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.download_file(name, cx); });
                           }));
        }
        list.child(std::move(line));
    }
    drawer_box.child(std::move(list));
    return drawer_box;
}

}  // namespace device_views
