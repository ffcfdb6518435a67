/*
 * Opens, finds, raises and closes companion windows, and draws the header and chat column around
 * their content. Each companion is a plain top-level QWidget with a CompanionHolder child that
 * owns the gui::Window, so a window is found by its id by walking Qt's top-level widgets. The chat
 * column's width and slide are worked out from ChatColumn, ChatMemory and a time passed in, and
 * render_chat_frame draws the result. A drag of the column's edge is kept in the ChatEdgeDrag
 * global and reported through the frame's callbacks. The remaining functions create the chat panel
 * of a window and pass chats, titles and prompts to it.
 */
#include "workspace/companion/frame.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include "agent/hub/chats.h"
#include "agent/panel_views/chat_panel_view.h"
#include "base/log.h"
#include "gui/services.h"
#include "kit/appearance.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "kit/tooltip.h"
#include "workspace/app_state.h"
#include "workspace/companion/error.h"
#include "workspace/companion/page_close.h"
#include "workspace/root/actions.h"
#include "workspace/root/window_close.h"
#include "workspace/screen/capture_to_chat.h"

namespace workspace {

namespace {

// The parts are shares of the display's width and height. The size in most is the upper limit for
// such a share, or the whole size when fixed is set; least becomes the window's minimum size.
struct KindSize {
    float width_part = 1;
    float height_part = 1;
    QSizeF most;
    QSizeF least;
    // A fixed size takes no part of the display.
    bool fixed = false;
};

// There is no default label, so a compiler can point out a kind that is added without a size.
KindSize size_rule(CompanionKind kind) {
    switch (kind) {
        case CompanionKind::Board:
        case CompanionKind::Deck:
            return {0.96f, 0.94f, {1480, 920}, {940, 600}, false};
        case CompanionKind::Studio:
            return {0.94f, 0.92f, {1440, 900}, {900, 580}, false};
        case CompanionKind::LoneFile:
            return {1, 1, {900, 680}, {420, 300}, true};
        case CompanionKind::Audience:
            return {1, 1, {960, 540}, {320, 180}, true};
    }
    // A value with no case above gets the default rule, whose sizes are Qt's invalid QSizeF.
    return {};
}

// Holds the framework window as long as its top-level widget lives, with
// the theme that follows the stored appearance.
class CompanionHolder final : public QObject {
public:
    // Being a child of the top-level widget, the holder is deleted by Qt along with it, and the
    // gui::Window goes at that point.
    CompanionHolder(QWidget* top, std::unique_ptr<gui::Window> window)
        : QObject(top),
          m_window(std::move(window)),
          m_theme(std::make_unique<kit::WindowTheme>(*m_window, [](const runtime::App& a) {
              // The stored choice is read at each call and not captured once, so a change made
              // while the window is open is picked up. Without an AppState the default choice
              // applies.
              const auto* state = a.try_global<AppState>();
              return state ? load_appearance(state->store()) : theme::AppearanceChoice{};
          })) {}
    ~CompanionHolder() override {
        // The theme follows the window, so it goes first.
        m_theme.reset();
        m_window.reset();
    }
    gui::Window* window() const { return m_window.get(); }

private:
    // The order of these two members matters: the theme is built from *m_window, and members are
    // initialized in the order of their declaration.
    std::unique_ptr<gui::Window> m_window;
    std::unique_ptr<kit::WindowTheme> m_theme;
};

// The companion windows an application opened, let go with the
// application: whichever way it ends (the program's quit, a start that
// fails, a test), none is left on into a later event loop holding views of
// an application that has gone. As a global it goes in the application's
// own shutdown, while the entities the windows show still live.
struct OpenCompanions {
    // A QPointer turns null when its widget is deleted, so a window the user has closed leaves an
    // entry that is harmless to delete.
    std::vector<QPointer<QWidget>> tops;
    OpenCompanions() = default;
    // Declaring the moves rules out copies, two of which would both try to delete the same
    // windows. A moved-from list is empty, so the temporary handed to set_global closes nothing
    // when it is destroyed.
    OpenCompanions(OpenCompanions&&) = default;
    OpenCompanions& operator=(OpenCompanions&&) = default;
    // The list is emptied before the first delete, so code that runs during a deletion finds no
    // half-used list. If deleting one window takes another with it, the other's pointer is null by
    // its turn.
    ~OpenCompanions() {
        // One may own another (a question over its window): each is let go once.
        for (const QPointer<QWidget>& top : std::exchange(tops, {})) delete top.data();
    }
};

// Entries of windows that have since closed are swept out at each opening, which keeps the list
// from growing over a long run.
void keep_until_the_app_ends(runtime::App& app, QWidget* top) {
    if (!app.has_global<OpenCompanions>()) app.set_global(OpenCompanions{});
    app.update_global<OpenCompanions>([top](OpenCompanions& open) {
        std::erase_if(open.tops, [](const QPointer<QWidget>& kept) { return kept.isNull(); });
        open.tops.emplace_back(top);
    });
}

// Looking at direct children is enough, as open_companion_window makes the holder with the
// top-level widget as its parent. Null means that the widget is not a companion, which is how
// find_companion_window passes over other windows.
CompanionHolder* holder_of(const QWidget& top) {
    // The holder has no meta-object of its own, so Qt's casts cannot tell it
    // from any other child.
    for (QObject* child : top.children())
        if (auto* holder = dynamic_cast<CompanionHolder*>(child)) return holder;
    return nullptr;
}

base::Error window_gone() { return base::Error(CompanionErrorKind::Gone, "window not found"); }

}  // namespace

// On a display of 1920 by 1080 at the origin, a Board wants 0.96 × 1920 = 1843 by 0.94 × 1080 =
// 1015, is held to 1480 by 920, and is centred at (220, 80). The least size is returned but not
// applied here: on a small display the rectangle can be smaller, and the minimum set on the widget
// then decides.
CompanionPlace companion_place(CompanionKind kind, std::optional<QRectF> display) {
    const KindSize rule = size_rule(kind);
    // With no display the shares are taken of 1440 by 900, so a Studio gets about 1354 by 828, and
    // the rectangle stays at the origin.
    const QRectF area = display.value_or(QRectF(0, 0, 1440, 900));
    QSizeF size = rule.most;
    if (!rule.fixed)
        size = QSizeF(std::min<double>(area.width() * rule.width_part, rule.most.width()),
                      std::min<double>(area.height() * rule.height_part, rule.most.height()));
    QRectF rect(QPointF(0, 0), size);
    if (display) rect.moveCenter(area.center());
    return {rect, rule.least};
}

// Uses the available geometry, which leaves out space the system reserves, such as a task bar or
// menu bar. The result is empty without an application object or a primary screen.
std::optional<QRectF> primary_display_area() {
    if (!QGuiApplication::instance()) return std::nullopt;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return QRectF(screen->availableGeometry());
}

// Screens are told apart by their rectangles, and the first that differs from the deck's is taken.
// With the deck on (0, 0, 1920, 1080) and a second screen at (1920, 0, 1280, 720), the second is
// chosen. Mirrored screens with equal rectangles count as the same one and give nothing.
std::optional<QRectF> audience_screen(const std::vector<QRectF>& screens, const QRectF& deck_screen) {
    for (const QRectF& screen : screens)
        if (screen != deck_screen) return screen;
    return std::nullopt;
}

// The returned pointer belongs to the holder inside the new top-level widget and dies with it.
// Code that needs the window later should keep its id and ask find_companion_window.
base::Result<gui::Window*> open_companion_window(runtime::App& app, gui::AnyView root, CompanionKind kind,
                                                 QString title) {
    // Tested before any widget is made, so this failure leaves nothing to undo.
    if (!QGuiApplication::instance() || QGuiApplication::screens().isEmpty())
        return base::fail(CompanionErrorKind::Window, "There is no display to open a window on.");
    const CompanionPlace place = companion_place(kind, primary_display_area());
    auto* top = new QWidget;
    // Closing the window then deletes the top-level widget, and with it the holder and the
    // gui::Window. Without this a closed window would stay hidden among the top-level widgets and
    // still be found by its id.
    top->setAttribute(Qt::WA_DeleteOnClose);
    top->setWindowTitle(title);
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Embedded, because its widget sits in the layout of the plain top-level widget; that widget
    // carries the title, size and position on screen.
    auto window = std::make_unique<gui::Window>(app, std::move(root),
                                                gui::WindowOptions{.title = title,
                                                                   .size = place.rect.size(),
                                                                   .min_size = place.min_size,
                                                                   .centered = false,
                                                                   .rem_size = 16.0f,
                                                                   .headless = false,
                                                                   .embedded = true});
    // Taken before the unique_ptr is moved into the holder, as the rest of the function still
    // needs the window.
    gui::Window* raw = window.get();
    layout->addWidget(raw->widget());
    // Not stored anywhere, since the parent given to it owns it and holder_of finds it among the
    // children.
    new CompanionHolder(top, std::move(window));
    // Set before the resize, which Qt bounds by the minimum size.
    top->setMinimumSize(place.min_size.toSize());
    top->resize(place.rect.size().toSize());
    top->move(place.rect.topLeft().toPoint());
    AppState::add_window(app, raw->weak_handle());
    keep_until_the_app_ends(app, top);
    // Whatever else the window's kind asks at its close, a chat only its
    // panels hold is asked about first.
    guard_close_first(*raw, [id = raw->id(), &app] {
        // Asks by id and looks the window up at the time of closing, so the guard holds no pointer
        // to it.
        return may_close_carrying_chats(app, id, [](std::uint64_t window) { return find_companion_window(window); });
    });
    // Shown after the size, the position and the close guard are in place, so the window does not
    // appear at a default size or without its guard. Raising and activating ask the window system
    // to put it in front with the keyboard focus.
    top->show();
    top->raise();
    top->activateWindow();
    return raw;
}

// Hidden windows are searched too, so one that has been closed is still found until Qt deletes it;
// bring_forward_if_open tests for that case. Callers that run deferred rely on the null result to
// learn that the window has gone.
gui::Window* find_companion_window(std::uint64_t window_id) {
    if (!QApplication::instance()) return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        CompanionHolder* holder = holder_of(*widget);
        if (holder && holder->window() && holder->window()->id() == window_id) return holder->window();
    }
    return nullptr;
}

base::Result<void> bring_companion_forward(std::uint64_t window_id) {
    gui::Window* window = find_companion_window(window_id);
    if (!window) return base::fail(window_gone());
    if (QWidget* widget = window->widget()) {
        QWidget* top = widget->window();
        // Raising does not restore a minimized window, so it is shown again first.
        if (top->isMinimized()) top->showNormal();
        top->raise();
    }
    window->activate();
    return {};
}

// Success means that the close has been queued, not that the window is gone: its close guard can
// still have a say. The delay lets a caller ask from within the window's own handlers, as the lone
// file's button does, without the window closing under it.
base::Result<void> close_companion_window(std::uint64_t window_id, runtime::App& app) {
    if (!find_companion_window(window_id)) return base::fail(window_gone());
    app.defer([window_id](runtime::App&) {
        // Looked up again, because the window may have gone after the check above.
        if (gui::Window* window = find_companion_window(window_id)) window->close();
    });
    return {};
}

// ----- The chat column

ChatColumn ChatColumn::remembered(const ChatFrameKind& kind, const ChatMemory& memory) {
    // No slide is set, so a remembered column appears at its full width, or hidden, without
    // moving. With nothing remembered the chat is shown at the kind's default width.
    return ChatColumn{memory.width.value_or(kind.default_width), memory.shown.value_or(true), std::nullopt};
}

// The wanted width is the distance from the pointer to the chat's outer side. For a window at left
// 0 and 1000 wide, a pointer at 650 asks for 650 on the left and for 350 on the right.
float chat_width_at(const ChatFrameKind& kind, float pointer_x, float left, float width) {
    const float wanted = kind.side == ChatSide::Left ? pointer_x - left : left + width - pointer_x;
    // Leaves the content its kept width where there is room. With narrowest 280 and kept 400, a
    // width of 1000 allows up to 600, while a width of 500 would allow 100 and so gives 280: the
    // chat's least width wins over the content's.
    const float most = std::max(kind.narrowest, width - kind.kept);
    // A wanted width that is not a number gives the least.
    if (!(wanted >= kind.narrowest)) return kind.narrowest;
    return std::min(wanted, most);
}

// Returns whether the width changed, so that a caller can skip redrawing when it did not.
bool drag_chat_edge(ChatColumn& column, ChatMemory& memory, const ChatFrameKind& kind, float pointer_x, float left,
                    float width) {
    const float next = chat_width_at(kind, pointer_x, left, width);
    // Measured against the last accepted width and not the last pointer position, so a slow drag
    // made of tiny moves still adds up to a change.
    if (std::abs(next - column.width) < least_width_change) return false;
    column.width = next;
    memory.width = next;
    // A slide in progress would override the dragged width in shown_chat_width, so it ends here.
    column.slide.reset();
    return true;
}

// Starts fast and slows towards the end. From 0 to 320, at half of the slide's time, t is 0.5 and
// eased is 1 - 0.125 = 0.875, which gives 280. The clamp holds times before the start at from and
// times after the end at to.
float slide_width(const ChatSlide& slide, runtime::Instant now) {
    const double elapsed = std::chrono::duration<double>(now - slide.start).count();
    const double t = std::clamp(elapsed / std::chrono::duration<double>(chat_slide_time).count(), 0.0, 1.0);
    const double eased = 1.0 - std::pow(1.0 - t, 3.0);
    return static_cast<float>(slide.from + (slide.to - slide.from) * eased);
}

void toggle_chat(ChatColumn& column, ChatMemory& memory, const ChatFrameKind& kind, runtime::Instant now) {
    if (kind.slides) {
        // Read before shown is flipped. A toggle in mid-slide starts from the width on screen, so
        // the column turns round without a jump: a close from 320 caught at half time is at 40,
        // and the new slide runs from 40 to 320.
        const float from = column.slide ? slide_width(*column.slide, now) : (column.shown ? column.width : 0.0f);
        column.shown = !column.shown;
        column.slide = ChatSlide{now, from, column.shown ? column.width : 0.0f};
    } else {
        column.shown = !column.shown;
    }
    // The memory gets the state the slide is heading for, so a window closed in mid-slide is
    // remembered by its end state.
    memory.shown = column.shown;
}

// Sets running while the slide needs further frames, and a caller has to ask for them or the
// column stops part way. Once the time is up the slide is cleared, and later calls return the
// resting width.
float shown_chat_width(ChatColumn& column, runtime::Instant now, bool& running) {
    running = false;
    if (!column.slide) return column.shown ? column.width : 0.0f;
    // Taken before the slide is cleared below, so the last frame lands on the slide's target.
    const float width = slide_width(*column.slide, now);
    if (now - column.slide->start >= chat_slide_time)
        column.slide.reset();
    else
        running = true;
    return width;
}

// Counts code points, not bytes, so accented or non-Latin names get the same room as plain ones.
std::string workspace_button_text(std::string_view name) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Every byte that does not continue a UTF-8 sequence begins a character.
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
        // Reached when one character more than the limit begins, so a name of just the limit's
        // length stays whole. Were the limit 3, "abc" would be kept and "abcd" cut to "abc…". The
        // cut falls on the first byte of a character and so splits no sequence.
        if (characters == workspace_name_limit) return std::string(name.substr(0, i)) + "\u2026";
        ++characters;
    }
    return std::string(name);
}

// ----- The frame

namespace {

gui::Element workspace_menu_button(const ChatFrameKind& kind, WorkspaceButton button, gui::Window& window,
                                   runtime::App& app) {
    // An id means the window is bound to a workspace, which decides the tooltip and whether the
    // button carries a name; without one it shows its icon alone.
    const bool ordinary = button.workspace_id.has_value();
    const std::string word(kind.word);
    std::string tooltip = fmt::format("The workspace this {} works from\n", word);
    tooltip += ordinary ? fmt::format(
                              "The chat is this workspace's: its agent works in the workspace's folders and on "
                              "this {}",
                              word)
                        : fmt::format(
                              "Work from a workspace: its agent gets the workspace's files to make this {} from", word);
    kit::Button trigger = kit::button(window, word + "-workspace")
                              .icon(QStringLiteral("icons/folder.svg"))
                              .ghost()
                              .small()
                              .tooltip(std::move(tooltip));
    if (ordinary) trigger.label(workspace_button_text(button.workspace_name));
    // The menu is filled when it opens, after this function has returned, so its callback owns the
    // id, the word and the handler and holds no reference to the arguments.
    const std::optional<std::int64_t> bound = button.workspace_id;
    return kit::dropdown_menu(
        "menu:" + word + "-workspace", std::move(trigger),
        [bound, word, use = std::move(button.use)](kit::PopupMenu menu, gui::Window&, runtime::App& a) {
            return fill_companion_workspace_menu(std::move(menu), bound, word, use, a);
        },
        window, app);
}

// A press here records the drag and nothing more. The pointer soon leaves so thin a strip, so the
// frame's root follows the movement.
gui::Element chat_edge(const ChatFrameKind& kind, std::any marker, gui::Window&, runtime::App& app) {
    return gui::div()
        .id(std::string(kind.edge_id))
        .flex_none()
        .w(gui::rem(0.3125))
        .h_full()
        .cursor(Qt::SplitHCursor)
        .hover(gui::paint().bg(kit::color(app, "border")))
        .on_mouse_down([marker = std::move(marker)](const gui::MouseDownEvent& event, gui::Window& w, runtime::App& a) {
            // The window id and marker let a frame tell its own drag from another's, since the
            // application has one ChatEdgeDrag for all windows.
            if (event.button == gui::MouseButton::Left) a.set_global(ChatEdgeDrag{w.id(), marker});
        });
}

// Markers are compared by type and not by value, so each sort of frame needs a marker type of its
// own. The has_value test matters because two empty std::any objects report the same type and
// would match.
bool own_drag(const runtime::App& app, const gui::Window& window, const std::any& marker) {
    const auto* drag = app.try_global<ChatEdgeDrag>();
    return drag && drag->window_id == window.id() && drag->marker.has_value() && drag->marker.type() == marker.type();
}

// Called on each release of the mouse in a frame, so the global is replaced only when a drag is
// on. A window id of 0 stands for no drag.
void end_drag(runtime::App& app) {
    if (const auto* drag = app.try_global<ChatEdgeDrag>(); drag && drag->window_id != 0) app.set_global(ChatEdgeDrag{});
}

}  // namespace

// Consumes the frame: the content, the chat and the workspace button are moved into the elements.
// The widths are drawn as given, so the caller works them out first, for instance with
// shown_chat_width, and changes them through the toggle and edge_moved callbacks.
gui::Element render_chat_frame(ChatFrame frame, gui::Window& window, runtime::App& app) {
    const ChatFrameKind& kind = *frame.kind;
    const std::string word(kind.word);
    const bool has_chat = frame.chat.has_value();

    gui::Element header = gui::div()
                              .id(word + "-header")
                              .flex_none()
                              .flex_row()
                              .items_center()
                              .gap(gui::rem(0.5))
                              .h(gui::px(frame_header_height))
                              .px(gui::rem(0.5))
                              .bg(kit::color(app, "title_bar.background"))
                              .border_b(1)
                              .border_color(kit::color(app, "title_bar.border"));
    // A window without a chat gets no toggle, as there is no column for it to show.
    if (has_chat) {
        header.child(kit::button(window, std::string(kind.toggle_id))
                         .icon(kind.side == ChatSide::Left ? QStringLiteral("icons/panel-left.svg")
                                                           : QStringLiteral("icons/panel-right.svg"))
                         .label(std::string(kind.toggle_text))
                         .ghost()
                         .small()
                         .selected(frame.chat_shown)
                         .tooltip(std::string(kind.toggle_tooltip))
                         .on_click([toggle = frame.toggle](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                             if (toggle) toggle(w, a);
                         }));
    }
    header.child(gui::div()
                     .id(word + "-kind")
                     .flex_none()
                     .text_size(gui::rem(0.875))
                     .font_weight(500)
                     .child(std::string(kind.label)));
    header.child(gui::div().flex_none().text_color(kit::color(app, "muted.foreground")).child("\u00b7"));
    // The zero minimum widths, here and on the inner text, let a long title shrink and be cut off.
    // The unsaved dot does not shrink, so it stays visible beside a shortened title.
    gui::Element title = gui::div()
                             .id(word + "-title")
                             .flex_row()
                             .items_center()
                             .gap(gui::rem(0.375))
                             .min_w(gui::px(0))
                             .text_size(gui::rem(0.875))
                             .text_color(kit::color(app, "muted.foreground"))
                             .child(gui::div().truncate().min_w(gui::px(0)).child(frame.title));
    if (frame.unsaved)
        title.child(gui::div()
                        .id(word + "-unsaved")
                        .flex_none()
                        .size(gui::rem(0.5))
                        .rounded_full()
                        .bg(kit::color(app, "foreground")));
    header.child(std::move(title));
    // An empty stretch that takes up the spare width and pushes the workspace button to the far
    // end.
    header.child(gui::div().flex_1());
    if (frame.workspace) header.child(workspace_menu_button(kind, std::move(*frame.workspace), window, app));

    gui::Element row = gui::div().id(word + "-row").flex_1().min_h(gui::px(0)).w_full().flex_row();
    gui::Element content =
        gui::div().id(word + "-content").flex_1().min_w(gui::px(0)).h_full().child(std::move(frame.content));
    std::optional<gui::Element> column;
    // A column narrower than this is left out altogether, so a hidden chat leaves no border line
    // and no edge to grab.
    if (has_chat && frame.shown_width >= least_width_change) {
        // The chat keeps its own width inside a column that may be narrower
        // while it slides, so it is not laid out anew at every frame.
        gui::Element chat = gui::div()
                                .id(word + "-chat-panel")
                                .flex_none()
                                .w(gui::px(frame.chat_width - 5.0f))
                                .h_full()
                                .child(std::move(*frame.chat));
        // Fills the 5 pixels held back from the chat's width above. At the 16-pixel rem set in
        // open_companion_window, 0.3125 rem is 5 pixels, so a chat width of 320 is 315 of chat and
        // 5 of edge; change the two together.
        gui::Element edge = chat_edge(kind, frame.marker, window, app);
        // Clips its contents instead of squeezing them. On the left they are aligned to the end,
        // so the chat's inner side and the edge stay in view while the outer side slides out of
        // sight; on the right the usual start alignment does the same.
        gui::Element held = gui::div()
                                .id(word + "-chat-column")
                                .flex_none()
                                .w(gui::px(frame.shown_width))
                                .h_full()
                                .overflow_hidden()
                                .flex_row()
                                .bg(kit::color(app, "background"));
        // The line between the chat and the content, on the content's side.
        if (kind.side == ChatSide::Left)
            held.justify_end().border_r(1).child(std::move(chat)).child(std::move(edge));
        else
            held.border_l(1).child(std::move(edge)).child(std::move(chat));
        held.border_color(kit::color(app, "border"));
        column = std::move(held);
    }
    // The order of the children decides the side, as the row lays them out from left to right.
    if (kind.side == ChatSide::Left) {
        if (column) row.child(std::move(*column));
        row.child(std::move(content));
    } else {
        row.child(std::move(content));
        if (column) row.child(std::move(*column));
    }

    // The drag is measured against the root, as wide as the window, and
    // followed before any element under the pointer sees the move.
    auto bounds = std::make_shared<QRectF>();
    // The rectangle is filled at layout, after this function has returned, and read when the mouse
    // moves. The two handlers share ownership of it, so it lives as long as either of them.
    return gui::div()
        .id(word + "-frame")
        .key_context("CompanionWindow")
        .flex_col()
        .size_full()
        .bg(kit::color(app, "background"))
        .text_color(kit::color(app, "foreground"))
        .on_layout([bounds](const QRectF& laid, gui::Window&, runtime::App&) { *bounds = laid; })
        .capture_mouse_move([bounds, marker = frame.marker, moved = frame.edge_moved](const gui::MouseMoveEvent& event,
                                                                                      gui::Window& w, runtime::App& a) {
            if (!own_drag(a, w, marker)) return;
            // The button can be released where no release event reaches this window. The first
            // move without the left button then ends the drag, so the edge does not stick to the
            // pointer.
            if (event.pressed != gui::MouseButton::Left) {
                end_drag(a);
                return;
            }
            if (moved)
                moved(static_cast<float>(event.position.x()), static_cast<float>(bounds->left()),
                      static_cast<float>(bounds->width()), w, a);
        })
        .on_mouse_up([](const gui::MouseUpEvent&, gui::Window&, runtime::App& a) { end_drag(a); })
        .on_mouse_up_out([](const gui::MouseUpEvent&, gui::Window&, runtime::App& a) { end_drag(a); })
        .on_action<files::CloseFile>([close = frame.close](const files::CloseFile&, gui::Window& w, runtime::App& a) {
            if (close) close(w, a);
        })
        .child(frame.header ? std::move(header) : gui::div().flex_none())
        .child(std::move(row));
}

// ----- The chat beside a window

runtime::Entity<agent::ChatPanel> make_window_chat_panel(const store::StoreHandle& store, const store::Project& project,
                                                         agent::ArtifactContext options,
                                                         std::optional<store::Session> chat, runtime::App& app) {
    // Prepared first, because the panel is built on the chats and the workspace it returns.
    agent::PanelWorkspace<agent::ChatThread> chats =
        agent::prepare_panel_workspace<agent::ChatThread>(app, store, project);
    // The workspace's browser and devices, while its screen is open in a window.
    agent::MentionSources sources{
        .screenshot = workspace_capture_callback(project.id), .log = {}, .tests = {}, .tabs = {}};
    // The artifact is left empty here and given by open_window_chat below, so a new panel and one
    // that changes its chat later are set up the same way.
    auto panel = agent::ChatPanel::create(app, agent::PanelSetup{.store = store,
                                                                 .chats = chats.chats,
                                                                 .workspace = chats.workspace,
                                                                 .folder = options.folder,
                                                                 .sources = std::move(sources),
                                                                 .artifact = std::nullopt,
                                                                 .pull_requests = {},
                                                                 .row_mark = {},
                                                                 .done_source = {},
                                                                 .offers_agent_menu = true});
    // The options are moved only at this point, as the setup above still reads their folder.
    open_window_chat(panel, std::move(options), std::move(chat), app);
    return panel;
}

// The panel is given its side-chat context before the session is shown. Both happen in one update,
// so observers do not find the new context paired with the old chat in between.
void open_window_chat(const runtime::Entity<agent::ChatPanel>& panel, agent::ArtifactContext options,
                      std::optional<store::Session> chat, runtime::App& app) {
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) {
        p.set_side_chat(std::move(options), cx);
        p.show_session(std::move(chat), cx);
    });
}

void rename_window_chat(const runtime::Entity<agent::ChatPanel>& panel, std::string title, runtime::App& app) {
    panel.update(app,
                 [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) { p.set_artifact_title(std::move(title), cx); });
}

// Passes the prompt and title to the panel's send_handed, as hand_over does, so a change to how
// handed prompts are sent affects both.
void send_starter(const runtime::Entity<agent::ChatPanel>& panel, std::string prompt, std::string title,
                  runtime::App& app) {
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) {
        p.send_handed({.text = std::move(prompt), .title = std::move(title)}, cx);
    });
}

void hand_over(const runtime::Entity<agent::ChatPanel>& panel, std::string prompt, std::string title,
               runtime::App& app) {
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& cx) {
        p.send_handed({.text = std::move(prompt), .title = std::move(title)}, cx);
    });
}

// Returns null when no form maker is registered, when the maker has no function, or when the panel
// or window is absent, so callers have to test the result.
std::shared_ptr<CliForm> make_window_cli_form(const runtime::Entity<agent::ChatPanel>& panel,
                                              const store::Project& workspace, gui::Window* window,
                                              std::function<void(runtime::App&)> redraw, runtime::App& app) {
    const auto* maker = app.try_global<CliFormMaker>();
    if (!maker || !maker->make || !panel || !window) return nullptr;
    return maker->make(CliFormContext{.panel = panel,
                                      .workspace_id = workspace.id,
                                      .workspace_name = workspace.name,
                                      .folder = workspace.path,
                                      .event = [redraw = std::move(redraw)](
                                                   const CliFormEvent& event, gui::Window&,
                                                   runtime::App& a) { on_window_cli_form_event(event, redraw, a); }},
                       *window, app);
}

// Opening an address leaves the form as it was and returns without a redraw; the other events end
// in one.
void on_window_cli_form_event(const CliFormEvent& event, const std::function<void(runtime::App&)>& redraw,
                              runtime::App& app) {
    if (const auto* address = std::get_if<cli_form_event::OpenAddress>(&event)) {
        const auto& desktop = gui::services(app).desktop;
        // Without a desktop service the request is dropped quietly, whereas a failed opening is
        // logged.
        if (!desktop) return;
        if (auto opened = desktop->open_url(QUrl(QString::fromStdString(address->address))); !opened)
            QM_WARN("opening {} failed: {}", address->address, opened.error().with_causes());
        return;
    }
    if (redraw) redraw(app);
}

// Gives the id of the chat the panel shows or is about to show, or nothing when there is no panel,
// no thread or no session row.
std::optional<std::int64_t> shown_chat(const runtime::Entity<agent::ChatPanel>& panel, const runtime::App& app) {
    if (!panel) return std::nullopt;
    const agent::ChatPanel& p = panel.read(app);
    // Asked first because the panel's thread can still be the previous chat while another is
    // opening; the caller would otherwise get the id of the chat being left.
    if (p.opening_chat()) return p.opening_chat();
    if (!p.thread()) return std::nullopt;
    if (const auto& row = p.chat(app).session()) return row->id;
    return std::nullopt;
}

}  // namespace workspace
