#pragma once

// A window hosting one root view. Each frame the window renders the views
// that changed, mounts the element tree, lays it out, tells `on_layout`
// handlers their bounds and paints; input goes to the elements under the
// pointer and along the focus path.
//
//   auto window = gui::Window::open(app, root_view, {.title = "Quillmarch", .size = {1200, 800}});
//
// Frames are coalesced: notifying a view asks for one frame, posted to the
// foreground queue (the Qt loop in the program, run_until_idle in tests).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include "gui/animation.h"
#include "gui/element.h"
#include "gui/element_states.h"
#include "gui/focus_keys.h"
#include "gui/frame.h"
#include "gui/framework_look.h"
#include "gui/images.h"
#include "gui/keys/keys.h"
#include "gui/overlay.h"
#include "gui/overlay_stack.h"
#include "gui/paint_record.h"
#include "gui/pointer_state.h"
#include "gui/services.h"
#include "gui/state_keys.h"
#include "gui/text.h"
#include "gui/text_input/clipboard.h"
#include "gui/text_input_state.h"
#include "gui/tooltip_slot.h"
#include "gui/view.h"
#include "runtime/app.h"

class QInputMethodEvent;
class QMimeData;
class QKeyEvent;
class QPainter;
class QWidget;

namespace gui {

enum class Appearance : std::uint8_t { Light, Dark };

// Whether the window's own surface is painted beneath its elements, or left
// clear for the desktop to show through.
enum class WindowBackground : std::uint8_t { Opaque, Transparent };

// What the window paints beneath its elements and what text inherits at its
// root; unset members take the framework's own for the window's appearance.
struct WindowLook {
    std::optional<QColor> background;
    std::optional<QColor> text;
    std::string font_family;
    friend bool operator==(const WindowLook&, const WindowLook&) = default;
};

enum class GuiErrorKind { NoDisplay = 1, BadImage, BadIcon, PortalFailed, ServiceFailed };
constexpr std::string_view error_domain(GuiErrorKind) { return "gui"; }

struct WindowOptions {
    QString title;
    QSizeF size{1024, 720};
    QSizeF min_size{0, 0};
    bool centered = true;
    float rem_size = 16.0f;
    // A window that is never shown on screen: tests draw and grab it.
    bool headless = false;
    // The host widget goes into a window of the caller's (a main window with
    // menus), which shows it; the Window neither shows nor centres it.
    bool embedded = false;
    // A frameless window at this place (screen coordinates) that stays above
    // every other window, takes no keyboard focus, has no taskbar entry and
    // cannot be moved or resized by the user.
    std::optional<QPointF> floating = std::nullopt;
};

class HostWidget;
class AccessChanges;

// What a drop from outside carries: local files as paths, other URLs as
// written; nothing for data without URLs.
std::vector<QString> dropped_paths(const QMimeData& data);

// A drag payload of local files for other programs: once the pointer moves
// far enough, the window hands it to the system's drag and drop, which
// carries the files as a "text/uri-list".
struct OutgoingFiles {
    std::vector<QString> paths;
};
// What such a drag offers other programs.
std::unique_ptr<QMimeData> outgoing_mime(const OutgoingFiles& files);

class Window {
public:
    Window(runtime::App& app, AnyView root, WindowOptions options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    template <Renderable V>
    static std::unique_ptr<Window> open(runtime::App& app, runtime::Entity<V> root, WindowOptions options = {}) {
        auto w = std::make_unique<Window>(app, AnyView(std::move(root)), std::move(options));
        if (!w->m_options.headless && !w->m_options.embedded) w->show();
        return w;
    }

    runtime::App& app() const { return m_app; }
    // Unique among the windows of this run; never reused.
    std::uint64_t id() const { return m_id; }
    // Finds the window again while it is open, for work that ends after
    // the frame that started it: lock() gives nothing once it has closed.
    std::weak_ptr<Window*> weak_handle() const { return m_alive; }
    QWidget* widget() const;

    // ----- The platform window
    void show();
    void close();
    QString title() const;
    void set_title(const QString& title);
    // Read in a render, it draws that view again when the window's size changes.
    QSizeF viewport_size() const;
    void resize(QSizeF size);
    void set_min_size(QSizeF size);
    void center();
    void activate();
    // A headless window counts as active until told otherwise.
    bool is_active() const { return m_active; }
    runtime::Subscription on_activation_changed(std::function<void(bool active, Window&, runtime::App&)> fn);

    // ----- Units and appearance
    float rem_size() const { return m_rem; }
    void set_rem_size(float px);
    Appearance appearance() const;
    // Overrides what the system says; nothing follows the system again.
    void set_appearance(std::optional<Appearance> appearance);
    // The system's appearance changed (the host or the appearance service
    // calls this).
    void system_appearance_changed(Appearance appearance);
    runtime::Subscription on_appearance_changed(std::function<void(Appearance, Window&, runtime::App&)> fn);
    // The system's appearance as the shown windows last heard it, or as
    // the application's palette says when none is shown.
    static Appearance system_appearance();
    void set_background(WindowBackground background);
    WindowBackground background() const { return m_background; }
    void set_look(WindowLook look);
    const WindowLook& look() const { return m_look; }

    // ----- Frames
    void request_frame();
    // Renders every view again: for a change that all of them read, such as
    // the theme, and that none of them observes.
    void redraw();
    // Another frame after `step` (the display's frame interval unless an
    // animation asks for fewer frames), for animations.
    void request_animation_frame(runtime::Duration step = frame_interval);
    // Draws a frame now, whether or not one was asked for.
    void draw_frame();
    const Frame& frame() const { return m_frame; }
    // While an `on_layout` handler runs, the node it was laid out as: its
    // clip tells how much of it shows. None otherwise.
    const FrameNode* laid_out_node() const { return m_laid_out; }
    // Asked by an `on_layout` handler whose element stands in where it now
    // shows for content it builds only near the view (the rows of a long
    // table): the frame is drawn once more before it is painted, with what
    // the handler's view renders now, so the stand-in is never what shows.
    void draw_again_before_paint();
    // Asked by an `on_layout` handler whose element grew or shrank by `moved`
    // above the view's top (a stand-in replaced by what it stood for): the
    // list or scrolling element it is in keeps the view's top on the same
    // content, and a list that follows its end keeps its end. Laid out
    // anew at the next frame, or before paint when asked for; whether the
    // view's top moved.
    bool keep_view_top(const FrameNode& node, float moved);
    std::uint64_t frame_number() const { return m_frame.number; }
    void paint(QPainter& painter) const;
    // Paints what lies in `region` alone, over what the device kept of the
    // painting before.
    void paint(QPainter& painter, const QRegion& region) const;
    // What looks different from the last time this was asked (all of the
    // window the first time, and after a change of size, scale or
    // background): the part a painter that keeps its pixels paints again.
    QRegion take_damage();
    TextSystem& text_system() { return m_text; }
    // The pictures its `img(path)` elements draw, decoded in the background.
    ImageCache& images() { return *m_images; }
    static constexpr runtime::Duration frame_interval = std::chrono::microseconds(16667);

    // ----- Animation
    // The progress (0..1, eased) of the animation under `id`, started the
    // first time the view asks; a repeating one starts over at its end.
    float animation(std::string_view id, const Animation& animation);
    // A value that moves to `target` over `duration` whenever the target
    // changes; the first value is the target itself.
    float transition(std::string_view id, float target, runtime::Duration duration, Easing easing = Easing::EaseOut);
    void set_reduced_motion(bool reduced);
    bool reduced_motion() const { return m_reduced_motion; }

    // ----- Element state kept between frames
    // The state of `id` in the view being rendered, made with `init` (a
    // callable returning T, or taking a Context<T>&) the first time. It is
    // released once a frame is drawn without the view using it; when it
    // notifies, the view that uses it renders again.
    template <class T, class F>
    runtime::Entity<T> use_state(std::string_view id, F&& init);
    // The key use_state would file `id` under, written out, for tests and diagnostics.
    std::string state_key(std::string_view id) const;
    std::size_t state_count() const { return m_element_states.size(); }
    bool has_state(const std::string& key) const;

    // ----- What a view draws from
    // The view being rendered renders again whenever `entity` notifies, for
    // as long as its renders go on observing it; observed from a list's row,
    // that row alone is drawn again. A view observes the models it draws
    // here rather than notifying itself for each of their changes.
    template <class T>
    void observe(const runtime::Entity<T>& entity);
    // The same on the notices of type E that `entity` emits and `wanted`
    // (`bool(const E&)`) accepts: the model says what changed, and the view
    // takes up what it draws. The latest render's `wanted` is the one asked.
    template <class E, class T, class F>
    void observe(const runtime::Entity<T>& entity, F&& wanted);

    // ----- Input as the host (or a test) delivers it
    void dispatch_mouse_down(const MouseDownEvent& event);
    void dispatch_mouse_up(const MouseUpEvent& event);
    void dispatch_mouse_move(const MouseMoveEvent& event);
    void dispatch_mouse_leave();
    void dispatch_scroll_wheel(const ScrollWheelEvent& event);
    // Keys go through the keymap and the focus path; whether they were used.
    bool dispatch_key_press(const QKeyEvent& event);
    // A release changes nothing but the held modifiers.
    void dispatch_key_release(const QKeyEvent& event);
    // Tells the elements that ask (on_modifiers_changed) when the held
    // modifiers differ from the last ones told; losing the keyboard counts
    // as letting go of all of them.
    void dispatch_modifiers_changed(Modifiers held);
    Modifiers held_modifiers() const { return m_held_modifiers; }
    void dispatch_input_method(QInputMethodEvent& event);
    QVariant input_method_query(Qt::InputMethodQuery query) const;
    // Where the input method was last told the focused input's cursor is
    // (window coordinates; empty when no input has the focus): its
    // candidate window follows the caret.
    QRectF input_method_cursor() const { return m_text_input.input_method_cursor(); }
    void activation_changed(bool active);
    void palette_changed();
    // Drags from outside the program (files, links) as the host delivers
    // them; whether an element under `position` takes paths.
    bool dispatch_external_drag_move(QPointF position);
    void dispatch_external_drag_leave();
    bool dispatch_external_drop(QPointF position, const std::vector<QString>& paths);
    // Stops the event or action being dispatched from going further.
    void stop_propagation();
    // Lets the action being dispatched go on past a bubble handler.
    void propagate();

    // ----- Focus and keys
    void focus(const FocusHandle& handle);
    void blur();
    // A render that asks any of these where the focus is renders again when it moves.
    bool is_focused(const FocusState& state) const {
        note_focus_read();
        return m_focus.focused().get() == &state;
    }
    // Whether the focused element lies inside the element that tracks `state`.
    bool focus_within(const FocusState& state) const;
    const std::shared_ptr<FocusState>& focused() const {
        note_focus_read();
        return m_focus.focused();
    }
    // The focus path of the last frame as the key dispatcher sees it.
    std::vector<FocusNode> focus_path();
    // Sends an action along the focus path as a key binding would.
    bool dispatch_action(const AnyAction& action);
    // While set, every keystroke goes here before the bindings, for a key
    // recorder that must see the keys the bindings would take; it answers
    // whether it took the keystroke. One at a time; setting replaces.
    using KeyGrab = std::function<bool(const Keystroke&, Window&, runtime::App&)>;
    void set_key_grab(KeyGrab grab) { m_key_grab = std::move(grab); }
    void clear_key_grab() { m_key_grab = {}; }
    template <ActionType A>
    bool dispatch_action(A action) {
        return dispatch_action(AnyAction(std::move(action)));
    }
    // Sends an action to the listeners of one element alone, as though it
    // had the focus, whether or not it is drawn: a view hands on a command
    // to the part of it that answers it while the keyboard is elsewhere.
    // True when a listener took it.
    bool dispatch_action_to(const Element& element, const AnyAction& action);
    // A keystroke as typed, for tests and for the host; whether it was used.
    bool dispatch_keystroke(const Keystroke& keystroke, const QString& text);
    const Keymap& keymap() const;
    // The element of the last frame that draws this text input.
    const FrameNode* node_of_input(const TextInputRender& input) const;
    // Moves the focus to the next (or previous) focusable element of the
    // last frame in tree order, within the dialog in front when one is
    // open, round from the last to the first; Tab and Shift+Tab do this
    // when nothing along the focus path takes them.
    void focus_next();
    void focus_previous();

    // ----- The text cursor
    static constexpr float caret_width = 1.5f;
    // On for one interval, off for the next, while a text input has the
    // focus and the window is active.
    static constexpr runtime::Duration caret_blink_interval = TextInputState::blink_interval;
    // Whether the input's cursor is drawn now.
    bool caret_shown(const TextInputRender& input) const;
    // The same for an element that tracks `focus` and edits a text of its own.
    bool caret_shown(const FocusHandle& focus) const;
    // After an edit or a move the cursor shows at once and holds still for
    // an interval before it blinks again.
    void restart_caret_blink();
    // Whether a timer runs for the blinking.
    bool caret_blinking() const { return m_text_input.caret_timer.is_pending(); }
    // The window-wide selection across selectable texts.
    WindowTextSelection& text_selection() { return m_text_input.selection; }
    const WindowTextSelection& text_selection() const { return m_text_input.selection; }
    // Whether the focused element is a text input with a selection of its own.
    bool focused_input_has_selection() const;
    // The selectable text and byte offset under a point, if any.
    std::optional<SelectionPoint> selection_point_at(QPointF position) const;
    // The clipboard of the platform services, which the window's inputs and
    // copy actions use; a test installs fakes (gui/testing/fake_services.h).
    TextClipboard& clipboard() const;
    QPointF mouse_position() const { return m_pointer.mouse; }
    // Whether the pointer is over the element with this path in the frame.
    bool is_hovered(const FrameNode& node) const;
    Qt::CursorShape cursor() const { return m_pointer.cursor; }
    // The element's style with what hover, press and hover groups change.
    Style effective_style(const FrameNode& node) const;
    // Whether the element is drawn: laid out, not clipped away, and neither
    // it nor an ancestor invisible or fully transparent.
    bool is_shown(const FrameNode& node) const;

    // ----- Drag and drop
    // How far a press moves before it becomes a drag rather than a click.
    static constexpr float drag_threshold = 4.0f;
    // Whether an in-window drag has started and not yet dropped.
    bool is_dragging() const { return m_pointer.dragging(); }
    // The path of the element a drop would go to now (in-window or from
    // outside), if any.
    std::optional<std::string> drop_target() const;
    // Ends the drag in progress without dropping.
    void cancel_drag();
    // Hands a drag of files over to the system's drag and drop.
    void start_system_drag(const OutgoingFiles& files);
    // The keyboard modifiers held at the pointer's last event: what a drop
    // handler reads to tell a copy from a move.
    Qt::KeyboardModifiers modifiers() const { return m_pointer.modifiers; }

    // ----- Overlays
    // Opens a modal dialog above everything else; the focus moves into it
    // and comes back to where it was when the dialog closes.
    std::uint64_t open_dialog(OverlayBuilder content, DialogOptions options = {});
    void close_dialog(std::uint64_t dialog);
    // Closes the dialog in front without calling its callbacks.
    void close_top_dialog();
    std::size_t dialog_count() const { return m_overlays.dialogs().size(); }
    void notify(Notification notification);
    void dismiss_notification(std::string_view id);
    std::size_t notification_count() const { return m_overlays.notification_count(); }
    // Notifications stand at the top right, below `y` pixels from the
    // window's top: a bar there whose controls must stay in reach says
    // where it ends each time it is laid out.
    void keep_notifications_below(float y);

    // ----- Tooltips
    static constexpr runtime::Duration tooltip_delay = std::chrono::milliseconds(500);
    // The path of the element whose tooltip shows, if one does.
    std::optional<std::string> tooltip_owner() const;

private:
    friend class HostWidget;
    // The shown windows, which follow the desktop's appearance.
    static std::vector<Window*>& open_windows();

    struct ViewRecord {
        std::shared_ptr<AnyView> view;
        Element tree;
        bool dirty = true;
        runtime::Subscription observer;
        std::vector<StateKey> state_keys;
        std::uint64_t frame = 0;
        // Its last render asked where the focus is.
        bool reads_focus = false;
        // Its last render asked how big the window is.
        bool reads_size = false;
    };

    void mount(const Element& element, int parent, const ResolvedTextStyle& text, const std::string& id_prefix,
               const std::string& path, runtime::EntityId view, bool deferred, bool overlay);
    Element render_view(const std::shared_ptr<AnyView>& view, const std::string& prefix, bool* rendered = nullptr);
    // What a frame takes over from the last one (window_kept.h).
    struct Kept;
    void place(int index, QPointF parent_origin, QRectF clip, QPointF scroll);
    void run_layout_handlers();
    void layout_lists();
    void layout_list(int index);
    // Measures the estimated pieces of the long texts in view and next to
    // it, once the frame is placed; a text that measured some is laid out
    // anew in the next frame, a list row it is in keeping what shows.
    void measure_texts_in_view();
    int mount_item(int list, std::size_t item, std::optional<float> height);
    void build_paint_order(const std::vector<int>& roots);
    void sweep();
    Element overlay_layers();
    void update_hover(bool fire);
    // Elements that took the press in progress and are no longer under the pointer.
    std::vector<int> pressed_elements_left() const;
    void mark_view_dirty(runtime::EntityId view);
    ResolvedTextStyle base_text_style() const;
    ScrollState& scroll_state_of(const FrameNode& node);
    void schedule_tooltip(const FrameNode& node);
    // The tooltip box of a plain text, in the framework's look when one is set.
    Element tooltip_of_text(const std::string& shown);
    void hide_tooltip();
    void repaint();
    // The selected part of a text element, as UTF-16 offsets (-1 when none).
    std::pair<int, int> selection_in(const FrameNode& node) const;

    runtime::App& m_app;
    std::uint64_t m_id;
    WindowOptions m_options;
    // A parent widget may own and delete the host first.
    QPointer<HostWidget> m_host;
    AnyView m_root;
    float m_rem;
    std::optional<Appearance> m_appearance_override;
    Appearance m_system_appearance = Appearance::Light;
    WindowBackground m_background = WindowBackground::Opaque;
    WindowLook m_look;
    bool m_appearance_service_active = false;

    Frame m_frame;
    // The size the last frame was laid out in.
    QSizeF m_frame_size;
    std::unique_ptr<Kept> m_kept;
    // What was painted, for `take_damage` (paint.cpp).
    struct PaintPass;
    PaintRecord m_painted;
    TextSystem m_text;
    std::unique_ptr<ImageCache> m_images;
    std::unordered_map<runtime::EntityId, ViewRecord> m_views;
    ElementStates m_element_states;
    // The view or list row being rendered and what it read so far. Renders
    // nest (a child view renders while its parent's tree is mounted), so
    // each saves the one around it.
    struct RenderScope {
        StateScope scope = 0;
        runtime::EntityId view{};
        bool row = false;
        std::vector<StateKey> keys;
        bool reads_focus = false;
        bool reads_size = false;
        // The view to render again when what it read changes; none for a
        // row, which the list draws again by itself.
        runtime::EntityId owner() const { return row ? runtime::EntityId{} : view; }
    };
    mutable RenderScope m_render;
    void note_focus_read() const { m_render.reads_focus = true; }
    // The state under `key` that observes a model for the view or row being
    // rendered, made by `subscribe` (given the callback that tells the
    // window of a change) the first time; what it holds.
    using Observe = std::function<std::pair<std::shared_ptr<void>, runtime::Subscription>(std::function<void()>)>;
    std::shared_ptr<void> keep_observation(runtime::EntityId entity, std::type_index notice, const Observe& subscribe);
    // Tells the view that reads the state under `key` that it changed.
    void state_changed(StateKey key);

    bool m_frame_pending = false;
    bool m_reduced_motion = false;
    struct AnimatingView {
        runtime::EntityId view;
        runtime::Duration step;  // the longest wait between its frames
    };
    std::vector<AnimatingView> m_animating;  // views that animate in this frame
    void note_animating(runtime::Duration step);
    bool m_in_frame = false;
    // A layout handler asked for the frame again; at most once a frame.
    bool m_draw_again = false;
    bool m_drawing_again = false;
    runtime::Task<void> m_animation;
    std::shared_ptr<Window*> m_alive;

    // Whether the event or action being dispatched goes on to the next handler.
    bool m_propagate = true;

    // Hover, presses, drags and the wheel (window_pointer.cpp).
    PointerState m_pointer;
    void update_drag_target();
    // Tells the old and the new target of an in-window drag.
    void set_drag_target(std::string target);
    int external_drop_target() const;
    const FrameScrollBar* scroll_bar_at(QPointF point) const;
    void press_scroll_bar(const FrameScrollBar& bar, QPointF at);
    void drag_scroll_bar(QPointF at);
    ScrollBarPaint scroll_bar_paint(const FrameScrollBar& bar) const;
    // Scrolls a list or scrolling element by `delta` (content moving the
    // other way); how far it moved.
    QPointF scroll_node_by(const FrameNode& node, QPointF delta);
    // A selection swept with the pointer held past the edge of what it
    // scrolls in scrolls that on, a frame at a time (window_pointer.cpp).
    void sweep_past_edge();
    bool sweep_step();
    const FrameNode* sweep_scroller() const;

    // The focus path and keys (window_keys.cpp).
    FocusKeys m_focus;
    KeyGrab m_key_grab;
    void move_focus(bool forward);
    void focus_changed(const std::shared_ptr<FocusState>& before);
    int focused_node() const;
    // An element's key context and listeners as the dispatcher takes them.
    FocusNode focus_node_of(const Interactivity& in);

    // The caret, typed text and the input method (window_text_input.cpp).
    bool m_active = false;
    Modifiers m_held_modifiers;
    TextInputState m_text_input;
    void update_caret_timer();
    bool caret_wanted() const;
    void type_text(const QString& text);
    void report_input_method_cursor();
    std::unique_ptr<AccessChanges> m_access_changes;
    const FrameNode* m_laid_out = nullptr;

    // Dialogs, notices and tooltips (window_overlays.cpp).
    TooltipSlot m_tooltip;

    // The dialogs and notifications above the elements.
    OverlayStack m_overlays;
    float m_notifications_top = 0;
    void answer_dialog(std::uint64_t dialog, bool confirmed);

    using ActivationFn = runtime::detail::Handler<void(bool, Window*, runtime::App*)>;
    using AppearanceFn = runtime::detail::Handler<void(Appearance, Window*, runtime::App*)>;
    std::vector<std::shared_ptr<ActivationFn>> m_activation_fns;
    std::vector<std::shared_ptr<AppearanceFn>> m_appearance_fns;
};

template <class T, class F>
runtime::Entity<T> Window::use_state(std::string_view id, F&& init) {
    const StateKey key = m_element_states.keys().key(m_render.scope, id);
    ElementStates::Slot* found = m_element_states.find(key);
    if (found && found->type == std::type_index(typeid(T))) {
        found->frame = m_frame.number + 1;
        found->view = m_render.owner();
        m_render.keys.push_back(key);
        return *std::static_pointer_cast<runtime::Entity<T>>(found->entity);
    }
    auto entity = std::make_shared<runtime::Entity<T>>(m_app.new_entity<T>(std::forward<F>(init)));
    ElementStates::Slot slot{std::type_index(typeid(T)), entity, {}, m_render.owner(), m_frame.number + 1};
    slot.observer = m_app.observe(*entity, [alive = std::weak_ptr<Window*>(m_alive), key] {
        if (auto w = alive.lock()) (*w)->state_changed(key);
    });
    m_element_states.file(key, std::move(slot));
    m_render.keys.push_back(key);
    return *entity;
}

template <class T>
void Window::observe(const runtime::Entity<T>& entity) {
    (void)keep_observation(entity.entity_id(), std::type_index(typeid(void)), [&](std::function<void()> changed) {
        return std::pair<std::shared_ptr<void>, runtime::Subscription>(
            nullptr, m_app.observe(entity, [changed = std::move(changed)] { changed(); }));
    });
}

template <class E, class T, class F>
void Window::observe(const runtime::Entity<T>& entity, F&& wanted) {
    using Wanted = std::function<bool(const E&)>;
    std::shared_ptr<void> held =
        keep_observation(entity.entity_id(), std::type_index(typeid(E)), [&](std::function<void()> changed) {
            auto asks = std::make_shared<Wanted>();
            auto subscription = m_app.subscribe<E>(
                entity, [asks = std::weak_ptr<Wanted>(asks), changed = std::move(changed)](const E& notice) {
                    if (auto a = asks.lock(); a && *a && (*a)(notice)) changed();
                });
            return std::pair<std::shared_ptr<void>, runtime::Subscription>(std::move(asks), std::move(subscription));
        });
    *std::static_pointer_cast<Wanted>(held) = Wanted(std::forward<F>(wanted));
}

}  // namespace gui
