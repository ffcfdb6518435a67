#pragma once

// A window for tests: never shown, drawn on demand on the offscreen
// platform, with lookups by element id and input by element id.
//
//   runtime::TestApp app;
//   auto view = app.new_entity<Header>();
//   gui::testing::TestWindow w(app, view, {600, 400});
//   EXPECT_EQ(w.text("chat-title"), "New chat");
//   EXPECT_FLOAT_EQ(w.size_in_rem("chat-agent-state").width(), 1.25f);
//   w.hover("chat-agent-state");
//   w.advance(gui::Window::tooltip_delay);
//   EXPECT_EQ(w.tooltip_text(), "Agent · Ready");

#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QList>
#include <QUrl>

#include "gui/window.h"
#include "runtime/test_app.h"

namespace gui::testing {

class TestWindow {
public:
    template <Renderable V>
    TestWindow(runtime::TestApp& app, runtime::Entity<V> root, QSizeF size = {800, 600}, float rem_size = 16.0f)
        : m_app(app),
          m_window(std::make_unique<Window>(
              app, AnyView(std::move(root)),
              WindowOptions{
                  .title = "Test", .size = size, .centered = false, .rem_size = rem_size, .headless = true})) {
        draw();
    }

    Window& window() { return *m_window; }
    runtime::TestApp& app() { return m_app; }
    const Frame& frame() const { return m_window->frame(); }

    // Runs the application until idle, which draws the frames asked for.
    void draw();
    // Moves the fake clock (firing timers on the way) and draws.
    void advance(runtime::Duration by);

    const FrameNode* find(std::string_view id) const { return frame().find(id); }
    // The element with this id; a test failure when it is not drawn.
    const FrameNode& get(std::string_view id) const;
    bool exists(std::string_view id) const { return find(id) != nullptr; }
    // Whether the element `id` tracks the focus and has it.
    bool focused(std::string_view id) const;
    QRectF bounds(std::string_view id) const { return get(id).bounds; }
    // Laid-out size in rem of the window.
    QSizeF size_in_rem(std::string_view id) const;
    // The text of the element and its descendants.
    std::string text(std::string_view id) const;
    std::optional<std::string> tooltip_of(std::string_view id) const;
    bool visible(std::string_view id) const;
    bool enabled(std::string_view id) const;
    // The text of the tooltip that shows, if one does.
    std::optional<std::string> tooltip_text() const;

    void move_mouse(QPointF position);
    void hover(std::string_view id);
    void click(std::string_view id, Qt::KeyboardModifiers modifiers = {});
    void click_at(QPointF position, Qt::KeyboardModifiers modifiers = {});
    void scroll(std::string_view id, QPointF delta);
    // Presses at `from`, moves with the button held and releases at `to`.
    void drag(QPointF from, QPointF to);
    void scroll_at(QPointF position, QPointF delta, ScrollPhase phase = ScrollPhase::None);
    // A drag in steps, drawing between them, so that a test can look at the
    // window while the button is held.
    void press_at(QPointF position);
    void move_pressed(QPointF position);
    // `modifiers` are held as the button comes up.
    void release_at(QPointF position, Qt::KeyboardModifiers modifiers = {});
    // Drags the element `from` by its centre onto the centre of `to`.
    void drag_onto(std::string_view from, std::string_view to, Qt::KeyboardModifiers modifiers = {});
    // Files or links dragged from outside over the element `id` (through the
    // host widget's drag events); whether the window would take them there.
    bool drag_urls_over(std::string_view id, const QList<QUrl>& urls);
    void drag_urls_leave();
    // The same, dropped; whether the window took them.
    bool drop_urls(std::string_view id, const QList<QUrl>& urls);

    // Presses keys as bindings write them ("ctrl-k ctrl-s", "shift-tab").
    void press(std::string_view keystrokes);
    // Types text into whatever has the focus, one keystroke a character.
    void type(std::string_view text);
    // The input method's pre-edit, then (when `commit` is given) its commit.
    void input_method(const QString& preedit, const QString& commit = {});

    void resize(QSizeF size);
    QImage screenshot();

private:
    runtime::TestApp& m_app;
    std::unique_ptr<Window> m_window;
};

}  // namespace gui::testing
