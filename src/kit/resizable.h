#pragma once

// A group of panels side by side (or stacked) with a divider between each
// two that the pointer drags. Each panel has an initial size and may have a
// minimum and a maximum; the last panel takes what the others leave. The
// sizes are kept by panel id in a state entity: element state under the
// group's id unless the owner gives its own (to keep them when the group is
// not drawn for a while).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace kit {

enum class Axis : std::uint8_t { Horizontal, Vertical };

struct ResizablePanel {
    std::string id{};
    gui::Element content{};
    // Pixels, rem or a fraction of the group; absent: an equal share (of
    // what the last panel leaves, when the last has a size of its own).
    std::optional<gui::Length> initial{};
    gui::Length min = gui::px(0);
    std::optional<gui::Length> max{};
};

class ResizableState {
public:
    // The size of the panel in pixels, once the group has been laid out.
    std::optional<float> size_of(const std::string& panel) const;
    void set_size(const std::string& panel, float pixels) { m_sizes[panel] = pixels; }
    bool is_dragging() const { return m_drag.has_value(); }

private:
    friend struct ResizablePanelGroup;
    struct Drag {
        std::size_t divider = 0;
        float start = 0;  // the pointer along the axis when it was pressed
        float first = 0;  // the sizes of the panels before and after the divider
        float second = 0;
    };
    std::map<std::string, float> m_sizes;
    float m_group = 0;  // the group's length along its axis at the last layout
    std::optional<Drag> m_drag;
};

struct ResizablePanelGroup {
    std::string id{};
    Axis axis = Axis::Horizontal;
    std::vector<ResizablePanel> panels{};
    // Where the sizes are kept; element state under `id` when absent.
    std::optional<runtime::Entity<ResizableState>> state{};

    // The strip between two panels that the pointer drags.
    static constexpr float divider_width = 1.0f;
    static constexpr float handle_width = 6.0f;

    gui::Element render(gui::Window& window, runtime::App& app) const;

private:
    struct Sizes {
        std::vector<float> sizes;
        std::vector<float> mins;
        std::vector<float> maxs;
        // Whether the group's length is known yet.
        bool known = false;
    };
    // Each panel's size along the axis and its bounds, from the kept sizes.
    Sizes sizes_in(ResizableState& s, float rem) const;
    // The divider after panel `i`, with the wider handle that takes the press.
    gui::Element divider(std::size_t i, const Sizes& sizes, runtime::WeakEntity<ResizableState> weak,
                         std::shared_ptr<const std::vector<std::string>> ids, runtime::App& app) const;
};

}  // namespace kit
