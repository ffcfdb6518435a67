/*
 * Reads settings that hold lists of texts; code that reads or writes a repository's rules must get
 * the key from learned_rules_key, or the two would not meet.
 */
#include "review/learned.h"

#include <fmt/format.h>

#include "base/json.h"
#include "store/settings.h"

namespace review {

std::vector<std::string> read_string_list(const store::StoreHandle& store, std::string_view key) {
    auto text = store::get_setting(store, key);
    if (!text) return {};
    auto json = base::parse_json(*text);
    if (!json || !json->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& item : *json) {
        // One item that is not a string discards the whole list, including the items already read.
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::string learned_rules_key(const Repository& repository) {
    return fmt::format("review.learned.{}/{}/{}", repository.host, repository.owner, repository.name);
}

std::vector<std::string> learned_rules(const store::StoreHandle& store, const Repository& repository) {
    return read_string_list(store, learned_rules_key(repository));
}

}  // namespace review
