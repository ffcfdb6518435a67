#pragma once

// Entities: the models and views of the application, owned by the App and
// reached through handles. Everything here is foreground-only except copying
// and dropping handles, which any thread may do.
//
//   struct Counter { int n = 0; };
//   Entity<Counter> counter = app.new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
//   int now = counter.update(app, [](Counter& c, Context<Counter>& cx) {
//       ++c.n;
//       cx.notify();           // observers run once the outermost update ends
//       cx.emit(Changed{c.n}); // so do event subscribers
//       return c.n;
//   });
//   WeakEntity<Counter> weak = counter.downgrade();
//   if (!weak.update(app, [](Counter& c) { ++c.n; })) { /* released */ }
//
// An entity lives while a strong handle (Entity<T>) exists. When the last
// one drops, the entity is released on the foreground on a later turn of the
// loop (or at the end of the current effect cycle): its release hooks run,
// the subscriptions to it end, and its value is destroyed. A weak handle
// fails from the moment the last strong handle dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/assert.h"
#include "base/error.h"

namespace runtime {

class App;
template <class T>
class Entity;
template <class T>
class WeakEntity;
template <class T>
class Context;

// Unique for the application's life; never reused.
enum class EntityId : std::uint64_t {};

enum class RuntimeErrorKind { EntityReleased = 1 };
constexpr std::string_view error_domain(RuntimeErrorKind) { return "runtime"; }

namespace detail {

class ForegroundQueue;
class Lease;

struct ReleaseHook {
    // App* rather than App&: libstdc++ 12's move_only_function needs complete
    // parameter types.
    std::move_only_function<void(App*)> fn;
    // Where it was registered, for the log when an exception escapes it.
    std::source_location origin;
};

class EntityCellBase {
public:
    virtual ~EntityCellBase() = default;
    EntityId id{};
    bool has_value = false;
    bool updating = false;
    bool released = false;
    std::weak_ptr<Lease> lease;
    std::vector<ReleaseHook> release_hooks;
    virtual void destroy_value() = 0;
    virtual void* value_ptr() = 0;
};

template <class T>
class EntityCell final : public EntityCellBase {
public:
    std::optional<T> value;
    void destroy_value() override {
        has_value = false;
        value.reset();
    }
    void* value_ptr() override { return value ? &*value : nullptr; }
};

// Receives the entities whose last strong handle dropped (from any thread)
// and has the application release them on the foreground.
class ReleaseSink : public std::enable_shared_from_this<ReleaseSink> {
public:
    ReleaseSink(std::shared_ptr<ForegroundQueue> queue, App* app) : m_queue(std::move(queue)), m_app(app) {}
    void dropped(std::shared_ptr<EntityCellBase> cell);
    std::vector<std::shared_ptr<EntityCellBase>> take();
    void close();

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<EntityCellBase>> m_dropped;
    bool m_posted = false;
    bool m_closed = false;
    std::shared_ptr<ForegroundQueue> m_queue;
    App* m_app;  // foreground only
};

// What the strong handles of one entity share.
class Lease {
public:
    Lease(std::shared_ptr<EntityCellBase> cell, std::shared_ptr<ReleaseSink> sink)
        : m_cell(std::move(cell)), m_sink(std::move(sink)) {}
    ~Lease() { m_sink->dropped(std::move(m_cell)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    EntityCellBase& cell() const { return *m_cell; }

private:
    std::shared_ptr<EntityCellBase> m_cell;
    std::shared_ptr<ReleaseSink> m_sink;
};

// A programmer error left nothing to return: a default value, or an abort
// when there is none.
template <class R>
R recover() {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_default_constructible_v<R> && !std::is_reference_v<R>) {
        return R{};
    } else {
        std::abort();
    }
}

template <class F, class T>
struct UpdateResult {
    using type = std::invoke_result_t<F&, T&>;
};
template <class F, class T>
requires std::invocable < F&, T&, Context<T>
& > struct UpdateResult<F, T> {
    using type = std::invoke_result_t<F&, T&, Context<T>&>;
};

}  // namespace detail

// A strong handle: keeps the entity alive. Copyable.
template <class T>
class Entity {
public:
    Entity() = default;

    EntityId entity_id() const { return m_lease ? m_lease->cell().id : EntityId{}; }
    explicit operator bool() const { return m_lease != nullptr; }
    WeakEntity<T> downgrade() const;

    // Runs `fn(T&, Context<T>&)` (or `fn(T&)`) and returns its value. What
    // it notifies, emits or defers runs after the outermost update ends.
    template <class F>
    typename detail::UpdateResult<F, T>::type update(App& app, F&& fn) const;
    // The value, for reading; do not keep the reference across updates.
    const T& read(const App& app) const;

    friend bool operator==(const Entity& a, const Entity& b) { return a.m_lease == b.m_lease; }

    explicit Entity(std::shared_ptr<detail::Lease> lease) : m_lease(std::move(lease)) {}
    detail::EntityCell<T>& cell() const { return static_cast<detail::EntityCell<T>&>(m_lease->cell()); }

private:
    std::shared_ptr<detail::Lease> m_lease;
};

// A weak handle: does not keep the entity alive; fails once it is released.
template <class T>
class WeakEntity {
public:
    WeakEntity() = default;
    explicit WeakEntity(const Entity<T>& entity);

    // The strong handle, or an empty one when the entity is released.
    Entity<T> upgrade() const { return Entity<T>(m_lease.lock()); }
    EntityId entity_id() const { return m_id; }
    bool is_released() const { return m_lease.expired(); }

    // Like Entity::update; fails with RuntimeErrorKind::EntityReleased.
    template <class F, class R = typename detail::UpdateResult<F, T>::type>
    [[nodiscard]] base::Result<R> update(App& app, F&& fn) const;
    // Runs `fn(const T&)` on the value; fails like update.
    template <class F, class R = std::invoke_result_t<F&, const T&>>
    [[nodiscard]] base::Result<R> read_with(const App& app, F&& fn) const;
    // Runs `fn(T&, Context<T>&)` while the entity lives and does nothing
    // once it is released: what a callback holding its model weakly means.
    template <class F>
    void update_if_live(App& app, F&& fn) const {
        (void)update(app, std::forward<F>(fn));
    }

    friend bool operator==(const WeakEntity& a, const WeakEntity& b) { return a.m_id == b.m_id; }

private:
    std::weak_ptr<detail::Lease> m_lease;
    EntityId m_id{};
};

template <class T>
WeakEntity<T> Entity<T>::downgrade() const {
    return WeakEntity<T>(*this);
}

template <class T>
WeakEntity<T>::WeakEntity(const Entity<T>& entity) : m_id(entity.entity_id()) {
    if (entity) m_lease = entity.cell().lease;
}

}  // namespace runtime
