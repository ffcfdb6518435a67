#pragma once

// Settings that are lists of texts, and the "not a problem" rules learned
// for a repository, kept under "review.learned.<host>/<owner>/<name>".

#include <string>
#include <string_view>
#include <vector>

#include "store/handle.h"

namespace review {

struct Repository {
    std::string host = {};
    std::string owner = {};
    std::string name = {};
};

// Empty when the key is absent or its value is not one JSON array of strings.
std::vector<std::string> read_string_list(const store::StoreHandle& store, std::string_view key);
std::string learned_rules_key(const Repository& repository);
std::vector<std::string> learned_rules(const store::StoreHandle& store, const Repository& repository);

}  // namespace review
