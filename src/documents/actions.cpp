#include "documents/actions.h"

#include "base/assert.h"
#include "editor/editor_actions.h"
#include "gui/input.h"

namespace documents {

namespace {

gui::KeyBinding binding(std::string_view keys, gui::AnyAction action) {
    auto made = gui::KeyBinding::make(keys, std::move(action), key_context_name);
    QM_ASSERT(made.has_value());
    return made ? std::move(*made) : gui::KeyBinding{};
}

}  // namespace

std::vector<gui::KeyBinding> key_bindings() {
    std::vector<gui::KeyBinding> bindings{
        binding("ctrl-s", gui::AnyAction(files::SaveFile{})),
        binding("ctrl-l", gui::AnyAction(files::AskAboutSelection{})),
        binding("ctrl-backspace", gui::AnyAction(files::DeleteWordLeft{})),
        binding("ctrl-delete", gui::AnyAction(files::DeleteWordRight{})),
        binding("ctrl-d", gui::AnyAction(files::SelectNextOccurrence{})),
        binding("ctrl-shift-o", gui::AnyAction(files::ShowOutline{})),
        binding("ctrl-g", gui::AnyAction(files::GoToLine{})),
        binding("ctrl-/", gui::AnyAction(files::ToggleComment{})),
        binding("alt-up", gui::AnyAction(files::MoveLineUp{})),
        binding("alt-down", gui::AnyAction(files::MoveLineDown{})),
        binding("shift-alt-up", gui::AnyAction(files::CopyLineUp{})),
        binding("shift-alt-down", gui::AnyAction(files::CopyLineDown{})),
        binding("ctrl-shift-k", gui::AnyAction(files::DeleteLine{})),
        binding("ctrl-shift-enter", gui::AnyAction(files::InsertLineAbove{})),
        binding("ctrl-enter", gui::AnyAction(files::InsertLineBelow{})),
        binding("shift-f12", gui::AnyAction(files::FindReferences{})),
        // Also here, not only in the editor's context: a rendering shown
        // alone has no editor on screen to take them.
        binding("ctrl-f", gui::AnyAction(editor::Search{})),
        binding("ctrl-h", gui::AnyAction(editor::Replace{})),
    };
    // In the editor's own context and after its bindings, so that it comes
    // before the editor's Enter; Shift+Enter stays the editor's alone.
    auto list = gui::KeyBinding::make("enter", gui::AnyAction(ContinueList{}), editor::key_context_name);
    QM_ASSERT(list.has_value());
    if (list) bindings.push_back(std::move(*list));
    // The selection of a rendering is the window's, not a text input's.
    auto copy = gui::KeyBinding::make("secondary-c", gui::AnyAction(gui::Copy{}), rendering_key_context_name);
    QM_ASSERT(copy.has_value());
    if (copy) bindings.push_back(std::move(*copy));
    return bindings;
}

}  // namespace documents
