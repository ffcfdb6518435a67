#include "control/registry.h"

#include <mutex>
#include <vector>

#include "base/assert.h"
#include "control/messages.h"

namespace control {

namespace {

// The registries of the applications of this process. The application
// object keeps no values of other components yet, so each registry is kept
// here, tied to its application's foreground queue: a queue that has gone
// means an application that has gone, even when a new one takes its address.
struct Slot {
    std::weak_ptr<runtime::detail::ForegroundQueue> queue;
    std::unique_ptr<ControlRegistry> registry;
};

std::mutex g_slots_mutex;
std::vector<Slot> g_slots;

ControlRegistry* find_registry(runtime::App& app, bool create) {
    const auto& queue = app.foreground().queue();
    std::vector<Slot> released;
    std::lock_guard lock(g_slots_mutex);
    ControlRegistry* found = nullptr;
    for (auto it = g_slots.begin(); it != g_slots.end();) {
        auto owner = it->queue.lock();
        if (!owner) {
            released.push_back(std::move(*it));
            it = g_slots.erase(it);
            continue;
        }
        if (owner == queue) found = it->registry.get();
        ++it;
    }
    if (!found && create) {
        g_slots.push_back({queue, std::make_unique<ControlRegistry>()});
        found = g_slots.back().registry.get();
    }
    return found;
}

}  // namespace

MethodHandler immediate_handler(
    std::function<base::Result<base::Json>(const base::Json& params, runtime::App& app)> fn) {
    return std::make_shared<const std::function<MethodReply(base::Json, runtime::App&)>>(
        [fn = std::move(fn)](base::Json params, runtime::App& app) { return MethodReply::ready(fn(params, app)); });
}

MethodHandler deferred_handler(std::function<MethodReply(base::Json params, runtime::App& app)> fn) {
    return std::make_shared<const std::function<MethodReply(base::Json, runtime::App&)>>(std::move(fn));
}

ControlRegistry& ControlRegistry::global(runtime::App& app) {
    QM_ASSERT(app.is_foreground_thread());
    return *find_registry(app, true);
}

void ControlRegistry::register_method(runtime::App& app, std::string_view name, MethodKind kind,
                                      MethodHandler handler) {
    auto& methods = global(app).m_methods;
    MethodEntry entry{kind, std::move(handler)};
    if (auto it = methods.find(name); it != methods.end()) {
        // The old handler goes here, after the new one is in place.
        std::swap(it->second, entry);
    } else {
        methods.emplace(std::string(name), std::move(entry));
    }
}

void ControlRegistry::set_observer(runtime::App& app, CallObserver observer) {
    CallObserver previous = std::exchange(global(app).m_observer, std::move(observer));
}

void ControlRegistry::notify_observer(const std::string& method, const base::Json& params, const base::Json& result,
                                      runtime::App& app) {
    ControlRegistry* registry = find_registry(app, false);
    if (!registry || !registry->m_observer) return;
    // Held for the call, so that the observer may clear itself.
    CallObserver observer = registry->m_observer;
    (*observer)(method, params, result, app);
}

const MethodEntry* ControlRegistry::find(std::string_view name) const {
    auto it = m_methods.find(name);
    return it == m_methods.end() ? nullptr : &it->second;
}

CallOutcome call_method(std::string method, base::Json params, runtime::App& app) {
    QM_ASSERT(app.is_foreground_thread());
    ControlRegistry* registry = find_registry(app, false);
    const MethodEntry* entry = registry ? registry->find(method) : nullptr;
    if (!entry)
        return {false, MethodReply::ready(
                           base::fail(ControlErrorKind::UnknownMethod, fmt::format("unknown method `{}`", method)))};
    // Held for the call: the handler may register the name again.
    MethodHandler handler = entry->handler;
    bool pending = entry->kind == MethodKind::Deferred;
    MethodReply reply = (*handler)(std::move(params), app);
    return {pending, std::move(reply)};
}

}  // namespace control
