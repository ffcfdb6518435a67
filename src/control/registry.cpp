/*
 * Keeps the control methods by name in one registry per application and runs them on the
 * foreground thread. Registering a method or setting an observer creates the registry on first
 * use, while calls and notifications only look for it and treat its absence as nothing registered.
 * Handlers and observers are held through shared pointers, so one that replaces itself while
 * running stays alive until it returns. call_method invokes neither observer; the notify functions
 * are separate calls.
 */
#include "control/registry.h"

#include "base/assert.h"
#include "control/messages.h"

namespace control {

namespace {

// The application keeps the registry as one of its globals; the handle lets
// the registry change without counting as an update of the global.
struct RegistryGlobal {
    std::shared_ptr<ControlRegistry> registry;
};

// Null until ControlRegistry::global has run once for this application.
ControlRegistry* find_registry(runtime::App& app) {
    const RegistryGlobal* global = app.try_global<RegistryGlobal>();
    return global ? global->registry.get() : nullptr;
}

}  // namespace

MethodHandler immediate_handler(
    std::function<base::Result<base::Json>(const base::Json& params, runtime::App& app)> fn) {
    // The function runs to its end inside the call, so the reply already holds its result or
    // error.
    return std::make_shared<const std::function<MethodReply(base::Json, runtime::App&)>>(
        [fn = std::move(fn)](base::Json params, runtime::App& app) { return MethodReply::ready(fn(params, app)); });
}

MethodHandler deferred_handler(std::function<MethodReply(base::Json params, runtime::App& app)> fn) {
    return std::make_shared<const std::function<MethodReply(base::Json, runtime::App&)>>(std::move(fn));
}

ControlRegistry& ControlRegistry::global(runtime::App& app) {
    QM_ASSERT(app.is_foreground_thread());
    if (ControlRegistry* registry = find_registry(app)) return *registry;
    app.set_global(RegistryGlobal{std::make_shared<ControlRegistry>()});
    return *find_registry(app);
}

void ControlRegistry::register_method(runtime::App& app, std::string_view name, MethodKind kind,
                                      MethodHandler handler) {
    // Registering a name again replaces both its kind and its handler.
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
    // The old observer is destroyed on return, when the new one is already stored. An empty
    // observer turns notification off.
    CallObserver previous = std::exchange(global(app).m_observer, std::move(observer));
}

void ControlRegistry::notify_observer(const std::string& method, const base::Json& params, const base::Json& result,
                                      runtime::App& app) {
    ControlRegistry* registry = find_registry(app);
    if (!registry || !registry->m_observer) return;
    // Held for the call, so that the observer may clear itself.
    CallObserver observer = registry->m_observer;
    (*observer)(method, params, result, app);
}

void ControlRegistry::set_arrival_observer(runtime::App& app, ArrivalObserver observer) {
    ArrivalObserver previous = std::exchange(global(app).m_arrival, std::move(observer));
}

void ControlRegistry::notify_arrival(const std::string& method, const base::Json& params, runtime::App& app) {
    ControlRegistry* registry = find_registry(app);
    if (!registry || !registry->m_arrival) return;
    // This copy keeps the function alive if it replaces the arrival observer while it runs.
    ArrivalObserver observer = registry->m_arrival;
    (*observer)(method, params, app);
}

// The pointer leads into the map, so it must not be used after code that may change the registry.
const MethodEntry* ControlRegistry::find(std::string_view name) const {
    auto it = m_methods.find(name);
    return it == m_methods.end() ? nullptr : &it->second;
}

CallOutcome call_method(std::string method, base::Json params, runtime::App& app) {
    QM_ASSERT(app.is_foreground_thread());
    ControlRegistry* registry = find_registry(app);
    const MethodEntry* entry = registry ? registry->find(method) : nullptr;
    if (!entry)
        return {false, MethodReply::ready(
                           base::fail(ControlErrorKind::UnknownMethod, fmt::format("unknown method `{}`", method)))};
    // Held for the call: the handler may register the name again.
    MethodHandler handler = entry->handler;
    // Read before the handler runs, since registering the name again would change the entry: the
    // outcome reports the kind that was actually called.
    bool pending = entry->kind == MethodKind::Deferred;
    MethodReply reply = (*handler)(std::move(params), app);
    return {pending, std::move(reply)};
}

}  // namespace control
