/*
 * Keeps one chat window for the whole application: a view with a chat panel, the window that draws
 * it, and a QuickChatRecord global that holds both between showings. open_quick_chat makes the
 * view and then the window when they are missing and otherwise shows them again; hiding leaves the
 * record in place, and drop_quick_chat takes it apart at quit. Moves and resizes of the program's
 * own window travel from an event filter through the view to a delayed write of the bounds.
 * Changes of the chat are kept as a setting, from which a new view picks the chat to open.
 */
#include "workspace/screen/quick_chat/quick_chat_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "agent/hub/chats.h"
#include "agent/panel_views/chat_panel_view.h"
#include "base/json.h"
#include "base/log.h"
#include "kit/appearance.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/operations/housekeeping.h"
#include "workspace/operations/typed_settings.h"
#include "workspace/operations/view_requests.h"
#include "workspace/records.h"
#include "workspace/root/actions.h"
#include "workspace/root/windows.h"
#include "workspace/screen/panel_requests.h"

namespace workspace::quick_chat {

namespace {

using Cx = QuickChatWindow::Cx;

// A refused write only loses which chat the next start shows.
void remember_chat(runtime::App& app, const store::StoreHandle& store, std::optional<std::int64_t> chat) {
    keep_setting_id(app, store, quick_chat_session_key, chat);
}

// The stored row of a chat of the quick chat's workspace; none when it is
// gone, belongs elsewhere or cannot be read.
std::optional<store::Session> stored_chat(const store::StoreHandle& store, std::int64_t workspace_id,
                                          std::int64_t chat_id) {
    // Two tests in one: the read itself may fail, or it may work and find no such row.
    auto row = store::get_session(store, chat_id);
    if (!row || !*row || (*row)->project_id != workspace_id) return std::nullopt;
    return std::move(**row);
}

// Runs fn inside an update of the chat panel and does nothing while the view has none. The panel
// is an entity of its own, so this can be called while the view is being updated.
template <class F>
void on_panel(QuickChatWindow& view, runtime::App& app, F&& fn) {
    if (!view.chat_panel) return;
    view.chat_panel.update(app, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) { fn(panel, pcx); });
}

// Tells the view each time the window moves or changes size.
class BoundsWatch final : public QObject {
public:
    BoundsWatch(QWidget* top, std::function<void(Saved)> changed) : m_changed(std::move(changed)) {
        // Qt removes the filter when this object is destroyed, so letting go of the watch ends the
        // reports.
        top->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            // The filter is installed on one QWidget in the constructor, so the object watched is
            // that widget.
            const auto* widget = static_cast<QWidget*>(watched);
            // The place with the desktop's frame, as move() takes it; the size
            // without it, as resize() takes it.
            const QPoint place = widget->frameGeometry().topLeft();
            const QSize size = widget->size();
            m_changed(Saved{float(place.x()), float(place.y()), float(size.width()), float(size.height())});
        }
        // False lets the event go on to the widget, since the watch just listens.
        return false;
    }

private:
    std::function<void(Saved)> m_changed;
};

base::Result<std::unique_ptr<gui::Window>> open_on_display(runtime::App& app,
                                                           const runtime::Entity<QuickChatWindow>& view) {
    // This has to come before the geometry is read, because primaryScreen() is null when there is
    // no screen.
    if (!QGuiApplication::instance() || QGuiApplication::screens().isEmpty())
        return base::fail("There is no display to open a window on.");
    std::vector<QRectF> displays;
    for (const QScreen* screen : QGuiApplication::screens()) displays.push_back(screen->geometry());
    const QRectF primary = QGuiApplication::primaryScreen()->geometry();
    const store::StoreHandle& store = view.read(app).store;
    std::optional<Saved> saved;
    // A failed read and text that is not valid bounds both leave `saved` empty, and choose_bounds
    // then takes the default place.
    if (auto text = store::get_setting(store, quick_chat_bounds_key)) saved = read_saved_bounds(*text);
    const Saved bounds = choose_bounds(saved, displays, primary);
    std::unique_ptr<gui::Window> opened = gui::Window::open(app, view,
                                                            gui::WindowOptions{.title = "Quick chat",
                                                                               .size = {bounds.width, bounds.height},
                                                                               .min_size = {min_width, min_height},
                                                                               .centered = false,
                                                                               .rem_size = 16.0f,
                                                                               .headless = false,
                                                                               .embedded = false});
    if (QWidget* widget = opened->widget()) {
        QWidget* top = widget->window();
        // Above every other program's windows, with a close button and no
        // way to minimise it out of sight.
        top->setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
        // Showing the window does not take the activation by itself; open_quick_chat asks for it
        // with activate() after show().
        top->setAttribute(Qt::WA_ShowWithoutActivating);
        // Placed after the flags are set, since Qt may make the native window anew when they
        // change. Rounding takes the nearest pixel: 100.6 becomes 101, where a plain cast would
        // give 100.
        top->move(int(std::lround(bounds.x)), int(std::lround(bounds.y)));
        top->resize(int(std::lround(bounds.width)), int(std::lround(bounds.height)));
    }
    return opened;
}

// Active by the gui window's own word or by Qt's word for the top-level widget around it. A host's
// window has no owned widget here, so the first test alone counts for it.
bool is_active(const QuickChatRecord& record) {
    if (!record.window) return false;
    if (record.window->is_active()) return true;
    const QWidget* widget = record.owned ? record.owned->widget() : nullptr;
    return widget && widget->window()->isActiveWindow();
}

bool on_screen(const QuickChatRecord& record) {
    if (!record.shown || !record.window) return false;
    // A host's window is never put on a display, so for it the mark alone decides.
    if (!record.owned) return true;
    // The user may have closed it with the window's own button.
    const QWidget* widget = record.owned->widget();
    return widget && widget->window()->isVisible();
}

}  // namespace

// Both forms fill the same four slots in the order x, y, width, height, so [10, 20, 440, 560] and
// an object with those values give the same result. One missing or non-numeric entry rejects the
// whole. An array must have exactly four entries, while further keys in an object are ignored.
std::optional<Saved> read_saved_bounds(std::string_view text) {
    auto json = base::parse_json(text);
    if (!json) return std::nullopt;
    std::array<float, 4> values{};
    if (json->is_array()) {
        if (json->size() != 4) return std::nullopt;
        for (std::size_t i = 0; i < 4; ++i) {
            if (!(*json)[i].is_number()) return std::nullopt;
            values[i] = (*json)[i].get<float>();
        }
    } else if (json->is_object()) {
        static constexpr std::array<const char*, 4> keys = {"x", "y", "width", "height"};
        for (std::size_t i = 0; i < 4; ++i) {
            auto it = json->find(keys[i]);
            if (it == json->end() || !it->is_number()) return std::nullopt;
            values[i] = it->get<float>();
        }
    } else {
        return std::nullopt;
    }
    // A number such as 1e300 is valid JSON but beyond a float's range. Values that do not come out
    // finite are refused here, as the comparisons and the rounding to pixels need real numbers.
    for (float v : values)
        if (!std::isfinite(v)) return std::nullopt;
    return Saved{values[0], values[1], values[2], values[3]};
}

// Writes the object form that read_saved_bounds takes back. The doubled braces in the format stand
// for plain ones.
std::string saved_bounds_json(const Saved& saved) {
    // Every number with its fraction, so that the value reads as the floats it holds.
    auto number = [](float v) {
        std::string text = fmt::format("{}", v);
        // A value printed as 440 becomes 440.0, while 12.5 and 1e+20 already have a point or an
        // exponent and stay as they are. The n catches nan and inf, which would otherwise get a
        // fraction too.
        if (text.find_first_of(".en") == std::string::npos) text += ".0";
        return text;
    };
    return fmt::format(R"({{"x":{},"y":{},"width":{},"height":{}}})", number(saved.x), number(saved.y),
                       number(saved.width), number(saved.height));
}

// Saved sizes are raised before the place is tested, so a saved 200 by 100 is tested and returned
// as 320 by 240 at the same x and y. The upper size has no limit here.
Saved choose_bounds(const std::optional<Saved>& saved, const std::vector<QRectF>& displays, const QRectF& primary) {
    if (saved) {
        Saved kept = *saved;
        kept.width = std::max(kept.width, min_width);
        kept.height = std::max(kept.height, min_height);
        // Only the top strip counts, not the whole window, and touching an edge is not enough. On
        // a 1920 by 1080 display at the origin, y = -30 puts the strip from -30 to 10 and the
        // place is kept. At y = -40 the strip ends at 0, and at x = 1920 the window starts on the
        // right edge; both are refused.
        const bool strip_shows = std::ranges::any_of(displays, [&](const QRectF& d) {
            return d.x() < kept.x + kept.width && d.x() + d.width() > kept.x && d.y() < kept.y + header_height &&
                   d.y() + d.height() > kept.y;
        });
        if (strip_shows) return kept;
    }
    // On a primary display of 1920 by 1080 at the origin this gives x = (1920 - 440) / 2 = 740 and
    // y = (1080 - 560) / 2 = 260. The display's own x and y are added, as it need not start at the
    // origin.
    return Saved{float(primary.x() + (primary.width() - default_width) / 2),
                 float(primary.y() + (primary.height() - default_height) / 2), default_width, default_height};
}

void QuickChatWindow::bounds_changed(Saved bounds, Cx& cx) {
    // Held in the view rather than in the task, so that hide_quick_chat can save at once what the
    // timer has not reached yet.
    pending_bounds = bounds;
    // Replacing the task cancels the one before: a drag saves once, after it.
    save_task = cx.spawn([](runtime::WeakEntity<QuickChatWindow> weak, runtime::App& app) -> runtime::Task<void> {
        co_await app.timer(bounds_save_pause);
        (void)weak.update(app, [&app](QuickChatWindow& v) { v.save_bounds(app); });
    });
}

void QuickChatWindow::save_bounds(runtime::App& app) {
    if (!pending_bounds) return;
    // Emptied as it is read: of the timer and hide_quick_chat, whichever comes second finds
    // nothing new and writes nothing.
    const Saved bounds = *std::exchange(pending_bounds, std::nullopt);
    auto json = base::parse_json(saved_bounds_json(bounds));
    // Text holding nan or inf does not parse as JSON, so such bounds end here unwritten.
    if (!json) return;
    // On the lane in the order asked, the close's after the drag's: a quit
    // stores what the lane was handed before it ends.
    store::write_latest_in_background(app, store, std::string(quick_chat_bounds_key), "keeping the quick chat's bounds",
                                      [json = std::move(*json)](const store::StoreHandle& s) {
                                          return store::set_setting(s, quick_chat_bounds_key, json);
                                      });
}

// Only the two steps for the workspace can make the opening fail. A remembered chat that cannot be
// read, is gone or belongs elsewhere is passed over, and the panel starts without it.
base::Result<runtime::Entity<QuickChatWindow>> QuickChatWindow::create(runtime::App& app, store::StoreHandle store) {
    // Made at most once: the first opening needs its id at once, and a
    // database held elsewhere is told as the opening's failure.
    std::optional<store::Project> found =
        QM_TRY_CONTEXT(store::scratch_project(store), "The Chats workspace could not be read.");
    if (!found)
        found = QM_TRY_CONTEXT(
            store::write_at_once(
                store,
                [](const store::StoreHandle& s) { return store::ensure_scratch_project(s, store::workspaces_dir()); }),
            "The Chats workspace could not be made.");
    const store::Project project = std::move(*found);
    std::optional<store::Session> remembered;
    if (auto id = load_setting_id(store, quick_chat_session_key)) remembered = stored_chat(store, project.id, *id);

    agent::PanelWorkspace<agent::ChatThread> chats =
        agent::prepare_panel_workspace<agent::ChatThread>(app, store, project);
    auto panel = agent::ChatPanel::create(app, agent::PanelSetup{.store = store,
                                                                 .chats = chats.chats,
                                                                 .workspace = chats.workspace,
                                                                 .folder = std::nullopt,
                                                                 .sources = std::nullopt,
                                                                 .artifact = std::nullopt,
                                                                 .pull_requests = {},
                                                                 .row_mark = {},
                                                                 .done_source = {},
                                                                 .offers_agent_menu = true});
    if (remembered)
        panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { p.open_stored(*remembered, pcx); });

    return app.new_entity<QuickChatWindow>([&](Cx& cx) {
        QuickChatWindow view(store, project.id);
        view.chat_panel = panel;
        // The view keeps the subscription, so it lasts as long as the view that handles the
        // events.
        view.subscriptions.push_back(cx.subscribe<agent::ChatPanelEvent>(
            panel,
            [](QuickChatWindow& v, const agent::ChatPanelEvent& event, Cx& vcx) { v.on_panel_event(event, vcx); }));
        return view;
    });
}

std::optional<std::int64_t> QuickChatWindow::chat_shown(const runtime::App& app) const {
    if (!chat_panel) return std::nullopt;
    const agent::ChatPanel& panel = chat_panel.read(app);
    // Asked first, so that a chat on its way into the panel counts before the thread the panel
    // holds now.
    if (panel.opening_chat()) return panel.opening_chat();
    if (!panel.thread()) return std::nullopt;
    // A new chat has no row until it is stored. The answer is then none, and callers that remember
    // it store no chat.
    if (const auto& row = panel.chat(app).session()) return row->id;
    return std::nullopt;
}

void QuickChatWindow::new_chat(Cx& cx) {
    on_panel(*this, cx.app(), [](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
        panel.fresh_thread(pcx);
        panel.focus_composer(pcx);
    });
    // Forgotten right away, so that a restart before the new chat has a row does not bring the old
    // one back.
    remember_chat(cx.app(), store, std::nullopt);
    cx.notify();
}

void QuickChatWindow::open_in_main_window(Cx& cx) {
    // Read now and captured by value, because the deferred step runs after this update and works
    // without the view.
    const std::optional<std::int64_t> chat = chat_shown(cx);
    remember_chat(cx.app(), store, chat);
    // Windows open and hide outside of this update.
    cx.defer([chat, workspace = workspace_id](runtime::App& app) {
        // The main window comes first: if it cannot be had, the quick chat stays on screen with
        // its chat.
        auto main = main_window_or_open(app);
        if (!main) {
            QM_WARN("opening a window for the quick chat failed: {}", main.error().with_causes());
            return;
        }
        hide_quick_chat(app);
        // Without a stored chat there is nothing to hand over, so the main window just comes
        // forward.
        if (!chat) {
            bring_main_window_forward(app);
            return;
        }
        auto answer = open_from_quick_chat(true, QuickChatRequest{.chat_id = *chat, .workspace_id = workspace}, app);
        // The answer has two layers. An empty one is passed over, and one that holds an error is
        // logged.
        if (answer && !*answer) QM_WARN("opening the quick chat's chat failed: {}", answer->error().with_causes());
    });
}

void QuickChatWindow::check_session(Cx& cx) {
    const std::optional<std::int64_t> chat = chat_shown(cx);
    // A chat that has no row yet cannot have lost it, so it is left alone.
    if (!chat) return;
    // The chat is replaced only when the read works and finds no row; a row that is found ends the
    // check as well.
    auto row = store::get_session(store, *chat);
    // A failed read proves nothing: the chat stays.
    if (!row || *row) return;
    on_panel(*this, cx.app(), [](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) { panel.fresh_thread(pcx); });
    remember_chat(cx.app(), store, std::nullopt);
    cx.notify();
}

void QuickChatWindow::shown(Cx& cx) {
    // Before the focus is set, so that the composer focused belongs to the chat that stays in the
    // panel.
    check_session(cx);
    on_panel(*this, cx.app(), [](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) { panel.focus_composer(pcx); });
}

// Handles two kinds of event and ignores the others. Changed remembers the chat now shown and
// posts a notice for the workspace. OpenChat switches the panel: without an id it starts a new
// chat and focuses the composer, and with one it looks the chat up among those of this workspace.
void QuickChatWindow::on_panel_event(const agent::ChatPanelEvent& event, Cx& cx) {
    runtime::App& app = cx;
    if (std::holds_alternative<agent::panel_event::Changed>(event)) {
        remember_chat(cx.app(), store, chat_shown(app));
        post_agent_notice(app, workspace_id);
        return;
    }
    const auto* open = std::get_if<agent::panel_event::OpenChat>(&event);
    if (!open) return;
    if (!open->chat_id) {
        on_panel(*this, app, [](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
            panel.fresh_thread(pcx);
            panel.focus_composer(pcx);
        });
        remember_chat(cx.app(), store, std::nullopt);
        return;
    }
    // None also for a chat of another workspace, so its id leads to a fresh thread just as a
    // deleted chat's does.
    auto row = stored_chat(store, workspace_id, *open->chat_id);
    if (row && chat_panel)
        panel_requests::open_stored_chat(chat_panel.downgrade(), std::move(*row), app);
    else
        on_panel(*this, app, [](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) { panel.fresh_thread(pcx); });
    remember_chat(cx.app(), store, open->chat_id);
}

gui::Element QuickChatWindow::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    auto weak = cx.weak_entity();
    // Turns a function on the view into a click handler. The handler holds the view weakly, so the
    // elements do not keep it alive and a click after it is gone does nothing.
    auto act = [weak](auto fn) {
        return [weak, fn](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
            (void)weak.update(a, [&](QuickChatWindow& v, Cx& vcx) { fn(v, vcx); });
        };
    };

    // The title takes the room that is left and may be cut short, so that the two buttons still
    // fit when the window is at its least width of 320.
    gui::Element title_row =
        gui::div()
            .flex_1()
            .min_w(gui::px(0))
            .flex_row()
            .items_center()
            .pr(gui::rem(0.5))
            .gap(gui::rem(0.25))
            .child(gui::div()
                       .id("quick-chat-title")
                       .flex_1()
                       .min_w(gui::px(0))
                       .truncate()
                       .text_size(gui::rem(0.875))
                       .text_color(kit::color(app, "muted.foreground"))
                       .child("Quick chat"))
            .child(kit::icon_button(window, "quick-chat-new", QStringLiteral("icons/square-pen.svg"))
                       .small()
                       .tooltip("New chat")
                       .on_click(act([](QuickChatWindow& v, Cx& vcx) { v.new_chat(vcx); })))
            .child(kit::icon_button(window, "quick-chat-open", QStringLiteral("icons/external-link.svg"))
                       .small()
                       .tooltip("Open in Quillmarch")
                       .on_click(act([](QuickChatWindow& v, Cx& vcx) { v.open_in_main_window(vcx); })));
    // As high as the strip that choose_bounds tests, so saved bounds are kept when some of this
    // bar would lie on a display. A change of the height has to go through the shared constant to
    // keep the two equal.
    gui::Element title_bar = gui::div()
                                 .id("quick-chat-title-bar")
                                 .flex_none()
                                 .flex_row()
                                 .items_center()
                                 .h(gui::px(header_height))
                                 .pl(gui::rem(0.75))
                                 .bg(kit::color(app, "title_bar.background"))
                                 .border_b(1)
                                 .border_color(kit::color(app, "title_bar.border"))
                                 .child(std::move(title_row));
    // The least height of zero lets the area shrink below the height of its content, so the panel
    // has to fit under the title bar instead of growing past the window.
    gui::Element area = gui::div().id("quick-chat-area").flex_1().min_h(gui::px(0)).flex_col();
    if (chat_panel) area.child(agent::render_chat_panel(chat_panel, window, app));

    return gui::div()
        .id("quick-chat")
        .flex_col()
        .size_full()
        .bg(kit::color(app, "background"))
        .key_context("QuickChat")
        .track_focus(focus)
        .on_action<::quick_chat::CloseQuickChat>(
            [](const ::quick_chat::CloseQuickChat&, gui::Window&, runtime::App& a) {
                // The window goes on the next turn of the loop, once the key
                // that closes it is handled.
                a.foreground().post([app = &a] { hide_quick_chat(*app); });
            })
        .on_action<::quick_chat::NewQuickChat>(
            [weak](const ::quick_chat::NewQuickChat&, gui::Window&, runtime::App& a) {
                (void)weak.update(a, [](QuickChatWindow& v, Cx& vcx) { v.new_chat(vcx); });
            })
        .child(std::move(title_bar))
        .child(std::move(area));
}

// ----- The application's quick chat

bool quick_chat_shown(const runtime::App& app) {
    const auto* record = app.try_global<QuickChatRecord>();
    return record && on_screen(*record);
}

// The record is taken out while windows are made, which must not happen
// inside an update of the global.
QuickChatRecord take_record(runtime::App& app) {
    // Leaves an empty record behind. A caller that means to keep the quick chat has to put the
    // record back with set_global on each way out, failures included, or the window and view go
    // with the local.
    if (!app.has_global<QuickChatRecord>()) return {};
    return app.update_global<QuickChatRecord>([](QuickChatRecord& r) { return std::exchange(r, QuickChatRecord{}); });
}

// Works on a local record until set_global puts it back. The view and the window are made in
// separate steps, so when the window fails the view is kept and the next call tries just the
// window again.
base::Result<void> open_quick_chat(runtime::App& app) {
    QuickChatRecord record = take_record(app);
    if (!record.view) {
        const auto* state = app.try_global<AppState>();
        if (!state) {
            app.set_global(std::move(record));
            return base::fail("The program's state is not loaded yet.");
        }
        auto made = QuickChatWindow::create(app, state->store());
        if (!made) {
            app.set_global(std::move(record));
            return base::fail(std::move(made.error()));
        }
        record.view = std::move(*made);
        // Registered together with the view, so reopening a hidden window does not add another
        // quit handler.
        record.quit = app.on_quit([](runtime::App& a) { drop_quick_chat(a); });
    }
    if (!record.window) {
        std::optional<base::Error> failed;
        const auto* host = app.try_global<QuickChatHost>();
        // A host keeps its own window, so `owned`, `theme` and `bounds_watch` stay empty. The
        // other functions tell the two kinds of window apart by `owned`.
        if (host && host->open) {
            auto opened = host->open(app, record.view);
            if (opened) record.window = *opened;
            if (!opened) failed = std::move(opened.error());
        } else if (auto opened = open_on_display(app, record.view); opened) {
            record.owned = std::shared_ptr<gui::Window>(std::move(*opened));
            // Points into the window held by `owned`, so the two have to be let go together.
            record.window = record.owned.get();
            record.theme = std::make_shared<kit::WindowTheme>(*record.window, [](const runtime::App& a) {
                const auto* s = a.try_global<AppState>();
                return s ? load_appearance(s->store()) : theme::AppearanceChoice{};
            });
            // The watch holds the view weakly, because the record keeps both and the watch should
            // not keep the view alive by itself.
            if (QWidget* widget = record.owned->widget())
                record.bounds_watch = std::make_shared<BoundsWatch>(
                    widget->window(), [weak = record.view.downgrade(), app = &app](Saved bounds) {
                        (void)weak.update(*app, [&](QuickChatWindow& v, Cx& vcx) { v.bounds_changed(bounds, vcx); });
                    });
        } else {
            failed = std::move(opened.error());
        }
        // One check for both ways of opening. A host may also answer with a null window and no
        // error, which gets the plain message below.
        if (!record.window) {
            app.set_global(std::move(record));
            if (failed) return base::fail(std::move(*failed));
            return base::fail("The quick chat window did not open.");
        }
        // Hidden it stays listed, so that it shows the text size and theme
        // chosen meanwhile when it comes back.
        record.listed = record.window->weak_handle();
        AppState::add_window(app, record.listed);
        // The handler just sets the mark. Losing the activation is not recorded, since another
        // program in front does not end the user's work here; other_window_activated and hiding
        // clear the mark.
        record.activation = record.window->on_activation_changed([](bool active, gui::Window&, runtime::App& a) {
            if (active && a.has_global<QuickChatRecord>())
                a.update_global<QuickChatRecord>([](QuickChatRecord& r) { r.last_active = true; });
        });
    }
    // Runs on each opening, not just the first, because hide_quick_chat closes the window but
    // keeps the object.
    if (record.owned) record.owned->show();
    record.window->activate();
    // The desktop tells of the activation later, if at all; the user works
    // here from now on.
    record.last_active = true;
    record.shown = true;
    // Copied out because the record is moved into the application next. The view is updated only
    // after that, so code reached from it finds the quick chat in place and marked as shown.
    gui::Window* window = record.window;
    auto view = record.view;
    app.set_global(std::move(record));
    view.update(app, [&](QuickChatWindow& v, Cx& vcx) {
        // The window's root takes the focus first, and shown() then moves it on to the composer if
        // there is a panel.
        v.focus.focus(*window);
        v.shown(vcx);
    });
    return {};
}

void show_quick_chat(runtime::App& app) {
    if (auto opened = open_quick_chat(app); !opened)
        QM_WARN("opening the quick chat failed: {}", opened.error().with_causes());
}

void hide_quick_chat(runtime::App& app) {
    const auto* kept = app.try_global<QuickChatRecord>();
    // Asks the mark rather than what is on screen. A window the user closed with its own button
    // still has the mark set, so its bounds are saved and its marks cleared here too.
    if (!kept || !kept->shown) return;
    // Saves at once instead of waiting for the pause of 500 ms, and before the window closes.
    if (kept->view) kept->view.update(app, [&app](QuickChatWindow& v) { v.save_bounds(app); });
    app.update_global<QuickChatRecord>([](QuickChatRecord& record) {
        record.shown = false;
        record.last_active = false;
        if (record.owned) record.owned->close();
    });
}

void toggle_quick_chat(runtime::App& app) {
    const auto* record = app.try_global<QuickChatRecord>();
    // A window closed with its own button is not on screen, so it opens again here even though its
    // record is still marked as shown.
    if (record && quick_chat_shown(app) && is_active(*record))
        hide_quick_chat(app);
    else
        show_quick_chat(app);
}

void drop_quick_chat(runtime::App& app) {
    // Taken out first, so that code running while the parts go finds an empty record, as does a
    // second call.
    QuickChatRecord gone = take_record(app);
    AppState::remove_window(app, gone.listed);
    // The activation handler and the watch go before the window, so that its end sends nothing
    // through them.
    gone.activation = {};
    gone.bounds_watch.reset();
    // The theme follows the window, so it goes first.
    gone.theme.reset();
    // Ends the program's own window; a host's window is not touched. The view goes after it, when
    // the local record does.
    gone.owned.reset();
}

}  // namespace workspace::quick_chat
