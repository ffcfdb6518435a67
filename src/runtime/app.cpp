#include "runtime/app.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>

#include "base/cores.h"
#include "base/log.h"

namespace runtime {

namespace {

// Runs `f` when the scope ends, however it ends.
template <class F>
struct AtExit {
    F f;
    ~AtExit() { f(); }
};
template <class F>
AtExit(F) -> AtExit<F>;

// A type's name as written in the code, or as the compiler names it when
// it cannot be read back.
std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

std::size_t default_background_threads() { return std::clamp<std::size_t>(base::usable_cores(), 2, 16); }

// Calls one callback of the effect cycle. What escapes it is that callback's
// bug: it is logged with where the callback was registered, and the cycle
// goes on with everything else it has to deliver.
template <class F>
void call_guarded(const char* kind, const std::source_location& origin, F&& call) noexcept {
    try {
        call();
    } catch (...) {
        detail::log_escaped_exception(fmt::format("{} registered at {}", kind, detail::describe_origin(origin)));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Release sink

namespace detail {

void ReleaseSink::dropped(std::shared_ptr<EntityCellBase> cell) {
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        m_dropped.push_back(std::move(cell));
        post = !std::exchange(m_posted, true);
    }
    if (post) {
        m_queue->post([sink = shared_from_this()] {
            if (sink->m_app) sink->m_app->flush_effects();
        });
    }
}

std::vector<std::shared_ptr<EntityCellBase>> ReleaseSink::take() {
    std::lock_guard lock(m_mutex);
    m_posted = false;
    return std::exchange(m_dropped, {});
}

void ReleaseSink::close() {
    std::vector<std::shared_ptr<EntityCellBase>> dropped;
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_app = nullptr;
    dropped.swap(m_dropped);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// App

App::App(Setup setup)
    : m_clock(std::move(setup.clock)),
      m_driver(std::move(setup.driver)),
      m_foreground(std::make_shared<detail::ForegroundQueue>(m_clock)),
      m_background(std::make_shared<detail::BackgroundPool>(
          setup.background_mode, setup.background_threads ? setup.background_threads : default_background_threads(),
          m_foreground.queue())),
      m_sink(std::make_shared<detail::ReleaseSink>(m_foreground.queue(), this)) {
    m_driver->attach(m_foreground.queue());
    m_foreground.queue()->attach(m_driver.get());
}

App::~App() { shutdown(); }

void App::notify(EntityId entity) {
    assert_foreground();
    if (!m_pending_notify.insert(entity).second) return;
    push_effect(Effect::notified(entity));
}

void App::push_effect(Effect effect) {
    if (m_shutting_down) return;
    m_effects.push_back(std::move(effect));
    if (m_update_depth == 0) flush_effects();
}

void App::flush_effects() noexcept {
    if (m_flushing || m_shutting_down) return;
    m_flushing = true;
    AtExit done{[this] { m_flushing = false; }};
    for (;;) {
        if (!m_effects.empty()) {
            Effect effect = std::move(m_effects.front());
            m_effects.pop_front();
            dispatch(effect);
            continue;
        }
        auto dropped = m_sink->take();
        if (dropped.empty()) break;
        for (auto& cell : dropped) release_entity(cell);
    }
}

void App::call_all(std::vector<std::shared_ptr<Callback>>& list, App& app, const void* arg, const char* kind) {
    // Callbacks added meanwhile wait for the next effect; the list may grow
    // under us, so it is indexed, never iterated.
    const std::size_t count = list.size();
    bool ended = false;
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<Callback> callback = list[i];
        {
            CallbackScope scope(app);
            call_guarded(kind, callback->origin, [&] { callback->call(&app, arg); });
        }
        ended = ended || !callback->active();
    }
    if (ended) std::erase_if(list, [](const auto& c) { return !c->active(); });
}

void App::dispatch(Effect& effect) {
    switch (effect.kind) {
        case Effect::Kind::Notify: {
            m_pending_notify.erase(effect.entity);
            auto it = m_observers.find(effect.entity);
            if (it != m_observers.end()) call_all(it->second, *this, nullptr, "an observer");
            break;
        }
        case Effect::Kind::Emit: {
            auto it = m_subscribers.find(effect.entity);
            if (it == m_subscribers.end()) break;
            auto& list = it->second;
            const std::size_t count = list.size();
            bool ended = false;
            for (std::size_t i = 0; i < count; ++i) {
                if (list[i].type != effect.type) continue;
                std::shared_ptr<Callback> callback = list[i].callback;
                {
                    CallbackScope scope(*this);
                    call_guarded("a subscriber", callback->origin, [&] { callback->call(this, effect.event.get()); });
                }
                ended = ended || !callback->active();
            }
            if (ended) std::erase_if(list, [](const Subscriber& s) { return !s.callback->active(); });
            break;
        }
        case Effect::Kind::Defer: {
            CallbackScope scope(*this);
            run_deferred(effect.fn, effect.origin);
            break;
        }
        case Effect::Kind::Global: {
            auto it = m_global_observers.find(effect.type);
            if (it != m_global_observers.end()) call_all(it->second, *this, nullptr, "an observer of a global");
            break;
        }
    }
}

void App::run_deferred(std::move_only_function<void(App*)>& fn, const std::source_location& origin) {
    call_guarded("a deferred call", origin, [&] { fn(this); });
}

void App::release_entity(const std::shared_ptr<detail::EntityCellBase>& cell) {
    if (cell->released) return;
    cell->released = true;
    const EntityId id = cell->id;
    CallbackScope scope(*this);
    std::vector<std::shared_ptr<Callback>> release_observers;
    if (auto it = m_release_observers.find(id); it != m_release_observers.end()) {
        release_observers = std::move(it->second);
        m_release_observers.erase(it);
    }
    // The entity goes whatever its hooks and release observers do: what
    // watches it ends and its value is destroyed. A half-released entity
    // would stay listed for good, and shutdown would never see the end of
    // the list.
    AtExit finish{[&] {
        for (auto& observer : release_observers) observer->end();
        if (auto it = m_observers.find(id); it != m_observers.end()) {
            auto observers = std::move(it->second);
            m_observers.erase(it);
            for (auto& observer : observers) observer->end();
        }
        if (auto it = m_subscribers.find(id); it != m_subscribers.end()) {
            auto subscribers = std::move(it->second);
            m_subscribers.erase(it);
            for (auto& subscriber : subscribers) subscriber.callback->end();
        }
        m_pending_notify.erase(id);
        cell->destroy_value();
        m_entities.erase(id);
    }};
    auto hooks = std::move(cell->release_hooks);
    cell->release_hooks.clear();
    for (auto& hook : hooks) call_guarded("a release hook", hook.origin, [&] { hook.fn(this); });
    hooks.clear();
    if (void* value = cell->value_ptr()) {
        for (auto& observer : release_observers)
            call_guarded("a release observer", observer->origin, [&] { observer->call(this, value); });
    }
}

void App::quit() {
    assert_foreground();
    if (m_quitting) return;
    m_quitting = true;
    std::vector<Task<void>> pending;
    begin_update();
    const auto callbacks = m_quit_callbacks;
    for (const auto& callback : callbacks) {
        // One failing callback must not keep the others (saving work among
        // them) from running, nor the application from quitting.
        try {
            Task<void> task = callback->call_or(Task<void>{}, this);
            if (task.is_pending()) pending.push_back(std::move(task));
        } catch (...) {
            detail::log_escaped_exception(
                fmt::format("a quit callback registered at {}", detail::describe_origin(callback->origin)));
        }
    }
    end_update();
    if (pending.empty()) {
        m_driver->quit();
        return;
    }
    struct Wait {
        std::size_t left;
        bool done = false;
    };
    auto wait = std::make_shared<Wait>(Wait{pending.size()});
    auto finish = [this, wait] {
        if (std::exchange(wait->done, true)) return;
        m_driver->quit();
    };
    for (auto& task : pending) {
        spawn([task = std::move(task), wait, finish]() mutable -> Task<void> {
            // A quit task that fails must not hold the quit up until the timeout.
            try {
                co_await task;
            } catch (...) {
                detail::log_escaped_exception("a quit callback's task");
            }
            if (--wait->left == 0) finish();
        }).detach();
    }
    spawn([finish](App& app) -> Task<void> {
        co_await app.timer(quit_timeout);
        finish();
    }).detach();
}

void App::shutdown() {
    if (m_shut_down || m_shutting_down) return;
    assert_foreground();
    m_shutting_down = true;
    m_quitting = true;
    auto& q = *queue();
    // Ending one thing can start or drop others (a release hook spawns a
    // task, a destroyed value drops handles); repeat until nothing is left.
    for (;;) {
        bool any = q.cancel_live_tasks();
        if (!m_quit_callbacks.empty()) {
            auto callbacks = std::move(m_quit_callbacks);
            m_quit_callbacks.clear();
            for (auto& callback : callbacks) callback->end();
            any = true;
        }
        while (!m_global_order.empty()) {
            const std::type_index type = m_global_order.back();
            m_global_order.pop_back();
            auto slot = std::move(m_globals[type]);
            m_globals.erase(type);
            slot.reset();
            any = true;
        }
        m_global_observers.clear();
        bool dropped = false;
        for (auto& cell : m_sink->take()) {
            release_entity(cell);
            dropped = true;
        }
        any = any || dropped;
        // What those releases let go of goes next, before anything still
        // held is forced: an entity forced while its holder waits to go
        // would be gone when the holder's release reads it, and the holder,
        // no longer reachable, could not hear of it first.
        if (!dropped && !m_entities.empty()) {
            // Still held from outside: release the newest first. What holds
            // it may still read or update it before going itself, so the log
            // names each, and a quit that leaves something held can be found.
            auto newest = std::prev(m_entities.end())->second;
            QM_DEBUG("an entity of {} was still held at shutdown: released before what holds it",
                     demangled(typeid(*newest).name()));
            release_entity(newest);
            any = true;
        }
        any = q.drop_pending() || any;
        // Nothing is delivered any more.
        m_effects.clear();
        m_pending_notify.clear();
        if (!any) break;
    }
    m_shut_down = true;
    m_sink->close();
    q.close();
    pool()->stop();
    q.close();
}

}  // namespace runtime
