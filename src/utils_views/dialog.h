#pragma once

// The utilities dialog: a modal dialog titled "Utilities" with a search
// box over the grouped list of the 26 tools beside the page of the tool
// shown. Pages are built the first time their tool is shown and kept until
// the dialog closes; the tool shown last is remembered in `utilities.last`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QSizeF>

#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace utils {

inline constexpr std::string_view last_utility_key = "utilities.last";

// Shows another tool with a text (a page's suggestion); does nothing once
// the dialog is gone.
using OpenUtility = std::function<void(std::string_view id, std::string text, gui::Window&, runtime::App&)>;

struct UtilityContext {
    std::string_view id;
    store::StoreHandle store;
    OpenUtility open_utility;
};

struct ToolPage {
    std::function<gui::Element()> view;
    // The view's type, as tests and logs name it.
    std::string_view type_name;
    std::function<void(std::string text, gui::Window&, runtime::App&)> set_text;
    std::function<void(gui::Window&, runtime::App&)> focus;
};

class UtilitiesView {
public:
    UtilitiesView(store::StoreHandle store, runtime::WeakEntity<UtilitiesView> self);

    gui::Element render(gui::Window& window, runtime::Context<UtilitiesView>& cx);

    gui::TextInput search;
    std::unordered_map<std::string, ToolPage> pages;
    store::StoreHandle store;
    runtime::WeakEntity<UtilitiesView> self;
    std::size_t current = 0;
};

// The index the dialog opens at: the given id, else the remembered one,
// else the first tool.
std::size_t first_utility(const std::optional<std::string>& id, const store::StoreHandle& store);

runtime::Entity<UtilitiesView> make_utilities_view(const std::optional<std::string>& id, store::StoreHandle store,
                                                   gui::Window& window, runtime::App& app);
// Opens the dialog in the window; answers its view.
runtime::Entity<UtilitiesView> open_utilities_dialog(const std::optional<std::string>& id, store::StoreHandle store,
                                                     gui::Window& window, runtime::App& app);

void show_utility(UtilitiesView& view, std::size_t index, gui::Window& window, runtime::Context<UtilitiesView>& cx);
void focus_current_tool(const UtilitiesView& view, gui::Window& window, runtime::App& app);
// A row of the list was clicked.
void select_utility(const runtime::WeakEntity<UtilitiesView>& view, std::size_t index, gui::Window& window,
                    runtime::App& app);
void open_utility_with_text(const runtime::WeakEntity<UtilitiesView>& view, std::string_view id, std::string text,
                            gui::Window& window, runtime::App& app);

// Width and height in pixels: the window less 80 px across, at most 65 rem;
// less 180 px down, at most 40 rem.
QSizeF dialog_size(const gui::Window& window);

}  // namespace utils
