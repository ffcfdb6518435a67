/*
 * Puts the tree behind the FileTreePage interface and lists the keys and menu actions that belong
 * to it. make_file_tree_page creates the tree as an entity of the app and wraps it in a TreePage,
 * which passes each call on as an update of that entity. The page keeps no tree state of its own,
 * so the view it hands out and the calls it forwards concern the same tree.
 */
#include "files_views/file_tree_page.h"

#include "files_views/file_tree.h"

namespace workspace {

namespace {

using file_tree::App;
using file_tree::Entity;
using file_tree::FileTree;
using file_tree::key;

// The lambdas below capture their arguments by reference, so they rely on update() running them
// before it returns.
class TreePage final : public FileTreePage {
public:
    TreePage(Entity<FileTree> tree, std::function<void(bool, App&)> shown)
        : m_tree(std::move(tree)), m_shown(std::move(shown)) {}
    // The tree learns of the change first, then the hook, so whoever listens finds the tree
    // already switched. Every visibility other than OnScreen counts as not shown.
    void set_visibility(PageVisibility visibility, App& app) override {
        const bool on_screen = visibility == PageVisibility::OnScreen;
        m_tree.update(app, [&](FileTree& t, FileTree::Cx& cx) { t.set_on_screen(on_screen, cx); });
        if (m_shown) m_shown(on_screen, app);
    }
    gui::AnyView view() const override { return gui::AnyView(m_tree); }
    void show_git_marks(GitMarks marks, App& app) override {
        m_tree.update(app, [&](FileTree& t, FileTree::Cx& cx) { t.show_git_marks(std::move(marks), cx); });
    }
    void reveal(const std::string& display_path, App& app) override {
        m_tree.update(app, [&](FileTree& t, FileTree::Cx& cx) { t.reveal(display_path, cx); });
    }
    void new_file_in(const std::string& folder, gui::Window& window, App& app) override {
        m_tree.update(app, [&](FileTree& t, FileTree::Cx& cx) { t.ask_new_file_in(folder, window, cx); });
    }

private:
    Entity<FileTree> m_tree;
    // May be empty, as the hook is optional; check it before calling.
    std::function<void(bool, App&)> m_shown;
};

}  // namespace

// The context decides where a key works. Ctrl-F, for one, is bound for both the panel and the
// whole tool, while Delete and F2 act in the tree's own context, so that they do not reach a
// document being edited.
std::vector<gui::KeyBinding> file_tree_key_bindings() {
    return {
        key("enter", gui::AnyAction(files::OpenSelected{}), kit::tree_key_context),
        key("f2", gui::AnyAction(files::RenameEntry{}), file_tree_key_context),
        key("delete", gui::AnyAction(files::TrashEntry{}), file_tree_key_context),
        key("ctrl-d", gui::AnyAction(files::DuplicateEntry{}), file_tree_key_context),
        key("alt-ctrl-r", gui::AnyAction(files::RevealEntry{}), file_tree_key_context),
        key("alt-ctrl-c", gui::AnyAction(files::CopyEntryPath{}), file_tree_key_context),
        key("alt-shift-ctrl-c", gui::AnyAction(files::CopyRelativePath{}), file_tree_key_context),
        key("ctrl-c", gui::AnyAction(files::CopyEntry{}), file_tree_key_context),
        key("ctrl-x", gui::AnyAction(files::CutEntry{}), file_tree_key_context),
        key("ctrl-v", gui::AnyAction(files::PasteEntry{}), file_tree_key_context),
        key("ctrl-n", gui::AnyAction(files::NewFile{}), files_panel_key_context),
        key("alt-left", gui::AnyAction(files::NavigateBack{}), files_panel_key_context),
        key("alt-right", gui::AnyAction(files::NavigateForward{}), files_panel_key_context),
        key("ctrl-f", gui::AnyAction(editor::Search{}), files_panel_key_context),
        key("ctrl-h", gui::AnyAction(editor::Replace{}), files_panel_key_context),
        key("ctrl-s", gui::AnyAction(files::SaveFile{}), files_tool_key_context),
        key("ctrl-g", gui::AnyAction(files::GoToLine{}), files_tool_key_context),
        key("ctrl-f", gui::AnyAction(editor::Search{}), files_tool_key_context),
        key("ctrl-h", gui::AnyAction(editor::Replace{}), files_tool_key_context),
    };
}

std::vector<gui::AnyAction> file_tree_menu_actions() {
    using gui::AnyAction;
    // Holds the actions the menus in file_tree_menus.cpp carry. Items that work through a closure,
    // such as "Open in Terminal" or "Collapse All", send no action and have no place here.
    return {AnyAction(files::NewFile{}),          AnyAction(files::NewFolder{}),      AnyAction(files::OpenSelected{}),
            AnyAction(files::RevealEntry{}),      AnyAction(files::CutEntry{}),       AnyAction(files::CopyEntry{}),
            AnyAction(files::PasteEntry{}),       AnyAction(files::DuplicateEntry{}), AnyAction(files::CopyEntryPath{}),
            AnyAction(files::CopyRelativePath{}), AnyAction(files::RenameEntry{}),    AnyAction(files::TrashEntry{})};
}

std::shared_ptr<FileTreePage> make_file_tree_page(std::vector<files::WorkspaceRoot> roots, FileTreeHooks hooks,
                                                  App& app) {
    // Copied before the hooks are moved into the tree below; read afterwards, it could be empty
    // and the page would report nothing.
    auto shown = hooks.shown;
    auto tree =
        app.new_entity<FileTree>([&](FileTree::Cx& cx) { return FileTree(cx, std::move(roots), std::move(hooks)); });
    return std::make_shared<TreePage>(std::move(tree), std::move(shown));
}

}  // namespace workspace
