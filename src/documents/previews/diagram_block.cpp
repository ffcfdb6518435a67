/*
 * Turns Mermaid code blocks into elements while their drawings are made elsewhere. At each render
 * `mermaid_block` passes the code to `diagram_element`, which looks in the process's cache and on
 * a miss calls `start_drawing`. That spawns a task around `draw_diagram`, which stores the result,
 * and then redraws the waiting windows, whose next render finds it in the cache. Two things are
 * shared by the whole process: the cache and the table of drawings under way.
 */
#include "documents/previews/diagram_block.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/siphash.h"
#include "base/text.h"
#include "kit/theme.h"
#include "theme/appearance.h"
#include "ui/diagram/card.h"
#include "ui/images_safe/sources.h"

namespace documents {

using runtime::App;
using runtime::Task;
using Clock = std::chrono::steady_clock;

namespace {

// The drawings under way for code blocks, each with the windows that showed
// the block meanwhile.
struct Underway {
    // Guards `waiting`, and is held only while the table is read or changed, never across a
    // drawing or a redraw.
    std::mutex mutex;
    // A key is present exactly while its drawing is under way. The windows are held weakly, so
    // waiting does not keep a closed one alive.
    std::unordered_map<std::string, std::vector<std::weak_ptr<gui::Window*>>> waiting;

    static Underway& process() {
        static Underway underway;
        return underway;
    }
};

// The theme takes exactly one leading character, so a dark and a light drawing of the same source
// never share a key: "x" gives "dx" and "lx".
std::string underway_key(const std::string& source, bool dark) { return (dark ? "d" : "l") + source; }

gui::Element drawing_note(App& app) {
    return gui::div()
        .w_full()
        .py(gui::rem(0.75))
        .text_size(gui::rem(0.75))
        .text_color(kit::color(app, "muted.foreground"))
        .child("Drawing the diagram\u2026");
}

// Shows the code under the message so that the reader still has the block's content. Border and
// background are the danger colour at 40 % and 8 % of its own opacity.
gui::Element failure_box(const std::string& id, const std::string& code, const std::string& failure, App& app) {
    const QColor danger = kit::color(app, "danger.background");
    QColor border = danger;
    border.setAlphaF(danger.alphaF() * 0.4f);
    QColor back = danger;
    back.setAlphaF(danger.alphaF() * 0.08f);
    const theme::AppliedTheme& theme = kit::active_theme(app);
    return gui::div()
        .id(id + "-failed")
        .w_full()
        .flex_col()
        .border(1)
        .border_color(border)
        .bg(back)
        .rounded(gui::px(theme.radius))
        .py(gui::rem(0.5))
        .px(gui::rem(0.75))
        .my(gui::rem(0.5))
        .text_size(gui::rem(0.75))
        .child(gui::div().text_color(danger).child("Mermaid: " + failure))
        .child(gui::div()
                   .mt(gui::rem(0.25))
                   .font_family(theme.mono_font_family.empty() ? std::string("monospace") : theme.mono_font_family)
                   .text_color(kit::color(app, "muted.foreground"))
                   .whitespace_normal()
                   .child(code));
}

}  // namespace

// A result without a picture is a failure. The result starts as one and stays so if no renderer is
// installed, and that answer is stored too.
Task<DiagramResult> draw_diagram(std::string source, bool dark, App& app) {
    if (std::optional<DiagramResult> cached = DiagramCache::process().find(source, dark, Clock::now()))
        co_return std::move(*cached);
    // A failure is kept like a picture, so that a block looking it up at
    // every render does not start drawing it again.
    DiagramResult result{nullptr, {}, std::string(diagram_not_drawn)};
    if (const auto* drawing = app.try_global<DiagramDrawing>(); drawing && drawing->draw) {
        // Only the renderer sees the trimmed text. The store below uses the source as given,
        // because `diagram_element` looks it up by the untrimmed code.
        auto task = drawing->draw(std::string(base::trim_unicode_space(source)), dark, app);
        result = diagram_result(co_await std::move(task));
    }
    DiagramCache::process().store(source, dark, result, Clock::now());
    co_return result;
}

// Every render of a block not yet drawn comes here, so repeated calls must be cheap: if the key is
// present, the window is added once and nothing is started.
void start_drawing(std::string source, bool dark, gui::Window& window, App& app) {
    Underway& underway = Underway::process();
    const std::string key = underway_key(source, dark);
    {
        std::scoped_lock lock(underway.mutex);
        const auto found = underway.waiting.find(key);
        if (found != underway.waiting.end()) {
            auto& windows = found->second;
            const std::shared_ptr<gui::Window*> handle = window.weak_handle().lock();
            // Compares the windows behind the weak handles, so one that renders many times during
            // the drawing is listed once.
            const bool known = std::ranges::any_of(windows, [&](const auto& w) { return w.lock() == handle; });
            if (!known) windows.push_back(window.weak_handle());
            return;
        }
        // The entry is made under the same lock as the lookup and before the task is spawned, so
        // two callers cannot both start the drawing.
        underway.waiting.emplace(key, std::vector{window.weak_handle()});
    }
    // Runs to its end whoever asked; the result waits in the cache.
    app.spawn([source = std::move(source), dark, key](App& app) -> Task<void> {
           // The result is in the cache before the entry is removed below. In the other order, a
           // render in between would find neither and start a second drawing.
           auto drawing = draw_diagram(source, dark, app);
           (void)co_await std::move(drawing);
           std::vector<std::weak_ptr<gui::Window*>> windows;
           {
               Underway& underway = Underway::process();
               std::scoped_lock lock(underway.mutex);
               // Takes the list out together with its entry, so the redraws below run without the
               // lock.
               if (auto node = underway.waiting.extract(key)) windows = std::move(node.mapped());
           }
           // Storing a result can make the cache let older pictures go, so they are handed back
           // here.
           release_evicted_pictures(app);
           // A window closed in the meantime no longer locks and is passed over.
           for (const auto& weak : windows)
               if (const auto window = weak.lock()) (*window)->redraw();
       })
        .detach();
}

void release_evicted_pictures(App& app) {
    for (auto& picture : DiagramCache::process().take_released()) ui::release_picture(std::move(picture), app);
}

// The id depends on the code alone, not on the theme. The closing 0xff byte, which UTF-8 text
// never contains, is part of the hashed bytes, so leaving it out would change the ids.
std::string diagram_element_id(std::string_view code) {
    std::string bytes(code);
    bytes.push_back('\xff');
    return fmt::format("mermaid-{}", base::siphash13(0, 0, bytes));
}

gui::Element diagram_element(const std::string& code, bool dark, gui::Window& window, App& app) {
    const std::optional<DiagramResult> result = DiagramCache::process().find(code, dark, Clock::now());
    if (!result) {
        // The result is not awaited: this render shows the note, and the redraw after the drawing
        // brings the code back here.
        start_drawing(code, dark, window, app);
        return drawing_note(app).id(diagram_element_id(code) + "-drawing");
    }
    const std::string id = diagram_element_id(code);
    if (!result->picture) return failure_box(id, code, result->failure, app);
    ui::diagram::DiagramCard card = ui::diagram::DiagramCard::make(id, result->picture, float(result->size.width()),
                                                                   float(result->size.height()), code);
    card.max_width = diagram_card_width;
    card.large = false;
    return card.render(window, app);
}

std::optional<gui::Element> mermaid_block(const kit::markdown::CodeBlock& block, gui::Window& window, App& app) {
    // An empty answer means that the block is not handled here. The comparison is exact, so
    // "Mermaid" is not taken.
    if (block.language != "mermaid") return std::nullopt;
    // Read at each render, so after a change of mode the block is looked up, and if need be drawn,
    // for the new one.
    const bool dark = kit::active_theme(app).mode == theme::Mode::Dark;
    return diagram_element(std::string(block.code), dark, window, app);
}

}  // namespace documents
