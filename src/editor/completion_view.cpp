/*
 * Builds the two popup lists of the editor as element trees: completions and code actions. Both go
 * through the same frame and row helpers and come back as an empty element when there is nothing
 * to list, which the caller can test before placing them. The rows hold only a weak handle and
 * their index, so a click reaches the editor as it is at that moment and not as it was when the
 * list was drawn.
 */
#include "editor/completion_view.h"

#include "kit/popover.h"
#include "kit/theme.h"

namespace editor {

namespace {

gui::Element list_frame(runtime::App& app, std::string id) {
    return kit::popover_frame(app)
        .id(std::move(id))
        .py(gui::rem(0.25f))
        .min_w(gui::rem(12))
        .max_w(gui::rem(28))
        .overflow_hidden()
        .text_sm()
        .occlude();
}

gui::Element list_row(runtime::App& app, std::string id, bool selected) {
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.75f))
        .px(gui::rem(0.5f))
        .py(gui::rem(0.125f))
        .cursor_pointer()
        .when(selected, [&](gui::Element& e) { e.bg(kit::color(app, "list.active.background")); })
        .selected(selected);
}

// At most this many entries are drawn; the list scrolls with the selection.
constexpr std::size_t visible_entries = 10;

}  // namespace

gui::Element completion_list(const CodeEditor& editor, runtime::Context<CodeEditor>& cx) {
    const auto& state = editor.completion();
    if (!state || state->shown.empty()) return {};
    runtime::App& app = cx.app();
    gui::Element list = list_frame(app, "completion");
    // Keeps the selected entry in the window: with entry 12 selected, first is 12 - 10 + 1 = 3 and
    // entries 3 to 12 are drawn, the selected one last. Up to entry 9 the window starts at 0.
    const std::size_t first = state->selected >= visible_entries ? state->selected - visible_entries + 1 : 0;
    for (std::size_t i = first; i < state->shown.size() && i < first + visible_entries; ++i) {
        // i counts positions in shown, which holds indices into items; row ids, the selection and
        // clicks use the position in shown.
        const CompletionItem& item = state->items[state->shown[i]];
        gui::Element row = list_row(app, "completion-item-" + std::to_string(i), i == state->selected);
        row.child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(item.label));
        if (!item.detail.empty())
            row.child(gui::div().text_color(kit::color(app, "muted.foreground")).truncate().child(item.detail));
        row.on_mouse_down([weak = cx.weak_entity(), i](const gui::MouseDownEvent&, gui::Window&, runtime::App& app) {
            (void)weak.update(app, [&](CodeEditor& e, runtime::Context<CodeEditor>& cx) {
                e.select_completion(0, cx);
                const auto& c = e.completion();
                // The list may have become shorter or gone since this row was built, so the index
                // is checked again. The selection moves by a step, not to an index: from entry 3,
                // a click on entry 5 passes 2.
                if (c && i < c->shown.size()) {
                    e.select_completion(int(i) - int(c->selected), cx);
                    e.accept_completion(cx, false);
                }
            });
        });
        list.child(std::move(row));
    }
    return list;
}

gui::Element code_action_list(const CodeEditor& editor, runtime::Context<CodeEditor>& cx) {
    if (editor.code_actions().empty()) return {};
    runtime::App& app = cx.app();
    gui::Element list = list_frame(app, "code-actions");
    for (std::size_t i = 0; i < editor.code_actions().size(); ++i) {
        gui::Element row = list_row(app, "code-action-" + std::to_string(i), i == editor.code_action_selected());
        row.child(gui::div().truncate().child(editor.code_actions()[i].title));
        row.on_mouse_down([weak = cx.weak_entity(), i](const gui::MouseDownEvent&, gui::Window&, runtime::App& app) {
            (void)weak.update(app,
                              [&](CodeEditor& e, runtime::Context<CodeEditor>& cx) { e.apply_code_action(i, cx); });
        });
        list.child(std::move(row));
    }
    return list;
}

}  // namespace editor
