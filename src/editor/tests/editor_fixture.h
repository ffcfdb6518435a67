#pragma once

// An editor as the root view of a window that is never shown, with the
// program's keys, fake platform services and a fake language provider.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/code_editor.h"
#include "editor/editor_actions.h"
#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace editor::tests {

// Answers at once with what the test gave it, and counts what it was asked.
class FakeProvider final : public LanguageProvider {
public:
    std::vector<CompletionItem> items;
    std::optional<HoverInfo> hover_answer;
    std::vector<Location> locations;
    int asked = 0;

    void completions(const ProviderRequest&, std::function<void(std::vector<CompletionItem>)> done) override {
        ++asked;
        done(items);
    }
    void hover(const ProviderRequest&, std::function<void(std::optional<HoverInfo>)> done) override {
        ++asked;
        done(hover_answer);
    }
    void definition(const ProviderRequest&, std::function<void(std::vector<Location>)> done) override {
        ++asked;
        done(locations);
    }
};

struct EditorFixture {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    runtime::Entity<CodeEditor> editor;
    std::unique_ptr<gui::testing::TestWindow> w;

    explicit EditorFixture(std::string_view text, QSizeF size = {600, 400}) {
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(key_bindings());
        app.set_global(std::move(keymap));
        services.install(app);
        editor = app.new_entity<CodeEditor>([&](runtime::Context<CodeEditor>& cx) { return CodeEditor(cx, text); });
        w = std::make_unique<gui::testing::TestWindow>(app, editor, size);
    }

    const CodeEditor& e() const { return editor.read(app); }
    std::string text() const { return e().text().to_string(); }
    Range selection() const { return e().buffer().selections().primary().range(); }
    std::size_t head() const { return e().buffer().selections().primary().head; }
    // The middle of the character box that starts at `offset`.
    QPointF point_of(std::size_t offset) const {
        const QRectF caret = e().caret_rect(offset);
        return caret.center() + QPointF(1, 0);
    }
    template <class F>
    void update(F&& fn) {
        editor.update(app, [&](CodeEditor& e, runtime::Context<CodeEditor>& cx) { fn(e, cx); });
        w->draw();
    }
    // Scrolls `offset` into view, as a jump does, and clicks there.
    void jump_and_click(std::size_t offset) {
        update([&](CodeEditor& e, auto&) {
            e.buffer().set_selections(Selections(Selection::cursor(offset)));
            e.reveal_cursor();
        });
        w->click_at(point_of(offset));
    }
    void press_at(QPointF at, int clicks, Qt::KeyboardModifiers modifiers = {}) {
        w->window().dispatch_mouse_down(gui::MouseDownEvent{at, gui::MouseButton::Left, modifiers, clicks});
        w->window().dispatch_mouse_up(gui::MouseUpEvent{at, gui::MouseButton::Left, modifiers, clicks});
        w->draw();
    }
    // The program's fonts and its dark theme, for pictures to look at.
    void use_program_theme() {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        theme::Themes::init(app);
        theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
        w->window().redraw();
        w->draw();
    }
    std::shared_ptr<FakeProvider> install_provider() {
        auto provider = std::make_shared<FakeProvider>();
        update([&](CodeEditor& e, runtime::Context<CodeEditor>& cx) { e.set_provider(0, provider, cx); });
        return provider;
    }
};

}  // namespace editor::tests
