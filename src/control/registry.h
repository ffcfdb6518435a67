#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace control {

// What a method's handler hands back: a task whose output is the result or
// the method's error.
using MethodReply = runtime::Task<base::Result<base::Json>>;

enum class MethodKind {
    // Does its work at once on the UI thread and returns a finished reply.
    Immediate = 0,
    // Starts work that takes time (usually on the background executor) and
    // returns the running task.
    Deferred = 1,
};

// Called on the UI thread with the params (owned by the handler) and the
// application. Shared, so that a call keeps its handler alive even when the
// name is registered again meanwhile.
using MethodHandler = std::shared_ptr<const std::function<MethodReply(base::Json params, runtime::App& app)>>;

// Sees each successful call that came over the control pipe: method name,
// params as sent, result.
using CallObserver = std::shared_ptr<const std::function<void(const std::string& method, const base::Json& params,
                                                              const base::Json& result, runtime::App& app)>>;

// Sees each call that comes over the control pipe before its handler runs:
// method name and params as sent.
using ArrivalObserver =
    std::shared_ptr<const std::function<void(const std::string& method, const base::Json& params, runtime::App& app)>>;

struct MethodEntry {
    MethodKind kind = MethodKind::Immediate;
    MethodHandler handler;
};

// A handler for a method that answers at once:
//   register_method(app, "app.ping", MethodKind::Immediate,
//                   immediate_handler([](const base::Json&, runtime::App&) -> base::Result<base::Json> {
//                       return base::Json("pong");
//                   }));
// A deferred one returns e.g. `app.background().spawn([params] { return work(params); })`.
MethodHandler immediate_handler(
    std::function<base::Result<base::Json>(const base::Json& params, runtime::App& app)> fn);
MethodHandler deferred_handler(std::function<MethodReply(base::Json params, runtime::App& app)> fn);

// The application's table of control methods and the one optional observer
// of calls. There is one per application; it is reached through the
// application and only on its UI thread.
class ControlRegistry {
public:
    // The application's registry, created empty on first use.
    static ControlRegistry& global(runtime::App& app);

    // Registers `name`; a later registration of the same name replaces (and
    // releases) the earlier one.
    static void register_method(runtime::App& app, std::string_view name, MethodKind kind, MethodHandler handler);
    // Installs an observer, replacing the previous one; null clears it.
    static void set_observer(runtime::App& app, CallObserver observer);
    // Calls the observer, if the application has a registry with one.
    static void notify_observer(const std::string& method, const base::Json& params, const base::Json& result,
                                runtime::App& app);

    // Installs the one observer of arrivals, replacing the previous one.
    static void set_arrival_observer(runtime::App& app, ArrivalObserver observer);
    // Calls it, if the application has a registry with one.
    static void notify_arrival(const std::string& method, const base::Json& params, runtime::App& app);
    // The entry registered under exactly this name (no case folding, no trimming).
    const MethodEntry* find(std::string_view name) const;

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, MethodEntry, NameHash, std::equal_to<>> m_methods;
    CallObserver m_observer;
    ArrivalObserver m_arrival;
};

struct CallOutcome {
    // True exactly when the method is registered Deferred, also when its
    // task has already finished.
    bool pending = false;
    // When not pending, already finished: its value can be taken at once.
    MethodReply reply;
};

// Runs a method in-process, on the UI thread. An unknown name (or an
// application without any registry) gives the finished error
// "unknown method `<name>`". The observer is never called from here.
CallOutcome call_method(std::string method, base::Json params, runtime::App& app);

}  // namespace control
