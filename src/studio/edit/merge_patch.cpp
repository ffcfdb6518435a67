/*
 * Applies a patch depth first, changing the target in place, one recursive call for each member
 * that is not null.
 */
#include "studio/edit/merge_patch.h"

namespace studio {

void merge_patch(base::Json& target, const base::Json& patch) {
    if (!patch.is_object()) {
        target = patch;
        return;
    }
    if (!target.is_object()) target = base::Json::object();
    for (const auto& [key, value] : patch.items()) {
        if (value.is_null()) {
            target.erase(key);
            continue;
        }
        // Indexing adds an absent key as null, which the call then fills.
        merge_patch(target[key], value);
    }
}

}  // namespace studio
