/*
 * Keeps secrets through libsecret, whose functions are called through the table that
 * secret_library() yields; when that fails, the operation returns its error before asking the
 * store. Saving, reading and removing share one schema and the `target` attribute, so that an item
 * saved is the one found later. The calls are synchronous and hold the calling thread until the
 * store answers. A GError they set goes to keyring_error, which words it for the user and frees
 * it.
 */
#include <gio/gio.h>
#include <libsecret/secret.h>

#include "base/log.h"
#include "base/utf8.h"
#include "store/credentials.h"
#include "store/secret_library.h"
#include "store/sqlite.h"

namespace store {

namespace {

// Items are found by their target alone, whoever wrote them.
const SecretSchema* schema() {
    // Static, so that the returned pointer stays valid for the whole run. The entry with the null
    // name ends the attribute list.
    static const SecretSchema value = {
        "org.quillmarch.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

// No Secret Service on the session bus, or no session bus at all (the
// library then tries to start one with dbus-launch, which may be missing).
bool no_secret_store(const GError* error) {
    // Error codes are numbered separately in each domain, so the domain is compared before a code
    // means anything.
    if (error->domain == G_SPAWN_ERROR) return true;
    if (error->domain == G_DBUS_ERROR)
        return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
               error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED || error->code == G_DBUS_ERROR_SPAWN_FAILED ||
               error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_NO_SERVER ||
               error->code == G_DBUS_ERROR_FILE_NOT_FOUND;
    if (error->domain != G_IO_ERROR) return false;
    if (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CONNECTION_REFUSED) return true;
    // A session without a bus address, where starting one was not possible.
    return error->code == G_IO_ERROR_FAILED && error->message &&
           std::string_view(error->message).find("autolaunch") != std::string_view::npos;
}

// The session bus's address does not read as one ("Address element
// "garbage" does not contain a colon"): GIO refuses it before any bus is
// asked.
bool malformed_bus_address(const GError* error) {
    if (error->domain != G_IO_ERROR || error->code != G_IO_ERROR_INVALID_ARGUMENT || !error->message) return false;
    const std::string_view message(error->message);
    // The first letter is left out so that "Address" and "address" both match.
    return message.find("ddress") != std::string_view::npos;
}

// Takes ownership of `error` and frees it on each path, so the caller must not use it afterwards;
// it must not be null. `what` completes the sentence: "save to" with code 5 gives "could not save
// to the keyring (error 5)".
base::Error keyring_error(std::string_view what, GError* error) {
    if (malformed_bus_address(error)) {
        QM_INFO("the session bus address does not read: {}", error->message);
        g_error_free(error);
        return base::Error(StoreErrorKind::Credential,
                           "The session bus address (DBUS_SESSION_BUS_ADDRESS) does not read as an address, so no "
                           "secret store can be asked and the token cannot be kept. Correct it, or unset it in a "
                           "session with a D-Bus session bus, then try again.");
    }
    if (no_secret_store(error)) {
        QM_INFO("no secret store answers: {}", error->message ? error->message : "");
        g_error_free(error);
        return base::Error(StoreErrorKind::Credential,
                           "No secret store answers on this desktop, so the token cannot be kept. Start a keyring "
                           "that offers the Secret Service (gnome-keyring-daemon, or KeePassXC with its Secret "
                           "Service on) in a session with a D-Bus session bus, then try again.");
    }
    base::Error out(StoreErrorKind::Credential,
                    fmt::format("could not {} the keyring (error {})", what, static_cast<unsigned>(error->code)));
    // The message belongs to the GError, so it is read before the free below.
    if (error->message && *error->message) out = std::move(out).with_cause(base::Error(error->message));
    g_error_free(error);
    return out;
}

class SecretServiceCredentials : public CredentialBackend {
public:
    base::Result<std::optional<std::string>> read(const std::string& target) override {
        auto library = secret_library();
        if (!library) return base::fail(std::move(library).error());
        const SecretLibrary& lib = **library;
        GError* error = nullptr;
        SecretValue* value =
            lib.password_lookup_binary_sync(schema(), nullptr, &error, "target", target.c_str(), nullptr);
        if (error) return base::fail(keyring_error("read", error));
        // Null without an error means that no item matched: a successful, empty result.
        if (!value) return std::optional<std::string>{};
        gsize length = 0;
        const gchar* bytes = lib.value_get(value, &length);
        // Built from the reported length, so zero bytes inside a secret do not cut it short, and
        // copied before the unref, which may free the bytes.
        std::string secret(bytes ? bytes : "", bytes ? length : 0);
        lib.value_unref(value);
        // Another program may have written the item, so its bytes need not be text.
        if (auto bad = base::invalid_utf8_at(secret))
            return base::fail(StoreErrorKind::Utf8,
                              fmt::format("invalid utf-8 sequence of 1 bytes from index {}", *bad));
        return std::optional<std::string>(std::move(secret));
    }

    base::Result<void> save(const std::string& target, std::string_view secret) override {
        auto library = secret_library();
        if (!library) return base::fail(std::move(library).error());
        const SecretLibrary& lib = **library;
        GError* error = nullptr;
        // The size is passed along because a string_view need not end in a zero byte.
        SecretValue* value = lib.value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        // The target serves twice, as the item's label and as the attribute it is found by; the
        // last null ends the attribute list.
        gboolean stored = lib.password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, target.c_str(), value,
                                                         nullptr, &error, "target", target.c_str(), nullptr);
        // Released before the outcome is looked at, so that neither failure return leaks it.
        lib.value_unref(value);
        if (error) return base::fail(keyring_error("save to", error));
        // With no GError there is no code to report, and keyring_error would read through null.
        if (!stored) return base::fail(StoreErrorKind::Credential, "could not save to the keyring (error 0)");
        return {};
    }

    base::Result<void> remove(const std::string& target) override {
        auto library = secret_library();
        if (!library) return base::fail(std::move(library).error());
        GError* error = nullptr;
        (*library)->password_clear_sync(schema(), nullptr, &error, "target", target.c_str(), nullptr);
        // The call's own result is ignored: it is also false when nothing matched, which counts as
        // success here.
        if (error) return base::fail(keyring_error("delete from", error));
        return {};
    }
};

}  // namespace

// Contacts nothing yet: the library is first asked for within an operation, so a missing one shows
// up as that operation's error, not as a null backend.
std::shared_ptr<CredentialBackend> system_credentials() { return std::make_shared<SecretServiceCredentials>(); }

}  // namespace store
