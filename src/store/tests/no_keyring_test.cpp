#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "store/credentials.h"
#include "store/secret_library.h"

// Runs where the session bus answers nowhere, as on a desktop without one,
// and where its address does not read as one (the test is run once for
// each; the address tells which).
namespace store {
namespace {

TEST(NoSecretStore, a_save_says_in_a_sentence_why_no_secret_store_keeps_the_token_and_what_to_do) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(address);
    const bool malformed = std::string_view(address).find(':') == std::string_view::npos;
    auto keyring = system_credentials();
    ASSERT_TRUE(keyring);
    set_credential_backend(keyring);
    auto saved = save_credential("github:1", "ghp_token");
    set_credential_backend(nullptr);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().with_causes(),
              malformed
                  ? "The session bus address (DBUS_SESSION_BUS_ADDRESS) does not read as an address, so no secret "
                    "store can be asked and the token cannot be kept. Correct it, or unset it in a session with a "
                    "D-Bus session bus, then try again."
                  : "No secret store answers on this desktop, so the token cannot be kept. Start a keyring that "
                    "offers the Secret Service (gnome-keyring-daemon, or KeePassXC with its Secret Service on) in a "
                    "session with a D-Bus session bus, then try again.");
}

// The keyring's library is opened with the first credential asked for; one
// that is not there is told in words.
TEST(SecretLibrary, opens_on_first_use_and_a_missing_library_is_told_in_words) {
    auto opened = secret_library();
    ASSERT_TRUE(opened) << opened.error().with_causes();
    EXPECT_NE((*opened)->password_lookup_binary_sync, nullptr);
    auto missing = detail::open_secret_library("libsecret-not-here.so.0");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("libsecret-not-here.so.0 could not be loaded"), std::string::npos)
        << missing.error().message();
    EXPECT_TRUE(missing.error().message().ends_with("so no token can be kept in the system's secret store."));
}

}  // namespace
}  // namespace store
