/*
 * Keeps action types in a table by name, filled during static initialisation, and finds them by
 * name or type. build looks a name up and passes the JSON arguments to that type's own builder.
 * Nothing removes entries, so the pointers handed out last as long as the registry.
 */
#include "gui/keys/action.h"

#include <fmt/format.h>

#include "base/assert.h"

namespace gui {

ActionRegistry& ActionRegistry::global() {
    // Made on first use, so static initialisers in other files can register whatever order they
    // run in.
    static ActionRegistry registry;
    return registry;
}

bool ActionRegistry::add(const ActionInfo& info) {
    auto [it, inserted] = m_by_name.try_emplace(info.name, info);
    // Adding the same type twice is harmless.
    if (inserted || it->second.type == info.type) return true;
    return QM_ASSERT(!"two action types have the same name");
}

const ActionInfo* ActionRegistry::find(std::string_view name) const {
    auto it = m_by_name.find(name);
    return it == m_by_name.end() ? nullptr : &it->second;
}

const ActionInfo* ActionRegistry::find(ActionTypeId type) const {
    // The map is ordered by name, so finding a type walks it.
    for (const auto& [name, info] : m_by_name)
        if (info.type == type) return &info;
    return nullptr;
}

base::Result<AnyAction> ActionRegistry::build(std::string_view name, const base::Json& arguments) const {
    const ActionInfo* info = find(name);
    if (!info) return base::fail(KeysErrorKind::UnknownAction, fmt::format("There is no action named \"{}\".", name));
    return info->build(arguments);
}

std::vector<const ActionInfo*> ActionRegistry::all() const {
    std::vector<const ActionInfo*> infos;
    infos.reserve(m_by_name.size());
    for (const auto& [name, info] : m_by_name) infos.push_back(&info);
    return infos;
}

}  // namespace gui
