#pragma once

// The settings component: pages in a flat side list (icon and title), a
// search field, and the selected page's titled groups of rows. A row has a
// title, an optional help text, search words and one control. Pages, groups
// and rows are plain values the owner builds afresh on every draw (a page's
// groups when they are needed, through `make_groups`), each control reading
// its value then; what lasts while the component is shown
// (the selected page, the search text, the number fields being typed in) is
// the owner's `SettingsState`.
//
//   auto state = std::make_shared<kit::SettingsState>(0);   // kept by the owner
//   kit::SettingsPage page{.title = "Editor", .icon = "icons/file-code.svg"};
//   page.groups.push_back({.title = "Behavior",
//                          .rows = {kit::SettingsRow::switch_("Wrap long lines", get, set).search({"soft wrap"})}});
//   kit::settings(window, app, "settings", state, {std::move(page)})

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QString>

#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace kit {

using RowDraw = std::function<gui::Element(gui::Window&, runtime::App&)>;

struct SwitchRow {
    std::function<bool(runtime::App&)> get{};
    std::function<void(bool on, gui::Window&, runtime::App&)> set{};
};

// A whole number between the bounds, changed a step at a time by its
// buttons or typed; a typed value is handed on as typed, the setter holds it
// within the bounds.
struct NumberRow {
    float lowest = 0;
    float highest = 24;
    float step = 1;
    std::function<float(runtime::App&)> get{};
    std::function<void(float value, gui::Window&, runtime::App&)> set{};
};

struct ChoiceOption {
    std::string value{};
    std::string label{};
    friend bool operator==(const ChoiceOption&, const ChoiceOption&) = default;
};

// A drop-down list. A current value that is none of the options shows as
// its own text, so that a value written by hand stays visible.
struct ChoiceRow {
    std::vector<ChoiceOption> options{};
    std::function<std::string(runtime::App&)> get{};
    std::function<void(std::string value, gui::Window&, runtime::App&)> set{};
};

// A control the owner draws (swatches, buttons, a recorder).
struct CustomRow {
    RowDraw draw{};
};

// Content that fills the group, without title or help text.
struct ViewRow {
    RowDraw draw{};
};

using RowControl = std::variant<SwitchRow, NumberRow, ChoiceRow, CustomRow, ViewRow>;

struct SettingsRow {
    std::string title{};
    std::optional<std::string> help{};
    std::vector<std::string> search_words{};
    RowControl control{};
    // The row's element id; "settings-row-" and its title in kebab case
    // when empty.
    std::string id{};
    // Why the row's last change was not kept, shown under its title
    // ("<id>-error") at each draw; none while it was.
    std::function<std::optional<std::string>(runtime::App&)> error{};

    static SettingsRow switch_(std::string title, SwitchRow row) { return {std::move(title), {}, {}, std::move(row)}; }
    static SettingsRow number(std::string title, NumberRow row) { return {std::move(title), {}, {}, std::move(row)}; }
    static SettingsRow choice(std::string title, ChoiceRow row) { return {std::move(title), {}, {}, std::move(row)}; }
    static SettingsRow custom(std::string title, RowDraw draw) {
        return {std::move(title), {}, {}, CustomRow{std::move(draw)}};
    }
    static SettingsRow view(std::string id, RowDraw draw) {
        return {{}, {}, {}, ViewRow{std::move(draw)}, std::move(id)};
    }
    SettingsRow&& with_help(std::string text) && {
        help = std::move(text);
        return std::move(*this);
    }
    // Given once: they replace any earlier ones.
    SettingsRow&& search(std::vector<std::string> words) && {
        search_words = std::move(words);
        return std::move(*this);
    }
};

struct SettingsGroup {
    std::optional<std::string> title{};
    std::optional<std::string> help{};
    std::vector<SettingsRow> rows{};
};

struct SettingsPage {
    std::string title{};
    QString icon{};
    std::vector<SettingsGroup> groups{};
    // When given, makes the groups in place of `groups`, called only when
    // the component needs them (the page is shown, or a search looks
    // through it): a draw builds the rows of the one page shown.
    std::function<std::vector<SettingsGroup>()> make_groups{};
};

// What the component keeps while it is shown; its owner holds it.
struct SettingsState {
    explicit SettingsState(std::size_t start_page);

    std::size_t selected = 0;
    gui::TextInput search;
    gui::ScrollHandle scroll;
    // A number row's field by row id, so that a value being typed survives
    // the draws in between; `row` is the row as last drawn, whose setter a
    // typed value goes to.
    struct NumberField {
        gui::TextInput input;
        std::shared_ptr<NumberRow> row;
    };
    std::map<std::string, NumberField> numbers;
};

// Whether the typed text finds the row: its title, help text or one of its
// search words contains it, case ignored. An empty (or blank) text finds
// every row.
bool row_found(const SettingsRow& row, std::string_view typed);

// The row's element id (see SettingsRow::id).
std::string row_id(const SettingsRow& row);

// The component. Ids: the side list's pages "<id>-page-<position>", the
// search field "<id>-search" (its input "<id>-search-input"), the content
// "<id>-content", a group "<id>-group-<page>-<group>"; a row's controls are
// "<row id>-switch", "<row id>-number" (its input "<row id>-number-field-input",
// its buttons "<row id>-less" and "<row id>-more"), "<row id>-choice" (the
// options "<row id>-choice-<position>"). While searching, the content lists
// each page with a found row under the page's title, only the groups with
// found rows; a found view shows as a line that opens its page; with nothing
// found it says so.
gui::Element settings(gui::Window& window, runtime::App& app, const std::string& id,
                      const std::shared_ptr<SettingsState>& state, std::vector<SettingsPage> pages);

}  // namespace kit
