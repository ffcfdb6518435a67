// The drawing of the browser panel: toolbar, page, state overlay, page
// dialog and log drawer.

#include <fmt/format.h>
#include <QWidget>

#include "browser/browser_program.h"
#include "browser_views/browser_panel.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "ui/empty_state.h"
#include "ui/loader.h"
#include "ui/tip.h"

namespace browser {

namespace {

using gui::div;
using gui::px;
using gui::rem;
using Cx = BrowserPanel::Cx;

template <class F>
gui::ClickHandler on_panel(runtime::WeakEntity<BrowserPanel> weak, F fn) {
    return [weak, fn](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
        weak.update_if_live(app, [&](BrowserPanel& p, Cx& cx) { fn(p, window, cx); });
    };
}

template <class F>
void with_browser(BrowserPanel& p, Cx& cx, F fn) {
    p.browser.update(cx.app(), [&](Browser& b, runtime::Context<Browser>& bcx) { fn(b, bcx); });
}

// Starts only when nothing runs and no start is under way.
void start_browser(BrowserPanel& p, Cx& cx) {
    with_browser(p, cx, [](Browser& b, auto& bcx) {
        if (!b.is_connected() && !b.is_starting()) b.start(bcx);
    });
}

gui::Element icon_button(gui::Window& window, std::string id, QString icon, std::string text, gui::ClickHandler click) {
    gui::Element button = kit::icon_button(window, std::move(id), std::move(icon))
                              .small()
                              .tooltip(ui::wrap_tip_text(text))
                              .on_click(std::move(click));
    button.label(std::move(text));
    return button;
}

gui::Element state_button(gui::Window& window, const std::string& id, runtime::WeakEntity<BrowserPanel> weak) {
    if (id == "browser-start" || id == "browser-retry") {
        return kit::button(window, id)
            .label(id == "browser-start" ? "Start the browser" : "Try again")
            .primary()
            .on_click(on_panel(weak, [](BrowserPanel& p, gui::Window&, Cx& cx) { start_browser(p, cx); }));
    }
    if (id == "browser-your-chrome") {
        return kit::button(window, id)
            .label("Your Chrome in Settings")
            .icon("icons/globe.svg")
            .outline()
            .on_click([](const gui::ClickEvent&, gui::Window& window, runtime::App&) {
                window.dispatch_action(gui::AnyAction(OpenChromeExtensionSettings{}));
            });
    }
    if (id == "browser-choose") {
        return kit::button(window, id)
            .label("Choose a browser")
            .primary()
            .on_click(
                on_panel(weak, [](BrowserPanel& p, gui::Window& window, Cx& cx) { p.choose_browser(window, cx); }));
    }
    return kit::button(window, id)
        .label("Get Chrome")
        .icon("icons/external-link.svg")
        .outline()
        .tooltip("Opens Chrome's download page in your default browser")
        .on_click([](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
            if (const auto& desktop = gui::services(app).desktop) {
                if (auto opened = desktop->open_url(QUrl(QString::fromUtf8(get_chrome_address.data()))); !opened) {
                    gui::Notification notice;
                    notice.id = "browser-get-chrome";
                    notice.text = opened.error().with_causes();
                    notice.kind = gui::NotificationKind::Error;
                    window.notify(std::move(notice));
                }
            }
        });
}

gui::Element overlay(const Browser& b, gui::Window& window, runtime::WeakEntity<BrowserPanel> weak, runtime::App& app) {
    std::optional<StateOverlay> shown = state_overlay(b);
    if (!shown) return {};
    gui::Element layer = div()
                             .id("browser-overlay")
                             .absolute()
                             .inset(px(0))
                             .flex_col()
                             .items_center()
                             .justify_center()
                             .bg(kit::color(app, "background"));
    if (b.state.is(BrowserState::Kind::Starting)) {
        return layer.child(div()
                               .flex_row()
                               .items_center()
                               .gap(rem(0.5f))
                               .text_size(rem(0.875f))
                               .text_color(kit::color(app, "muted.foreground"))
                               .child(ui::Loader{.id = "browser-starting"}.render(window, app))
                               .child(gui::text(shown->title)));
    }
    ui::EmptyState empty{
        .icon = shown->icon, .title = shown->title, .description = shown->text, .action = std::nullopt};
    if (!shown->buttons.empty()) {
        gui::Element actions = div().flex_row().items_center().gap(rem(0.5f));
        for (const std::string& id : shown->buttons) actions.child(state_button(window, id, weak));
        empty.action = std::move(actions);
    }
    return layer.child(empty.render(window, app));
}

gui::Element page_dialog(const PageDialog& dialog, gui::Window& window, runtime::WeakEntity<BrowserPanel> weak,
                         runtime::App& app) {
    auto answer = [weak](bool accept) {
        return on_panel(weak, [accept](BrowserPanel& p, gui::Window&, Cx& cx) {
            with_browser(p, cx, [accept](Browser& b, auto& bcx) { b.answer_dialog(accept, bcx); });
        });
    };
    const theme::AppliedTheme& theme = kit::active_theme(app);
    gui::Element card = div()
                            .flex_col()
                            .w(rem(20))
                            .p(rem(1))
                            .gap(rem(0.75f))
                            .rounded(px(theme.radius))
                            .border(1)
                            .border_color(kit::color(app, "border"))
                            .bg(kit::color(app, "popover.background"))
                            .shadow(gui::BoxShadow{QColor(0, 0, 0, 26), QPointF(0, 10), 15, -3})
                            .shadow(gui::BoxShadow{QColor(0, 0, 0, 26), QPointF(0, 4), 6, -4});
    card.child(gui::text(dialog_title(dialog.kind)).id("browser-dialog-title").text_size(rem(0.875f)).font_weight(500));
    card.child(gui::text(dialog.message)
                   .id("browser-dialog-message")
                   .text_size(rem(0.875f))
                   .text_color(kit::color(app, "muted.foreground")));
    gui::Element buttons = div().flex_row().justify_end().gap(rem(0.5f));
    if (dialog.kind != "alert")
        buttons.child(kit::button(window, "dialog-cancel").label("Cancel").outline().on_click(answer(false)));
    buttons.child(kit::button(window, "dialog-ok").label("OK").primary().on_click(answer(true)));
    card.child(std::move(buttons));
    return div()
        .id("browser-dialog")
        .absolute()
        .inset(px(0))
        .flex_col()
        .items_center()
        .justify_center()
        .bg(QColor(0, 0, 0, 64))
        .occlude()
        .child(std::move(card));
}

// A headless page cannot ask for a name and password itself; without a
// word the user would look at a blank page.
gui::Element sign_in_notice(const Browser& b, runtime::App& app) {
    return div()
        .id("browser-sign-in")
        .absolute()
        .top(px(0))
        .left(px(0))
        .right(px(0))
        .p(rem(0.75f))
        .border_b(1)
        .border_color(kit::color(app, "border"))
        .bg(kit::color(app, "popover.background"))
        .child(gui::text(sign_in_text(b.sign_in.value_or(""), b.url, b.sign_in_proxy))
                   .id("browser-sign-in-text")
                   .text_size(rem(0.875f)));
}

// A download leaves the page as it was: the pane says what is saved where.
gui::Element download_notice(const std::string& text, runtime::App& app, std::string id = "browser-download") {
    return div()
        .id(id)
        .absolute()
        .bottom(px(0))
        .left(px(0))
        .right(px(0))
        .p(rem(0.5f))
        .border_t(1)
        .border_color(kit::color(app, "border"))
        .bg(kit::color(app, "popover.background"))
        .child(gui::text(text).id(id + "-text").text_size(rem(0.875f)));
}

gui::Element drawer_tab(gui::Window& window, std::string id, std::string_view name, std::size_t total,
                        std::size_t errors, DrawerTab tab, bool selected, runtime::WeakEntity<BrowserPanel> weak,
                        runtime::App& app) {
    auto [label, has_errors] = drawer_tab_label(name, total, errors);
    gui::Element button =
        kit::button(window, id)
            .label(label)
            .ghost()
            .xsmall()
            .selected(selected)
            .on_click(on_panel(weak, [tab](BrowserPanel& p, gui::Window&, Cx& cx) { p.toggle_drawer(tab, cx); }));
    if (has_errors) button.text_color(kit::color(app, "danger.background"));
    return button;
}

gui::Element log_drawer(const BrowserPanel& panel, const Browser& b, gui::Window& window,
                        runtime::WeakEntity<BrowserPanel> weak, runtime::App& app) {
    std::size_t console_errors = 0;
    for (const ConsoleEntry& e : b.log.console) console_errors += e.level == ConsoleLevel::Error;
    std::size_t network_errors = 0;
    for (const NetworkEntry& e : b.log.network) network_errors += e.failed();

    gui::Element header = div()
                              .flex_row()
                              .items_center()
                              .h(rem(2))
                              .px(rem(0.5f))
                              .gap(rem(0.25f))
                              .flex_none()
                              .border_t(1)
                              .border_color(kit::color(app, "border"));
    header.child(drawer_tab(window, "drawer-console", "Console", b.log.console.size(), console_errors,
                            DrawerTab::Console, panel.drawer == DrawerTab::Console, weak, app));
    header.child(drawer_tab(window, "drawer-network", "Network", b.log.network.size(), network_errors,
                            DrawerTab::Network, panel.drawer == DrawerTab::Network, weak, app));
    header.child(div().flex_1());
    gui::Element column = div().flex_col().flex_none();
    if (!panel.drawer) return column.child(std::move(header));

    header.child(
        kit::button(window, "drawer-errors")
            .label("Errors only")
            .ghost()
            .xsmall()
            .selected(panel.errors_only)
            .on_click(on_panel(weak, [](BrowserPanel& p, gui::Window&, Cx& cx) { p.toggle_errors_only(cx); })));
    header.child(kit::button(window, "drawer-send")
                     .label("Send to chat")
                     .icon("icons/send-horizontal.svg")
                     .ghost()
                     .xsmall()
                     .on_click(on_panel(weak, [](BrowserPanel& p, gui::Window&, Cx& cx) { p.send_log_to_chat(cx); })));
    gui::Element clear = kit::icon_button(window, "drawer-clear", "icons/delete.svg")
                             .xsmall()
                             .tooltip("Clear")
                             .on_click(on_panel(weak, [](BrowserPanel& p, gui::Window&, Cx& cx) {
                                 with_browser(p, cx, [](Browser& b, auto& bcx) { b.clear_logs(bcx); });
                             }));
    clear.label("Clear logs");
    header.child(std::move(clear));

    std::vector<LogRow> rows = panel.drawer == DrawerTab::Network ? network_rows(b.log, panel.errors_only)
                                                                  : console_rows(b.log, panel.errors_only);
    gui::Element body = div()
                            .id("drawer-rows")
                            .flex_col()
                            .h(rem(12))
                            .overflow_y_scroll()
                            .px(rem(0.75f))
                            .py(rem(0.25f))
                            .font_family(kit::active_theme(app).mono_font_family)
                            .text_size(rem(0.75f));
    if (rows.empty()) {
        body.child(gui::text("Nothing yet.").py(rem(0.5f)).text_color(kit::color(app, "muted.foreground")));
    } else {
        QColor line = kit::color(app, "border");
        line.setAlphaF(line.alphaF() * 0.5f);
        std::size_t index = 0;
        for (LogRow& row : rows) {
            gui::Element text = gui::text(std::move(row.text)).selectable();
            if (row.color) text.text_color(kit::color(app, *row.color));
            gui::Element shown = div().py(rem(0.125f)).border_b(1).border_color(line);
            if (!row.source) {
                shown.child(std::move(text));
            } else {
                // The place it was logged sits at the right, as a console's margin does.
                shown.flex_row()
                    .gap(rem(0.75f))
                    .child(div().flex_1().min_w(px(0)).child(std::move(text)))
                    .child(div()
                               .id(fmt::format("drawer-source-{}", index))
                               .flex_none()
                               .text_color(kit::color(app, "muted.foreground"))
                               .child(std::move(*row.source)));
            }
            body.child(std::move(shown));
            ++index;
        }
    }
    return column.child(std::move(header)).child(std::move(body));
}

}  // namespace

gui::Element BrowserPanel::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto weak = cx.weak_entity();
    m_window = window.weak_handle();

    // The picture's size is the page's, at the window's pixel ratio.
    const QSizeF area = surface.read(app).laid_out_size();
    const float scale = window.widget() ? static_cast<float>(window.widget()->devicePixelRatioF()) : 1.0f;
    const auto width = static_cast<std::uint32_t>(std::max(0.0, area.width()));
    const auto height = static_cast<std::uint32_t>(std::max(0.0, area.height()));
    browser.update(app, [&](Browser& b, runtime::Context<Browser>& bcx) { b.set_viewport(width, height, scale, bcx); });
    const Browser& b = browser.read(app);
    const bool live = b.state.is(BrowserState::Kind::Starting) || b.state.is(BrowserState::Kind::Running);
    const bool compact = compact_tools(toolbar_width, window.rem_size(), tools.read(app).width(false, app));
    if (tools.read(app).compact != compact)
        tools.update(app, [compact](media::LiveTools& t, media::LiveTools::Cx& tcx) {
            t.compact = compact;
            tcx.notify();
        });

    gui::Element toolbar = div()
                               .id("browser-toolbar")
                               .relative()
                               .flex_row()
                               .items_center()
                               .h(rem(2.75f))
                               .px(rem(0.5f))
                               .gap(rem(0.25f))
                               .flex_none()
                               .border_b(1)
                               .border_color(kit::color(app, "border"));
    toolbar.child(
        div().absolute().inset(px(0)).on_layout([weak](const QRectF& bounds, gui::Window&, runtime::App& app) {
            weak.update_if_live(app, [&](BrowserPanel& p, Cx& cx) { p.track_width(bounds, cx); });
        }));
    toolbar.child(icon_button(window, "browser-back", "icons/arrow-left.svg", "Back",
                              on_panel(weak, [](BrowserPanel& p, gui::Window&, Cx& cx) {
                                  with_browser(p, cx,
                                               [](Browser& b, auto& bcx) { b.run_script("history.back()", bcx); });
                              })));
    toolbar.child(icon_button(window, "browser-forward", "icons/arrow-right.svg", "Forward",
                              on_panel(weak, [](BrowserPanel& p, gui::Window&, Cx& cx) {
                                  with_browser(p, cx,
                                               [](Browser& b, auto& bcx) { b.run_script("history.forward()", bcx); });
                              })));
    toolbar.child(icon_button(window, "browser-reload", "icons/rotate-cw.svg", "Reload",
                              on_panel(weak, [](BrowserPanel& p, gui::Window&, Cx& cx) {
                                  with_browser(p, cx, [](Browser& b, auto& bcx) { b.reload(bcx); });
                              })));
    // The input's own press (it runs first) put a caret where it landed.
    gui::Element field = div()
                             .relative()
                             .flex_1()
                             .min_w(px(0))
                             .rounded_full()
                             .on_mouse_down([weak](const gui::MouseDownEvent& event, gui::Window&, runtime::App& app) {
                                 weak.update_if_live(app, [&](BrowserPanel& p, Cx& pcx) {
                                     if (!p.select_address_on_press) return;
                                     p.select_address_on_press = false;
                                     if (event.button == gui::MouseButton::Left && event.click_count == 1)
                                         p.address.model().select_all();
                                     pcx.notify();
                                 });
                             })
                             .child(kit::text_field(window, "browser-address", address).prefix_icon("icons/globe.svg"));
    select_address_on_press = false;
    if (b.loading) {
        field.child(div()
                        .absolute()
                        .top(px(0))
                        .bottom(px(0))
                        .right(rem(0.75f))
                        .flex_row()
                        .items_center()
                        .child(ui::Loader{.id = "browser-loading"}.render(window, app)));
    }
    toolbar.child(std::move(field));
    toolbar.child(gui::view(tools));
    gui::Element menu_button = kit::icon_button(window, "browser-menu", "icons/ellipsis.svg").small();
    menu_button.label("Browser options");
    auto browser_handle = browser;
    auto tools_handle = tools;
    toolbar.child(kit::dropdown_menu(
        "browser-options", std::move(menu_button),
        [browser_handle, tools_handle, live](kit::PopupMenu menu, gui::Window&, runtime::App& app) {
            menu = media::LiveTools::tools_menu(tools_handle, std::move(menu), app);
            menu.item({.label = "Let agents use your Chrome",
                       .icon = "icons/globe.svg",
                       .action = gui::AnyAction(OpenChromeExtensionSettings{})});
            return std::move(menu).item({.label = live ? "Stop the browser" : "Start the browser",
                                         .icon = "icons/power.svg",
                                         .on_click = [browser_handle, live](gui::Window&, runtime::App& app) {
                                             browser_handle.update(
                                                 app, [live](Browser& b, runtime::Context<Browser>& bcx) {
                                                     if (live) {
                                                         b.stop(bcx);
                                                     } else if (!b.is_connected() && !b.is_starting()) {
                                                         b.start(bcx);
                                                     }
                                                 });
                                         }});
        },
        window, app));

    gui::Element main = div().id("browser-main").relative().flex_1().min_h(px(0)).overflow_hidden();
    main.child(div().absolute().inset(px(0)).child(gui::view(surface)));
    if (gui::Element shown = overlay(b, window, weak, app)) main.child(std::move(shown));
    if (b.sign_in && !b.dialog) main.child(sign_in_notice(b, app));
    if (b.download_note && !b.dialog && !b.address_refusal) main.child(download_notice(*b.download_note, app));
    if (b.address_refusal && !b.dialog) main.child(download_notice(*b.address_refusal, app, "browser-address-refusal"));
    if (b.dialog) main.child(page_dialog(*b.dialog, window, weak, app));

    return div()
        .id("browser-panel")
        .flex_col()
        .size_full()
        .child(std::move(toolbar))
        .child(std::move(main))
        .child(log_drawer(*this, b, window, weak, app));
}

}  // namespace browser
