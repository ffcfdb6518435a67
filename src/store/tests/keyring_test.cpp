/*
 * Saves, reads and deletes credentials through the desktop secret service, using libsecret and the
 * store's own credential functions. Each test installs the backend from system_credentials()
 * before its first credential call, because those calls take only a target and no backend. The
 * second test plants its item through libsecret directly, to put there a value that a text
 * password could not hold.
 */
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include "store/credentials.h"

// Runs on a private session bus with a keyring daemon of its own.
namespace store {
namespace {

TEST(SecretService, secrets_round_trip_by_target) {
    auto keyring = system_credentials();
    ASSERT_TRUE(keyring);
    set_credential_backend(keyring);
    auto missing = read_credential("github:none");
    ASSERT_TRUE(missing) << missing.error().with_causes();
    // A target that was never saved is a success holding nullopt, so callers can tell an absent
    // credential from a failed read.
    EXPECT_EQ(*missing, std::nullopt);
    EXPECT_TRUE(delete_credential("github:none")) << "deleting what is not there succeeds";

    auto saved = save_credential("github:1", "first");
    ASSERT_TRUE(saved) << saved.error().with_causes();
    ASSERT_TRUE(save_credential("github:1",
                                "s\xC3\xA9"
                                "cond \xF0\x9F\x94\x91"));
    EXPECT_EQ(read_credential("github:1").value(),
              "s\xC3\xA9"
              "cond \xF0\x9F\x94\x91")
        << "saving again replaces";
    // An empty password counts as stored: it reads back as "" and not as nullopt.
    ASSERT_TRUE(save_credential("tests:3:password", ""));
    EXPECT_EQ(read_credential("tests:3:password").value(), "");
    ASSERT_TRUE(delete_credential("github:1"));
    EXPECT_EQ(read_credential("github:1").value(), std::nullopt);
}

TEST(SecretService, an_item_that_is_not_text_fails_to_read) {
    static const SecretSchema other = {
        "org.example.Other",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    // The byte 0xff cannot occur in valid UTF-8, so the item is found but its value cannot become
    // text.
    const char bytes[] = {'o', 'k', static_cast<char>(0xff)};
    SecretValue* value = secret_value_new(bytes, sizeof bytes, "application/octet-stream");
    GError* error = nullptr;
    // The item carries the attribute that the store looks up, so the target "github:bytes" appears
    // here with its "Quillmarch:" prefix.
    ASSERT_TRUE(secret_password_store_binary_sync(&other, SECRET_COLLECTION_DEFAULT, "x", value, nullptr, &error,
                                                  "target", "Quillmarch:github:bytes", nullptr));
    secret_value_unref(value);
    set_credential_backend(system_credentials());
    auto read = read_credential("github:bytes");
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is(StoreErrorKind::Utf8));
}

}  // namespace
}  // namespace store
