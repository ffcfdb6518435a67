/*
 * Draws a settings page from a shared cell whose state goes from constructor to empty to finished
 * view. render takes the constructor out under a short borrow, runs it with the borrow released,
 * then borrows again to store the result; later draws wrap the stored view directly.
 */
#include "settings_views/lazy_page_view.h"

#include "base/assert.h"

namespace settings_views {

namespace {

// The borrow flag of a cell: set while its state is read, taken or stored.
class Borrow {
public:
    explicit Borrow(bool& flag) : m_flag(flag) {
        QM_ASSERT(!m_flag);
        m_flag = true;
    }
    // Clearing here also covers the early return in render, which leaves while the borrow is held.
    ~Borrow() { m_flag = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

private:
    bool& m_flag;
};

gui::Element with_view(gui::Element container, const gui::AnyView& view) {
    auto node = std::make_shared<gui::ElementNode>();
    node->kind = gui::ElementKind::View;
    node->view = std::make_shared<gui::AnyView>(view);
    return std::move(container.child(gui::Element(std::move(node))));
}

}  // namespace

LazyPageView::LazyPageView(Constructor make) {
    // An empty function is not stored, so the cell stays at monostate and render gives a bare
    // container.
    if (make) m_state = std::move(make);
}

std::optional<runtime::EntityId> LazyPageView::view_id() const {
    if (const auto* view = std::get_if<gui::AnyView>(&m_state)) return view->entity_id();
    return std::nullopt;
}

gui::Element LazyPageView::render(const std::shared_ptr<LazyPageView>& cell, gui::Window& window, runtime::App& app) {
    gui::Element container = gui::div().flex_col().w_full();
    std::optional<Constructor> make;
    {
        Borrow borrow(cell->m_borrowed);
        if (const auto* view = std::get_if<gui::AnyView>(&cell->m_state)) return with_view(std::move(container), *view);
        if (auto* constructor = std::get_if<Constructor>(&cell->m_state)) make = std::move(*constructor);
        // A moved-from std::function has no specified content, so the state is reset explicitly; a
        // nested draw then finds neither a view nor a constructor.
        cell->m_state = std::monostate{};
    }
    if (!make || !*make) return container;
    gui::AnyView view = (*make)(window, app);
    {
        Borrow borrow(cell->m_borrowed);
        cell->m_state = view;
    }
    return with_view(std::move(container), view);
}

}  // namespace settings_views
