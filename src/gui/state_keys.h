#pragma once

// The keys element state is filed under, as numbers. A key is an id within a
// scope; a scope is where the state was asked for: a view at its place in
// the element tree (the ids above it), or one row of a list. Both are
// interned once, so that a render asking for its state hashes a short id
// beside a number rather than the whole path of ids above it, and every
// frame's bookkeeping of the states in use moves numbers, not strings.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/entity.h"

namespace gui {

using StateKey = std::uint64_t;
using StateScope = std::uint64_t;

class StateKeys {
public:
    // The scope of a view drawn under the ids `id_path` (joined by '/').
    StateScope view_scope(std::string_view id_path, runtime::EntityId view);
    // The scope of row `item` of the list at `list_path` (its ids, or its
    // place when it has none) in `view`.
    StateScope row_scope(std::string_view list_path, runtime::EntityId view, std::size_t item);
    StateKey key(StateScope scope, std::string_view id);

    // What a key or a scope stands for, written out, for tests and diagnostics.
    std::string describe_scope(StateScope scope) const;
    std::string describe(StateKey key) const;

    // Forgets the keys that `live` refuses and the scopes that no kept key
    // is in. Numbers are never given out twice, so a key forgotten here
    // never names another state later.
    void keep_only(const std::function<bool(StateKey)>& live);
    std::size_t size() const { return m_keys.size() + m_scopes.size(); }

private:
    struct ScopeName {
        std::string path;
        runtime::EntityId view{};
        // The row's item plus one; 0 for a view's scope.
        std::size_t row = 0;
        bool operator==(const ScopeName&) const = default;
    };
    struct ScopeLookup {
        std::string_view path;
        runtime::EntityId view{};
        std::size_t row = 0;
    };
    struct KeyName {
        StateScope scope = 0;
        std::string id;
        bool operator==(const KeyName&) const = default;
    };
    struct KeyLookup {
        StateScope scope = 0;
        std::string_view id;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const ScopeLookup& s) const;
        std::size_t operator()(const ScopeName& s) const { return (*this)(ScopeLookup{s.path, s.view, s.row}); }
        std::size_t operator()(const KeyLookup& k) const;
        std::size_t operator()(const KeyName& k) const { return (*this)(KeyLookup{k.scope, k.id}); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(const ScopeLookup& a, const ScopeName& b) const {
            return a.view == b.view && a.row == b.row && a.path == b.path;
        }
        bool operator()(const ScopeName& a, const ScopeLookup& b) const { return (*this)(b, a); }
        bool operator()(const ScopeName& a, const ScopeName& b) const { return a == b; }
        bool operator()(const KeyLookup& a, const KeyName& b) const { return a.scope == b.scope && a.id == b.id; }
        bool operator()(const KeyName& a, const KeyLookup& b) const { return (*this)(b, a); }
        bool operator()(const KeyName& a, const KeyName& b) const { return a == b; }
    };

    StateScope scope(const ScopeLookup& name);

    std::unordered_map<ScopeName, StateScope, Hash, Equal> m_scopes;
    std::unordered_map<KeyName, StateKey, Hash, Equal> m_keys;
    // What each number stands for, pointing into the maps above (their
    // nodes stay where they are).
    std::unordered_map<StateScope, const ScopeName*> m_scope_names;
    std::unordered_map<StateKey, const KeyName*> m_key_names;
    std::uint64_t m_next = 0;
};

}  // namespace gui
