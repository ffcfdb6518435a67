/*
 * Checks how a key becomes a target name, and that saving, reading and deleting reach whichever
 * backend was set last.
 */
#include <gtest/gtest.h>

#include "store/credentials.h"

namespace store {
namespace {

TEST(Credentials, targets_carry_the_product_name) {
    EXPECT_EQ(credential_target("github:42"), "Quillmarch:github:42");
    EXPECT_EQ(credential_target("tests:7:names"), "Quillmarch:tests:7:names");
}

TEST(Credentials, the_operations_go_through_the_chosen_backend) {
    auto memory = std::make_shared<MemoryCredentials>();
    set_credential_backend(memory);
    EXPECT_EQ(read_credential("github:1").value(), std::nullopt);
    // An empty secret reads back as an empty string, while a key without one reads as nullopt.
    ASSERT_TRUE(save_credential("github:1", ""));
    EXPECT_EQ(read_credential("github:1").value(), "") << "the empty secret is a secret";
    ASSERT_TRUE(save_credential("github:1", "t\xC3\xA9st"));
    EXPECT_EQ(read_credential("github:1").value(), "t\xC3\xA9st");
    // The backend itself is asked by the full target, since the prefix is added before it is
    // reached.
    EXPECT_EQ(memory->read("Quillmarch:github:1").value(), "t\xC3\xA9st");
    ASSERT_TRUE(delete_credential("github:1"));
    // Deleting a key that was never saved succeeds.
    EXPECT_TRUE(delete_credential("never saved"));
    EXPECT_EQ(read_credential("github:1").value(), std::nullopt);
    set_credential_backend(nullptr);
    // Without a backend a read is an error, not an absent secret.
    auto none = read_credential("github:1");
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is(StoreErrorKind::Credential));
}

}  // namespace
}  // namespace store
