/*
 * Checks the typed readers and writers that sit over the raw text of a setting. Raw text is
 * written first and read through each typed reader, which has to give its default rather than an
 * error when the text does not fit its type. The writing tests go the other way, from a list of
 * ids to the exact stored text and back, and also cover a write that the store refuses.
 */
#include "workspace/operations/typed_settings.h"

#include "workspace/tests/store_fixture.h"

namespace workspace {
namespace {

using SettingsValues = testing::StoreTest;

TEST_F(SettingsValues, readers_give_their_defaults_for_missing_and_unreadable_values) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> id;
        std::vector<std::int64_t> ids;
        std::string string;
        bool flag;
    };
    // Each text fits one reader at most, and the others must give their defaults. There is no
    // conversion: "7" in quotes is not an id and "true" in quotes is not a flag.
    // 9223372036854775808 is one above the 64-bit maximum and gives no id, while the minimum is
    // still read. One wrong element, as in [3,"4"], empties the whole list instead of leaving the
    // 3.
    const Case cases[] = {
        {"7", 7, {}, "", false},
        {" \n7\t", 7, {}, "", false},
        {"null", std::nullopt, {}, "", false},
        {"\"7\"", std::nullopt, {}, "7", false},
        {"7.5", std::nullopt, {}, "", false},
        {"9223372036854775808", std::nullopt, {}, "", false},
        {"-9223372036854775808", INT64_MIN, {}, "", false},
        {"7 8", std::nullopt, {}, "", false},
        {"[12,-7]", std::nullopt, {12, -7}, "", false},
        {"[3,\"4\"]", std::nullopt, {}, "", false},
        {"[]", std::nullopt, {}, "", false},
        {"\"a\\u00e9\\\"\"", std::nullopt, {}, "a\u00e9\"", false},
        {"true", std::nullopt, {}, "", true},
        {"\"true\"", std::nullopt, {}, "true", false},
        {"{", std::nullopt, {}, "", false},
    };
    for (const auto& c : cases) {
        write_raw("k", c.text);
        EXPECT_EQ(load_setting_id(store(), "k"), c.id) << c.text;
        EXPECT_EQ(load_setting_ids(store(), "k"), c.ids) << c.text;
        EXPECT_EQ(load_setting_string(store(), "k"), c.string) << c.text;
        EXPECT_EQ(load_setting_bool(store(), "k"), c.flag) << c.text;
    }
    // A key that was never written gives the same defaults as unreadable text, so callers cannot
    // tell the two apart.
    EXPECT_EQ(load_setting_id(store(), "absent"), std::nullopt);
    EXPECT_TRUE(load_setting_ids(store(), "absent").empty());
    EXPECT_EQ(load_setting_string(store(), "absent"), "");
    EXPECT_FALSE(load_setting_bool(store(), "absent"));
}

TEST_F(SettingsValues, ids_are_written_without_spaces_and_read_back_at_once) {
    // An empty list is stored as "[]" and does not remove the setting.
    ASSERT_TRUE(save_setting_ids(store(), sidebar_pinned_key, {}));
    EXPECT_EQ(stored(sidebar_pinned_key), "[]");
    ASSERT_TRUE(save_setting_ids(store(), sidebar_pinned_key, {-5, 12}));
    EXPECT_EQ(stored(sidebar_pinned_key), "[-5,12]");
    EXPECT_EQ(load_setting_ids(store(), sidebar_pinned_key), (std::vector<std::int64_t>{-5, 12}));
}

TEST_F(SettingsValues, a_failed_write_is_returned_and_the_old_value_stays) {
    ASSERT_TRUE(save_setting_ids(store(), sidebar_settled_key, {1}));
    // The first save has to come before this, so that there is an old value to keep.
    refuse_writes(true);
    auto saved = save_setting_ids(store(), sidebar_settled_key, {1, 2});
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().with_causes().find("refused for the test"), std::string::npos);
    // Still {1}: the refused {1, 2} is not visible to a later read.
    EXPECT_EQ(load_setting_ids(store(), sidebar_settled_key), (std::vector<std::int64_t>{1}));
    refuse_writes(false);
}

}  // namespace
}  // namespace workspace
