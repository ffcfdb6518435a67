#pragma once

// The Repositories section's list: the workspaces' repositories and those
// the user added by hand, which the setting "github.repositories" keeps as
// "host/owner/name" texts; reading a typed repository and checking it on
// GitHub before it is added.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "github/accounts.h"
#include "github/http.h"
#include "github_view/inbox_search.h"
#include "store/handle.h"

namespace github_view {

inline constexpr std::string_view repositories_setting = "github.repositories";
inline constexpr std::string_view public_github_host = "github.com";

struct RepoRow {
    RepoKey key;
    // One name per workspace folder with this repository, in search order.
    std::vector<std::string> workspaces;
    // The saved list holds the key's text exactly.
    bool added = false;
};

// Ordered by host, owner and name, byte by byte; each repository once.
std::vector<RepoRow> repository_rows(const store::StoreHandle& store, const std::vector<WorkspaceRepo>& found);

// A remote URL, or owner/name on the public host's account (else the first
// account's); none for anything else.
std::optional<RepoKey> read_new_repo(std::string_view text, const std::vector<github::Account>& accounts);

// Blocking: the saved account of the key's host answers for the repository.
[[nodiscard]] base::Result<RepoKey> check_new_repo(const store::StoreHandle& store, RepoKey key,
                                                   std::shared_ptr<github::HttpAgent> agent);

// Writes a list of texts as compact JSON.
[[nodiscard]] base::Result<void> set_json_setting(const store::StoreHandle& store, std::string_view key,
                                                  const std::vector<std::string>& texts);

}  // namespace github_view
