#include "browser_views/browser_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <QWidget>

#include "base/log.h"
#include "base/text.h"
#include "browser/address.h"
#include "browser/credentials.h"
#include "browser/hub.h"
#include "gui/services.h"

namespace browser {

namespace {

// A text input's change of text is no edit of the user's: it comes through
// the model without events.
void show_address(const gui::TextInput& input, const std::string& address) {
    const std::string shown = display_address(shown_url(address));
    if (input.text() != shown) input.model().set_text(shown);
}

std::string button_name(std::optional<gui::MouseButton> button) {
    if (!button) return "none";
    switch (*button) {
        case gui::MouseButton::Left:
            return "left";
        case gui::MouseButton::Right:
            return "right";
        case gui::MouseButton::Middle:
            return "middle";
        case gui::MouseButton::Other:
            return "none";
    }
    return "none";
}

KeyPress key_press(const gui::Keystroke& keystroke) {
    KeyPress press;
    press.key = keystroke.key;
    press.key_char = keystroke.key_char;
    press.control = keystroke.modifiers.control;
    press.alt = keystroke.modifiers.alt;
    press.shift = keystroke.modifiers.shift;
    press.platform = keystroke.modifiers.platform;
    return press;
}

int mouse_modifiers(const gui::Modifiers& held) {
    return (held.alt ? 1 : 0) | (held.control ? 2 : 0) | (held.platform ? 4 : 0) | (held.shift ? 8 : 0);
}

bool console_error(const ConsoleEntry& entry) { return entry.level == ConsoleLevel::Error; }

}  // namespace

runtime::Entity<BrowserPanel> BrowserPanel::create(runtime::App& app, std::int64_t project_id) {
    runtime::Entity<Browser> browser = BrowserHub::browser_for(app, project_id);
    return app.new_entity<BrowserPanel>([&](Cx& cx) { return make(browser, cx); });
}

BrowserPanel BrowserPanel::make(runtime::Entity<Browser> browser, Cx& cx) {
    runtime::App& app = cx.app();
    BrowserPanel panel;
    panel.browser = std::move(browser);
    panel.surface = app.new_entity<media::SurfaceView>();
    auto surface = panel.surface;
    panel.tools =
        app.new_entity<media::LiveTools>([surface] { return media::LiveTools("browser", surface, /*can_pick=*/true); });
    panel.address = gui::TextInput({.placeholder = "Enter an address, e.g. localhost:3000"});
    show_address(panel.address, panel.browser.read(app).url);

    auto weak = cx.weak_entity();
    panel.m_subscriptions.push_back(
        app.subscribe<BrowserEvent>(panel.browser, [weak](const BrowserEvent& event, runtime::App& app) {
            weak.update_if_live(app, [&](BrowserPanel& p, Cx& cx) { p.on_browser_event(event, nullptr, cx); });
        }));
    panel.address.on_event(
        [weak](gui::TextInputEvent event, const std::string& text, gui::Window& window, runtime::App& app) {
            if (event == gui::TextInputEvent::Focused) {
                // The whole address is selected, so what is typed replaces it;
                // a focusing click keeps it so too (see the bar's press).
                weak.update_if_live(app, [&](BrowserPanel& p, Cx& cx) {
                    p.address.model().select_all();
                    p.select_address_on_press = true;
                    cx.notify();
                });
                return;
            }
            if (event != gui::TextInputEvent::Submitted) return;
            weak.update_if_live(app, [&](BrowserPanel& p, Cx& cx) { p.open_address(text, window, cx); });
        });
    panel.m_subscriptions.push_back(
        app.subscribe<media::SurfaceEvent>(panel.surface, [weak](const media::SurfaceEvent& event, runtime::App& app) {
            weak.update_if_live(app, [&](BrowserPanel& p, Cx& cx) { p.on_surface_event(event, cx); });
        }));
    // What the live tools send goes on to the chat from the panel itself.
    panel.m_subscriptions.push_back(app.subscribe<media::LiveToolsEvent>(
        panel.tools, [weak](const media::LiveToolsEvent& event, runtime::App& app) {
            weak.update_if_live(app, [&](BrowserPanel&, Cx& cx) { cx.emit(media::LiveToolsEvent(event)); });
        }));
    panel.m_subscriptions.push_back(app.observe(panel.browser, [weak](runtime::App& app) {
        weak.update_if_live(app, [](BrowserPanel&, Cx& cx) { cx.notify(); });
    }));
    // A shown panel that goes away ends the page stream it asked for.
    panel.m_subscriptions.push_back(app.observe_release(cx.entity(), [](BrowserPanel& p, runtime::App& app) {
        if (!p.visible) return;
        p.browser.update(app, [](Browser& b, runtime::Context<Browser>& bcx) { b.set_visible(false, bcx); });
    }));
    return panel;
}

void BrowserPanel::on_browser_event(const BrowserEvent& event, gui::Window*, Cx& cx) {
    runtime::App& app = cx.app();
    if (const auto* picture = std::get_if<NewFrame>(&event)) {
        if (!picture->picture || picture->picture->isNull()) {
            surface.update(app, [](media::SurfaceView& s, media::SurfaceView::Cx& scx) { s.clear_frame(scx); });
            return;
        }
        const media::SurfaceFrame frame = media::frame_of_image(picture->picture);
        surface.update(app, [&](media::SurfaceView& s, media::SurfaceView::Cx& scx) { s.set_frame(frame, scx); });
        tools.update(app, [&](media::LiveTools& t, media::LiveTools::Cx&) { t.push_frame(frame); });
        return;
    }
    // The bar follows the page, but never overwrites what the user types.
    auto drawn_in = m_window.lock();
    const bool typing = drawn_in && *drawn_in && address.focus_handle().is_focused(**drawn_in);
    if (!typing) show_address(address, browser.read(app).url);
    cx.notify();
}

void BrowserPanel::on_surface_event(const media::SurfaceEvent& event, Cx& cx) {
    runtime::App& app = cx.app();
    if (std::holds_alternative<media::surface_event::Resized>(event)) {
        cx.notify();
        return;
    }
    if (const auto* pick = std::get_if<media::surface_event::Pick>(&event)) {
        pick_element(pick->position, cx);
        return;
    }
    if (const auto* pointer = std::get_if<media::surface_event::Pointer>(&event)) {
        const media::PointerInput& input = pointer->input;
        MouseInput mouse;
        mouse.x = input.position.x();
        mouse.y = input.position.y();
        mouse.modifiers = mouse_modifiers(input.modifiers);
        switch (input.phase) {
            case media::PointerInput::Phase::Down:
                mouse.kind = MouseInput::Kind::Press;
                mouse.click_count = input.click_count;
                break;
            case media::PointerInput::Phase::Up:
                mouse.kind = MouseInput::Kind::Release;
                mouse.click_count = input.click_count;
                break;
            case media::PointerInput::Phase::Move:
                mouse.kind = MouseInput::Kind::Move;
                break;
            case media::PointerInput::Phase::Wheel:
                mouse.kind = MouseInput::Kind::Wheel;
                mouse.delta_x = input.delta.x();
                mouse.delta_y = input.delta.y();
                break;
        }
        mouse.button = button_name(input.button);
        browser.update(app, [&](Browser& b, runtime::Context<Browser>& bcx) { b.send_mouse(mouse, bcx); });
        return;
    }
    const gui::Keystroke& keystroke = std::get<media::surface_event::Key>(event).keystroke;
    KeyPress press = key_press(keystroke);
    const bool secondary = keystroke.modifiers.control && !keystroke.modifiers.alt;
    if (secondary && keystroke.key.size() == 1) {
        const char letter = keystroke.key[0];
        auto weak_browser = browser.downgrade();
        if (letter == 'a' || letter == 'z') {
            std::string command = letter == 'a' ? "selectAll" : keystroke.modifiers.shift ? "redo" : "undo";
            browser.update(
                app, [&](Browser& b, runtime::Context<Browser>& bcx) { b.send_command_key(press, command, bcx); });
            return;
        }
        if (letter == 'c' || letter == 'x') {
            // The headless browser keeps a clipboard of its own: the page's
            // selection goes onto the desktop's.
            const bool cut = letter == 'x';
            m_clipboard_task = app.spawn([weak_browser, cut](runtime::App& app) -> runtime::Task<void> {
                base::Result<std::string> text = co_await Browser::selected_text(weak_browser, app, cut);
                if (text && !text->empty()) {
                    if (const auto& clipboard = gui::services(app).clipboard)
                        clipboard->write(gui::ClipboardText{.plain = *text, .html = {}});
                }
            });
            return;
        }
        if (letter == 'v') {
            std::optional<std::string> text;
            if (const auto& clipboard = gui::services(app).clipboard) text = clipboard->read_text();
            if (text)
                browser.update(app, [&](Browser& b, runtime::Context<Browser>& bcx) { b.insert_text(*text, bcx); });
            return;
        }
    }
    browser.update(app, [&](Browser& b, runtime::Context<Browser>& bcx) { b.send_key(press, bcx); });
}

void BrowserPanel::set_visible(bool shown, Cx& cx) {
    if (shown == visible) return;
    visible = shown;
    browser.update(cx.app(), [&](Browser& b, runtime::Context<Browser>& bcx) { b.set_visible(shown, bcx); });
}

void BrowserPanel::toggle_drawer(DrawerTab tab, Cx& cx) {
    drawer = drawer == tab ? std::nullopt : std::optional<DrawerTab>(tab);
    cx.notify();
}

void BrowserPanel::toggle_errors_only(Cx& cx) {
    errors_only = !errors_only;
    cx.notify();
}

void BrowserPanel::open_address(const std::string& typed, gui::Window& window, Cx& cx) {
    if (base::is_blank(typed)) return;
    runtime::App& app = cx.app();
    // The bar shows the page's address decoded; left as shown, the address
    // goes again as the page had it.
    const std::string& current = browser.read(app).url;
    const std::string address = !current.empty() && typed == display_address(shown_url(current)) ? current : typed;
    // A refused text stays in the bar to be mended, with the reason below.
    const bool opened =
        browser.update(app, [&](Browser& b, runtime::Context<Browser>& bcx) { return b.open_typed(address, bcx); });
    if (opened) surface.read(app).focus_handle().focus(window);
}

void BrowserPanel::track_width(const QRectF& bounds, Cx& cx) {
    const float width = std::round(static_cast<float>(bounds.width()));
    if (toolbar_width == width) return;
    toolbar_width = width;
    cx.notify();
}

void BrowserPanel::choose_browser(gui::Window& window, Cx& cx) {
    const auto& prompter = gui::services(cx.app()).paths;
    if (!prompter) return;
    auto weak = cx.weak_entity();
    auto win = window.weak_handle();
    prompter->prompt(
        gui::PathPromptOptions{.files = true,
                               .folders = false,
                               .multiple = false,
                               .confirm_label = "Use this browser",
                               .start_folder = "/usr/bin"},
        [weak, win](std::optional<std::vector<QString>> chosen) {
            if (!chosen || chosen->empty()) return;
            std::filesystem::path path = chosen->front().toStdString();
            auto alive = win.lock();
            if (!alive || !*alive) return;
            gui::Window& window = **alive;
            runtime::App& app = window.app();
            weak.update_if_live(app, [&](BrowserPanel& p, Cx& cx) {
                store::StoreHandle store = p.browser.read(app).store;
                auto browser = p.browser;
                p.m_choose_task = cx.spawn([path, store, browser, win](runtime::WeakEntity<BrowserPanel>,
                                                                       runtime::App& app) -> runtime::Task<void> {
                    base::Result<void> used = co_await Browser::use_browser_program(path, store, app);
                    if (!used) {
                        if (auto alive = win.lock(); alive && *alive) {
                            gui::Notification notice;
                            notice.id = "browser-choose";
                            notice.text = used.error().with_causes();
                            notice.kind = gui::NotificationKind::Error;
                            (*alive)->notify(std::move(notice));
                        }
                        co_return;
                    }
                    browser.update(app, [](Browser& b, runtime::Context<Browser>& bcx) { b.start(bcx); });
                });
            });
        });
}

bool compact_tools(std::optional<float> width, float rem, float tools_full_width) {
    if (!width || rem <= 0) return false;
    return *width / rem * 16.0f < tools_full_width + toolbar_room_beside_tools;
}

void BrowserPanel::pick_element(QPointF at, Cx& cx) {
    auto weak_browser = browser.downgrade();
    const auto x = static_cast<float>(at.x()), y = static_cast<float>(at.y());
    m_pick_task = cx.spawn([weak_browser, x, y](runtime::WeakEntity<BrowserPanel> self,
                                                runtime::App& app) -> runtime::Task<void> {
        base::Result<std::optional<PickedElement>> picked = co_await Browser::element_at(weak_browser, app, x, y);
        if (!picked) {
            QM_WARN("picking an element failed: {}", picked.error().with_causes());
            co_return;
        }
        if (!*picked) co_return;
        const PickedElement element = std::move(**picked);
        self.update_if_live(app, [&](BrowserPanel& p, Cx& cx) {
            p.surface.update(cx.app(), [&](media::SurfaceView& s, media::SurfaceView::Cx& scx) {
                s.push_mark(
                    media::mark::Box{{element.x, element.y}, {element.x + element.width, element.y + element.height}},
                    scx);
            });
            cx.emit(ChatPayload{"Picked element", element.description});
        });
    });
}

std::optional<StateOverlay> state_overlay(const Browser& browser) {
    switch (browser.state.kind) {
        case BrowserState::Kind::NotRunning:
            return StateOverlay{
                "icons/power.svg",
                "The browser is not running",
                "Start the built-in browser to open pages here: its logins are kept for this workspace, "
                "and it also starts when an agent uses it. Or let agents use your own Chrome, with the "
                "sign-ins it already has.",
                {"browser-start", "browser-your-chrome"}};
        case BrowserState::Kind::Starting:
            return StateOverlay{{}, "Starting the browser\u2026", {}, {}};
        case BrowserState::Kind::Running:
            if (!browser.url.empty() || browser.frame) return std::nullopt;
            return StateOverlay{"icons/globe.svg",
                                "Open a page",
                                "Type an address above. Logins in this browser are kept for this workspace, and agents "
                                "can use it too.",
                                {}};
        case BrowserState::Kind::NoBrowser:
            return StateOverlay{"icons/globe.svg",
                                "No browser found",
                                "Quillmarch drives a Chromium-family browser: Chrome, Edge, Brave or Chromium. Install "
                                "one, or choose one you already have.",
                                {"browser-choose", "browser-get-chrome"}};
        case BrowserState::Kind::Failed:
            return StateOverlay{
                "icons/triangle-alert.svg", "The browser could not start", browser.state.message, {"browser-retry"}};
    }
    return std::nullopt;
}

std::string dialog_title(std::string_view kind) {
    // An alert only tells; its words are the page's own and it has nothing to answer.
    if (kind == "alert") return "The page says";
    if (kind == "prompt") return "The page asks";
    if (kind == "beforeunload") return "Leave this page?";
    return "The page asks you to confirm";
}

namespace {

std::string sign_in_form(std::string_view host, std::string_view page) {
    if (const std::size_t scheme = page.find("://"); scheme != std::string_view::npos) {
        const std::string_view rest = page.substr(scheme + 3);
        const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        if (authority == host)
            return fmt::format("{}name:password@{}{}", page.substr(0, scheme + 3), host, rest.substr(end));
    }
    return fmt::format("http://name:password@{}", host);
}

}  // namespace

std::string sign_in_text(std::string_view host, std::string_view page, bool proxy) {
    if (proxy)
        return fmt::format(
            "The proxy {} asks for a sign-in (proxy authentication), which the built-in browser cannot show. A proxy "
            "takes no name and password from the page's address: use a proxy that lets this computer through "
            "without one, or open the page in a browser of your own.",
            host);
    return fmt::format(
        "{} asks for a sign-in (HTTP authentication), which the built-in browser cannot show. To sign in, put the "
        "name and password in the address before the host: {}.",
        host, sign_in_form(host, page));
}

std::pair<std::string, bool> drawer_tab_label(std::string_view name, std::size_t total, std::size_t errors) {
    if (errors > 0) return {fmt::format("{} \u00b7 {} \u2715", name, errors), true};
    if (total > 0) return {fmt::format("{} \u00b7 {}", name, total), false};
    return {std::string(name), false};
}

std::optional<std::string> console_source(std::string_view location) {
    // Up to two numbers at the end: the line, then the column.
    std::vector<std::string_view> numbers;
    while (numbers.size() < 2) {
        const std::size_t colon = location.rfind(':');
        if (colon == std::string_view::npos) break;
        const std::string_view tail = location.substr(colon + 1);
        if (tail.empty() || !std::ranges::all_of(tail, [](char c) { return c >= '0' && c <= '9'; })) break;
        numbers.push_back(tail);
        location = location.substr(0, colon);
    }
    if (numbers.empty() || location.empty()) return std::nullopt;
    const std::string_view line = numbers.back();
    if (location.starts_with("data:")) return fmt::format("(data):{}", line);
    std::string_view address = location.substr(0, location.find_first_of("?#"));
    std::string_view name = address.substr(address.rfind('/') + 1);
    if (name.empty()) name = "(index)";
    return fmt::format("{}:{}", name, line);
}

std::vector<LogRow> console_rows(const PageLog& log, bool errors_only, std::size_t cap) {
    std::vector<LogRow> rows;
    for (auto it = log.console.rbegin(); it != log.console.rend() && rows.size() < cap; ++it) {
        if (errors_only && !console_error(*it)) continue;
        std::optional<std::string> color;
        switch (it->level) {
            case ConsoleLevel::Debug:
                color = "muted.foreground";
                break;
            case ConsoleLevel::Info:
                break;
            case ConsoleLevel::Warn:
                color = "warning.background";
                break;
            case ConsoleLevel::Error:
                color = "danger.background";
                break;
        }
        rows.push_back(LogRow{it->text, std::move(color), it->location ? console_source(*it->location) : std::nullopt});
    }
    return rows;
}

std::vector<LogRow> network_rows(const PageLog& log, bool errors_only, std::size_t cap) {
    std::vector<LogRow> rows;
    for (auto it = log.network.rbegin(); it != log.network.rend() && rows.size() < cap; ++it) {
        if (errors_only && !it->failed()) continue;
        rows.push_back(LogRow{network_line(*it),
                              it->failed() ? std::optional<std::string>("danger.background") : std::nullopt,
                              std::nullopt});
    }
    return rows;
}

std::optional<std::string> log_text_for_chat(const Browser& browser, DrawerTab kind, bool errors_only) {
    const bool network = kind == DrawerTab::Network;
    std::string lines = network ? browser.network_text(60, errors_only) : browser.console_text(60, errors_only);
    if (lines.empty()) return std::nullopt;
    return fmt::format("{} from {}:\n```\n{}\n```", network ? "Network requests" : "Console output",
                       shown_url(browser.url), lines);
}

std::optional<std::string> browser_logs_text(const Browser& browser) {
    std::string console = browser.console_text(40, false);
    std::string failed = browser.network_text(20, true);
    if (console.empty() && failed.empty()) return std::nullopt;
    std::string text = fmt::format("Browser logs from {}:\n", shown_url(browser.url));
    if (!console.empty()) text += fmt::format("Console:\n```\n{}\n```\n", console);
    if (!failed.empty()) text += fmt::format("Failed requests:\n```\n{}\n```\n", failed);
    return text;
}

std::optional<ChatPayload> BrowserPanel::log_for_chat(const runtime::App& app) const {
    const DrawerTab kind = drawer.value_or(DrawerTab::Console);
    std::optional<std::string> message = log_text_for_chat(browser.read(app), kind, errors_only);
    if (!message) return std::nullopt;
    return ChatPayload{kind == DrawerTab::Network ? "Network requests" : "Console output", std::move(*message)};
}

void BrowserPanel::send_log_to_chat(Cx& cx) {
    if (std::optional<ChatPayload> payload = log_for_chat(cx.app())) cx.emit(std::move(*payload));
}

}  // namespace browser
