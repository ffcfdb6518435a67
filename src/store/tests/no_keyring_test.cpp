#include <gtest/gtest.h>

#include "store/credentials.h"

// Runs where the session bus answers nowhere, as on a desktop without one.
namespace store {
namespace {

TEST(NoSecretStore, a_save_says_in_a_sentence_that_no_secret_store_answers_and_what_starts_one) {
    auto keyring = system_credentials();
    ASSERT_TRUE(keyring);
    set_credential_backend(keyring);
    auto saved = save_credential("github:1", "ghp_token");
    set_credential_backend(nullptr);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().with_causes(),
              "No secret store answers on this desktop, so the token cannot be kept. Start a keyring that offers the "
              "Secret Service (gnome-keyring-daemon, or KeePassXC with its Secret Service on) in a session with a "
              "D-Bus session bus, then try again.");
}

}  // namespace
}  // namespace store
