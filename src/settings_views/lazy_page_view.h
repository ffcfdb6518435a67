#pragma once

// A settings page's view made the first time the page draws and kept while
// the dialog is open, so that a page never shown costs nothing and a page
// shown again keeps what its view holds.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gui/element.h"
#include "gui/view.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace settings_views {

class LazyPageView {
public:
    using Constructor = std::function<gui::AnyView(gui::Window&, runtime::App&)>;

    // Every page is given its constructor: the hooked ones are installed at
    // start, which the wiring test asks.
    explicit LazyPageView(Constructor make);

    template <gui::Renderable V>
    static Constructor of(std::function<runtime::Entity<V>(gui::Window&, runtime::App&)> make) {
        return [make = std::move(make)](gui::Window& window, runtime::App& app) {
            return gui::AnyView(make(window, app));
        };
    }

    // The page's body: the view, made first when the cell still holds its
    // constructor. The constructor runs with the cell empty and unborrowed,
    // so that a draw of the page meanwhile shows an empty container rather
    // than making a second view.
    static gui::Element render(const std::shared_ptr<LazyPageView>& cell, gui::Window& window, runtime::App& app);

    bool built() const { return std::holds_alternative<gui::AnyView>(m_state); }
    // The built view's entity; none before.
    std::optional<runtime::EntityId> view_id() const;

private:
    bool m_borrowed = false;
    std::variant<std::monostate, Constructor, gui::AnyView> m_state;
};

}  // namespace settings_views
