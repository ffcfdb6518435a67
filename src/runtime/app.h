#pragma once

// The application object and the vocabulary every component is written in.
// Include this header; it brings the rest.
//
//   App (here)          globals per type, quit callbacks, spawn, timers,
//                       defer; owns every entity
//   Entity<T>, WeakEntity<T>, Context<T> (entity.h, here)
//                       models and views: update/read, notify, emit,
//                       observe/subscribe, release hooks
//   Task<T>, SharedTask<T> (task.h)
//                       foreground work; dropping the handle cancels it
//   AsyncLock (async_lock.h)
//                       one holder at a time, waiters in line without a thread
//   ForegroundExecutor, BackgroundExecutor (executor.h)
//                       post from any thread; background spawn lands on the
//                       foreground
//   Sender/Receiver, oneshot (channel.h)
//                       values from any thread to one receiver
//   Subscription (subscription.h)
//                       keeps a callback registered until dropped
//   Clock, FakeClock (clock.h); QtApp (qt_app.h); TestApp (test_app.h)
//
// A typical model:
//
//   struct Download {
//       int percent = 0;
//       Task<void> work;
//   };
//   struct Progressed { int percent; };
//
//   auto download = app.new_entity<Download>([&](Context<Download>& cx) {
//       Download d;
//       d.work = cx.spawn([url](WeakEntity<Download> self, App& app) -> Task<void> {
//           for (int p = 0; p < 100; p += 10) {
//               // Name the job first: g++ 12 destroys a capturing lambda made
//               // inside a co_await expression twice.
//               auto job = app.background().spawn([url, p] { return fetch(url, p); });
//               auto chunk = co_await std::move(job);
//               if (!self.update(app, [&](Download& d, Context<Download>& cx) {
//                       d.percent = p + 10;
//                       cx.emit(Progressed{d.percent});
//                       cx.notify();
//                   }))
//                   co_return;  // the download was released meanwhile
//           }
//       });
//       return d;
//   });
//   Subscription s = app.subscribe<Progressed>(download, [](const Progressed& e) { ... });
//
// Dropping `download` releases the entity, which drops `work`, which cancels
// the task at its current wait; dropping `s` ends the subscription.
//
// Threading: the App, its entities, globals, tasks and subscriptions live on
// the foreground (UI) thread. Other threads reach it only by posting
// (foreground().post) or through channels; blocking work goes to the
// background executor and comes back as a Task that completes on the
// foreground. Entity handles may be copied and dropped on any thread.
//
// Effect cycle: updates (Entity::update, update_global, App::update) may
// nest. Whatever they notify, emit or defer is queued and delivered, in
// order, when the outermost update ends; callbacks that cause more effects
// have them delivered in the same cycle. Notifications of one entity within
// a cycle are delivered once. Entities whose last strong handle dropped are
// released at the end of a cycle too.
//
// Failures: a callback of the cycle (observer, subscriber, deferred call,
// release hook) that lets an exception escape has a bug. The exception is
// caught where the cycle calls it, logged as a bug with the place the
// callback was registered, and the cycle goes on with the next effect; an
// exception never leaves an update's end. Expected failures are values
// (base::Result<T>), never exceptions.
//
// Thread checks abort in every build: an update on the wrong thread is a
// data race, not something to recover from.
//
// No nested event loops: an update never runs a modal dialog, a menu's
// exec() or any other loop of its own; dialogs and menus open and answer
// through callbacks. QtApp logs a bug when a loop runs inside an update.
//
// Programs make a QtApp (qt_app.h); tests make a TestApp (test_app.h).

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <source_location>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/assert.h"
#include "base/error.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/entity.h"
#include "runtime/executor.h"
#include "runtime/queue.h"
#include "runtime/subscription.h"
#include "runtime/task.h"

#ifdef emit
#error "Qt's emit keyword clashes with Context::emit: build with QT_NO_EMIT (qm_runtime sets it) and write Q_EMIT."
#endif

namespace runtime {

class App {
public:
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // ----- Executors and time

    const ForegroundExecutor& foreground() const { return m_foreground; }
    const BackgroundExecutor& background() const { return m_background; }
    const Clock& clock() const { return *m_clock; }
    // The same clock, for what keeps time beside the application (the store).
    const std::shared_ptr<const Clock>& shared_clock() const { return m_clock; }
    Instant now() const { return m_clock->now(); }
    SystemTime system_now() const { return m_clock->system_now(); }
    bool is_foreground_thread() const { return m_foreground.is_current(); }

    // Starts a task. `f` is a Task, or a callable taking `App&` (or nothing)
    // and returning one; a callable is kept alive with the task, so a
    // coroutine lambda may capture what it needs by value. `where` names the
    // task in the log when an exception escapes it.
    template <class F>
    auto spawn(F&& f, std::source_location where = std::source_location::current()) {
        if constexpr (IsTask<F>) {
            return m_foreground.spawn(std::forward<F>(f), where);
        } else if constexpr (std::invocable<F&, App&>) {
            return m_foreground.spawn(detail::make_kept_task(std::forward<F>(f), *this), where);
        } else {
            return m_foreground.spawn(detail::make_kept_task(std::forward<F>(f)), where);
        }
    }
    // A task that completes once `duration` has passed on the clock.
    Task<void> timer(Duration duration) const { return m_foreground.timer(duration); }

    // ----- Effects

    // Runs `fn(App&)` as one update: its effects are delivered afterwards.
    template <class F>
    decltype(auto) update(F&& fn);
    // Runs `fn(App&)` (or `fn()`) after the current update, or on a later
    // turn of the loop when called outside one.
    template <class F>
    void defer(F&& fn, std::source_location where = std::source_location::current());
    // Tells the entity's observers that it changed (Context::notify does
    // this for the entity being updated).
    void notify(EntityId entity);

    // ----- Entities

    // Makes an entity from `build(Context<T>&)` (or `build()`), which
    // returns the value; the context is there to subscribe, spawn or register
    // release hooks while building.
    template <class T, class F>
    Entity<T> new_entity(F&& build);
    template <class T>
    requires std::is_default_constructible_v<T> Entity<T> new_entity() {
        return new_entity<T>([] { return T{}; });
    }

    // Calls `fn(App&)` (or `fn()`) after every cycle in which the entity was
    // notified. `where` (for this and the other registrations) names the
    // callback in the log when an exception escapes it.
    template <class T, class F>
    Subscription observe(const Entity<T>& entity, F&& fn, std::source_location where = std::source_location::current());
    // Calls `fn(const E&, App&)` (or `fn(const E&)`) for every event of type
    // E the entity emits.
    template <class E, class T, class F>
    Subscription subscribe(const Entity<T>& entity, F&& fn,
                           std::source_location where = std::source_location::current());
    // Calls `fn(T&, App&)` when the entity is released, before its value is
    // destroyed.
    template <class T, class F>
    Subscription observe_release(const Entity<T>& entity, F&& fn,
                                 std::source_location where = std::source_location::current());
    // The number of entities not yet released.
    std::size_t entity_count() const { return m_entities.size(); }

    // ----- Globals: one value per type

    // Installs or replaces the global of type T; its observers are notified.
    template <class T>
    void set_global(T value);
    template <class T>
    bool has_global() const {
        return m_globals.contains(std::type_index(typeid(T)));
    }
    // Reading a global that was never installed is a programmer error that
    // ends the program; try_global() is for globals that may be missing.
    template <class T>
    const T& global() const;
    template <class T>
    const T* try_global() const;
    // Runs `fn(T&, App&)` (or `fn(T&)`) on the global and returns its value;
    // the global's observers are notified.
    template <class T, class F>
    decltype(auto) update_global(F&& fn);
    // Calls `fn(App&)` (or `fn()`) after the global was installed or updated.
    template <class T, class F>
    Subscription observe_global(F&& fn, std::source_location where = std::source_location::current());

    // ----- Quitting

    // Registers `fn(App&)` to run once when the application quits. It may
    // return a Task<void> that the application waits for (at most
    // quit_timeout) before the loop ends.
    template <class F>
    Subscription on_quit(F&& fn, std::source_location where = std::source_location::current());
    // Runs the quit callbacks, waits for their tasks and then leaves the
    // event loop. Later calls do nothing.
    void quit();
    bool is_quitting() const { return m_quitting; }
    static constexpr Duration quit_timeout = std::chrono::seconds(1);

    // How a binding (Qt, the test application) sets the application up.
    struct Setup {
        std::shared_ptr<const Clock> clock;
        std::unique_ptr<detail::Driver> driver;
        detail::BackgroundPool::Mode background_mode = detail::BackgroundPool::Mode::Threads;
        // 0: one per processor, at least 2 and at most 16.
        std::size_t background_threads = 0;
    };

protected:
    explicit App(Setup setup);

    // Cancels every task, drops quit callbacks and globals, releases every
    // entity, drops queued jobs and stops the background threads. Runs once;
    // the destructor calls it.
    void shutdown();
    detail::Driver& driver() const { return *m_driver; }
    // Whether an update (or a callback of the effect cycle) is running, and
    // which outermost update it is (counted from 1).
    bool is_updating() const { return m_update_depth > 0; }
    std::uint64_t outermost_update() const { return m_outermost_updates; }
    const std::shared_ptr<detail::ForegroundQueue>& queue() const { return m_foreground.queue(); }
    const std::shared_ptr<detail::BackgroundPool>& pool() const { return m_background.pool(); }

private:
    template <class T>
    friend class Entity;
    template <class T>
    friend class WeakEntity;
    template <class T>
    friend class Context;
    friend class detail::ReleaseSink;

    // App* rather than App&: libstdc++ 12's move_only_function needs complete
    // parameter types.
    using Callback = detail::Handler<void(App*, const void*)>;
    using QuitCallback = detail::Handler<Task<void>(App*)>;

    struct Effect {
        enum class Kind : std::uint8_t { Notify, Emit, Defer, Global };
        Kind kind = Kind::Notify;
        EntityId entity{};
        std::type_index type = std::type_index(typeid(void));
        std::shared_ptr<const void> event;
        std::move_only_function<void(App*)> fn;
        std::source_location origin;

        static Effect notified(EntityId entity) {
            Effect e;
            e.entity = entity;
            return e;
        }
        template <class E>
        static Effect emitted(EntityId entity, E event) {
            Effect e;
            e.kind = Kind::Emit;
            e.entity = entity;
            e.type = std::type_index(typeid(E));
            e.event = std::make_shared<const E>(std::move(event));
            return e;
        }
        static Effect deferred(std::move_only_function<void(App*)> fn, std::source_location origin) {
            Effect e;
            e.kind = Kind::Defer;
            e.fn = std::move(fn);
            e.origin = origin;
            return e;
        }
        static Effect global_changed(std::type_index type) {
            Effect e;
            e.kind = Kind::Global;
            e.type = type;
            return e;
        }
    };
    struct Subscriber {
        std::type_index type;
        std::shared_ptr<Callback> callback;
    };
    struct GlobalSlotBase {
        virtual ~GlobalSlotBase() = default;
    };
    template <class T>
    struct GlobalSlot final : GlobalSlotBase {
        explicit GlobalSlot(T v) : value(std::move(v)) {}
        T value;
    };

    void assert_foreground() const {
        if (!is_foreground_thread()) detail::wrong_thread("the application");
    }
    // One level of update around a callback that the effect cycle runs. It
    // ends without a flush: the cycle itself goes on.
    struct CallbackScope {
        explicit CallbackScope(App& app) : app(app) { app.begin_update(); }
        ~CallbackScope() { --app.m_update_depth; }
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;
        App& app;
    };
    void begin_update() {
        if (m_update_depth++ == 0) ++m_outermost_updates;
    }
    void end_update() {
        if (--m_update_depth == 0) flush_effects();
    }
    void push_effect(Effect effect);
    // Never throws: what escapes a callback is caught and logged where the
    // callback is called, so that flushing from the end of an update (a
    // destructor) is safe.
    void flush_effects() noexcept;
    void dispatch(Effect& effect);
    static void call_all(std::vector<std::shared_ptr<Callback>>& list, App& app, const void* arg, const char* kind);
    // Runs a deferred call, logging what escapes it as a bug.
    void run_deferred(std::move_only_function<void(App*)>& fn, const std::source_location& origin);
    void release_entity(const std::shared_ptr<detail::EntityCellBase>& cell);
    template <class T>
    GlobalSlot<T>* find_global() const;
    template <class T>
    void global_changed() {
        push_effect(Effect::global_changed(std::type_index(typeid(T))));
    }
    static Subscription keep(std::shared_ptr<Callback> callback) { return Subscription(std::move(callback)); }

    std::shared_ptr<const Clock> m_clock;
    std::unique_ptr<detail::Driver> m_driver;
    ForegroundExecutor m_foreground;
    BackgroundExecutor m_background;

    int m_update_depth = 0;
    std::uint64_t m_outermost_updates = 0;
    bool m_flushing = false;
    std::deque<Effect> m_effects;
    std::unordered_set<EntityId> m_pending_notify;

    std::uint64_t m_next_entity = 0;
    std::map<EntityId, std::shared_ptr<detail::EntityCellBase>> m_entities;
    std::shared_ptr<detail::ReleaseSink> m_sink;
    std::unordered_map<EntityId, std::vector<std::shared_ptr<Callback>>> m_observers;
    std::unordered_map<EntityId, std::vector<Subscriber>> m_subscribers;
    std::unordered_map<EntityId, std::vector<std::shared_ptr<Callback>>> m_release_observers;

    std::unordered_map<std::type_index, std::unique_ptr<GlobalSlotBase>> m_globals;
    std::vector<std::type_index> m_global_order;
    std::unordered_map<std::type_index, std::vector<std::shared_ptr<Callback>>> m_global_observers;

    std::vector<std::shared_ptr<QuitCallback>> m_quit_callbacks;
    bool m_quitting = false;

    bool m_shutting_down = false;
    bool m_shut_down = false;
};

// The context of an update of one entity: the App, plus what concerns the
// entity itself. Converts to App& wherever one is asked for.
template <class T>
class Context {
public:
    Context(App& app, detail::EntityCell<T>& cell) : m_app(app), m_cell(cell) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    App& app() const { return m_app; }
    operator App&() const { return m_app; }

    EntityId entity_id() const { return m_cell.id; }
    Entity<T> entity() const { return Entity<T>(m_cell.lease.lock()); }
    WeakEntity<T> weak_entity() const { return entity().downgrade(); }

    // The entity changed: its observers run after the outermost update.
    void notify() { m_app.notify(m_cell.id); }
    // Delivers `event` to the entity's subscribers of type E after the
    // outermost update.
    template <class E>
    void emit(E event) {
        m_app.push_effect(App::Effect::emitted(m_cell.id, std::move(event)));
    }
    // Starts `f(WeakEntity<T>, App&)`, a callable returning a Task. The task
    // holds the entity only weakly and reaches it again through updates.
    template <class F>
    auto spawn(F&& f, std::source_location where = std::source_location::current()) {
        return m_app.spawn(detail::make_kept_task(std::forward<F>(f), weak_entity(), m_app), where);
    }
    // Runs `fn(App&)` (or `fn()`) once the current update has finished.
    template <class F>
    void defer(F&& fn, std::source_location where = std::source_location::current()) {
        m_app.defer(std::forward<F>(fn), where);
    }
    // Runs `fn(T&, App&)` once, when the entity is released.
    template <class F>
    void on_release(F&& fn, std::source_location where = std::source_location::current()) {
        m_cell.release_hooks.push_back(
            detail::ReleaseHook{[&cell = m_cell, fn = std::forward<F>(fn)](App* app) mutable {
                                    if (cell.value) fn(*cell.value, *app);
                                },
                                where});
    }
    // Calls `fn(T&, Context<T>&)` on this entity whenever `other` notifies,
    // while this entity exists.
    template <class U, class F>
    Subscription observe(const Entity<U>& other, F&& fn, std::source_location where = std::source_location::current()) {
        return m_app.observe(
            other, [self = weak_entity(), fn = std::forward<F>(fn)](App& app) mutable { (void)self.update(app, fn); },
            where);
    }
    // Calls `fn(T&, const E&, Context<T>&)` on this entity for every event E
    // that `other` emits, while this entity exists.
    template <class E, class U, class F>
    Subscription subscribe(const Entity<U>& other, F&& fn,
                           std::source_location where = std::source_location::current()) {
        return m_app.subscribe<E>(
            other,
            [self = weak_entity(), fn = std::forward<F>(fn)](const E& event, App& app) mutable {
                (void)self.update(app, [&](T& value, Context<T>& cx) { fn(value, event, cx); });
            },
            where);
    }

    Task<void> timer(Duration duration) const { return m_app.timer(duration); }
    Instant now() const { return m_app.now(); }
    const ForegroundExecutor& foreground() const { return m_app.foreground(); }
    const BackgroundExecutor& background() const { return m_app.background(); }

private:
    App& m_app;
    detail::EntityCell<T>& m_cell;
};

// ---------------------------------------------------------------------------
// Member templates

template <class F>
decltype(auto) App::update(F&& fn) {
    assert_foreground();
    begin_update();
    struct End {
        App& app;
        ~End() { app.end_update(); }
    } end{*this};
    return std::invoke(fn, *this);
}

template <class F>
void App::defer(F&& fn, std::source_location where) {
    std::move_only_function<void(App*)> call;
    if constexpr (std::invocable<F&, App&>) {
        call = [fn = std::forward<F>(fn)](App* app) mutable { fn(*app); };
    } else {
        call = [fn = std::forward<F>(fn)](App*) mutable { fn(); };
    }
    if (m_update_depth > 0) {
        push_effect(Effect::deferred(std::move(call), where));
    } else {
        m_foreground.queue()->post(
            [this, call = std::move(call), where]() mutable { update([&](App&) { run_deferred(call, where); }); });
    }
}

template <class T, class F>
Entity<T> App::new_entity(F&& build) {
    assert_foreground();
    auto cell = std::make_shared<detail::EntityCell<T>>();
    cell->id = EntityId{++m_next_entity};
    auto lease = std::make_shared<detail::Lease>(cell, m_sink);
    cell->lease = lease;
    m_entities.emplace(cell->id, cell);
    Entity<T> entity(std::move(lease));
    begin_update();
    // A build that throws must still end its update, or no effect would
    // ever be delivered again.
    struct End {
        App& app;
        ~End() { app.end_update(); }
    } end{*this};
    Context<T> cx(*this, *cell);
    if constexpr (std::invocable<F&, Context<T>&>) {
        cell->value.emplace(std::invoke(build, cx));
    } else {
        cell->value.emplace(std::invoke(build));
    }
    cell->has_value = true;
    return entity;
}

template <class T, class F>
Subscription App::observe(const Entity<T>& entity, F&& fn, std::source_location where) {
    assert_foreground();
    if (!entity) return {};
    auto callback = std::make_shared<Callback>([fn = std::forward<F>(fn)](App* app, const void*) mutable {
        if constexpr (std::invocable<F&, App&>) {
            fn(*app);
        } else {
            fn();
        }
    });
    callback->origin = where;
    m_observers[entity.entity_id()].push_back(callback);
    return keep(std::move(callback));
}

template <class E, class T, class F>
Subscription App::subscribe(const Entity<T>& entity, F&& fn, std::source_location where) {
    assert_foreground();
    if (!entity) return {};
    auto callback = std::make_shared<Callback>([fn = std::forward<F>(fn)](App* app, const void* event) mutable {
        const E& typed = *static_cast<const E*>(event);
        if constexpr (std::invocable<F&, const E&, App&>) {
            fn(typed, *app);
        } else {
            fn(typed);
        }
    });
    callback->origin = where;
    m_subscribers[entity.entity_id()].push_back(Subscriber{std::type_index(typeid(E)), callback});
    return keep(std::move(callback));
}

template <class T, class F>
Subscription App::observe_release(const Entity<T>& entity, F&& fn, std::source_location where) {
    assert_foreground();
    if (!entity) return {};
    auto callback = std::make_shared<Callback>([fn = std::forward<F>(fn)](App* app, const void* value) mutable {
        fn(*static_cast<T*>(const_cast<void*>(value)), *app);
    });
    callback->origin = where;
    m_release_observers[entity.entity_id()].push_back(callback);
    return keep(std::move(callback));
}

template <class T>
App::GlobalSlot<T>* App::find_global() const {
    auto it = m_globals.find(std::type_index(typeid(T)));
    return it == m_globals.end() ? nullptr : static_cast<GlobalSlot<T>*>(it->second.get());
}

template <class T>
void App::set_global(T value) {
    assert_foreground();
    if (auto* slot = find_global<T>()) {
        slot->value = std::move(value);
    } else {
        m_globals.emplace(std::type_index(typeid(T)), std::make_unique<GlobalSlot<T>>(std::move(value)));
        m_global_order.push_back(std::type_index(typeid(T)));
    }
    global_changed<T>();
}

template <class T>
const T& App::global() const {
    assert_foreground();
    auto* slot = find_global<T>();
    // Nothing to hand back: a reader must not install what it reads.
    if (!QM_ASSERT(slot != nullptr)) std::abort();
    return slot->value;
}

template <class T>
const T* App::try_global() const {
    auto* slot = find_global<T>();
    return slot ? &slot->value : nullptr;
}

template <class T, class F>
decltype(auto) App::update_global(F&& fn) {
    assert_foreground();
    if (!QM_ASSERT(has_global<T>())) {
        if constexpr (std::is_default_constructible_v<T>) {
            set_global<T>(T{});
        } else {
            std::abort();
        }
    }
    T& value = find_global<T>()->value;
    begin_update();
    struct End {
        App& app;
        ~End() {
            app.global_changed<T>();
            app.end_update();
        }
    } end{*this};
    if constexpr (std::invocable<F&, T&, App&>) {
        return std::invoke(fn, value, *this);
    } else {
        return std::invoke(fn, value);
    }
}

template <class T, class F>
Subscription App::observe_global(F&& fn, std::source_location where) {
    assert_foreground();
    auto callback = std::make_shared<Callback>([fn = std::forward<F>(fn)](App* app, const void*) mutable {
        if constexpr (std::invocable<F&, App&>) {
            fn(*app);
        } else {
            fn();
        }
    });
    callback->origin = where;
    m_global_observers[std::type_index(typeid(T))].push_back(callback);
    return keep(std::move(callback));
}

template <class F>
Subscription App::on_quit(F&& fn, std::source_location where) {
    assert_foreground();
    auto callback = std::make_shared<QuitCallback>([fn = std::forward<F>(fn)](App* app) mutable -> Task<void> {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, App&>>) {
            fn(*app);
            return {};
        } else {
            return fn(*app);
        }
    });
    callback->origin = where;
    m_quit_callbacks.push_back(callback);
    return Subscription(std::move(callback));
}

// ----- Entity, WeakEntity

template <class T>
template <class F>
typename detail::UpdateResult<F, T>::type Entity<T>::update(App& app, F&& fn) const {
    using R = typename detail::UpdateResult<F, T>::type;
    app.assert_foreground();
    if (!QM_ASSERT(m_lease != nullptr)) return detail::recover<R>();
    auto& cell = this->cell();
    // Missing while the entity is still being built, or after shutdown.
    if (!QM_ASSERT(cell.has_value)) return detail::recover<R>();
    QM_ASSERT(!cell.updating);
    struct Scope {
        App& app;
        detail::EntityCellBase& cell;
        bool was_updating;
        ~Scope() {
            cell.updating = was_updating;
            app.end_update();
        }
    } scope{app, cell, cell.updating};
    app.begin_update();
    cell.updating = true;
    if constexpr (std::invocable<F&, T&, Context<T>&>) {
        Context<T> cx(app, cell);
        return std::invoke(fn, *cell.value, cx);
    } else {
        return std::invoke(fn, *cell.value);
    }
}

template <class T>
const T& Entity<T>::read(const App& app) const {
    app.assert_foreground();
    if (!QM_ASSERT(m_lease != nullptr && cell().has_value)) std::abort();
    return *cell().value;
}

template <class T>
template <class F, class R>
base::Result<R> WeakEntity<T>::update(App& app, F&& fn) const {
    Entity<T> strong = upgrade();
    if (!strong) return base::fail(RuntimeErrorKind::EntityReleased, "The entity was released.");
    if constexpr (std::is_void_v<R>) {
        strong.update(app, fn);
        return {};
    } else {
        return strong.update(app, fn);
    }
}

template <class T>
template <class F, class R>
base::Result<R> WeakEntity<T>::read_with(const App& app, F&& fn) const {
    Entity<T> strong = upgrade();
    if (!strong) return base::fail(RuntimeErrorKind::EntityReleased, "The entity was released.");
    if constexpr (std::is_void_v<R>) {
        std::invoke(fn, strong.read(app));
        return {};
    } else {
        return std::invoke(fn, strong.read(app));
    }
}

}  // namespace runtime
