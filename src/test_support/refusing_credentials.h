#pragma once

// A secret store that answers nothing, as when none runs, for the tests of
// what a save keeps when the passwords it needs cannot be kept.

#include <optional>
#include <string>
#include <string_view>

#include "store/credentials.h"

namespace qm_test {

class RefusingCredentials : public store::CredentialBackend {
public:
    base::Result<std::optional<std::string>> read(const std::string&) override { return refused(); }
    base::Result<void> save(const std::string&, std::string_view) override { return refused(); }
    base::Result<void> remove(const std::string&) override { return refused(); }

private:
    static std::unexpected<base::Error> refused() { return base::fail("no secret store answers"); }
};

}  // namespace qm_test
