#pragma once

// The parts every utility page is put together from, so that all pages
// look alike: the title row, captions, hints, the error box, verdict
// badges, compact buttons, the boxes results sit in, the labelled `Value`
// row that copies its value when clicked, and the row builders the tools
// turn their results into.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>
#include <QString>

#include "editor/code_editor.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/tabs.h"
#include "runtime/app.h"
#include "utils/natural_order.h"
#include "utils/text_facts.h"

namespace utils {

enum class Tone : std::uint8_t { Success = 0, Warning = 1, Danger = 2, Muted = 3 };
// The theme colour of a tone.
QColor tone_color(const runtime::App& app, Tone tone);

// How long a copied row shows its check mark.
inline constexpr runtime::Duration copied_for = std::chrono::milliseconds(1400);

// One labelled result row: a click copies exactly its value.
struct Value {
    std::optional<std::string> note;
    std::string label;
    std::string value;
    std::string id;
    float label_width = 112;
    std::optional<QColor> color;
    bool mono = true;

    static Value make(std::string id, std::string label, std::string value);
    Value&& with_note(std::string text) &&;
    gui::Element render(gui::Window& window, runtime::App& app) &&;
};

// A row's copied mark, kept as element state under the row's id.
struct CopiedFlag {
    bool copied = false;
};

// Copies the value and sets the row's mark for 1.4 s; each click has its
// own reset, and the first to end clears the mark.
void copy_value(const std::string& value, const runtime::Entity<CopiedFlag>& flag, gui::Window& window,
                runtime::App& app);

// The title row of a page: the tool's title, cut with an ellipsis, and
// the page's controls at its right end.
gui::Element utility_page(const runtime::App& app, std::string_view id, std::optional<gui::Element> trailing);
gui::Element utility_input_page(gui::Window& window, runtime::App& app, std::string_view id, const kit::TabBar& modes);
kit::TabBar modes_bar(std::string id);

gui::Element field_label(const runtime::App& app, std::string text);
gui::Element section_caption(const runtime::App& app, std::string text);
gui::Element empty_hint(const runtime::App& app, std::string text);
gui::Element note_box(const runtime::App& app, std::string message);
gui::Element tone_badge(const runtime::App& app, std::string text, Tone tone);
kit::Button icon_button(gui::Window& window, std::string id, QString icon, std::string label);
kit::Button save_button(gui::Window& window, std::string id, std::string label);
// The tinted box results are put in.
gui::Element bordered_box(const runtime::App& app);
// One count of the text tools: the number above its label.
gui::Element count_tile(const runtime::App& app, std::uint64_t count, std::string label);

// A check box of a page's options; the setter hears the new state.
gui::Element option_checkbox(gui::Window& window, std::string id, std::string label, bool checked,
                             std::function<void(bool checked, gui::Window&, runtime::App&)> set);

// The text tools' line order bar ("text-sort"): "Keep order", "A to Z",
// "By length".
kit::TabBar line_order_bar(LineOrder order, std::function<void(LineOrder, gui::Window&, runtime::App&)> set);
// The Cron page's bar: "Local time" or "UTC"; any item but the first is UTC.
kit::TabBar cron_zone_bar(bool utc, std::function<void(bool utc, gui::Window&, runtime::App&)> set);

// A code editor highlighting `language` ("json", "yaml", "sql", …), with
// line numbers and the placeholder (none when empty); an empty one holds a
// result.
runtime::Entity<editor::CodeEditor> new_editor_input(std::string_view language, std::string placeholder,
                                                     runtime::App& app);

gui::TextInput new_input(std::string placeholder);

// "Paste" hands the clipboard's text to the page's `put` (nothing when the
// clipboard holds none); "Clear" hands it an empty text, then focuses the
// page's input. Clear is disabled while `empty`.
template <class V>
kit::Button paste_text_button(gui::Window& window, runtime::WeakEntity<V> self,
                              void (V::*put)(const std::string&, runtime::Context<V>&)) {
    kit::Button paste = icon_button(window, "utility-paste", "icons/clipboard-paste.svg", "Paste");
    paste.on_click([self, put](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        const std::optional<std::string> pasted = w.clipboard().read_text();
        if (!pasted) return;
        self.update_if_live(a, [&](V& page, runtime::Context<V>& cx) { (page.*put)(*pasted, cx); });
    });
    return paste;
}
template <class V>
kit::Button clear_text_button(gui::Window& window, runtime::WeakEntity<V> self, bool empty,
                              void (V::*put)(const std::string&, runtime::Context<V>&), gui::TextInput V::*input) {
    kit::Button clear = icon_button(window, "utility-clear", "icons/eraser.svg", "Clear");
    clear.disabled(empty);
    clear.on_click([self, put, input](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        std::optional<gui::FocusHandle> focus;
        self.update_if_live(a, [&](V& page, runtime::Context<V>& cx) {
            (page.*put)(std::string(), cx);
            focus = (page.*input).focus_handle();
        });
        // Outside the page's update: the input it leaves tells its page.
        if (focus) w.focus(*focus);
    });
    return clear;
}

// Redraws the page on any event of one of its inputs.
template <class V>
void redraw_on_input(gui::TextInput& input, const runtime::WeakEntity<V>& self) {
    input.on_event([self](gui::TextInputEvent, const std::string&, gui::Window&, runtime::App& app) {
        self.update_if_live(app, [](V&, runtime::Context<V>& cx) { cx.notify(); });
    });
}
gui::TextInput new_line_input(std::string placeholder);

// Where a page's saves start: Downloads, else the home folder, else ".".
QString save_folder();
// Asks for a new path in the save folder offering `name`, writes the bytes
// there in the background (replacing a file there) and tells the outcome
// in the window as the notification `notice_id`: "Saved {name}." or
// "Could not save it: {reason}". A cancel writes and says nothing.
void save_as_file(gui::Window& window, runtime::App& app, QString name, std::shared_ptr<const std::string> bytes,
                  std::string notice_id);

// Labelled rows ("color-", "case-", "ip-" followed by the label).
std::vector<gui::Element> labelled_rows(gui::Window& window, runtime::App& app, std::string_view prefix,
                                        const std::vector<std::pair<std::string, std::string>>& rows,
                                        float label_width = 112);

// The text tool's findings ("text-odd-" and a count), at most `limit`: the
// character's name with its code, by line and 1-based position.
std::vector<gui::Element> hidden_char_rows(gui::Window& window, runtime::App& app,
                                           const std::vector<HiddenChar>& findings, std::size_t limit);

}  // namespace utils
