/*
 * Gives each scope and each key a number the first time it is asked for and the same number after
 * that. A lookup hashes string views, so a name is copied only on a miss, when the number is also
 * filed with a pointer back to the stored name. A key's name holds its scope's number, so the
 * scope has to be asked for first. Scopes and keys draw on one counter that starts at 1, so 0 is
 * never given out.
 */
#include "gui/state_keys.h"

namespace gui {

namespace {
std::size_t mixed(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }
}  // namespace

std::size_t StateKeys::Hash::operator()(const ScopeLookup& s) const {
    std::size_t h = std::hash<std::string_view>{}(s.path);
    h = mixed(h, std::size_t(s.view));
    return mixed(h, s.row);
}

std::size_t StateKeys::Hash::operator()(const KeyLookup& k) const {
    return mixed(std::hash<std::string_view>{}(k.id), std::size_t(k.scope));
}

StateScope StateKeys::scope(const ScopeLookup& name) {
    if (auto it = m_scopes.find(name); it != m_scopes.end()) return it->second;
    const StateScope number = ++m_next;
    auto [it, inserted] = m_scopes.emplace(ScopeName{std::string(name.path), name.view, name.row}, number);
    m_scope_names.emplace(number, &it->first);
    return number;
}

StateScope StateKeys::view_scope(std::string_view id_path, runtime::EntityId view) {
    return scope(ScopeLookup{id_path, view, 0});
}

StateScope StateKeys::row_scope(std::string_view list_path, runtime::EntityId view, std::size_t item) {
    // Shifted by one so that item 0 is stored as row 1 and does not share the scope of a view at
    // the same path.
    return scope(ScopeLookup{list_path, view, item + 1});
}

StateKey StateKeys::key(StateScope scope, std::string_view id) {
    if (auto it = m_keys.find(KeyLookup{scope, id}); it != m_keys.end()) return it->second;
    const StateKey number = ++m_next;
    auto [it, inserted] = m_keys.emplace(KeyName{scope, std::string(id)}, number);
    m_key_names.emplace(number, &it->first);
    return number;
}

std::string StateKeys::describe_scope(StateScope scope) const {
    auto it = m_scope_names.find(scope);
    // A scope never given out or since forgotten. A known one reads as path, row and view: path
    // "a/b" with row 3 stored in view 7 gives "a/b@2~7".
    if (it == m_scope_names.end()) return "~0";
    const ScopeName& name = *it->second;
    std::string out = name.path;
    if (name.row > 0) {
        out += "@";
        out += std::to_string(name.row - 1);
    }
    out += "~";
    out += std::to_string(static_cast<std::uint64_t>(name.view));
    return out;
}

std::string StateKeys::describe(StateKey key) const {
    auto it = m_key_names.find(key);
    if (it == m_key_names.end()) return {};
    return describe_scope(it->second->scope) + "/" + it->second->id;
}

void StateKeys::keep_only(const std::function<bool(StateKey)>& live) {
    std::unordered_map<StateScope, bool> used;
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (live(it->second)) {
            used[it->first.scope] = true;
            ++it;
        } else {
            // The way back goes first, while `it` still holds the number.
            m_key_names.erase(it->second);
            it = m_keys.erase(it);
        }
    }
    for (auto it = m_scopes.begin(); it != m_scopes.end();) {
        // A scope that was made but has no key yet goes too. Asked for again it gets a new number,
        // so a number held from before this call would file keys apart from the new ones.
        if (used.contains(it->second)) {
            ++it;
        } else {
            m_scope_names.erase(it->second);
            it = m_scopes.erase(it);
        }
    }
}

}  // namespace gui
