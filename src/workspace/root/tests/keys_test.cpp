#include "workspace/root/keys.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "gui/keys/action.h"
#include "workspace/root/actions.h"

namespace workspace {
namespace {

TEST(WorkspaceKeys, plain_ctrl_keys_stay_out_of_terminals) {
    struct Case {
        std::string_view keystroke;
        std::optional<std::string_view> base;
        std::optional<std::string> context;
    };
    const Case cases[] = {
        {"secondary-b", "Workspace", "Workspace && !Terminal"},
        {"ctrl-b", "Workspace", "Workspace && !Terminal"},
        {"secondary-q", std::nullopt, "!Terminal"},
        {"secondary-alt-b", "Workspace", "Workspace"},
        {"secondary-shift-j", "Workspace", "Workspace"},
        {"secondary-shift-=", std::nullopt, std::nullopt},
        {"ctrl-tab", "Workspace", "Workspace"},
        {"ctrl-`", "Workspace", "Workspace"},
        {"ctrl-k ctrl-s", "Workspace", "Workspace"},
        {"alt-b", "Workspace", "Workspace"},
        {"secondary-b", "Editor", "Editor"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(context_outside_terminal(c.keystroke, c.base), c.context) << c.keystroke;
    }
}

TEST(WorkspaceKeys, the_table_binds_every_key_with_its_context) {
    const auto keys = workspace_default_keys();
    auto find = [&](std::string_view keystroke) -> const DefaultKey* {
        auto it = std::ranges::find(keys, keystroke, &DefaultKey::keystroke);
        return it == keys.end() ? nullptr : &*it;
    };
    struct Row {
        std::string_view keystroke;
        std::string_view action;
        std::optional<std::string> context;
    };
    const Row rows[] = {
        {"ctrl-j", "workspace::ToggleTerminal", "Workspace && !Terminal"},
        {"ctrl-`", "workspace::ToggleTerminal", "Workspace"},
        {"ctrl-tab", "workspace::PreviousWorkspace", "Workspace"},
        // Quit and zoom work everywhere, a focused terminal too.
        {"ctrl-q", "workspace::Quit", std::nullopt},
        {"ctrl-shift-=", "workspace::ZoomIn", std::nullopt},
        {"ctrl-+", "workspace::ZoomIn", std::nullopt},
        {"ctrl--", "workspace::ZoomOut", std::nullopt},
        {"ctrl-k", "workspace::ToggleCommandPalette", "Workspace && !Terminal"},
        {"ctrl-shift-p", "workspace::ToggleCommandPalette", "Workspace"},
        {"ctrl-n", "workspace::NewSession", "Workspace && !Terminal"},
        {"ctrl-p", "files::QuickOpen", "Workspace && !Terminal"},
        {"ctrl-t", "files::GoToSymbol", "Workspace && !Terminal"},
        {"ctrl-shift-f", "files::FindInProject", "Workspace"},
    };
    for (const Row& row : rows) {
        const DefaultKey* key = find(row.keystroke);
        ASSERT_NE(key, nullptr) << row.keystroke;
        EXPECT_EQ(key->action.name(), row.action) << row.keystroke;
        EXPECT_EQ(key->context, row.context) << row.keystroke;
    }
    EXPECT_EQ(find("ctrl-3"), nullptr);
    EXPECT_EQ(bind_workspace_keys().size(), keys.size());

    const auto extra = start_up_bindings();
    ASSERT_EQ(extra.size(), 3u);
    EXPECT_TRUE(extra[0].action->is<files::CloseFile>());
    EXPECT_EQ(extra[0].predicate->to_string(), "!Terminal");
}

TEST(WorkspaceActions, are_built_from_any_arguments_and_equal_by_type) {
    const auto& registry = gui::ActionRegistry::global();
    QM_REGISTER_ACTION(ShowFiles);
    auto from_null = registry.build("workspace::ShowFiles", nullptr);
    auto from_object = registry.build("workspace::ShowFiles", base::Json{{"a", 1}});
    ASSERT_TRUE(from_null && from_object);
    EXPECT_EQ(*from_null, *from_object);
    EXPECT_EQ(gui::AnyAction(ZoomIn{}), gui::AnyAction(ZoomIn{}));
    EXPECT_FALSE(gui::AnyAction(ZoomIn{}) == gui::AnyAction(ZoomOut{}));
    EXPECT_TRUE(registry.find("workspace::ShowFiles")->description.empty());
}

}  // namespace
}  // namespace workspace
