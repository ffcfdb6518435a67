#pragma once

// Views: entities whose type has `Element render(Window&, Context<T>&)`.
// A view inside another's tree is a root of its own: it renders again when
// it notifies, and its parent does not.

#include <functional>
#include <memory>

#include "gui/element.h"
#include "runtime/app.h"

namespace gui {

class Window;

template <class V>
concept Renderable = requires(V& v, Window& w, runtime::Context<V>& cx) {
    { v.render(w, cx) } -> std::convertible_to<Element>;
};

// A view of any type, as the window keeps it.
class AnyView {
public:
    template <Renderable V>
    explicit AnyView(runtime::Entity<V> entity)
        : m_id(entity.entity_id()),
          m_render([entity](Window& w, runtime::App& app) {
              return entity.update(app, [&](V& v, runtime::Context<V>& cx) { return Element(v.render(w, cx)); });
          }),
          m_observe([entity](runtime::App& app, std::function<void()> changed) {
              return app.observe(entity, [changed = std::move(changed)] { changed(); });
          }) {}

    runtime::EntityId entity_id() const { return m_id; }
    Element render(Window& window, runtime::App& app) const { return m_render(window, app); }
    runtime::Subscription observe(runtime::App& app, std::function<void()> changed) const {
        return m_observe(app, std::move(changed));
    }

private:
    runtime::EntityId m_id;
    std::function<Element(Window&, runtime::App&)> m_render;
    std::function<runtime::Subscription(runtime::App&, std::function<void()>)> m_observe;
};

// A child view placed in a parent's tree.
template <Renderable V>
Element view(const runtime::Entity<V>& entity) {
    auto node = std::make_shared<ElementNode>();
    node->kind = ElementKind::View;
    node->view = std::make_shared<AnyView>(entity);
    return Element(std::move(node));
}

}  // namespace gui
