#pragma once

// Lines and waiting marks: the divider between groups of content, the
// spinner that turns while something is under way, and the skeleton block
// that stands in for content still loading. Spinners and skeletons animate
// on the window's clock (and stand still under reduced motion), so they
// need an id of their own.
//
//   kit::divider(window).label("or")
//   kit::spinner(window, "refresh-busy").small()
//   kit::skeleton(window, "title-loading").w(gui::rem(8)).h(gui::rem(1))

#include <optional>
#include <string>

#include <QColor>

#include "gui/window.h"
#include "kit/size.h"

namespace kit {

class Divider {
public:
    explicit Divider(const gui::Window& window);
    Divider& vertical(bool on = true);
    // A text in the middle of a horizontal line.
    Divider& label(std::string text);
    Divider& id(std::string id);

    gui::Element build() const;
    operator gui::Element() const { return build(); }

private:
    const gui::Window& m_window;
    bool m_vertical = false;
    std::string m_label;
    std::string m_id;
};

inline Divider divider(const gui::Window& window) { return Divider(window); }

class Spinner {
public:
    Spinner(gui::Window& window, std::string id);
    Spinner& size(Size s);
    Spinner& xsmall() { return size(Size::xsmall()); }
    Spinner& small() { return size(Size::small()); }
    Spinner& large() { return size(Size::large()); }
    // The muted text colour unless given.
    Spinner& color(QColor c);

    gui::Element build() const;
    operator gui::Element() const { return build(); }

private:
    gui::Window& m_window;
    std::string m_id;
    Size m_size;
    std::optional<QColor> m_color;
};

inline Spinner spinner(gui::Window& window, std::string id) { return Spinner(window, std::move(id)); }

// How long a spinner takes for one turn.
inline constexpr runtime::Duration spinner_turn = std::chrono::milliseconds(800);

// A block in the skeleton colour whose opacity breathes; size it like any
// element.
gui::Element skeleton(gui::Window& window, std::string id);

}  // namespace kit
