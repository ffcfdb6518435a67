#pragma once

// Tab bars: a row of tabs of which the owner says which is selected; a
// click or the arrow keys (with the bar focused) ask the owner to select
// another through `on_select`. Disabled tabs are skipped. Four looks: tabs
// on a strip, pills, a segmented control and underlined labels.
//
//   kit::TabBar{.id = "preview-kind", .tabs = {{.id = "browser", .label = "Browser"},
//                                               {.id = "phone", .label = "Phone"}},
//               .selected = 1, .on_select = [](std::size_t i, gui::Window&, runtime::App& app) { ... }}
//       .render(window, app);

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "gui/element.h"
#include "gui/keys/action.h"
#include "gui/window.h"
#include "kit/size.h"

namespace kit {

namespace tabs {
QM_ACTION(tab_bar, SelectNextTab, "Select the next tab.");
QM_ACTION(tab_bar, SelectPreviousTab, "Select the previous tab.");
}  // namespace tabs

enum class TabVariant : std::uint8_t { Tab, Pill, Segmented, Underline };

struct Tab {
    // The tab's element id.
    std::string id{};
    std::string label{};
    std::optional<QString> icon{};
    bool disabled = false;
    std::optional<std::string> tooltip{};
};

using TabSelect = std::function<void(std::size_t index, gui::Window&, runtime::App&)>;

struct TabBar {
    std::string id{};
    std::vector<Tab> tabs{};
    std::optional<std::size_t> selected{};
    TabVariant variant = TabVariant::Tab;
    Size size{};
    TabSelect on_select{};

    gui::Element render(gui::Window& window, runtime::App& app) const;

    // The tab `step` places from `from` that can be selected, round the
    // ends; none when no other tab can.
    static std::optional<std::size_t> step_from(const std::vector<Tab>& tabs, std::optional<std::size_t> from,
                                                int step);
};

// Buttons joined into one control, one of them selected.
inline TabBar segmented_buttons(std::string id, std::vector<Tab> items, std::optional<std::size_t> selected,
                                TabSelect on_select, Size size = Size::medium()) {
    return TabBar{.id = std::move(id),
                  .tabs = std::move(items),
                  .selected = selected,
                  .variant = TabVariant::Segmented,
                  .size = size,
                  .on_select = std::move(on_select)};
}

}  // namespace kit
