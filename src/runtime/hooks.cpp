/*
 * Keeps the hook list in a function-local static, so entries added during static initialisation
 * find it built; the first entry under a name wins, later ones are ignored.
 */
#include "runtime/hooks.h"

#include <algorithm>

namespace runtime {

namespace {

std::vector<HookInfo>& listed() {
    static std::vector<HookInfo> hooks;
    return hooks;
}

}  // namespace

bool detail::list_hook(HookInfo info) {
    auto& hooks = listed();
    if (std::ranges::none_of(hooks, [&](const HookInfo& h) { return h.name == info.name; })) hooks.push_back(info);
    return true;
}

std::vector<HookInfo> program_hooks() {
    std::vector<HookInfo> hooks = listed();
    std::ranges::sort(hooks, {}, &HookInfo::name);
    return hooks;
}

}  // namespace runtime
