#include <gtest/gtest.h>

#include <algorithm>

#include "gui/keys/action.h"
#include "gui/keys/keymap.h"
#include "test_actions.h"

namespace gui {
namespace {

using namespace gui::testing;

// Named by no code but its registration.
struct OnlyRegistered {
    static constexpr std::string_view action_name = "test::OnlyRegistered";
    static constexpr std::string_view action_description = "Known only through its registration.";
};
QM_REGISTER_ACTION(OnlyRegistered);

TEST(Action, TypesAreRegisteredBeforeMain) {
    // The registry is read before any code below names these types.
    const ActionInfo* only = ActionRegistry::global().find("test::OnlyRegistered");
    ASSERT_TRUE(only);
    EXPECT_EQ(only->description, "Known only through its registration.");
    const ActionInfo* send_key = ActionRegistry::global().find("terminal::SendKey");
    ASSERT_TRUE(send_key);
    EXPECT_EQ(send_key->type, action_type_id<SendKey>());
    EXPECT_EQ(ActionRegistry::global().find(action_type_id<SendKey>()), send_key);
}

TEST(Action, ListsEveryActionByName) {
    std::vector<const ActionInfo*> all = ActionRegistry::global().all();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const ActionInfo* a, const ActionInfo* b) { return a->name < b->name; }));
    auto named = [&](std::string_view name) {
        return std::any_of(all.begin(), all.end(), [&](const ActionInfo* info) { return info->name == name; });
    };
    EXPECT_TRUE(named("workspace::NewTask"));
    EXPECT_TRUE(named("test::OnlyRegistered"));
}

TEST(Action, BuildsFromJsonByName) {
    const ActionRegistry& registry = ActionRegistry::global();
    auto marker = registry.build("workspace::NewTask", base::Json{{"ignored", 1}});
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->is<NewTask>());
    EXPECT_EQ(marker->name(), "workspace::NewTask");

    auto with_data = registry.build("terminal::SendKey", base::Json{{"key", "shift-tab"}});
    ASSERT_TRUE(with_data);
    ASSERT_TRUE(with_data->as<SendKey>());
    EXPECT_EQ(with_data->as<SendKey>()->key, "shift-tab");
    EXPECT_EQ(with_data->as<NewTask>(), nullptr);

    auto bad_arguments = registry.build("terminal::SendKey", base::Json());
    ASSERT_FALSE(bad_arguments);
    EXPECT_EQ(bad_arguments.error().message(), "terminal::SendKey needs a \"key\" text.");

    auto unknown = registry.build("workspace::Nothing", base::Json());
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().is(KeysErrorKind::UnknownAction));
    EXPECT_EQ(unknown.error().message(), "There is no action named \"workspace::Nothing\".");
}

TEST(Action, EqualityComparesTypeAndData) {
    EXPECT_EQ(AnyAction(NewTask{}), AnyAction(NewTask{}));
    EXPECT_FALSE(AnyAction(NewTask{}) == AnyAction(Quit{}));
    EXPECT_EQ(AnyAction(SendKey{"tab"}), AnyAction(SendKey{"tab"}));
    EXPECT_FALSE(AnyAction(SendKey{"tab"}) == AnyAction(SendKey{"shift-tab"}));
}

TEST(Action, KeymapFileActionsAreNamesArraysOrNull) {
    auto by_name = action_from_json(base::Json("workspace::Quit"));
    ASSERT_TRUE(by_name);
    ASSERT_TRUE(*by_name);
    EXPECT_TRUE((*by_name)->is<Quit>());

    auto with_arguments =
        action_from_json(base::Json::array({"terminal::SendKey", base::Json::object({{"key", "enter"}})}));
    ASSERT_TRUE(with_arguments);
    EXPECT_EQ(**with_arguments, AnyAction(SendKey{"enter"}));

    auto unbinding = action_from_json(base::Json());
    ASSERT_TRUE(unbinding);
    EXPECT_FALSE(*unbinding);

    for (const base::Json& bad : {base::Json(3), base::Json::array(), base::Json::array({1, 2}),
                                  base::Json::array({"workspace::Quit", 1, 2}), base::Json::object()}) {
        auto refused = action_from_json(bad);
        ASSERT_FALSE(refused) << bad.dump();
        EXPECT_TRUE(refused.error().is(KeysErrorKind::InvalidArguments));
    }
    EXPECT_TRUE(action_from_json(base::Json("nothing::Here")).error().is(KeysErrorKind::UnknownAction));
}

}  // namespace
}  // namespace gui
