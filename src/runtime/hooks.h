#pragma once

// A hook is an application global through which a component reaches what
// a component above it provides: the lower one reads it and does without
// when it is absent; the start (or the component above) installs it. A
// forgotten installation passes every test of the reader and leaves the
// program without the feature, so each hook is listed, before main runs,
// and the start-up test asks the running program for every one:
//
//   struct CommitChecksSource { std::function<...> read; };
//   QM_HOOK(workspace, CommitChecksSource);
//
// Test seams that the program never installs are not hooks.

#include <string_view>
#include <vector>

#include "runtime/app.h"

namespace runtime {

struct HookInfo {
    std::string_view name;
    bool (*installed)(const App& app);
};

// Every listed hook, by name.
std::vector<HookInfo> program_hooks();

namespace detail {
bool list_hook(HookInfo info);
template <class T>
bool hook_installed(const App& app) {
    return app.has_global<T>();
}
}  // namespace detail

}  // namespace runtime

#define QM_HOOK_CONCAT_INNER(a, b) a##b
#define QM_HOOK_CONCAT(a, b) QM_HOOK_CONCAT_INNER(a, b)
// Lists the hook `space::Type`; written after the type, in its namespace.
#define QM_HOOK(space, Type)                                  \
    inline const bool QM_HOOK_CONCAT(qm_hook_listed_, Type) = \
        ::runtime::detail::list_hook(::runtime::HookInfo{#space "::" #Type, &::runtime::detail::hook_installed<Type>})
